#pragma once
// An image drawn and encoded as a JPEG or a PNG one horizontal band at a time, each band in a
// task of its own, by the encoders' module (interface/encoder), fetched at its first use: neither
// a canvas nor a copy of the whole image is ever needed.

#include "interface/browser/bridge.hpp"
#include "interface/logic/page_state.hpp"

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

// Continues with the file in `format` (a JPEG at the browsers' usual quality, or an RGBA PNG), or
// "cannot load the image encoder: …", "cannot read the drawn pixels: …" or the encoder's own
// error text.
void encode_in_bands(BandDrawing drawing, ImageFormat format, BytesDone done);

} // namespace tarnik::web
