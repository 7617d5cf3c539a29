// Encoding of drawing calls into the scene's streams and resources.
#include <atomic>
#include <bit>
#include <cmath>
#include <initializer_list>
#include <span>

#include <fmt/format.h>

#include "vistral_raster/scene.hpp"

namespace vistral_raster {

namespace {

// Identities start at 1, and images and fonts draw from this same counter, so an image and a font
// do not end up with equal ids.
std::atomic<std::uint64_t> g_next_identity{1};

// The streams hold 32-bit words, so a float goes in as its bit pattern: 1.0 is stored as
// 0x3F800000. The double overload rounds to float first, which is where coordinates lose
// precision.
std::uint32_t fbits(float f) { return std::bit_cast<std::uint32_t>(f); }
std::uint32_t fbits(double d) { return std::bit_cast<std::uint32_t>(static_cast<float>(d)); }

// Narrows the six coefficients to float. encode_transform compares the narrowed values, so two
// transforms that differ only beyond float precision share one entry.
EncodedTransform encode(const Affine& t) {
  return {{static_cast<float>(t.a), static_cast<float>(t.b), static_cast<float>(t.c), static_cast<float>(t.d),
           static_cast<float>(t.e), static_cast<float>(t.f)}};
}

// Widens back to double so that append can compose transforms; the digits dropped by encode do not
// come back.
Affine decode(const EncodedTransform& t) { return {t.m[0], t.m[1], t.m[2], t.m[3], t.m[4], t.m[5]}; }

// A fill has only the rule bit in its first word and 0 in the width word.
EncodedStyle fill_style(FillRule rule) {
  return {style_word::kEvenOdd * (rule == FillRule::EvenOdd ? 1u : 0u), 0};
}

// Packs the join from bit 0, the start cap from bit 2 and the end cap from bit 4, so each of them
// has to fit in two bits below the stroke flag. Join 1, start cap 2 and end cap 1 give 1 + 8 + 16
// = 25 next to kStroke. Miter limit and dashes are not part of the style; stroke() writes them to
// the draw data, so strokes that differ only there share a style entry.
EncodedStyle stroke_style(const Stroke& s) {
  const std::uint32_t flags = style_word::kStroke | static_cast<std::uint32_t>(s.join) |
                              (static_cast<std::uint32_t>(s.start_cap) << 2) |
                              (static_cast<std::uint32_t>(s.end_cap) << 4);
  return {flags, fbits(s.width)};
}

// Adds six words. encode_brush writes them last, after the words of the brush itself.
void push_affine(std::vector<std::uint32_t>& data, const Affine& t) {
  for (double v : t.coefficients()) data.push_back(fbits(v));
}

void push_color(std::vector<std::uint32_t>& data, const Color& c) {
  data.insert(data.end(), {fbits(c.r), fbits(c.g), fbits(c.b), fbits(c.a)});
}

// Relaxed order is enough: callers need distinct numbers from the atomic increment, and no other
// memory is published through it.
std::uint64_t next_resource_identity() { return g_next_identity.fetch_add(1, std::memory_order_relaxed); }

}  // namespace

// Checks the size before anything is stored. The bytes are moved into a shared constant buffer
// rather than copied.
std::expected<Image, ImageError> Image::create(std::uint32_t width, std::uint32_t height, ImageFormat format,
                                               ImageAlphaType alpha_type, std::vector<std::uint8_t> pixels) {
  // Has to come before the size check: with a zero side the needed size is 0, and an empty pixel
  // vector would pass.
  if (width == 0 || height == 0) return std::unexpected(ImageError{fmt::format("image has no pixels ({}×{})", width, height)});
  // Widened before multiplying, at four bytes a pixel. For 65536×65536 a 32-bit product would wrap
  // to 0; here it comes to 17179869184.
  const std::uint64_t need = static_cast<std::uint64_t>(width) * height * 4;
  if (pixels.size() != need)
    return std::unexpected(ImageError{
        fmt::format("image of {}×{} needs {} bytes, got {}", width, height, need, pixels.size())});
  Image img;
  img.pixels_ = std::make_shared<const std::vector<std::uint8_t>>(std::move(pixels));
  // Taken after the checks, so a rejected image uses up no identity. Two images created from equal
  // bytes still get different ones.
  img.id_ = next_resource_identity();
  img.width_ = width;
  img.height_ = height;
  img.format_ = format;
  img.alpha_type_ = alpha_type;
  return img;
}

Font Font::from_bytes(std::vector<std::uint8_t> bytes, std::uint32_t index) {
  return from_shared(std::make_shared<const std::vector<std::uint8_t>>(std::move(bytes)), index);
}

// Neither the bytes nor the index are examined here, so a font made from unusable data is still
// returned as a Font. Each call takes a new identity, even when two fonts share the same bytes.
Font Font::from_shared(std::shared_ptr<const std::vector<std::uint8_t>> bytes, std::uint32_t index) {
  Font f;
  // A null pointer becomes an empty buffer, so data_ points at a vector whatever the caller
  // passed.
  f.data_ = bytes ? std::move(bytes) : std::make_shared<const std::vector<std::uint8_t>>();
  f.id_ = next_resource_identity();
  f.index_ = index;
  return f;
}

void Scene::reset() {
  // A scene is usually reset once a frame and refilled with about as much: the streams keep
  // their capacity so a frame does not grow them from nothing again.
  enc_.path_tags.clear();
  enc_.path_data.clear();
  enc_.draw_tags.clear();
  enc_.draw_data.clear();
  enc_.transforms.clear();
  enc_.styles.clear();
  enc_.resources.patches.clear();
  enc_.resources.color_stops.clear();
  enc_.resources.glyphs.clear();
  enc_.resources.glyph_runs.clear();
  enc_.resources.normalized_coords.clear();
  // Also sets the count of open layers to 0, so a pop_layer left over from before the reset does
  // nothing.
  enc_.counters = Counters{};
  // These must go together with the streams. If the first call after a reset used the same
  // transform as the last one before it, a remembered value would suppress the entry and the new
  // stream would hold no transform for it.
  last_transform_.reset();
  last_style_.reset();
}

// Adds a transform only when it differs from the last one added. The entry goes to its own stream
// and a tag in path_tags marks the point from which it applies, so ten fills under one transform
// cost one entry and one tag.
void Scene::encode_transform(const Affine& t) {
  const EncodedTransform et = encode(t);
  if (last_transform_ && *last_transform_ == et) return;
  enc_.transforms.push_back(et);
  enc_.path_tags.push_back(path_tag::kTransform);
  last_transform_ = et;
}

// Works as encode_transform does, for styles. Callers run both before encode_shape, so that the
// tags precede the path they govern.
void Scene::encode_style(const EncodedStyle& s) {
  if (last_style_ && *last_style_ == s) return;
  enc_.styles.push_back(s);
  enc_.path_tags.push_back(path_tag::kStyle);
  last_style_ = s;
}

namespace {

// Appends a rectangle or a line as its elements would be encoded (a move, lines, a close for the
// rectangle), without building the element list.
void append_polyline(Encoding& enc, std::initializer_list<Point> points, bool closed) {
  auto& tags = enc.path_tags;
  auto& data = enc.path_data;
  const std::size_t t = tags.size();
  std::size_t d = data.size();
  tags.resize(t + points.size() + (closed ? 2 : 1));
  data.resize(d + 2 * points.size());
  std::size_t k = t;
  for (const Point& p : points) {
    // k still equals t only at the first point, which makes that one the move.
    tags[k] = k == t ? path_tag::kMoveTo : path_tag::kLineTo;
    ++k;
    data[d++] = fbits(p.x);
    data[d++] = fbits(p.y);
  }
  if (closed) tags[k++] = path_tag::kClose;
  tags[k] = path_tag::kPathEnd;
  enc.counters.path_segments += static_cast<std::uint32_t>(points.size() - 1 + (closed ? 1 : 0));
  ++enc.counters.paths;
}

}  // namespace

// Appends one path and returns true, or returns false and leaves the path streams untouched when
// the shape has no elements. Callers must look at the result wherever an empty shape is possible,
// because a draw tag without a path would put the two streams out of step.
bool Scene::encode_shape(const Shape& shape) {
  // Rectangles, lines and paths, the shapes drawn by the thousand, are read in place rather than
  // through a fresh element list each.
  if (const auto* r = std::get_if<Rect>(&shape)) {
    append_polyline(enc_, {{r->x0, r->y0}, {r->x1, r->y0}, {r->x1, r->y1}, {r->x0, r->y1}}, true);
    return true;
  }
  if (const auto* l = std::get_if<Line>(&shape)) {
    append_polyline(enc_, {l->p0, l->p1}, false);
    return true;
  }
  std::span<const PathEl> els;
  if (const auto* p = std::get_if<BezPath>(&shape)) {
    // A view into the path's own storage, valid as long as the caller's shape is.
    els = p->elements();
  } else {
    // outline_ is a member, so its storage can serve one call after another. els looks into it, so
    // it must not change before the loop below is done.
    shape_elements_into(shape, outline_);
    els = outline_;
  }
  if (els.empty()) return false;
  // Both streams are grown once for the whole shape, then written through.
  std::size_t words = 0;
  // Two words for each point. These counts must agree with what the switch below writes, since
  // data is sized from them: a move, a quad and a close need 2 + 4 + 0 = 6 words.
  for (const PathEl& el : els) words += el.kind == PathEl::Kind::QuadTo    ? 4
                                        : el.kind == PathEl::Kind::CurveTo ? 6
                                        : el.kind == PathEl::Kind::ClosePath ? 0
                                                                             : 2;
  auto& tags = enc_.path_tags;
  auto& data = enc_.path_data;
  std::size_t t = tags.size();
  std::size_t d = data.size();
  // The extra tag is for the path end.
  tags.resize(t + els.size() + 1);
  data.resize(d + words);
  // Captures d by reference, so each call moves the write position on by two words.
  const auto pt = [&data, &d](Point p) {
    data[d++] = fbits(p.x);
    data[d++] = fbits(p.y);
  };
  for (const PathEl& el : els) {
    switch (el.kind) {
      // A move starts a subpath and adds no segment to the counter.
      case PathEl::Kind::MoveTo:
        tags[t++] = path_tag::kMoveTo;
        pt(el.p[0]);
        break;
      case PathEl::Kind::LineTo:
        tags[t++] = path_tag::kLineTo;
        pt(el.p[0]);
        ++enc_.counters.path_segments;
        break;
      case PathEl::Kind::QuadTo:
        tags[t++] = path_tag::kQuadTo;
        pt(el.p[0]);
        pt(el.p[1]);
        ++enc_.counters.path_segments;
        break;
      case PathEl::Kind::CurveTo:
        tags[t++] = path_tag::kCurveTo;
        pt(el.p[0]);
        pt(el.p[1]);
        pt(el.p[2]);
        ++enc_.counters.path_segments;
        break;
      // A close has no coordinates, yet it counts as a segment for the line back to the start.
      case PathEl::Kind::ClosePath:
        tags[t++] = path_tag::kClose;
        ++enc_.counters.path_segments;
        break;
    }
  }
  // After the loop t is the index of the one slot still unwritten.
  tags[t] = path_tag::kPathEnd;
  ++enc_.counters.paths;
  return true;
}

// Appends one draw tag and the words that belong to it. Gradients and images also leave a patch in
// the resources, and their first data word is the index of that patch; append depends on this
// layout to renumber copied draws.
void Scene::encode_brush(const Brush& brush, const std::optional<Affine>& brush_transform) {
  auto& tags = enc_.draw_tags;
  auto& data = enc_.draw_data;
  // Tells a reader of the stream that six transform words follow the brush. Solid colours are
  // written without the flag, and a transform given with one is dropped.
  const std::uint32_t bt_flag = brush_transform ? draw_tag::kBrushTransform : 0u;
  if (const auto* c = std::get_if<Color>(&brush)) {
    tags.push_back(draw_tag::kColor);
    push_color(data, *c);
    return;
  }
  if (const auto* g = std::get_if<Gradient>(&brush)) {
    // Degenerate ramps are solid colours: nothing to interpolate.
    if (g->stops.empty()) {
      // Transparent black rather than no draw at all, so the path already encoded still has its
      // draw tag.
      tags.push_back(draw_tag::kColor);
      push_color(data, Color{0, 0, 0, 0});
      return;
    }
    if (g->stops.size() == 1) {
      tags.push_back(draw_tag::kColor);
      push_color(data, g->stops.front().color);
      return;
    }
    const auto patch_index = static_cast<std::uint32_t>(enc_.resources.patches.size());
    const auto stops_start = static_cast<std::uint32_t>(enc_.resources.color_stops.size());
    for (const ColorStop& s : g->stops)
      enc_.resources.color_stops.push_back({s.offset, 0, 0, {s.color.r, s.color.g, s.color.b, s.color.a}});
    // The offset is the current length of data, so it names the word pushed just below; nothing
    // may be pushed in between. The stop range is half open: with 2 stops already held, a gradient
    // of 3 gets 2 to 5.
    enc_.resources.patches.push_back(RampPatch{static_cast<std::uint32_t>(data.size()), stops_start,
                                               static_cast<std::uint32_t>(enc_.resources.color_stops.size()),
                                               g->extend});
    data.push_back(patch_index);
    if (const auto* l = std::get_if<LinearGradient>(&g->kind)) {
      tags.push_back(draw_tag::kLinearGradient | bt_flag);
      for (double v : {l->start.x, l->start.y, l->end.x, l->end.y}) data.push_back(fbits(v));
    } else if (const auto* r = std::get_if<RadialGradient>(&g->kind)) {
      tags.push_back(draw_tag::kRadialGradient | bt_flag);
      // The radii are cast because all elements of the braced list must have the same type.
      for (double v : {r->start_center.x, r->start_center.y, static_cast<double>(r->start_radius), r->end_center.x,
                       r->end_center.y, static_cast<double>(r->end_radius)})
        data.push_back(fbits(v));
    } else {
      const auto& s = std::get<SweepGradient>(g->kind);
      tags.push_back(draw_tag::kSweepGradient | bt_flag);
      for (double v : {s.center.x, s.center.y, static_cast<double>(s.start_angle), static_cast<double>(s.end_angle)})
        data.push_back(fbits(v));
      // Flags are only ever added while encoding, here and elsewhere; reset clears them.
      enc_.counters.flags |= scene_flag::kSweep;
    }
    if (brush_transform) push_affine(data, *brush_transform);
    return;
  }
  // Colours and gradients have returned by now, so the image is the alternative left.
  const auto& ib = std::get<ImageBrush>(brush);
  const auto patch_index = static_cast<std::uint32_t>(enc_.resources.patches.size());
  // The patch keeps the image itself, while the draw data refers to it by index. As with
  // gradients, the recorded offset must be that of the index word pushed below.
  enc_.resources.patches.push_back(ImagePatch{static_cast<std::uint32_t>(data.size()), ib.image});
  tags.push_back(draw_tag::kImage | bt_flag);
  data.push_back(patch_index);
  data.push_back(static_cast<std::uint32_t>(ib.x_extend));
  data.push_back(static_cast<std::uint32_t>(ib.y_extend));
  data.push_back(static_cast<std::uint32_t>(ib.quality));
  data.push_back(fbits(ib.alpha));
  if (brush_transform) push_affine(data, *brush_transform);
}

// The order is fixed: transform, style, path, then brush. For an empty shape the first two have
// already been written and remembered, which is harmless to later calls because they still
// describe the end of the streams.
void Scene::fill(FillRule fill_rule, const Affine& transform, const Brush& brush,
                 const std::optional<Affine>& brush_transform, const Shape& shape) {
  encode_transform(transform);
  encode_style(fill_style(fill_rule));
  if (!encode_shape(shape)) return;
  encode_brush(brush, brush_transform);
}

void Scene::stroke(const Stroke& style, const Affine& transform, const Brush& brush,
                   const std::optional<Affine>& brush_transform, const Shape& shape) {
  encode_transform(transform);
  encode_style(stroke_style(style));
  if (!encode_shape(shape)) return;
  // Extra parameters are written only when the limit is not 4 or there are dashes. They come
  // before the brush's tag, so a reader meets them before the draw they modify. An offset without
  // a pattern is not written.
  if (style.miter_limit != 4.0 || !style.dash_pattern.empty()) {
    enc_.draw_tags.push_back(draw_tag::kStrokeParams);
    auto& data = enc_.draw_data;
    data.push_back(fbits(style.miter_limit));
    data.push_back(fbits(style.dash_offset));
    // The count goes ahead of the lengths because the pattern has no fixed size: two dashes make 3
    // + 2 = 5 words.
    data.push_back(static_cast<std::uint32_t>(style.dash_pattern.size()));
    for (double d : style.dash_pattern) data.push_back(fbits(d));
  }
  encode_brush(brush, brush_transform);
}

// The image covers a rectangle of its own size, one unit to a pixel, so any scaling or placement
// comes from the transform.
void Scene::draw_image(const ImageBrush& brush, const Affine& transform) {
  fill(FillRule::NonZero, transform, brush, std::nullopt,
       Rect{0.0, 0.0, static_cast<double>(brush.image.width()), static_cast<double>(brush.image.height())});
}

void Scene::draw_blurred_rounded_rect(const Affine& transform, const Rect& rect, const Color& color, double radius,
                                      double std_dev) {
  encode_transform(transform);
  encode_style(fill_style(FillRule::NonZero));
  // The path is the area the blur can reach.
  const double grow = 2.5 * (std::isfinite(std_dev) ? std::fabs(std_dev) : 0.0);
  // The result can be ignored because a rectangle always yields a path.
  encode_shape(Rect{rect.x0 - grow, rect.y0 - grow, rect.x1 + grow, rect.y1 + grow});
  enc_.draw_tags.push_back(draw_tag::kBlurredRect);
  auto& data = enc_.draw_data;
  push_color(data, color);
  // The rectangle goes in as given, not grown, and so does the deviation with its sign.
  for (double v : {rect.x0, rect.y0, rect.x1, rect.y1, radius, std_dev}) data.push_back(fbits(v));
  enc_.counters.flags |= scene_flag::kBlur;
}

// Shared by both kinds of layer. The clip is encoded like a filled path, and the begin tag then
// takes the place of a brush.
void Scene::encode_layer(std::uint32_t blend_word, float alpha, const Affine& transform, const Shape& clip,
                         FillRule fill_rule) {
  encode_transform(transform);
  encode_style(fill_style(fill_rule));
  if (!encode_shape(clip)) {
    // An empty clip still opens a layer; everything in it is clipped away.
    enc_.path_tags.push_back(path_tag::kPathEnd);
    ++enc_.counters.paths;
  }
  enc_.draw_tags.push_back(draw_tag::kBeginClip);
  enc_.draw_data.push_back(blend_word);
  enc_.draw_data.push_back(fbits(alpha));
  // clips counts begin and end tags alike, whereas open_clips is the current nesting depth.
  ++enc_.counters.clips;
  ++enc_.counters.open_clips;
}

void Scene::push_layer(BlendMode blend, float alpha, const Affine& transform, const Shape& clip, FillRule fill_rule) {
  // The mix mode takes the low eight bits and the compose mode those from bit 8: mix 3 with
  // compose 2 gives 3 + 512 = 515.
  const std::uint32_t word = static_cast<std::uint32_t>(blend.mix) | (static_cast<std::uint32_t>(blend.compose) << 8);
  if (blend != BlendMode{}) enc_.counters.flags |= scene_flag::kBlendLayer;
  encode_layer(word, alpha, transform, clip, fill_rule);
}

// A fixed blend word stands where push_layer would put its modes, and the clip is filled by the
// non-zero rule.
void Scene::push_luminance_mask_layer(float alpha, const Affine& transform, const Shape& clip) {
  enc_.counters.flags |= scene_flag::kLuminanceMask;
  encode_layer(kBlendLuminanceMask, alpha, transform, clip, FillRule::NonZero);
}

void Scene::pop_layer() {
  // A pop without an open layer is ignored, so end tags cannot outnumber begin tags.
  if (enc_.counters.open_clips == 0) return;
  enc_.draw_tags.push_back(draw_tag::kEndClip);
  ++enc_.counters.clips;
  --enc_.counters.open_clips;
}

// Stores the run in the resources instead of adding paths. The draw stream gets the run's index,
// followed by the brush as a draw of its own. The run's transform travels in the run, so the
// remembered transform is neither used nor changed.
void Scene::draw_glyphs(const GlyphRun& run) {
  if (run.glyphs.empty()) return;
  auto& res = enc_.resources;
  // The four zeros are the glyph and coordinate ranges, filled in below once the positions are
  // known.
  EncodedGlyphRun er{run.font, encode(run.transform), std::nullopt, run.font_size, run.hint, 0, 0, 0, 0, {}, run.style};
  if (run.glyph_transform) er.glyph_transform = encode(*run.glyph_transform);
  er.glyphs_start = static_cast<std::uint32_t>(res.glyphs.size());
  res.glyphs.insert(res.glyphs.end(), run.glyphs.begin(), run.glyphs.end());
  er.glyphs_end = static_cast<std::uint32_t>(res.glyphs.size());
  er.coords_start = static_cast<std::uint32_t>(res.normalized_coords.size());
  res.normalized_coords.insert(res.normalized_coords.end(), run.normalized_coords.begin(), run.normalized_coords.end());
  er.coords_end = static_cast<std::uint32_t>(res.normalized_coords.size());
  // Stream lengths before this run adds its own words. offsets.draw_data therefore names the run
  // index pushed below, which append has to find again.
  er.offsets = {static_cast<std::uint32_t>(enc_.path_tags.size()), static_cast<std::uint32_t>(enc_.path_data.size()),
                static_cast<std::uint32_t>(enc_.draw_tags.size()), static_cast<std::uint32_t>(enc_.draw_data.size()),
                static_cast<std::uint32_t>(enc_.transforms.size()), static_cast<std::uint32_t>(enc_.styles.size())};
  const auto run_index = static_cast<std::uint32_t>(res.glyph_runs.size());
  res.glyph_runs.push_back(std::move(er));
  res.patches.push_back(GlyphRunPatch{run_index});
  enc_.draw_tags.push_back(draw_tag::kGlyphRun);
  enc_.draw_data.push_back(run_index);
  encode_brush(run.brush, std::nullopt);
}

// Copies the other scene's streams onto the end of this one and shifts every stored index by what
// was here before. The optional transform is applied on the outside, after the fragment's own.
void Scene::append(const Scene& other, const std::optional<Affine>& transform) {
  if (&other == this) {
    // The streams would be read while they grow.
    const Scene copy = other;
    // The copy is a different object, so this goes one level deep.
    append(copy, transform);
    return;
  }
  const Encoding& o = other.enc_;
  Encoding& e = enc_;
  // All bases have to be read before the first insert, since the inserts change the sizes they
  // come from.
  const StreamOffsets base{static_cast<std::uint32_t>(e.path_tags.size()), static_cast<std::uint32_t>(e.path_data.size()),
                           static_cast<std::uint32_t>(e.draw_tags.size()), static_cast<std::uint32_t>(e.draw_data.size()),
                           static_cast<std::uint32_t>(e.transforms.size()), static_cast<std::uint32_t>(e.styles.size())};
  const auto patch_base = static_cast<std::uint32_t>(e.resources.patches.size());
  const auto stop_base = static_cast<std::uint32_t>(e.resources.color_stops.size());
  const auto glyph_base = static_cast<std::uint32_t>(e.resources.glyphs.size());
  const auto run_base = static_cast<std::uint32_t>(e.resources.glyph_runs.size());
  const auto coord_base = static_cast<std::uint32_t>(e.resources.normalized_coords.size());

  e.path_tags.insert(e.path_tags.end(), o.path_tags.begin(), o.path_tags.end());
  e.path_data.insert(e.path_data.end(), o.path_data.begin(), o.path_data.end());
  e.draw_tags.insert(e.draw_tags.end(), o.draw_tags.begin(), o.draw_tags.end());
  e.draw_data.insert(e.draw_data.end(), o.draw_data.begin(), o.draw_data.end());
  // Composed in double and rounded to float again. Styles need no such change and are copied as
  // they are.
  for (const EncodedTransform& t : o.transforms) e.transforms.push_back(transform ? encode(*transform * decode(t)) : t);
  e.styles.insert(e.styles.end(), o.styles.begin(), o.styles.end());

  // Indices stored in the draw data and the resources move by what this scene already held.
  for (const Patch& p : o.resources.patches) {
    if (const auto* r = std::get_if<RampPatch>(&p)) {
      RampPatch q = *r;
      q.draw_data_offset += base.draw_data;
      q.stops_start += stop_base;
      q.stops_end += stop_base;
      // The offset has been moved already, so it names the copied word. With 20 draw words and 3
      // patches here, a fragment's patch 0 at word 4 is found at word 24, and its index becomes 3.
      e.draw_data[q.draw_data_offset] += patch_base;
      e.resources.patches.push_back(q);
    } else if (const auto* g = std::get_if<GlyphRunPatch>(&p)) {
      // Only the index in the patch moves here; the matching word in the draw data is corrected in
      // the loop over the runs.
      e.resources.patches.push_back(GlyphRunPatch{g->run_index + run_base});
    } else {
      ImagePatch q = std::get<ImagePatch>(p);
      q.draw_data_offset += base.draw_data;
      e.draw_data[q.draw_data_offset] += patch_base;
      e.resources.patches.push_back(std::move(q));
    }
  }
  e.resources.color_stops.insert(e.resources.color_stops.end(), o.resources.color_stops.begin(),
                                 o.resources.color_stops.end());
  e.resources.glyphs.insert(e.resources.glyphs.end(), o.resources.glyphs.begin(), o.resources.glyphs.end());
  e.resources.normalized_coords.insert(e.resources.normalized_coords.end(), o.resources.normalized_coords.begin(),
                                       o.resources.normalized_coords.end());
  for (const EncodedGlyphRun& r : o.resources.glyph_runs) {
    EncodedGlyphRun q = r;
    // Run transforms are kept outside the transform stream, so the loop above missed them. The
    // glyph transform stays as it was.
    if (transform) q.transform = encode(*transform * decode(r.transform));
    q.glyphs_start += glyph_base;
    q.glyphs_end += glyph_base;
    q.coords_start += coord_base;
    q.coords_end += coord_base;
    q.offsets.path_tags += base.path_tags;
    q.offsets.path_data += base.path_data;
    q.offsets.draw_tags += base.draw_tags;
    q.offsets.draw_data += base.draw_data;
    q.offsets.transforms += base.transforms;
    q.offsets.styles += base.styles;
    // Uses the offset just shifted, so the shift must come first.
    e.draw_data[q.offsets.draw_data] += run_base;
    e.resources.glyph_runs.push_back(std::move(q));
  }
  e.counters.paths += o.counters.paths;
  e.counters.path_segments += o.counters.path_segments;
  e.counters.clips += o.counters.clips;
  e.counters.flags |= o.counters.flags;
  // Layers the fragment left open end with the fragment, so what follows here is not drawn
  // inside them.
  for (std::uint32_t i = 0; i < o.counters.open_clips; ++i) {
    e.draw_tags.push_back(draw_tag::kEndClip);
    ++e.counters.clips;
  }
  // The next drawing call states its transform and style again.
  last_transform_.reset();
  last_style_.reset();
}

}  // namespace vistral_raster
