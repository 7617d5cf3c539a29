#include "vistral_widget_toast/toast.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "vistral_compositor/anim.hpp"
#include "vistral_compositor/render/medicion.hpp"
#include "vistral_icons/icon_view.hpp"
#include "vistral_raster/scene.hpp"
#include "vistral_widget_testing/inspect.hpp"
#include "vistral_widget_testing/paint.hpp"
#include "vistral_widget_testing/raster.hpp"

namespace vistral_widget_toast {
namespace {

using vistral_compositor::Role;
using vistral_compositor::View;
using vistral_icons::Icon;
using vistral_layout::Rect;
using vistral_layout::flex::AlignItems;
using vistral_layout::flex::Dimension;
using vistral_layout::flex::FlexDirection;
using vistral_layout::flex::LengthPercentage;
using vistral_raster::Color;
using vistral_widget_testing::LaidOut;
using vistral_widget_testing::Msg;
using vistral_widget_testing::Node;
using vistral_widget_testing::SmallRaster;

Color rgb8(int r, int g, int b, float a = 1.0F) {
  return {static_cast<float>(r) / 255.0F, static_cast<float>(g) / 255.0F, static_cast<float>(b) / 255.0F, a};
}

Toast toast(std::string text, std::uint64_t id, ToastKind kind = ToastKind::Info) {
  return Toast{std::move(text), {}, std::chrono::steady_clock::now() + std::chrono::seconds(4), id, kind};
}

Msg dismiss(std::uint64_t id) { return Msg("dismiss", static_cast<double>(id)); }

std::vector<std::pair<std::string, Msg>> two_actions() {
  return {{"Deshacer", Msg("undo")}, {"Ver", Msg("show")}};
}

// A column as the application's overlay stacks its cards, w px wide.
View<Msg> column_of(std::vector<View<Msg>> cards) {
  vistral_layout::Style s;
  s.flex_direction = FlexDirection::Column;
  s.size = {Dimension::percent(1.0F), Dimension::percent(1.0F)};
  s.padding = {LengthPercentage::length(10.0F), LengthPercentage::length(10.0F), LengthPercentage::length(10.0F),
               LengthPercentage::length(10.0F)};
  s.gap.height = LengthPercentage::length(8.0F);
  return View<Msg>::make().style(s).children(std::move(cards));
}

// What a click at (x, y) sends: the handler of the last node in pre-order (the topmost drawn)
// whose rectangle holds the point.
std::optional<Msg> click_at(const LaidOut& laid, float x, float y) {
  std::optional<Msg> got;
  for (std::size_t i = 0; i < laid.mounted.nodes.size(); ++i) {
    const Rect& r = laid.rects[i];
    const auto& click = laid.mounted.nodes[i].on_click;
    if (click && x >= r.x && x < r.x + r.width && y >= r.y && y < r.y + r.height) got = *click->get<Msg>();
  }
  return got;
}

TEST(ToastKinds, ColoursAndIconPerKind) {
  const struct {
    ToastKind kind;
    Color card, accent;
    Icon icon;
  } cases[] = {
      {ToastKind::Info, rgb8(28, 56, 88), rgb8(180, 220, 250), Icon::Info},
      {ToastKind::Success, rgb8(28, 72, 44), rgb8(180, 240, 200), Icon::Check},
      {ToastKind::Warning, rgb8(88, 64, 20), rgb8(250, 220, 160), Icon::Warning},
      {ToastKind::Error, rgb8(96, 32, 32), rgb8(250, 200, 200), Icon::Error},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.kind));
    EXPECT_EQ(toast_look(c.kind), (ToastLook{c.card, c.accent, c.icon}));
    const auto view = single_toast_view<Msg>(toast("hola", 1, c.kind), dismiss(1), {});
    const Node card(view);
    Color bg = c.card;
    bg.a = 245.0F / 255.0F;
    EXPECT_EQ(card.background(), bg);
    EXPECT_EQ(card.child(0).background(), c.accent);
    EXPECT_EQ(card.child(2).child(0).text_spec()->colour, c.accent);
    // The icon leaf strokes the kind's icon in the accent colour at 1.6.
    vistral_raster::Scene direct;
    vistral_icons::paint_icon(direct, Rect{0, 0, 24, 24}, c.icon, c.accent, 1.6F);
    const vistral_raster::Scene drawn = vistral_widget_testing::run_painter(card.child(1).child(0), Rect{0, 0, 24, 24});
    EXPECT_EQ(drawn.encoding().path_data, direct.encoding().path_data);
    EXPECT_EQ(drawn.encoding().draw_data, direct.encoding().draw_data);
  }
  EXPECT_EQ(sizeof(ToastKind), 1U);
  EXPECT_EQ(toast_look(static_cast<ToastKind>(9)), toast_look(ToastKind::Info));
}

