/*
 * Wraps libjpeg's compressor in a C interface that takes the image in bands and returns the
 * compressed file piece by piece. One calloc'd JpegBands holds libjpeg's state, its error and
 * destination managers, the jump buffer, the shared BandBuffers and the 64 KiB block; client_data
 * points back at it so libjpeg's callbacks can find that record. Each public call that runs
 * libjpeg sets its setjmp first; libjpeg's errors and failed appends longjmp back there, and
 * failed() latches the failure and aborts compression. The destination moves each full block into
 * the current call's output, and at finish the part used of the last one.
 */
#include "interface/encoder/jpeg_bands.hpp"

#include "interface/encoder/band_buffers.hpp"

#include <csetjmp>
#include <cstdio> // jpeglib.h uses FILE
#include <cstdlib>

#include <jpeglib.h>

namespace {

using namespace tarnik;

// libjpeg writes into this block; each full block moves to the output.
constexpr std::size_t BLOCK = 64 * 1024;

// format_message writes up to JMSG_LENGTH_MAX bytes straight into `error`, so the buffer must be
// at least that long.
static_assert(sizeof(BandBuffers::error) >= JMSG_LENGTH_MAX);

} // namespace

extern "C" {

// Plain data only: a failure jumps back over these functions' frames, so none may own anything.
struct JpegBands {
    jpeg_compress_struct cinfo;
    jpeg_error_mgr errors;
    jpeg_destination_mgr destination;
    // Each public call sets this anew before libjpeg runs, so a jump always lands in the call in
    // progress.
    std::jmp_buf on_failure;
    BandBuffers buffers;
    std::uint8_t block[BLOCK];
};
}

namespace {

JpegBands* encoder_of(j_common_ptr cinfo) {
    return static_cast<JpegBands*>(cinfo->client_data);
}

// libjpeg's error_exit must not return: it leaves through the call's setjmp.
[[noreturn]] void exit_with_message(j_common_ptr cinfo) {
    JpegBands* encoder = encoder_of(cinfo);
    // Unlike refuse, this writes libjpeg's message over whatever `error` held.
    cinfo->err->format_message(cinfo, encoder->buffers.error);
    std::longjmp(encoder->on_failure, 1);
}

// Warnings (such as extra rows) never reach a console: the calls check what matters themselves.
void no_output(j_common_ptr) {}

// A failure to keep the bytes ends the current call like libjpeg's own.
void keep_or_leave(JpegBands* encoder, const std::uint8_t* bytes, std::size_t size) {
    if (!keep(encoder->buffers, bytes, size)) std::longjmp(encoder->on_failure, 1);
}

void init_destination(j_compress_ptr cinfo) {
    JpegBands* encoder = encoder_of(reinterpret_cast<j_common_ptr>(cinfo));
    encoder->destination.next_output_byte = encoder->block;
    encoder->destination.free_in_buffer = BLOCK;
}

boolean empty_output_buffer(j_compress_ptr cinfo) {
    JpegBands* encoder = encoder_of(reinterpret_cast<j_common_ptr>(cinfo));
    // libjpeg calls this only when the block is full, so all BLOCK bytes are kept; returning TRUE
    // tells it room is free again rather than suspending.
    keep_or_leave(encoder, encoder->block, BLOCK);
    init_destination(cinfo);
    return TRUE;
}

void term_destination(j_compress_ptr cinfo) {
    JpegBands* encoder = encoder_of(reinterpret_cast<j_common_ptr>(cinfo));
    // Called from jpeg_finish_compress: only the used part is kept; with 10,000 bytes still free,
    // 55,536 are appended.
    keep_or_leave(encoder, encoder->block, BLOCK - encoder->destination.free_in_buffer);
}

// After a jump back: libjpeg's working memory goes, the failure stays.
int failed(JpegBands* encoder) {
    encoder->buffers.failed = true;
    // jpeg_abort_compress releases the image's working memory but keeps the object, which
    // jpeg_destroy_compress later frees in jpeg_bands_free.
    jpeg_abort_compress(&encoder->cinfo);
    return 0;
}

} // namespace

