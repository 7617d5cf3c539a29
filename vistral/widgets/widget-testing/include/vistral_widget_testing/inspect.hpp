#pragma once
// A read-only look into a view tree as a widget returned it: children in order, text, style and
// decoration, semantics, the handlers it carries, and firing those handlers the way the runtime
// does (a stored message is cloned; a function is called), with the message taken back out of
// its box as the test's message type.
//
//   View<Msg> v = button_view(...);
//   Node root(v);
//   EXPECT_EQ(root.with_role(Role::Button).click(), Msg("guardar"));
//
// A Node borrows the view: the view must outlive it. Asking for something that is not there (a
// child past the end, a handler the node lacks, a message of another type) throws
// `InspectError` naming the node's path ("root/2/0"), which fails the test with that text.
#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "vistral_compositor/view.hpp"
#include "vistral_widget_testing/msg.hpp"

namespace vistral_widget_testing {

using vistral_compositor::AnyMsg;
using vistral_compositor::Role;
using vistral_compositor::ViewNode;

class InspectError : public std::logic_error {
 public:
  using std::logic_error::logic_error;
};

// Every event slot a view can carry.
enum class Handler : std::uint8_t {
  Click,
  ClickAt,
  ClickScreen,
  RightClick,
  RightClickAt,
  RightClickScreen,
  MiddleClick,
  PointerEnter,
  PointerLeave,
  DoubleTap,
  DoubleTapAt,
  LongPress,
  LongPressAt,
  Drag,
  DragAt,
  DragVelocity,
  Drop,
  PointerMove,
  Scroll,
  ScrollRest,
  Scale,
  Rotate,
};
std::string_view handler_name(Handler h);

// One pointer movement of a drag.
struct Move {
  float dx = 0.0F;
  float dy = 0.0F;
};

// What a drag delivered: one result per movement the runtime passes on (movements of zero
// length are not), then the result of the end call.
template <class M>
struct DragMessages {
  std::vector<std::optional<M>> moves;
  std::optional<M> end;
};

// The typed message inside a box, or none; a message of another type throws.
template <class M>
std::optional<M> unbox(const std::optional<AnyMsg>& m, std::string_view where) {
  if (!m) return std::nullopt;
  if (const M* typed = m->get<M>()) return *typed;
  throw InspectError(std::string(where) + ": the message is not of the test's message type");
}

class Node {
 public:
  template <class Msg>
  explicit Node(const vistral_compositor::View<Msg>& view) : Node(view.node) {}
  explicit Node(const ViewNode& node) : node_(&node), path_("root") {}

  const ViewNode& raw() const { return *node_; }
  // "root", then the child indices that led here: "root/2/0".
  const std::string& path() const { return path_; }
  // The node's place in the pre-order list mounting makes of the tree it was reached from
  // (a memo placeholder counts as one leaf, as mounted).
  std::size_t preorder_index() const { return preorder_; }

  // ---- Children and search (pre-order, the node itself included) ----
  std::size_t child_count() const { return node_->children.size(); }
  Node child(std::size_t i) const;
  std::vector<Node> children() const;
  std::vector<Node> all(const std::function<bool(const Node&)>& pred) const;
  std::vector<Node> all_with_role(Role r) const;
  std::vector<Node> all_with_label(std::string_view label) const;
  std::vector<Node> all_with_text(std::string_view text) const;
  // The first match; throws when there is none.
  Node first(const std::function<bool(const Node&)>& pred, std::string_view what) const;
  Node with_role(Role r) const;
  Node with_label(std::string_view label) const;
  Node with_text(std::string_view text) const;

  // ---- Content and look ----
  const vistral_compositor::TextSpec* text_spec() const { return node_->text.get(); }
  std::optional<std::string> text() const;
  const vistral_layout::Style& style() const { return node_->style; }
  std::optional<vistral_compositor::Color> background() const { return node_->background; }
  std::optional<vistral_compositor::Color> hover_background() const { return node_->hover_background; }
  std::optional<vistral_compositor::Color> pressed_background() const { return rare().pressed_background; }
  double radius() const { return node_->radius; }
  std::optional<std::array<double, 4>> corner_radii() const { return rare().corner_radii; }
  std::optional<vistral_compositor::Shadow> shadow() const { return rare().shadow; }
  std::optional<vistral_compositor::Border> border() const { return rare().border; }
  vistral_compositor::CursorShape cursor() const { return rare().cursor; }
  std::optional<float> alpha() const { return node_->alpha; }
  std::optional<std::string> tooltip() const { return rare().tooltip; }
  std::optional<std::uint64_t> drag_data() const { return rare().drag_data; }
  bool exclusive_double_tap() const { return rare().exclusive_double_tap; }
  std::optional<float> backdrop_blur() const { return rare().backdrop_blur; }
  std::optional<vistral_compositor::AnimSpec> enter_exit() const { return rare().enter_exit; }
  std::optional<vistral_compositor::Affine> transform() const { return rare().transform; }
  bool clip_children() const { return node_->clip_children; }
  bool over_layer() const { return node_->over_layer; }
  bool has_painter() const { return node_->painter != nullptr; }
  bool has_over_painter() const { return rare().over_painter != nullptr; }
  bool has_rare() const { return node_->rare != nullptr; }
  // The rare part, or the shared defaults when the view has none.
  const vistral_compositor::ViewRare& rare() const;

