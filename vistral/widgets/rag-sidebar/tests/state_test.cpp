/*
 * Checks how the panel's state reacts to messages, without building a view. Tables pair a starting
 * state with one message and the expected state, and run() applies the message to a copy and
 * compares the two whole states. The starting states grow from the defaults through with(), so a
 * row names just the fields it cares about. Several tests then send a further message, because
 * what `last` remembers shows its effect on the next click or hover. Shapes also reads shape(),
 * which is derived from the fields rather than stored.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>
#include <vistral_widget_rag_sidebar/state.hpp>

namespace {

namespace st = vistral_widget_rag_sidebar::state;
namespace m = st::msg;
using st::RagSidebarState;

// A state built from the defaults by `f`.
RagSidebarState with(const std::function<void(RagSidebarState&)>& f) {
  // Fields that `f` leaves alone keep their defaults on both sides of a comparison, so a change of
  // default does not break unrelated rows.
  RagSidebarState s;
  f(s);
  return s;
}

// The application's starting panels: fixed with the rail outside, left panel on tooth 0.
RagSidebarState fixed_open(st::ToothId id) {
  return with([&](RagSidebarState& s) {
    s.rail_outside = true;
    s.fixed = true;
    // Both are set because an open tooth is normally also the remembered one; tests that need them
    // to differ set them separately.
    s.open = s.last = id;
  });
}

struct Case {
  std::string what;
  RagSidebarState before;
  st::RagSidebarMsg message;
  RagSidebarState after;
};

void run(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    RagSidebarState s = c.before;
    s.update(c.message);
    // The whole state is compared, so a message that also changes a field the row does not mention
    // fails the row. The text in `what` identifies it.
    EXPECT_EQ(s, c.after) << c.what;
  }
}

TEST(RagSidebarMsg, NumbersAreTheVariantIndices) {
  // Sampling positions from 0 to 12 pins the order of the variant: a new alternative placed before
  // one of these would shift its index and fail here.
  EXPECT_EQ(st::RagSidebarMsg(m::SelectTooth{}).index(), 0u);
  EXPECT_EQ(st::RagSidebarMsg(m::ToggleFixed{}).index(), 3u);
  EXPECT_EQ(st::RagSidebarMsg(m::Resize{}).index(), 7u);
  EXPECT_EQ(st::RagSidebarMsg(m::SetSearch{}).index(), 10u);
  EXPECT_EQ(st::RagSidebarMsg(m::Dismiss{}).index(), 12u);
}

TEST(RagSidebarState, SelectToothOneStep) {
  run({
      {"the open tooth closes and is forgotten", fixed_open(1), m::SelectTooth{1}, with([](RagSidebarState& s) {
         // In one-step mode closing also clears `last`, unlike the two-step mode below. The click
         // sets `hovered` as well, since the pointer must be over the panel to click it.
         s = fixed_open(1);
         s.open.reset();
         s.last.reset();
         s.hovered = true;
       })},
      {"a closed tooth opens", with([](RagSidebarState&) {}), m::SelectTooth{1}, with([](RagSidebarState& s) {
         s.open = s.last = 1;
         s.hovered = true;
       })},
      {"another tooth opens at once", fixed_open(1), m::SelectTooth{2}, with([](RagSidebarState& s) {
         s = fixed_open(2);
         s.hovered = true;
       })},
  });
  // Clicking the tooth again reopens it.
  RagSidebarState s = fixed_open(1);
  // The first click closes tooth 1 and forgets it; the second finds nothing open, so it takes the
  // plain opening path and sets both fields again.
  s.update(m::SelectTooth{1});
  s.update(m::SelectTooth{1});
  EXPECT_EQ(s.open, 1u);
  EXPECT_EQ(s.last, 1u);
}

TEST(RagSidebarState, SelectToothTwoStep) {
  // The arguments are the open tooth, the marked tooth (`last`) and the hover flag. The expected
  // states pass true for the flag because a click marks the panel as hovered.
  const auto two = [](std::optional<st::ToothId> open, std::optional<st::ToothId> last, bool hovered = false) {
    return with([=](RagSidebarState& s) {
      s.two_step = true;
      s.open = open;
      s.last = last;
      s.hovered = hovered;
    });
  };
  // With the drawer closed, a click opens a tooth only if it is already marked; otherwise it just
  // moves the mark. With the drawer open, another tooth opens at once, and the open one closes but
  // keeps the mark.
  run({
      {"closed, last A: B is only marked", two(std::nullopt, 1), m::SelectTooth{2}, two(std::nullopt, 2, true)},
      {"closed, last B: B opens", two(std::nullopt, 2), m::SelectTooth{2}, two(2, 2, true)},
      {"closed, nothing marked: A is marked", two(std::nullopt, std::nullopt), m::SelectTooth{1},
       two(std::nullopt, 1, true)},
      {"open on A: B opens at once", two(1, 1), m::SelectTooth{2}, two(2, 2, true)},
      {"open on A: A closes and stays marked", two(1, 1), m::SelectTooth{1}, two(std::nullopt, 1, true)},
      {"open on A marked B: A closes, A marked", two(1, 2), m::SelectTooth{1}, two(std::nullopt, 1, true)},
  });
  // After closing A, the next click on A reopens it.
  RagSidebarState s = two(1, 1);
  // Closing leaves tooth 1 marked, so a single further click reopens it instead of spending a
  // click on marking.
  s.update(m::SelectTooth{1});
  s.update(m::SelectTooth{1});
  EXPECT_EQ(s.open, 1u);
}

TEST(RagSidebarState, Resize) {
  const float inf = std::numeric_limits<float>::infinity();
  const auto w = [](float width) { return with([=](RagSidebarState& s) { s.width = width; }); };
  // The width stays within 150 to 680: 300 − 1000 would be −700 and becomes 150, while 300 + 1000
  // becomes 680. Infinite deltas land on the same bounds. NaN has to be ignored, because once
  // stored it would stay in later sums.
  run({
      {"−1000 from 300", w(300), m::Resize{-1000}, w(150)},
      {"+1000 from 300", w(300), m::Resize{1000}, w(680)},
      {"0", w(300), m::Resize{0}, w(300)},
      {"+12.5", w(300), m::Resize{12.5f}, w(312.5f)},
      {"at the upper bound", w(680), m::Resize{1}, w(680)},
      {"NaN keeps the width", w(300), m::Resize{std::nanf("")}, w(300)},
      {"+∞", w(300), m::Resize{inf}, w(680)},
      {"−∞", w(300), m::Resize{-inf}, w(150)},
  });
}

TEST(RagSidebarState, HoverAndDismiss) {
  // The argument order is fixed, auto_hide, search_focus, open, last, hovered and options_open.
  // Rows differ in one or two of these, so read before and after side by side.
  const auto panel = [](bool fixed, bool auto_hide, bool search_focus, std::optional<st::ToothId> open,
                        std::optional<st::ToothId> last, bool hovered, bool options_open = false) {
    return with([=](RagSidebarState& s) {
      s.fixed = fixed;
      s.auto_hide = auto_hide;
      s.search_focus = search_focus;
      s.open = open;
      s.last = last;
      s.hovered = hovered;
      s.options_open = options_open;
    });
  };
  const auto none = std::nullopt;
  // In these rows closing the drawer clears `open` but keeps `last`, which is what lets a later
  // hover on a fixed auto-hiding panel reopen the same tooth.
  run({
      // Hover loss: a fixed panel that never hides keeps its drawer; the others close it unless
      // the search field holds the keyboard.
      {"leave fixed", panel(true, false, false, 1, 1, true), m::SetHover{false},
       panel(true, false, false, 1, 1, false)},
      {"leave floating", panel(false, false, false, 1, 1, true), m::SetHover{false},
       panel(false, false, false, none, 1, false)},
      {"leave floating, searching", panel(false, false, true, 1, 1, true), m::SetHover{false},
       panel(false, false, true, 1, 1, false)},
      {"leave fixed auto-hiding", panel(true, true, false, 1, 1, true), m::SetHover{false},
       panel(true, true, false, none, 1, false)},
      {"leave fixed auto-hiding, searching", panel(true, true, true, 1, 1, true), m::SetHover{false},
       panel(true, true, true, 1, 1, false)},
      // Hover on a closed fixed auto-hiding panel reopens the last tooth, when there is one.
      {"enter fixed auto-hiding, no last tooth", panel(true, true, false, none, none, false), m::SetHover{true},
       panel(true, true, false, none, none, true)},
      {"enter fixed auto-hiding, last tooth 3", panel(true, true, false, none, 3, false), m::SetHover{true},
       panel(true, true, false, 3, 3, true)},
      {"enter floating auto-hiding", panel(false, true, false, none, 3, false), m::SetHover{true},
       panel(false, true, false, none, 3, true)},
      {"enter fixed never hiding", panel(true, false, false, none, 3, false), m::SetHover{true},
       panel(true, false, false, none, 3, true)},
      // Auto-hide on closes the drawer even while searching; off shows the panel as hovered.
      {"auto-hide on while searching", panel(true, false, true, 1, 1, true), m::SetAutoHide{true},
       panel(true, true, true, none, 1, false)},
      {"auto-hide off", panel(true, true, false, none, 1, false), m::SetAutoHide{false},
       panel(true, false, false, none, 1, true)},
      // Dismiss always clears the options card and the hover, then follows the closing rule.
      {"dismiss fixed", panel(true, false, false, 1, 1, true, true), m::Dismiss{},
       panel(true, false, false, 1, 1, false, false)},
      {"dismiss floating", panel(false, false, false, 1, 1, true, true), m::Dismiss{},
       panel(false, false, false, none, 1, false, false)},
      {"dismiss floating, searching", panel(false, false, true, 1, 1, true, true), m::Dismiss{},
       panel(false, false, true, 1, 1, false, false)},
  });
}

TEST(RagSidebarState, LayoutAndSearch) {
  const RagSidebarState plain;
  run({
      {"rail outside", plain, m::SetRailOutside{true}, with([](RagSidebarState& s) { s.rail_outside = true; })},
      {"fixed", plain, m::SetFixed{true}, with([](RagSidebarState& s) { s.fixed = true; })},
      {"toggle fixed on", plain, m::ToggleFixed{}, with([](RagSidebarState& s) { s.fixed = true; })},
      {"toggle fixed off", fixed_open(4), m::ToggleFixed{}, with([](RagSidebarState& s) {
         // Releasing the panel leaves tooth 4 open; a floating panel closes its drawer on hover
         // loss or dismissal, not on the change of mode.
         s = fixed_open(4);
         s.fixed = false;
       })},
      {"two steps", plain, m::SetTwoStep{true}, with([](RagSidebarState& s) { s.two_step = true; })},
      {"glass", plain, m::SetGlass{true}, with([](RagSidebarState& s) { s.glass = true; })},
      {"options", plain, m::ToggleLayoutOptions{}, with([](RagSidebarState& s) { s.options_open = true; })},
      {"options again", with([](RagSidebarState& s) { s.options_open = true; }), m::ToggleLayoutOptions{}, plain},
      {"search focus", plain, m::SetSearchFocus{true}, with([](RagSidebarState& s) { s.search_focus = true; })},
      {"search text replaces the old one", with([](RagSidebarState& s) { s.search = "viejo"; }),
       m::SetSearch{"  pista ñ "}, with([](RagSidebarState& s) { s.search = "  pista ñ "; })},
  });
}

TEST(RagSidebarState, Shapes) {
  struct Shape {
    bool auto_hide, hovered;
    std::optional<st::ToothId> open;
    st::Shape want;
  };
  // An open tooth decides the shape first, even without hover. With the drawer closed, the strip
  // is hidden only when auto_hide is on and the pointer is away. Tooth 0 counts as open, so the
  // test must be for presence and not for a non-zero id.
  const Shape cases[] = {
      {true, false, std::nullopt, st::Shape::Hidden},
      {true, true, std::nullopt, st::Shape::Rail},
      {false, false, std::nullopt, st::Shape::Rail},
      {false, true, std::nullopt, st::Shape::Rail},
      {true, false, 2, st::Shape::Open},
      {false, false, 0, st::Shape::Open},
  };
  for (const Shape& c : cases) {
    const RagSidebarState s = with([&](RagSidebarState& x) {
      x.auto_hide = c.auto_hide;
      x.hovered = c.hovered;
      x.open = c.open;
    });
    EXPECT_EQ(s.shape(), c.want) << c.auto_hide << c.hovered << c.open.has_value();
  }
  // Leaving an auto-hiding panel takes it from open back to the strip.
  RagSidebarState s = with([](RagSidebarState& x) {
    x.fixed = x.auto_hide = true;
    x.open = x.last = 1;
    x.hovered = true;
  });
  // Hover loss clears `open` and `hovered`, which gives Hidden, but `last` stays 1. The return of
  // the pointer therefore goes straight to Open, without stopping at Rail.
  s.update(m::SetHover{false});
  EXPECT_EQ(s.shape(), st::Shape::Hidden);
  s.update(m::SetHover{true});
  EXPECT_EQ(s.shape(), st::Shape::Open);
}

}  // namespace
