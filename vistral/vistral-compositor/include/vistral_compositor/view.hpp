#pragma once
// The view description: one node of a user interface as the application describes it after
// every change of state. `ViewNode` is the record, the same whatever the application's message
// type; `View<Msg>` is the typed front the application builds with, one chained expression per
// node. Frequent attributes are inline; about fifty rare ones live in one `ViewRare` record that
// exists only once one of them is set, so a typical leaf stays small and cheap to move.
#include <array>
#include <chrono>
#include <cmath>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "vistral_compositor/anim.hpp"
#include "vistral_compositor/any_msg.hpp"
#include "vistral_compositor/callback.hpp"
#include "vistral_compositor/opt_box.hpp"
#include "vistral_compositor/semantics.hpp"
#include "vistral_layout/layout.hpp"
#include "vistral_raster/geometry.hpp"
#include "vistral_raster/paint.hpp"
#include "vistral_text/typesetter.hpp"

namespace vistral_raster {
class Scene;
}  // namespace vistral_raster

namespace vistral_hal::gpu {
class Device;
class Queue;
class CommandEncoder;
struct TextureView;
}  // namespace vistral_hal::gpu

namespace vistral_compositor {

using Color = vistral_raster::Color;
using Affine = vistral_raster::Affine;
using FillRule = vistral_raster::FillRule;
using SemanticsSpec = semantics::SemanticsSpec;

// ---- Value types of the attributes ----

struct Shadow {
  Color colour;
  double blur = 0.0;  // standard deviation
  double offset_x = 0.0;
  double offset_y = 0.0;
  double spread = 0.0;
  bool operator==(const Shadow&) const = default;
};

// One entry of `effects`: kind 0 a blur, 1 a colour matrix, 2 a further shadow.
struct Effect {
  struct Blur {
    float std_dev = 0.0F;
    bool operator==(const Blur&) const = default;
  };
  struct ColorMatrix {
    std::array<float, 20> m{};
    bool operator==(const ColorMatrix&) const = default;
  };
  std::variant<Blur, ColorMatrix, Shadow> value;

