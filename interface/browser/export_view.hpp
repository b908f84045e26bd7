#pragma once
// The Export section of the control panel and the work behind it: the annotated photo drawn and
// encoded band by band as a JPEG (or drawn over one canvas of the target's size and encoded by
// the browser as a PNG), the peak list, and the link to the view on the clipboard.

#include "core/panorama.hpp"
#include "interface/browser/dom.hpp"
#include "interface/browser/loaders.hpp"
#include "interface/logic/page_state.hpp"

#include <functional>
#include <optional>
#include <vector>

namespace tarnik::web {

struct ExportServices {
    Dispatch dispatch;
    std::function<const PageState&()> state;
    std::function<const Panorama&()> panorama;
    std::function<std::optional<val>()> bitmap; // the decoded, upright photo
};

class ExportView {
  public:
    explicit ExportView(ExportServices services);
    ExportView(const ExportView&) = delete;
    ExportView& operator=(const ExportView&) = delete;

    // The section's heading, controls and lines.
    void add_section(std::vector<VNode>& out, const PageState& state) const;

  private:
    // The photo at `scale` of its size; without one, at its full size when the browser's canvas
    // takes it, else the largest size that works is offered instead.
    void export_image(std::optional<double> scale);
    void export_list();
    void copy_link();

    ExportServices services_;
    double offered_scale_ = 1;
    Handler image_format_, list_format_, export_image_, export_offered_, export_list_, copy_link_;
    Handler select_all_;
};

} // namespace tarnik::web