extern "C" {

JpegBands* jpeg_bands_new() {
    // calloc leaves started and failed false, the error an empty string and the buffer pointers
    // null.
    auto* encoder = static_cast<JpegBands*>(std::calloc(1, sizeof(JpegBands)));
    if (encoder == nullptr) return nullptr;
    // The error manager is installed before jpeg_create_compress, as libjpeg reports its errors
    // through it from then on.
    encoder->cinfo.err = jpeg_std_error(&encoder->errors);
    encoder->errors.error_exit = exit_with_message;
    encoder->errors.output_message = no_output;
    encoder->cinfo.client_data = encoder;
    encoder->destination.init_destination = init_destination;
    encoder->destination.empty_output_buffer = empty_output_buffer;
    encoder->destination.term_destination = term_destination;
    return encoder;
}

void jpeg_bands_free(JpegBands* encoder) {
    if (encoder == nullptr) return;
    jpeg_destroy_compress(&encoder->cinfo);
    free_band_buffers(encoder->buffers);
    std::free(encoder);
}

int jpeg_bands_start(JpegBands* encoder, int width, int height, int quality, int blue_first) {
    BandBuffers& buffers = encoder->buffers;
    if (buffers.failed) return 0;
    if (buffers.started) return refuse(buffers, "the image was started already");
    buffers.output_size = 0;
    if (setjmp(encoder->on_failure)) return failed(encoder);
    // started is set before libjpeg runs, so a failure inside start still leaves the encoder
    // started and failed.
    buffers.started = true;
    jpeg_create_compress(&encoder->cinfo);
    jpeg_compress_struct& cinfo = encoder->cinfo;
    cinfo.dest = &encoder->destination;
    // A negative side becomes 0, which libjpeg refuses at jpeg_start_compress, leaving through the
    // jump.
    cinfo.image_width = width < 0 ? 0 : static_cast<JDIMENSION>(width);
    cinfo.image_height = height < 0 ? 0 : static_cast<JDIMENSION>(height);
    cinfo.input_components = 4;
    // The four-byte extended colour spaces of libjpeg-turbo take the fourth byte of each pixel and
    // ignore it.
    cinfo.in_color_space = blue_first != 0 ? JCS_EXT_BGRA : JCS_EXT_RGBA;
    // The defaults are YCbCr with chroma halved both ways (4:2:0) and the accurate DCT.
    jpeg_set_defaults(&cinfo);
    // TRUE limits the scaled tables to baseline values.
    jpeg_set_quality(&cinfo, quality, TRUE);
    // TRUE writes all tables; what start writes stays in the block until it fills, so start's
    // output is often empty.
    jpeg_start_compress(&cinfo, TRUE);
    return 1;
}

std::uint8_t* jpeg_bands_rows(JpegBands* encoder, int rows) {
    return band_rows(encoder->buffers, rows,
                     static_cast<std::size_t>(encoder->cinfo.image_width) * 4);
}

int jpeg_bands_write(JpegBands* encoder, int rows) {
    jpeg_compress_struct& cinfo = encoder->cinfo;
    const std::size_t row_bytes = static_cast<std::size_t>(cinfo.image_width) * 4;
    // The rows still lacking come from libjpeg's own count, image_height − next_scanline.
    if (!ready_to_write(encoder->buffers, rows, row_bytes,
                        cinfo.image_height - cinfo.next_scanline))
        return 0;
    // The jump point is set only after the checks, which refuse without involving libjpeg.
    if (setjmp(encoder->on_failure)) return failed(encoder);
    for (int i = 0; i < rows; ++i) {
        JSAMPROW row = encoder->buffers.rows + static_cast<std::size_t>(i) * row_bytes;
        // jpeg_write_scanlines takes an array of row pointers; here each call gets one pointer
        // into the contiguous band.
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    return 1;
}

int jpeg_bands_finish(JpegBands* encoder) {
    if (!ready(encoder->buffers)) return 0;
    // finish's output is what remains in the block plus the end marker, emptied here so nothing
    // from the last write precedes it.
    encoder->buffers.output_size = 0;
    if (setjmp(encoder->on_failure)) return failed(encoder);
    // libjpeg raises an error, and so a jump, when fewer rows were written than the image height.
    jpeg_finish_compress(&encoder->cinfo);
    return 1;
}

const std::uint8_t* jpeg_bands_output(const JpegBands* encoder) {
    return encoder->buffers.output;
}

std::size_t jpeg_bands_output_size(const JpegBands* encoder) {
    return encoder->buffers.output_size;
}

const char* jpeg_bands_error(const JpegBands* encoder) {
    return encoder->buffers.error;
}
}
