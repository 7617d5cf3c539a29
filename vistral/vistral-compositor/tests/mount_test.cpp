/*
 * Checks how a view becomes a flat list of nodes in pre-order, together with a layout tree of the
 * same shape and tables of what its leaves need for measuring. Mounting moves the attributes of
 * the view into the nodes and records text and intrinsic sizes by layout id. The measure callback
 * later reads those records while the layout is computed, so mounting has to come first and the
 * mounted result must outlive the callback. Further tests mount a second view onto the layout
 * nodes of the first, which keeps cached results where styles are equal. The last ones lay out a
 * small window and compare the text record table with a std::map.
 */
#include "vistral_compositor/render/montaje.hpp"

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <random>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "test_msg.hpp"
#include "vistral_compositor/render/medicion.hpp"

namespace vistral_compositor {
namespace {

using render::montaje::mount;
using render::montaje::mount_recursive;
using testing::Msg;
using V = View<Msg>;
using vistral_layout::LayoutTree;
using vistral_layout::NodeId;
using vistral_layout::Rect;
using vistral_layout::Style;
using vistral_layout::flex::AvailableSpace;
using vistral_layout::flex::Dimension;
using vistral_layout::flex::Size;
using vistral_text::TextAlign;

constexpr Color kInk{0.1F, 0.2F, 0.3F, 1.0F};
constexpr Color kPaper{0.9F, 0.8F, 0.7F, 1.0F};
constexpr Color kHover{0.5F, 0.5F, 0.6F, 1.0F};

// Fixes both dimensions, so neither content nor measuring has a say in the size.
Style fixed(float w, float h) {
  Style s;
  s.size = {Dimension::length(w), Dimension::length(h)};
  return s;
}

// Gives the text of a message, or a marker that tells an empty slot from a message of another
// type. Callback results can be passed directly, since an AnyMsg converts to the optional.
std::string fire_text(const std::optional<AnyMsg>& slot) {
  if (!slot) return "<none>";
  // Taking empties a message, so it is done on a copy and the node under test keeps its own.
  std::optional<Msg> m = AnyMsg(*slot).take<Msg>();
  return m ? m->text : "<wrong type>";
}

// A picture of two opaque pixels, the first grey at the given shade and the second black.
// Different shades make brushes that can be told apart.
vistral_raster::ImageBrush image_brush(std::uint8_t shade) {
  auto img = vistral_raster::Image::create(2, 1, vistral_raster::ImageFormat::Rgba8,
                                           vistral_raster::ImageAlphaType::Alpha,
                                           {shade, shade, shade, 255, 0, 0, 0, 255});
  return vistral_raster::ImageBrush{*img};
}

// The typesetter is costly to create: one for the whole suite.
class Mounting : public ::testing::Test {
 protected:
  // Runs once before the first test of the suite. The tests share this object, so none of them may
  // replace or delete it.
  static void SetUpTestSuite() { ts_ = new vistral_text::Typesetter(); }
  static void TearDownTestSuite() {
    delete ts_;
    ts_ = nullptr;
  }
  // Valid only between the set-up and tear-down of the suite, as the pointer is null outside them.
  static vistral_text::Typesetter& ts() { return *ts_; }

  // Lays out a mounted view from its root. The view must have been mounted in this same tree,
  // because both the root and the measure records are looked up by the ids of that tree.
  static vistral_layout::ComputedLayout lay_out(LayoutTree& tree, const Mounted& m, float w,
                                                float h) {
    render::medicion::MeasureCallback measure(ts(), m);
    auto out = tree.compute_with_measure_reciclando(m.root, w, h, measure, std::nullopt);
    // A refused layout is reported as a failure without ending the test, and the caller gets an
    // empty layout in which no node has a rectangle.
    EXPECT_TRUE(out.has_value());
    return out ? std::move(*out) : vistral_layout::ComputedLayout{};
  }

