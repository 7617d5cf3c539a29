/*
 * Paints a range of mounted nodes, stored in pre-order, into a scene. The walk goes by index:
 * before each node it closes the layers of subtrees that have ended, then looks up the node's
 * layout box and paints its effects, background, border, image and text. Layers for blending,
 * opacity, masks and child clips stay open on a stack until the node's subtree ends, so
 * descendants are painted inside them. The layer stack, the count of child clips and the transform
 * frame must therefore advance together with the index.
 */
#include "vistral_compositor/render/rango.hpp"

#include <algorithm>
#include <cmath>
#include <vector>

#include "base/num.hpp"
#include "marco.hpp"
#include "vistral_compositor/render/geometria.hpp"
#include "vistral_compositor/render/medicion.hpp"
#include "vistral_compositor/render/pintado.hpp"
#include "vistral_text/draw.hpp"
#include "vistral_text/raster_scene.hpp"

namespace vistral_compositor::render::rango {

namespace vr = vistral_raster;
using geometria::node_rrect;

namespace {

// At most this many children clips take effect at once; deeper ones do not clip.
constexpr std::size_t kMaxChildClips = 3;

vistral_text::Affine text_affine(const Affine& m) { return {m.a, m.b, m.c, m.d, m.e, m.f}; }

vistral_text::RunBrush run_brush(const Color& c) { return {c.r, c.g, c.b, c.a}; }

// The clip shape of a node's descendants, none when its path data does not read.
std::optional<vr::Shape> children_clip(const ViewRare& rare, const vistral_layout::Rect& r) {
  // The reference box: the node box shrunk by clip_inset (its size never negative).
  double ox = r.x;
  double oy = r.y;
  double rw = r.width;
  double rh = r.height;
  if (rare.clip_inset) {
    const Insets& in = *rare.clip_inset;
    ox = static_cast<double>(r.x) + in.left;
    oy = static_cast<double>(r.y) + in.top;
    // Insets wider than the box leave a size of 0: width 10 with left 8 and right 5 would give -3.
    // The corner still moves by the full left inset.
    rw = std::fmax(static_cast<double>(r.width) - in.left - in.right, 0.0);
    rh = std::fmax(static_cast<double>(r.height) - in.top - in.bottom, 0.0);
  }

  // The first shape present wins, in the order path, polygon, ellipse, rectangle, and the
  // reference box is the fallback. paint_node picks the fill rule in the same order, so change
  // both together.
  if (rare.clip_path) {
    auto parsed = vr::parse_svg_path(rare.clip_path->data);
    // The caller then pushes no layer and counts no clip, so the descendants are painted without
    // this one.
    if (!parsed) return std::nullopt;
    std::vector<vr::PathEl> els = parsed->elements();
    for (vr::PathEl& el : els) {
      for (vr::Point& p : el.p) {
        // Path coordinates start at the reference box's corner; they are shifted, not scaled to
        // its size.
        p.x += ox;
        p.y += oy;
      }
    }
    return vr::BezPath(std::move(els));
  }
  if (rare.clip_polygon) {
    vr::BezPath path;
    bool first = true;
    for (const PolygonPoint& pt : rare.clip_polygon->points) {
      // Pixels and percentages add up: 5 px plus 50 percent of a width of 100 lies 55 from the
      // box's left edge.
      const vr::Point p{ox + pt.x_px + pt.x_pct / 100.0 * rw, oy + pt.y_px + pt.y_pct / 100.0 * rh};
      if (first) {
        path.move_to(p);
        first = false;
      } else {
        path.line_to(p);
      }
    }
    // A polygon without points still returns its empty path, so the caller does push a layer for
    // it.
    if (!first) path.close_path();
    return path;
  }
  if (rare.clip_ellipse) {
    const ClipEllipse& e = *rare.clip_ellipse;
    const double cx = e.cx_px + e.cx_pct / 100.0 * rw;
    const double cy = e.cy_px + e.cy_pct / 100.0 * rh;
    const double left = cx;
    const double right = rw - cx;
    const double top = cy;
    const double bottom = rh - cy;
    // The diagonal divided by the square root of 2, which for a square is its side. A 30x40 box
    // gives 50 / 1.414, about 35.4.
    const double diagonal = std::sqrt(rw * rw + rh * rh) / std::sqrt(2.0);
    // Kind 0 is a given length; 1 and 2 compare all four sides, so both radii come out equal; 3
    // and the rest compare the two sides of one axis. In a 100x60 box with its centre at (30, 20),
    // kind 1 gives 20 and 20, kind 2 gives 70 and 70, kind 3 gives 30 and 20, and the default 70
    // and 40.
    const auto resolve = [&](const EllipseRadius& rad, double near, double far) {
      switch (base::sat_cast<std::uint32_t>(rad.kind)) {
        case 0:
          return rad.px + rad.pct_width / 100.0 * rw + rad.pct_height / 100.0 * rh +
                 rad.pct_diagonal / 100.0 * diagonal;
        case 1:
          return std::min({left, right, top, bottom});
        case 2:
          return std::max({left, right, top, bottom});
        case 3:
          return std::min(near, far);
        default:
          return std::max(near, far);
      }
    };
    const double rx = resolve(e.rx, left, right);
    const double ry = resolve(e.ry, top, bottom);
    // A centre outside the box makes a side distance negative: cx = -10 in a width of 100 gives
    // -10 and 110, and kind 3 picks -10. The absolute value turns that into the distance 10.
    return vr::Ellipse{{ox + cx, oy + cy}, std::fabs(rx), std::fabs(ry), 0.0};
  }
  if (rare.clip_rect) {
    const Insets& in = *rare.clip_rect;
    // These insets count from the reference box, so they add to clip_inset: 4 there and 6 here put
    // the left edge 10 in.
    return vr::Rect{ox + in.left, oy + in.top, ox + rw - in.right, oy + rh - in.bottom};
  }
  return vr::Rect{ox, oy, ox + rw, oy + rh};
}

// Holds the state of one pass and is meant for a single run, since the counters are not reset. It
// keeps references to the scene, nodes, layout and typesetter, which must outlive it.
class RangePainter {
 public:
  RangePainter(vr::Scene& scene, std::span<const MountedNode> nodes,
               const vistral_layout::ComputedLayout& layout, vistral_text::Typesetter& ts,
               std::optional<std::size_t> hovered, std::optional<std::size_t> pressed,
               const Affine& base)
      : scene_(scene),
        text_scene_(scene),
        nodes_(nodes),
        layout_(layout),
        ts_(ts),
        hovered_(hovered),
        pressed_(pressed),
        frame_(base),
        probe_(medicion::sonda_capas_activa()) {}

