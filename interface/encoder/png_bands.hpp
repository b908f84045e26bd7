#pragma once
// A PNG encoder fed horizontal bands of RGBA rows, so that an image is never whole in memory:
// 8-bit RGBA, each row filtered with Up (the difference from the row above, cheap and good on
// photos) and deflated by zlib as it comes. The page runs it in the encoders' WebAssembly module
// beside the JPEG one, with the same C interface and the same use; the tests build it natively.
//
// Use: png_bands_new, png_bands_start, then for each band png_bands_rows (fill the buffer it
// returns with that many rows, top down, 4 bytes a pixel) and png_bands_write, then
// png_bands_finish and png_bands_free. Each of start, write and finish leaves in png_bands_output
// the bytes of the file it completed; the file is those pieces in order. A call that fails
// returns 0 and every later one fails too; png_bands_error then says why.

#include <cstddef>
#include <cstdint>

extern "C" {

struct PngBands;

// A new encoder, or null when memory is short.
PngBands* png_bands_new();
void png_bands_free(PngBands* encoder);

// Begins a width × height image whose pixels will come as bytes R, G, B, A, or B, G, R, A when
// `blue_first` is not 0, deflated at zlib's `level` (1 fastest to 9 smallest).
int png_bands_start(PngBands* encoder, int width, int height, int level, int blue_first);

// A buffer for `rows` rows of the image's width, or null when memory is short.
std::uint8_t* png_bands_rows(PngBands* encoder, int rows);

// Encodes the first `rows` rows of the buffer, at most as many as the image still lacks.
int png_bands_write(PngBands* encoder, int rows);

// Ends the image once all its rows are written.
int png_bands_finish(PngBands* encoder);

const std::uint8_t* png_bands_output(const PngBands* encoder);
std::size_t png_bands_output_size(const PngBands* encoder);

// What went wrong, in English; empty while nothing did.
const char* png_bands_error(const PngBands* encoder);
}
