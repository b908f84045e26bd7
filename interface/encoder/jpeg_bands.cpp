#include "interface/encoder/jpeg_bands.hpp"

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <jpeglib.h>

namespace {

// libjpeg writes into this block; each full block moves to the output.
constexpr std::size_t BLOCK = 64 * 1024;

} // namespace

extern "C" {

// Plain data only: a failure jumps back over these functions' frames, so none may own anything.
struct JpegBands {
    jpeg_compress_struct cinfo;
    jpeg_error_mgr errors;
    jpeg_destination_mgr destination;
    std::jmp_buf on_failure;
    bool started;
    bool failed;
    char error[JMSG_LENGTH_MAX];
    std::uint8_t* output;
    std::size_t output_size;
    std::size_t output_capacity;
    std::uint8_t* rows;
    std::size_t rows_capacity; // bytes
    std::uint8_t block[BLOCK];
};
}

namespace {

JpegBands* encoder_of(j_common_ptr cinfo) {
    return static_cast<JpegBands*>(cinfo->client_data);
}

// Ends the current call: back to its setjmp, which reports the failure.
[[noreturn]] void fail_with(JpegBands* encoder, const char* message) {
    std::snprintf(encoder->error, sizeof encoder->error, "%s", message);
    std::longjmp(encoder->on_failure, 1);
}

// libjpeg's error_exit must not return: it leaves through the call's setjmp.
[[noreturn]] void exit_with_message(j_common_ptr cinfo) {
    JpegBands* encoder = encoder_of(cinfo);
    cinfo->err->format_message(cinfo, encoder->error);
    std::longjmp(encoder->on_failure, 1);
}

// Warnings (such as extra rows) never reach a console: the calls check what matters themselves.
void no_output(j_common_ptr) {}

void keep(JpegBands* encoder, const std::uint8_t* bytes, std::size_t size) {
    if (encoder->output_size + size > encoder->output_capacity) {
        std::size_t capacity = encoder->output_capacity == 0 ? BLOCK : encoder->output_capacity;
        while (capacity < encoder->output_size + size)
            capacity *= 2;
        void* grown = std::realloc(encoder->output, capacity);
        if (grown == nullptr) fail_with(encoder, "out of memory for the encoded file");
        encoder->output = static_cast<std::uint8_t*>(grown);
        encoder->output_capacity = capacity;
    }
    std::memcpy(encoder->output + encoder->output_size, bytes, size);
    encoder->output_size += size;
}

void init_destination(j_compress_ptr cinfo) {
    JpegBands* encoder = encoder_of(reinterpret_cast<j_common_ptr>(cinfo));
    encoder->destination.next_output_byte = encoder->block;
    encoder->destination.free_in_buffer = BLOCK;
}

boolean empty_output_buffer(j_compress_ptr cinfo) {
    JpegBands* encoder = encoder_of(reinterpret_cast<j_common_ptr>(cinfo));
    keep(encoder, encoder->block, BLOCK);
    init_destination(cinfo);
    return TRUE;
}

void term_destination(j_compress_ptr cinfo) {
    JpegBands* encoder = encoder_of(reinterpret_cast<j_common_ptr>(cinfo));
    keep(encoder, encoder->block, BLOCK - encoder->destination.free_in_buffer);
}

int refuse(JpegBands* encoder, const char* message) {
    if (!encoder->failed) std::snprintf(encoder->error, sizeof encoder->error, "%s", message);
    encoder->failed = true;
    return 0;
}

// After a jump back: libjpeg's working memory goes, the failure stays.
int failed(JpegBands* encoder) {
    encoder->failed = true;
    jpeg_abort_compress(&encoder->cinfo);
    return 0;
}

} // namespace

extern "C" {

JpegBands* jpeg_bands_new() {
    auto* encoder = static_cast<JpegBands*>(std::calloc(1, sizeof(JpegBands)));
    if (encoder == nullptr) return nullptr;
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
    std::free(encoder->output);
    std::free(encoder->rows);
    std::free(encoder);
}

int jpeg_bands_start(JpegBands* encoder, int width, int height, int quality, int blue_first) {
    if (encoder->failed) return 0;
    if (encoder->started) return refuse(encoder, "the image was started already");
    encoder->output_size = 0;
    if (setjmp(encoder->on_failure)) return failed(encoder);
    encoder->started = true;
    jpeg_create_compress(&encoder->cinfo);
    jpeg_compress_struct& cinfo = encoder->cinfo;
    cinfo.dest = &encoder->destination;
    cinfo.image_width = width < 0 ? 0 : static_cast<JDIMENSION>(width);
    cinfo.image_height = height < 0 ? 0 : static_cast<JDIMENSION>(height);
    cinfo.input_components = 4;
    cinfo.in_color_space = blue_first != 0 ? JCS_EXT_BGRA : JCS_EXT_RGBA;
    // The defaults are YCbCr with chroma halved both ways (4:2:0) and the accurate DCT.
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, quality, TRUE);
    jpeg_start_compress(&cinfo, TRUE);
    return 1;
}

std::uint8_t* jpeg_bands_rows(JpegBands* encoder, int rows) {
    if (encoder->failed) return nullptr;
    if (!encoder->started) return refuse(encoder, "the image was not started"), nullptr;
    if (rows <= 0) return refuse(encoder, "a band needs at least one row"), nullptr;
    const std::size_t bytes = static_cast<std::size_t>(rows) * encoder->cinfo.image_width * 4;
    if (bytes > encoder->rows_capacity) {
        std::free(encoder->rows);
        encoder->rows = static_cast<std::uint8_t*>(std::malloc(bytes));
        encoder->rows_capacity = encoder->rows == nullptr ? 0 : bytes;
        if (encoder->rows == nullptr) return refuse(encoder, "out of memory for a band"), nullptr;
    }
    return encoder->rows;
}

int jpeg_bands_write(JpegBands* encoder, int rows) {
    if (encoder->failed) return 0;
    if (!encoder->started) return refuse(encoder, "the image was not started");
    jpeg_compress_struct& cinfo = encoder->cinfo;
    const std::size_t row_bytes = static_cast<std::size_t>(cinfo.image_width) * 4;
    if (rows < 0 || static_cast<std::size_t>(rows) * row_bytes > encoder->rows_capacity)
        return refuse(encoder, "the band holds fewer rows than were written");
    if (static_cast<JDIMENSION>(rows) > cinfo.image_height - cinfo.next_scanline)
        return refuse(encoder, "more rows were written than the image has");
    encoder->output_size = 0;
    if (setjmp(encoder->on_failure)) return failed(encoder);
    for (int i = 0; i < rows; ++i) {
        JSAMPROW row = encoder->rows + static_cast<std::size_t>(i) * row_bytes;
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    return 1;
}

int jpeg_bands_finish(JpegBands* encoder) {
    if (encoder->failed) return 0;
    if (!encoder->started) return refuse(encoder, "the image was not started");
    encoder->output_size = 0;
    if (setjmp(encoder->on_failure)) return failed(encoder);
    jpeg_finish_compress(&encoder->cinfo);
    return 1;
}

const std::uint8_t* jpeg_bands_output(const JpegBands* encoder) {
    return encoder->output;
}

std::size_t jpeg_bands_output_size(const JpegBands* encoder) {
    return encoder->output_size;
}

const char* jpeg_bands_error(const JpegBands* encoder) {
    return encoder->error;
}
}