  // Paints the half-open range from start to end, with end cut to the number of nodes. The start
  // node is exempt from the over_layer skip unless over_root is Skip, so such a subtree can be
  // painted by a call that starts at it.
  void run(std::size_t start, std::size_t end, OverRoot over_root) {
    end = std::min(end, nodes_.size());
    std::size_t j = start;
    while (j < end) {
      // Must precede painting, or node j would land inside the clip, opacity or mask of a subtree
      // it does not belong to.
      close_layers(j);
      frame_.close_until(j);
      const MountedNode& n = nodes_[j];
      if (n.over_layer && (j != start || over_root == OverRoot::Skip)) {
        // Jumps over the whole subtree: a node at 4 with end 9 resumes at 9. The max guarantees
        // progress even if end is not past j.
        j = std::max(n.end, j + 1);
        continue;
      }
      // A node without a layout box paints nothing and opens no layer, but the walk still goes on
      // to its children.
      if (auto r = layout_.get(n.layout_id)) paint_node(j, n, *r);
      ++j;
    }
    if (probe_) {
      medicion::reportar_capas(deepest_, images_drawn_, image_nodes_, end >= start ? end - start : 0);
    }
    // A subtree may reach beyond the end of the range, so whatever is still open is closed here to
    // keep pushes and pops balanced.
    close_layers(std::nullopt);
  }

 private:
  // What is needed to paint a mask once the subtree is done. The image, list and placement are
  // borrowed from the node, which must stay unchanged until then; the box and transform are
  // copies, because the frame has moved on by that time.
  struct MaskRecord {
    const vr::ImageBrush* mask;
    std::span<const std::pair<vr::ImageBrush, MaskCompose>> masks;
    vr::Rect box;
    Affine transform;
    const std::optional<MaskPlacement>* placement;
  };
  // One entry per layer left open in the scene. The end is the first index past the subtree, and
  // children_clip tells whether closing it gives back a clip slot.
  struct Layer {
    std::size_t end;
    std::optional<MaskRecord> mask;
    bool children_clip;
  };