  static Effect blur(float std_dev) { return Effect{Blur{std_dev}}; }
  static Effect color_matrix(const std::array<float, 20>& m) { return Effect{ColorMatrix{m}}; }
  static Effect shadow(const Shadow& s) { return Effect{s}; }
  std::uint32_t kind() const { return static_cast<std::uint32_t>(value.index()); }
  bool operator==(const Effect&) const = default;
};

struct Border {
  Color colour;
  double width = 0.0;
  bool operator==(const Border&) const = default;
};

enum class ImageFit : std::uint8_t { Contain = 0, Cover = 1, Fill = 2, None = 3 };

// Four 32-bit lengths in pixels.
struct Insets {
  float top = 0.0F;
  float right = 0.0F;
  float bottom = 0.0F;
  float left = 0.0F;
  bool operator==(const Insets&) const = default;
};

// A radius of an ellipse clip: pixels plus percentages of the reference box's width, height and
// normalised diagonal, or a side rule. `kind` is truncated to an integer (NaN counts as 0):
// 0 the length, 1 the closest side, 2 the farthest side, 3 the smaller and 4 or more the larger
// of the two sides on the radius's own axis.
struct EllipseRadius {
  float px = 0.0F;
  float pct_width = 0.0F;
  float pct_height = 0.0F;
  float pct_diagonal = 0.0F;
  float kind = 0.0F;
  bool operator==(const EllipseRadius&) const = default;
};

struct ClipEllipse {
  // The centre relative to the reference box's origin: pixels plus percent of its size.
  float cx_px = 0.0F;
  float cx_pct = 0.0F;
  float cy_px = 0.0F;
  float cy_pct = 0.0F;
  EllipseRadius rx;
  EllipseRadius ry;
  bool operator==(const ClipEllipse&) const = default;
};

struct PolygonPoint {
  float x_px = 0.0F;
  float x_pct = 0.0F;
  float y_px = 0.0F;
  float y_pct = 0.0F;
  bool operator==(const PolygonPoint&) const = default;
};

struct ClipPolygon {
  std::vector<PolygonPoint> points;
  FillRule rule = FillRule::NonZero;
  bool operator==(const ClipPolygon&) const = default;
};

struct ClipPath {
  std::string data;  // SVG path data
  FillRule rule = FillRule::NonZero;
  bool operator==(const ClipPath&) const = default;
};

// Offsets from the edges of the nearest clipping ancestor at which the node sticks.
struct Sticky {
  std::optional<float> top;
  std::optional<float> right;
  std::optional<float> bottom;
  std::optional<float> left;
  bool operator==(const Sticky&) const = default;
};

// The point a transform applies about: a pixel offset plus a fraction of the node's size.
struct TransformOrigin {
  double offset_x = 0.0;
  double offset_y = 0.0;
  double fraction_x = 0.5;
  double fraction_y = 0.5;
  bool operator==(const TransformOrigin&) const = default;
};

// Natural size of a leaf for the layout's measure callback.
struct IntrinsicSize {
  float width = 0.0F;
  float height = 0.0F;
  bool operator==(const IntrinsicSize&) const = default;
};

// How a further mask combines with the masks before it.
enum class MaskCompose : std::uint8_t { Add = 0, Subtract = 1, Intersect = 2, Exclude = 3 };

struct MaskPosition {
  enum class Kind : std::uint8_t { Zero, Pixels, Percent };
  Kind kind = Kind::Zero;
  float value = 0.0F;  // pixels, or percent of (origin-box side − tile side)
  bool operator==(const MaskPosition&) const = default;
};

struct MaskLength {
  enum class Kind : std::uint8_t { Auto, Pixels, Percent };
  Kind kind = Kind::Auto;
  float value = 0.0F;  // pixels, or percent of the origin box's side
  bool operator==(const MaskLength&) const = default;
};

struct MaskSize {
  enum class Kind : std::uint8_t { Explicit, Natural, Cover, Contain };
  Kind kind = Kind::Natural;
  MaskLength width;   // Explicit only
  MaskLength height;  // Explicit only
  bool operator==(const MaskSize&) const = default;
};

// Placement of mask images inside the node box, in the manner of the CSS mask properties.
struct MaskPlacement {
  std::optional<Insets> clip_inset;
  std::optional<Insets> origin_inset;
  MaskPosition position_x;
  MaskPosition position_y;
  MaskSize size;
  bool repeat_x = false;
  bool repeat_y = false;
  bool alpha_mode = false;  // the mask's alpha instead of its luminance
  bool operator==(const MaskPlacement&) const = default;
};

struct AnimSpec {
  std::optional<Affine> enter_from;
  std::optional<std::uint64_t> content_key;
  std::optional<Affine> exit_to;
  std::chrono::nanoseconds duration{0};
  anim::Easing easing = &anim::ease_out_cubic;
  std::uint64_t key = 0;
  bool enter = false;
  bool exit = false;
  bool fade_in = false;
  bool underlay = false;
  bool hold = false;
  bool operator==(const AnimSpec&) const = default;
};

struct SizeAnimSpec {
  std::uint64_t key = 0;
  anim::Easing easing = &anim::ease_out_cubic;
  std::chrono::nanoseconds duration{0};
  bool operator==(const SizeAnimSpec&) const = default;
};

struct HeroSpec {
  std::uint64_t key = 0;
  anim::Easing easing = &anim::ease_out_cubic;
  std::chrono::nanoseconds duration{0};
  bool operator==(const HeroSpec&) const = default;
};

struct RippleSpec {
  Color colour;
  std::uint64_t key = 0;
  std::chrono::nanoseconds duration{0};
  bool operator==(const RippleSpec&) const = default;
};

// The toolkit's pointer shapes; Unset (19) leaves the shape to the nodes below.
enum class CursorShape : std::uint8_t {
  Default = 0,
  Pointer = 1,
  Text = 2,
  Crosshair = 3,
  Move = 4,
  Grab = 5,
  Grabbing = 6,
  NotAllowed = 7,
  Wait = 8,
  Progress = 9,
  Help = 10,
  ColResize = 11,
  RowResize = 12,
  EwResize = 13,
  NsResize = 14,
  NeswResize = 15,
  NwseResize = 16,
  ZoomIn = 17,
  ZoomOut = 18,
  Unset = 19,
};

// What measuring a text leaf reads: its text without colour and colour runs. Mounting keeps a
// copy per text leaf for the layout's measure callback.
struct TextMeasure {
  std::optional<std::size_t> max_lines;  // the rest is cut (with `ellipsis`, ending in "…")
  std::string content;
  std::string font_features;    // handed to the shaper when not empty
  std::string font_variations;  // handed to the shaper when not empty
  // Absent: the default sans-serif; "Liberation Mono" selects the monospace stack.
  std::optional<std::string> family;
  std::optional<std::vector<vistral_text::TextSpan>> spans;  // rich text
  float size = 0.0F;
  float line_height = 1.2F;  // a multiple of the size
  float weight = 400.0F;
  float letter_spacing = 0.0F;
  float word_spacing = 0.0F;
  float width = 100.0F;  // font width in percent
  bool italic = false;
  bool ellipsis = false;
  bool underline = false;
  bool strikethrough = false;
  bool no_wrap = false;  // measured and laid out without a width limit
  bool break_anywhere = false;
  // A label naming a file, always on one line: wider than its node, its path gives way from its
  // start ("MIDI …/song.mid", `vistral_text::fit_label`) so the file name stays in view. Only
  // what is drawn and measured is shortened; `content` stays whole. Not for selectable text.
  bool path_label = false;
  // Center also centres the text block vertically in its node when painted.
  vistral_text::TextAlign align = vistral_text::TextAlign::Center;
};

// A text leaf's text: what measuring reads plus its colour and colour runs. A copy is a deep
// copy (strings, run and span lists); copying one into a TextMeasure leaves those two out.
struct TextSpec : TextMeasure {
  // Colour runs (start < end <= length): laid out without a width limit, breaking only at hard
  // breaks; such a leaf is never measured as text and must be sized by its style.
  std::optional<std::vector<vistral_text::ColorRun>> runs;
  Color colour;

