/*
 * Writes a PNG file in pieces: start emits the signature and IHDR, each write Up-filters its rows
 * against the previous row and feeds them to a zlib deflater, and finish flushes the deflater and
 * appends IEND. Compressed bytes collect in a 64 KiB block, and each full block is wrapped as one
 * IDAT chunk (length, type, data, CRC) in the current call's output. PngBands is calloc'd, so the
 * row buffers, flags and counters start at zero and the state lives across calls; `deflating`
 * records whether deflateEnd is owed at free.
 */
#include "interface/encoder/png_bands.hpp"

#include "interface/encoder/band_buffers.hpp"

#include <cstdlib>
#include <cstring>

#include <zlib.h>

namespace {

using namespace tarnik;

// Deflate writes into this block; each full block becomes one IDAT chunk.
constexpr std::size_t BLOCK = 64 * 1024;
// PNG filter type 2 is Up.
constexpr std::uint8_t FILTER_UP = 2;

} // namespace

extern "C" {

struct PngBands {
    z_stream deflater;
    BandBuffers buffers;
    bool deflating; // the deflater holds zlib's memory
    int width;
    int height;
    int rows_written;
    bool blue_first;
    std::uint8_t* previous; // the last row written, RGBA; zeros above the first
    std::uint8_t* filtered; // the filter byte and a row's differences
    std::uint8_t block[BLOCK];
};
}

namespace {

std::size_t row_bytes(const PngBands* encoder) {
    return static_cast<std::size_t>(encoder->width) * 4;
}

// PNG stores its numbers big-endian, most significant byte first.
void put_u32(std::uint8_t* to, std::uint32_t value) {
    to[0] = static_cast<std::uint8_t>(value >> 24);
    to[1] = static_cast<std::uint8_t>(value >> 16);
    to[2] = static_cast<std::uint8_t>(value >> 8);
    to[3] = static_cast<std::uint8_t>(value);
}

bool keep_chunk(PngBands* encoder, const char* type, const std::uint8_t* data, std::size_t size) {
    std::uint8_t head[8];
    put_u32(head, static_cast<std::uint32_t>(size));
    std::memcpy(head + 4, type, 4);
    // The CRC covers the type and the data but not the length.
    uLong crc = crc32(0, head + 4, 4);
    if (size > 0) crc = crc32(crc, data, static_cast<uInt>(size));
    std::uint8_t tail[4];
    put_u32(tail, static_cast<std::uint32_t>(crc));
    BandBuffers& buffers = encoder->buffers;
    // The && chain stops at the first failed keep, which has already refused.
    return keep(buffers, head, 8) && keep(buffers, data, size) && keep(buffers, tail, 4);
}

// Runs the deflater over its input, each filled block out as an IDAT chunk; `flush` Z_FINISH
// also sends the last, partly filled one.
bool deflate_into_chunks(PngBands* encoder, int flush) {
    z_stream& z = encoder->deflater;
    for (;;) {
        // Z_STREAM_ERROR is the only status treated as failure; a pass that can make no progress
        // still ends through `done` or a full block.
        const int status = deflate(&z, flush);
        if (status == Z_STREAM_ERROR) return refuse(encoder->buffers, "the compressor failed");
        const bool done =
            flush == Z_FINISH ? status == Z_STREAM_END : z.avail_in == 0 && z.avail_out != 0;
        // A full block always leaves as a chunk; at the end of finish the partly filled block
        // leaves too.
        if (z.avail_out == 0 || (done && flush == Z_FINISH)) {
            if (!keep_chunk(encoder, "IDAT", encoder->block, BLOCK - z.avail_out)) return false;
            z.next_out = encoder->block;
            z.avail_out = BLOCK;
        }
        if (done) return true;
    }
}

} // namespace

