// What a press and the cursor's movement find in the last drawn frame: the selectable text, the
// double-tap, long-press and ripple targets under a point, and a selection's node by its key, on
// a frame whose overlay takes the pointer in some places and lets it through in others.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "vistral_ui/platform.hpp"
#include "vistral_ui/puntero.hpp"
#include "vistral_ui/runtime.hpp"
#include "vistral_ui_testing/harness.hpp"

namespace {

namespace ui = vistral_ui;
namespace vc = vistral_compositor;
namespace pl = vistral_ui::platform;
using namespace std::chrono_literals;
using namespace vistral_ui_testing;

constexpr vc::Color kInk{0, 0, 0, 1};
constexpr vc::Color kGrey{0.5F, 0.5F, 0.5F, 1};

std::optional<FakeMsg> at_point(float, float, float, float) { return std::nullopt; }

// Main tree:
//   A (0,0 200×100): selectable 1 "alpha", exclusive double tap "a-doble", positional long
//                    press, ripple 7
//   B (300,200 200×200): selectable 3 "beta", double tap "b-doble", long press "b-larga"
//   C (0,200 100×100): selectable 4 without a text; D (0,300 100×100): selectable 4 "delta"
// Overlay:
//   O1 (0,0 100×50): a click handler, selectable 2 "capa", double tap "o-doble", long press
//                    "o-larga", ripple 8 — takes the pointer
//   O2 (100,0 100×50): a background only — lets the pointer through
//   O3 (300,200 100×100): a click handler alone — takes the pointer, hides B's left half
//   O4 (0,400 10×10): selectable 1 without a text — a selection of key 1 is A's all the same
void script_frame() {
  script().view = [](const FakeState&) {
    return FakeView::make().style(fill()).children(
        FakeView::make()
            .style(at(0, 0, 200, 100))
            .text("alpha", 14, kInk)
            .selectable(1)
            .on_double_tap(FakeMsg{"a-doble", 0})
            .exclusive_double_tap(true)
            .on_long_press_at(at_point)
            .ripple(vc::RippleSpec{kGrey, 7, 300ms}),
        FakeView::make()
            .style(at(300, 200, 200, 200))
            .text("beta", 14, kInk)
            .selectable(3)
            .on_double_tap(FakeMsg{"b-doble", 0})
            .on_long_press(FakeMsg{"b-larga", 0}),
        FakeView::make().style(at(0, 200, 100, 100)).selectable(4),
        FakeView::make().style(at(0, 300, 100, 100)).text("delta", 14, kInk).selectable(4));
  };
  script().overlay = [](const FakeState&) -> std::optional<FakeView> {
    return FakeView::make().style(fill()).children(
        FakeView::make()
            .style(at(0, 0, 100, 50))
            .text("capa", 14, kInk)
            .on_click(FakeMsg{"o-clic", 0})
            .selectable(2)
            .on_double_tap(FakeMsg{"o-doble", 0})
            .on_long_press(FakeMsg{"o-larga", 0})
            .ripple(vc::RippleSpec{kInk, 8, 200ms}),
        FakeView::make().style(at(100, 0, 100, 50)).background(kGrey),
        FakeView::make().style(at(300, 200, 100, 100)).on_click(FakeMsg{"o3", 0}),
        FakeView::make().style(at(0, 400, 10, 10)).selectable(1));
  };
}

// A gesture as text: the tag of its message, or "@x,y wxh" for a positional handler.
std::string describe(const std::optional<ui::GestureResolved>& g) {
  if (!g) return "-";
  if (const auto* p = std::get_if<ui::GestureResolved::Positional>(&g->target)) {
    return "@" + std::to_string(int(p->x)) + "," + std::to_string(int(p->y)) + " " + std::to_string(int(p->width)) +
           "x" + std::to_string(int(p->height));
  }
  const auto* m = std::get<vc::AnyMsg>(g->target).get<FakeMsg>();
  return m != nullptr ? m->tag : "?";
}

struct Case {
  const char* what;
  float x, y;
  std::optional<std::uint64_t> selectable;  // the key found
  std::string text;                         // and its text
  vistral_layout::Rect rect;                // and its rectangle
  std::string double_tap;
  bool exclusive;
  std::string long_press;
  std::optional<std::uint64_t> ripple;  // the key found
  float ripple_x, ripple_y;
};

class PointerHits : public ::testing::Test {
 protected:
  void SetUp() override { reset_fake_app(); }
  void TearDown() override { reset_fake_app(); }
};

TEST_F(PointerHits, EachLookupTakesTheTreeThatTakesThePointerAtThePoint) {
  script_frame();
  Harness h;
  ASSERT_TRUE(h.settle());
  ASSERT_TRUE(h.state().render_cache);
  ASSERT_TRUE(h.state().render_cache->overlay);
  const ui::RenderCache& cache = *h.state().render_cache;

  const std::vector<Case> cases = {
      {"an overlay node that takes the pointer, over A", 50, 25, 2, "capa", {0, 0, 100, 50}, "o-doble", false,
       "o-larga", 8, 50, 25},
      {"an overlay node that lets it through: A below it", 150, 25, 1, "alpha", {0, 0, 200, 100}, "a-doble", true,
       "@150,25 200x100", 7, 150, 25},
      {"A where the overlay has nothing", 50, 75, 1, "alpha", {0, 0, 200, 100}, "a-doble", true, "@50,75 200x100", 7,
       50, 75},
      {"an overlay node with a click alone hides B: no lookup sees through it", 350, 250, std::nullopt, "", {}, "-",
       false, "-", std::nullopt, 0, 0},
      {"B beside that overlay node", 450, 250, 3, "beta", {300, 200, 200, 200}, "b-doble", false, "b-larga",
       std::nullopt, 0, 0},
      {"a selectable node without a text is no hit", 50, 250, std::nullopt, "", {}, "-", false, "-", std::nullopt, 0,
       0},
      {"a selectable node with one", 50, 350, 4, "delta", {0, 300, 100, 100}, "-", false, "-", std::nullopt, 0, 0},
      {"empty space", 450, 50, std::nullopt, "", {}, "-", false, "-", std::nullopt, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto sel = ui::selectable_hit_from_cache(cache, c.x, c.y);
    ASSERT_EQ(sel.has_value(), c.selectable.has_value());
    if (sel) {
      EXPECT_EQ(sel->key, *c.selectable);
      EXPECT_EQ(sel->text.content, c.text);
      EXPECT_EQ(sel->rect.x, c.rect.x);
      EXPECT_EQ(sel->rect.y, c.rect.y);
      EXPECT_EQ(sel->rect.width, c.rect.width);
      EXPECT_EQ(sel->rect.height, c.rect.height);
    }

    const auto tap = ui::double_tap_hit_from_cache(cache, c.x, c.y);
    EXPECT_EQ(describe(tap ? std::optional(tap->gesture) : std::nullopt), c.double_tap);
    if (tap) {
      EXPECT_EQ(tap->exclusive, c.exclusive);
    }

    EXPECT_EQ(describe(ui::long_press_hit_from_cache(cache, c.x, c.y)), c.long_press);

    const auto ripple = ui::ripple_hit_from_cache(cache, c.x, c.y);
    ASSERT_EQ(ripple.has_value(), c.ripple.has_value());
    if (ripple) {
      EXPECT_EQ(ripple->key, *c.ripple);
      EXPECT_EQ(ripple->x, c.ripple_x);
      EXPECT_EQ(ripple->y, c.ripple_y);
    }
  }
  // The ripple's own colour and duration come along.
  const auto o1 = ui::ripple_hit_from_cache(cache, 50, 25);
  ASSERT_TRUE(o1);
  EXPECT_EQ(o1->colour, kInk);
  EXPECT_EQ(o1->duration, 200ms);
}

TEST_F(PointerHits, ASelectionsNodeIsTheFirstWithItsKeyOverlayFirst) {
  script_frame();
  Harness h;
  ASSERT_TRUE(h.settle());
  ASSERT_TRUE(h.state().render_cache);
  const ui::RenderCache& cache = *h.state().render_cache;

  struct KeyCase {
    std::uint64_t key;
    const char* text;  // nullptr: none
    float x;
    float y;
  };
  const std::vector<KeyCase> cases = {
      {2, "capa", 0, 0},    // in the overlay only
      {1, "alpha", 0, 0},   // the overlay's node of key 1 has no text: the main tree's
      {3, "beta", 300, 200},
      {4, nullptr, 0, 0},   // the first node of key 4 has no text; the second is not looked at
      {99, nullptr, 0, 0},  // no such key
  };
  for (const KeyCase& c : cases) {
    SCOPED_TRACE(c.key);
    const auto node = ui::selectable_by_key(cache, c.key);
    ASSERT_EQ(node.has_value(), c.text != nullptr);
    if (!node) continue;
    EXPECT_EQ(node->text.content, c.text);
    EXPECT_EQ(node->rect.x, c.x);
    EXPECT_EQ(node->rect.y, c.y);
  }

  // One tree alone: the overlay knows nothing of key 3, and its node of key 1 does not qualify.
  const auto& overlay = *cache.overlay;
  EXPECT_TRUE(ui::selectable_node_in(overlay.mounted.nodes, overlay.layout, 2));
  EXPECT_FALSE(ui::selectable_node_in(overlay.mounted.nodes, overlay.layout, 1));
  EXPECT_FALSE(ui::selectable_node_in(overlay.mounted.nodes, overlay.layout, 3));
  const auto a = ui::selectable_node_in(cache.main.nodes, cache.main_layout, 1);
  ASSERT_TRUE(a);
  EXPECT_EQ(a->text.content, "alpha");
  EXPECT_EQ(a->rect.width, 200);
}

TEST_F(PointerHits, WithoutAnOverlayTheMainTreeAnswersEverywhere) {
  script_frame();
  script().overlay = nullptr;
  Harness h;
  ASSERT_TRUE(h.settle());
  ASSERT_TRUE(h.state().render_cache);
  const ui::RenderCache& cache = *h.state().render_cache;
  ASSERT_FALSE(cache.overlay);
  const auto sel = ui::selectable_hit_from_cache(cache, 50, 25);
  ASSERT_TRUE(sel);
  EXPECT_EQ(sel->key, 1u);
  EXPECT_EQ(describe(ui::long_press_hit_from_cache(cache, 50, 25)), "@50,25 200x100");
  const auto b = ui::double_tap_hit_from_cache(cache, 350, 250);
  ASSERT_TRUE(b);
  EXPECT_EQ(describe(b->gesture), "b-doble");
  ASSERT_TRUE(ui::selectable_by_key(cache, 1));
  EXPECT_FALSE(ui::selectable_by_key(cache, 2));
}

// The press and the cursor's movement go through the same lookups: a selection starts on the
// text of the tree that takes the pointer, follows the cursor, and ends on a press elsewhere.
TEST_F(PointerHits, APressStartsASelectionThatTheCursorExtends) {
  script_frame();
  Harness h;
  ASSERT_TRUE(h.settle());
  ui::RuntimeState& st = h.state();
  const auto send = [&](pl::WindowEvent e) { h.runtime().window_event(h.loop(), st.window->id(), std::move(e)); };
  const auto press_at = [&](double x, double y) {
    ASSERT_TRUE(h.settle());
    send(pl::ev::CursorMoved{x, y});
    send(pl::ev::MouseInput{pl::ev::MouseButton::Left, true});
  };

  press_at(150, 25);  // through O2 onto A, past the end of its text
  ASSERT_TRUE(st.selection);
  EXPECT_EQ(st.selection->key, 1u);
  EXPECT_TRUE(st.selection->dragging);
  const auto anchor = st.selection->anchor;
  EXPECT_EQ(st.selection->focus, anchor);
  EXPECT_GT(anchor.index, 0u);

  ASSERT_TRUE(h.settle());
  send(pl::ev::CursorMoved{1, 75});
  ASSERT_TRUE(st.selection);
  EXPECT_EQ(st.selection->anchor, anchor);
  EXPECT_EQ(st.selection->focus.index, 0u) << "the focus follows the cursor to the start of the text";
  send(pl::ev::MouseInput{pl::ev::MouseButton::Left, false});
  ASSERT_TRUE(st.selection);
  EXPECT_FALSE(st.selection->dragging);

  press_at(50, 25);  // O1 takes the pointer: its own text
  ASSERT_TRUE(st.selection);
  EXPECT_EQ(st.selection->key, 2u);
  send(pl::ev::MouseInput{pl::ev::MouseButton::Left, false});

  press_at(350, 250);  // O3 hides B's text: the press ends the selection
  EXPECT_FALSE(st.selection);
}

}  // namespace
