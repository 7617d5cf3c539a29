/*
 * Checks the widget inspector, which walks a view tree through Node handles, reads what the
 * builder set and fires handlers without a window. Most tests build the tree from sample(), wrap
 * it in a root Node, reach a descendant by index, role or label, and compare the returned message
 * or property with the value given to the builder. The later ones cover the errors raised for
 * absent things, the match between pre-order indices and the mounted tree, and painters run over a
 * laid-out tree. Each test builds its own tree, so they share no state and can run in any order.
 */
#include "vistral_widget_testing/inspect.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "vistral_widget_testing/paint.hpp"

namespace vistral_widget_testing {
namespace {

using vistral_compositor::Border;
using vistral_compositor::Color;
using vistral_compositor::CursorShape;
using vistral_compositor::Shadow;
using V = vistral_compositor::View<Msg>;

// The two colours differ in red, green and blue, so a getter that returned the resting background
// in place of the hover one would fail.
constexpr Color kInk{0.1F, 0.2F, 0.3F, 1.0F};
constexpr Color kPaper{0.9F, 0.9F, 0.8F, 1.0F};

// A row the way a widget builds one: a button with every kind of handler, a label and a slider.
V sample() {
  // Paths and indices in the tests depend on this shape: root/0 is the button with its text child
  // root/0/0, root/1 the label, root/2 the slider. Adding or reordering a child changes the
  // expected paths, the leaf count and the "it has 3" error text.
  return V::make()
      .role(Role::Toolbar)
      .children(
          V::make()
              .role(Role::Button)
              .aria_label("Guardar")
              .aria_pressed(true)
              .background(kPaper)
              .hover_background(kInk)
              .pressed_background(kInk)
              .radius(6)
              .corner_radii({1, 2, 3, 4})
              .shadow(Shadow{kInk, 4, 0, 2, 0})
              .border(1.5, kInk)
              .cursor(CursorShape::Pointer)
              .alpha(0.5F)
              .tooltip("Guardar el proyecto")
              .on_click(Msg("guardar"))
              .on_click_at([](float x, float y, float w, float h) { return Msg("en", x + y + w + h); })
              .on_right_click(Msg("menu"))
              .on_right_click_screen([](float x, float y, float, float) { return Msg("menu_en", x * 1000 + y); })
              .on_middle_click(Msg("medio"))
              .on_pointer_enter(Msg("entra"))
              .on_pointer_leave(Msg("sale"))
              .on_double_tap(Msg("doble"))
              .exclusive_double_tap(true)
              .drag_data(77)
              .on_drop([](std::uint64_t key) -> std::optional<Msg> {
                // Key 0 stands for a refused drop, so one handler covers both the message and the
                // no-message result.
                if (key == 0) return std::nullopt;
                return Msg("soltar", static_cast<double>(key));
              })
              .children(V::make().text("Guardar", 13, kInk)),
          V::make().text("Volumen", 12, kInk).aria_label("Volumen"),
          V::make()
              .role(Role::Slider)
              .draggable([](std::uint8_t phase, float dx, float) -> std::optional<Msg> {
                // Phase 1 is the end of the drag. This handler stays silent there, while
                // draggable_at below answers with "fin", so both outcomes of the final call are
                // covered.
                if (phase == 1) return std::nullopt;
                return Msg("mover", dx);
              })
              .draggable_at([](std::uint8_t phase, float dx, float dy, float x0, float y0) {
                // The start point travels as text made by std::to_string, which prints six
                // decimals: 5 becomes "5.000000".
                return Msg(phase == 1 ? "fin" : "mover_en", dx + dy, std::to_string(x0) + "," + std::to_string(y0));
              }));
}

TEST(WidgetInspect, ReadsChildrenContentAndDecoration) {
  const V view = sample();
  const Node root(view);
  EXPECT_EQ(root.role(), Role::Toolbar);
  ASSERT_EQ(root.child_count(), 3U);
  const Node button = root.with_role(Role::Button);
  EXPECT_EQ(button.path(), "root/0");
  EXPECT_EQ(button.label(), "Guardar");
  EXPECT_EQ(button.pressed(), true);
  EXPECT_FALSE(button.expanded());
  EXPECT_EQ(button.background(), kPaper);
  EXPECT_EQ(button.hover_background(), kInk);
  EXPECT_EQ(button.pressed_background(), kInk);
  EXPECT_EQ(button.radius(), 6.0);
  EXPECT_EQ(button.corner_radii(), (std::array<double, 4>{1, 2, 3, 4}));
  EXPECT_EQ(button.shadow(), (Shadow{kInk, 4, 0, 2, 0}));
  // The builder takes the width first and the colour second, while Border holds them the other way
  // round.
  EXPECT_EQ(button.border(), (Border{kInk, 1.5}));
  EXPECT_EQ(button.cursor(), CursorShape::Pointer);
  EXPECT_EQ(button.alpha(), 0.5F);
  EXPECT_EQ(button.tooltip(), "Guardar el proyecto");
  EXPECT_EQ(button.drag_data(), 77U);
  EXPECT_TRUE(button.exclusive_double_tap());
  EXPECT_EQ(button.child(0).text(), "Guardar");
  EXPECT_EQ(button.child(0).text_spec()->size, 13.0F);
  // Without semantics: role None and nothing set; without a rare part: the defaults.
  const Node label = root.child(0).child(0);
  EXPECT_EQ(label.role(), Role::None);
  EXPECT_FALSE(label.label());
  EXPECT_EQ(label.cursor(), CursorShape::Unset);
  EXPECT_FALSE(label.border());
  // Searches run in pre-order, the node itself included.
  EXPECT_EQ(root.all_with_text("Guardar").size(), 1U);
  // Label and text are matched separately: "Guardar" is both the button's label and its child's
  // text, yet the text search above finds one node.
  EXPECT_EQ(root.with_label("Volumen").path(), "root/1");
  EXPECT_EQ(root.all_with_role(Role::Slider).size(), 1U);
  EXPECT_TRUE(root.all_with_role(Role::Menu).empty());
  // The three leaves are the button's text, the label and the slider.
  EXPECT_EQ(root.all([](const Node& n) { return n.child_count() == 0; }).size(), 3U);
}

TEST(WidgetInspect, FiresEveryKindOfHandlerAsTheRuntimeDoes) {
  const V view = sample();
  const Node button = Node(view).child(0);
  // Vector equality also compares order, so the handlers must be listed in this sequence. The drag
  // data set on the button does not count as a handler.
  EXPECT_EQ(button.handlers(),
            (std::vector<Handler>{Handler::Click, Handler::ClickAt, Handler::RightClick, Handler::RightClickScreen,
                                  Handler::MiddleClick, Handler::PointerEnter, Handler::PointerLeave,
                                  Handler::DoubleTap, Handler::Drop}));
  EXPECT_EQ(button.click(), Msg("guardar"));
  EXPECT_EQ(button.click(), Msg("guardar"));  // a stored message fires again and again
  EXPECT_EQ(button.raw().on_click->get<Msg>()->tag, "guardar");  // and stays stored
  // The handler adds its four arguments, 1 + 2 + 3 + 4 = 10, so one that is not passed on changes
  // the sum.
  EXPECT_EQ(button.click_at(1, 2, 3, 4), Msg("en", 10));
  EXPECT_EQ(button.right_click(), Msg("menu"));
  // x * 1000 + y keeps the coordinates apart: 3 and 4 give 3004, swapped they would give 4003.
  EXPECT_EQ(button.right_click_screen(3, 4, 0, 0), Msg("menu_en", 3004));
  EXPECT_EQ(button.middle_click(), Msg("medio"));
  EXPECT_EQ(button.enter(), Msg("entra"));
  EXPECT_EQ(button.leave(), Msg("sale"));
  EXPECT_EQ(button.double_tap(), Msg("doble"));
  EXPECT_EQ(button.drop(5), Msg("soltar", 5));
  // An empty result means the handler ran and declined; a node without a drop handler throws
  // instead.
  EXPECT_EQ(button.drop(0), std::nullopt);
}

TEST(WidgetInspect, DragsDeliverOnlyRealMovementsThenTheEnd) {
  const V view = sample();
  const Node slider = Node(view).with_role(Role::Slider);
  const DragMessages<Msg> d = slider.drag({{3, 0}, {0, 0}, {-1, 0}, {0, 2}});
  ASSERT_EQ(d.moves.size(), 3U);  // the zero-length movement is not delivered
  EXPECT_EQ(d.moves[0], Msg("mover", 3));
  EXPECT_EQ(d.moves[1], Msg("mover", -1));
  // The movement {0, 2} is purely vertical and still delivered; the value is 0 because this
  // handler reports only dx.
  EXPECT_EQ(d.moves[2], Msg("mover", 0));
  EXPECT_EQ(d.end, std::nullopt);
  // A drag that ends without moving calls the handler once, with the end flag.
  const DragMessages<Msg> still = slider.drag({});
  EXPECT_TRUE(still.moves.empty());
  EXPECT_EQ(still.end, std::nullopt);
  const DragMessages<Msg> at = slider.drag_at(5, 6, {{1, 1}});
  ASSERT_EQ(at.moves.size(), 1U);
  EXPECT_EQ(at.moves[0], Msg("mover_en", 2, "5.000000,6.000000"));
  // The end call carries no movement, so dx + dy is 0, but it still receives the start point.
  EXPECT_EQ(at.end, Msg("fin", 0, "5.000000,6.000000"));
}

TEST(WidgetInspect, AskingForWhatIsNotThereFailsWithThePath) {
  const V view = sample();
  const Node root(view);
  // Returns the text of the InspectError that f throws. If nothing is thrown it yields "no error",
  // which matches no expected text, and an exception of another type passes through and fails the
  // test.
  const auto message_of = [](const auto& f) -> std::string {
    try {
      f();
    } catch (const InspectError& e) {
      return e.what();
    }
    return "no error";
  };
  EXPECT_EQ(message_of([&] { root.child(3); }), "root: no child 3 (it has 3)");
  EXPECT_EQ(message_of([&] { root.child(1).click(); }), "root/1: the node has no click handler");
  // The missing handler is reported even though there are no movements to deliver.
  EXPECT_EQ(message_of([&] { root.child(1).drag({}); }), "root/1: the node has no draggable handler");
  EXPECT_EQ(message_of([&] { root.child(1).drop(1); }), "root/1: the node has no on_drop handler");
  // The role is printed as a number, so this text depends on Menu being 14.
  EXPECT_EQ(message_of([&] { root.with_role(Role::Menu); }), "root: nothing under it is of role 14");
  // The button does have a click handler, but its stored message is a Msg, so asking for an int
  // fails on the type.
  EXPECT_EQ(message_of([&] { root.child(0).click<int>(); }),
            "root/0: the message is not of the test's message type");
  EXPECT_EQ(message_of([&] { run_painter(root, {0, 0, 1, 1}); }), "root: the node has no painter");
}

TEST(WidgetInspect, PreorderIndicesAreTheMountedOrder) {
  const auto build = [] {
    return V::make().children(
        V::make().children(V::make(), V::make().memo(1, 1, [] { return V::make(); }).children(V::make(), V::make())),
        V::make().children(V::make()));
  };
  const V view = build();
  const Node root(view);
  // A memo placeholder mounts as one leaf, its children dropped.
  EXPECT_EQ(mounted_size(view.node), 6U);
  // Laying out takes a second tree from the same lambda, leaving the first for root to walk.
  // Pre-order gives root 0, its first child 1, that child's children 2 and 3 (the memo), the
  // second child 4 and its leaf 5. Counting the memo's two children would make 8 nodes and shift
  // the last two indices.
  const LaidOut laid = lay_out(build(), 100, 100);
  ASSERT_EQ(laid.mounted.nodes.size(), 6U);
  EXPECT_EQ(root.child(1).preorder_index(), 4U);
  EXPECT_EQ(root.child(1).child(0).preorder_index(), 5U);
  EXPECT_EQ(root.child(0).child(1).preorder_index(), 3U);
  // The end index is one past the last descendant: node 4 holds only node 5, so it ends at 6.
  EXPECT_EQ(laid.mounted.nodes[4].end, 6U);
}

TEST(WidgetInspect, PaintAllRunsEveryPainterWithItsRectangle) {
  // Painters capture this vector by reference, so it is declared before the tree that holds them
  // and outlives it.
  std::vector<vistral_layout::Rect> seen;
  const auto record = [&seen] {
    return [&seen](vistral_raster::Scene&, vistral_text::Typesetter&, vistral_layout::Rect r) { seen.push_back(r); };
  };
  vistral_layout::Style row;
  row.size = {vistral_layout::flex::Dimension::length(90), vistral_layout::flex::Dimension::length(20)};
  vistral_layout::Style third;
  // Equal growth splits the 90-wide row into three columns of 30.
  third.flex_grow = 1.0F;
  const LaidOut laid = lay_out(V::make().style(row).paint_over(record()).children(
                                   V::make().style(third).paint_with(record()),
                                   V::make().style(third).paint_with(record()),
                                   V::make().style(third)),
                               200, 100);
  paint_all(laid);
  // The third column has no painter, and the row's paint_over is left out unless the flag is
  // passed.
  ASSERT_EQ(seen.size(), 2U);
  EXPECT_EQ(seen[0], (vistral_layout::Rect{0, 0, 30, 20}));
  EXPECT_EQ(seen[1], (vistral_layout::Rect{30, 0, 30, 20}));
  seen.clear();
  paint_all(laid, true);
  ASSERT_EQ(seen.size(), 3U);
  // The row's paint_over runs after its children's painters and gets the full row rectangle.
  EXPECT_EQ(seen[2], (vistral_layout::Rect{0, 0, 90, 20}));
}

}  // namespace
}  // namespace vistral_widget_testing
