// The field's view: its nodes, look, semantics and handlers through the widget test support,
// its painters on small rasters, whole frames laid out and painted, and a typing frame loop.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "fixed_measure.hpp"
#include "vistral_raster/scene.hpp"
#include "vistral_widget_testing/inspect.hpp"
#include "vistral_widget_testing/paint.hpp"
#include "vistral_widget_testing/raster.hpp"
#include "vistral_widget_text_input/view.hpp"

namespace vistral_widget_text_input {
namespace {

using vistral_compositor::CursorShape;
using vistral_compositor::Role;
using vistral_compositor::View;
using vistral_layout::Rect;
using vistral_widget_testing::Handler;
using vistral_widget_testing::LaidOut;
using vistral_widget_testing::Node;
using vistral_widget_testing::PixelBox;
using vistral_widget_testing::SmallRaster;
using vistral_widget_text_editor::entrada::Caracter;

// The application's kind of message: each field's events wrapped in its own variant.
struct FieldMsg {
  std::string field;
  std::optional<TextInputEvent> event;
  bool operator==(const FieldMsg&) const = default;
};
std::ostream& operator<<(std::ostream& os, const FieldMsg& m) { return os << m.field << (m.event ? " event" : ""); }

FieldMsg prompt_event(const TextInputEvent& e) { return FieldMsg{"prompt", e}; }

View<FieldMsg> mapped(const TextInputState& s, bool focused, const TextInputPalette& p = {},
                      std::string_view placeholder = "describe la pieza") {
  return text_input_view_full<FieldMsg>(s, placeholder, focused, p, &prompt_event);
}

bool near(float a, float b) { return std::fabs(a - b) < 1e-6F; }
bool same_colour(const vistral_compositor::Color& a, const vistral_compositor::Color& b) {
  return near(a.r, b.r) && near(a.g, b.g) && near(a.b, b.b) && near(a.a, b.a);
}

TEST(TextInputView, EmptyFieldShowsThePlaceholder) {
  const TextInputState s;
  const TextInputPalette p;
  const View<FieldMsg> v = mapped(s, false, p);
  const Node outer(v);
  EXPECT_EQ(outer.role(), Role::TextInput);
  EXPECT_EQ(outer.value(), std::optional<std::string>(""));
  EXPECT_EQ(outer.description(), std::optional<std::string>("describe la pieza"));
  EXPECT_EQ(outer.cursor(), CursorShape::Text);
  ASSERT_EQ(outer.child_count(), 1U);
  const Node inner = outer.child(0);
  ASSERT_EQ(inner.child_count(), 1U);
  const Node leaf = inner.child(0);
  EXPECT_EQ(leaf.text(), std::optional<std::string>("describe la pieza"));
  EXPECT_TRUE(same_colour(leaf.text_spec()->colour, p.placeholder));
  EXPECT_EQ(leaf.text_spec()->size, 13.0F);
  EXPECT_EQ(leaf.text_spec()->align, vistral_text::TextAlign::Start);
  EXPECT_TRUE(leaf.text_spec()->no_wrap);
}

TEST(TextInputView, TextAndMaskedValues) {
  TextInputState s;
  s.set_text("balada triste");
  const TextInputPalette p;
  {
    const View<FieldMsg> v = mapped(s, false, p);
    const Node outer(v);
    EXPECT_EQ(outer.value(), std::optional<std::string>("balada triste"));
    EXPECT_EQ(outer.description(), std::optional<std::string>(""));
    const Node leaf = outer.child(0).child(0);
    EXPECT_EQ(leaf.text(), std::optional<std::string>("balada triste"));
    EXPECT_TRUE(same_colour(leaf.text_spec()->colour, p.text));
  }
  TextInputState m = TextInputState::new_masked();
  m.set_text("abc");
  const View<FieldMsg> v = mapped(m, true, p);
  const Node outer(v);
  EXPECT_EQ(outer.value(), std::optional<std::string>(""));
  EXPECT_EQ(outer.description(), std::optional<std::string>(""));
  EXPECT_EQ(outer.child(0).child(0).text(), std::optional<std::string>("•••"));
}

TEST(TextInputView, UnfocusedAndFocusedLook) {
  const testing::Fixed10 measure;
  TextInputState s;
  s.set_text(std::string(60, 'x'));  // far wider than the box
  *s.box_width = 200.0F;              // painted before: a focused field would scroll
  const TextInputPalette p;
  struct Case {
    bool focused;
    float border;
    vistral_compositor::Color fill;
    vistral_compositor::Color inner_bg;
    float shadow_alpha;
    double blur;
  };
  for (const Case& c : {Case{false, 1.0F, p.border, p.bg, 44.0F / 255.0F, 4.0},
                        Case{true, 2.0F, p.border_focus, p.bg_focus, 60.0F / 255.0F, 6.0}}) {
    SCOPED_TRACE(c.focused ? "focused" : "not focused");
    const View<FieldMsg> v = mapped(s, c.focused, p);
    const Node outer(v);
    const auto& st = outer.style();
    EXPECT_EQ(st.size.width, vistral_layout::flex::Dimension::percent(1.0F));
    EXPECT_EQ(st.size.height, vistral_layout::flex::Dimension::length(34.0F));
    const auto b = vistral_layout::flex::LengthPercentage::length(c.border);
    EXPECT_EQ(st.padding.left, b);
    EXPECT_EQ(st.padding.right, b);
    EXPECT_EQ(st.padding.top, b);
    EXPECT_EQ(st.padding.bottom, b);
    EXPECT_EQ(outer.radius(), 8.0);
    ASSERT_TRUE(outer.background());
    EXPECT_TRUE(same_colour(*outer.background(), c.fill));
    ASSERT_TRUE(outer.shadow());
    EXPECT_TRUE(near(outer.shadow()->colour.a, c.shadow_alpha));
    EXPECT_EQ(outer.shadow()->colour.r, 0.0F);
    EXPECT_EQ(outer.shadow()->blur, c.blur);
    EXPECT_EQ(outer.shadow()->offset_x, 0.0);
    EXPECT_EQ(outer.shadow()->offset_y, 1.5);
    EXPECT_EQ(outer.shadow()->spread, -1.0);

    const Node inner = outer.child(0);
    EXPECT_TRUE(inner.clip_children());
    EXPECT_EQ(inner.radius(), 7.0);
    EXPECT_TRUE(same_colour(*inner.background(), c.inner_bg));
    EXPECT_EQ(inner.style().padding.left, vistral_layout::flex::LengthPercentage::length(10.0F));
    EXPECT_EQ(inner.style().padding.right, vistral_layout::flex::LengthPercentage::length(10.0F));
    EXPECT_EQ(inner.style().align_items, vistral_layout::flex::AlignItems::Center);
    EXPECT_TRUE(inner.has_painter());  // the gloss
    EXPECT_EQ(inner.has_over_painter(), c.focused);
    const Node leaf = inner.child(0);
    if (c.focused) {
      ASSERT_TRUE(leaf.transform());
      // Inner 200 − 22 = 178; the caret at the end asks for 600 − 178 + 8, clamped to the end.
      EXPECT_EQ(*leaf.transform(), vistral_raster::Affine::translate(-(600.0 - 178.0), 0.0));
    } else {
      EXPECT_FALSE(leaf.transform());
    }
  }
}

TEST(TextInputView, ShadowAlphaSaturatesAndRaisedOffDropsShadowAndGloss) {
  TextInputPalette p;
  p.shadow_alpha = 250;
  EXPECT_EQ(input_shadow(p, true).colour.a, 1.0F);
  EXPECT_EQ(input_shadow(p, false).colour.a, 250.0F / 255.0F);
  p.shadow_alpha = 255;
  EXPECT_EQ(input_shadow(p, true).colour.a, 1.0F);

  const TextInputState s;
  p.raised = false;
  const View<FieldMsg> v = mapped(s, true, p);
  const Node outer(v);
  EXPECT_FALSE(outer.shadow());
  EXPECT_FALSE(outer.child(0).has_painter());
  EXPECT_TRUE(outer.child(0).has_over_painter());
}

TEST(TextInputView, GlossAlphaFollowsTheInnerBackground) {
  EXPECT_NEAR(gloss_alpha({1.0F, 1.0F, 1.0F, 1.0F}), 0.06F, 1e-6F);
  EXPECT_NEAR(gloss_alpha({0.0F, 0.0F, 0.0F, 1.0F}), 0.16F, 1e-6F);
  EXPECT_NEAR(gloss_alpha({0.5F, 0.5F, 0.5F, 1.0F}), 0.11F, 1e-6F);

  // Painted over black: the top row gets the white sheen, the bottom row darkens nothing visible
  // on black, the middle stays black.
  vistral_raster::Scene scene;
  paint_input_gloss(scene, Rect{0, 0, 60, 32}, 7.0, gloss_alpha({0.0F, 0.0F, 0.0F, 1.0F}));
  const SmallRaster r(scene, 60, 32, {0, 0, 0, 1});
  r.save_png("gloss-on-black");
  const int top = r.at(30, 0)[0];
  EXPECT_NEAR(top, 0.16 * 255.0 * (1.0 - 1.0 / 64.0), 4.0);  // the first row's centre, at t ≈ 1/64
  EXPECT_LT(r.at(30, 16)[0], 3);
  // Rounded corners: the corner texel stays clear.
  EXPECT_LT(r.at(0, 0)[0], top / 2);

  vistral_raster::Scene none;
  paint_input_gloss(none, Rect{0, 0, 0, 32}, 7.0, 0.1F);
  paint_input_gloss(none, Rect{0, 0, 60, -1}, 7.0, 0.1F);
  EXPECT_TRUE(SmallRaster(none, 8, 8).blank());
}

TEST(TextInputView, SendSendsOnlyClicks) {
  TextInputState s;
  s.set_text("abc");
  const View<FieldMsg> v =
      build_input<FieldMsg>(s, "", true, TextInputPalette{}, InputHook<FieldMsg>::send(FieldMsg{"focus", {}}));
  const Node outer(v);
  EXPECT_EQ(outer.click<FieldMsg>(), (FieldMsg{"focus", {}}));
  EXPECT_EQ(outer.click<FieldMsg>(), (FieldMsg{"focus", {}}));  // a copy each time
  EXPECT_EQ(outer.handlers(), std::vector<Handler>{Handler::Click});
}

TEST(TextInputView, MapWrapsEveryPointerEvent) {
  const TextInputState s;
  const View<FieldMsg> v = mapped(s, true);
  const Node outer(v);
  EXPECT_EQ(outer.handlers(), (std::vector<Handler>{Handler::ClickAt, Handler::RightClickScreen, Handler::DragAt}));
  EXPECT_EQ(outer.click_at<FieldMsg>(42.0F, 17.0F, 300.0F, 34.0F), prompt_event(TextInputEvent::Click{42.0F}));
  const auto drag = outer.drag_at<FieldMsg>(30.0F, 12.0F, {{5.0F, 1.0F}, {-2.0F, 0.0F}, {0.0F, 3.0F}});
  ASSERT_EQ(drag.moves.size(), 3U);
  EXPECT_EQ(drag.moves[0], prompt_event(TextInputEvent::Drag{30.0F, 5.0F}));
  EXPECT_EQ(drag.moves[1], prompt_event(TextInputEvent::Drag{30.0F, -2.0F}));
  EXPECT_EQ(drag.moves[2], prompt_event(TextInputEvent::Drag{30.0F, 0.0F}));
  EXPECT_EQ(drag.end, prompt_event(TextInputEvent::DragEnd{}));
  EXPECT_EQ(outer.right_click_screen<FieldMsg>(640.0F, 300.0F, 300.0F, 34.0F),
            prompt_event(TextInputEvent::RightClick{640.0F, 300.0F}));

  // A hook made with InputHook::map behaves the same, with any callable.
  const View<FieldMsg> w = build_input<FieldMsg>(
      s, "", false, TextInputPalette{},
      InputHook<FieldMsg>::map([tag = std::string("wav")](const TextInputEvent& e) { return FieldMsg{tag, e}; }));
  EXPECT_EQ(Node(w).click_at<FieldMsg>(1.0F, 1.0F, 10.0F, 10.0F), (FieldMsg{"wav", TextInputEvent::Click{1.0F}}));
}

// The over painter of a focused field run on its own rectangle, with 10 px per character.
struct Painted {
  vistral_raster::Scene scene;
  float box_width = 0.0F;
};
Painted paint_caret(const TextInputState& s, const TextInputPalette& p, Rect rect) {
  const View<FieldMsg> v = mapped(s, true, p);
  Painted out;
  vistral_widget_testing::run_over_painter(Node(v).child(0), out.scene, rect);
  out.box_width = *s.box_width;
  return out;
}

TEST(TextInputView, CaretAndSelectionAtTheClampedLimits) {
  const testing::Fixed10 measure;
  TextInputPalette p;
  p.caret = {1.0F, 0.0F, 0.0F, 1.0F};
  p.selection = {0.0F, 0.0F, 1.0F, 1.0F};
  const Rect rect{0, 0, 60, 30};  // inner box: text between x 10 and 50
  TextInputState s;
  s.set_text("abcdefghij");  // 100 px

  // Never painted: no scroll, so the caret at the end lies right of the box: drawn at 50.
  s.editor.set_caret_at(0, 10);
  {
    const Painted pt = paint_caret(s, p, rect);
    EXPECT_EQ(pt.box_width, 60.0F);  // written by the painter
    const SmallRaster r(pt.scene, 60, 30);
    r.save_png("caret-right-limit");
    EXPECT_TRUE(r.ink_only_inside(PixelBox{50, 7, 52, 23}));
    EXPECT_TRUE(r.texel_near(50, 15, {255, 0, 0, 255}));
    EXPECT_TRUE(r.inked(51, 15));  // 1.5 px wide: half of the next texel
    EXPECT_FALSE(r.inked(50, 6));
    EXPECT_TRUE(r.inked(50, 7));
    EXPECT_TRUE(r.inked(50, 22));
    EXPECT_FALSE(r.inked(50, 23));
  }
  // Painted once (box 60, inner 38): the scroll now brings the caret 8 px inside the right end.
  {
    ASSERT_EQ(s.scroll_x(s.display_text()), 62.0F);  // 100 − 38 + 8 = 70, at most 100 − 38
    const SmallRaster r(paint_caret(s, p, rect).scene, 60, 30);
    EXPECT_TRUE(r.texel_near(48, 15, {255, 0, 0, 255}));  // origin 10 − 62 + 100
  }
  // A selection from the start: its band begins at the left limit, not left of the box.
  s.editor.set_caret_at(0, 0);
  s.editor.extend_selection_to(0, 9);
  p.show_caret = false;
  {
    ASSERT_EQ(s.scroll_x(s.display_text()), 60.0F);  // 90 − 38 + 8
    const SmallRaster r(paint_caret(s, p, rect).scene, 60, 30);
    r.save_png("selection-clamped");
    // Band from max(10 − 60, 10) to 10 − 60 + 90 = 40, selection colour at 0.4 over nothing.
    EXPECT_TRUE(r.ink_only_inside(PixelBox{10, 7, 40, 23}));
    EXPECT_TRUE(r.texel_near(10, 15, {0, 0, 102, 102}));
    EXPECT_TRUE(r.texel_near(39, 15, {0, 0, 102, 102}));
    EXPECT_EQ(r.ink_count(), 30U * 16U);
  }
  // A caret scrolled out to the left is drawn at the left limit.
  p.show_caret = true;
  s.editor.set_caret_at(0, 1);
  *s.box_width = 60.0F;
  {
    TextInputState far = s;
    far.editor.set_caret_at(0, 10);
    const float scroll = far.scroll_x(far.display_text());
    ASSERT_EQ(scroll, 62.0F);
    // The painter keeps the scroll of the frame it was built in: build with the caret at the end,
    // then move the caret to column 1 in that frame's painter.
    CaretPaint cp;
    cp.display = far.display_text();
    cp.caret = 1;
    cp.box_width = far.box_width;
    cp.scroll = scroll;
    cp.caret_colour = p.caret;
    vistral_raster::Scene scene;
    paint_caret_and_selection(scene, vistral_widget_testing::typesetter(), rect, cp);
    const SmallRaster r(scene, 60, 30);
    EXPECT_TRUE(r.ink_only_inside(PixelBox{10, 7, 12, 23}));
    EXPECT_TRUE(r.texel_near(10, 15, {255, 0, 0, 255}));
  }
}

TEST(TextInputView, NarrowBoxDrawsNothing) {
  const testing::Fixed10 measure;
  TextInputState s;
  s.set_text("abc");
  s.select_all();
  for (const float w : {19.0F, 5.0F, 0.0F}) {
    SCOPED_TRACE(w);
    const Painted pt = paint_caret(s, TextInputPalette{}, Rect{3, 0, w, 30});
    EXPECT_EQ(pt.box_width, w);
    EXPECT_TRUE(SmallRaster(pt.scene, 30, 30).blank());
  }
  // Exactly 20 px: both limits at x + 10, the caret drawn there.
  const Painted pt = paint_caret(s, TextInputPalette{}, Rect{3, 0, 20, 30});
  EXPECT_GT(SmallRaster(pt.scene, 30, 30).ink_count(), 0U);
}

TEST(TextInputView, EmptyFocusedFieldHasItsCaretAtTheStart) {
  TextInputState s;
  TextInputPalette p;
  p.caret = {1.0F, 0.0F, 0.0F, 1.0F};
  *s.box_width = 300.0F;
  const View<FieldMsg> v = mapped(s, true, p, std::string(200, 'w'));  // a placeholder far wider than the box
  const Node inner = Node(v).child(0);
  EXPECT_FALSE(inner.child(0).transform());
  vistral_raster::Scene scene;
  vistral_widget_testing::run_over_painter(inner, scene, Rect{0, 0, 300, 30});
  const SmallRaster r(scene, 300, 30);
  EXPECT_TRUE(r.ink_only_inside(PixelBox{10, 7, 12, 23}));
}

// The field laid out in a window and painted as the compositor paints it, with its over painter
// last (the runtime draws over painters above the frame).
SmallRaster frame(View<FieldMsg>&& v, float width, std::string_view name) {
  const LaidOut laid = vistral_widget_testing::lay_out(std::move(v), width, 50);
  vistral_raster::Scene scene = vistral_widget_testing::paint_frame(laid);
  for (std::size_t i = 0; i < laid.mounted.nodes.size(); ++i)
    if (const auto& over = laid.mounted.nodes[i].rare().over_painter)
      (*over)(scene, vistral_widget_testing::typesetter(), laid.rects[i]);
  SmallRaster r(scene, static_cast<std::uint32_t>(width), 50, {0.07F, 0.08F, 0.11F, 1.0F});
  r.save_png(name, 3);
  return r;
}

TEST(TextInputView, PaintedFields) {
  const TextInputPalette p;
  // A focused field with a selection: layout gives the inner box the outer width less the border.
  TextInputState s;
  s.set_text("balada triste en la menor");
  s.editor.set_caret_at(0, 7);
  s.editor.extend_selection_to(0, 13);
  View<FieldMsg> v = mapped(s, true, p);
  const LaidOut laid = vistral_widget_testing::lay_out(mapped(s, true, p), 260, 50);
  EXPECT_EQ(laid.rect(0), (Rect{0, 0, 260, 34}));
  EXPECT_EQ(laid.rect(1), (Rect{2, 2, 256, 30}));
  const Rect leaf = laid.rect(2);
  EXPECT_EQ(leaf.x, 12.0F);
  EXPECT_GE(leaf.width, 236.0F);
  EXPECT_NEAR(leaf.y + leaf.height / 2.0F, 17.0F, 0.5F);  // centred vertically

  const SmallRaster r = frame(std::move(v), 260, "focused-selection");
  EXPECT_EQ(*s.box_width, 256.0F);
  // The border in border_focus at the edge, the inner background inside.
  EXPECT_TRUE(r.texel_near(130, 0, {110, 140, 220, 255}, 3));
  EXPECT_TRUE(r.texel_near(130, 1, {110, 140, 220, 255}, 3));
  // The selection band over "triste" (rows 9 to 24): bluer than the same row right of the text.
  const float x_sel = 12.0F + prefix_width("balada triste", 9);
  const auto band = r.at(static_cast<std::uint32_t>(x_sel), 10);
  EXPECT_GT(band[2], r.at(240, 10)[2] + 15);
  EXPECT_GT(r.at(static_cast<std::uint32_t>(x_sel), 24)[2], r.at(240, 24)[2] + 15);
  EXPECT_LT(r.at(static_cast<std::uint32_t>(x_sel), 26)[2], r.at(240, 26)[2] + 3);
  // Text ink in the text colour somewhere on the middle row, none right of the text.
  const float text_end = 12.0F + prefix_width("balada triste en la menor", 25);
  std::size_t light = 0;
  for (std::uint32_t y = 10; y < 24; ++y)
    for (std::uint32_t x = 12; x < static_cast<std::uint32_t>(text_end); ++x)
      if (r.at(x, y)[0] > 150) ++light;
  EXPECT_GT(light, 40U);
  for (std::uint32_t y = 10; y < 24; ++y)
    for (std::uint32_t x = static_cast<std::uint32_t>(text_end) + 2; x < 250; ++x)
      ASSERT_LT(r.at(x, y)[0], 60) << x << "," << y;

  // An unfocused long text is clipped at the inner box: no text ink over the border.
  TextInputState long_text;
  long_text.set_text(std::string(80, 'M'));
  const SmallRaster u = frame(mapped(long_text, false, p), 200, "unfocused-long");
  for (std::uint32_t y = 8; y < 26; ++y) EXPECT_TRUE(u.texel_near(199, y, {46, 54, 70, 255}, 3)) << y;
  std::size_t m_ink = 0;  // the "M"s run on to the clip
  for (std::uint32_t y = 10; y < 24; ++y)
    for (std::uint32_t x = 150; x < 196; ++x)
      if (u.at(x, y)[0] > 120) ++m_ink;
  EXPECT_GT(m_ink, 20U);

  // The empty field: placeholder colour, caret at the start.
  const TextInputState empty;
  const SmallRaster e = frame(mapped(empty, true, p, "nombre de la sección"), 200, "empty-placeholder");
  EXPECT_TRUE(e.texel_near(12, 17, {214, 222, 232, 255}, 12));
  std::size_t dim = 0;
  for (std::uint32_t y = 10; y < 24; ++y)
    for (std::uint32_t x = 16; x < 120; ++x) {
      const auto c = e.at(x, y);
      EXPECT_LT(c[0], 110) << x << "," << y;  // nothing brighter than the placeholder colour
      if (c[0] > 60) ++dim;
    }
  EXPECT_GT(dim, 30U);
}

TEST(TextInputView, APlaceholderWiderThanTheBoxEndsInAnEllipsis) {
  const std::string hint = "describe la pieza: «balada triste en la menor», «techno oscuro para bailar»…";
  for (const bool focused : {false, true}) {
    SCOPED_TRACE(focused);
    const TextInputState empty;
    const LaidOut laid = vistral_widget_testing::lay_out(mapped(empty, focused, {}, hint), 300, 50);
    const View<FieldMsg> v = mapped(empty, focused, {}, hint);
    const Node leaf = Node(v).child(0).child(0);
    const Rect inner = laid.rect(1);
    const Rect box = laid.rect(leaf);
    EXPECT_LE(box.x + box.width, inner.x + inner.width - 10.0F + 0.01F) << "past the inner padding";
    const vistral_text::Layout shown = vistral_widget_testing::shown_text(laid, leaf);
    EXPECT_EQ(shown.line_count(), 1U);
    EXPECT_LE(shown.width(), box.width + 1.0F);
    const std::string_view text = shown.text();
    EXPECT_TRUE(text.starts_with("describe la pieza")) << text;
    EXPECT_TRUE(text.ends_with("\u2026") && text.size() < hint.size()) << text;
    EXPECT_NEAR(box.y + box.height / 2.0F, 17.0F, 0.5F);  // one line, centred
    frame(mapped(empty, focused, {}, hint), 300, focused ? "placeholder-ellipsis-focused" : "placeholder-ellipsis");
  }
  // A hint that fits is shown whole, and typed text still runs on past the box to be scrolled.
  const TextInputState empty;
  const LaidOut corto = vistral_widget_testing::lay_out(mapped(empty, false, {}, "nombre"), 300, 50);
  const View<FieldMsg> vc = mapped(empty, false, {}, "nombre");
  EXPECT_EQ(vistral_widget_testing::shown_text(corto, Node(vc).child(0).child(0)).text(), "nombre");
  TextInputState largo;
  largo.set_text(hint);
  const LaidOut escrito = vistral_widget_testing::lay_out(mapped(largo, false), 300, 50);
  EXPECT_GT(escrito.rect(2).width, 300.0F);
}

TEST(TextInputView, TypingFrameLoopKeepsTheCaretInsideTheBox) {
  TextInputState s;
  vistral_widget_text_editor_core::clipboard::MemClipboard clip;
  const std::string letters = "la menor triste balada para bailar ";
  float last_scroll = 0.0F;
  for (int i = 0; i < 200; ++i) {
    const std::string ch(1, letters[static_cast<std::size_t>(i) % letters.size()]);
    ASSERT_TRUE(s.handle(TextInputEvent::Key{KeyEvent{Caracter{ch}, ch, {}, false, false}}, clip));
    const std::string display = s.display_text();
    const float scroll = s.scroll_x(display);
    const LaidOut laid = vistral_widget_testing::lay_out(mapped(s, true), 200, 40);
    vistral_raster::Scene scene;
    vistral_raster::Scene over;
    for (std::size_t k = 0; k < laid.mounted.nodes.size(); ++k)
      if (const auto& o = laid.mounted.nodes[k].rare().over_painter)
        (*o)(over, vistral_widget_testing::typesetter(), laid.rects[k]);
    ASSERT_EQ(*s.box_width, 196.0F);
    const float total = prefix_width_m(display, char_count(display), Metricas{});
    const float inner = 196.0F - 22.0F;
    // Never past the end of the text; the caret (at the end) 8 px inside once scrolling starts.
    EXPECT_LE(scroll, std::fmax(total - inner, 0.0F) + 1e-3F) << i;
    EXPECT_GE(scroll, last_scroll - 1e-3F) << i;
    if (i > 0) {
      // The caret's x in the box, from this frame's scroll: inside the visible text area.
      const float caret = 2.0F + 10.0F - scroll + total;
      EXPECT_GE(caret, 12.0F) << i;
      EXPECT_LE(caret, 2.0F + 196.0F - 10.0F) << i;
    }
    if (i == 199) {
      const SmallRaster r(over, 200, 40);
      frame(mapped(s, true), 200, "loop-final");  // to look at
      const auto ink = r.ink_bounds();
      ASSERT_TRUE(ink);
      // The caret sits near the right end of the text area, not clamped against it.
      EXPECT_GE(ink->x0, 170U);
      EXPECT_LE(ink->x1, 188U);
    }
    last_scroll = scroll;
  }
  EXPECT_GT(last_scroll, 500.0F);
  EXPECT_EQ(s.text().size(), 200U);
}

}  // namespace
}  // namespace vistral_widget_text_input
