#include "interface/browser/band_encoder.hpp"

#include "interface/browser/js.hpp"

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace tarnik::web {

namespace {

constexpr const char* ENCODER_GLUE = "tarnik_encoder.js";
constexpr int JPEG_QUALITY = 92;
// Deflate's effort for a PNG. On a noisy 12-megapixel photo level 2 costs what level 1 does and
// level 3 twice that, too close to two seconds in the page; on a smooth one level 2's file is a
// third smaller than level 1's.
constexpr int PNG_LEVEL = 2;

// The encoder's module, once loaded; a failed load is tried again at the next export.
std::optional<val> encoder_module;

// How a band's pixels reach the encoder's memory. A video frame of the canvas copies them there
// directly; getImageData makes a new copy of every band, which the garbage collector may leave
// until the whole image has passed through (as much memory as a canvas of the whole image).
enum class PixelSource { image_data, frame_rgba, frame_bgra };

struct BandJob {
    BandDrawing drawing;
    std::string functions; // the encoder's names start so: "_jpeg_bands_" or "_png_bands_"
    PixelSource source = PixelSource::image_data;
    val module = val::undefined();
    unsigned encoder = 0; // in the module's memory
    int top = 0;          // of the next band
    Bytes file;
    BytesDone done;
};

// Calls the encoder's function for `step` ("write" is _jpeg_bands_write for a JPEG) on the job's
// encoder.
template <class R, class... Args> R call(const BandJob& job, const char* step, Args... args) {
    return job.module.call<R>((job.functions + step).c_str(), job.encoder, args...);
}

// A video frame of the canvas, when the browser makes them.
std::optional<val> video_frame(const val& canvas) {
    JsOutcome ctor = try_get(val::global(), "VideoFrame");
    if (!ctor.ok || ctor.value.isUndefined()) return std::nullopt;
    val init = val::object();
    init.set("timestamp", 0);
    JsOutcome frame = try_new(ctor.value, {canvas, init});
    if (!frame.ok) return std::nullopt;
    return frame.value;
}

PixelSource pixel_source(const val& canvas) {
    std::optional<val> frame = video_frame(canvas);
    if (!frame) return PixelSource::image_data;
    const val format = (*frame)["format"];
    const std::string name = format.isString() ? format.as<std::string>() : "";
    try_call(*frame, "close");
    if (name == "RGBA" || name == "RGBX") return PixelSource::frame_rgba;
    if (name == "BGRA" || name == "BGRX") return PixelSource::frame_bgra;
    return PixelSource::image_data;
}

// Appends what the encoder's last call produced.
void take_output(BandJob& job) {
    const unsigned at = call<unsigned>(job, "output");
    const unsigned size = call<unsigned>(job, "output_size");
    if (size == 0) return;
    const std::size_t end = job.file.size();
    job.file.resize(end + size);
    val piece = job.module["HEAPU8"].call<val>("subarray", at, at + size);
    val(emscripten::typed_memory_view(size, job.file.data() + end)).call<void>("set", piece);
}

void finish(BandJob& job, Result<Bytes> outcome) {
    call<void>(job, "free");
    job.done(std::move(outcome));
}

void fail_with_encoder_error(BandJob& job) {
    const unsigned text = call<unsigned>(job, "error");
    finish(job, Error{job.module.call<std::string>("UTF8ToString", text)});
}

void fail_reading_pixels(BandJob& job, const std::string& why) {
    finish(job, Error{"cannot read the drawn pixels: " + why});
}

void next_band(const std::shared_ptr<BandJob>& job);

// Encodes the `rows` rows in the encoder's buffer, then the next band as a task of its own.
void write_band(const std::shared_ptr<BandJob>& job, int rows) {
    if (call<int>(*job, "write", rows) == 0) return fail_with_encoder_error(*job);
    take_output(*job);
    job->top += rows;
    when_settled(next_task_promise(), [job](JsOutcome) { next_band(job); });
}

void next_band(const std::shared_ptr<BandJob>& job) {
    const BandDrawing& drawing = job->drawing;
    val& module = job->module;
    if (job->top >= drawing.height) {
        if (call<int>(*job, "finish") == 0) return fail_with_encoder_error(*job);
        take_output(*job);
        return finish(*job, std::move(job->file));
    }
    const int rows = std::min(drawing.band_rows, drawing.height - job->top);
    drawing.draw(drawing.ctx, job->top);
    const unsigned buffer = call<unsigned>(*job, "rows", rows);
    if (buffer == 0) return fail_with_encoder_error(*job);
    // The module's memory is looked up only now: making the buffer may have grown it.
    const unsigned bytes = 4u * static_cast<unsigned>(drawing.width * rows);
    val target = module["HEAPU8"].call<val>("subarray", buffer, buffer + bytes);

    if (job->source == PixelSource::image_data) {
        JsOutcome pixels =
            try_call(drawing.ctx, "getImageData", {val(0), val(0), val(drawing.width), val(rows)});
        if (!pixels.ok) return fail_reading_pixels(*job, describe(pixels.value));
        target.call<void>("set", pixels.value["data"]);
        return write_band(job, rows);
    }
    std::optional<val> frame = video_frame(drawing.ctx["canvas"]);
    if (!frame) return fail_reading_pixels(*job, "no video frame");
    val rect = val::object();
    rect.set("x", 0);
    rect.set("y", 0);
    rect.set("width", drawing.width);
    rect.set("height", rows);
    val options = val::object();
    options.set("rect", rect);
    JsOutcome copying = try_call(*frame, "copyTo", {target, options});
    auto copied = [job, rows, frame = *frame](JsOutcome outcome) {
        try_call(frame, "close");
        if (!outcome.ok) return fail_reading_pixels(*job, describe(outcome.value));
        write_band(job, rows);
    };
    if (!copying.ok) return copied(copying);
    when_settled(copying.value, copied);
}

void start(val module, BandDrawing drawing, ImageFormat format, BytesDone done) {
    auto job = std::make_shared<BandJob>();
    job->module = std::move(module);
    const bool png = format == ImageFormat::png;
    job->functions = png ? "_png_bands_" : "_jpeg_bands_";
    job->encoder = job->module.call<unsigned>((job->functions + "new").c_str());
    if (job->encoder == 0) return done(Error{"out of memory for the image encoder"});
    job->source = pixel_source(drawing.ctx["canvas"]);
    job->drawing = std::move(drawing);
    job->done = std::move(done);
    const int blue_first = job->source == PixelSource::frame_bgra;
    if (call<int>(*job, "start", job->drawing.width, job->drawing.height,
                  png ? PNG_LEVEL : JPEG_QUALITY, blue_first) == 0)
        return fail_with_encoder_error(*job);
    take_output(*job);
    next_band(job);
}

} // namespace

void encode_in_bands(BandDrawing drawing, ImageFormat format, BytesDone done) {
    if (encoder_module) return start(*encoder_module, std::move(drawing), format, std::move(done));
    when_settled(load_module(ENCODER_GLUE), [drawing = std::move(drawing), format,
                                             done = std::move(done)](JsOutcome loaded) mutable {
        if (!loaded.ok)
            return done(Error{"cannot load the image encoder: " + describe(loaded.value)});
        encoder_module = loaded.value;
        start(loaded.value, std::move(drawing), format, std::move(done));
    });
}

} // namespace tarnik::web
