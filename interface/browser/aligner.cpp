#include "interface/browser/aligner.hpp"

#include "core/align.hpp"
#include "core/skyline.hpp"
#include "interface/browser/bridge.hpp"
#include "interface/browser/js.hpp"
#include "interface/logic/align_actions.hpp"

#include <algorithm>
#include <cmath>
#include <optional>
#include <tuple>
#include <utility>
#include <vector>

namespace tarnik::web {

namespace {

// The photo's pixels reduced to about REDUCED_SIDE on the longer side by the browser, which
// scales a decoded bitmap far faster than the module could.
struct Reduced {
    std::vector<std::uint8_t> rgba;
    std::uint32_t width = 0, height = 0;
};

// The reduced copy's size for a photo of width × height pixels.
std::pair<std::uint32_t, std::uint32_t> reduced_size(std::uint32_t width, std::uint32_t height) {
    const double factor =
        std::min(1.0, double(REDUCED_SIDE) / double(std::max<std::uint32_t>({width, height, 1})));
    return {std::max<std::uint32_t>(1, std::uint32_t(std::lround(width * factor))),
            std::max<std::uint32_t>(1, std::uint32_t(std::lround(height * factor)))};
}

// The pixels of `source` drawn at the reduced size of a width × height photo; nothing when the
// browser cannot. `source` is the reduced copy itself when the browser made one, else the photo.
std::optional<Reduced> reduced_pixels(const val& source, std::uint32_t width,
                                      std::uint32_t height) {
    Reduced out;
    std::tie(out.width, out.height) = reduced_size(width, height);
    JsOutcome canvas = try_new(val::global("OffscreenCanvas"), {val(out.width), val(out.height)});
    if (!canvas.ok) {
        JsOutcome made = try_call(val::global("document"), "createElement", {val("canvas")});
        if (!made.ok) return std::nullopt;
        made.value.set("width", out.width);
        made.value.set("height", out.height);
        canvas = made;
    }
    val options = val::object();
    options.set("willReadFrequently", true);
    JsOutcome context = try_call(canvas.value, "getContext", {val("2d"), options});
    if (!context.ok || context.value.isNull() || context.value.isUndefined()) return std::nullopt;
    val ctx = context.value;
    // Averaged over the pixels each reduced one covers, not sampled: a sampled copy of a large
    // photo shows every bit of sensor noise.
    ctx.set("imageSmoothingEnabled", true);
    ctx.set("imageSmoothingQuality", "high");
    if (!try_call(ctx, "drawImage", {source, val(0), val(0), val(out.width), val(out.height)}).ok)
        return std::nullopt;
    JsOutcome image =
        try_call(ctx, "getImageData", {val(0), val(0), val(out.width), val(out.height)});
    if (!image.ok) return std::nullopt;
    const val data = image.value["data"];
    out.rgba.resize(std::size_t{4} * out.width * out.height);
    val(emscripten::typed_memory_view(out.rgba.size(), out.rgba.data())).call<void>("set", data);
    return out;
}

} // namespace

// One run: what it started from and how far it got.
struct Aligner::Run {
    std::uint32_t generation = 0;
    std::uint32_t photo_id = 0;
    Orientation before;
    val bitmap = val::undefined();
    std::uint32_t photo_width = 0, photo_height = 0;
    std::shared_ptr<TileCache> tiles; // kept alive should newer tiles replace them meanwhile
    TerrainEye eye;
    AlignGuess guess;
    std::vector<HorizonPoint> horizon;
    std::optional<Reduced> pixels; // read, the search not started yet
    std::optional<SkylineSearch> search;
    std::optional<Alignment> alignment;
    Result<PhotoSkyline> skyline = Error{"no skyline yet"};
};

Aligner::Aligner(Dispatch dispatch, std::function<void()> finished)
    : dispatch_(std::move(dispatch)), finished_(std::move(finished)) {}

void Aligner::start(const val& bitmap, const PageState& state, const Panorama& panorama,
                    bool automatic) {
    if (!state.terrain.tiles || !state.terrain.skyline) return;
    auto run = std::make_shared<Run>();
    run->generation = ++generation_;
    run->photo_id = state.photo_id;
    run->before = orientation_of(state.params);
    run->bitmap = bitmap;
    run->photo_width = state.image_w;
    run->photo_height = state.image_h;
    run->tiles = state.terrain.tiles;
    run->eye = state.terrain.skyline->eye;
    run->guess = align_guess(state, panorama);
    run->horizon = state.terrain.skyline->points;
    dispatch_(
        [automatic](PageState&& s, Panorama&) { return align_started(std::move(s), automatic); });
    // The browser scales the photo down away from the page's thread; a browser that cannot has
    // it drawn reduced on the page's thread instead.
    const auto [w, h] = reduced_size(run->photo_width, run->photo_height);
    val options = val::object();
    options.set("resizeWidth", w);
    options.set("resizeHeight", h);
    options.set("resizeQuality", "high");
    JsOutcome scaled = try_call(val::global("window"), "createImageBitmap", {bitmap, options});
    when_settled(scaled.ok ? scaled.value : delay_promise(0), [this, run](JsOutcome copy) {
        const bool made = copy.ok && copy.value.instanceof (val::global("ImageBitmap"));
        if (run->generation == generation_) read(run, made ? copy.value : run->bitmap);
        if (made) copy.value.call<void>("close");
    });
}

void Aligner::read(std::shared_ptr<Run> run, const val& source) {
    run->pixels = reduced_pixels(source, run->photo_width, run->photo_height);
    run->bitmap = val::undefined();
    if (!run->pixels) {
        run->skyline = Error{"the browser could not read the photo's pixels"};
        return dispatch_([photo = run->photo_id, skyline = run->skyline](PageState&& s, Panorama&) {
            return skyline_found(std::move(s), photo, skyline);
        });
    }
    when_settled(next_task_promise(), [this, run](JsOutcome) { slice(run); });
}

void Aligner::cancel() {
    ++generation_;
}

void Aligner::slice(std::shared_ptr<Run> run) {
    if (run->generation != generation_) return;
    if (run->pixels) {
        // Starting the search turns the pixels into its own copy.
        const Reduced& pixels = *run->pixels;
        run->search =
            start_skyline(PixelView{pixels.rgba.data(), pixels.width, pixels.height, 4, 0},
                          run->photo_width, run->photo_height);
        run->pixels.reset();
    } else if (run->search) {
        if (continue_skyline(*run->search)) {
            run->skyline = skyline_result(std::move(*run->search));
            run->search.reset();
            dispatch_([photo = run->photo_id, skyline = run->skyline](PageState&& s, Panorama&) {
                return skyline_found(std::move(s), photo, skyline);
            });
            if (!run->skyline) return;
            run->alignment = start_alignment(run->skyline.value(), run->eye, run->guess,
                                             std::move(run->horizon));
        }
    } else if (run->alignment && continue_alignment(*run->alignment, *run->tiles)) {
        return finish(run);
    }
    when_settled(next_task_promise(), [this, run](JsOutcome) { slice(run); });
}

void Aligner::finish(std::shared_ptr<Run> run) {
    const AlignResult result = run->alignment->result;
    run->alignment.reset();
    dispatch_([photo = run->photo_id, before = run->before, result](PageState&& s, Panorama& p) {
        return align_finished(std::move(s), p, photo, before, result);
    });
    finished_();
}

} // namespace tarnik::web