TEST(ToastCard, ContainerLookAnimationAndDismiss) {
  const auto view = single_toast_view<Msg>(toast("Pieza generada · 212 notas", 42, ToastKind::Success), dismiss(42), {});
  const Node card(view);
  const auto& s = card.style();
  EXPECT_EQ(s.size.width, Dimension::percent(1.0F));
  EXPECT_TRUE(s.size.height.is_auto());
  EXPECT_EQ(s.min_size.height, Dimension::length(44.0F));
  EXPECT_EQ(s.padding.right, LengthPercentage::length(12.0F));
  EXPECT_EQ(s.padding.left, LengthPercentage::length(0.0F));
  EXPECT_EQ(s.padding.top, LengthPercentage::length(0.0F));
  EXPECT_EQ(s.gap.width, LengthPercentage::length(10.0F));
  EXPECT_EQ(s.flex_shrink, 0.0F);
  EXPECT_EQ(s.align_items, AlignItems::Center);
  EXPECT_EQ(s.flex_direction, FlexDirection::Row);
  EXPECT_EQ(card.radius(), 8.0);
  EXPECT_EQ(card.shadow(), (vistral_compositor::Shadow{{0, 0, 0, 84.0F / 255.0F}, 18.0, 0.0, 8.0, 0.0}));
  const auto anim = card.enter_exit();
  ASSERT_TRUE(anim);
  EXPECT_EQ(anim->key, 42U);
  EXPECT_EQ(anim->duration, std::chrono::milliseconds(160));
  EXPECT_EQ(anim->easing, &vistral_compositor::anim::ease_out_cubic);
  EXPECT_TRUE(anim->enter);
  EXPECT_TRUE(anim->exit);
  EXPECT_EQ(card.role(), Role::Alert);
  EXPECT_EQ(card.label(), "Pieza generada · 212 notas");
  EXPECT_EQ(card.click(), dismiss(42));
  EXPECT_EQ(card.click(), dismiss(42));  // a stored message fires again and again
}

TEST(ToastCard, StripeIconAndMessageWithoutActions) {
  const auto view = single_toast_view<Msg>(toast("Guardado", 3), dismiss(3), {});
  const Node card(view);
  ASSERT_EQ(card.child_count(), 3U);

  const Node stripe = card.child(0);
  EXPECT_EQ(stripe.style().size.width, Dimension::length(3.0F));
  EXPECT_TRUE(stripe.style().size.height.is_auto());
  EXPECT_EQ(stripe.style().align_self, AlignItems::Stretch);  // the card's whole height
  EXPECT_EQ(stripe.style().flex_shrink, 0.0F);
  EXPECT_EQ(stripe.radius(), 0.0);
  EXPECT_EQ(stripe.child_count(), 0U);

  const Node icon_box = card.child(1);
  EXPECT_EQ(icon_box.style().size.width, Dimension::length(24.0F));
  EXPECT_EQ(icon_box.style().size.height, Dimension::length(24.0F));
  EXPECT_EQ(icon_box.style().flex_shrink, 0.0F);
  ASSERT_EQ(icon_box.child_count(), 1U);
  EXPECT_EQ(icon_box.child(0).style(), vistral_icons::icon_view_style());

  const Node message = card.child(2);
  EXPECT_EQ(message.style().size.width, Dimension::percent(1.0F));
  EXPECT_TRUE(message.style().size.height.is_auto());
  EXPECT_EQ(message.style().align_self, AlignItems::Stretch);
  EXPECT_EQ(message.style().padding.top, LengthPercentage::length(8.0F));
  EXPECT_EQ(message.style().padding.bottom, LengthPercentage::length(8.0F));
  EXPECT_EQ(message.style().flex_grow, 1.0F);
  EXPECT_EQ(message.style().align_items, AlignItems::Center);
  // A word that cannot break never holds the cell wider than its room; the cell cuts it.
  EXPECT_EQ(message.style().min_size.width, Dimension::length(0.0F));
  EXPECT_TRUE(message.clip_children());
  // The text is a full-width leaf the cell centres vertically.
  ASSERT_EQ(message.child_count(), 1U);
  const Node text = message.child(0);
  EXPECT_EQ(text.text(), "Guardado");
  EXPECT_EQ(text.style().size.width, Dimension::percent(1.0F));
  EXPECT_TRUE(text.style().size.height.is_auto());
  ASSERT_NE(text.text_spec(), nullptr);
  EXPECT_EQ(text.text_spec()->size, 12.0F);
  EXPECT_EQ(text.text_spec()->align, vistral_text::TextAlign::Start);
  EXPECT_EQ(text.text_spec()->max_lines, std::optional<std::size_t>(3));
  EXPECT_TRUE(text.text_spec()->ellipsis);
  EXPECT_TRUE(text.handlers().empty());
  for (const Node& n : card.children()) {
    EXPECT_TRUE(n.handlers().empty()) << n.path();
    EXPECT_EQ(n.role(), Role::None) << n.path();
  }
}