  TextSpec clone() const { return *this; }
};

// What the unconsumed part of a wheel delta handler returns: its message and the rest it hands
// to the scrollers outside it.
template <class M>
struct ScrollRest {
  std::optional<M> message;
  float rest_x = 0.0F;
  float rest_y = 0.0F;
};

struct ViewNode;

// Callback signatures, as stored. Positions are 32-bit floats relative to the node's laid-out
// rectangle followed by its width and height unless the name says "screen"; drag phases are
// 0 moved, 1 ended; gesture phases 0 started, 1 changed, 2 ended.
using PaintSig = void(vistral_raster::Scene& scene, vistral_text::Typesetter& typesetter,
                      vistral_layout::Rect rect);
using PointSig = std::optional<AnyMsg>(float x, float y, float w, float h);
using DragSig = std::optional<AnyMsg>(std::uint8_t phase, float dx, float dy);
// draggable_at: (phase, dx, dy, press offset x, y); draggable_velocity: (phase, dx, dy, vx, vy).
using Drag2Sig = std::optional<AnyMsg>(std::uint8_t phase, float dx, float dy, float a, float b);
using DropSig = std::optional<AnyMsg>(std::uint64_t payload);
using ScrollSig = std::optional<AnyMsg>(float dx, float dy);
using ScrollRestSig = ScrollRest<AnyMsg>(float dx, float dy);
using GestureSig = std::optional<AnyMsg>(std::uint8_t phase, float value, float x, float y);
using GpuPaintSig = void(vistral_hal::gpu::Device& device, vistral_hal::gpu::Queue& queue,
                         vistral_hal::gpu::CommandEncoder& encoder,
                         const vistral_hal::gpu::TextureView& target, vistral_layout::Rect rect,
                         std::uint32_t target_width, std::uint32_t target_height);
using LayoutBuilderSig = ViewNode(float width, float height);
using MemoBuilderSig = ViewNode();

struct MemoNode {
  std::uint64_t key = 0;
  std::uint64_t version = 0;
  Callback<MemoBuilderSig> builder;  // taken out before mounting
};

// The rare attributes, all absent, empty or false by default.
struct ViewRare {
  // Decoration
  std::optional<std::array<double, 4>> corner_radii;  // top-left, top-right, bottom-right, bottom-left
  std::optional<Shadow> shadow;
  std::vector<Effect> effects;
  std::optional<Border> border;
  std::optional<vistral_raster::Brush> brush;
  std::optional<Color> pressed_background;
  std::optional<vistral_raster::ImageBrush> image;
  std::optional<ImageFit> image_fit;
  std::optional<vistral_raster::ImageBrush> mask;
  std::optional<MaskPlacement> mask_placement;
  std::vector<std::pair<vistral_raster::ImageBrush, MaskCompose>> masks;
  std::optional<vistral_raster::BlendMode> blend;
  std::optional<float> backdrop_blur;
  // Geometry and clipping
  std::optional<Affine> transform;
  std::optional<std::pair<double, double>> translate_fraction;
  std::optional<TransformOrigin> transform_origin;
  std::optional<Sticky> sticky;
  std::optional<IntrinsicSize> intrinsic_size;
  std::optional<Insets> clip_inset;
  std::optional<Insets> clip_rect;
  std::optional<ClipEllipse> clip_ellipse;
  std::optional<ClipPolygon> clip_polygon;
  std::optional<ClipPath> clip_path;
  // Animation
  std::optional<AnimSpec> enter_exit;
  std::optional<SizeAnimSpec> animate_size;
  std::optional<HeroSpec> hero;
  std::optional<RippleSpec> ripple;
  // Interaction
  std::optional<std::uint64_t> focus_id;
  std::optional<std::uint64_t> selectable;
  std::optional<std::uint64_t> drag_data;
  CursorShape cursor = CursorShape::Unset;
  std::optional<std::string> tooltip;
  bool exclusive_double_tap = false;
  std::optional<std::uint64_t> repaint_boundary;
  std::optional<MemoNode> memo;
  Callback<LayoutBuilderSig> layout_builder;
  // Handlers
  std::optional<AnyMsg> on_right_click;
  std::optional<AnyMsg> on_middle_click;
  std::optional<AnyMsg> on_pointer_enter;
  std::optional<AnyMsg> on_pointer_leave;
  std::optional<AnyMsg> on_double_tap;
  std::optional<AnyMsg> on_long_press;
  Callback<PointSig> on_click_at;
  Callback<PointSig> on_click_screen;
  Callback<PointSig> on_right_click_at;
  Callback<PointSig> on_right_click_screen;
  Callback<DragSig> draggable;
  Callback<Drag2Sig> draggable_at;
  Callback<Drag2Sig> draggable_velocity;
  Callback<DropSig> on_drop;
  Callback<PointSig> on_pointer_move;
  Callback<ScrollSig> on_scroll;
  Callback<ScrollRestSig> on_scroll_rest;
  Callback<GestureSig> on_scale;
  Callback<GestureSig> on_rotate;
  Callback<PointSig> on_double_tap_at;
  Callback<PointSig> on_long_press_at;
  Callback<PaintSig> over_painter;
  Callback<GpuPaintSig> gpu_paint;

