/*
 * Works out what the compass strip draws and how a drag on it turns the view. compass_data takes
 * the camera from the panorama and the image centre's screen x from the page's pan and zoom.
 * build_compass measures the screen pixels per degree at the heading, picks a tick step and a
 * range limit from them, and places ticks at whole multiples of the step and the eight compass
 * points that fall on the strip. compass_drag_heading goes the other way, from strip x back to
 * azimuth through alph_at_img_x, with the same projection and centre as the drawing.
 */
#include "interface/logic/compass.hpp"

#include "core/numbers.hpp"

#include <array>
#include <cmath>
#include <utility>

namespace tarnik {

namespace {

// The closest two ticks may be in screen pixels; compass_tick_step widens the step until one step
// spans at least this.
constexpr double MIN_TICK_PIXELS = 6;
constexpr double RECTILINEAR_RANGE = 1.535; // radians, just short of the projection's 90°

// Screen pixels from the image centre of the horizon point at `azimuth` (radians).
double screen_offset(const CompassData& data, const Projection& projection, double azimuth) {
    // The point lies on the horizon (elevation 0). get_coordinates gives image pixels from the
    // centre, and zoom turns them into screen pixels.
    return data.zoom * projection.get_coordinates(azimuth, 0, data.params).first;
}

// The scale must use the projection the photo is displayed in, or ticks would drift from the peaks
// they lie over.
const Projection& projection_of(const CompassData& data) {
    return projection_for(data.cylindrical ? ProjectionType::Cylindrical
                                           : ProjectionType::Rectilinear);
}

// Device pixels for `css` CSS pixels: at least 1, and 1 when the product is not a number.
int backing_pixels(double css, double ratio) {
    double pixels = ratio * css;
    // A NaN fails every comparison, so it is tested for explicitly. For example, 300 CSS pixels at
    // ratio 2 give 600.
    if (std::isnan(pixels) || pixels < 1) return 1;
    // The cap keeps the cast to int from overflowing.
    return pixels >= 1e9 ? 1'000'000'000 : static_cast<int>(pixels);
}

} // namespace

CompassData compass_data(const Panorama& panorama, const PageState& state) {
    CompassData data;
    data.params = panorama.params;
    data.heading = panorama.params.c_view / RAD_PER_DEG;
    data.zoom = state.view.zoom;
    // The image centre lies half the zoomed width right of the pan. For example, pan 10, zoom 0.5
    // and a 4000 px wide image give 1010.
    data.center_x = state.view.pan_x + state.view.zoom * state.image_w / 2;
    data.max_view_angle = panorama.max_view_angle;
    data.cylindrical = panorama.projection_type == ProjectionType::Cylindrical;
    return data;
}

double compass_tick_step(double pixels_per_degree) {
    // For example, at 0.8 px per degree, steps 1, 2 and 5 span 0.8, 1.6 and 4 px, so 10 (8 px) is
    // chosen.
    for (double step : {1.0, 2.0, 5.0, 10.0, 15.0, 30.0, 45.0}) {
        if (pixels_per_degree * step >= MIN_TICK_PIXELS) return step;
    }
    return 90;
}

double compass_range_limit(bool cylindrical, double max_view_angle) {
    double limit = cylindrical ? PI : RECTILINEAR_RANGE;
    // A max_view_angle of 0 means no bound. For example, 0.6 in rectilinear mode limits the range
    // to 0.6 rather than 1.535.
    return max_view_angle > 0 ? std::min(limit, max_view_angle) : limit;
}

std::string compass_heading_text(double heading_degrees) {
    // fmod keeps the sign, so −10 stays −10 here and becomes 350 below.
    double wrapped = std::fmod(heading_degrees, 360.0);
    if (wrapped < 0) wrapped += 360.0;
    // A non-finite heading gives NaN here and is shown as it comes, without padding.
    if (!std::isfinite(wrapped)) return fixed(wrapped, 1) + "°";
    // Halves round up (7.25 reads 007.3), which formatting alone would not do for exact halves.
    std::string text = fixed(std::round(wrapped * 10) / 10, 1);
    // Pads to five characters, so "7.3" becomes "007.3".
    if (text.size() < 5) text.insert(0, 5 - text.size(), '0');
    return text + "°";
}

CompassDrawing build_compass(const CompassData& data, double width, double ratio) {
    CompassDrawing drawing;
    drawing.backing_w = backing_pixels(width, ratio);
    drawing.backing_h = backing_pixels(COMPASS_HEIGHT, ratio);
    drawing.ratio = ratio;
    drawing.width = width;
    drawing.pointer_x = data.center_x;
    drawing.pointer_line_x = std::round(data.center_x);
    drawing.heading_text = compass_heading_text(data.heading);

    const Projection& projection = projection_of(data);
    const double c_view = data.params.c_view;
    // The scale's spacing at the heading is half the screen distance between one degree either
    // side of it. abs makes the direction of the axis irrelevant.
    double pixels_per_degree = std::abs(screen_offset(data, projection, c_view + RAD_PER_DEG) -
                                        screen_offset(data, projection, c_view - RAD_PER_DEG)) /
                               2;
    const double step = compass_tick_step(pixels_per_degree);
    const double limit = compass_range_limit(data.cylindrical, data.max_view_angle);

    // Multiples of the step are counted in whole steps in degrees, so that every tick's degrees
    // are exact; the slack keeps rounding noise from adding a tick just outside the range.
    constexpr double SLACK = 1e-9;
    const double c_view_deg = c_view / RAD_PER_DEG;
    const double limit_deg = limit / RAD_PER_DEG;
    // For example, heading 233.9°, a 30° limit and a 5° step give k from floor(40.78) = 40 (200°)
    // up to 52.78, so k = 52 (260°) is the last tick.
    const double first = std::floor((c_view_deg - limit_deg) / step + SLACK);
    const double last = (c_view_deg + limit_deg) / step + SLACK;
    // A non-finite heading or limit would leave the loop without usable bounds, so no ticks are
    // drawn then.
    if (std::isfinite(first) && std::isfinite(last)) {
        for (double k = first; k <= last; k += 1) {
            double x = data.center_x + screen_offset(data, projection, k * step * RAD_PER_DEG);
            // A tick up to a pixel beyond either edge is still kept, so a tick on the edge is not
            // lost to rounding.
            if (!std::isfinite(x) || x < -1 || x > width + 1) continue;
            // A tick is major when it lies within half a step of a multiple of 45°. With a 15°
            // step, 90 has remainder 0 (major) and 105 has remainder 15, which is not below 7.5
            // (minor).
            bool major = std::abs(std::remainder(k * step, 45.0)) < step / 2;
            drawing.ticks.push_back(
                {std::round(x), major ? COMPASS_MAJOR_TICK_TOP : COMPASS_MINOR_TICK_TOP});
        }
    }

    static constexpr std::array<std::pair<double, const char*>, 8> POINTS{{{0, "N"},
                                                                           {45, "NE"},
                                                                           {90, "E"},
                                                                           {135, "SE"},
                                                                           {180, "S"},
                                                                           {225, "SW"},
                                                                           {270, "W"},
                                                                           {315, "NW"}}};
    for (const auto& [degrees, name] : POINTS) {
        double azimuth = degrees * RAD_PER_DEG;
        // The negated comparison also drops a NaN angle. Points beyond the range limit are not
        // shown even when the projection places them on the strip.
        if (!(std::abs(normalise_angle(azimuth - c_view)) <= limit)) continue;
        double x = data.center_x + screen_offset(data, projection, azimuth);
        // 20 px of room either side lets a label centred just off the strip still show its visible
        // half.
        if (!std::isfinite(x) || x > width + 20 || x < -20) continue;
        drawing.labels.push_back({name, x, degrees == 0});
    }
    return drawing;
}

double compass_drag_heading(const CompassData& data, double press_x, double heading_at_press,
                            double x) {
    const Projection& projection = projection_of(data);
    double centre = heading_at_press * RAD_PER_DEG;
    // Both strip positions are converted to azimuths around the heading at the press, so their
    // difference is the angle dragged over, independent of the current heading.
    auto azimuth_at = [&](double strip_x) {
        return alph_at_img_x(data.cylindrical, projection, data.params,
                             (strip_x - data.center_x) / data.zoom, centre);
    };
    // The view turns against the drag so the pressed azimuth stays under the pointer. For example,
    // if the drag spans +5° of azimuth at heading 100°, the heading becomes 95°.
    double heading = (centre - (azimuth_at(x) - azimuth_at(press_x))) / RAD_PER_DEG;
    // Zero zoom divides by zero and gives a non-finite heading, so the heading at the press is
    // kept.
    return std::isfinite(heading) ? heading : heading_at_press;
}

} // namespace tarnik