TEST(ToastCard, OneButtonPerActionInOrder) {
  const auto view = single_toast_view<Msg>(toast("Pista borrada", 8, ToastKind::Warning), dismiss(8), two_actions());
  const Node card(view);
  ASSERT_EQ(card.child_count(), 5U);
  const Color accent = toast_look(ToastKind::Warning).accent;
  const struct {
    const char* label;
    Msg message;
  } want[] = {{"Deshacer", Msg("undo")}, {"Ver", Msg("show")}};
  for (std::size_t i = 0; i < 2; ++i) {
    const Node b = card.child(3 + i);
    SCOPED_TRACE(b.path());
    EXPECT_EQ(b.text(), want[i].label);
    EXPECT_EQ(b.click(), want[i].message);
    EXPECT_EQ(b.style().size.width, Dimension::auto_());
    EXPECT_EQ(b.style().size.height, Dimension::length(26.0F));
    EXPECT_EQ(b.style().padding.left, LengthPercentage::length(10.0F));
    EXPECT_EQ(b.style().padding.right, LengthPercentage::length(10.0F));
    EXPECT_EQ(b.style().flex_shrink, 0.0F);
    EXPECT_EQ(b.style().align_items, AlignItems::Center);
    EXPECT_EQ(b.radius(), 6.0);
    EXPECT_EQ(b.background(), (Color{1, 1, 1, 30.0F / 255.0F}));
    EXPECT_FALSE(b.hover_background());
    ASSERT_NE(b.text_spec(), nullptr);
    EXPECT_EQ(b.text_spec()->size, 11.0F);
    EXPECT_EQ(b.text_spec()->colour, accent);
    EXPECT_EQ(b.text_spec()->align, vistral_text::TextAlign::Center);
    EXPECT_EQ(b.role(), Role::None);
    EXPECT_FALSE(b.label());
  }
}

