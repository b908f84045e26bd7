/*
 * Builds the control panel's virtual DOM nodes from plain values: each function returns a fresh
 * VNode chain made with h(), attr, prop, on and child, and nothing is kept between renders. The
 * slider, number and text items pair a caption with an input; the slider ties them through an id
 * derived from the caption, the other two by wrapping both in one label. The handlers made by
 * on_number and on_text read the event target's value only when the event fires and pass it to the
 * owner's callback.
 */
#include "interface/browser/widgets.hpp"

#include "core/numbers.hpp"

#include <cctype>

namespace tarnik::web {

namespace {

// An element id from a caption: "Focal (35mm)" gives "slider-focal-35mm".
std::string control_id(const std::string& label) {
    std::string id = "slider";
    // `gap` starts true so the first letter or digit gets a hyphen after "slider"; a run of other
    // characters becomes one hyphen, and trailing ones add nothing. Trace for "Focal (35mm)": "F"
    // gives "-f", "ocal" follows, the space and "(" set the gap, "3" gives "-3", then "5mm", and
    // ")" ends it, giving "slider-focal-35mm".
    bool gap = true;
    for (unsigned char c : label) {
        // The byte goes in as unsigned char, since std::isalnum on a negative char is undefined;
        // bytes above 127 of a UTF-8 caption count as gaps in the default C locale.
        if (std::isalnum(c)) {
            if (gap) id += '-';
            id += static_cast<char>(std::tolower(c));
            gap = false;
        } else {
            gap = true;
        }
    }
    return id;
}

} // namespace

VNode text_element(const char* tag, const char* cls, std::string content) {
    return h(tag).cls(cls).child(text(std::move(content)));
}

VNode button(std::string label, const Handler& click) {
    return h("button").on("click", click).child(text(std::move(label)));
}

VNode section(const char* title) {
    // The key is "section " followed by the title, so a heading is matched by its title from one
    // render to the next.
    return text_element("div", "section", title).key(std::string("section ") + title);
}

VNode option(const std::string& value, const std::string& caption, bool selected) {
    VNode node = h("option").attr("value", value);
    // An empty value is enough: the attribute's presence alone marks the option selected.
    if (selected) node = std::move(node).attr("selected", "");
    return std::move(node).child(text(caption));
}

VNode select_box(const std::string& key, const std::string& label,
                 const std::vector<Choice>& choices, std::size_t chosen, const Handler& changed) {
    // selectedIndex is set as a property as well as the option's attribute, because the attribute
    // gives only the initial choice while the property sets the current one after the user has
    // chosen.
    VNode node = h("select")
                     .cls("textinput")
                     .key(key)
                     .attr("aria-label", label)
                     .prop("selectedIndex", static_cast<double>(chosen))
                     .on("change", changed);
    for (std::size_t i = 0; i < choices.size(); ++i)
        node = std::move(node).child(option(choices[i].value, choices[i].caption, i == chosen));
    return node;
}

Handler on_number(std::function<void(double)> report) {
    return make_handler([report = std::move(report)](val event) {
        if (auto value = parse_decimal(event["target"]["value"].as<std::string>())) report(*value);
    });
}

Handler on_text(std::function<void(std::string)> report) {
    return make_handler([report = std::move(report)](val event) {
        report(event["target"]["value"].as<std::string>());
    });
}

VNode slider_item(const SliderProps& props) {
    std::string id = control_id(props.label);
    // The value goes in as a property rather than an attribute so a re-render moves the thumb even
    // after the user has dragged it; min, max and step are written with shortest().
    VNode input = h("input")
                      .attr("type", "range")
                      .attr("id", id)
                      .attr("min", shortest(props.min))
                      .attr("max", shortest(props.max))
                      .attr("step", shortest(props.step))
                      .prop("value", shortest(props.value))
                      .on("input", props.onchange);
    // "input" fires at every position while dragging, "change" only when the slider is let go, so
    // both handlers can be attached to the same element.
    if (props.oncommit) input = std::move(input).on("change", props.oncommit);
    return h("div")
        .cls("slider")
        .child(h("div")
                   .cls("sliderhead")
                   .child(h("label").attr("for", id).child(text(props.label)))
                   .child(h("span").cls("val").child(text(props.display))))
        .child(std::move(input));
}

VNode num_item(const NumProps& props) {
    // The caption and the input sit in one label element, which ties them without an id; the shown
    // value has `decimals` digits after the point, through fixed().
    return h("label")
        .cls("numrow")
        .child(h("span").child(text(props.label)))
        .child(h("input")
                   .attr("type", "number")
                   .attr("step", shortest(props.step))
                   .typed_value(fixed(props.value, props.decimals))
                   .on("change", props.onchange));
}

VNode text_item(const TextProps& props) {
    VNode input = h("input")
                      .attr("type", "text")
                      .attr("placeholder", props.placeholder)
                      .on("change", props.onchange);
    if (props.value) input = std::move(input).prop("value", *props.value);
    // As in num_item, the enclosing label ties the caption to the field, so no id is needed.
    return h("label")
        .cls("numrow")
        .child(h("span").child(text(props.label)))
        .child(std::move(input));
}

} // namespace tarnik::web