  // Closes the layers of subtrees that end at or before j (all of them without j).
  void close_layers(std::optional<std::size_t> j) {
    // Looking at the last entry is enough: an inner subtree ends no later than the one around it.
    while (!layers_.empty() && (!j || layers_.back().end <= *j)) {
      // Copied, because pop_back destroys the entry.
      const Layer l = layers_.back();
      layers_.pop_back();
      if (l.mask) {
        // The mask has to be painted before the content layer is popped: it acts on what that
        // layer has gathered, descendants included.
        pintado::paint_mask_close(scene_, *l.mask->mask, l.mask->masks, l.mask->box,
                                  l.mask->transform, *l.mask->placement);
      }
      scene_.pop_layer();
      if (l.children_clip && clips_ > 0) --clips_;
    }
  }

  // The order of the steps is the stacking order, later ones on top. Layers opened here are left
  // for close_layers.
  void paint_node(std::size_t j, const MountedNode& n, const vistral_layout::Rect& r) {
    const ViewRare& rare = n.rare();
    const double x = r.x;
    const double y = r.y;
    const double w = r.width;
    const double h = r.height;
    const vr::Rect box = geometria::node_box(r);

    // Appended before the frame enters the node and before its layers open, so the node's own
    // transform, opacity and mask do not touch it.
    if (n.underlay) scene_.append(*n.underlay, frame_.current());
    frame_.enter(n, r);
    const Affine& xf = frame_.current();

    // Blend, opacity and mask nest in this order and share the same end, so they close in reverse:
    // the mask is applied first, then the opacity, then the blend.
    if (rare.blend) {
      scene_.push_layer(*rare.blend, 1.0F, xf, box);
      layers_.push_back({n.end, std::nullopt, false});
    }
    if (n.alpha) {
      scene_.push_layer(vr::BlendMode{}, base::fclamp(*n.alpha, 0.0F, 1.0F), xf, box);
      layers_.push_back({n.end, std::nullopt, false});
    }
    if (rare.mask) {
      // Gathers the subtree on its own, so that the mask painted at closing cuts this content and
      // not what lies behind it.
      scene_.push_layer(vr::BlendMode{}, 1.0F, xf, box);
      layers_.push_back(
          {n.end, MaskRecord{&*rare.mask, rare.masks, box, xf, &rare.mask_placement}, false});
    }

    if (rare.shadow) shadow(*rare.shadow, n.radius, x, y, w, h, xf);
    // Walked backwards so that the first shadow in the list is painted last and lies on top.
    for (auto it = rare.effects.rbegin(); it != rare.effects.rend(); ++it) {
      if (const auto* s = std::get_if<Shadow>(&it->value)) shadow(*s, n.radius, x, y, w, h, xf);
    }

    // Stays empty for a node neither pressed nor hovered, which leaves the choice to the brush and
    // then the background. Pressed is tested first, and a missing colour falls back to the hover
    // one, then to the plain one.
    std::optional<Color> fill;
    if (pressed_ == j) {
      fill = rare.pressed_background ? rare.pressed_background
             : n.hover_background    ? n.hover_background
                                     : n.background;
    } else if (hovered_ == j) {
      fill = n.hover_background ? n.hover_background : n.background;
    }
    if (fill || rare.brush || n.background) {
      const vr::RoundedRect shape = node_rrect(box.x0, box.y0, box.x1, box.y1, n.radius,
                                               rare.corner_radii, 0.0);
      if (fill) {
        scene_.fill(vr::FillRule::NonZero, xf, *fill, std::nullopt, shape);
      } else if (rare.brush) {
        // The brush's unit square covers the node box.
        scene_.fill(vr::FillRule::NonZero, xf, *rare.brush, Affine{w, 0.0, 0.0, h, x, y}, shape);
      } else {
        scene_.fill(vr::FillRule::NonZero, xf, *n.background, std::nullopt, shape);
      }
    }

    if (rare.border && rare.border->width > 0.0 && h > 0.0 && w > 0.0 &&
        rare.border->colour.a > 0.0F) {
      const double bw = rare.border->width;
      const vr::Stroke style{bw, vr::Join::Round, 4.0, vr::Cap::Round, vr::Cap::Round, {}, 0.0};
      // A stroke lies half on each side of its outline, so node_rrect gets half the border width,
      // 2.0 for a border of 4.0, where the background passes 0.0.
      scene_.stroke(style, xf, rare.border->colour, std::nullopt,
                    node_rrect(box.x0, box.y0, box.x1, box.y1, n.radius, rare.corner_radii, bw * 0.5));
    }

    if (rare.image) image(*rare.image, rare.image_fit, n, box, xf);

    if (n.painter) (*n.painter)(scene_, ts_, r);

    if (n.text) text(*n.text, x, y, w, h, xf);

    // Comes after the node's own painting, so the clip affects descendants but not the node's
    // background, border or text.
    if (n.clip_children && clips_ < kMaxChildClips) {
      if (auto clip = children_clip(rare, r)) {
        const vr::FillRule rule = rare.clip_path      ? rare.clip_path->rule
                                  : rare.clip_polygon ? rare.clip_polygon->rule
                                                      : vr::FillRule::NonZero;
        scene_.push_layer(vr::BlendMode{}, 1.0F, xf, *clip, rule);
        layers_.push_back({n.end, std::nullopt, true});
        ++clips_;
      }
    }

    if (probe_) deepest_ = std::max<std::uint64_t>(deepest_, layers_.size());
  }