// A card is 44 px for a message of one or two lines; three lines make it taller with 8 px kept
// above and below them (the stripe and the cell along), and more than three are cut to three
// with "…" at the end, so no message spills out of its card or pushes the others off the window.
TEST(ToastCard, FortyFourPixelsHighOrTallEnoughForThreeLinesWithTheirPadding) {
  std::string long_text;
  for (int i = 0; i < 60; ++i) long_text += "no se pudo importar ";
  const std::string tres = "no se pudo abrir /home/ana/música/sesiones de marzo/keep_on_rolling.mid: "
                           "el archivo termina antes de la pista 2 — se muestra la demo";
  const float linea = 12.0F * 1.2F;
  struct Caso {
    std::string text;
    std::size_t lines;
  };
  for (const Caso& c : {Caso{"ok", 1}, Caso{std::string(), 1}, Caso{tres, 3}, Caso{long_text, 3}}) {
    SCOPED_TRACE(c.text.size());
    const auto view = single_toast_view<Msg>(toast(c.text, 1, ToastKind::Error), dismiss(1), {});
    const Node text = Node(view).child(2).child(0);
    const LaidOut laid = vistral_widget_testing::lay_out(
        column_of([&] {
          std::vector<View<Msg>> v;
          v.push_back(single_toast_view<Msg>(toast(c.text, 1, ToastKind::Error), dismiss(1), {}));
          return v;
        }()),
        420, 300);
    const vistral_text::Layout shown = vistral_widget_testing::shown_text(laid, text);
    EXPECT_EQ(shown.line_count(), c.lines) << shown.text();
    // The lines' own height (the font's line boxes round it up a little over 1.2 × 12 per line).
    EXPECT_GE(shown.height(), static_cast<float>(c.lines) * linea);
    EXPECT_LT(shown.height(), static_cast<float>(c.lines + 1) * linea);
    const float alto = std::fmax(44.0F, shown.height() + 16.0F);
    // Node 1 is the card, 2 the stripe, 3 the icon box, 5 the message, 6 its text.
    EXPECT_NEAR(laid.rect(1).height, alto, 0.01F);
    EXPECT_EQ(laid.rect(1).y, 10.0F);
    EXPECT_EQ(laid.rect(2).height, laid.rect(1).height);
    EXPECT_NEAR(laid.rect(3).y + 12.0F, 10.0F + alto / 2.0F, 0.5F);  // the icon centred
    // The message takes what is left: 400 − 12 − 3 − 24 − 2 × 10, and the card's height.
    EXPECT_EQ(laid.rect(5).x, 57.0F);
    EXPECT_EQ(laid.rect(5).width, 341.0F);
    EXPECT_EQ(laid.rect(5).height, laid.rect(1).height);
    EXPECT_EQ(laid.rect(6).width, 341.0F);
    // Its lines centred in the cell, at least 8 px from the card's top and bottom.
    const Rect t = laid.rect(6);
    EXPECT_NEAR(t.y + t.height / 2.0F, 10.0F + alto / 2.0F, 0.5F);
    EXPECT_GE(t.y, 10.0F + 8.0F - 0.01F);
    EXPECT_LE(t.y + shown.height(), 10.0F + alto - 8.0F + 0.01F);
    if (c.text == long_text) {
      EXPECT_TRUE(shown.text().ends_with("\u2026")) << shown.text();
      EXPECT_EQ(Node(view).label(), long_text);  // a screen reader reads it all
    }
    if (c.lines == 3) {
      const SmallRaster r(vistral_widget_testing::paint_frame(laid), 420, 100, {0.07F, 0.08F, 0.11F, 1.0F});
      r.save_png(c.text == tres ? "three-lines" : "more-than-three-lines", 2);
      // No text ink in the 8 px above and below the lines.
      std::size_t ink = 0;
      for (std::uint32_t y : {11U, 12U, 13U, 14U, 15U, static_cast<std::uint32_t>(10.0F + alto) - 6U,
                              static_cast<std::uint32_t>(10.0F + alto) - 4U})
        for (std::uint32_t x = 60; x < 390; ++x) ink += r.at(x, y)[0] > 180 ? 1 : 0;
      EXPECT_EQ(ink, 0U);
    }
  }
}

TEST(ToastCard, ClickOnAButtonSendsItsActionElsewhereTheDismiss) {
  std::vector<View<Msg>> cards;
  cards.push_back(single_toast_view<Msg>(toast("Pista borrada", 8, ToastKind::Error), dismiss(8), two_actions()));
  const LaidOut laid = vistral_widget_testing::lay_out(column_of(std::move(cards)), 420, 100);
  const Rect undo = laid.rect(7);
  const Rect show = laid.rect(8);
  EXPECT_EQ(undo.height, 26.0F);
  EXPECT_EQ(undo.y, 19.0F);  // centred in the 44 px card
  EXPECT_LT(undo.x + undo.width, show.x);
  EXPECT_EQ(show.x + show.width, 398.0F);  // 12 px from the card's right edge
  const Rect message = laid.rect(5);
  EXPECT_EQ(message.x + message.width + 10.0F, undo.x);  // the message gave way to the buttons

  EXPECT_EQ(click_at(laid, undo.x + 4, undo.y + 13), Msg("undo"));
  EXPECT_EQ(click_at(laid, show.x + show.width - 2, show.y + 2), Msg("show"));
  EXPECT_EQ(click_at(laid, message.x + 20, 30), dismiss(8));  // the text
  EXPECT_EQ(click_at(laid, 11, 30), dismiss(8));              // the stripe
  EXPECT_EQ(click_at(laid, 30, 30), dismiss(8));              // the icon
  EXPECT_EQ(click_at(laid, undo.x + 4, 12), dismiss(8));      // above a button, still the card
  EXPECT_EQ(click_at(laid, 404, 30), dismiss(8));             // the right padding
  EXPECT_FALSE(click_at(laid, 200, 70));                      // below the card
}

