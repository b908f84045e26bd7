/*
 * Turns the page's lists into a Scene in backing pixels: image points go to screen pixels by
 * screen_from_image and on by backing_from_screen, and sizes scale by the device pixel ratio.
 * Labels are gathered, kept to the photo, sorted rightmost first, measured by the MeasureText
 * callback and stacked by layout_label_y. Names are copied into the scene, so the input spans need
 * only last through the call.
 */
#include "interface/logic/scene.hpp"

#include "core/profile.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace tarnik {

namespace {

constexpr int MAX_LAYOUT_ROUNDS = 64;
constexpr float NEIGHBOUR_ALLOWANCE = 4;

// The IEEE total order (negative NaN < −inf < … < −0 < +0 < … < +inf < NaN) as unsigned keys;
// the WebAssembly library has no floating-point std::strong_order.
std::uint64_t total_order_key(double value) {
    std::uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    // Negative values have the sign bit set; flipping all their bits reverses their order and puts
    // them below every positive value, whose sign bit is set instead. For example -0 maps to
    // 0x7FFF… and +0 to 0x8000…, so -0 sorts just below +0.
    return bits >> 63 ? ~bits : bits | (std::uint64_t{1} << 63);
}

std::uint64_t total_order_key(float value) {
    return total_order_key(static_cast<double>(value));
}

int backing_size(double product) {
    // NaN gives 1, and anything below 1 is raised to 1; the rest truncate, e.g. 1.5 × 801 = 1201.5
    // gives 1201.
    return std::isnan(product) ? 1 : static_cast<int>(std::max(product, 1.0));
}

struct LabelItem {
    Point image;
    Point screen;
    const std::string* name;
    bool marker;
};

} // namespace

std::vector<LabelPlace> layout_label_y(std::span<const LabelBox> labels, float line_height) {
    const float lh = line_height;
    std::vector<LabelPlace> places(labels.size());
    std::vector<std::size_t> neighbours;
    for (std::size_t k = 0; k < labels.size(); ++k) {
        const LabelBox& label = labels[k];
        if (!label.enabled) continue;
        LabelPlace& place = places[k];
        place.width = label.width + 1;
        place.offset = 0;

        neighbours.clear();
        // Labels come rightmost first, so scanning back from k meets the nearest labels to its
        // right first; the first enabled one that no longer overlaps ends the scan.
        for (std::size_t j = k; j-- > 0;) {
            if (!labels[j].enabled) continue;
            bool overlaps = label.x + place.width >= labels[j].x - NEIGHBOUR_ALLOWANCE &&
                            label.x <= labels[j].x - NEIGHBOUR_ALLOWANCE + places[j].width;
            if (!overlaps) break;
            neighbours.push_back(j);
        }
        auto bottom = [&](std::size_t j) { return labels[j].y + places[j].offset; };
        std::stable_sort(neighbours.begin(), neighbours.end(), [&](std::size_t a, std::size_t b) {
            // Largest first, as a total order of floats.
            return total_order_key(bottom(a)) > total_order_key(bottom(b));
        });

        for (int round = 0; round < MAX_LAYOUT_ROUNDS && !neighbours.empty(); ++round) {
            bool changed = false;
            for (std::size_t j : neighbours) {
                float bk = label.y + place.offset, tk = bk - lh;
                float bj = bottom(j), tj = bj - lh;
                // A conflict is either overlapping line boxes or this label's box covering the
                // neighbour's anchor y within 4 pixels, so a label is also lifted off another
                // label's point.
                bool conflict =
                    (bk >= tj && tk <= bj) || (bk >= labels[j].y - NEIGHBOUR_ALLOWANCE &&
                                               tk <= labels[j].y + NEIGHBOUR_ALLOWANCE);
                if (!conflict) continue;
                // The offset that puts this label's bottom LABEL_GAP above the neighbour's top;
                // e.g. y 100, neighbour bottom 104, line height 17.6: round(104 − 100 − 17.6 − 2)
                // = −16, so the bottom goes to 84 against a top at 86.4.
                float lifted = std::round(bj - label.y - lh - static_cast<float>(LABEL_GAP));
                // Offsets only decrease, moving up; a lift can cause a new conflict with a higher
                // neighbour, which is why the rounds repeat until nothing changes.
                if (lifted < place.offset) {
                    place.offset = lifted;
                    changed = true;
                }
            }
            if (!changed) break;
        }
    }
    return places;
}

std::string label_font(double size) {
    return fmt_g(size) + "px system-ui, sans-serif";
}

