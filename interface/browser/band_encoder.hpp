#pragma once
// An image drawn and encoded as a JPEG one horizontal band at a time, each band in a task of its
// own, by the encoder's module (interface/encoder), fetched at its first use: neither a canvas
// nor a copy of the whole image is ever needed.

#include "interface/browser/bridge.hpp"

#include <emscripten/val.h>

#include <functional>

namespace tarnik::web {

struct BandDrawing {
    emscripten::val ctx = emscripten::val::undefined(); // of a canvas `width` × `band_rows` px
    int width = 0;                                      // the image's size, pixels
    int height = 0;
    int band_rows = 0;
    // Draws the image's rows from `top` on into the canvas, from its top-left corner.
    std::function<void(emscripten::val ctx, int top)> draw;
};

// Continues with the JPEG file at `quality` (1 to 100), or "cannot load the JPEG encoder: …",
// "cannot read the drawn pixels: …" or the encoder's own error text.
void encode_jpeg_in_bands(BandDrawing drawing, int quality, BytesDone done);

} // namespace tarnik::web
