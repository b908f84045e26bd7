#pragma once
// The skyline in a photo's pixels: for each column of the upright photo, the row where the sky
// ends, with a confidence.
//
// The photo is read as a reduced copy of about REDUCED_SIDE pixels on its longer side (a larger
// input is averaged down by a whole factor; a smaller one, such as the copy a browser scales,
// is taken as it is). Rows are reported in the full photo's pixels. The sky is found as a model
// of its colour, smooth across the photo (brighter towards the horizon, glare towards the sun),
// fitted to the smooth pixels at the top and then to everything above the skyline found; the
// skyline is the path across the columns that best separates pixels that fit the model above it
// from those that do not below it, drawn to edges and kept smooth by dynamic programming. Pixels
// below the skyline that happen to look like sky (shaded snow, a lake) cost less than pixels
// above it that do not, so that the first boundary from the top wins. Clouds count as sky (the
// terrain has none): smooth grey ones a little darker than the sky, and white ones mixed into a
// deep blue sky. A column whose boundary is weak, whose sky above it does not fit the model or
// looks like white cloud, or that has cloud just below its boundary (the top of a cloud hiding
// the land) has no row.
//
// The search runs in stages, so that a page can do a stage at a time between other work.

#include "core/result.hpp"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace tarnik {

inline constexpr std::uint32_t REDUCED_SIDE = 1000; // pixels, the copy's longer side

// 8-bit pixels, rows from the top.
struct PixelView {
    const std::uint8_t* data = nullptr;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint32_t channels = 4; // 3: RGB, 4: RGBA (alpha ignored)
    std::size_t row_bytes = 0;  // bytes from one row to the next; 0: width × channels
};

// Where the sky ends in each column of the reduced copy.
struct PhotoSkyline {
    std::uint32_t photo_width = 0; // pixels of the full upright photo
    std::uint32_t photo_height = 0;
    std::uint32_t columns = 0; // columns of the reduced copy
    double column_width = 1;   // photo pixels per column
    // Per column: the photo row (from the top, in photo pixels, fractional) of the boundary
    // between the sky above and the land below; not a number where no boundary is trusted.
    std::vector<float> rows;
    std::vector<float> confidence; // per column, 0 … 1; 0 where there is no row

    // The photo x (pixels from the centre) of a column's middle.
    double column_x(std::size_t column) const;
    // The photo y (pixels from the centre) of a column's row.
    double column_y(std::size_t column) const;
    // The column that holds photo column `x` (pixels from the left edge).
    std::size_t column_of(double x) const;
    // Columns with a row.
    std::size_t found() const;
};

// The sky's colour as a quadratic function of the position in the photo, per channel.
struct SkyModel {
    double coefficients[3][6] = {}; // of 1, u, v, u², uv, v² (u, v: −1 … 1 across and down)
    double sigma[3] = {};           // spread of the sky's pixels about the model, per channel
    double texture = 1;             // typical local contrast of the sky
};

// A skyline search in progress. The fields are the search's own.
struct SkylineSearch {
    std::uint32_t photo_width = 0, photo_height = 0;
    std::uint32_t width = 0, height = 0; // the reduced copy
    std::vector<float> rgb;              // the reduced copy, 0 … 255, 3 per pixel
    std::vector<float> texture;          // local contrast per pixel
    std::vector<float> sky_cost;         // 0 (fits the sky model or is cloud) … 1 per pixel
    std::vector<float> fit_cost;         // the same for the sky model alone
    std::vector<std::uint8_t> cloud;     // where a pixel looks like cloud: 0 not, 1 grey, 2 white
    std::vector<float> edge;             // boundary strength between a row and the one above
    std::vector<int> path;               // boundary row per column (0 … height)
    SkyModel model;
    int stage = 0;
    bool flipped = false; // searching the copy upside down, to tell a photo stored so
    bool dark = false;    // too dark to search
    std::shared_ptr<SkylineSearch> upside_down; // that search, while it runs
    std::string problem;                        // why there is no skyline, once found out
    PhotoSkyline skyline;
};

// Starts a search in `pixels`, which show a photo of photo_width × photo_height pixels (the
// same size, or a reduced copy of it). Reduces the pixels; the rest is left to the stages.
SkylineSearch start_skyline(const PixelView& pixels, std::uint32_t photo_width,
                            std::uint32_t photo_height);

// Does the search's next stage (a few tens of milliseconds in a browser at most); true once
// the search has finished.
bool continue_skyline(SkylineSearch& search);

// The finished search's skyline, or why there is none: "the photo is too dark to show a
// skyline", "no sky found in the photo", "the sky is at the bottom of the photo: its orientation
// may be wrong".
Result<PhotoSkyline> skyline_result(SkylineSearch search);

// The whole search at once.
Result<PhotoSkyline> find_skyline(const PixelView& pixels, std::uint32_t photo_width,
                                  std::uint32_t photo_height);

} // namespace tarnik