  // The shared record of all defaults, read for nodes that have no rare part.
  static const ViewRare& defaults();
};

// One node of the description, the same record whatever the message type. Views are moved,
// never copied.
struct ViewNode {
  vistral_layout::Style style;
  std::optional<AnyMsg> on_click;
  std::vector<ViewNode> children;
  OptBox<TextSpec> text;
  Callback<PaintSig> painter;
  OptBox<SemanticsSpec> semantics;
  // Owned by this view alone while it is a view; mounting hands it to the mounted node.
  std::shared_ptr<ViewRare> rare;
  std::optional<float> alpha;  // always within 0..1
  double radius = 0.0;
  std::optional<Color> background;
  std::optional<Color> hover_background;
  bool over_layer = false;
  bool clip_children = false;

  ViewNode() = default;
  ViewNode(ViewNode&&) noexcept = default;
  ViewNode& operator=(ViewNode&&) noexcept = default;
  ViewNode(const ViewNode&) = delete;
  ViewNode& operator=(const ViewNode&) = delete;
  ~ViewNode() {
    if (!children.empty()) drop_children();
  }

  // Drops the whole subtree one node at a time, never by nested destructors: a description
  // nested however deep is dropped without recursion.
  void drop_children() noexcept;

  // The rare part, created with all its defaults on first use and never removed after.
  ViewRare& rare_mut() {
    if (!rare) rare = std::make_shared<ViewRare>();
    return *rare;
  }
  // The semantics, created on first use with role None and nothing else set.
  SemanticsSpec& semantics_mut() {
    if (!semantics) semantics.emplace();
    return *semantics;
  }
};

// Counts depth first: `counts.first` grows by one per node, `counts.second` by one per node that
// has a rare part.
void censo_rec(const ViewNode& view, std::pair<std::size_t, std::size_t>& counts);

template <class Msg>
class View;

namespace detail {
// The typed result a caller's function gives for each stored result, and its boxing.
template <class Msg, class R>
struct Typed;
template <class Msg>
struct Typed<Msg, void> {
  using type = void;
};
template <class Msg>
struct Typed<Msg, std::optional<AnyMsg>> {
  using type = std::optional<Msg>;
  static std::optional<AnyMsg> lift(std::optional<Msg>&& m) { return box_msg(std::move(m)); }
};
template <class Msg>
struct Typed<Msg, ScrollRest<AnyMsg>> {
  using type = ScrollRest<Msg>;
  static ScrollRest<AnyMsg> lift(ScrollRest<Msg>&& r) {
    return ScrollRest<AnyMsg>{box_msg(std::move(r.message)), r.rest_x, r.rest_y};
  }
};
template <class Msg>
struct Typed<Msg, ViewNode> {
  using type = View<Msg>;
  static ViewNode lift(View<Msg>&& v) { return std::move(v.node); }
};

template <class Msg, class Sig>
struct TypedCallback;
template <class Msg, class R, class... A>
struct TypedCallback<Msg, R(A...)> {
  using T = typename Typed<Msg, R>::type;
  template <class F>
  static constexpr bool accepts =
      std::same_as<std::remove_cvref_t<F>, Callback<R(A...)>> ||
      std::same_as<std::remove_cvref_t<F>, std::shared_ptr<Callable<R(A...)>>> ||
      (!CallbackPtr<F> && std::is_invocable_r_v<T, const std::decay_t<F>&, A...>);

