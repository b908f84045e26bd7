/*
 * Builds the Export section's controls and runs the three exports behind them. The constructor
 * makes every handler once, so add_section passes the same handler objects on each render and
 * patching changes no listener. export_image looks for a scale whose band canvas the browser
 * really provides, offers a smaller size instead of exporting one unasked, then draws and encodes
 * the photo in bands and reports the file when encoding finishes. export_list and copy_link build
 * their file or link from the current state. Their outcomes reach the page state through
 * services_.dispatch.
 */
#include "interface/browser/export_view.hpp"

#include "interface/browser/band_encoder.hpp"
#include "interface/browser/bridge.hpp"
#include "interface/browser/canvas_view.hpp"
#include "interface/browser/js.hpp"
#include "interface/browser/widgets.hpp"
#include "interface/logic/export_actions.hpp"
#include "interface/logic/photo_scene.hpp"
#include "interface/logic/url_params.hpp"

#include <cmath>

namespace tarnik::web {

namespace {

// Takes the canvas down to zero pixels so that it no longer holds an image's worth of memory; each
// refused canvas and each canvas an export has finished with comes through here.
void release(val canvas) {
    canvas.set("width", 0);
    canvas.set("height", 0);
}

struct SizedCanvas {
    val canvas;
    val ctx;
};

// A new canvas of w × h pixels with its 2D context, when the browser really gives it that many:
// browsers refuse larger canvases silently, with a context that draws nothing, so a pixel
// written into the far corner must read back.
std::optional<SizedCanvas> new_canvas(int w, int h) {
    val canvas = val::global("document").call<val>("createElement", val("canvas"));
    canvas.set("width", w);
    canvas.set("height", h);
    std::optional<val> context = ctx2d(canvas);
    // The sizes are read back because a browser may change them; a missing context or any changed
    // dimension counts as refused.
    if (!context || canvas["width"].as<int>() != w || canvas["height"].as<int>() != h) {
        release(canvas);
        return std::nullopt;
    }
    val ctx = *context;
    // The probe paints the bottom-right pixel opaque red and expects red 255 and alpha 255 back;
    // for a 4000 × 300 canvas it reads (3999, 299). A throwing getImageData counts as refused too.
    // The probe pixel does not reach the export, because each band's draw clears the canvas first.
    ctx.set("fillStyle", "rgb(255, 0, 0)");
    ctx.call<void>("fillRect", w - 1, h - 1, 1, 1);
    JsOutcome data = try_call(ctx, "getImageData", {val(w - 1), val(h - 1), val(1), val(1)});
    if (data.ok && data.value["data"][0].as<int>() == 255 && data.value["data"][3].as<int>() == 255)
        return SizedCanvas{canvas, ctx};
    release(canvas);
    return std::nullopt;
}

void draw_attribution(val ctx, const PhotoScene& plan) {
    // Without attribution text nothing is drawn, not even the backdrop.
    if (plan.attribution.empty()) return;
    ctx.set("font", plan.attribution_font);
    JsOutcome metrics = try_call(ctx, "measureText", {val(plan.attribution)});
    // A measureText that throws gives a width of 0 to attribution_backdrop rather than stopping
    // the export.
    const double width = metrics.ok ? metrics.value["width"].as<double>() : 0;
    const Rect backdrop = attribution_backdrop(plan, width);
    ctx.set("fillStyle", ATTRIBUTION_BACKDROP);
    ctx.call<void>("fillRect", backdrop.x, backdrop.y, backdrop.w, backdrop.h);
    ctx.set("fillStyle", ATTRIBUTION_TEXT);
    ctx.call<void>("fillText", plan.attribution, plan.attribution_at.x, plan.attribution_at.y);
}

// The page's address without its query and fragment.
std::string page_address() {
    std::string href = val::global("window")["location"]["href"].as<std::string>();
    // When neither character appears, find returns npos and substr keeps the whole address;
    // "page?x=1#top" becomes "page".
    return href.substr(0, href.find_first_of("?#"));
}

} // namespace

ExportView::ExportView(ExportServices services) : services_(std::move(services)) {
    const Dispatch& dispatch = services_.dispatch;
    // Any choice other than "png" counts as JPEG, and below any other than "geojson" as CSV. The
    // outer lambdas copy dispatch because the handlers outlive the constructor.
    image_format_ = on_text([dispatch](std::string chosen) {
        dispatch([&](PageState&& s, Panorama&) {
            s.exporting.image_format = chosen == "png" ? ImageFormat::png : ImageFormat::jpeg;
            return s;
        });
    });
    list_format_ = on_text([dispatch](std::string chosen) {
        dispatch([&](PageState&& s, Panorama&) {
            s.exporting.list_format = chosen == "geojson" ? ListFormat::geojson : ListFormat::csv;
            return s;
        });
    });
    // Without a scale the full size is tried first; the offered button passes offered_scale_, the
    // scale kept when the full size was refused.
    export_image_ = make_handler([this](val) { export_image(std::nullopt); });
    export_offered_ = make_handler([this](val) { export_image(offered_scale_); });
    export_list_ = make_handler([this](val) { export_list(); });
    copy_link_ = make_handler([this](val) { copy_link(); });
    // Selects the link's whole text when the field gets focus; try_call keeps a target without
    // select from throwing.
    select_all_ = make_handler([](val event) { try_call(event["target"], "select"); });
}

void ExportView::add_section(std::vector<VNode>& out, const PageState& state) const {
    const PageExport& ex = state.exporting;
    out.push_back(section("Export"));
    bool png = ex.image_format == ImageFormat::png;
    out.push_back(select_box("image-format", "Image format",
                             {{"jpeg", "JPEG (keeps the photo's metadata)"}, {"png", "PNG"}},
                             png ? 1 : 0, image_format_));
    // Disabled while an export runs; the keys keep each control's identity when optional siblings
    // come and go.
    out.push_back(
        button("Export image…", export_image_).prop("disabled", ex.busy).key("export-image"));
    bool geojson = ex.list_format == ListFormat::geojson;
    out.push_back(select_box("list-format", "Peak list format",
                             {{"csv", "CSV"}, {"geojson", "GeoJSON"}}, geojson ? 1 : 0,
                             list_format_));
    out.push_back(button("Export peak list…", export_list_).key("export-list"));
    out.push_back(button("Copy link", copy_link_).key("copy-link"));
    // Shown only while the state carries an offer (offer_w not zero).
    if (ex.offer_w != 0) {
        out.push_back(button("Export at " + std::to_string(ex.offer_w) + "×" +
                                 std::to_string(ex.offer_h) + " px",
                             export_offered_)
                          .prop("disabled", ex.busy)
                          .key("export-offered"));
    }
    if (!ex.line.empty()) {
        // A status role lets assistive technology announce the line when it changes.
        out.push_back(text_element("p", "hint export-line", ex.line)
                          .attr("role", "status")
                          .key("export-line"));
    }
    if (!ex.link.empty()) {
        out.push_back(h("input")
                          .cls("textinput")
                          .key("export-link")
                          .attr("type", "text")
                          .attr("readonly", "")
                          .attr("aria-label", "Link to this view")
                          .prop("value", ex.link)
                          .on("focus", select_all_));
    }
}

void ExportView::export_image(std::optional<double> chosen) {
    const Dispatch& dispatch = services_.dispatch;
    const PageState& state = services_.state();
    std::optional<val> bitmap = services_.bitmap();
    // A missing photo or bitmap is reported as a failure before the busy check.
    if (!state.has_photo() || !bitmap) {
        return dispatch([](PageState&& s, Panorama&) {
            return export_failed(std::move(s), NOTHING_TO_EXPORT);
        });
    }
    // A second request during a running export does nothing.
    if (state.exporting.busy) return;
    const std::uint32_t w = state.image_w, h = state.image_h;
    const ImageExport job = start_image_export(state, services_.panorama());
    const ImageFormat format = job.format;

    // The image is drawn band by band on a canvas of the target's width. A canvas once refused
    // stays broken in some engines: each size gets a new one.
    std::vector<double> scales =
        chosen ? std::vector<double>{*chosen} : export_scales(w, h, format);
    std::optional<double> scale;
    std::optional<SizedCanvas> sized;
    int band_rows = 0;
    for (double candidate : scales) {
        const int target_w = target_size(w, candidate), target_h = target_size(h, candidate);
        // The canvas holds one band, not the whole target: if export_band_rows gave 512 rows and
        // the target were 300 rows tall, the canvas would be target_w × 300.
        band_rows = std::min(export_band_rows(target_w), target_h);
        sized = new_canvas(target_w, band_rows);
        if (sized) {
            scale = candidate;
            break;
        }
    }
    if (!sized) {
        return dispatch([](PageState&& s, Panorama&) {
            return export_failed(std::move(s),
                                 "This photo is larger than the browser can export at any size.");
        });
    }
    val canvas = sized->canvas, ctx = sized->ctx;
    const int target_w = target_size(w, *scale), target_h = target_size(h, *scale);
    // Asked for the full size, a first working scale below 1 means the full size was refused, so
    // nothing is exported yet: the canvas goes back, the scale is kept for the offered button and
    // the state gets the smaller target size to show.
    if (!chosen && *scale < 1) {
        release(canvas);
        offered_scale_ = *scale;
        return dispatch([=](PageState&& s, Panorama&) {
            return export_too_large(std::move(s), static_cast<std::uint32_t>(target_w),
                                    static_cast<std::uint32_t>(target_h));
        });
    }

    // Marked busy before drawing, so the buttons disable and a repeated click stops at the busy
    // check.
    dispatch([](PageState&& s, Panorama&) {
        s.exporting.busy = true;
        s.exporting.line = "Exporting…";
        return s;
    });
    // photo_scene_input fills lists; no drawn dots marks the export as having no peaks.
    PhotoLists lists;
    PhotoSceneInput input = photo_scene_input(state, services_.panorama(), *scale, lists);
    // The label font is set before the layout so measureText measures labels in the font they are
    // drawn with; a failed measurement hands NaN to the layout.
    ctx.set("font", label_font(PHOTO_LAYOUT_LABEL_SIZE));
    PhotoScene plan = build_photo_scene(input, [&](const std::string& text) {
        JsOutcome metrics = try_call(ctx, "measureText", {val(text)});
        return metrics.ok ? metrics.value["width"].as<double>() : NAN;
    });
    const bool no_peaks = lists.dots.empty();
    // The target's rows from `top` on, at the canvas's top: the same plan whatever the canvas.
    auto draw = [bitmap = *bitmap, plan, target_w, target_h](val band_ctx, int top) {
        band_ctx.call<void>("setTransform", 1, 0, 0, 1, 0, -top);
        band_ctx.call<void>("clearRect", 0, 0, target_w, target_h);
        band_ctx.call<void>("drawImage", bitmap, 0, 0, target_w, target_h);
        play_overlay(band_ctx, plan.scene, SKYLINE_FALLBACK);
        draw_attribution(band_ctx, plan);
    };

    // The canvas is released first on every outcome. The lambda captures this, so the view must
    // outlive the encoding.
    BytesDone finish = [this, job, no_peaks, canvas](Result<Bytes> encoded) {
        release(canvas);
        const Dispatch& dispatch = services_.dispatch;
        if (!encoded) {
            return dispatch([&](PageState&& s, Panorama&) {
                return export_failed(std::move(s), "Export failed: " + encoded.error());
            });
        }
        ExportFile file = finish_image_export(job, std::move(encoded.value()));
        if (!file.error.empty()) {
            return dispatch(
                [&](PageState&& s, Panorama&) { return export_failed(std::move(s), file.error); });
        }
        Status offered = download(file.bytes, file.file_name, file.mime_type);
        dispatch([&](PageState&& s, Panorama&) {
            return export_offered(std::move(s), file, offered, no_peaks);
        });
    };
    encode_in_bands(BandDrawing{ctx, target_w, target_h, band_rows, draw}, format,
                    std::move(finish));
}

// Unlike export_image, no busy check guards the list.
void ExportView::export_list() {
    const Dispatch& dispatch = services_.dispatch;
    const PageState& state = services_.state();
    ExportFile file = export_peak_list(state, services_.panorama(), state.exporting.list_format);
    if (!file.error.empty()) {
        return dispatch(
            [&](PageState&& s, Panorama&) { return export_failed(std::move(s), file.error); });
    }
    Status offered = download(file.bytes, file.file_name, file.mime_type);
    dispatch([&](PageState&& s, Panorama&) {
        return export_offered(std::move(s), file, offered, file.peaks == 0);
    });
}

void ExportView::copy_link() {
    const Dispatch& dispatch = services_.dispatch;
    const PageState& state = services_.state();
    if (!state.has_photo()) {
        return dispatch([](PageState&& s, Panorama&) {
            return export_failed(std::move(s), NOTHING_TO_EXPORT);
        });
    }
    // The view's query replaces whatever query and fragment the page address had.
    std::string link = page_address() + "?" + view_link_query(state, services_.panorama());
    auto offered = [dispatch, link](Status copied) {
        dispatch(
            [&](PageState&& s, Panorama&) { return link_offered(std::move(s), link, copied); });
    };
    JsOutcome clipboard = try_get(val::global("navigator"), "clipboard");
    // A missing clipboard, or a throwing getter, still hands the link to link_offered, with an
    // error.
    if (!clipboard.ok || clipboard.value.isUndefined() || clipboard.value.isNull())
        return offered(Error{"no clipboard"});
    JsOutcome started = try_call(clipboard.value, "writeText", {val(link)});
    // A synchronous throw from writeText and a rejected promise both end as an Error carrying
    // describe's text.
    if (!started.ok) return offered(Error{describe(started.value)});
    when_settled(started.value, [offered](JsOutcome written) {
        offered(written.ok ? success() : Status{Error{describe(written.value)}});
    });
}

} // namespace tarnik::web
