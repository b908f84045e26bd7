#pragma once
// The Find Peak panel: a search field and the matching peaks, floating over the canvas where the
// user clicked. It owns nothing of the application and reports through its callbacks.

#include "interface/browser/dom.hpp"
#include "interface/logic/find_peak.hpp"
#include "interface/logic/state.hpp"

#include <cstddef>
#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

namespace tarnik::web {

struct FindPeakCallbacks {
    std::function<void(std::size_t hill)> on_select;
    std::function<void(std::string query)> on_search; // on every keystroke
    std::function<void()> on_cancel;                  // Cancel, the backdrop, Escape
};

class FindPeakView {
  public:
    FindPeakView(Root& root, FindPeakCallbacks callbacks);
    FindPeakView(const FindPeakView&) = delete;
    FindPeakView& operator=(const FindPeakView&) = delete;

    // The backdrop that closes the panel on a click beside it, and the panel. Puts the keyboard
    // focus into the search field once per opening.
    std::vector<VNode> render(const FindPeak& panel, const std::vector<FindPeakItem>& items);

  private:
    Handler select_handler(std::size_t hill);

    Root& root_;
    FindPeakCallbacks callbacks_;
    ElementRef search_ref_;
    Handler on_search_, on_cancel_, on_key_;
    // One handler per listed hill, kept while the hill stays listed, so that a render with the
    // same list changes no listener.
    std::unordered_map<std::size_t, Handler> select_handlers_;
};

} // namespace tarnik::web