// A message without a break point (a run of one letter, a long path) stays inside its cell, and
// the buttons keep their place inside the card, where they can be seen and clicked.
TEST(ToastCard, UnbreakableMessageLeavesTheButtonsInsideTheCard) {
  const std::string text(400, 'x');
  std::vector<View<Msg>> cards;
  cards.push_back(single_toast_view<Msg>(toast(text, 8, ToastKind::Error), dismiss(8), two_actions()));
  const LaidOut laid = vistral_widget_testing::lay_out(column_of(std::move(cards)), 420, 100);
  const Rect card = laid.rect(1);
  ASSERT_EQ(card, (Rect{10, 10, 400, 44}));
  const Rect message = laid.rect(5);
  const Rect line = laid.rect(6);
  const Rect undo = laid.rect(7);
  const Rect show = laid.rect(8);
  // Exactly the places the buttons take with a short message.
  EXPECT_EQ(show.x + show.width, 398.0F);
  EXPECT_EQ(undo.y, 19.0F);
  EXPECT_LT(undo.x + undo.width, show.x);
  EXPECT_EQ(message.x, 57.0F);
  EXPECT_EQ(message.x + message.width + 10.0F, undo.x);
  EXPECT_EQ(line.x, message.x);
  EXPECT_EQ(line.width, message.width);
  EXPECT_EQ(click_at(laid, undo.x + 4, undo.y + 13), Msg("undo"));
  EXPECT_EQ(click_at(laid, show.x + show.width - 2, show.y + 2), Msg("show"));

  const SmallRaster r(vistral_widget_testing::paint_frame(laid), 420, 64, {0.07F, 0.08F, 0.11F, 1.0F});
  r.save_png("unbreakable", 2);
  // The text's light ink fills the cell and stops at its edge: none in the gap before the
  // first button, none over the buttons' own fills beyond their labels.
  const auto light = [&](std::uint32_t x0, std::uint32_t x1) {
    std::size_t n = 0;
    for (std::uint32_t y = 12; y < 52; ++y)
      for (std::uint32_t x = x0; x < x1; ++x)
        if (r.at(x, y)[0] > 180) ++n;
    return n;
  };
  const auto px = [](float v) { return static_cast<std::uint32_t>(v); };
  EXPECT_GT(light(px(message.x), px(message.x + message.width)), 200U);
  EXPECT_EQ(light(px(message.x + message.width) + 1, px(undo.x)), 0U);
  EXPECT_EQ(light(px(undo.x + undo.width) + 1, px(show.x)), 0U);
  EXPECT_EQ(light(px(show.x + show.width) + 1, 420), 0U);
  // Each button shows its own label and is not covered by the message.
  EXPECT_TRUE(r.texel_near(px(undo.x) + 2, px(undo.y) + 2, r.at(px(show.x) + 2, px(show.y) + 2), 3));
}

// A toast that names a file by its whole path keeps to one line with the file name in view: the
// path gives way from its start, as the side panels' path labels do; its label stays whole.
TEST(ToastCard, APathLabelKeepsItsFileNameInViewOnOneLine) {
  const std::string text = "WAV exportado · /home/ana/música/sesiones de marzo con la banda/keep_on_rolling.wav (4.2s)";
  const auto build = [](const std::string& t, bool path) {
    Toast tt = toast(t, 3, ToastKind::Success);
    tt.path_label = path;
    std::vector<View<Msg>> v;
    v.push_back(single_toast_view<Msg>(tt, dismiss(3), {}));
    return column_of(std::move(v));
  };
  const LaidOut laid = vistral_widget_testing::lay_out(build(text, true), 340, 64);
  const auto view = build(text, true);
  const Node card = Node(view).child(0);
  EXPECT_EQ(card.label(), text);
  const Node line = card.child(2).child(0);
  EXPECT_EQ(line.text(), text) << "the text itself is whole";
  ASSERT_TRUE(line.text_spec()->path_label);
  const Rect box = laid.rect(6);
  const std::string shown = vistral_compositor::render::medicion::shown_path_label(
      vistral_widget_testing::typesetter(), *line.text_spec(), box.width + 1.0F);
  EXPECT_TRUE(shown.starts_with("WAV exportado · \u2026") && shown.ends_with("/keep_on_rolling.wav (4.2s)")) << shown;
  EXPECT_LT(box.height, 2.0F * 12.0F) << "one line";
  // Painted, the card is the one its shortened text would give.
  const SmallRaster got(vistral_widget_testing::paint_frame(laid), 340, 64, {0.07F, 0.08F, 0.11F, 1.0F});
  const SmallRaster want(vistral_widget_testing::paint_frame(vistral_widget_testing::lay_out(build(shown, false), 340, 64)),
                         340, 64, {0.07F, 0.08F, 0.11F, 1.0F});
  got.save_png("path-label", 2);
  std::size_t differing = 0;
  for (std::uint32_t y = 0; y < 64; ++y)
    for (std::uint32_t x = 0; x < 340; ++x) differing += got.at(x, y) != want.at(x, y) ? 1 : 0;
  EXPECT_EQ(differing, 0U);
  // Without the flag the same text wraps in the cell instead.
  const auto plain_view = build(text, false);
  const Node plain = Node(plain_view).child(0).child(2).child(0);
  EXPECT_FALSE(plain.text_spec()->path_label);
}