  template <class F>
  static Callback<R(A...)> make(F&& f) {
    if constexpr (CallbackPtr<F>) {
      return std::forward<F>(f);
    } else if constexpr (std::is_void_v<R>) {
      return make_callback<R(A...)>(std::forward<F>(f));
    } else {
      return make_callback<R(A...)>(
          [g = std::decay_t<F>(std::forward<F>(f))](A... args) -> R {
            return Typed<Msg, R>::lift(static_cast<T>(std::invoke(g, args...)));
          });
    }
  }
};
}  // namespace detail

// A stored callback made from a function of the application's types (a message type `Msg`, a
// `View<Msg>` for builders): the form to share one function between several views.
template <class Sig, class Msg, class F>
  requires detail::TypedCallback<Msg, Sig>::template accepts<F>
Callback<Sig> typed_callback(F&& f) {
  return detail::TypedCallback<Msg, Sig>::make(std::forward<F>(f));
}

// The typed front. Every builder consumes the view and returns it, so a view is one chained
// expression:
//   View<Msg>::make().background(c).radius(6).on_click(Msg::Save{}).children(a, b)
// A builder called twice keeps the last value; replacing a callback drops the old reference.
template <class Msg>
class View {
  static_assert(MessageType<Msg>,
                "a view's message type must be copyable (the clone of a fired message) and "
                "movable");

  template <class Sig, class F>
  static constexpr bool Fits = detail::TypedCallback<Msg, Sig>::template accepts<F>;
  template <class Sig, class F>
  static Callback<Sig> cb(F&& f) {
    return detail::TypedCallback<Msg, Sig>::make(std::forward<F>(f));
  }
  View&& self() { return std::move(*this); }

 public:
  ViewNode node;

  View() = default;
  explicit View(ViewNode n) : node(std::move(n)) {}
  View(View&&) noexcept = default;
  // Safe when a view is assigned a builder chain of itself (`v = std::move(v).alpha(a)`, the
  // way conditional attributes are added): the chain returns the same object.
  View& operator=(View&& o) noexcept {
    if (this != &o) node = std::move(o.node);
    return *this;
  }
  View(const View&) = delete;
  View& operator=(const View&) = delete;
  ~View() = default;

  static View make() { return View(); }

  ViewRare& rare_mut() { return node.rare_mut(); }
  // The click message when it is set.
  const Msg* click_message() const {
    return node.on_click ? node.on_click->template get<Msg>() : nullptr;
  }