  void shadow(const Shadow& s, double radius, double x, double y, double w, double h,
              const Affine& xf) {
    // Written as negated comparisons so that NaN sizes are refused too.
    if (!(s.colour.a > 0.0F) || !(w > 0.0) || !(h > 0.0)) return;
    const double sp = s.spread;
    // The spread grows the box on both sides: x = 10, w = 100, offset 3 and spread 5 cover 8 to
    // 118. The corner radius grows along with it, and a negative spread can shrink it no further
    // than 0.
    scene_.draw_blurred_rounded_rect(
        xf,
        vr::Rect{x + s.offset_x - sp, y + s.offset_y - sp, x + w + s.offset_x + sp,
                 y + h + s.offset_y + sp},
        s.colour, std::fmax(0.0, sp + radius), s.blur);
  }

  void image(const vr::ImageBrush& img, const std::optional<ImageFit>& fit, const MountedNode& n,
             const vr::Rect& box, const Affine& xf) {
    ++image_nodes_;
    const double iw = img.image.width();
    const double ih = img.image.height();
    const double w = box.width();
    const double h = box.height();
    // Keeps the divisions below away from zero. Such a node has been counted in image_nodes_ but
    // not in images_drawn_.
    if (iw == 0.0 || ih == 0.0 || !(w > 0.0) || !(h > 0.0)) return;
    const double sx = w / iw;
    const double sy = h / ih;
    double scale_x = 1.0;
    double scale_y = 1.0;
    double off_x = 0.0;
    double off_y = 0.0;
    switch (fit.value_or(ImageFit::Contain)) {
      case ImageFit::Contain:
      case ImageFit::Cover: {
        // An absent fit is not equal to Cover and so acts as Contain. A 50x50 image in a 200x100
        // box: Contain scales by 2 and starts 50 in from the left, Cover scales by 4 and starts 50
        // above the top.
        const double s = fit == ImageFit::Cover ? std::fmax(sx, sy) : std::fmin(sx, sy);
        scale_x = scale_y = s;
        off_x = (w - s * iw) / 2.0;
        off_y = (h - s * ih) / 2.0;
        break;
      }
      case ImageFit::Fill:
        scale_x = sx;
        scale_y = sy;
        break;
      case ImageFit::None:
        off_x = (w - iw) / 2.0;
        off_y = (h - ih) / 2.0;
        break;
    }
    // Obeys the same limit as child clips but does not raise clips_, since the layer is closed
    // again before any other node is painted.
    const bool clip = clips_ < kMaxChildClips;
    ++images_drawn_;
    if (probe_) deepest_ = std::max<std::uint64_t>(deepest_, layers_.size() + (clip ? 1 : 0));
    const Affine placed = xf * Affine{scale_x, 0.0, 0.0, scale_y, box.x0 + off_x, box.y0 + off_y};
    if (clip) {
      // The clip uses the node's transform and not the image's placement, so it follows the box
      // however the image is scaled.
      scene_.push_layer(vr::BlendMode{}, 1.0F, xf,
                        node_rrect(box.x0, box.y0, box.x1, box.y1, n.radius, n.rare().corner_radii, 0.0));
      scene_.draw_image(img, placed);
      scene_.pop_layer();
    } else {
      scene_.draw_image(img, placed);
    }
  }

