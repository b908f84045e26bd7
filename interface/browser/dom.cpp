/*
 * Keeps the page in step with a tree of VNodes. Nodes are built with h or text and the chained
 * setters. Root::render_now calls the render function, then patch_children and patch_node diff the
 * result against the previous tree: they create, move or remove real nodes, update attributes,
 * properties and listeners, and the new tree is kept. Each element registers one listener per
 * event through a ListenerSlot, whose handler is swapped on every patch. Root::effect records
 * named effects during a render; after the patch, effects that were not declared again are cleaned
 * up, and those whose inputs changed run, each after its previous cleanup. schedule folds repeated
 * requests into one render on a microtask.
 */
#include "interface/browser/dom.hpp"

#include "interface/browser/js.hpp"

#include <algorithm>
#include <new>
#include <type_traits>
#include <unordered_map>

namespace tarnik::web {

// One event listener of one element: registered once, it calls whatever handler the latest
// render gave for that event (none when the event was dropped).
struct ListenerSlot {
    // The DOM event name, used to find this slot again on the next patch.
    std::string event;
    // The handler from the latest render; null leaves the listener registered but inert.
    Handler handler;
    // Identifies the JS function so release_js_function can free it when the element goes away.
    int function_id = 0;
};

Handler make_handler(std::function<void(val)> fn) {
    return std::make_shared<const std::function<void(val)>>(std::move(fn));
}

// Destroys this node in place and move-constructs it from other; self-assignment is skipped
// because destroying first would lose the source.
VNode& VNode::operator=(VNode&& other) noexcept {
    if (this != &other) {
        this->~VNode();
        new (this) VNode(std::move(other));
    }
    return *this;
}

VNode&& VNode::key(std::string k) && {
    key_ = std::move(k);
    return std::move(*this);
}

VNode&& VNode::attr(const char* name, std::string value) && {
    attrs.emplace_back(name, std::move(value));
    return std::move(*this);
}

VNode&& VNode::prop(const char* name, PropValue value) && {
    props.emplace_back(name, std::move(value));
    return std::move(*this);
}

// A typed value is not compared with the element's live value, so text the user typed stays while
// the rendered value is unchanged.
VNode&& VNode::typed_value(std::string value) && {
    typed_ = true;
    return std::move(*this).prop("value", std::move(value));
}

VNode&& VNode::on(const char* event, Handler handler) && {
    listeners.emplace_back(event, std::move(handler));
    return std::move(*this);
}

VNode&& VNode::ref(ElementRef& r) && {
    ref_ = &r;
    return std::move(*this);
}

VNode&& VNode::child(VNode c) && {
    children.push_back(std::move(c));
    return std::move(*this);
}

VNode h(const char* tag) {
    VNode node;
    node.tag = tag;
    return node;
}

VNode text(std::string content) {
    VNode node;
    node.text = std::move(content);
    return node;
}

namespace {

val document() {
    return val::global("document");
}

// Nodes with the same tag and key are patched in place; text nodes have an empty tag, so any two
// unkeyed text nodes match.
bool same_node(const VNode& a, const VNode& b) {
    return a.tag == b.tag && a.key_ == b.key_;
}

val to_js(const PropValue& value) {
    return std::visit([](const auto& v) { return val(v); }, value);
}

template <class V>
const V* find_value(const std::vector<std::pair<std::string, V>>& list, const std::string& name) {
    for (const auto& [key, value] : list) {
        if (key == name) return &value;
    }
    return nullptr;
}

// The JS function holds only a weak pointer to the slot, and node.slots owns it, so once the slot
// is dropped, later events do nothing.
void add_listener(VNode& node, const std::string& event, const Handler& handler) {
    auto slot = std::make_shared<ListenerSlot>(ListenerSlot{event, handler, 0});
    JsFunction function = js_function([weak = std::weak_ptr<ListenerSlot>(slot)](val e) {
        if (auto live = weak.lock()) {
            // A copy keeps the handler alive even if it replaces itself by a render.
            Handler current = live->handler;
            if (current) (*current)(std::move(e));
        }
    });
    slot->function_id = function.id;
    node.node.call<void>("addEventListener", val(event), function.function);
    node.slots.push_back(std::move(slot));
}

void set_ref(ElementRef* ref, const val& element) {
    if (ref) ref->element = element;
}

// Live form values may differ from what was last rendered (the user typed), so these compare
// against the element itself.
bool live_property(const std::string& name) {
    return name == "value" || name == "checked" || name == "selectedIndex";
}

// Builds the element and its subtree depth-first. For each live property it stores the value the
// element holds after the assignment, which may differ from the rendered one, for the next patch
// to compare against.
val create(VNode& node) {
    if (node.tag.empty()) {
        node.node = document().call<val>("createTextNode", val(node.text));
        return node.node;
    }
    node.node = document().call<val>("createElement", val(node.tag));
    for (const auto& [name, value] : node.attrs) {
        node.node.call<void>("setAttribute", val(name), val(value));
    }
    for (const auto& [name, value] : node.props) {
        node.node.set(name, to_js(value));
        if (live_property(name)) node.live_shown.emplace_back(name, node.node[name]);
    }
    for (const auto& [event, handler] : node.listeners)
        add_listener(node, event, handler);
    for (VNode& child : node.children)
        node.node.call<void>("appendChild", create(child));
    set_ref(node.ref_, node.node);
    return node.node;
}

// Releases what a removed subtree holds: its listener entries and its element references.
void release(VNode& node) {
    for (const auto& slot : node.slots)
        release_js_function(slot->function_id);
    node.slots.clear();
    if (node.ref_ && node.ref_->element.strictlyEquals(node.node))
        node.ref_->element = val::undefined();
    for (VNode& child : node.children)
        release(child);
}

void remove(const val& parent, VNode& node) {
    parent.call<void>("removeChild", node.node);
    release(node);
}

// Sets only attributes that are new or changed, then removes those the new node no longer has.
void update_attrs(const VNode& old, VNode& next) {
    for (const auto& [name, value] : next.attrs) {
        const std::string* before = find_value(old.attrs, name);
        if (!before || *before != value) {
            next.node.call<void>("setAttribute", val(name), val(value));
        }
    }
    for (const auto& [name, value] : old.attrs) {
        if (!find_value(next.attrs, name)) next.node.call<void>("removeAttribute", val(name));
    }
}

void update_props(const VNode& old, VNode& next) {
    for (const auto& [name, value] : next.props) {
        const PropValue* before = find_value(old.props, name);
        bool changed = !before || *before != value;
        bool live = live_property(name) && !(next.typed_ && name == "value");
        // The element may hold its value in its own form (a range input rounds to its step), so
        // a live value is compared with what the element showed after the last patch.
        if (live && !changed) {
            const val* shown = find_value(old.live_shown, name);
            changed = !shown || !next.node[name].strictlyEquals(*shown);
        }
        if (changed) next.node.set(name, to_js(value));
        if (live) next.live_shown.emplace_back(name, next.node[name]);
    }
    // A property the new node no longer sets goes back to the empty value of its type.
    for (const auto& [name, value] : old.props) {
        if (!find_value(next.props, name)) {
            // The value is the default-constructed value of the property's alternative, such as an
            // empty string for a string property.
            next.node.set(
                name,
                to_js(std::visit(
                    [](const auto& v) { return PropValue(std::decay_t<decltype(v)>{}); }, value)));
        }
    }
}

// Reuses the existing slot for each event still listened to and gives it the new handler; only
// events the element had no slot for get a new DOM listener. All handlers are nulled first, so
// slots left unmatched end up inert.
void update_listeners(VNode& next) {
    std::vector<std::shared_ptr<ListenerSlot>> slots = std::move(next.slots);
    next.slots.clear();
    for (auto& slot : slots)
        slot->handler = nullptr;
    for (const auto& listener : next.listeners) {
        const std::string& event = listener.first;
        const Handler& handler = listener.second;
        // Each matched slot leaves the pool, so an event listed twice gets a second listener.
        auto it = std::find_if(slots.begin(), slots.end(),
                               [&](const auto& slot) { return slot->event == event; });
        if (it == slots.end()) {
            add_listener(next, event, handler);
        } else {
            (*it)->handler = handler;
            next.slots.push_back(std::move(*it));
            slots.erase(it);
        }
    }
    // Listeners of dropped events stay registered but inert, and are released with the element.
    for (auto& slot : slots)
        next.slots.push_back(std::move(slot));
}

// Adopts the old node's element and listener slots before anything is compared. Text nodes only
// update nodeValue. When the ref changes, the old ref is cleared before the new one is set.
void patch_node(VNode& old, VNode& next) {
    next.node = old.node;
    next.slots = std::move(old.slots);
    if (next.tag.empty()) {
        if (next.text != old.text) next.node.set("nodeValue", val(next.text));
        return;
    }
    update_attrs(old, next);
    update_props(old, next);
    update_listeners(next);
    if (old.ref_ != next.ref_) {
        if (old.ref_) old.ref_->element = val::undefined();
    }
    set_ref(next.ref_, next.node);
    patch_children(next.node, old.children, next.children);
}

} // namespace

// Example: old [A, B, C] and next [C, A, B]. No match at the starts or the ends, or between old A
// and next B, but old C matches next C, so C is patched and inserted before A; then A and B match
// from the start.
void patch_children(const val& parent, std::vector<VNode>& old, std::vector<VNode>& next) {
    // Matching from both ends first keeps a node inserted or removed in the middle to one DOM
    // change; keys find nodes that moved.
    long old_start = 0, old_end = static_cast<long>(old.size()) - 1;
    long next_start = 0, next_end = static_cast<long>(next.size()) - 1;
    std::vector<bool> taken(old.size(), false);
    std::unordered_map<std::string, long> old_by_key;
    bool keys_indexed = false;

    while (old_start <= old_end && next_start <= next_end) {
        // Entries already moved by key are skipped from either end.
        if (taken[old_start]) {
            ++old_start;
        } else if (taken[old_end]) {
            --old_end;
        } else if (same_node(old[old_start], next[next_start])) {
            patch_node(old[old_start++], next[next_start++]);
        } else if (same_node(old[old_end], next[next_end])) {
            patch_node(old[old_end--], next[next_end--]);
        } else if (same_node(old[old_start], next[next_end])) {
            patch_node(old[old_start], next[next_end]);
            // The old first node became the new last one, so it moves after the old last node; a
            // null nextSibling appends it.
            parent.call<void>("insertBefore", next[next_end].node,
                              old[old_end].node["nextSibling"]);
            ++old_start;
            --next_end;
        } else if (same_node(old[old_end], next[next_start])) {
            patch_node(old[old_end], next[next_start]);
            parent.call<void>("insertBefore", next[next_start].node, old[old_start].node);
            --old_end;
            ++next_start;
        } else {
            // The key index is built once, over the range still unmatched at that point; taken
            // marks consumed entries instead of erasing them from the map.
            if (!keys_indexed) {
                for (long i = old_start; i <= old_end; ++i) {
                    if (!old[i].key_.empty()) old_by_key.emplace(old[i].key_, i);
                }
                keys_indexed = true;
            }
            VNode& wanted = next[next_start];
            auto found = wanted.key_.empty() ? old_by_key.end() : old_by_key.find(wanted.key_);
            if (found != old_by_key.end() && !taken[found->second] &&
                same_node(old[found->second], wanted)) {
                patch_node(old[found->second], wanted);
                taken[found->second] = true;
                parent.call<void>("insertBefore", wanted.node, old[old_start].node);
            } else {
                // With no reusable node, a fresh one is created in place.
                parent.call<void>("insertBefore", create(wanted), old[old_start].node);
            }
            ++next_start;
        }
    }
    // When the old list runs out, the remaining new nodes go before the first node already placed
    // after them, or at the end; otherwise any leftover old nodes that were not taken are removed.
    if (old_start > old_end) {
        val before =
            next_end + 1 < static_cast<long>(next.size()) ? next[next_end + 1].node : val::null();
        for (long i = next_start; i <= next_end; ++i) {
            parent.call<void>("insertBefore", create(next[i]), before);
        }
    } else {
        for (long i = old_start; i <= old_end; ++i) {
            if (!taken[i]) remove(parent, old[i]);
        }
    }
}

Root::Root(val container, std::function<VNode()> render)
    : container_(std::move(container)), render_(std::move(render)) {}

// Repeated calls before the microtask runs schedule only one render.
void Root::schedule() {
    if (scheduled_) return;
    scheduled_ = true;
    // A render in the meantime (the first one, from main) leaves nothing for this one to do.
    val::global("queueMicrotask")(js_function_once([this](val) {
        if (scheduled_) render_now();
    }));
}

void Root::render_now() {
    scheduled_ = false;
    for (auto& commit : commits_)
        commit();
    // Every effect is marked undeclared, so the ones render_ does not declare again are dropped
    // after the patch.
    for (auto& [name, slot] : effects_)
        slot.declared = false;
    due_effects_.clear();
    std::vector<VNode> next;
    next.push_back(render_());
    patch_children(container_, tree_, next);
    tree_ = std::move(next);

    for (auto it = effects_.begin(); it != effects_.end();) {
        if (it->second.declared) {
            ++it;
            continue;
        }
        if (it->second.cleanup) it->second.cleanup();
        it = effects_.erase(it);
    }
    // Effects may store state, which schedules the next render rather than nesting one.
    auto due = std::move(due_effects_);
    due_effects_.clear();
    for (auto& [name, run] : due) {
        auto slot = effects_.find(name);
        if (slot == effects_.end()) continue;
        // The slot's cleanup is cleared before the previous one runs, so a render started inside
        // it cannot call it a second time.
        Cleanup previous = std::move(slot->second.cleanup);
        slot->second.cleanup = nullptr;
        if (previous) previous();
        Cleanup next_cleanup = run();
        // The effect may have been dropped by a render that its own run started.
        slot = effects_.find(name);
        if (slot != effects_.end()) slot->second.cleanup = std::move(next_cleanup);
    }
}

// An effect is identified by its name. It runs on its first declaration, and later only when its
// inputs differ; otherwise the new run function is discarded.
void Root::effect(const std::string& name, Inputs inputs, std::function<Cleanup()> run) {
    auto [slot, added] = effects_.try_emplace(name);
    slot->second.declared = true;
    if (!added && slot->second.inputs == inputs) return;
    slot->second.inputs = std::move(inputs);
    due_effects_.emplace_back(name, std::move(run));
}

} // namespace tarnik::web
