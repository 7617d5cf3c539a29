/*
 * Resolves a node's transform around its pivot and paints image masks into a scene.
 * paint_mask_close works inside a layer its caller has already opened around the content: it opens
 * a mask layer, draws the first mask, folds the others in one after another, and closes what it
 * opened. Each mask goes through draw_mask_layer, which sizes the image, places it along both axes
 * and fills it tile by tile or with a single repeating brush. Coordinates are in node space, and
 * the given transform is applied last.
 */
#include "vistral_compositor/render/pintado.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace vistral_compositor::render::pintado {

namespace vr = vistral_raster;

// The pivot is moved to the origin, the transform applied, and the pivot moved back, so the pivot
// stays put under scale or rotation. With x = 10, w = 100, a fraction of 0.5 and no offset the
// pivot is 60: a scale of 2 leaves 60 in place and sends 10 to -40.
std::optional<Affine> resolve_node_transform(
    const std::optional<Affine>& transform,
    const std::optional<std::pair<double, double>>& translate_fraction,
    const std::optional<TransformOrigin>& origin, const vistral_layout::Rect& rect) {
  if (!transform && !translate_fraction) return std::nullopt;
  const double x = rect.x;
  const double y = rect.y;
  const double w = rect.width;
  const double h = rect.height;
  Affine m = transform.value_or(Affine::identity());
  if (translate_fraction) {
    // Added to the finished matrix, so the shift is a share of the box and is not scaled or
    // rotated by the transform itself.
    m.e += w * translate_fraction->first;
    m.f += h * translate_fraction->second;
  }
  const TransformOrigin o = origin.value_or(TransformOrigin{});
  const double px = x + o.offset_x + w * o.fraction_x;
  const double py = y + o.offset_y + h * o.fraction_y;
  return Affine::translate(px, py) * m * Affine::translate(-px, -py);
}

namespace {

// The box shrunk by the insets; a far edge that would cross the near one stops on it (a NaN
// comparison keeps the far edge where it fell).
vr::Rect shrink(const vr::Rect& box, const std::optional<Insets>& insets) {
  if (!insets) return box;
  const double x0 = box.x0 + insets->left;
  const double y0 = box.y0 + insets->top;
  double x1 = box.x1 - insets->right;
  double y1 = box.y1 - insets->bottom;
  // With a box from 0 to 10, left 8 and right 5, the edges fall on 8 and 5, and the far one is set
  // to 8: an empty box, not an inverted one.
  if (x1 < x0) x1 = x0;
  if (y1 < y0) y1 = y0;
  return {x0, y0, x1, y1};
}

// Auto has no length of its own, so the caller must settle it first.
double length_of(const MaskLength& l, double side) {
  return l.kind == MaskLength::Kind::Percent ? static_cast<double>(l.value) * side / 100.0
                                             : static_cast<double>(l.value);
}

double position_of(const MaskPosition& p, double side, double tile) {
  switch (p.kind) {
    case MaskPosition::Kind::Zero:
      return 0.0;
    case MaskPosition::Kind::Pixels:
      return p.value;
    case MaskPosition::Kind::Percent:
      // A percentage shares out the space left beside the tile: 50 with side 100 and tile 40 gives
      // 30. A tile of 140 gives -20, centred with an equal overhang.
      return static_cast<double>(p.value) / 100.0 * (side - tile);
  }
  return 0.0;
}

// The tile starts along one axis: the start alone, or, when tiled, the start moved back by
// whole tiles until it is no longer after the box's edge (a non-finite start counts as 0),
// then every tile that begins before the box's far side, at most kMaxMaskTiles.
struct Axis {
  double first = 0.0;
  std::size_t count = 1;
  double step = 0.0;
  double at(std::size_t k) const { return first + static_cast<double>(k) * step; }
};

// When repeating, tile must be positive, which draw_mask_layer ensures by refusing small sizes
// first. Start 25, tile 10, side 30: the remainder 5 becomes -5, and tiles at -5, 5, 15 and 25
// give a count of 4.
Axis tiles(double start, double tile, double side, bool repeat) {
  if (!repeat) return {start, 1, tile};
  if (!std::isfinite(start)) start = 0.0;
  if (start > 0.0) {
    // What stepping back one tile at a time reaches: the remainder, moved to (−tile, 0].
    const double r = std::fmod(start, tile);
    start = r > 0.0 ? r - tile : 0.0;
  }
  Axis a{start, 0, tile};
  while (a.count < kMaxMaskTiles && a.at(a.count) < side) ++a.count;
  return a;
}

}  // namespace