  // ---- Inline attributes ----
  View&& style(vistral_layout::Style s) && {
    node.style = s;
    return self();
  }
  View&& on_click(Msg m) && {
    node.on_click.emplace(std::move(m));
    return self();
  }
  View&& children(std::vector<View> kids) && {
    node.children.clear();
    node.children.reserve(kids.size());
    for (View& k : kids) node.children.push_back(std::move(k.node));
    return self();
  }
  template <class... Vs>
    requires(sizeof...(Vs) > 0 &&
             ((std::same_as<std::remove_cvref_t<Vs>, View> && !std::is_lvalue_reference_v<Vs>) &&
              ...))
  View&& children(Vs&&... kids) && {
    node.children.clear();
    node.children.reserve(sizeof...(Vs));
    (node.children.push_back(std::move(kids.node)), ...);
    return self();
  }
  // A new text, centred, every other field at its default; an earlier text is dropped.
  View&& text(std::string content, float size, Color colour) && {
    return std::move(*this).text_aligned(std::move(content), size, colour,
                                         vistral_text::TextAlign::Center);
  }
  View&& text_aligned(std::string content, float size, Color colour,
                      vistral_text::TextAlign align) && {
    TextSpec t;
    t.content = std::move(content);
    t.size = size;
    t.colour = colour;
    t.align = align;
    node.text = std::move(t);
    return self();
  }
  template <class F>
    requires Fits<PaintSig, F>
  View&& paint_with(F&& f) && {
    node.painter = cb<PaintSig>(std::forward<F>(f));
    return self();
  }
  View&& semantics(SemanticsSpec s) && {
    node.semantics = std::move(s);
    return self();
  }
  // Clamped to 0..1; a NaN is ignored (opaque).
  View&& alpha(float a) && {
    node.alpha = std::fmax(std::fmin(a, 1.0F), 0.0F);
    return self();
  }
  View&& radius(double r) && {
    node.radius = r;
    return self();
  }
  View&& background(Color c) && {
    node.background = c;
    return self();
  }
  View&& hover_background(Color c) && {
    node.hover_background = c;
    return self();
  }
  View&& over_layer(bool on) && {
    node.over_layer = on;
    return self();
  }
  View&& clip_children(bool on) && {
    node.clip_children = on;
    return self();
  }

  // ---- Semantics (created with role None on first use) ----
  View&& role(Role r) && {
    node.semantics_mut().role = r;
    return self();
  }
  View&& aria_label(std::string_view s) && {
    node.semantics_mut().label = std::make_shared<const std::string>(s);
    return self();
  }
  View&& aria_label(const char* s) && { return std::move(*this).aria_label(std::string_view(s)); }
  View&& aria_label(std::string&& s) && {
    node.semantics_mut().label = std::make_shared<const std::string>(std::move(s));
    return self();
  }
  View&& aria_value(std::string s) && {
    node.semantics_mut().value = std::make_shared<const std::string>(std::move(s));
    return self();
  }
  View&& aria_description(std::string s) && {
    node.semantics_mut().description = std::make_shared<const std::string>(std::move(s));
    return self();
  }
  View&& aria_pressed(bool on) && {
    node.semantics_mut().pressed = on;
    return self();
  }
  View&& aria_expanded(bool on) && {
    node.semantics_mut().expanded = on;
    return self();
  }
  View&& aria_disabled(bool on) && {
    node.semantics_mut().disabled = on;
    return self();
  }

  // ---- Decoration ----
  View&& corner_radii(const std::array<double, 4>& r) && {
    rare_mut().corner_radii = r;
    return self();
  }
  View&& shadow(const Shadow& s) && {
    rare_mut().shadow = s;
    return self();
  }
  View&& effects(std::vector<Effect> e) && {
    rare_mut().effects = std::move(e);
    return self();
  }
  View&& border(double width, Color colour) && {
    rare_mut().border = Border{colour, width};
    return self();
  }
  View&& brush(vistral_raster::Brush b) && {
    rare_mut().brush = std::move(b);
    return self();
  }
  View&& pressed_background(Color c) && {
    rare_mut().pressed_background = c;
    return self();
  }
  View&& image(vistral_raster::ImageBrush b) && {
    rare_mut().image = std::move(b);
    return self();
  }
  View&& image_fit(ImageFit f) && {
    rare_mut().image_fit = f;
    return self();
  }
  View&& mask(vistral_raster::ImageBrush b) && {
    rare_mut().mask = std::move(b);
    return self();
  }
  View&& mask_placement(const MaskPlacement& p) && {
    rare_mut().mask_placement = p;
    return self();
  }
  View&& masks(std::vector<std::pair<vistral_raster::ImageBrush, MaskCompose>> m) && {
    rare_mut().masks = std::move(m);
    return self();
  }
  View&& blend(vistral_raster::BlendMode b) && {
    rare_mut().blend = b;
    return self();
  }
  View&& backdrop_blur(float std_dev) && {
    rare_mut().backdrop_blur = std_dev;
    return self();
  }

