/*
 * Builds the field as three nested nodes: an outer box whose background shows through its padding
 * as the border, an inner box that clips, and a text leaf shifted by the scroll. input_node reads
 * the state once and hands copies to the paint callbacks, which run later with the laid-out
 * rectangle. When focused, painting stores the box width in the cell that the state's scroll_x
 * reads, so a new width reaches the scroll at the next build. attach_events then turns pointer
 * callbacks into events for the sink.
 */
#include "vistral_widget_text_input/view.hpp"

#include <algorithm>
#include <cmath>

#include "vistral_raster/scene.hpp"

namespace vistral_widget_text_input {

namespace {

using vistral_compositor::AnyMsg;
using vistral_compositor::Callback;
using vistral_compositor::PaintSig;
using vistral_layout::flex::AlignItems;
using vistral_layout::flex::Dimension;
using vistral_layout::flex::LengthPercentage;
using vistral_raster::Affine;
using vistral_raster::Brush;
using vistral_raster::FillRule;

// The field's record carries no message until the typed front adds its handlers.
struct NoMsg {};
using V = vistral_compositor::View<NoMsg>;

constexpr float kPadding = 10.0F;     // inner box, left and right
constexpr float kBandHeight = 16.0F;  // selection band and caret
constexpr float kCaretWidth = 1.5F;
constexpr float kTextSize = 13.0F;

vistral_layout::Style outer_style(float border) {
  vistral_layout::Style s;
  s.size = {Dimension::percent(1.0F), Dimension::length(34.0F)};
  const LengthPercentage b = LengthPercentage::length(border);
  s.padding = {b, b, b, b};
  return s;
}

vistral_layout::Style inner_style() {
  vistral_layout::Style s;
  s.size = {Dimension::percent(1.0F), Dimension::percent(1.0F)};
  s.padding.left = LengthPercentage::length(kPadding);
  s.padding.right = LengthPercentage::length(kPadding);
  s.align_items = AlignItems::Center;
  return s;
}

// The text fills the box and grows past it with a longer text: one line that the scroll moves
// and the inner box clips, never wrapped.
vistral_layout::Style leaf_style() {
  vistral_layout::Style s;
  s.min_size.width = Dimension::percent(1.0F);
  s.flex_shrink = 0.0F;
  return s;
}

Color with_alpha(Color c, float a) {
  c.a = a;
  return c;
}

vistral_raster::Rect band(double x0, double y0, double x1, double height) { return {x0, y0, x1, y0 + height}; }

}  // namespace

// The weights add up to 1, so with channels from 0 to 1 white gives 0.06 and black 0.16: a darker
// background gets a stronger gloss. The 0.18 cap matters only for channels outside that range.
float gloss_alpha(const Color& c) {
  const float l = 0.2126F * c.r + 0.7152F * c.g + 0.0722F * c.b;
  return std::fmin(0.06F + 0.1F * (1.0F - l), 0.18F);
}

vistral_compositor::Shadow input_shadow(const TextInputPalette& p, bool focused) {
  // In int: a palette alpha near 255 must not wrap round when the focus adds 16.
  const int alpha = focused ? std::min(static_cast<int>(p.shadow_alpha) + 16, 255) : static_cast<int>(p.shadow_alpha);
  return vistral_compositor::Shadow{Color{0.0F, 0.0F, 0.0F, static_cast<float>(alpha) / 255.0F},
                                    focused ? p.shadow_blur * 1.5 : p.shadow_blur, 0.0, p.shadow_dy, -1.0};
}

// Lays a vertical gradient over the rectangle: white at the given alpha on top, fading to nothing
// at half height, then a faint black towards the bottom.
void paint_input_gloss(vistral_raster::Scene& scene, const vistral_layout::Rect& rect, double radius, float alpha) {
  if (!(rect.width > 0.0F && rect.height > 0.0F)) return;
  const double x0 = rect.x;
  const double y0 = rect.y;
  const double w = rect.width;
  const double h = rect.height;
  // A corner cannot exceed half the shorter side: radius 40 in a 100 by 30 box becomes 15. A
  // negative radius counts by its size.
  const double r = std::fmin(std::fabs(radius), std::fmin(w, h) / 2.0);
  vistral_raster::Gradient g;
  g.kind = vistral_raster::LinearGradient{{x0, y0}, {x0, y0 + h}};
  g.stops = {{0.0F, Color{1.0F, 1.0F, 1.0F, alpha}},
             {0.5F, Color{1.0F, 1.0F, 1.0F, 0.0F}},
             {1.0F, Color{0.0F, 0.0F, 0.0F, 20.0F / 255.0F}}};
  scene.fill(FillRule::NonZero, Affine::identity(), Brush{std::move(g)}, std::nullopt,
             vistral_raster::RoundedRect{{x0, y0, x0 + w, y0 + h}, vistral_raster::RoundedRectRadii::all(r)});
}

void paint_caret_and_selection(vistral_raster::Scene& scene, vistral_text::Typesetter& ts,
                               const vistral_layout::Rect& rect, const CaretPaint& p) {
  // Stored before the early return below, so a box too narrow for a caret still reports its width
  // to the scroll.
  if (p.box_width) *p.box_width = rect.width;
  const float left = rect.x + kPadding;
  const float right = rect.x + rect.width - kPadding;
  // A box narrower than its padding has no room for a caret: nothing rather than one outside it.
  if (!(left <= right) || !(rect.height > 0.0F)) return;
  const float origin = rect.x + kPadding - p.scroll;
  const Metricas m;
  // Prefixes count their trailing spaces, as the scroll does, so a typed space moves the caret.
  const auto at = [&](std::size_t chars) {
    // The clamp needs left <= right, which the return above ensures. With rect.x 0 and scroll 50
    // the origin is -40, so a prefix 30 px wide ends at -10 and is drawn at 10, the left edge of
    // the text area.
    return std::clamp(origin + measure_prefix(ts, p.display, chars, m), left, right);
  };
  // Centres the band: in a box at y 2 with height 30, mid is 17 and the band runs from 9 to 25.
  const double mid = static_cast<double>(rect.y) + static_cast<double>(rect.height) / 2.0;
  const double top = mid - kBandHeight / 2.0;
  if (p.selection) {
    const float xs = at(p.selection->first);
    const float xe = at(p.selection->second);
    // A selection scrolled wholly past one side has both ends clamped to the same edge, and
    // nothing is drawn.
    if (xe > xs)
      scene.fill(FillRule::NonZero, Affine::identity(), Brush{p.selection_colour}, std::nullopt,
                 band(xs, top, xe, kBandHeight));
  }
  if (p.show_caret) {
    // Painted after the selection, so the caret stays on top. At the right limit its 1.5 px fall
    // within the padding.
    const double cx = at(p.caret);
    scene.fill(FillRule::NonZero, Affine::identity(), Brush{p.caret_colour}, std::nullopt,
               band(cx, top, cx + kCaretWidth, kBandHeight));
  }
}

namespace detail {

vistral_compositor::ViewNode input_node(const TextInputState& state, std::string_view placeholder, bool focused,
                                        const TextInputPalette& palette) {
  const std::string text = state.text();
  const bool empty = text.empty();
  std::string display = empty ? std::string(placeholder) : state.display_text();

  float scroll = 0.0F;
  std::optional<CaretPaint> caret;
  if (focused) {
    CaretPaint p;
    // Character offsets, like the caret's, so they also fit the bullets of a masked text. An empty
    // range leaves the selection unset.
    const auto [start, end] = state.editor.cursor.selection_range(state.editor.buffer);
    if (end > start) p.selection = std::pair{start, end};
    p.caret = state.caret_offset();
    scroll = state.scroll_x(display);
    p.box_width = state.box_width;
    p.scroll = scroll;
    p.selection_colour = with_alpha(palette.selection, 0.4F);
    p.caret_colour = palette.caret;
    p.show_caret = palette.show_caret;
    caret = std::move(p);
  }

  V leaf = V::make().style(leaf_style()).text_aligned(display, kTextSize, empty ? palette.placeholder : palette.text,
                                                      vistral_text::TextAlign::Start);
  leaf.node.text->no_wrap = true;
  if (empty) {
    // Nothing to scroll to in a hint: one that does not fit ends in "…" at the box's edge.
    leaf.node.style.size.width = Dimension::percent(1.0F);
    leaf.node.style.min_size.width = Dimension::zero();
    leaf.node.style.flex_shrink = 1.0F;
    leaf.node.text->max_lines = 1;
    leaf.node.text->ellipsis = true;
    leaf.node.text->break_anywhere = true;
  }
  // The same scroll goes into the caret's paint data; changing one without the other would part
  // the caret from its text.
  if (scroll > 0.0F) leaf = std::move(leaf).transform(Affine::translate(-static_cast<double>(scroll), 0.0));

  const Color inner_bg = focused ? palette.bg_focus : palette.bg;
  const double inner_radius = static_cast<double>(palette.radius) - 1.0;
  V inner = V::make().style(inner_style()).radius(inner_radius).background(inner_bg).clip_children(true);
  if (palette.raised) {
    inner = std::move(inner).paint_with(
        [inner_radius, alpha = gloss_alpha(inner_bg)](vistral_raster::Scene& scene, vistral_text::Typesetter&,
                                                      vistral_layout::Rect rect) {
          paint_input_gloss(scene, rect, inner_radius, alpha);
        });
  }
  if (caret) {
    // The last use of display: the scroll and the leaf were worked out from it above, so this move
    // must stay after them.
    caret->display = std::move(display);
    // The callback owns its caret data, so it paints the caret and selection as they were at this
    // build, and a later caret move shows only after a rebuild. The box width is the exception,
    // written through to the state's cell.
    inner = std::move(inner).paint_over(
        [p = std::move(*caret)](vistral_raster::Scene& scene, vistral_text::Typesetter& ts, vistral_layout::Rect rect) {
          paint_caret_and_selection(scene, ts, rect, p);
        });
  }
  inner = std::move(inner).children(std::move(leaf));

  // A masked field reports an empty accessible value, not its text. The placeholder serves as the
  // description only while there is no text. Focus thickens the border from 1 to 2 px by padding
  // alone.
  V outer = V::make()
                .style(outer_style(focused ? 2.0F : 1.0F))
                .radius(palette.radius)
                .background(focused ? palette.border_focus : palette.border)
                .role(vistral_compositor::Role::TextInput)
                .aria_value(state.masked ? std::string() : text)
                .aria_description(empty ? std::string(placeholder) : std::string())
                .cursor(vistral_compositor::CursorShape::Text);
  if (palette.raised) outer = std::move(outer).shadow(input_shadow(palette, focused));
  return std::move(outer).children(std::move(inner)).node;
}

// Each callback keeps its own copy of the sink and calls through it without a check, so it must
// point to a callable.
void attach_events(vistral_compositor::ViewNode& outer, const EventSink& sink) {
  vistral_compositor::ViewRare& rare = outer.rare_mut();
  rare.on_click_at = vistral_compositor::make_callback<vistral_compositor::PointSig>(
      [sink](float x, float, float, float) -> std::optional<AnyMsg> { return (*sink)(TextInputEvent::Click{x}); });
  rare.draggable_at = vistral_compositor::make_callback<vistral_compositor::Drag2Sig>(
      [sink](std::uint8_t phase, float dx, float, float x0, float) -> std::optional<AnyMsg> {
        // Phase 0 is a movement and any other phase ends the drag. The x movement is passed on as
        // it comes, since handle_at adds up the reports; the vertical one is dropped because the
        // field has one line.
        if (phase != 0) return (*sink)(TextInputEvent::DragEnd{});
        return (*sink)(TextInputEvent::Drag{x0, dx});
      });
  rare.on_right_click_screen = vistral_compositor::make_callback<vistral_compositor::PointSig>(
      [sink](float x, float y, float, float) -> std::optional<AnyMsg> {
        return (*sink)(TextInputEvent::RightClick{x, y});
      });
}

}  // namespace detail

}  // namespace vistral_widget_text_input
