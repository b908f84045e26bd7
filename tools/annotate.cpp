/*
 * Turns one JPEG and a panorama of peaks into an annotated JPEG. It checks the file and where its
 * view comes from, optionally aligns the view against elevation tiles, and decodes the full-size
 * pixels straight into Cairo's layout. It then builds the same photo scene the page builds, paints
 * it there with Cairo and Pango, and re-encodes it carrying the original's metadata, plus a view
 * comment when aligned. One Text object both measures label widths for the scene layout and draws
 * them, so the layout fits what is drawn. Remarks that do not stop the run are gathered in the
 * result's notes. for_each_parallel hands out indexes to threads from one atomic counter.
 */
#include "tools/annotate.hpp"

#include "core/metadata.hpp"
#include "core/numbers.hpp"
#include "core/terrain_cells.hpp"
#include "interface/logic/photo_actions.hpp"
#include "interface/logic/photo_scene.hpp"
#include "interface/logic/terrain_actions.hpp"
#include "interface/logic/view_lists.hpp"
#include "tools/photo_align.hpp"
#include "tools/photo_pixels.hpp"

#include <cairo.h>
#include <pango/pangocairo.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <memory>
#include <optional>
#include <thread>

namespace tarnik {

namespace {

// Cairo's RGB24 is a native-endian 32-bit word. On a little-endian machine its bytes are B, G, R,
// unused, which is the decoder's BGRX order.
static_assert(std::endian::native == std::endian::little, "Cairo's RGB24 is read as BGRX bytes");

// One of the shared colours (interface/logic/scene.hpp), written "rgb(R, G, B)" or
// "rgba(R, G, B, A)", as Cairo's source.
void set_colour(cairo_t* cr, std::string_view css) {
    // Starts as opaque black; a missing or unparsable value keeps its default. For example,
    // "rgba(0, 0, 0, 0.5)" gives alpha 0.5: the three channels are divided by 255 and alpha is
    // used as it stands.
    double rgba[4] = {0, 0, 0, 1};
    // Without an opening parenthesis before a closing one, the list is empty and the colour stays
    // opaque black.
    const std::size_t open = css.find('('), close = css.rfind(')');
    std::string_view list =
        open < close ? css.substr(open + 1, close - open - 1) : std::string_view();
    // Values past the fourth are ignored.
    for (double& value : rgba) {
        if (list.empty()) break;
        const std::size_t comma = list.find(',');
        if (auto number = parse_f64(trim(list.substr(0, comma)))) value = *number;
        list = comma == std::string_view::npos ? std::string_view() : list.substr(comma + 1);
    }
    cairo_set_source_rgba(cr, rgba[0] / 255, rgba[1] / 255, rgba[2] / 255, rgba[3]);
}

// One deleter type, overloaded per Cairo handle, so each unique_ptr frees its object with the
// matching destroy call.
struct CairoDeleter {
    void operator()(cairo_surface_t* surface) const { cairo_surface_destroy(surface); }
    void operator()(cairo_t* cr) const { cairo_destroy(cr); }
    void operator()(cairo_font_options_t* options) const { cairo_font_options_destroy(options); }
};
struct GDeleter {
    void operator()(void* object) const { g_object_unref(object); }
};
struct FontDeleter {
    void operator()(PangoFontDescription* font) const { pango_font_description_free(font); }
};

// Text in the label font through one Pango layout, unhinted so that widths scale with the size.
class Text {
  public:
    explicit Text(cairo_t* cr)
        : layout_(pango_cairo_create_layout(cr)),
          font_(pango_font_description_from_string("sans-serif")) {
        // With hinting off, widths grow in proportion to the pixel size. This matters because the
        // scene gets widths measured at one size and scaled.
        std::unique_ptr<cairo_font_options_t, CairoDeleter> options(cairo_font_options_create());
        cairo_font_options_set_hint_metrics(options.get(), CAIRO_HINT_METRICS_OFF);
        cairo_font_options_set_hint_style(options.get(), CAIRO_HINT_STYLE_NONE);
        cairo_font_options_set_antialias(options.get(), CAIRO_ANTIALIAS_GRAY);
        pango_cairo_context_set_font_options(pango_layout_get_context(layout_.get()),
                                             options.get());
        // Makes the layout take up the font options just set on its context.
        pango_layout_context_changed(layout_.get());
    }

    // Width in pixels of `text` at `px` pixels.
    double width(const std::string& text, double px) {
        set(text, px);
        PangoRectangle logical;
        pango_layout_get_extents(layout_.get(), nullptr, &logical);
        // The logical extents are in Pango units, so dividing by PANGO_SCALE gives pixels.
        return static_cast<double>(logical.width) / PANGO_SCALE;
    }