  // ---- Geometry and clipping ----
  View&& transform(const Affine& m) && {
    rare_mut().transform = m;
    return self();
  }
  View&& translate_fraction(double fx, double fy) && {
    rare_mut().translate_fraction = std::pair{fx, fy};
    return self();
  }
  View&& transform_origin(const TransformOrigin& o) && {
    rare_mut().transform_origin = o;
    return self();
  }
  View&& sticky(const Sticky& s) && {
    rare_mut().sticky = s;
    return self();
  }
  View&& intrinsic_size(float width, float height) && {
    rare_mut().intrinsic_size = IntrinsicSize{width, height};
    return self();
  }
  View&& clip_inset(const Insets& i) && {
    rare_mut().clip_inset = i;
    return self();
  }
  View&& clip_rect(const Insets& i) && {
    rare_mut().clip_rect = i;
    return self();
  }
  View&& clip_ellipse(const ClipEllipse& e) && {
    rare_mut().clip_ellipse = e;
    return self();
  }
  View&& clip_polygon(std::vector<PolygonPoint> points, FillRule rule) && {
    rare_mut().clip_polygon = ClipPolygon{std::move(points), rule};
    return self();
  }
  View&& clip_path(std::string svg_path_data, FillRule rule) && {
    rare_mut().clip_path = ClipPath{std::move(svg_path_data), rule};
    return self();
  }

  // ---- Animation ----
  View&& enter_exit(const AnimSpec& a) && {
    rare_mut().enter_exit = a;
    return self();
  }
  // Enters (fading in from opacity 0) the first time the key is seen.
  View&& animated_enter(std::uint64_t key, std::chrono::nanoseconds duration) && {
    rare_mut().enter_exit = enter_spec(key, duration);
    return self();
  }
  // As animated_enter, and leaves a fading ghost when removed.
  View&& animated_inout(std::uint64_t key, std::chrono::nanoseconds duration) && {
    AnimSpec a = enter_spec(key, duration);
    a.exit = true;
    rare_mut().enter_exit = a;
    return self();
  }
  // As animated_enter, starting from the given transform.
  View&& animated_enter_from(std::uint64_t key, std::chrono::nanoseconds duration,
                             const Affine& from) && {
    AnimSpec a = enter_spec(key, duration);
    a.enter_from = from;
    rare_mut().enter_exit = a;
    return self();
  }
  View&& animate_size(const SizeAnimSpec& s) && {
    rare_mut().animate_size = s;
    return self();
  }
  View&& hero(const HeroSpec& h) && {
    rare_mut().hero = h;
    return self();
  }
  View&& ripple(const RippleSpec& r) && {
    rare_mut().ripple = r;
    return self();
  }

  // ---- Interaction ----
  View&& focus_id(std::uint64_t id) && {
    rare_mut().focus_id = id;
    return self();
  }
  View&& selectable(std::uint64_t key) && {
    rare_mut().selectable = key;
    return self();
  }
  View&& drag_data(std::uint64_t payload) && {
    rare_mut().drag_data = payload;
    return self();
  }
  View&& cursor(CursorShape c) && {
    rare_mut().cursor = c;
    return self();
  }
  View&& tooltip(std::string t) && {
    rare_mut().tooltip = std::move(t);
    return self();
  }
  View&& exclusive_double_tap(bool on) && {
    rare_mut().exclusive_double_tap = on;
    return self();
  }
  View&& repaint_boundary(std::uint64_t key) && {
    rare_mut().repaint_boundary = key;
    return self();
  }
  View&& memo(MemoNode m) && {
    rare_mut().memo = std::move(m);
    return self();
  }
  // A placeholder for the subtree `builder` returns (a function without arguments giving a
  // View<Msg>), rebuilt only when the version or the placeholder's size changes.
  template <class F>
    requires Fits<MemoBuilderSig, F>
  View&& memo(std::uint64_t key, std::uint64_t version, F&& builder) && {
    rare_mut().memo = MemoNode{key, version, cb<MemoBuilderSig>(std::forward<F>(builder))};
    return self();
  }
  // Content from the size layout gave the node: (width, height) → View<Msg>.
  template <class F>
    requires Fits<LayoutBuilderSig, F>
  View&& layout_builder(F&& f) && {
    rare_mut().layout_builder = cb<LayoutBuilderSig>(std::forward<F>(f));
    return self();
  }