Scene build_scene(const SceneInput& input, const MeasureText& measure) {
    const ViewFrame& frame = input.frame;
    const double r = frame.ratio;
    Scene scene;
    scene.ratio = r;
    scene.backing_w = backing_size(r * input.box_w);
    scene.backing_h = backing_size(r * input.box_h);
    // Without a photo the scene carries only its size and ratio.
    if (!input.has_photo) return scene;

    const ViewState& view = frame.view;
    scene.photo = true;
    scene.photo_x = r * view.pan_x;
    scene.photo_y = r * view.pan_y;
    scene.photo_w = r * view.zoom * frame.image_w;
    scene.photo_h = r * view.zoom * frame.image_h;

    auto backing_at = [&](double x, double y) {
        return backing_from_screen(frame, screen_from_image(frame, Point{x, y}));
    };

    for (const SkylineView& point : input.skyline)
        scene.skyline.push_back(
            SkylineVertex{backing_at(point.x, point.y), point.start, point.unsure});
    for (const SkylineView& point : input.photo_skyline)
        scene.photo_skyline.push_back(SkylineVertex{backing_at(point.x, point.y), point.start});

    for (std::size_t i = 0; i + 1 < input.track.size(); ++i) {
        const TrackView& p = input.track[i];
        const TrackView& q = input.track[i + 1];
        // A point that starts a new run gets no segment from the point before it.
        if (q.start) continue;
        double width = std::max(view.zoom * p.size, 1.0);
        // std::max returns its first argument when that is NaN, so a NaN zoom or size is caught
        // here and drawn 1 pixel wide.
        if (std::isnan(width)) width = 1;
        scene.track.push_back(TrackSegment{backing_at(p.x, p.y), backing_at(q.x, q.y), width * r,
                                           p.hidden, p.faint || q.faint});
    }

    for (const DotView& dot : input.dots) {
        Point screen = screen_from_image(frame, Point{dot.x, dot.y});
        if (screen.x < -DOT_MARGIN || screen.x > input.box_w + DOT_MARGIN ||
            screen.y < -DOT_MARGIN || screen.y > input.box_h + DOT_MARGIN)
            continue;
        scene.dots.push_back(SceneDot{backing_from_screen(frame, screen), dot.hidden});
    }

    if (input.markers.empty() && !input.show_labels) return scene;
    scene.font = label_font(input.label_size * r);

    std::vector<LabelItem> items;
    for (const MarkerView& marker : input.markers) {
        items.push_back({{marker.x, marker.y}, {}, &marker.name, true});
    }
    if (input.show_labels) {
        for (const DotView& dot : input.dots) {
            if (dot.hidden || dot.marked || dot.name.empty()) continue;
            items.push_back({{dot.x, dot.y}, {}, &dot.name, false});
        }
    }
    // Drops items outside the photo: image coordinates run from its centre, so inside means |x| ≤
    // w/2 and |y| ≤ h/2; NaN coordinates fail the test and are dropped too.
    std::erase_if(items, [&](const LabelItem& item) {
        return !(2 * std::abs(item.image.x) <= frame.image_w &&
                 2 * std::abs(item.image.y) <= frame.image_h);
    });
    for (LabelItem& item : items)
        item.screen = screen_from_image(frame, item.image);
    // Rightmost first, as layout_label_y expects; the stable sort keeps markers ahead of peaks at
    // equal x.
    std::stable_sort(items.begin(), items.end(), [](const LabelItem& a, const LabelItem& b) {
        return total_order_key(a.screen.x) > total_order_key(b.screen.x);
    });

    std::vector<LabelBox> boxes;
    std::vector<double> text_widths;
    boxes.reserve(items.size());
    for (const LabelItem& item : items) {
        double width = measure(*item.name);
        if (std::isnan(width)) width = 7.0 * static_cast<double>(item.name->size());
        text_widths.push_back(width);
        boxes.push_back(LabelBox{static_cast<float>(item.screen.x),
                                 static_cast<float>(item.screen.y), static_cast<float>(width)});
    }
    // One label line: 12-pixel labels give 12 × 1.3 + 2 = 17.6.
    const float lh = input.label_size * 1.3f + 2;
    std::vector<LabelPlace> places = layout_label_y(boxes, lh);

    for (std::size_t i = 0; i < items.size(); ++i) {
        const LabelItem& item = items[i];
        double sx = item.screen.x, sy = item.screen.y;
        double ly = sy + places[i].offset - lh;
        // place.width is the text width plus one, so the text starts one pixel right of the anchor
        // and ends where the underline ends.
        double text_x = sx + places[i].width - text_widths[i];
        scene.labels.push_back(SceneLabel{item.marker,
                                          {sx * r, sy * r},
                                          ly * r,
                                          (sx + places[i].width) * r,
                                          *item.name,
                                          {text_x * r, (ly - TEXT_RAISE) * r}});
    }
    return scene;
}

} // namespace tarnik