    // `text` at `px` pixels with its alphabetic baseline starting at `at`.
    void show(cairo_t* cr, const std::string& text, double px, Point at) {
        set(text, px);
        // The baseline is measured from the layout's top. Moving up by it puts the baseline at
        // `at.y`.
        const double baseline =
            static_cast<double>(pango_layout_get_baseline(layout_.get())) / PANGO_SCALE;
        cairo_move_to(cr, at.x, at.y - baseline);
        pango_cairo_show_layout(cr, layout_.get());
    }

  private:
    void set(const std::string& text, double px) {
        // An absolute size is in device pixels rather than points.
        pango_font_description_set_absolute_size(font_.get(), px * PANGO_SCALE);
        pango_layout_set_font_description(layout_.get(), font_.get());
        // Pango needs valid UTF-8, so invalid bytes are replaced first.
        const std::string valid = utf8_lossy(text);
        pango_layout_set_text(layout_.get(), valid.data(), static_cast<int>(valid.size()));
    }

    std::unique_ptr<PangoLayout, GDeleter> layout_;
    std::unique_ptr<PangoFontDescription, FontDeleter> font_;
};

void line(cairo_t* cr, Point from, Point to) {
    cairo_move_to(cr, from.x, from.y);
    cairo_line_to(cr, to.x, to.y);
}

void circle(cairo_t* cr, Point at, double radius) {
    cairo_new_sub_path(cr);
    cairo_arc(cr, at.x, at.y, radius, 0, TWO_PI);
}

// The scene over the photo as the canvas and the page's export draw it, in the same order and
// colours: skyline (in the dark theme's accent), dots, leaders, marker crosses, label texts; then
// the attribution line on its backdrop.
void draw(cairo_t* cr, Text& text, const PhotoScene& photo) {
    const Scene& scene = photo.scene;
    const double r = scene.ratio;
    if (!scene.skyline.empty()) {
        set_colour(cr, SKYLINE_FALLBACK);
        cairo_set_line_width(cr, SKYLINE_WIDTH * r);
        cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
        // Solid where the terrain along the ray is known, dashed where a cell is missing.
        for (bool unsure : {false, true}) {
            const double dashes[] = {6 * r, 5 * r};
            cairo_set_dash(cr, dashes, unsure ? 2 : 0, 0);
            cairo_new_path(cr);
            for (const SkylineVertex& vertex : scene.skyline) {
                if (vertex.unsure != unsure) continue;
                if (vertex.start)
                    cairo_move_to(cr, vertex.at.x, vertex.at.y);
                else
                    cairo_line_to(cr, vertex.at.x, vertex.at.y);
            }
            cairo_stroke(cr);
        }
        // Dashing and the join are reset so that later strokes are solid with mitred joins.
        cairo_set_dash(cr, nullptr, 0, 0);
        cairo_set_line_join(cr, CAIRO_LINE_JOIN_MITER);
    }

    // All rims are filled first as one path, then the centres. So a neighbouring dot's rim never
    // covers another dot's centre.
    set_colour(cr, DOT_RIM);
    for (const SceneDot& dot : scene.dots)
        circle(cr, dot.at, DOT_OUTER_RADIUS * r);
    cairo_fill(cr);
    for (const SceneDot& dot : scene.dots) {
        set_colour(cr, dot.hidden ? DOT_HIDDEN : DOT_SEEN);
        circle(cr, dot.at, DOT_INNER_RADIUS * r);
        cairo_fill(cr);
    }

    // Leaders are one layout pixel wide, scaled by the ratio.
    cairo_set_line_width(cr, r);
    for (const SceneLabel& label : scene.labels) {
        const Point a = label.anchor;
        set_colour(cr, label.marker ? LEADER_MARKER : LEADER_PEAK);
        // A marker also gets a short horizontal tick. The leader then rises from the anchor to the
        // underline's height and runs along it to its end, as one stroked path.
        if (label.marker) line(cr, {a.x - MARKER_TICK * r, a.y}, {a.x + MARKER_TICK * r, a.y});
        line(cr, a, {a.x, label.line_y});
        cairo_line_to(cr, label.underline_end, label.line_y);
        cairo_stroke(cr);
    }
    set_colour(cr, MARKER_CROSS_COLOUR);
    cairo_set_line_width(cr, 1.5 * r);
    for (const SceneLabel& label : scene.labels) {
        if (!label.marker) continue;
        const Point a = label.anchor;
        const double arm = MARKER_CROSS * r;
        line(cr, {a.x - arm, a.y}, {a.x + arm, a.y});
        line(cr, {a.x, a.y - arm}, {a.x, a.y + arm});
        cairo_stroke(cr);
    }
    for (const SceneLabel& label : scene.labels) {
        if (label.text.empty()) continue;
        set_colour(cr, TEXT_SHADOW);
        // The shadow is offset by one layout pixel and drawn first, so the text covers it.
        text.show(cr, label.text, photo.label_px, {label.text_at.x + r, label.text_at.y + r});
        set_colour(cr, label.marker ? TEXT_MARKER : TEXT_PEAK);
        text.show(cr, label.text, photo.label_px, label.text_at);
    }

    if (photo.attribution.empty()) return;
    // The backdrop is sized from the attribution's width as measured at its own pixel size.
    const Rect backdrop =
        attribution_backdrop(photo, text.width(photo.attribution, photo.attribution_px));
    set_colour(cr, ATTRIBUTION_BACKDROP);
    cairo_rectangle(cr, backdrop.x, backdrop.y, backdrop.w, backdrop.h);
    cairo_fill(cr);
    set_colour(cr, ATTRIBUTION_TEXT);
    text.show(cr, photo.attribution, photo.attribution_px, photo.attribution_at);
}

// The terrain's skyline from the panorama's viewpoint, as the page keeps it.
PageTerrain skyline_terrain(const Panorama& panorama, std::shared_ptr<TileCache> tiles) {
    PageTerrain terrain;
    terrain.use = true;
    terrain.tiles = tiles;
    auto skyline = std::make_shared<Skyline>();
    skyline->view_lat = panorama.view_lat;
    skyline->view_lon = panorama.view_lon;
    skyline->view_height = panorama.view_height;
    skyline->eye = panorama.terrain.eye;
    const HorizonSpan span;
    skyline->points = compute_horizon(*tiles, skyline->eye, span);
    for (TileCell cell : cells_for_view(panorama.view_lat, panorama.view_lon, span.max_distance)) {
        if (cached_tile(*tiles, cell)) continue;
        if (auto directions =
                cell_azimuths(panorama.view_lat, panorama.view_lon, span.max_distance, cell))
            skyline->unknown.push_back(UnknownCell{
                *directions, distance_to_cell(panorama.view_lat, panorama.view_lon, cell)});
    }
    terrain.skyline = std::move(skyline);
    return terrain;
}

} // namespace

Result<AnnotatedPhoto> annotate_photo(ByteView bytes, const AnnotateSettings& settings) {
    // A file of another kind is named as such before its metadata are looked for.
    if (bytes.size() < 3 || bytes[0] != 0xFF || bytes[1] != 0xD8 || bytes[2] != 0xFF)
        return Error{"not a JPEG file"};
    ImageMetaData meta;
    load_image_from_bytes(meta, bytes);
    std::shared_ptr<TileCache> tiles;
    if (settings.terrain) {
        tiles = std::make_shared<TileCache>();
        tiles->source = *settings.terrain;
    }
    // Aligned first, on a reduced copy, before the full-size pixels take their memory.
    std::optional<AlignedPhoto> aligned;
    // Aligning takes its position from the terrain, so only the other path needs a GPS position
    // and an EXIF direction. An alignment that is not confident fails with its own message.
    if (settings.align) {
        if (!tiles) return Error{"aligning the view needs elevation tiles"};
        auto found = align_photo_file(bytes, *tiles, {});
        if (!found) return Error{found.error()};
        if (!found.value().result.confident)
            return Error{"the view could not be aligned: " + found.value().result.message};
        aligned = std::move(found.value());
    } else if (!has_position(meta)) {
        return Error{"the photo has no GPS position and no view comment"};
    } else if (!std::isfinite(meta.direction)) {
        return Error{"the photo gives no direction (no view comment, no EXIF image direction)"};
    }

    // Decoded in Cairo's own layout, so that the drawing happens on the only full-size copy.
    auto decoded = decode_photo(bytes, 0, PixelOrder::BGRX);
    if (!decoded) return Error{decoded.error()};
    PhotoPixels& pixels = decoded.value();
    const std::uint32_t w = pixels.width, h = pixels.height;

    AnnotatedPhoto out;
    out.width = w;
    out.height = h;
    // The caller's panorama is copied, so its hills stay untouched; `settings.peaks` must not be
    // null.
    Panorama panorama = *settings.peaks;
    apply_image_metadata(panorama, meta, w, h);
    std::optional<std::string> comment;
    if (aligned) {
        // The alignment gives its start point in degrees, while the panorama keeps radians.
        panorama.view_lat = aligned->start.lat * RAD_PER_DEG;
        panorama.view_lon = aligned->start.lon * RAD_PER_DEG;
        panorama.view_height = aligned->start.height;
        set_projection(panorama, ProjectionType::Rectilinear);
        panorama.params = aligned->result.params;
        update_coordinates(panorama);
        // The exported photo opens with the view it shows.
        comment = view_comment(panorama, w, h);
        out.notes.push_back("Aligned to the terrain: heading " +
                            fixed(panorama.params.c_view / RAD_PER_DEG, 2) + "\u00b0, pitch " +
                            fixed(panorama.params.c_pitch / RAD_PER_DEG, 2) + "\u00b0, roll " +
                            fixed(panorama.params.c_roll / RAD_PER_DEG, 2) + "\u00b0, " +
                            fixed(aligned->result.rms_px, 1) + " px RMS.");
    }
    if (tiles) {
        set_terrain(panorama, tiles.get());
        const TerrainEye& eye = panorama.terrain.eye;
        if (eye.lifted)
            out.notes.push_back("The viewpoint (" + fixed(panorama.view_height, 0) +
                                " m) is below the ground (" + fixed(eye.ground, 0) +
                                " m): terrain is seen from " + fixed(eye.height, 0) + " m.");
    }
    // The visible angle is limited to the photo's half-width before visibility is decided.
    panorama.max_view_angle = photo_half_view_angle(panorama, w);
    auto_visibility(panorama);

    // Rows of RGB24 are 4 bytes a pixel with nothing between them, as the decoder wrote them.
    std::unique_ptr<cairo_surface_t, CairoDeleter> surface(cairo_image_surface_create_for_data(
        pixels.rgb.data(), CAIRO_FORMAT_RGB24, static_cast<int>(w), static_cast<int>(h),
        static_cast<int>(w) * 4));
    // The surface status is checked before any drawing; a failure names the photo's size.
    if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS)
        return Error{"cannot draw a photo of " + std::to_string(w) + " × " + std::to_string(h) +
                     " pixels: " + cairo_status_to_string(cairo_surface_status(surface.get()))};
    std::unique_ptr<cairo_t, CairoDeleter> cr(cairo_create(surface.get()));
    // The layout is made on this context, so text is measured and drawn with the same options.
    Text text(cr.get());