  // ---- Handlers. Functions return std::optional<Msg> (ScrollRest<Msg> for on_scroll_rest);
  // a Callback of the stored signature is shared as it is. ----
  View&& on_right_click(Msg m) && {
    rare_mut().on_right_click.emplace(std::move(m));
    return self();
  }
  View&& on_middle_click(Msg m) && {
    rare_mut().on_middle_click.emplace(std::move(m));
    return self();
  }
  View&& on_pointer_enter(Msg m) && {
    rare_mut().on_pointer_enter.emplace(std::move(m));
    return self();
  }
  View&& on_pointer_leave(Msg m) && {
    rare_mut().on_pointer_leave.emplace(std::move(m));
    return self();
  }
  View&& on_double_tap(Msg m) && {
    rare_mut().on_double_tap.emplace(std::move(m));
    return self();
  }
  View&& on_long_press(Msg m) && {
    rare_mut().on_long_press.emplace(std::move(m));
    return self();
  }
  template <class F>
    requires Fits<PointSig, F>
  View&& on_click_at(F&& f) && {
    rare_mut().on_click_at = cb<PointSig>(std::forward<F>(f));
    return self();
  }
  template <class F>
    requires Fits<PointSig, F>
  View&& on_click_screen(F&& f) && {
    rare_mut().on_click_screen = cb<PointSig>(std::forward<F>(f));
    return self();
  }
  template <class F>
    requires Fits<PointSig, F>
  View&& on_right_click_at(F&& f) && {
    rare_mut().on_right_click_at = cb<PointSig>(std::forward<F>(f));
    return self();
  }
  template <class F>
    requires Fits<PointSig, F>
  View&& on_right_click_screen(F&& f) && {
    rare_mut().on_right_click_screen = cb<PointSig>(std::forward<F>(f));
    return self();
  }
  template <class F>
    requires Fits<DragSig, F>
  View&& draggable(F&& f) && {
    rare_mut().draggable = cb<DragSig>(std::forward<F>(f));
    return self();
  }
  template <class F>
    requires Fits<Drag2Sig, F>
  View&& draggable_at(F&& f) && {
    rare_mut().draggable_at = cb<Drag2Sig>(std::forward<F>(f));
    return self();
  }
  template <class F>
    requires Fits<Drag2Sig, F>
  View&& draggable_velocity(F&& f) && {
    rare_mut().draggable_velocity = cb<Drag2Sig>(std::forward<F>(f));
    return self();
  }
  template <class F>
    requires Fits<DropSig, F>
  View&& on_drop(F&& f) && {
    rare_mut().on_drop = cb<DropSig>(std::forward<F>(f));
    return self();
  }
  template <class F>
    requires Fits<PointSig, F>
  View&& on_pointer_move(F&& f) && {
    rare_mut().on_pointer_move = cb<PointSig>(std::forward<F>(f));
    return self();
  }
  template <class F>
    requires Fits<ScrollSig, F>
  View&& on_scroll(F&& f) && {
    rare_mut().on_scroll = cb<ScrollSig>(std::forward<F>(f));
    return self();
  }
  template <class F>
    requires Fits<ScrollRestSig, F>
  View&& on_scroll_rest(F&& f) && {
    rare_mut().on_scroll_rest = cb<ScrollRestSig>(std::forward<F>(f));
    return self();
  }
  template <class F>
    requires Fits<GestureSig, F>
  View&& on_scale(F&& f) && {
    rare_mut().on_scale = cb<GestureSig>(std::forward<F>(f));
    return self();
  }
  template <class F>
    requires Fits<GestureSig, F>
  View&& on_rotate(F&& f) && {
    rare_mut().on_rotate = cb<GestureSig>(std::forward<F>(f));
    return self();
  }
  template <class F>
    requires Fits<PointSig, F>
  View&& on_double_tap_at(F&& f) && {
    rare_mut().on_double_tap_at = cb<PointSig>(std::forward<F>(f));
    return self();
  }
  template <class F>
    requires Fits<PointSig, F>
  View&& on_long_press_at(F&& f) && {
    rare_mut().on_long_press_at = cb<PointSig>(std::forward<F>(f));
    return self();
  }
  template <class F>
    requires Fits<PaintSig, F>
  View&& paint_over(F&& f) && {
    rare_mut().over_painter = cb<PaintSig>(std::forward<F>(f));
    return self();
  }
  template <class F>
    requires Fits<GpuPaintSig, F>
  View&& gpu_paint(F&& f) && {
    rare_mut().gpu_paint = cb<GpuPaintSig>(std::forward<F>(f));
    return self();
  }

 private:
  static AnimSpec enter_spec(std::uint64_t key, std::chrono::nanoseconds duration) {
    AnimSpec a;
    a.duration = duration;
    a.easing = &anim::ease_out_cubic;
    a.key = key;
    a.enter = true;
    a.fade_in = true;
    return a;
  }
};

template <class Msg>
void censo_rec(const View<Msg>& view, std::pair<std::size_t, std::size_t>& counts) {
  censo_rec(view.node, counts);
}

}  // namespace vistral_compositor
