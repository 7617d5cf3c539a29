/*
 * Walks a view tree and lets a test read what its nodes hold and fire their handlers. A Node pairs
 * a view node with a readable path for error messages and with the pre-order index it gets once
 * mounted; child() derives both for a child, and the searches reach nodes through it. Content and
 * semantics come back as optionals, empty when the node lacks them, whereas a missing child, a
 * search without a match or firing an absent handler throws InspectError. The fire functions
 * return the resulting message to the caller and dispatch nothing themselves.
 */
#include "vistral_widget_testing/inspect.hpp"

namespace vistral_widget_testing {

using vistral_compositor::ViewRare;

// The switch has no default, so a compiler that checks enum switches can point out a new Handler
// without a name here. The names end up in the error text of throw_missing.
std::string_view handler_name(Handler h) {
  switch (h) {
    case Handler::Click: return "click";
    case Handler::ClickAt: return "click_at";
    case Handler::ClickScreen: return "click_screen";
    case Handler::RightClick: return "right_click";
    case Handler::RightClickAt: return "right_click_at";
    case Handler::RightClickScreen: return "right_click_screen";
    case Handler::MiddleClick: return "middle_click";
    case Handler::PointerEnter: return "pointer_enter";
    case Handler::PointerLeave: return "pointer_leave";
    case Handler::DoubleTap: return "double_tap";
    case Handler::DoubleTapAt: return "double_tap_at";
    case Handler::LongPress: return "long_press";
    case Handler::LongPressAt: return "long_press_at";
    case Handler::Drag: return "draggable";
    case Handler::DragAt: return "draggable_at";
    case Handler::DragVelocity: return "draggable_velocity";
    case Handler::Drop: return "on_drop";
    case Handler::PointerMove: return "pointer_move";
    case Handler::Scroll: return "scroll";
    case Handler::ScrollRest: return "scroll_rest";
    case Handler::Scale: return "scale";
    case Handler::Rotate: return "rotate";
  }
  // Reached just for a value that is none of the enumerators above, such as one cast from an
  // integer.
  return "?";
}

// Counts the slots a subtree takes in the mounted pre-order list, the node itself included.
// Node::child needs these counts to agree with the mounted tree, or each later sibling's index
// would point at another node's rectangle.
std::size_t mounted_size(const ViewNode& node) {
  // A memo node counts as one whatever children it has, so the recursion stops here.
  if (node.rare && node.rare->memo) return 1;
  std::size_t n = 1;
  for (const ViewNode& c : node.children) n += mounted_size(c);
  return n;
}

// ---- Children and search ----

Node Node::child(std::size_t i) const {
  if (i >= node_->children.size())
    throw InspectError(path_ + ": no child " + std::to_string(i) + " (it has " +
                       std::to_string(node_->children.size()) + ")");
  // The first child directly follows its parent, and each earlier sibling pushes the index on by
  // its whole subtree. With the parent at 4 and earlier siblings of sizes 3 and 1, child 2 gets 4
  // + 1 + 3 + 1 = 9.
  std::size_t pre = preorder_ + 1;
  for (std::size_t k = 0; k < i; ++k) pre += mounted_size(node_->children[k]);
  return Node(node_->children[i], path_ + "/" + std::to_string(i), pre);
}

std::vector<Node> Node::children() const {
  std::vector<Node> out;
  out.reserve(node_->children.size());
  for (std::size_t i = 0; i < node_->children.size(); ++i) out.push_back(child(i));
  return out;
}

// Tests the node before its children, so matches are appended in pre-order. A match does not stop
// the descent: matching nodes nested inside it are collected too.
void Node::collect(const std::function<bool(const Node&)>& pred, std::vector<Node>& out) const {
  if (pred(*this)) out.push_back(*this);
  for (std::size_t i = 0; i < node_->children.size(); ++i) child(i).collect(pred, out);
}

// The search starts at the node itself, which can therefore be among its own results.
std::vector<Node> Node::all(const std::function<bool(const Node&)>& pred) const {
  std::vector<Node> out;
  collect(pred, out);
  return out;
}

std::vector<Node> Node::all_with_role(Role r) const {
  // role() also gives Role::None for a node without semantics, so the explicit check keeps such
  // nodes out of a search for Role::None.
  return all([r](const Node& n) { return n.semantics() != nullptr && n.role() == r; });
}

std::vector<Node> Node::all_with_label(std::string_view label) const {
  // An empty optional equals no string, so a node without a label is not matched even by an empty
  // one.
  return all([label](const Node& n) { return n.label() == label; });
}

std::vector<Node> Node::all_with_text(std::string_view text) const {
  return all([text](const Node& n) { return n.text() == text; });
}

// Gathers all matches and returns the earliest in pre-order, without complaint when there are
// several. Tests that expect exactly one match should check the size of all() instead. `what`
// completes the sentence of the error message.
Node Node::first(const std::function<bool(const Node&)>& pred, std::string_view what) const {
  std::vector<Node> found = all(pred);
  if (found.empty()) throw InspectError(path_ + ": nothing under it is " + std::string(what));
  return found.front();
}

Node Node::with_role(Role r) const {
  // Same test as all_with_role, so both agree on which nodes qualify. The error shows the role as
  // its enumerator's number.
  return first([r](const Node& n) { return n.semantics() != nullptr && n.role() == r; },
               "of role " + std::to_string(static_cast<int>(r)));
}

Node Node::with_label(std::string_view label) const {
  return first([label](const Node& n) { return n.label() == label; },
               "labelled \"" + std::string(label) + "\"");
}

Node Node::with_text(std::string_view text) const {
  return first([text](const Node& n) { return n.text() == text; },
               "a text \"" + std::string(text) + "\"");
}

// ---- Content and semantics ----

std::optional<std::string> Node::text() const {
  // Empty means the node has no text at all, while a text node with empty content gives an empty
  // string.
  if (!node_->text) return std::nullopt;
  return node_->text->content;
}

// Nodes without rare data fall back to the shared defaults, so callers such as has() and the fire
// functions can read any slot without a null check.
const ViewRare& Node::rare() const { return node_->rare ? *node_->rare : ViewRare::defaults(); }

Role Node::role() const { return node_->semantics ? node_->semantics->role : Role::None; }

namespace {
// Copies the string out, so the result does not depend on the view staying alive.
std::optional<std::string> shared_text(const std::shared_ptr<const std::string>& s) {
  if (!s) return std::nullopt;
  return *s;
}
}  // namespace

std::optional<std::string> Node::label() const {
  return node_->semantics ? shared_text(node_->semantics->label) : std::nullopt;
}
std::optional<std::string> Node::value() const {
  return node_->semantics ? shared_text(node_->semantics->value) : std::nullopt;
}
std::optional<std::string> Node::description() const {
  return node_->semantics ? shared_text(node_->semantics->description) : std::nullopt;
}
// An empty result covers both a node without semantics and semantics that leave the state unset; a
// stored false is returned as false. The three states below follow the same rule.
std::optional<bool> Node::checked() const {
  return node_->semantics ? node_->semantics->checked : std::nullopt;
}
std::optional<bool> Node::pressed() const {
  return node_->semantics ? node_->semantics->pressed : std::nullopt;
}
std::optional<bool> Node::expanded() const {
  return node_->semantics ? node_->semantics->expanded : std::nullopt;
}
std::optional<bool> Node::disabled() const {
  return node_->semantics ? node_->semantics->disabled : std::nullopt;
}

// ---- Handlers ----

bool Node::has(Handler h) const {
  // The plain click slot sits on the node itself and the others in its rare data. Slots that store
  // a message are optionals and are asked with has_value(), those that store a function are
  // compared with null.
  const ViewRare& r = rare();
  switch (h) {
    case Handler::Click: return node_->on_click.has_value();
    case Handler::ClickAt: return r.on_click_at != nullptr;
    case Handler::ClickScreen: return r.on_click_screen != nullptr;
    case Handler::RightClick: return r.on_right_click.has_value();
    case Handler::RightClickAt: return r.on_right_click_at != nullptr;
    case Handler::RightClickScreen: return r.on_right_click_screen != nullptr;
    case Handler::MiddleClick: return r.on_middle_click.has_value();
    case Handler::PointerEnter: return r.on_pointer_enter.has_value();
    case Handler::PointerLeave: return r.on_pointer_leave.has_value();
    case Handler::DoubleTap: return r.on_double_tap.has_value();
    case Handler::DoubleTapAt: return r.on_double_tap_at != nullptr;
    case Handler::LongPress: return r.on_long_press.has_value();
    case Handler::LongPressAt: return r.on_long_press_at != nullptr;
    case Handler::Drag: return r.draggable != nullptr;
    case Handler::DragAt: return r.draggable_at != nullptr;
    case Handler::DragVelocity: return r.draggable_velocity != nullptr;
    case Handler::Drop: return r.on_drop != nullptr;
    case Handler::PointerMove: return r.on_pointer_move != nullptr;
    case Handler::Scroll: return r.on_scroll != nullptr;
    case Handler::ScrollRest: return r.on_scroll_rest != nullptr;
    case Handler::Scale: return r.on_scale != nullptr;
    case Handler::Rotate: return r.on_rotate != nullptr;
  }
  return false;
}

std::vector<Handler> Node::handlers() const {
  std::vector<Handler> out;
  // Goes through the enumerators by number, which relies on Handler running without gaps from 0 to
  // Rotate as its last value. An enumerator added after Rotate would be left out until this bound
  // moves. The result is in enumerator order.
  for (int h = 0; h <= static_cast<int>(Handler::Rotate); ++h)
    if (has(static_cast<Handler>(h))) out.push_back(static_cast<Handler>(h));
  return out;
}

namespace {
// Shared by both kinds of slot, so a missing handler reads the same whether it stores a message or
// a function.
[[noreturn]] void throw_missing(const std::string& path, Handler h) {
  throw InspectError(path + ": the node has no " + std::string(handler_name(h)) + " handler");
}

// A stored message fires as a copy, so the view keeps its own.
std::optional<AnyMsg> clone_of(const std::optional<AnyMsg>& slot, const std::string& path, Handler h) {
  if (!slot) throw_missing(path, h);
  return slot;
}

// Calls a stored function, or reports the node's missing slot.
template <class Cb, class... A>
auto call(const Cb& cb, const std::string& path, Handler h, A... args) {
  // The slot is checked before it is dereferenced, so a null one becomes an InspectError naming
  // the node's path and the handler.
  if (!cb) throw_missing(path, h);
  return (*cb)(args...);
}
}  // namespace

// Reads the node's own slot, not rare(), matching where has() looks for Handler::Click.
std::optional<AnyMsg> Node::fire_click() const { return clone_of(node_->on_click, path_, Handler::Click); }
std::optional<AnyMsg> Node::fire_right_click() const {
  return clone_of(rare().on_right_click, path_, Handler::RightClick);
}
std::optional<AnyMsg> Node::fire_middle_click() const {
  return clone_of(rare().on_middle_click, path_, Handler::MiddleClick);
}
std::optional<AnyMsg> Node::fire_enter() const {
  return clone_of(rare().on_pointer_enter, path_, Handler::PointerEnter);
}
std::optional<AnyMsg> Node::fire_leave() const {
  return clone_of(rare().on_pointer_leave, path_, Handler::PointerLeave);
}
std::optional<AnyMsg> Node::fire_double_tap() const {
  return clone_of(rare().on_double_tap, path_, Handler::DoubleTap);
}
std::optional<AnyMsg> Node::fire_long_press() const {
  return clone_of(rare().on_long_press, path_, Handler::LongPress);
}

// The position and size go to the callback exactly as given: nothing is laid out or checked
// against the node's bounds, so the test chooses a consistent x, y, w and h.
std::optional<AnyMsg> Node::fire_click_at(float x, float y, float w, float h) const {
  return call(rare().on_click_at, path_, Handler::ClickAt, x, y, w, h);
}
std::optional<AnyMsg> Node::fire_click_screen(float x, float y, float w, float h) const {
  return call(rare().on_click_screen, path_, Handler::ClickScreen, x, y, w, h);
}
std::optional<AnyMsg> Node::fire_right_click_at(float x, float y, float w, float h) const {
  return call(rare().on_right_click_at, path_, Handler::RightClickAt, x, y, w, h);
}
std::optional<AnyMsg> Node::fire_right_click_screen(float x, float y, float w, float h) const {
  return call(rare().on_right_click_screen, path_, Handler::RightClickScreen, x, y, w, h);
}
std::optional<AnyMsg> Node::fire_double_tap_at(float x, float y, float w, float h) const {
  return call(rare().on_double_tap_at, path_, Handler::DoubleTapAt, x, y, w, h);
}
std::optional<AnyMsg> Node::fire_pointer_move(float x, float y, float w, float h) const {
  return call(rare().on_pointer_move, path_, Handler::PointerMove, x, y, w, h);
}
// One call delivers one phase. A test of a whole drag makes the calls itself, in the order it
// wants the callback to see.
std::optional<AnyMsg> Node::fire_drag(std::uint8_t phase, float dx, float dy) const {
  return call(rare().draggable, path_, Handler::Drag, phase, dx, dy);
}
std::optional<AnyMsg> Node::fire_drag_at(std::uint8_t phase, float dx, float dy, float x0, float y0) const {
  return call(rare().draggable_at, path_, Handler::DragAt, phase, dx, dy, x0, y0);
}
std::optional<AnyMsg> Node::fire_drop(std::uint64_t payload) const {
  return call(rare().on_drop, path_, Handler::Drop, payload);
}
std::optional<AnyMsg> Node::fire_scroll(float dx, float dy) const {
  return call(rare().on_scroll, path_, Handler::Scroll, dx, dy);
}

}  // namespace vistral_widget_testing