TEST(ToastList, OneCardPerToastInOrder) {
  const std::vector<Toast> none;
  EXPECT_TRUE(toast_views<Msg>(none, dismiss).empty());

  const std::vector<Toast> list = {toast("uno", 5), toast("dos", 9, ToastKind::Error), toast("tres", 2)};
  const auto cards = toast_views<Msg>(list, dismiss);
  ASSERT_EQ(cards.size(), 3U);
  for (std::size_t i = 0; i < 3; ++i) {
    const Node card(cards[i]);
    EXPECT_EQ(card.label(), list[i].text);
    EXPECT_EQ(card.click(), dismiss(list[i].id));
    EXPECT_EQ(card.enter_exit()->key, list[i].id);
    EXPECT_EQ(card.child_count(), 3U);  // no action buttons
  }
  EXPECT_EQ(Node(cards[1]).background(), rgb8(96, 32, 32, 245.0F / 255.0F));

  // The appending form leaves what was there and adds the cards after it.
  std::vector<View<Msg>> out;
  out.push_back(View<Msg>::make().aria_label("antes"));
  toast_views_into<Msg>(out, std::span<const Toast>(list).subspan(1), [](std::uint64_t id) { return Msg("x", id); });
  ASSERT_EQ(out.size(), 3U);
  EXPECT_EQ(Node(out[0]).label(), "antes");
  EXPECT_EQ(Node(out[1]).label(), "dos");
  EXPECT_EQ(Node(out[2]).click(), Msg("x", 2));
  toast_views_into<Msg>(out, none, dismiss);
  EXPECT_EQ(out.size(), 3U);
}

TEST(ToastCard, PaintedCard) {
  std::vector<View<Msg>> cards;
  cards.push_back(single_toast_view<Msg>(toast("Pista borrada", 8, ToastKind::Error), dismiss(8), two_actions()));
  cards.push_back(single_toast_view<Msg>(toast("WAV importado · 1.0s", 9, ToastKind::Success), dismiss(9), {}));
  const LaidOut laid = vistral_widget_testing::lay_out(column_of(std::move(cards)), 420, 130);
  const SmallRaster r(vistral_widget_testing::paint_frame(laid), 420, 130, {0.07F, 0.08F, 0.11F, 1.0F});
  r.save_png("two-cards", 2);
  // Stripe in the accent, card in its colour at 245/255 over the dark base, a button's lighter
  // fill, and the shadow darkening the base under the last card.
  EXPECT_TRUE(r.texel_near(11, 30, {250, 200, 200, 255}));
  EXPECT_TRUE(r.texel_near(14, 12, {95, 32, 32, 255}, 3));
  const Rect undo = laid.rect(7);
  const auto button = r.at(static_cast<std::uint32_t>(undo.x + 2), static_cast<std::uint32_t>(undo.y + 2));
  EXPECT_GT(button[0], 100);
  EXPECT_LT(button[0], 125);
  const auto shadow = r.at(200, 121);
  EXPECT_LT(shadow[2], r.at(200, 129)[2] + 1);
  EXPECT_LT(shadow[2], 26);  // darker than the base's 28
  // Text is drawn in the accent: the message cell holds light ink.
  const Rect text = laid.rect(6);
  std::size_t light = 0;
  for (std::uint32_t y = 24; y < 40; ++y)
    for (std::uint32_t x = static_cast<std::uint32_t>(text.x); x < static_cast<std::uint32_t>(text.x) + 80; ++x)
      if (r.at(x, y)[0] > 180) ++light;
  EXPECT_GT(light, 20U);
}

}  // namespace
}  // namespace vistral_widget_toast
