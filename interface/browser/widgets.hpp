#pragma once
// The form widgets of the control panel: a labelled range slider with a read-out, a labelled
// number field and a labelled text field. They hold nothing: the owner passes the value and the
// handler, and decides what a reported value does. Every caption is tied to its control, so
// that a click on it and a screen reader reach the control.

#include "interface/browser/dom.hpp"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace tarnik::web {

// An element of class `cls` holding a text.
VNode text_element(const char* tag, const char* cls, std::string content);
// A button with a caption.
VNode button(std::string label, const Handler& click);
// A section's heading in the control panel, keyed by its title.
VNode section(const char* title);
// An option of a select box.
VNode option(const std::string& value, const std::string& caption, bool selected);

// A choice of a select box: its value and what the user reads.
struct Choice {
    std::string value;
    std::string caption;
};
// A select box keyed `key`, named `label` for assistive technology, offering `choices` with the
// one at index `chosen` selected; `changed` hears every choice made (on_text gives its value).
VNode select_box(const std::string& key, const std::string& label,
                 const std::vector<Choice>& choices, std::size_t chosen, const Handler& changed);

// A handler that reads the event target's value as a number and reports it; an entry that is
// not a number (empty, half typed) reports nothing.
Handler on_number(std::function<void(double)> report);

// A handler that reports the event target's value as it is.
Handler on_text(std::function<void(std::string)> report);

struct SliderProps {
    std::string label;
    std::string display; // the read-out, formatted by the owner
    double value = 0;
    double min = 0;
    double max = 1;
    double step = 0.01;
    Handler onchange;           // on_number: every position while dragged
    Handler oncommit = nullptr; // the slider let go (or moved by a key): the change is finished
};

struct NumProps {
    std::string label;
    double value = 0;
    double step = 1;
    std::uint16_t decimals = 2; // digits after the point in the shown value
    Handler onchange;           // on_number: each committed entry
};

struct TextProps {
    std::string label;
    std::string placeholder;
    Handler onchange;                      // on_text: each committed entry
    std::optional<std::string> value = {}; // shown when given; otherwise what the user typed stays
};

VNode slider_item(const SliderProps& props);
VNode num_item(const NumProps& props);
VNode text_item(const TextProps& props);

} // namespace tarnik::web