extern "C" {

PngBands* png_bands_new() {
    // calloc zeroes the z_stream too, so zalloc, zfree and opaque are null and deflateInit uses
    // zlib's own allocation.
    return static_cast<PngBands*>(std::calloc(1, sizeof(PngBands)));
}

void png_bands_free(PngBands* encoder) {
    if (encoder == nullptr) return;
    if (encoder->deflating) deflateEnd(&encoder->deflater);
    free_band_buffers(encoder->buffers);
    std::free(encoder->previous);
    std::free(encoder->filtered);
    std::free(encoder);
}

int png_bands_start(PngBands* encoder, int width, int height, int level, int blue_first) {
    BandBuffers& buffers = encoder->buffers;
    if (buffers.failed) return 0;
    if (buffers.started) return refuse(buffers, "the image was started already");
    // started is set before the checks, so a bad size also makes every later call fail.
    buffers.started = true;
    if (width <= 0 || height <= 0) return refuse(buffers, "the image has no pixels");
    // Keeps a row plus its filter byte well inside size_t: where size_t is 32 bits, SIZE_MAX / 2
    // is 2,147,483,647, so widths up to 536,870,911 pass.
    if (static_cast<unsigned long long>(width) * 4 + 1 > SIZE_MAX / 2)
        return refuse(buffers, "the image is too wide");
    encoder->width = width;
    encoder->height = height;
    encoder->blue_first = blue_first != 0;
    // A zeroed row above the first makes the first row's Up differences its raw bytes.
    encoder->previous = static_cast<std::uint8_t*>(std::calloc(row_bytes(encoder), 1));
    // One byte more for the filter type that leads each row.
    encoder->filtered = static_cast<std::uint8_t*>(std::malloc(row_bytes(encoder) + 1));
    if (encoder->previous == nullptr || encoder->filtered == nullptr)
        return refuse(buffers, "out of memory for a row");
    // An invalid `level` makes deflateInit fail, and this refusal follows.
    if (deflateInit(&encoder->deflater, level) != Z_OK)
        return refuse(buffers, "the compressor could not start");
    encoder->deflating = true;
    encoder->deflater.next_out = encoder->block;
    encoder->deflater.avail_out = BLOCK;

    // Output is emptied here so start's output is the signature and IHDR alone.
    buffers.output_size = 0;
    static constexpr std::uint8_t SIGNATURE[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    // Zeroing leaves bytes 10 to 12 (compression, filter method, interlace) at 0.
    std::uint8_t header[13] = {};
    put_u32(header, static_cast<std::uint32_t>(width));
    put_u32(header + 4, static_cast<std::uint32_t>(height));
    header[8] = 8; // bits a sample
    header[9] = 6; // RGBA; compression, filter method and interlacing stay 0
    return keep(buffers, SIGNATURE, sizeof SIGNATURE) &&
           keep_chunk(encoder, "IHDR", header, sizeof header);
}

std::uint8_t* png_bands_rows(PngBands* encoder, int rows) {
    return band_rows(encoder->buffers, rows, row_bytes(encoder));
}

int png_bands_write(PngBands* encoder, int rows) {
    const std::size_t size = row_bytes(encoder);
    // What remains comes from the rows counted by earlier writes.
    const auto rows_left = static_cast<std::size_t>(encoder->height - encoder->rows_written);
    if (!ready_to_write(encoder->buffers, rows, size, rows_left)) return 0;
    // Red and blue trade places in BGRA input.
    const std::size_t red = encoder->blue_first ? 2 : 0, blue = 2 - red;
    std::uint8_t* previous = encoder->previous;
    std::uint8_t* filtered = encoder->filtered;
    // The filter byte is the same for every row, so it is set once before the loop.
    filtered[0] = FILTER_UP;
    for (int r = 0; r < rows; ++r) {
        const std::uint8_t* row = encoder->buffers.rows + static_cast<std::size_t>(r) * size;
        for (std::size_t i = 0; i < size; i += 4) {
            const std::uint8_t pixel[4] = {row[i + red], row[i + 1], row[i + blue], row[i + 3]};
            for (std::size_t c = 0; c < 4; ++c) {
                // The difference wraps modulo 256 as the Up filter requires: 10 below 250 gives
                // 16.
                filtered[1 + i + c] = static_cast<std::uint8_t>(pixel[c] - previous[i + c]);
                // previous takes the new byte only after it has been used, so it becomes the row
                // above the next row.
                previous[i + c] = pixel[c];
            }
        }
        encoder->deflater.next_in = filtered;
        // The length includes the leading filter byte.
        encoder->deflater.avail_in = static_cast<uInt>(size + 1);
        // `filtered` is reused for the next row, so each pass must consume all the input;
        // deflate_into_chunks returns only when avail_in is 0.
        if (!deflate_into_chunks(encoder, Z_NO_FLUSH)) return 0;
    }
    // The count grows only after every row of the band went through the deflater.
    encoder->rows_written += rows;
    return 1;
}

int png_bands_finish(PngBands* encoder) {
    if (!ready(encoder->buffers)) return 0;
    if (encoder->rows_written < encoder->height)
        return refuse(encoder->buffers, "fewer rows were written than the image has");
    encoder->buffers.output_size = 0;
    // Z_FINISH drains what zlib holds into the last IDAT chunks; IEND carries no data.
    return deflate_into_chunks(encoder, Z_FINISH) && keep_chunk(encoder, "IEND", nullptr, 0);
}

const std::uint8_t* png_bands_output(const PngBands* encoder) {
    return encoder->buffers.output;
}

std::size_t png_bands_output_size(const PngBands* encoder) {
    return encoder->buffers.output_size;
}

const char* png_bands_error(const PngBands* encoder) {
    return encoder->buffers.error;
}
}
