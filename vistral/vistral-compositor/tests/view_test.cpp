/*
 * Checks what the view builders store, by building small views and reading the resulting node
 * directly. Typed messages and handlers go in through View<Msg> and come out behind type-erased
 * AnyMsg boxes and shared callbacks, so many tests call the stored handler and unwrap its result.
 * Common attributes sit inline in the node, while less usual ones go to a separate rare part
 * created on demand, and several tests pin down which side an attribute is on. The others cover
 * copying and replacing, clamping of odd numbers, and compile-time refusal of unsuitable types.
 */
#include "vistral_compositor/view.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "test_msg.hpp"

namespace vistral_compositor {
namespace {

using testing::Msg;
using V = View<Msg>;
using vistral_text::TextAlign;

constexpr Color kInk{0.1F, 0.2F, 0.3F, 1.0F};

// A message fires by being cloned out of its slot, as the runtime does.
Msg fire(const std::optional<AnyMsg>& slot) {
  EXPECT_TRUE(slot.has_value());
  // take() empties the box it is called on, so it runs on a temporary copy. The slot keeps its
  // message and can fire again.
  std::optional<Msg> m = AnyMsg(*slot).take<Msg>();
  EXPECT_TRUE(m.has_value());
  return m ? *m : Msg{};
}

TEST(AnyMsg, FiringTwiceGivesTwoEqualIndependentCopiesAndKeepsTheStoredOne) {
  auto counter = std::make_shared<std::atomic<int>>(7);
  V v = V::make().on_click(Msg("guardar", counter));
  const std::optional<AnyMsg>& stored = v.node.on_click;

  Msg a = fire(stored);
  Msg b = fire(stored);
  EXPECT_EQ(a, b);
  EXPECT_EQ(a.text, "guardar");
  // Independent: changing one copy's owned text touches neither the other nor the stored one.
  a.text = "cambiado";
  EXPECT_EQ(b.text, "guardar");
  ASSERT_NE(v.click_message(), nullptr);
  EXPECT_EQ(v.click_message()->text, "guardar");
  // Shared values stay shared: every copy reaches the same counter.
  b.counter->fetch_add(1);
  // The counter began at 7 and was raised once through b. Reading 8 through the stored message
  // shows that both hold the same counter.
  EXPECT_EQ(v.click_message()->counter->load(), 8);
  EXPECT_EQ(counter.use_count(), 4);  // here, the stored message, a and b
}

TEST(AnyMsg, TypeChecksAndMoveOut) {
  AnyMsg m(Msg("x"));
  EXPECT_TRUE(m.holds<Msg>());
  EXPECT_FALSE(m.holds<int>());
  EXPECT_EQ(m.get<int>(), nullptr);
  // Asking for the wrong type gives nullopt. The attempt is made on a copy, so m still holds its
  // message for the next line.
  EXPECT_EQ(std::move(AnyMsg(m)).take<int>(), std::nullopt);
  std::optional<Msg> out = std::move(m).take<Msg>();
  ASSERT_TRUE(out);
  EXPECT_EQ(out->text, "x");
  EXPECT_TRUE(m.empty());  // NOLINT(bugprone-use-after-move): taking empties the box
  // A copy of an empty box is empty, not a crash.
  AnyMsg copy(m);
  EXPECT_TRUE(copy.empty());
}

// Can be moved but not copied. Firing copies the stored message, so a type like this cannot serve
// as one.
struct MoveOnly {
  MoveOnly() = default;
  MoveOnly(MoveOnly&&) = default;
  MoveOnly(const MoveOnly&) = delete;
};

TEST(AnyMsg, MoveOnlyMessagesAreRejectedAtCompileTime) {
  static_assert(!MessageType<MoveOnly>);
  // is_constructible looks only at declarations, so this holds only if AnyMsg's constructor is
  // itself constrained. An error raised inside its body would not make the trait false.
  static_assert(!std::is_constructible_v<AnyMsg, MoveOnly>);
  static_assert(MessageType<Msg>);
  static_assert(std::is_constructible_v<AnyMsg, Msg>);
  SUCCEED();
}

// Infinities clamp like other values out of range: inf to 1 and -inf to 0. NaN needs a rule of its
// own, since comparisons with it are false and a plain clamp would let it through. An alpha of 1
// is still stored, which differs from having none.
TEST(ViewBuilders, AlphaIsClampedAndANaNIsOpaque) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  const std::pair<float, float> cases[] = {
      {-0.5F, 0.0F}, {2.0F, 1.0F}, {nan, 1.0F}, {0.25F, 0.25F}, {inf, 1.0F}, {-inf, 0.0F},
      {0.0F, 0.0F},  {1.0F, 1.0F},
  };
  for (auto [in, want] : cases) {
    V v = V::make().alpha(in);
    ASSERT_TRUE(v.node.alpha) << in;
    EXPECT_EQ(*v.node.alpha, want) << in;
  }
  EXPECT_FALSE(V::make().node.alpha.has_value());  // no alpha: opaque, no layer
}

TEST(ViewBuilders, AriaPressedOnABareViewCreatesSemanticsWithOnlyThatField) {
  V v = V::make().aria_pressed(true);
  ASSERT_TRUE(v.node.semantics);
  const SemanticsSpec& s = *v.node.semantics;
  EXPECT_EQ(s.role, Role::None);
  // None has the value 32, not 0, so a zero-initialised role would not mean None.
  EXPECT_EQ(static_cast<int>(s.role), 32);
  EXPECT_EQ(s.label, nullptr);
  EXPECT_EQ(s.description, nullptr);
  EXPECT_EQ(s.value, nullptr);
  EXPECT_EQ(s.pressed, true);
  EXPECT_FALSE(s.checked);
  EXPECT_FALSE(s.expanded);
  EXPECT_FALSE(s.disabled);
  EXPECT_FALSE(s.read_only);
  EXPECT_FALSE(s.required);
  EXPECT_FALSE(v.node.rare);  // semantics are inline, not rare
}

// Each semantics builder must add to the spec left by the previous one. If one started a new spec,
// the role set first would be lost by the end of the chain.
TEST(ViewBuilders, SemanticsBuildersKeepEachOthersFields) {
  std::string owned = "propio";
  V v = V::make()
            .role(Role::Button)
            .aria_label("Guardar")
            .aria_value("3")
            .aria_description("guarda el proyecto")
            .aria_expanded(false)
            .aria_disabled(true);
  const SemanticsSpec& s = *v.node.semantics;
  EXPECT_EQ(s.role, Role::Button);
  EXPECT_EQ(*s.label, "Guardar");
  EXPECT_EQ(*s.value, "3");
  EXPECT_EQ(*s.description, "guarda el proyecto");
  EXPECT_EQ(s.expanded, false);
  EXPECT_EQ(s.disabled, true);
  EXPECT_FALSE(s.pressed);
  // Both forms of aria_label copy into a shared string.
  std::string_view borrowed = owned;
  // borrowed points into owned, so this view has to be built before the next line moves the string
  // away. The label still reads "propio" afterwards because it has its own copy.
  V a = V::make().aria_label(borrowed);
  V b = V::make().aria_label(std::move(owned));
  EXPECT_EQ(*a.node.semantics->label, "propio");
  EXPECT_EQ(*b.node.semantics->label, "propio");
}

TEST(ViewBuilders, TextDefaultsAndTextAlignedReplacesTheWholeText) {
  // An empty string still creates a text spec, so the node counts as having text. The values below
  // that were not passed in are the defaults.
  V v = V::make().text("", 12.0F, kInk);
  ASSERT_TRUE(v.node.text);
  {
    const TextSpec& t = *v.node.text;
    EXPECT_EQ(t.content, "");
    EXPECT_EQ(t.size, 12.0F);
    EXPECT_EQ(t.colour, kInk);
    EXPECT_EQ(t.weight, 400.0F);
    EXPECT_EQ(t.line_height, 1.2F);
    EXPECT_EQ(t.width, 100.0F);
    EXPECT_EQ(t.align, TextAlign::Center);
    EXPECT_EQ(t.letter_spacing, 0.0F);
    EXPECT_EQ(t.word_spacing, 0.0F);
    EXPECT_FALSE(t.max_lines || t.family || t.runs || t.spans);
    EXPECT_TRUE(t.font_features.empty() && t.font_variations.empty());
    EXPECT_FALSE(t.italic || t.ellipsis || t.underline || t.strikethrough || t.no_wrap ||
                 t.break_anywhere);
  }
  v.node.text->weight = 700.0F;
  v.node.text->italic = true;
  v.node.text->family = "Liberation Mono";
  v.node.text->max_lines = 2;
  // The new call builds a fresh spec instead of editing the old one, so weight, italic, family and
  // max_lines fall back to their defaults. Settings of this kind must therefore be applied after
  // the text call, not before it.
  v = std::move(v).text_aligned("otro", 14.0F, kInk, TextAlign::End);
  const TextSpec& t = *v.node.text;
  EXPECT_EQ(t.content, "otro");
  EXPECT_EQ(t.align, TextAlign::End);
  EXPECT_EQ(t.weight, 400.0F);
  EXPECT_FALSE(t.italic);
  EXPECT_FALSE(t.family);
  EXPECT_FALSE(t.max_lines);
}

TEST(ViewBuilders, TextSpecCloneIsDeep) {
  TextSpec t;
  t.content = "una línea bastante larga para no caber en el búfer corto";
  t.family = "DejaVu Sans";
  t.spans = std::vector<vistral_text::TextSpan>{{{0, 3}, 20.0F, 700.0F, true, "Inter", {}, {}, {}}};
  t.runs = std::vector<vistral_text::ColorRun>{{0, 3, {1, 0, 0, 1}}};
  TextSpec c = t.clone();
  // From here on, writes go to the clone and checks read the original. The content, a span's
  // family and a run's end each cover a separate piece of storage that must not be shared.
  c.content[0] = 'U';
  (*c.spans)[0].family = "Otra";
  (*c.runs)[0].end = 9;
  EXPECT_EQ(t.content[0], 'u');
  EXPECT_EQ((*t.spans)[0].family, "Inter");
  EXPECT_EQ((*t.runs)[0].end, 3U);
}

TEST(ViewBuilders, ASecondCallbackReleasesTheFirst) {
  auto first = std::make_shared<int>(1);
  std::weak_ptr<int> watch = first;
  V v = V::make().on_click_at([first](float, float, float, float) -> std::optional<Msg> {
    return Msg("uno");
  });
  // With the local pointer gone, the copy captured by the stored callback is the only owner left,
  // so the weak pointer tells whether that callback is still alive.
  first.reset();
  EXPECT_FALSE(watch.expired());  // the stored callback keeps what it captured
  // Installing the second handler must destroy the first one along with its captures. If handlers
  // piled up, or the old one lingered, watch would not expire.
  v = std::move(v).on_click_at(
      [](float x, float y, float w, float h) { return std::optional<Msg>(Msg(std::to_string(x + y + w + h))); });
  EXPECT_TRUE(watch.expired());
  // The four arguments arrive in order and add up to 10, which to_string writes the same way for
  // the expected value.
  std::optional<AnyMsg> m = (*v.node.rare->on_click_at)(1, 2, 3, 4);
  ASSERT_TRUE(m);
  EXPECT_EQ(m->get<Msg>()->text, std::to_string(10.0F));
}

TEST(ViewBuilders, CallbacksAreSharedByReferenceCount) {
  Callback<PaintSig> painter = make_callback<PaintSig>(
      [](vistral_raster::Scene&, vistral_text::Typesetter&, vistral_layout::Rect) {});
  V a = V::make().paint_with(painter);
  V b = V::make().paint_with(painter).paint_over(painter);
  EXPECT_EQ(a.node.painter, painter);
  EXPECT_EQ(b.node.rare->over_painter, painter);
  // The four owners are the local variable, a's painter, and b's painter and over_painter. Passing
  // a ready-made callback shares it and does not wrap it in a new one.
  EXPECT_EQ(painter.use_count(), 4);
  // A typed handler made once can be shared the same way.
  Callback<DropSig> drop = typed_callback<DropSig, Msg>(
      [](std::uint64_t payload) { return std::optional<Msg>(Msg(std::to_string(payload))); });
  V c = V::make().on_drop(drop);
  EXPECT_EQ(c.node.rare->on_drop, drop);
  EXPECT_EQ((*drop)(42)->get<Msg>()->text, "42");
  // A handler that returns nullopt sends no message. The typed wrapper must pass that on as an
  // empty optional, not as a box with nothing in it.
  EXPECT_FALSE((*typed_callback<DropSig, Msg>([](std::uint64_t) -> std::optional<Msg> {
    return std::nullopt;
  }))(1));
}

// Builders accept only functions of the right form.
template <class F>
concept ClickAtAccepts = requires(V v, F f) { std::move(v).on_click_at(f); };
TEST(ViewBuilders, HandlerFormsAreCheckedAtCompileTime) {
  auto returns_msg = [](float, float, float, float) { return Msg("m"); };
  auto returns_opt = [](float, float, float, float) -> std::optional<Msg> { return {}; };
  auto returns_int = [](float, float, float, float) { return 3; };
  auto wrong_args = [](int) -> std::optional<Msg> { return {}; };
  static_assert(ClickAtAccepts<decltype(returns_msg)>);
  static_assert(ClickAtAccepts<decltype(returns_opt)>);
  static_assert(!ClickAtAccepts<decltype(returns_int)>);
  static_assert(!ClickAtAccepts<decltype(wrong_args)>);
  // The handler returns a plain Msg, yet the stored callback gives back an optional AnyMsg, the
  // same form as for handlers that may return nothing.
  V v = V::make().on_click_at(returns_msg);
  EXPECT_EQ((*v.node.rare->on_click_at)(0, 0, 0, 0)->get<Msg>()->text, "m");
}

TEST(ViewBuilders, ScrollRestAndBuildersLiftTheirTypedResults) {
  V v = V::make()
            .on_scroll_rest([](float dx, float dy) {
              return ScrollRest<Msg>{Msg("rueda"), dx * 0.5F, dy - 1.0F};
            })
            .layout_builder([](float w, float h) {
              return V::make().text(std::to_string(static_cast<int>(w + h)), 10.0F, kInk);
            })
            .memo(9, 2, [] { return V::make().background(kInk); });
  // The typed result comes back with its message boxed and its numbers unchanged: 4 × 0.5 = 2 and
  // 3 − 1 = 2.
  ScrollRest<AnyMsg> r = (*v.node.rare->on_scroll_rest)(4.0F, 3.0F);
  EXPECT_EQ(r.message->get<Msg>()->text, "rueda");
  EXPECT_EQ(r.rest_x, 2.0F);
  EXPECT_EQ(r.rest_y, 2.0F);
  // The builder lambda returns a typed view, but the stored callback gives a plain ViewNode. The
  // sizes reach it as arguments: 30 + 12 makes the text "42".
  ViewNode built = (*v.node.rare->layout_builder)(30.0F, 12.0F);
  ASSERT_TRUE(built.text);
  EXPECT_EQ(built.text->content, "42");
  ASSERT_TRUE(v.node.rare->memo);
  EXPECT_EQ(v.node.rare->memo->key, 9U);
  EXPECT_EQ(v.node.rare->memo->version, 2U);
  EXPECT_EQ((*v.node.rare->memo->builder)().background, kInk);
}

// The three builders share key, duration, easing and the fade on entering. animated_inout also
// turns on the exit, and animated_enter_from also sets the starting transform. Everything else in
// the spec must stay unset.
TEST(ViewBuilders, AnimationBuildersStoreTheEaseOutCubicSpec) {
  using std::chrono::milliseconds;
  const Affine from = Affine::translate(0, 40);
  struct Case {
    V view;
    bool exit;
    std::optional<Affine> enter_from;
  };
  Case cases[] = {
      {V::make().animated_enter(5, milliseconds(300)), false, std::nullopt},
      {V::make().animated_inout(5, milliseconds(300)), true, std::nullopt},
      {V::make().animated_enter_from(5, milliseconds(300), from), false, from},
  };
  for (const Case& c : cases) {
    const AnimSpec& a = *c.view.node.rare->enter_exit;
    EXPECT_EQ(a.key, 5U);
    EXPECT_EQ(a.duration, milliseconds(300));
    EXPECT_EQ(a.easing, &anim::ease_out_cubic);
    EXPECT_TRUE(a.enter);
    EXPECT_TRUE(a.fade_in);
    EXPECT_EQ(a.exit, c.exit);
    EXPECT_EQ(a.enter_from, c.enter_from);
    EXPECT_FALSE(a.content_key || a.exit_to || a.underlay || a.hold);
  }
}

// The curve is 1 − (1 − t)³, so t = 0.5 gives 1 − 0.125 = 0.875. Input outside 0 to 1 is clamped.
// NaN counts as the start, 0, whereas for alpha it becomes 1.
TEST(CompositorAnim, EaseOutCubic) {
  const std::pair<float, float> cases[] = {{-0.5F, 0.0F}, {0.0F, 0.0F}, {0.5F, 0.875F},
                                           {1.0F, 1.0F},  {2.0F, 1.0F}, {std::nanf(""), 0.0F}};
  for (auto [t, want] : cases) EXPECT_FLOAT_EQ(anim::ease_out_cubic(t), want) << t;
}

// Seven nodes: the root, its three children and the middle child's three. Two have a rare part,
// from focus_id and tooltip; the background is inline and does not count.
TEST(ViewCenso, CountsNodesAndRareParts) {
  V tree = V::make().children(
      V::make().focus_id(1),
      V::make().children(V::make(), V::make().tooltip("t"), V::make().background(kInk)),
      V::make());
  // censo_rec adds to the pair it is given and never clears it, so the caller must start from
  // zeros.
  std::pair<std::size_t, std::size_t> counts{0, 0};
  censo_rec(tree, counts);
  EXPECT_EQ(counts, (std::pair<std::size_t, std::size_t>{7, 2}));
  // The counts add up across calls.
  censo_rec(tree, counts);
  EXPECT_EQ(counts, (std::pair<std::size_t, std::size_t>{14, 4}));
}

// The census counts rare parts that exist, not the attributes set in them. Resetting the last
// attribute leaves the part in place, empty but still counted.
TEST(ViewCenso, AViewWhoseOnlyRareAttributeWasResetKeepsItsRarePart) {
  V v = V::make().focus_id(3);
  v.rare_mut().focus_id.reset();
  ASSERT_TRUE(v.node.rare);
  EXPECT_FALSE(v.node.rare->focus_id);
  std::pair<std::size_t, std::size_t> counts{0, 0};
  censo_rec(v, counts);
  EXPECT_EQ(counts.second, 1U);
  // Inline attributes never create it.
  std::pair<std::size_t, std::size_t> none{0, 0};
  censo_rec(V::make().background(kInk).radius(4).alpha(0.5F), none);
  EXPECT_EQ(none.second, 0U);
}

TEST(ViewChildren, ReplaceTheOldOnesInOrder) {
  std::vector<V> kids;
  kids.push_back(V::make().tooltip("a"));
  kids.push_back(V::make().tooltip("b"));
  // The second call drops the three earlier children instead of appending to them. The tooltips
  // then show that the new ones keep the vector's order.
  V v = V::make().children(V::make(), V::make(), V::make()).children(std::move(kids));
  ASSERT_EQ(v.node.children.size(), 2U);
  EXPECT_EQ(*v.node.children[0].rare->tooltip, "a");
  EXPECT_EQ(*v.node.children[1].rare->tooltip, "b");
}

TEST(ViewChildren, SurviveAssigningAViewAChainOfItself) {
  V v = V::make().children(V::make(), V::make()).background(kInk);
  // The chain starts from v and is assigned back to v. Should the builder return a reference to v
  // itself, this is a self-move, which can leave a vector empty, so the children and the
  // background are checked afterwards.
  v = std::move(v).alpha(0.5F);  // a conditional attribute added after the children
  // A second round, this time with an attribute kept in the rare part, must preserve the alpha set
  // just before as well.
  v = std::move(v).repaint_boundary(7);
  ASSERT_EQ(v.node.children.size(), 2U);
  EXPECT_EQ(v.node.background, kInk);
  EXPECT_EQ(v.node.alpha, 0.5F);
  EXPECT_EQ(v.node.rare->repaint_boundary, 7U);
}

}  // namespace
}  // namespace vistral_compositor