void draw_mask_layer(vr::Scene& scene, const vr::ImageBrush& image, const vr::Rect& origin_box,
                     const Affine& transform, const std::optional<MaskPlacement>& placement) {
  // At least 1, because both sizes are divisors below.
  const double iw = std::max<double>(image.image.width(), 1.0);
  const double ih = std::max<double>(image.image.height(), 1.0);
  const double ox = origin_box.x0;
  const double oy = origin_box.y0;
  const double big_w = origin_box.x1 - origin_box.x0;
  const double big_h = origin_box.y1 - origin_box.y0;
  const vr::Rect image_rect{0.0, 0.0, iw, ih};

  // Without a placement the image is stretched over the whole box, whatever its proportions.
  if (!placement) {
    scene.fill(vr::FillRule::NonZero, transform * Affine{big_w / iw, 0.0, 0.0, big_h / ih, ox, oy},
               image, std::nullopt, image_rect);
    return;
  }
  const MaskPlacement& p = *placement;

  double tw = iw;
  double th = ih;
  switch (p.size.kind) {
    case MaskSize::Kind::Natural:
      break;
    case MaskSize::Kind::Cover: {
      // For a 50x50 image in a 200x100 box the ratios are 4 and 2: Cover takes 4 and makes a
      // 200x200 tile, Contain takes 2 and makes 100x100.
      const double s = std::fmax(big_w / iw, big_h / ih);
      tw = s * iw;
      th = s * ih;
      break;
    }
    case MaskSize::Kind::Contain: {
      const double sx = big_w / iw;
      const double sy = big_h / ih;
      const double s = sy < sx ? sy : sx;
      tw = s * iw;
      th = s * ih;
      break;
    }
    case MaskSize::Kind::Explicit: {
      const bool auto_w = p.size.width.kind == MaskLength::Kind::Auto;
      const bool auto_h = p.size.height.kind == MaskLength::Kind::Auto;
      if (auto_w && auto_h) break;
      if (!auto_w) tw = length_of(p.size.width, big_w);
      if (!auto_h) th = length_of(p.size.height, big_h);
      // The automatic side follows the image's proportions from the side just resolved, so it must
      // come after it: width 100 on a 50x25 image gives height 50.
      if (auto_w) tw = th * iw / ih;
      if (auto_h) th = tw * ih / iw;
      break;
    }
  }
  // Also refuses NaN sizes, which could only draw garbage.
  if (!(tw > 0.5) || !(th > 0.5)) return;

  const Axis cols = tiles(position_of(p.position_x, big_w, tw), tw, big_w, p.repeat_x);
  const Axis rows = tiles(position_of(p.position_y, big_h, th), th, big_h, p.repeat_y);
  const double sx = tw / iw;
  const double sy = th / ih;

  // Each axis is capped on its own, but the product can still be far larger, hence this second
  // check. A count of 0 on either axis draws nothing.
  if (cols.count * rows.count <= kMaxMaskTiles) {
    for (std::size_t c = 0; c < cols.count; ++c) {
      for (std::size_t r = 0; r < rows.count; ++r) {
        scene.fill(vr::FillRule::NonZero,
                   transform * Affine{sx, 0.0, 0.0, sy, ox + cols.at(c), oy + rows.at(r)}, image,
                   std::nullopt, image_rect);
      }
    }
    return;
  }
  // Too many tiles to draw one by one: the image repeats itself over the same area.
  vr::ImageBrush repeated = image;
  // An axis that does not repeat has a count of 1, so the filled rectangle is one image long
  // there. The rectangle is in image pixels; the matrix scales it to tile size.
  if (p.repeat_x) repeated.x_extend = vr::Extend::Repeat;
  if (p.repeat_y) repeated.y_extend = vr::Extend::Repeat;
  scene.fill(vr::FillRule::NonZero,
             transform * Affine{sx, 0.0, 0.0, sy, ox + cols.first, oy + rows.first}, repeated,
             std::nullopt,
             vr::Rect{0.0, 0.0, iw * static_cast<double>(cols.count),
                      ih * static_cast<double>(rows.count)});
}

void paint_mask_close(vr::Scene& scene, const vr::ImageBrush& mask,
                      std::span<const std::pair<vr::ImageBrush, MaskCompose>> masks,
                      const vr::Rect& node_box, const Affine& transform,
                      const std::optional<MaskPlacement>& placement) {
  // The two boxes are shrunk separately: area bounds the layers, while origin is what sizes and
  // positions the tiles.
  const vr::Rect area = placement ? shrink(node_box, placement->clip_inset) : node_box;
  const vr::Rect origin = placement ? shrink(node_box, placement->origin_inset) : node_box;

  if (placement && placement->alpha_mode) {
    scene.push_layer({vr::Mix::Normal, vr::Compose::DestIn}, 1.0F, transform, area);
  } else {
    scene.push_luminance_mask_layer(1.0F, transform, area);
  }
  draw_mask_layer(scene, mask, origin, transform, placement);
  for (const auto& [image, compose] : masks) {
    vr::Compose op = vr::Compose::SrcOver;
    switch (compose) {
      case MaskCompose::Add:
        // Plain drawing already adds to what is there, so no layer of its own is needed.
        draw_mask_layer(scene, image, origin, transform, placement);
        continue;
      case MaskCompose::Subtract:
        op = vr::Compose::SrcOut;
        break;
      case MaskCompose::Intersect:
        op = vr::Compose::SrcIn;
        break;
      case MaskCompose::Exclude:
        op = vr::Compose::Xor;
        break;
    }
    // The operator needs the new mask as a whole layer set against the masks gathered so far, so
    // order matters: SrcOut keeps the new image where the earlier ones are absent, SrcIn where
    // they are present.
    scene.push_layer({vr::Mix::Normal, op}, 1.0F, transform, area);
    draw_mask_layer(scene, image, origin, transform, placement);
    scene.pop_layer();
  }
  scene.pop_layer();
}

}  // namespace vistral_compositor::render::pintado