  // ---- Semantics (a node without any reads as role None with nothing set) ----
  const vistral_compositor::SemanticsSpec* semantics() const { return node_->semantics.get(); }
  Role role() const;
  std::optional<std::string> label() const;
  std::optional<std::string> value() const;
  std::optional<std::string> description() const;
  std::optional<bool> checked() const;
  std::optional<bool> pressed() const;
  std::optional<bool> expanded() const;
  std::optional<bool> disabled() const;

  // ---- Handlers ----
  bool has(Handler h) const;
  // The slots that are set, in the order of `Handler`.
  std::vector<Handler> handlers() const;

  // Untyped firing: the message boxed, or none when a function returned none. Each throws when
  // the node lacks the handler.
  std::optional<AnyMsg> fire_click() const;
  std::optional<AnyMsg> fire_click_at(float x, float y, float w, float h) const;
  std::optional<AnyMsg> fire_click_screen(float x, float y, float w, float h) const;
  std::optional<AnyMsg> fire_right_click() const;
  std::optional<AnyMsg> fire_right_click_at(float x, float y, float w, float h) const;
  std::optional<AnyMsg> fire_right_click_screen(float x, float y, float w, float h) const;
  std::optional<AnyMsg> fire_middle_click() const;
  std::optional<AnyMsg> fire_enter() const;
  std::optional<AnyMsg> fire_leave() const;
  std::optional<AnyMsg> fire_double_tap() const;
  std::optional<AnyMsg> fire_double_tap_at(float x, float y, float w, float h) const;
  std::optional<AnyMsg> fire_long_press() const;
  std::optional<AnyMsg> fire_pointer_move(float x, float y, float w, float h) const;
  // One call of the drag handler: phase 0 moved, 1 ended.
  std::optional<AnyMsg> fire_drag(std::uint8_t phase, float dx, float dy) const;
  std::optional<AnyMsg> fire_drag_at(std::uint8_t phase, float dx, float dy, float x0, float y0) const;
  std::optional<AnyMsg> fire_drop(std::uint64_t payload) const;
  std::optional<AnyMsg> fire_scroll(float dx, float dy) const;

  // Typed firing; the message type defaults to the test's own.
  template <class M = Msg>
  std::optional<M> click() const { return unbox<M>(fire_click(), path_); }
  template <class M = Msg>
  std::optional<M> click_at(float x, float y, float w, float h) const {
    return unbox<M>(fire_click_at(x, y, w, h), path_);
  }
  template <class M = Msg>
  std::optional<M> click_screen(float x, float y, float w, float h) const {
    return unbox<M>(fire_click_screen(x, y, w, h), path_);
  }
  template <class M = Msg>
  std::optional<M> right_click() const { return unbox<M>(fire_right_click(), path_); }
  template <class M = Msg>
  std::optional<M> right_click_at(float x, float y, float w, float h) const {
    return unbox<M>(fire_right_click_at(x, y, w, h), path_);
  }
  template <class M = Msg>
  std::optional<M> right_click_screen(float x, float y, float w, float h) const {
    return unbox<M>(fire_right_click_screen(x, y, w, h), path_);
  }
  template <class M = Msg>
  std::optional<M> middle_click() const { return unbox<M>(fire_middle_click(), path_); }
  template <class M = Msg>
  std::optional<M> enter() const { return unbox<M>(fire_enter(), path_); }
  template <class M = Msg>
  std::optional<M> leave() const { return unbox<M>(fire_leave(), path_); }
  template <class M = Msg>
  std::optional<M> double_tap() const { return unbox<M>(fire_double_tap(), path_); }
  template <class M = Msg>
  std::optional<M> drop(std::uint64_t payload) const { return unbox<M>(fire_drop(payload), path_); }
  template <class M = Msg>
  std::optional<M> scroll(float dx, float dy) const { return unbox<M>(fire_scroll(dx, dy), path_); }

  // A whole drag as the runtime delivers it to `draggable`: every movement of non-zero length,
  // then the end call (phase 1, no movement).
  template <class M = Msg>
  DragMessages<M> drag(const std::vector<Move>& moves) const {
    return run_drag<M>(moves, [this](std::uint8_t phase, float dx, float dy) { return fire_drag(phase, dx, dy); });
  }
  // The same for `draggable_at`, pressed at (x0, y0) inside the node.
  template <class M = Msg>
  DragMessages<M> drag_at(float x0, float y0, const std::vector<Move>& moves) const {
    return run_drag<M>(moves, [this, x0, y0](std::uint8_t phase, float dx, float dy) {
      return fire_drag_at(phase, dx, dy, x0, y0);
    });
  }

 private:
  template <class M, class Fire>
  DragMessages<M> run_drag(const std::vector<Move>& moves, const Fire& fire) const {
    DragMessages<M> out;
    for (const Move& mv : moves)
      if (mv.dx != 0.0F || mv.dy != 0.0F) out.moves.push_back(unbox<M>(fire(0, mv.dx, mv.dy), path_));
    out.end = unbox<M>(fire(1, 0.0F, 0.0F), path_);
    return out;
  }
  Node(const ViewNode& node, std::string path, std::size_t preorder)
      : node_(&node), path_(std::move(path)), preorder_(preorder) {}
  void collect(const std::function<bool(const Node&)>& pred, std::vector<Node>& out) const;

  const ViewNode* node_;
  std::string path_;
  std::size_t preorder_ = 0;
};

// How many nodes mounting makes of a view: one per view, a memo placeholder being one leaf.
std::size_t mounted_size(const ViewNode& node);

}  // namespace vistral_widget_testing
