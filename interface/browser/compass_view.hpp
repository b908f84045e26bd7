#pragma once
// The compass strip under the photo: draws the compass built from its data whenever the data or
// the layout changed, and turns a sideways drag into new headings.

#include "interface/browser/dom.hpp"
#include "interface/logic/compass.hpp"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace tarnik::web {

class CompassView {
  public:
    // `onchange` receives the heading in degrees while the strip is dragged, `onrelease` is
    // called when a drag ends.
    CompassView(Root& root, std::function<void(double heading)> onchange,
                std::function<void()> onrelease);
    CompassView(const CompassView&) = delete;
    CompassView& operator=(const CompassView&) = delete;

    // The strip's canvas; declares the redraw effect. `tick` changes when only the layout did.
    VNode render(const CompassData& data, std::uint32_t tick);

  private:
    struct Drag {
        double press_x; // CSS pixels from the strip's left edge
        double heading; // degrees, at the press
    };

    // The strip's width in CSS pixels and the theme's colours for it.
    struct Look {
        double width = 0;
        std::string foreground, background, divider;
    };

    void redraw();
    double strip_x(const val& event) const;

    Root& root_;
    std::function<void(double)> onchange_;
    std::function<void()> onrelease_;
    CompassData data_;       // of the last render
    std::uint32_t tick_ = 0; // of the last render
    PerLayout<Look> look_;
    ElementRef canvas_;
    std::optional<Drag> drag_; // survives renders
    Handler on_pointer_down_, on_pointer_move_, on_pointer_end_;
};

} // namespace tarnik::web