  void text(const TextSpec& t, double x, double y, double w, double h, const Affine& xf) {
    // One unit of slack, so a line exactly as wide as the box still fits: a width of 80 allows 81.
    const std::optional<float> max_width = static_cast<float>(w) + 1.0F;
    vistral_text::Layout laid;
    bool runs = false;
    // Spans take precedence over runs and path labels; an empty list falls through to the other
    // cases.
    if (t.spans && !t.spans->empty()) {
      laid = ts_.layout_spans(t.content, t.size, run_brush(t.colour), t.weight, t.line_height,
                              t.italic, t.family, t.underline, t.strikethrough, *t.spans,
                              max_width, t.align);
      runs = true;
    } else if (!t.runs && t.path_label) {
      // The label is prepared for the available width beforehand, so it is laid out with a limit
      // of one line and the ellipsis off.
      laid = ts_.layout_clamped(medicion::shown_path_label(ts_, t, *max_width), t.size, max_width, t.align,
                                t.line_height, t.italic, t.family, t.weight, std::size_t{1}, false, t.underline,
                                t.strikethrough, t.letter_spacing, t.word_spacing, false, t.font_features,
                                t.font_variations, t.width);
    } else if (!t.runs) {
      laid = ts_.layout_clamped(t.content, t.size, max_width, t.align, t.line_height, t.italic,
                                t.family, t.weight, t.max_lines, t.ellipsis, t.underline,
                                t.strikethrough, t.letter_spacing, t.word_spacing,
                                t.break_anywhere, t.font_features, t.font_variations, t.width);
    } else {
      laid = ts_.layout_runs(t.content, t.size, run_brush(t.colour), *t.runs, t.align,
                             t.line_height, t.weight, t.underline, t.strikethrough, t.family);
      // Runs are laid out without a maximum width and start at the top of the box, skipping the
      // vertical centring below.
      const Affine at = xf * Affine::translate(x, y);
      vistral_text::draw_layout_runs_xf(text_scene_, laid, text_affine(at));
      return;
    }
    double top = y;
    if (t.align == vistral_text::TextAlign::Center) {
      // Centred text is centred vertically too: a layout 16 high in a box of 40 starts 12 down.
      // Text taller than the box starts at its top.
      top = y + std::fmax(0.0, (h - static_cast<double>(laid.height())) * 0.5);
    }
    const Affine at = xf * Affine::translate(x, top);
    if (runs) {
      // Here the colours come from the brushes given at layout; the other branch passes one colour
      // when drawing.
      vistral_text::draw_layout_runs_xf(text_scene_, laid, text_affine(at));
    } else {
      vistral_text::draw_layout_xf(text_scene_, laid, {t.colour.r, t.colour.g, t.colour.b, t.colour.a},
                                   text_affine(at));
    }
  }

  vr::Scene& scene_;
  vistral_text::RasterTextScene text_scene_;
  std::span<const MountedNode> nodes_;
  const vistral_layout::ComputedLayout& layout_;
  vistral_text::Typesetter& ts_;
  std::optional<std::size_t> hovered_;
  std::optional<std::size_t> pressed_;
  detail::TransformFrame frame_;
  std::vector<Layer> layers_;
  // Equals the number of entries in layers_ with children_clip set; it rises with the push and
  // falls in close_layers.
  std::size_t clips_ = 0;
  bool probe_;
  std::uint64_t deepest_ = 0;
  std::uint64_t images_drawn_ = 0;
  std::uint64_t image_nodes_ = 0;
};

}  // namespace

// The start, end, hovered and pressed indices all count from the beginning of nodes, not from
// start. Nothing is kept between calls.
void paint_range(vr::Scene& scene, std::span<const MountedNode> nodes,
                 const vistral_layout::ComputedLayout& layout, vistral_text::Typesetter& typesetter,
                 std::optional<std::size_t> hovered, std::optional<std::size_t> pressed,
                 std::size_t start, std::size_t end, const Affine& base, OverRoot over_root) {
  RangePainter(scene, nodes, layout, typesetter, hovered, pressed, base).run(start, end, over_root);
}

}  // namespace vistral_compositor::render::rango