    const std::vector<DotView> dots = build_dot_views(panorama, {}, settings.show_hidden);
    std::vector<SkylineView> skyline;
    if (tiles) skyline = build_skyline_views(panorama, skyline_terrain(panorama, tiles));
    Credits credits;
    credits.shipped_peaks = settings.shipped_peaks;
    if (tiles) credits.terrain_source = settings.terrain_credit;
    PhotoSceneInput input;
    input.image_w = w;
    input.image_h = h;
    input.dots = dots;
    input.skyline = skyline;
    input.attribution = attribution_line(credits);
    // Widths at the drawn size, in layout pixels.
    const double ratio = photo_frame(input).ratio;
    const PhotoScene photo = build_photo_scene(input, [&](const std::string& name) {
        return text.width(name, PHOTO_LAYOUT_LABEL_SIZE * ratio) / ratio;
    });
    // Counts the dots the scene kept. With none, the attribution is still drawn and a note says
    // so.
    out.peaks = photo.scene.dots.size();
    if (out.peaks == 0)
        out.notes.push_back(
            "No peaks are visible in the photo: written with the attribution only.");
    draw(cr.get(), text, photo);
    // The context is destroyed and the surface flushed before its bytes are read for encoding.
    cr.reset();
    cairo_surface_flush(surface.get());