  static inline vistral_text::Typesetter* ts_ = nullptr;
};

// ---- Every attribute reaches the mounted node ----

struct Ctx {
  // References only: a Ctx must not outlive the mount and the tree it was made from.
  const Mounted& m;
  LayoutTree& tree;
  const MountedNode& n;
};

// One row of the attribute table: how to set an attribute on a view, and how to recognise that
// very value after mounting. The name appears in the failure message.
struct Attr {
  const char* name;
  // Takes the view by value and returns it, so the rows can be chained by moving one view through
  // all of them.
  std::function<V(V)> set;
  std::function<bool(const Ctx&)> check;
};

// Each row uses a value that differs from the default. The checks must first all fail on a bare
// node and then all pass on a single node that carries every attribute at once, so an attribute
// that wipes out another is noticed as well. A new attribute needs one row with a setter and a
// check.
TEST_F(Mounting, EveryAttributeIsReadBackFromTheMountedNode) {
  using std::chrono::milliseconds;
  // Created outside the table because the setter and the check have to refer to the same callback.
  const Callback<PaintSig> painter = make_callback<PaintSig>(
      [](vistral_raster::Scene&, vistral_text::Typesetter&, Rect) {});
  const Callback<PaintSig> over = make_callback<PaintSig>(
      [](vistral_raster::Scene&, vistral_text::Typesetter&, Rect) {});
  const Callback<GpuPaintSig> gpu = make_callback<GpuPaintSig>(
      [](vistral_hal::gpu::Device&, vistral_hal::gpu::Queue&, vistral_hal::gpu::CommandEncoder&,
         const vistral_hal::gpu::TextureView&, Rect, std::uint32_t, std::uint32_t) {});
  const Shadow shadow{kInk, 4.0, 1.0, 2.0, 3.0};
  const std::vector<Effect> effects{Effect::blur(2.5F), Effect::color_matrix({1, 0, 0, 0, 0.5F}),
                                    Effect::shadow({kHover, 1.0, -1.0, 0.0, 2.0})};
  vistral_raster::Gradient gradient{vistral_raster::LinearGradient{{0, 0}, {1, 1}},
                                    vistral_raster::Extend::Pad,
                                    {{0.0F, kInk}, {1.0F, kPaper}}};
  const vistral_raster::ImageBrush img = image_brush(10);
  const vistral_raster::ImageBrush mask = image_brush(200);
  // Several fields are changed, not just one, so that a placement copied only in part would not
  // compare equal.
  MaskPlacement placement;
  placement.clip_inset = Insets{1, 2, 3, 4};
  placement.position_x = {MaskPosition::Kind::Percent, 50.0F};
  placement.size.kind = MaskSize::Kind::Contain;
  placement.repeat_x = true;
  placement.alpha_mode = true;
  const std::vector<std::pair<vistral_raster::ImageBrush, MaskCompose>> masks{
      {image_brush(30), MaskCompose::Subtract}, {image_brush(40), MaskCompose::Exclude}};
  const vistral_raster::BlendMode blend{vistral_raster::Mix::Multiply,
                                        vistral_raster::Compose::SrcAtop};
  const Affine xf{1.0, 0.5, -0.5, 1.0, 10.0, 20.0};
  const TransformOrigin origin{3.0, 4.0, 0.0, 1.0};
  const Sticky sticky{10.0F, std::nullopt, 5.0F, std::nullopt};
  const ClipEllipse ellipse{1, 50, 2, 50, {10, 0, 0, 0, 0}, {0, 0, 0, 0, 2}};
  const std::vector<PolygonPoint> polygon{{0, 0, 0, 0}, {0, 100, 0, 0}, {0, 50, 0, 100}};
  AnimSpec anim;
  anim.content_key = 11;
  anim.exit_to = Affine::scale(0.5);
  anim.duration = milliseconds(250);
  anim.key = 12;
  anim.exit = true;
  anim.underlay = true;
  anim.hold = true;
  const SizeAnimSpec size_anim{13, &anim::ease_out_cubic, milliseconds(200)};
  const HeroSpec hero{14, &anim::ease_out_cubic, milliseconds(300)};
  const RippleSpec ripple{kHover, 15, milliseconds(400)};
  const Style style = fixed(120, 40);

  // Each handler answers with its own name and the arguments it was given.
  auto point = [](std::string name) {
    // The arguments are weighted by position. With all four at 1 the sum is 1 + 2 + 3 + 4 = 10,
    // the number the helper below expects after the name.
    return [name](float x, float y, float w, float h) {
      return Msg(name + std::to_string(static_cast<int>(x + 2 * y + 3 * w + 4 * h)));
    };
  };
  auto calls = [](const Callback<PointSig>& f, const std::string& want) {
    // The null check comes first, because on the bare node the callback is empty and calling it
    // would be undefined.
    return f && fire_text((*f)(1, 1, 1, 1)) == want + "10";
  };

  const std::vector<Attr> table = {
      {"style", [&](V v) { return std::move(v).style(style); },
       [&](const Ctx& c) { return *c.tree.engine().style(c.n.layout_id) == style; }},
      {"on_click", [](V v) { return std::move(v).on_click(Msg("clic")); },
       [](const Ctx& c) { return fire_text(c.n.on_click) == "clic"; }},
      {"text",
       [](V v) {
         // The weight is written straight into the text record of the view, which shows that
         // changes made there also survive mounting.
         V t = std::move(v).text_aligned("hola", 13.0F, kInk, TextAlign::Start);
         t.node.text->weight = 600.0F;
         return t;
       },
       [](const Ctx& c) {
         return c.n.text && c.n.text->content == "hola" && c.n.text->size == 13.0F &&
                c.n.text->colour == kInk && c.n.text->weight == 600.0F &&
                c.n.text->align == TextAlign::Start;
       }},
      {"painter", [&](V v) { return std::move(v).paint_with(painter); },
       [&](const Ctx& c) { return c.n.painter == painter; }},
      {"semantics",
       [](V v) { return std::move(v).role(Role::Slider).aria_label("Volumen").aria_value("7"); },
       [](const Ctx& c) {
         // The label and value are dereferenced only after the semantics and role have matched,
         // which the bare node fails.
         return c.n.semantics && c.n.semantics->role == Role::Slider &&
                *c.n.semantics->label == "Volumen" && *c.n.semantics->value == "7";
       }},
      {"alpha", [](V v) { return std::move(v).alpha(0.25F); },
       [](const Ctx& c) { return c.n.alpha == 0.25F; }},
      {"radius", [](V v) { return std::move(v).radius(6.5); },
       [](const Ctx& c) { return c.n.radius == 6.5; }},
      {"background", [](V v) { return std::move(v).background(kPaper); },
       [](const Ctx& c) { return c.n.background == kPaper; }},
      {"hover_background", [](V v) { return std::move(v).hover_background(kHover); },
       [](const Ctx& c) { return c.n.hover_background == kHover; }},
      {"over_layer", [](V v) { return std::move(v).over_layer(true); },
       [](const Ctx& c) { return c.n.over_layer; }},
      {"clip_children", [](V v) { return std::move(v).clip_children(true); },
       [](const Ctx& c) { return c.n.clip_children; }},
      {"corner_radii", [](V v) { return std::move(v).corner_radii({1, 2, 3, 4}); },
       [](const Ctx& c) { return c.n.rare().corner_radii == std::array<double, 4>{1, 2, 3, 4}; }},
      {"shadow", [&](V v) { return std::move(v).shadow(shadow); },
       [&](const Ctx& c) { return c.n.rare().shadow == shadow; }},
      {"effects", [&](V v) { return std::move(v).effects(effects); },
       [&](const Ctx& c) {
         // Index 2 is the shadow, so this also pins the number by which its kind is known.
         return c.n.rare().effects == effects && c.n.rare().effects[2].kind() == 2;
       }},
      {"border", [](V v) { return std::move(v).border(2.0, kInk); },
       [](const Ctx& c) { return c.n.rare().border == Border{kInk, 2.0}; }},
      {"brush", [&](V v) { return std::move(v).brush(gradient); },
       [&](const Ctx& c) { return c.n.rare().brush == vistral_raster::Brush{gradient}; }},
      {"pressed_background", [](V v) { return std::move(v).pressed_background(kInk); },
       [](const Ctx& c) { return c.n.rare().pressed_background == kInk; }},
      {"image", [&](V v) { return std::move(v).image(img); },
       [&](const Ctx& c) { return c.n.rare().image == img; }},
      {"image_fit", [](V v) { return std::move(v).image_fit(ImageFit::Cover); },
       [](const Ctx& c) { return c.n.rare().image_fit == ImageFit::Cover; }},
      {"mask", [&](V v) { return std::move(v).mask(mask); },
       [&](const Ctx& c) { return c.n.rare().mask == mask; }},
      {"mask_placement", [&](V v) { return std::move(v).mask_placement(placement); },
       [&](const Ctx& c) { return c.n.rare().mask_placement == placement; }},
      {"masks", [&](V v) { return std::move(v).masks(masks); },
       [&](const Ctx& c) { return c.n.rare().masks == masks; }},
      {"blend", [&](V v) { return std::move(v).blend(blend); },
       [&](const Ctx& c) { return c.n.rare().blend == blend; }},
      {"backdrop_blur", [](V v) { return std::move(v).backdrop_blur(3.5F); },
       [](const Ctx& c) { return c.n.rare().backdrop_blur == 3.5F; }},
      // Held inline by the node, where the animations rewrite it.
      {"transform", [&](V v) { return std::move(v).transform(xf); },
       [&](const Ctx& c) { return c.n.transform == xf && !c.n.rare().transform; }},
      {"translate_fraction", [](V v) { return std::move(v).translate_fraction(0.25, -0.5); },
       [](const Ctx& c) {
         return c.n.rare().translate_fraction == std::pair<double, double>{0.25, -0.5};
       }},
      {"transform_origin", [&](V v) { return std::move(v).transform_origin(origin); },
       [&](const Ctx& c) { return c.n.rare().transform_origin == origin; }},
      {"sticky", [&](V v) { return std::move(v).sticky(sticky); },
       [&](const Ctx& c) { return c.n.rare().sticky == sticky; }},
      // Moved into the table of the leaf's layout node.
      {"intrinsic_size", [](V v) { return std::move(v).intrinsic_size(200, 100); },
       [](const Ctx& c) {
         // Looked up by the leaf's layout id, the key under which the measure callback will ask
         // for it. The rare part must no longer hold a copy.
         auto it = c.m.intrinsic_sizes.find(c.n.layout_id);
         return it != c.m.intrinsic_sizes.end() && it->second == IntrinsicSize{200, 100} &&
                !c.n.rare().intrinsic_size;
       }},
      {"clip_inset", [](V v) { return std::move(v).clip_inset({1, 2, 3, 4}); },
       [](const Ctx& c) { return c.n.rare().clip_inset == Insets{1, 2, 3, 4}; }},
      {"clip_rect", [](V v) { return std::move(v).clip_rect({5, 6, 7, 8}); },
       [](const Ctx& c) { return c.n.rare().clip_rect == Insets{5, 6, 7, 8}; }},
      {"clip_ellipse", [&](V v) { return std::move(v).clip_ellipse(ellipse); },
       [&](const Ctx& c) { return c.n.rare().clip_ellipse == ellipse; }},
      {"clip_polygon", [&](V v) { return std::move(v).clip_polygon(polygon, FillRule::EvenOdd); },
       [&](const Ctx& c) {
         return c.n.rare().clip_polygon == ClipPolygon{polygon, FillRule::EvenOdd};
       }},
      {"clip_path", [](V v) { return std::move(v).clip_path("M0 0 L10 0 L5 8 Z", FillRule::EvenOdd); },
       [](const Ctx& c) {
         return c.n.rare().clip_path == ClipPath{"M0 0 L10 0 L5 8 Z", FillRule::EvenOdd};
       }},
      {"enter_exit", [&](V v) { return std::move(v).enter_exit(anim); },
       [&](const Ctx& c) { return c.n.rare().enter_exit == anim; }},
      {"animate_size", [&](V v) { return std::move(v).animate_size(size_anim); },
       [&](const Ctx& c) { return c.n.rare().animate_size == size_anim; }},
      {"hero", [&](V v) { return std::move(v).hero(hero); },
       [&](const Ctx& c) { return c.n.rare().hero == hero; }},
      {"ripple", [&](V v) { return std::move(v).ripple(ripple); },
       [&](const Ctx& c) { return c.n.rare().ripple == ripple; }},
      {"focus_id", [](V v) { return std::move(v).focus_id(21); },
       [](const Ctx& c) { return c.n.rare().focus_id == 21U; }},
      {"selectable", [](V v) { return std::move(v).selectable(22); },
       [](const Ctx& c) { return c.n.rare().selectable == 22U; }},
      {"drag_data", [](V v) { return std::move(v).drag_data(23); },
       [](const Ctx& c) { return c.n.rare().drag_data == 23U; }},
      {"cursor", [](V v) { return std::move(v).cursor(CursorShape::ZoomOut); },
       [](const Ctx& c) { return c.n.rare().cursor == CursorShape::ZoomOut; }},
      {"tooltip", [](V v) { return std::move(v).tooltip("Deshacer"); },
       [](const Ctx& c) { return c.n.rare().tooltip == "Deshacer"; }},
      {"exclusive_double_tap", [](V v) { return std::move(v).exclusive_double_tap(true); },
       [](const Ctx& c) { return c.n.rare().exclusive_double_tap; }},
      {"repaint_boundary", [](V v) { return std::move(v).repaint_boundary(24); },
       [](const Ctx& c) { return c.n.rare().repaint_boundary == 24U; }},
      // Only the key and version stay; the builder is not carried.
      {"memo", [](V v) { return std::move(v).memo(25, 3, [] { return V::make(); }); },
       [](const Ctx& c) {
         return c.n.memo_key == 25U && c.n.rare().memo && c.n.rare().memo->version == 3U &&
                !c.n.rare().memo->builder;
       }},
      {"layout_builder",
       [](V v) { return std::move(v).layout_builder([](float, float) { return V::make(); }); },
       [](const Ctx& c) { return c.n.had_layout_builder && !c.n.rare().layout_builder; }},
      {"on_right_click", [](V v) { return std::move(v).on_right_click(Msg("derecho")); },
       [](const Ctx& c) { return fire_text(c.n.rare().on_right_click) == "derecho"; }},
      {"on_middle_click", [](V v) { return std::move(v).on_middle_click(Msg("medio")); },
       [](const Ctx& c) { return fire_text(c.n.rare().on_middle_click) == "medio"; }},
      {"on_pointer_enter", [](V v) { return std::move(v).on_pointer_enter(Msg("entra")); },
       [](const Ctx& c) { return fire_text(c.n.rare().on_pointer_enter) == "entra"; }},
      {"on_pointer_leave", [](V v) { return std::move(v).on_pointer_leave(Msg("sale")); },
       [](const Ctx& c) { return fire_text(c.n.rare().on_pointer_leave) == "sale"; }},
      {"on_double_tap", [](V v) { return std::move(v).on_double_tap(Msg("doble")); },
       [](const Ctx& c) { return fire_text(c.n.rare().on_double_tap) == "doble"; }},
      {"on_long_press", [](V v) { return std::move(v).on_long_press(Msg("largo")); },
       [](const Ctx& c) { return fire_text(c.n.rare().on_long_press) == "largo"; }},
      {"on_click_at", [&](V v) { return std::move(v).on_click_at(point("at")); },
       [&](const Ctx& c) { return calls(c.n.rare().on_click_at, "at"); }},
      {"on_click_screen", [&](V v) { return std::move(v).on_click_screen(point("screen")); },
       [&](const Ctx& c) { return calls(c.n.rare().on_click_screen, "screen"); }},
      {"on_right_click_at", [&](V v) { return std::move(v).on_right_click_at(point("rat")); },
       [&](const Ctx& c) { return calls(c.n.rare().on_right_click_at, "rat"); }},
      {"on_right_click_screen",
       [&](V v) { return std::move(v).on_right_click_screen(point("rscreen")); },
       [&](const Ctx& c) { return calls(c.n.rare().on_right_click_screen, "rscreen"); }},
      {"on_pointer_move", [&](V v) { return std::move(v).on_pointer_move(point("move")); },
       [&](const Ctx& c) { return calls(c.n.rare().on_pointer_move, "move"); }},
      {"on_double_tap_at", [&](V v) { return std::move(v).on_double_tap_at(point("dtap")); },
       [&](const Ctx& c) { return calls(c.n.rare().on_double_tap_at, "dtap"); }},
      {"on_long_press_at", [&](V v) { return std::move(v).on_long_press_at(point("lpress")); },
       [&](const Ctx& c) { return calls(c.n.rare().on_long_press_at, "lpress"); }},
      {"draggable",
       [](V v) {
         return std::move(v).draggable([](std::uint8_t phase, float dx, float dy) {
           return Msg("drag" + std::to_string(phase + static_cast<int>(dx + 2 * dy)));
         });
       },
       [](const Ctx& c) {
         // Phase 1, dx 2 and dy 3 give 1 + (2 + 2 * 3) = 9.
         return c.n.rare().draggable && fire_text((*c.n.rare().draggable)(1, 2, 3)) == "drag9";
       }},
      {"draggable_at",
       [](V v) {
         return std::move(v).draggable_at([](std::uint8_t p, float dx, float dy, float ox, float oy) {
           return Msg("at" + std::to_string(p + static_cast<int>(dx + dy + ox + oy)));
         });
       },
       [](const Ctx& c) {
         // Five arguments of 1 add up to 5, so leaving any of them out would change the text.
         return c.n.rare().draggable_at &&
                fire_text((*c.n.rare().draggable_at)(1, 1, 1, 1, 1)) == "at5";
       }},
      {"draggable_velocity",
       [](V v) {
         return std::move(v).draggable_velocity(
             [](std::uint8_t p, float dx, float dy, float vx, float vy) {
               return Msg("vel" + std::to_string(p + static_cast<int>(dx + dy + vx + vy)));
             });
       },
       [](const Ctx& c) {
         // The phase is 0 here, so the 4 comes from the two distances and the two velocities
         // alone.
         return c.n.rare().draggable_velocity &&
                fire_text((*c.n.rare().draggable_velocity)(0, 1, 1, 1, 1)) == "vel4";
       }},
      {"on_drop",
       [](V v) {
         return std::move(v).on_drop([](std::uint64_t key) { return Msg("drop" + std::to_string(key)); });
       },
       [](const Ctx& c) {
         return c.n.rare().on_drop && fire_text((*c.n.rare().on_drop)(77)) == "drop77";
       }},
      {"on_scroll",
       [](V v) {
         return std::move(v).on_scroll(
             [](float dx, float dy) { return Msg("scroll" + std::to_string(static_cast<int>(dx + dy))); });
       },
       [](const Ctx& c) {
         return c.n.rare().on_scroll && fire_text((*c.n.rare().on_scroll)(2, 3)) == "scroll5";
       }},
      {"on_scroll_rest",
       [](V v) {
         return std::move(v).on_scroll_rest(
             [](float dx, float dy) { return ScrollRest<Msg>{Msg("rest"), dx, dy / 2}; });
       },
       [](const Ctx& c) {
         // Called only when present; the bare node has none.
         if (!c.n.rare().on_scroll_rest) return false;
         // The view's callback returns a rest carrying its own message type, and mounting wraps it
         // so that the message comes out as an AnyMsg. The rest values pass through unchanged: dx
         // stays 2 and dy 8 is halved to 4 by the handler itself.
         ScrollRest<AnyMsg> r = (*c.n.rare().on_scroll_rest)(2, 8);
         return fire_text(r.message) == "rest" && r.rest_x == 2 && r.rest_y == 4;
       }},
      {"on_scale",
       [](V v) {
         return std::move(v).on_scale([](std::uint8_t p, float f, float x, float y) {
           return Msg("scale" + std::to_string(p + static_cast<int>(f * 10 + x + y)));
         });
       },
       [](const Ctx& c) {
         // Phase 2 plus the whole part of 1.5 * 10 + 1 + 1 = 17 gives 19.
         return c.n.rare().on_scale && fire_text((*c.n.rare().on_scale)(2, 1.5F, 1, 1)) == "scale19";
       }},
      {"on_rotate",
       [](V v) {
         return std::move(v).on_rotate([](std::uint8_t p, float a, float x, float y) {
           return Msg("rot" + std::to_string(p + static_cast<int>(a + x + y)));
         });
       },
       [](const Ctx& c) {
         // Phase 1 plus an angle, x and y of 1 each gives 4.
         return c.n.rare().on_rotate && fire_text((*c.n.rare().on_rotate)(1, 1, 1, 1)) == "rot4";
       }},
      {"over_painter", [&](V v) { return std::move(v).paint_over(over); },
       [&](const Ctx& c) { return c.n.rare().over_painter == over; }},
      {"gpu_paint", [&](V v) { return std::move(v).gpu_paint(gpu); },
       [&](const Ctx& c) { return c.n.rare().gpu_paint == gpu; }},
  };

  // Every check fails on a node mounted from a bare view, so none of them can pass by default.
  {
    LayoutTree tree;
    Mounted bare = mount(tree, V::make());
    ASSERT_EQ(bare.nodes.size(), 1U);
    // With no rare record of its own, the node answers the rare checks below from the shared
    // defaults.
    EXPECT_FALSE(bare.nodes[0].has_rare());
    const Ctx c{bare, tree, bare.nodes[0]};
    for (const Attr& a : table) EXPECT_FALSE(a.check(c)) << a.name << " passes on a bare node";
  }

  V v = V::make();
  // Passes one view through every row, so the later setters work on a view that already carries
  // the earlier attributes.
  for (const Attr& a : table) v = a.set(std::move(v));
  LayoutTree tree;
  Mounted m = mount(tree, std::move(v));
  ASSERT_EQ(m.nodes.size(), 1U);
  const Ctx c{m, tree, m.nodes[0]};
  for (const Attr& a : table) EXPECT_TRUE(a.check(c)) << a.name;
  EXPECT_EQ(m.nodes[0].underlay, nullptr);  // filled only by the cross-fades
  // The node has text and no children, so it gets a measure record even though it is a memo
  // placeholder too.
  EXPECT_EQ(m.text_measures.size(), 1U);
}

TEST_F(Mounting, AViewWithoutARarePartReadsTheRareDefaults) {
  LayoutTree tree;
  Mounted m = mount(tree, V::make().background(kInk));
  // Reading is valid without a rare record: the accessor then gives a reference to one common
  // default record, so callers need no null check. The address comparison at the end confirms that
  // nothing was allocated for this node.
  const ViewRare& r = m.nodes[0].rare();
  EXPECT_EQ(r.cursor, CursorShape::Unset);
  EXPECT_TRUE(r.effects.empty() && r.masks.empty());
  EXPECT_FALSE(r.shadow || r.border || r.brush || r.focus_id || r.enter_exit || r.memo);
  EXPECT_FALSE(r.exclusive_double_tap);
  EXPECT_EQ(r.on_click_at, nullptr);
  EXPECT_EQ(&r, &ViewRare::defaults());
}

TEST_F(Mounting, ACopiedNodeClonesMessagesAndSharesTheRest) {
  LayoutTree tree;
  Mounted m = mount(tree, V::make()
                              .on_click(Msg("a"))
                              .on_double_tap(Msg("b"))
                              .text("texto", 12, kInk)
                              .transform(Affine::scale(2)));
  const MountedNode& n = m.nodes[0];
  // A plain copy, after which the two nodes point to the same message, text and rare record.
  MountedNode copy = n;
  ASSERT_TRUE(copy.on_click);
  // Until one of them is changed, the copy shares the message and the text: copying allocates
  // nothing.
  EXPECT_EQ(std::as_const(copy).on_click->get<Msg>(), n.on_click->get<Msg>());
  // The const view matters: reaching the text through the mutable copy would give it a text of its
  // own before the comparison was made.
  EXPECT_EQ(std::as_const(copy).text.get(), n.text.get());
  copy.on_click->get<Msg>()->text = "cambiado";
  // The write went through mutable access, which gave the copy a message of its own first. The
  // original therefore still fires "a" below.
  EXPECT_NE(std::as_const(copy).on_click->get<Msg>(), n.on_click->get<Msg>());
  EXPECT_EQ(fire_text(n.on_click), "a");
  copy.text->content = "otro";
  EXPECT_EQ(n.text->content, "texto");
  EXPECT_NE(std::as_const(copy).text.get(), n.text.get());
  EXPECT_EQ(&copy.rare(), &n.rare());  // the rare record is shared, never changed
  // A node's own rare record is copied out first, so the original is untouched.
  copy.rare_mut().cursor = CursorShape::Grab;
  // The original still reads the default cursor, because the copy changed a record of its own.
  EXPECT_EQ(n.rare().cursor, CursorShape::Unset);
  // The record was copied whole, so the handler set before the copy is still in it.
  EXPECT_EQ(fire_text(copy.rare().on_double_tap), "b");
  // The transform is stored in the node by value, so there is nothing shared to separate.
  copy.transform = Affine::identity();
  EXPECT_EQ(n.transform, Affine::scale(2));
}

TEST_F(Mounting, ViewsAreMovedNotCopied) {
  V v = V::make().text("una etiqueta bastante larga", 12, kInk).aria_label("x").tooltip("t");
  // Remembers where the parts live before the view is given away. Finding the same addresses in
  // the mounted node proves that they were moved.
  const TextSpec* text = v.node.text.get();
  const SemanticsSpec* sem = v.node.semantics.get();
  const ViewRare* rare = v.node.rare.get();
  const char* chars = text->content.data();
  // The raw pointers above stay usable only because mounting hands over the objects they point to.
  LayoutTree tree;
  Mounted m = mount(tree, std::move(v));
  EXPECT_EQ(m.nodes[0].text.get(), text);
  EXPECT_EQ(m.nodes[0].text->content.data(), chars);
  EXPECT_EQ(m.nodes[0].semantics.get(), sem);
  EXPECT_EQ(&m.nodes[0].rare(), rare);
  // The measure record is the one copy.
  EXPECT_NE(m.text_measures.at(m.root).content.data(), chars);
}

// ---- Shape of the node list ----

TEST_F(Mounting, OneViewIsOneNode) {
  LayoutTree tree;
  Mounted m = mount(tree, V::make().style(fixed(10, 10)));
  ASSERT_EQ(m.nodes.size(), 1U);
  // Even a leaf ends one past its own index, so an end is greater than the index it belongs to.
  EXPECT_EQ(m.nodes[0].end, 1U);
  EXPECT_EQ(m.root, m.nodes[0].layout_id);
  EXPECT_TRUE(tree.engine().contains(m.root));
}

// Lists the direct children of a node using nothing but the ends: the first child follows its
// parent, and the end of a child is where its next sibling begins. With ends 8, 4, 3, 4, 5, 8 the
// walk from 0 visits 1, jumps to 4, then 5, and stops at 8.
std::vector<std::size_t> child_walk(const Mounted& m, std::size_t i) {
  std::vector<std::size_t> out;
  // An end that did not lie past its own index would keep this loop from ever finishing.
  for (std::size_t j = i + 1; j < m.nodes[i].end; j = m.nodes[j].end) out.push_back(j);
  return out;
}

TEST_F(Mounting, PreOrderEndsAndTheChildWalk) {
  // Each view carries its expected pre-order index as its focus id.
  auto tag = [](std::uint64_t i) { return V::make().focus_id(i); };
  // Node 0 holds 1, 4 and 5; node 1 holds 2 and 3; and 5, 6 and 7 form a chain.
  V tree_view = tag(0).children(tag(1).children(tag(2), tag(3)), tag(4),
                                tag(5).children(tag(6).children(tag(7))));
  LayoutTree tree;
  Mounted m = mount(tree, std::move(tree_view));
  ASSERT_EQ(m.nodes.size(), 8U);
  // Node 1 ends at 4 because 2 and 3 belong to it. The chain 5, 6, 7 closes together with the root
  // at 8.
  const std::size_t ends[] = {8, 4, 3, 4, 5, 8, 8, 8};
  for (std::size_t i = 0; i < 8; ++i) {
    EXPECT_EQ(m.nodes[i].rare().focus_id, i);
    EXPECT_EQ(m.nodes[i].end, ends[i]) << i;
  }
  EXPECT_EQ(child_walk(m, 0), (std::vector<std::size_t>{1, 4, 5}));
  EXPECT_EQ(child_walk(m, 1), (std::vector<std::size_t>{2, 3}));
  EXPECT_EQ(child_walk(m, 5), (std::vector<std::size_t>{6}));
  EXPECT_TRUE(child_walk(m, 4).empty());
  // The layout tree has the same shape.
  for (std::size_t i = 0; i < 8; ++i) {
    // Translates the walk from list indices into layout ids, so the comparison covers the order of
    // the children as well as their number.
    std::vector<NodeId> want;
    for (std::size_t j : child_walk(m, i)) want.push_back(m.nodes[j].layout_id);
    auto got = tree.engine().children(m.nodes[i].layout_id);
    EXPECT_EQ(std::vector<NodeId>(got.begin(), got.end()), want) << i;
  }
  // One layout node for each mounted node, with none left over.
  EXPECT_EQ(tree.engine().node_count(), 8U);
}

// Mounting and dropping never recurse: a chain of views far deeper than a thread's stack would
// take mounts in pre-order, each node ending where the chain ends, and is dropped whole, both
// after mounting and unmounted.
TEST_F(Mounting, AChainOfAHundredThousandViewsMountsAndDrops) {
  constexpr std::size_t kDepth = 100000;
  const auto chain = [] {
    V v = V::make().style(fixed(3, 4)).text("fondo", 12.0F, kInk);
    // Grows from the innermost text outwards, so the focus ids rise towards the root. Mounted in
    // pre-order, the first node therefore carries kDepth - 1 and the last is the text.
    for (std::size_t i = 1; i < kDepth; ++i) v = V::make().focus_id(i).children(std::move(v));
    return v;
  };
  LayoutTree tree;
  Mounted m = mount(tree, chain());
  ASSERT_EQ(m.nodes.size(), kDepth);
  // Stops at the first wrong end instead of reporting up to a hundred thousand of them.
  for (std::size_t i = 0; i < kDepth; ++i) ASSERT_EQ(m.nodes[i].end, kDepth) << i;
  EXPECT_EQ(m.nodes.front().rare().focus_id, kDepth - 1);
  EXPECT_EQ(m.nodes.back().text->content, "fondo");
  EXPECT_EQ(m.text_measures.size(), 1U);
  EXPECT_EQ(tree.engine().node_count(), kDepth);
  EXPECT_EQ(m.root, m.nodes.front().layout_id);
  // The last link of the chain, where a mistake in closing the nested nodes would be most likely
  // to show.
  const auto kids = tree.engine().children(m.nodes[kDepth - 2].layout_id);
  ASSERT_EQ(kids.size(), 1U);
  EXPECT_EQ(kids[0], m.nodes.back().layout_id);
  // Too deep for the layout, which refuses it rather than failing the program.
  const render::medicion::MeasureCallback measure(ts(), m);
  const auto laid = tree.compute_with_measure_reciclando(m.root, 800, 600, measure, std::nullopt);
  // Depth is a limit of the layout, not of mounting: the tree above was built in full and only
  // computing it is turned down. The error names the deepest level allowed, 4096.
  ASSERT_FALSE(laid.has_value());
  EXPECT_EQ(laid.error().debug_string(), "TooDeep(4096)");

  { V dropped = chain(); }
  // A memo placeholder drops its deep children unmounted.
  LayoutTree other;
  Mounted placeholder = mount(other, V::make().memo(1, 1, [] { return V::make(); }).children(chain()));
  // The chain under the placeholder gets neither mounted nodes nor layout nodes, yet it still has
  // to be destroyed without recursion.
  EXPECT_EQ(placeholder.nodes.size(), 1U);
}

// A list long enough to be dropped from the back as it is mounted, its children of every
// kind: leaves, texts, containers and memo placeholders that drop their children unmounted.
TEST_F(Mounting, AWideListMountsInOrderAndDropsEveryShell) {
  // A multiple of four, so there are 75 children of each kind. That makes 1 + 75 * (1 + 1 + 3 + 1)
  // = 451 nodes and 75 * 2 = 150 measured texts.
  constexpr std::uint64_t kChildren = 300;
  std::vector<V> kids;
  std::size_t want_nodes = 1;
  std::size_t want_texts = 0;
  for (std::uint64_t k = 0; k < kChildren; ++k) {
    switch (k % 4) {
      case 0:
        // The text inside this placeholder must not be counted, because its children are never
        // mounted.
        kids.push_back(V::make().focus_id(k).memo(k, 1, [] { return V::make(); }).children(
            V::make().text("oculta", 10, kInk), V::make()));
        want_nodes += 1;
        break;
      case 1:
        kids.push_back(V::make().focus_id(k).text("etiqueta " + std::to_string(k), 12, kInk));
        want_nodes += 1;
        ++want_texts;
        break;
      case 2:
        // A container with a leaf and a text: three nodes, one measure record.
        kids.push_back(V::make().focus_id(k).children(V::make().style(fixed(2, 3)),
                                                      V::make().text("dentro", 10, kInk)));
        want_nodes += 3;
        ++want_texts;
        break;
      default: kids.push_back(V::make().focus_id(k).style(fixed(4, 4))); want_nodes += 1;
    }
  }
  LayoutTree tree;
  Mounted m = mount(tree, V::make().children(std::move(kids)));
  ASSERT_EQ(m.nodes.size(), want_nodes);
  EXPECT_EQ(m.text_measures.size(), want_texts);
  // The walk yields the index of each child, which k alone does not give, since the containers
  // take up three places.
  const std::vector<std::size_t> walk = child_walk(m, 0);
  ASSERT_EQ(walk.size(), kChildren);
  const auto linked = tree.engine().children(m.root);
  // Checked before the loop, which reads one entry of both lists for each k.
  ASSERT_EQ(linked.size(), kChildren);
  for (std::uint64_t k = 0; k < kChildren; ++k) {
    const MountedNode& n = m.nodes[walk[k]];
    EXPECT_EQ(n.rare().focus_id, k);
    EXPECT_EQ(linked[k], n.layout_id) << k;
    // The end less the index is the size of the subtree: 3 for a container with two leaves, and 1
    // for the others, placeholders included.
    EXPECT_EQ(n.end - walk[k], k % 4 == 2 ? 3U : 1U) << k;
    EXPECT_EQ(n.memo_key.has_value(), k % 4 == 0) << k;
  }
  EXPECT_EQ(tree.engine().node_count(), want_nodes);
}

TEST_F(Mounting, TextWithChildrenIsAContainerAndNeverMeasured) {
  LayoutTree tree;
  // The text stays on the node for painting, but only leaves are measured, so no record is made
  // for it.
  Mounted m = mount(tree, V::make().text("título", 14, kInk).children(V::make().style(fixed(30, 10))));
  ASSERT_EQ(m.nodes.size(), 2U);
  EXPECT_TRUE(m.nodes[0].text);  // still painted
  EXPECT_TRUE(m.text_measures.empty());
  auto layout = lay_out(tree, m, 400, 300);
  EXPECT_EQ(layout.get(m.root)->width, 30.0F);  // sized by its child alone
}

TEST_F(Mounting, ARunsLeafHasNoMeasureRecordAndIsSizedByItsStyleOnly) {
  auto runs_leaf = [] {
    V v = V::make().text("rojo y azul", 14, kInk);
    // One coloured run over the first four characters. Having runs at all is what keeps this leaf
    // out of the measure records.
    v.node.text->runs = std::vector<vistral_text::ColorRun>{{0, 4, {1, 0, 0, 1}}};
    return v;
  };
  // The same leaf twice, first without a size and then with one, to show that the style is the
  // only source of its size.
  for (bool sized : {false, true}) {
    V leaf = runs_leaf();
    if (sized) leaf = std::move(leaf).style(fixed(50, 20));
    Style row;
    // Keeps the row from stretching the leaf to its own height, which would hide that an
    // unmeasured leaf is 0 high.
    row.align_items = vistral_layout::flex::AlignItems::FlexStart;
    LayoutTree tree;
    Mounted m = mount(tree, V::make().style(row).children(std::move(leaf)));
    EXPECT_TRUE(m.text_measures.empty());
    auto layout = lay_out(tree, m, 400, 300);
    Rect r = *layout.get(m.nodes[1].layout_id);
    EXPECT_EQ(r.width, sized ? 50.0F : 0.0F);
    EXPECT_EQ(r.height, sized ? 20.0F : 0.0F);
  }
}

TEST_F(Mounting, AMemoPlaceholderWithChildrenIsOneLeaf) {
  LayoutTree tree;
  Mounted m = mount(tree, V::make().children(
                              V::make()
                                  .memo(5, 1, [] { return V::make(); })
                                  .children(V::make(), V::make().text("x", 10, kInk), V::make()),
                              V::make().focus_id(9)));
  // The three children given to the placeholder are gone, so its sibling follows directly at index
  // 2 and the placeholder ends at 2.
  ASSERT_EQ(m.nodes.size(), 3U);
  EXPECT_EQ(m.nodes[1].memo_key, 5U);
  EXPECT_EQ(m.nodes[1].end, 2U);
  EXPECT_EQ(m.nodes[2].rare().focus_id, 9U);
  EXPECT_TRUE(m.text_measures.empty());
  EXPECT_EQ(tree.engine().child_count(m.nodes[1].layout_id), 0U);
  EXPECT_EQ(tree.engine().node_count(), 3U);
}

TEST_F(Mounting, LeafRecordsAreOnlyForLeaves) {
  LayoutTree tree;
  // The outer view has an intrinsic size too but also has children, so it is sized as a container
  // and gets no entry.
  Mounted m = mount(tree, V::make().intrinsic_size(10, 10).children(
                              V::make().intrinsic_size(200, 100), V::make().text("hoja", 12, kInk)));
  EXPECT_EQ(m.intrinsic_sizes.size(), 1U);
  EXPECT_TRUE(m.intrinsic_sizes.contains(m.nodes[1].layout_id));
  EXPECT_EQ(m.text_measures.size(), 1U);
  // The record is found under the layout id of the text's own node and holds its content and size.
  const TextMeasure& t = m.text_measures.at(m.nodes[2].layout_id);
  EXPECT_EQ(t.content, "hoja");
  EXPECT_EQ(t.size, 12.0F);
}

// ---- The measure callback ----

TEST_F(Mounting, IntrinsicSizes) {
  using AS = AvailableSpace;
  // A typed empty value, so that the table rows below can mix it with real widths and heights.
  const std::optional<float> none;
  struct Case {
    IntrinsicSize natural;
    Size<std::optional<float>> known;
    AS available;
    Size<float> want;
  };
  // With a natural size of 200 by 100 the height is half the width: 50 available gives 50 by 25,
  // and a known width of 80 gives 80 by 40. More room than needed does not enlarge the picture,
  // and a known height replaces the computed one.
  const Case cases[] = {
      {{200, 100}, {none, none}, AS::definite(50), {50, 25}},
      {{200, 100}, {none, none}, AS::min_content(), {0, 0}},
      {{200, 100}, {none, none}, AS::max_content(), {200, 100}},
      {{200, 100}, {none, none}, AS::definite(500), {200, 100}},
      {{200, 100}, {80.0F, none}, AS::definite(50), {80, 40}},  // a known width is kept
      {{200, 100}, {80.0F, 30.0F}, AS::max_content(), {80, 30}},
      {{200, 100}, {none, none}, AS::definite(-10), {0, 0}},  // never below 0
      {{-5, 10}, {none, none}, AS::max_content(), {0, 10}},  // no ratio without a width
      {{200, 0}, {none, none}, AS::definite(50), {50, 0}},
  };
  for (const Case& c : cases) {
    Size<float> got = render::medicion::measure_intrinsic(c.natural, c.known, c.available);
    EXPECT_EQ(got, c.want) << c.natural.width << "x" << c.natural.height << " at "
                           << c.available.value;
  }
  // The callback reaches the table by layout id, and sizes other leaves as (0, 0).
  LayoutTree tree;
  Mounted m = mount(tree, V::make().children(V::make().intrinsic_size(200, 100), V::make()));
  render::medicion::MeasureCallback measure(ts(), m);
  // A default style, passed only because the callback takes one.
  const Style s;
  // The same 50 by 25 as in the table, now found through the node's layout id. Only the available
  // width limits the picture here; the height is open.
  EXPECT_EQ(measure({none, none}, {AS::definite(50), AS::max_content()}, m.nodes[1].layout_id,
                    nullptr, s),
            (Size<float>{50, 25}));
  // This leaf has neither a text record nor an intrinsic size, so no room is asked for.
  EXPECT_EQ(measure({none, none}, {AS::max_content(), AS::max_content()}, m.nodes[2].layout_id,
                    nullptr, s),
            (Size<float>{0, 0}));
}

// Builds the measure record of an otherwise default text aligned to the start. Tests change single
// fields of the result.
TextMeasure plain(std::string content, float size) {
  TextSpec t;
  t.content = std::move(content);
  t.size = size;
  t.align = TextAlign::Start;
  return t;  // the measured part of the text
}

// Lays out a record's text directly with the typesetter, as the reference for what measuring
// returns. It uses the width exactly as given: it adds no pixel and does not look at no_wrap or
// path_label, so the caller must choose the width those cases call for.
vistral_text::Layout clamped(vistral_text::Typesetter& ts, const TextMeasure& r,
                             std::optional<float> max_width) {
  return ts.layout_clamped(r.content, r.size, max_width, r.align, r.line_height, r.italic,
                           r.family, r.weight, r.max_lines, r.ellipsis, r.underline,
                           r.strikethrough, r.letter_spacing, r.word_spacing, r.break_anywhere,
                           r.font_features, r.font_variations, r.width);
}

TEST_F(Mounting, AKnownWidthWrapsOnePixelWider) {
  // A two-word text whose one-line width falls between 100 and 101 px: wrapped at 100 it takes
  // two lines, at 101 one.
  TextMeasure r = plain("tempo compás", 10.0F);
  // Bisects the font size until the one-line width sits at about 100.5. A width below that raises
  // the lower bound, otherwise the upper bound comes down, and 60 halvings of the range 4 to 40 go
  // past what a float can resolve.
  float lo = 4.0F;
  float hi = 40.0F;
  for (int k = 0; k < 60; ++k) {
    r.size = (lo + hi) / 2;
    (clamped(ts(), r, std::nullopt).width() < 100.5F ? lo : hi) = r.size;
  }
  // The lower bound is a size that stayed under the target, so the width is just below 100.5 and
  // still above 100.
  r.size = lo;
  const float one_line = clamped(ts(), r, std::nullopt).width();
  // These three checks guard the setup: if a font did not allow such a width, the comparison below
  // would prove nothing.
  ASSERT_GT(one_line, 100.0F);
  ASSERT_LT(one_line, 101.0F);
  ASSERT_EQ(clamped(ts(), r, 100.0F).line_count(), 2U);

  vistral_text::Layout direct = clamped(ts(), r, 101.0F);
  ASSERT_EQ(direct.line_count(), 1U);
  // The known width of 100 is laid out at 101, and it wins over the available width of 20. The
  // extra pixel is what keeps this text on one line.
  Size<float> got =
      render::medicion::measure_text_node(ts(), r, 100.0F, AvailableSpace::definite(20));
  EXPECT_EQ(got, (Size<float>{direct.width(), direct.height()}));
}

TEST_F(Mounting, AvailableWidthsForText) {
  TextMeasure r = plain("una frase con varias palabras", 14.0F);
  // Three references: no limit, a limit of 80 and a limit of 0, one for each kind of available
  // width below.
  const vistral_text::Layout unbounded = clamped(ts(), r, std::nullopt);
  const vistral_text::Layout at80 = clamped(ts(), r, 80.0F);
  const vistral_text::Layout at0 = clamped(ts(), r, 0.0F);
  using AS = AvailableSpace;
  // Without a limit the full width is used, which includes trailing whitespace. Where the text may
  // wrap, the plain width is used, which does not.
  EXPECT_EQ(render::medicion::measure_text_node(ts(), r, std::nullopt, AS::max_content()),
            (Size<float>{unbounded.full_width(), unbounded.height()}));
  EXPECT_EQ(render::medicion::measure_text_node(ts(), r, std::nullopt, AS::definite(80)),
            (Size<float>{at80.width(), at80.height()}));
  // Min-content: every word on its own line, as wide as the widest word.
  Size<float> min = render::medicion::measure_text_node(ts(), r, std::nullopt, AS::min_content());
  EXPECT_EQ(min, (Size<float>{at0.width(), at0.height()}));
  // Five words, five lines: a limit of 0 breaks at every chance between words but not inside them.
  EXPECT_EQ(at0.line_count(), 5U);
  EXPECT_GT(at80.line_count(), 1U);
}

TEST_F(Mounting, NoWrapIsUnboundedAndCountsTrailingWhitespace) {
  TextMeasure r = plain("una frase que no se parte", 14.0F);
  r.no_wrap = true;
  const vistral_text::Layout unbounded = clamped(ts(), r, std::nullopt);
  // Neither a limit of 40 nor a request for the smallest width may break the line, so both give
  // the same unbounded size.
  for (auto avail : {AvailableSpace::definite(40), AvailableSpace::min_content()}) {
    EXPECT_EQ(render::medicion::measure_text_node(ts(), r, std::nullopt, avail),
              (Size<float>{unbounded.full_width(), unbounded.height()}));
  }
  // A known width settles the width but must not wrap the text either, so the height stays that of
  // one line.
  EXPECT_EQ(render::medicion::measure_text_node(ts(), r, 40.0F, AvailableSpace::definite(40)).height,
            unbounded.height());
  TextMeasure ab = plain("ab", 14.0F);
  TextMeasure ab_spaces = plain("ab  ", 14.0F);
  // Both texts have to be unbreakable for the two trailing spaces to count in the width.
  ab.no_wrap = ab_spaces.no_wrap = true;
  const float w_ab =
      render::medicion::measure_text_node(ts(), ab, std::nullopt, AvailableSpace::definite(200)).width;
  const float w_spaces =
      render::medicion::measure_text_node(ts(), ab_spaces, std::nullopt, AvailableSpace::definite(200))
          .width;
  EXPECT_GT(w_spaces, w_ab);
  // Wrapped text leaves its trailing whitespace out.
  TextMeasure wrapped = plain("ab  ", 14.0F);
  // The same text with its spaces, but allowed to wrap: its width is that of the bare "ab".
  EXPECT_EQ(render::medicion::measure_text_node(ts(), wrapped, std::nullopt, AvailableSpace::definite(200))
                .width,
            w_ab);
}

TEST_F(Mounting, APathLabelIsOneLineAtAnyWidthAndKeepsItsFileName) {
  TextMeasure r = plain("MIDI /home/ana/proyectos de este año/sesiones/keep_on_rolling.mid", 13.0F);
  r.path_label = true;
  // The uncut label gives the height expected for every shortened form below.
  const vistral_text::Layout whole = clamped(ts(), r, std::nullopt);
  ASSERT_EQ(whole.line_count(), 1U);
  using AS = AvailableSpace;
  EXPECT_EQ(render::medicion::measure_text_node(ts(), r, std::nullopt, AS::max_content()),
            (Size<float>{whole.width(), whole.height()}));
  // The first two widths leave room for the whole file name. At 120 even its beginning has to go
  // and only the extension is sure to remain, which is what the threshold of 150 separates.
  for (const float w : {300.0F, 200.0F, 120.0F}) {
    const std::string shown = render::medicion::shown_path_label(ts(), r, w);
    // Narrower than "MIDI …/keep_on_rolling.mid", the file name's start goes too.
    EXPECT_TRUE(shown.starts_with("MIDI \u2026") && shown.ends_with(w > 150.0F ? "/keep_on_rolling.mid" : ".mid"))
        << shown;
    TextMeasure s = plain(shown, 13.0F);
    // The shortened text is measured as an ordinary one, so the label's box can be compared with
    // what is actually shown.
    const vistral_text::Layout line = clamped(ts(), s, std::nullopt);
    EXPECT_LE(line.width(), w);
    // Two ways to reach the same limit: an available width of w, or a known width of w - 1 to
    // which the one extra pixel is added.
    for (const Size<float> got : {render::medicion::measure_text_node(ts(), r, std::nullopt, AS::definite(w)),
                                  render::medicion::measure_text_node(ts(), r, w - 1.0F, AS::definite(400))}) {
      // The width follows the shortened text, while the height is that of the whole label, so
      // shortening does not change the height of the box.
      EXPECT_EQ(got, (Size<float>{line.width(), whole.height()})) << "one line, as wide as what it shows";
    }
  }
  // At its narrowest (a flex item's automatic minimum) hardly more than the ellipsis: a long path
  // never widens its box.
  const Size<float> min = render::medicion::measure_text_node(ts(), r, std::nullopt, AS::min_content());
  EXPECT_EQ(min.height, whole.height());
  EXPECT_LT(min.width, 20.0F);
}

TEST_F(Mounting, SpansLayOutAsRichTextWithABlackBrush) {
  TextSpec t;
  t.content = "grande y chico";
  t.size = 12.0F;
  t.align = TextAlign::Start;
  t.max_lines = 1;  // rich text ignores the clamp
  // Covers the first word, "grande", at size 30 and weight 700, while the rest stays at 12.
  t.spans = std::vector<vistral_text::TextSpan>{{{0, 6}, 30.0F, 700.0F, {}, {}, {}, {}, {}}};
  TextMeasure r = t;
  // The reference is laid out at 61 because a known width of 60 is measured one pixel wider. The
  // brush only colours the text and does not affect the size.
  vistral_text::Layout rich =
      ts().layout_spans(r.content, r.size, vistral_text::RunBrush{0, 0, 0, 1}, r.weight,
                        r.line_height, r.italic, r.family, r.underline, r.strikethrough, *r.spans,
                        std::optional<float>(61.0F), r.align);
  Size<float> got = render::medicion::measure_text_node(ts(), r, 60.0F, AvailableSpace::definite(60));
  EXPECT_EQ(got, (Size<float>{rich.width(), rich.height()}));
  // The big span is what sets the height: plain text of the same record is lower.
  TextMeasure no_spans = r;
  // Dropping the spans leaves the whole text at size 12, so the record is measured like any other.
  no_spans.spans.reset();
  EXPECT_GT(got.height,
            render::medicion::measure_text_node(ts(), no_spans, 60.0F, AvailableSpace::definite(60)).height);
  // An empty span list is plain text.
  TextMeasure empty = no_spans;
  // A list that is present but empty must not lead to the rich text path, or the line clamp of
  // this record would be ignored.
  empty.spans = std::vector<vistral_text::TextSpan>{};
  EXPECT_EQ(render::medicion::measure_text_node(ts(), empty, 60.0F, AvailableSpace::definite(60)),
            render::medicion::measure_text_node(ts(), no_spans, 60.0F, AvailableSpace::definite(60)));
}

// ---- Recycling the previous frame's layout nodes ----

Style width_only(float w) {
  // Leaves the height automatic, so the layout still has to measure the content.
  Style s;
  s.size.width = Dimension::length(w);
  return s;
}

// Every node of it keeps a cached result after a pass (a box whose width and height are both
// fixed would not: the engine has nothing to remember for it).
V small_tree(float leaf_width) {
  // Five nodes in pre-order: the column, the row, its two texts "a" and "b", and the text below
  // the row. Only the width of the first text depends on the argument, so two calls can differ in
  // a single style.
  Style col;
  col.flex_direction = vistral_layout::flex::FlexDirection::Column;
  return V::make().style(col).children(
      V::make().children(V::make().style(width_only(leaf_width)).text("a", 10, kInk),
                         V::make().style(width_only(20)).text("b", 10, kInk)),
      V::make().text("pie", 12, kInk));
}

// Lists the layout ids in pre-order, which is the order in which mounting takes them back from a
// recycling list.
std::vector<NodeId> ids_of(const Mounted& m) {
  std::vector<NodeId> ids;
  for (const MountedNode& n : m.nodes) ids.push_back(n.layout_id);
  return ids;
}

// Mounts a view onto existing layout nodes instead of new ones. The list must hold a living id for
// every node the view will mount, in pre-order; the node list and the tables start out empty each
// time.
Mounted remount(LayoutTree& tree, V view, const std::vector<NodeId>& ids) {
  Mounted m;
  std::vector<NodeId> stack;
  m.root = mount_recursive(tree, std::move(view.node), m.nodes, m.text_measures,
                           m.intrinsic_sizes, m.placeholders, std::span<const NodeId>(ids), stack);
  // The stack is working space for children that are not yet linked, so something left on it would
  // mean a parent that never took its children.
  EXPECT_TRUE(stack.empty());
  return m;
}

TEST_F(Mounting, RecyclingAnEqualStyleLeavesTheNodeClean) {
  LayoutTree tree;
  Mounted first = mount(tree, small_tree(30));
  const std::vector<NodeId> ids = ids_of(first);
  // A pass is needed first: nodes become clean only once the layout has been computed and cached.
  lay_out(tree, first, 300, 200);
  for (NodeId id : ids) ASSERT_FALSE(tree.engine().dirty(id));

  Mounted same = remount(tree, small_tree(30), ids);
  // The same ids at the same positions, so the cached results still belong to the right nodes.
  EXPECT_EQ(ids_of(same), ids);
  EXPECT_EQ(same.root, first.root);
  // Setting an equal style must not count as a change, or every frame would compute the whole
  // layout again.
  for (NodeId id : ids) EXPECT_FALSE(tree.engine().dirty(id));
  // The nodes were reused, not added beside the old ones.
  EXPECT_EQ(tree.engine().node_count(), ids.size());
  EXPECT_EQ(same.text_measures.size(), 3U);  // records are made afresh
  for (std::size_t i = 0; i < ids.size(); ++i) EXPECT_EQ(same.nodes[i].end, first.nodes[i].end);
}

TEST_F(Mounting, RecyclingAChangedStyleDirtiesTheNodeAndItsAncestors) {
  LayoutTree tree;
  Mounted first = mount(tree, small_tree(30));
  const std::vector<NodeId> ids = ids_of(first);
  auto before = lay_out(tree, first, 300, 200);
  for (NodeId id : ids) ASSERT_FALSE(tree.engine().dirty(id));

  // Differs from the first view only in the width of "a", 45 instead of 30.
  Mounted changed = remount(tree, small_tree(45), ids);
  // Pre-order: 0 column, 1 row, 2 changed leaf, 3 its sibling, 4 text.
  const bool want_dirty[] = {true, true, true, false, false};
  for (std::size_t i = 0; i < ids.size(); ++i) {
    EXPECT_EQ(tree.engine().dirty(ids[i]), want_dirty[i]) << i;
  }
  // The recycled node has taken over the new style under its old id.
  EXPECT_EQ(*tree.engine().style(ids[2]), width_only(45));
  auto after = lay_out(tree, changed, 300, 200);
  EXPECT_EQ(after.get(ids[2])->width, 45.0F);
  // The first text grew by 45 - 30 = 15, and its sibling in the row moves right by that much,
  // although it was not dirty itself.
  EXPECT_EQ(after.get(ids[3])->x, before.get(ids[3])->x + 15.0F);
}

TEST_F(Mounting, AShortRecyclingListStopsTheProgram) {
  // The statement runs in a child process, so the exit ends that process and not the test run.
  // Both the exit code and the message on standard error have to match.
  EXPECT_EXIT(
      {
        LayoutTree tree;
        Mounted first = mount(tree, small_tree(30));
        std::vector<NodeId> ids = ids_of(first);
        ids.pop_back();
        remount(tree, small_tree(30), ids);
      },
      ::testing::ExitedWithCode(101), "layout recycle");
}

TEST_F(Mounting, ARecyclingListWithADeadIdStopsTheProgram) {
  // The list has the right length this time, but clearing the tree has removed the nodes its ids
  // stood for. Mounting must stop instead of linking to them.
  EXPECT_EXIT(
      {
        LayoutTree tree;
        Mounted first = mount(tree, small_tree(30));
        const std::vector<NodeId> ids = ids_of(first);
        tree.clear();
        remount(tree, small_tree(30), ids);
      },
      ::testing::ExitedWithCode(101), "layout recycle");
}

// ---- A small application-like window ----

TEST_F(Mounting, AnApplicationLikeViewLaysOutWithTheTypesettersSizes) {
  using vistral_layout::flex::AlignItems;
  using vistral_layout::flex::FlexDirection;
  using vistral_layout::flex::LengthPercentage;
  Style root;
  root.flex_direction = FlexDirection::Column;
  // The whole of the space the layout is given, here 1200 by 640.
  root.size = {Dimension::percent(1.0F), Dimension::percent(1.0F)};
  Style toolbar;
  toolbar.align_items = AlignItems::Center;
  toolbar.gap = {LengthPercentage::length(8), LengthPercentage::length(0)};
  toolbar.padding = {LengthPercentage::length(6), LengthPercentage::length(6),
                     LengthPercentage::length(4), LengthPercentage::length(4)};
  Style button;
  // Ten pixels to the left and to the right, which is where the 20 added to each label's width
  // below comes from.
  button.padding = {LengthPercentage::length(10), LengthPercentage::length(10),
                    LengthPercentage::length(3), LengthPercentage::length(3)};
  Style body;
  // Lets the body take the height that the toolbar leaves over.
  body.flex_grow = 1.0F;
  Style side;
  side.flex_direction = FlexDirection::Column;
  side.size.width = Dimension::length(180);
  Style main;
  main.flex_grow = 1.0F;
  main.flex_direction = FlexDirection::Column;
  // Without this the column would stretch the title across its full width, and the title could not
  // be compared with the width of its text.
  main.align_items = AlignItems::FlexStart;
  Style picture;
  // Half the natural width of the picture, 200 by 100, so the picture has to shrink to 100 by 50.
  picture.size.width = Dimension::length(100);

  const std::string labels[] = {"Archivo", "Editar", "Reproducir", "Génesis — componer con IA"};
  const std::string note =
      "Arrastrá un archivo WAV a la ventana para importarlo como pista de audio nueva.";
  auto button_view = [&](const std::string& label) {
    // A button is a box around its label, not a text of its own: two nodes, with the padding on
    // the outer one.
    return V::make().style(button).radius(4).background(kPaper).children(
        V::make().text(label, 14, kInk));
  };
  V view = V::make().style(root).children(
      V::make().style(toolbar).children(button_view(labels[0]), button_view(labels[1]),
                                        button_view(labels[2]), button_view(labels[3])),
      V::make().style(body).children(
          V::make().style(side).children(V::make().text_aligned(note, 13, kInk, TextAlign::Start)),
          V::make().style(main).children(V::make().text_aligned("Pista 1", 16, kInk, TextAlign::Start),
                                         V::make().style(picture).children(
                                             V::make().intrinsic_size(200, 100)))));
  LayoutTree tree;
  // Mounting copies what measuring needs, so the view can be given away before the layout is
  // computed.
  Mounted m = mount(tree, std::move(view));
  auto layout = lay_out(tree, m, 1200, 640);

  // Pre-order: 0 root, 1 toolbar, 2/4/6/8 buttons with their labels at 3/5/7/9, 10 body,
  // 11 side, 12 note, 13 main, 14 "Pista 1", 15 picture, 16 image.
  ASSERT_EQ(m.nodes.size(), 17U);
  EXPECT_EQ(*layout.get(m.root), (Rect{0, 0, 1200, 640}));
  // Lays out a label on one line with the settings a plain text view has: centred, line height 1.2
  // and weight 400. The result is what the mounted labels should measure.
  auto single_line = [&](const std::string& s, float size) {
    return ts().layout_clamped(s, size, std::nullopt, TextAlign::Center, 1.2F, false, std::nullopt,
                               400.0F, std::nullopt, false, false, false, 0, 0, false, "", "",
                               100.0F);
  };
  for (int k = 0; k < 4; ++k) {
    // The button k is at 2 + 2k and its label right after it, so for k = 2 they are nodes 6 and 7.
    const Rect label = *layout.get(m.nodes[3 + 2 * k].layout_id);
    const Rect box = *layout.get(m.nodes[2 + 2 * k].layout_id);
    const vistral_text::Layout want = single_line(labels[k], 14);
    EXPECT_NEAR(label.width, want.full_width(), 1.0F) << labels[k];
    EXPECT_NEAR(label.height, want.height(), 1.0F) << labels[k];
    // The label's width plus 10 pixels of padding on each side. The comparison leaves room for a
    // difference of a pixel.
    EXPECT_NEAR(box.width, want.full_width() + 20.0F, 1.0F) << labels[k];
  }
  // The note wraps in the 180 px side panel at the width it was given plus one pixel.
  const Rect note_rect = *layout.get(m.nodes[12].layout_id);
  EXPECT_EQ(note_rect.width, 180.0F);
  // The panel is 180 wide, and a known width is measured one pixel wider, hence 181.
  vistral_text::Layout wrapped = ts().layout_clamped(
      note, 13, 181.0F, TextAlign::Start, 1.2F, false, std::nullopt, 400.0F, std::nullopt, false,
      false, false, 0, 0, false, "", "", 100.0F);
  // Makes sure that the note really wraps; on a single line the height would not depend on the
  // width at all.
  EXPECT_GT(wrapped.line_count(), 2U);
  EXPECT_NEAR(note_rect.height, wrapped.height(), 1.0F);
  const Rect title = *layout.get(m.nodes[14].layout_id);
  // Start alignment here, as the title was given it explicitly, unlike the button labels.
  const vistral_text::Layout title_want =
      ts().layout_clamped("Pista 1", 16, std::nullopt, TextAlign::Start, 1.2F, false, std::nullopt,
                          400.0F, std::nullopt, false, false, false, 0, 0, false, "", "", 100.0F);
  EXPECT_NEAR(title.width, title_want.full_width(), 1.0F);
  EXPECT_NEAR(title.height, title_want.height(), 1.0F);
  // The image keeps its aspect ratio in its 100 px box.
  const Rect image = *layout.get(m.nodes[16].layout_id);
  EXPECT_EQ(image.width, 100.0F);
  EXPECT_EQ(image.height, 50.0F);
  // The body fills what the toolbar leaves.
  const Rect tb = *layout.get(m.nodes[1].layout_id);
  const Rect body_rect = *layout.get(m.nodes[10].layout_id);
  // The toolbar starts at the top of a root without padding or gap, so its height is also where
  // the body begins, and the two heights together make 640.
  EXPECT_EQ(body_rect.y, tb.height);
  EXPECT_EQ(body_rect.height, 640.0F - tb.height);
}

TEST(TextMeasureMap, HoldsWhatAMapHolds) {
  // Random records added, replaced, found, dropped by a predicate and cleared, against a
  // std::map, with ids of few slot values and many generations so that the index's probes run
  // long and pass over records that were dropped. The id of each step, and every 25 steps every
  // id of the pool, is looked up in both.
  std::mt19937 rng(41);
  TextMeasureMap table;
  std::map<NodeId, std::string> want;
  const auto id_of = [](unsigned k) {
    // The low part of the id takes 8 values and the high part counts up every 8 steps of k: 19
    // becomes 2 in the high half and 3 in the low. The 300 values of k thus share 8 slots over 38
    // generations.
    return NodeId::from_bits((static_cast<std::uint64_t>(k / 8) << 32) | (k % 8));
  };
  for (int step = 0; step < 6000; ++step) {
    const unsigned k = rng() % 300;
    // Out of 100, 60 insert or replace, 2 drop by predicate, 1 clears, 1 reserves, and the
    // remaining 36 leave the table as it is and only look up.
    const unsigned what = rng() % 100;
    if (what < 60) {
      TextMeasure r;
      // The step number makes each text unique, so a record that should have been replaced is
      // recognised by its old content.
      r.content = "texto " + std::to_string(step);
      table.insert_or_assign(id_of(k), r);
      want[id_of(k)] = r.content;
    } else if (what < 62) {
      // Between 2 and 6, so a predicate drops anything from about half to a sixth of the records.
      const unsigned modulus = 2 + rng() % 5;
      // The same condition is applied to both containers, and their sizes and contents have to
      // agree afterwards.
      table.erase_if([&](const TextMeasureMap::value_type& e) { return e.first.bits % modulus == 0; });
      std::erase_if(want, [&](const auto& e) { return e.first.bits % modulus == 0; });
    } else if (what == 62) {
      table.clear();
      want.clear();
    } else if (what == 63) {
      // May be less or more than what is already held; in neither case may it change the records,
      // which the checks below confirm.
      table.reserve(rng() % 2000);
    }
    ASSERT_EQ(table.size(), want.size()) << step;
    ASSERT_EQ(table.empty(), want.empty()) << step;
    // Usually just the id of this step, and on every 25th step the whole pool from 0 to 299. The
    // full sweep catches damage an operation did to records other than the one it touched.
    for (unsigned j = step % 25 == 0 ? 0 : k; j < (step % 25 == 0 ? 300 : k + 1); ++j) {
      const auto w = want.find(id_of(j));
      const TextMeasure* got = table.find(id_of(j));
      ASSERT_EQ(got != nullptr, w != want.end()) << step << " " << j;
      ASSERT_EQ(table.contains(id_of(j)), w != want.end()) << step << " " << j;
      if (got != nullptr) {
        ASSERT_EQ(got->content, w->second) << step << " " << j;
        // Both lookups must lead to the same stored record, not merely to equal ones.
        ASSERT_EQ(&table.at(id_of(j)), got);
      } else {
        // Where find returns null for a missing id, at throws, as it does in a std::map.
        ASSERT_THROW(table.at(id_of(j)), std::out_of_range);
      }
    }
  }
}

}  // namespace
}  // namespace vistral_compositor
