#pragma once
// A JPEG encoder fed horizontal bands of RGBA rows, so that an image is never whole in memory:
// baseline, 4:2:0 chroma, libjpeg's accurate integer DCT, standard tables scaled to a quality of
// 1..100. The page runs it as a small WebAssembly module of its own, fetched at the first export
// and called from JavaScript, hence the C interface; the tests build it natively.
//
// Use: jpeg_bands_new, jpeg_bands_start, then for each band jpeg_bands_rows (fill the buffer it
// returns with that many rows, top down, 4 bytes a pixel) and jpeg_bands_write, then
// jpeg_bands_finish and jpeg_bands_free. Each of start, write and finish leaves in
// jpeg_bands_output the bytes of the file it completed (often none for a write); the file is
// those pieces in order, so the encoder never holds more of it than a band's worth. A call that
// fails returns 0 and every later one fails too; jpeg_bands_error then says why.

#include <cstddef>
#include <cstdint>

extern "C" {

struct JpegBands;

// A new encoder, or null when memory is short.
JpegBands* jpeg_bands_new();
void jpeg_bands_free(JpegBands* encoder);

// Begins a width × height image (1..65,500 pixels a side) whose pixels will come as bytes R, G,
// B, A, or B, G, R, A when `blue_first` is not 0; A is not read.
int jpeg_bands_start(JpegBands* encoder, int width, int height, int quality, int blue_first);

// A buffer for `rows` rows of the image's width, or null when memory is short.
std::uint8_t* jpeg_bands_rows(JpegBands* encoder, int rows);

// Encodes the first `rows` rows of the buffer, at most as many as the image still lacks.
int jpeg_bands_write(JpegBands* encoder, int rows);

// Ends the image once all its rows are written.
int jpeg_bands_finish(JpegBands* encoder);

const std::uint8_t* jpeg_bands_output(const JpegBands* encoder);
std::size_t jpeg_bands_output_size(const JpegBands* encoder);

// What went wrong, in English; empty while nothing did.
const char* jpeg_bands_error(const JpegBands* encoder);
}