    auto encoded =
        encode_jpeg(cairo_image_surface_get_data(surface.get()), w, h,
                    static_cast<std::size_t>(cairo_image_surface_get_stride(surface.get())),
                    PixelOrder::BGRX, settings.quality);
    // The surface wraps the decoded buffer without owning it. That buffer lives until the function
    // returns, which covers the encode.
    surface.reset();
    if (!encoded) return Error{encoded.error()};
    // The original's metadata go onto the new encoding first, then the aligned view's comment. The
    // first failure becomes the error.
    auto carried = carry_jpeg_metadata(bytes, encoded.value());
    if (carried && comment) carried = insert_jpeg_comment(carried.value(), *comment);
    if (!carried) return Error{carried.error()};
    out.jpeg = std::move(carried.value());
    return out;
}

void for_each_parallel(std::size_t count, std::size_t jobs,
                       const std::function<void(std::size_t)>& work) {
    // Each index is taken exactly once by the atomic post-increment, whichever thread gets there
    // first.
    std::atomic<std::size_t> next{0};
    auto worker = [&] {
        for (std::size_t i; (i = next++) < count;)
            work(i);
    };
    std::vector<std::thread> threads;
    // The calling thread works too, so only min(jobs, count) − 1 threads are started. With jobs 3
    // and count 20, two threads join the caller; with count 0 or jobs 0, none are started. `work`
    // must allow calls from several threads at once.
    for (std::size_t k = 1; k < std::min(jobs, count); ++k)
        threads.emplace_back(worker);
    worker();
    for (std::thread& thread : threads)
        thread.join();
}

} // namespace tarnik
