#pragma once
// A small virtual page: a render function describes the page as a tree of plain values, and
// patching compares that tree with the previous one and changes only what differs in the real
// DOM. A focused field therefore keeps its focus and caret, a canvas keeps its pixels, and a
// render that changes one text changes one text node.
//
// State lives in the application as rendered states (replaced whole; storing one schedules one
// coalesced render, and handlers read the values of the last render), shared cells (plain values
// read and written at once), element references (filled while the element exists) and effects
// (run after a render, in declaration order, when their inputs changed).

#include <emscripten/val.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace tarnik::web {

using emscripten::val;

// An event handler. Handlers compare by identity: a render that passes the same handler object
// again changes nothing.
using Handler = std::shared_ptr<const std::function<void(val)>>;
Handler make_handler(std::function<void(val)> fn);

// A handle to a rendered element; empty until the element exists and after it is removed.
struct ElementRef {
    val element = val::undefined();
    bool present() const { return !element.isUndefined(); }
};

// What a drawing reads from the page's layout or computed style (a canvas's size, the theme's
// colours), kept while the layout tick stays. Read again right after a render has patched the
// page, it would make the browser lay the page out there and then, in every frame of a drag.
template <class T> class PerLayout {
  public:
    template <class Read> const T& get(std::uint32_t layout_tick, Read read) {
        if (tick_ != layout_tick) value_ = read(), tick_ = layout_tick;
        return value_;
    }

  private:
    std::optional<std::uint32_t> tick_;
    T value_{};
};

using PropValue = std::variant<bool, double, std::string>;

// What an effect compares to decide whether to run again.
using EffectInput = std::variant<bool, std::int64_t, double, std::string>;
using Cleanup = std::function<void()>;

struct ListenerSlot;

struct VNode {
    std::string tag; // empty for a text node
    std::string text;
    std::string key_;
    std::vector<std::pair<std::string, std::string>> attrs;
    std::vector<std::pair<std::string, PropValue>> props;
    std::vector<std::pair<std::string, Handler>> listeners;
    std::vector<VNode> children;
    ElementRef* ref_ = nullptr;
    bool typed_ = false; // the value is set by typed_value

    // Filled by patching: the real node, the listeners registered on it, and what the element
    // showed of its live form values (value, checked, selectedIndex) once patched.
    val node = val::undefined();
    std::vector<std::shared_ptr<ListenerSlot>> slots;
    std::vector<std::pair<std::string, val>> live_shown;

    VNode() = default;
    VNode(VNode&&) = default;
    VNode(const VNode&) = default;
    VNode& operator=(const VNode&) = default;
    // `node = std::move(node).child(...)` assigns a node to itself.
    VNode& operator=(VNode&& other) noexcept;

    // Builders for a node under construction: h("p").cls("status").child(text(s)). Each changes
    // the node in place and hands it on, so a chain moves the node once, into its place.
    VNode&& key(std::string k) &&;
    VNode&& attr(const char* name, std::string value) &&;
    VNode&& cls(std::string value) && { return std::move(*this).attr("class", std::move(value)); }
    VNode&& prop(const char* name, PropValue value) &&;
    // The value of a field the user types into: set when it differs from the previous render's,
    // never merely because the field shows something else, so that a render for another reason
    // leaves a half-typed entry and its caret alone.
    VNode&& typed_value(std::string value) &&;
    VNode&& on(const char* event, Handler handler) &&;
    VNode&& ref(ElementRef& r) &&;
    VNode&& child(VNode c) &&;
};

VNode h(const char* tag);
VNode text(std::string content);

// Makes the real DOM below `parent` go from `old` (already rendered there, or empty at the start)
// to `next`, changing as little as possible.
void patch_children(const val& parent, std::vector<VNode>& old, std::vector<VNode>& next);

// One mounted component: its render function, its last tree, render scheduling and effects.
class Root {
  public:
    Root(val container, std::function<VNode()> render);

    // Queues one render as a microtask; further calls before it runs add nothing.
    void schedule();
    void render_now();

    // Declares, during render, the effect `name`: `run` runs after this render's patch when
    // `inputs` differ from those of its previous run (always the first time). What `run` returns
    // (may be empty) cleans up before the effect runs again, and when a render no longer
    // declares it.
    using Inputs = std::vector<EffectInput>;
    void effect(const std::string& name, Inputs inputs, std::function<Cleanup()> run);

    // Rendered states register here to take their stored values at the start of each render.
    void add_commit(std::function<void()> commit) { commits_.push_back(std::move(commit)); }

  private:
    struct EffectSlot {
        Inputs inputs;
        Cleanup cleanup;
        bool declared = false; // in the render under way
    };

    val container_;
    std::function<VNode()> render_;
    std::vector<VNode> tree_;
    bool scheduled_ = false;
    std::vector<std::function<void()>> commits_;
    std::map<std::string, EffectSlot, std::less<>> effects_;
    std::vector<std::pair<std::string, std::function<Cleanup()>>> due_effects_;
};

// Rendered state: get() is the value of the last render; set() stores a whole new value, which
// the next (scheduled) render shows.
template <class T> class State {
  public:
    State(Root& root, T initial) : root_(root), rendered_(std::move(initial)) {
        root_.add_commit([this] {
            if (pending_) rendered_ = std::move(*pending_), pending_.reset();
        });
    }
    State(const State&) = delete;
    State& operator=(const State&) = delete;

    const T& get() const { return rendered_; }
    void set(T value) {
        pending_ = std::move(value);
        root_.schedule();
    }

  private:
    Root& root_;
    T rendered_;
    std::optional<T> pending_;
};

// A shared cell: read and written synchronously; writing does not render. Borrows are short and
// synchronous; a step that must not run inside one can ask.
template <class T> class Cell {
  public:
    explicit Cell(T initial = T{}) : value_(std::move(initial)) {}
    Cell(const Cell&) = delete;
    Cell& operator=(const Cell&) = delete;

    const T& get() const { return value_; }
    void set(T value) { value_ = std::move(value); }
    bool borrowed() const { return borrowed_; }

    // Runs `fn` with the value borrowed for writing; never hold it across a wait.
    template <class F> decltype(auto) borrow(F&& fn) {
        borrowed_ = true;
        struct Release {
            bool& flag;
            ~Release() { flag = false; }
        } release{borrowed_};
        return std::forward<F>(fn)(value_);
    }

  private:
    T value_;
    bool borrowed_ = false;
};

} // namespace tarnik::web
