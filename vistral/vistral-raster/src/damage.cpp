// The items of a scene, read from its streams in the order the rasteriser replays them.
#include "damage.hpp"

#include <array>
#include <bit>
#include <numbers>

#include "vistral_raster/huella.hpp"

namespace vistral_raster::detail {

namespace {

// Streams keep floats as raw 32-bit words, so this reinterprets the bits and does not convert the
// value: 0x3f800000 gives 1.0, not 1065353216.
float f32(std::uint32_t w) { return std::bit_cast<float>(w); }

// Packs two words into one for a single hash write, a in the low half: pair(1, 2) is
// 0x0000000200000001. Order matters, so swapping x and y changes the fingerprint.
std::uint64_t pair(std::uint32_t a, std::uint32_t b) { return static_cast<std::uint64_t>(a) | (static_cast<std::uint64_t>(b) << 32); }


}  // namespace

// Replays an encoding with one cursor per stream, all of which move forward only. Draw tags lead:
// each takes its own words from the draw data, and those that own a path also consume path tags up
// to the next path end. Transforms and styles are pulled in by path tags and stay current
// afterwards. Skipping or reading one path too many would therefore pair each later draw with the
// wrong geometry.
class ItemReader::Walker {
 public:
  explicit Walker(const Encoding& e) : e_(e) {}

  // The next item, or none at the end.
  std::optional<Item> next() {
    auto& dd = dd_;
    auto& params = params_;
    auto& has_run = has_run_;
    auto& pending_run = pending_run_;
    // Stroke parameters and glyph-run tags yield no item: they leave state in members and the loop
    // goes on to the draw that uses it. A call can thus consume several tags before it returns one
    // item.
    while (i_ < e_.draw_tags.size()) {
      const std::uint32_t tag = e_.draw_tags[i_++];
      const std::uint32_t kind = tag & draw_tag::kKindMask;
      const std::size_t n = data_words(tag, e_.draw_data, dd);
      if (dd + n > e_.draw_data.size()) {
        // The rasteriser stops at a truncated encoding.
        i_ = e_.draw_tags.size();
        Item it{Item::Kind::Unknown, 0, {}, 0, 0.0};
        it.solid = false;
        return it;
      }
      // The size check above guarantees n readable words here, so the cases below index data, up
      // to data[9] for a blurred rectangle, without checks of their own.
      const std::uint32_t* data = e_.draw_data.data() + dd;
      dd += n;
      // Each tag starts a fresh hasher, so a fingerprint depends on the item's own content and not
      // on its position in the scene. Inserting one item leaves the prints of those after it
      // unchanged.
      huella::Hasher h;
      h.write(tag);
      switch (kind) {
        case draw_tag::kStrokeParams:
          params.assign(data, data + n);
          continue;
        case draw_tag::kGlyphRun:
          pending_run = data[0];
          has_run = true;
          continue;
        // A closing has no path, so path() must not run here, or it would take the outline of the
        // next draw. Only the tag is hashed, which gives all closings the same print, and the box
        // stays empty.
        case draw_tag::kEndClip:
          return Item{Item::Kind::Layer, h.finish(), {}, 0, 0.0};
        case draw_tag::kBeginClip: {
          for (std::size_t k = 0; k < n; ++k) h.write(data[k]);
          BoxBuilder b;
          // path() has to come before device(): the transform for this clip arrives through the
          // path tags, and until they are read transform_ still belongs to the previous path.
          const bool rect = path(h, b);
          Item it{Item::Kind::Layer, h.finish(), b.device(transform_, 0.0), 0, 0.0};
          it.exact = rect && axis_aligned(transform_);
          return it;
        }
        case draw_tag::kBlurredRect: {
          for (std::size_t k = 0; k < n; ++k) h.write(data[k]);
          BoxBuilder b;
          path(h, b);
          // The blurred mask reaches three deviations (whole pixels) past the rectangle; the path
          // reaches two and a half.
          const double sigma = std::fabs(f32(data[9]));
          Item it{Item::Kind::Unknown, h.finish(), b.device(transform_, sigma + 2.0), 0, 0.0};
          it.solid = false;
          return it;
        }
        case draw_tag::kColor:
        case draw_tag::kLinearGradient:
        case draw_tag::kRadialGradient:
        case draw_tag::kSweepGradient:
        case draw_tag::kImage:
          brush(h, tag, data, n);
          // A pending run turns this brush into a glyph draw, which consumes no path. Its print
          // covers the brush words first, then the run's content. The run flag and any stroke
          // parameters are dropped afterwards so that they cannot reach the next draw.
          if (has_run) {
            Item it{Item::Kind::Run, 0, {}, pending_run, 0.0};
            glyph_run(h, pending_run, it);
            it.box = pen_box(pending_run);
            it.solid = kind == draw_tag::kColor;
            it.print = h.finish();
            has_run = false;
            params.clear();
            return it;
          }
          {
            BoxBuilder b;
            const bool rect = path(h, b);
            const bool stroke = (style_.flags & style_word::kStroke) != 0;
            // The parameter words include the dashes, so a changed dash pattern changes the print
            // even though the reach below depends only on width, join and miter limit.
            for (std::uint32_t w : params) h.write(w);
            const double pad = stroke ? stroke_reach(style_, params) : 0.0;
            Box box = b.device(transform_, pad);
            // A stroke that draws nothing.
            if (stroke && !(pad > 0.0)) box = {};
            Item it{Item::Kind::Draw, h.finish(), box, 0, 0.0};
            it.exact = rect && !stroke && kind == draw_tag::kColor && axis_aligned(transform_);
            it.solid = kind == draw_tag::kColor;
            params.clear();
            return it;
          }
        default:
          // Tags the rasteriser skips.
          continue;
      }
    }
    return std::nullopt;
  }

 private:
  // The test is exact and deliberately narrow: scaling and translation pass, while a quarter turn,
  // which also keeps sides on the axes, fails and merely makes the item count as not exact.
  static bool axis_aligned(const Affine& t) { return t.b == 0.0 && t.c == 0.0; }

  // The pen positions of a glyph run in device space.
  Box pen_box(std::uint32_t index) const {
    if (index >= e_.resources.glyph_runs.size()) return {};
    const EncodedGlyphRun& run = e_.resources.glyph_runs[index];
    BoxBuilder b;
    const auto& glyphs = e_.resources.glyphs;
    // Pens that are not finite are left out, because a single one given to the builder would empty
    // the box of the whole run.
    for (std::uint32_t g = run.glyphs_start; g < run.glyphs_end && g < glyphs.size(); ++g)
      if (std::isfinite(glyphs[g].x) && std::isfinite(glyphs[g].y)) b.add(glyphs[g].x, glyphs[g].y);
    // Four ems around each pen position hold the ink of any glyph of a sane font.
    double em = std::fabs(run.font_size);
    // The sum of the absolute coefficients bounds how much the glyph transform can enlarge an em,
    // and the em is never shrunk. At size 16 the padding is 64 without a glyph transform; with a
    // uniform scale of 2 the sum is 4 and the padding 256.
    if (run.glyph_transform) {
      const auto& g = run.glyph_transform->m;
      em *= std::max(1.0, static_cast<double>(std::fabs(g[0]) + std::fabs(g[1]) + std::fabs(g[2]) + std::fabs(g[3])));
    }
    const auto& m = run.transform.m;
    return b.device({m[0], m[1], m[2], m[3], m[4], m[5]}, 4.0 * em);
  }

  // The next path with the transform and style it is drawn with, into the fingerprint and the box.
  // True when every side of the path, closing ones too, runs along an axis: Cairo fills such a
  // path as boxes.
  bool path(huella::Hasher& h, BoxBuilder& b) {
    const auto& tags = e_.path_tags;
    const auto& data = e_.path_data;
    bool rectilinear = true;
    std::optional<Point> start, cur;
    // A side is off-axis when both coordinates change: (0, 0) to (10, 0) passes, (10, 5) to (0, 0)
    // does not.
    const auto side = [&](Point p) {
      if (cur && cur->x != p.x && cur->y != p.y) rectilinear = false;
    };
    // Reads the k-th point of the current element without moving the cursor; the caller advances
    // pd_ once all points are read. A point past the end of the data counts as (0, 0).
    const auto point = [&](std::size_t k) {
      const std::uint32_t x = pd_ + 2 * k + 1 < data.size() ? data[pd_ + 2 * k] : 0;
      const std::uint32_t y = pd_ + 2 * k + 1 < data.size() ? data[pd_ + 2 * k + 1] : 0;
      h.write(pair(x, y));
      b.add(f32(x), f32(y));
      return Point{f32(x), f32(y)};
    };
    // Hashes the transform and style in force rather than their tags, so a scene that repeats an
    // unchanged transform prints the same as one that leaves it out. The last subpath's implicit
    // closing side is checked here too; after an explicit close it has zero length and changes
    // nothing.
    const auto finish = [&] {
      huella::hash_transform(encoded_transform_, h);
      h.write(pair(style_.flags, style_.width_bits));
      if (start) side(*start);
      return rectilinear;
    };
    while (pt_ < tags.size()) {
      const std::uint8_t t = tags[pt_++];
      switch (t) {
        case path_tag::kTransform:
          if (ti_ < e_.transforms.size()) {
            const auto& m = e_.transforms[ti_++].m;
            transform_ = {m[0], m[1], m[2], m[3], m[4], m[5]};
            encoded_transform_ = e_.transforms[ti_ - 1];
          }
          break;
        case path_tag::kStyle:
          if (si_ < e_.styles.size()) style_ = e_.styles[si_++];
          break;
        case path_tag::kPathEnd:
          return finish();
        case path_tag::kMoveTo: {
          h.write(t);
          const Point p = point(0);
          pd_ += 2;
          // A new subpath implicitly closes the one before it when filled, so that closing side
          // must also run along an axis.
          if (start) side(*start);
          start = cur = p;
          break;
        }
        case path_tag::kLineTo: {
          h.write(t);
          const Point p = point(0);
          pd_ += 2;
          side(p);
          if (!start) start = p;
          cur = p;
          break;
        }
        case path_tag::kQuadTo:
          h.write(t);
          point(0);
          cur = point(1);
          pd_ += 4;
          rectilinear = false;
          break;
        case path_tag::kCurveTo:
          h.write(t);
          point(0);
          point(1);
          cur = point(2);
          pd_ += 6;
          rectilinear = false;
          break;
        case path_tag::kClose:
          h.write(t);
          if (start) side(*start);
          cur = start;
          break;
        default:
          break;
      }
    }
    return finish();
  }

  // The brush's words, with the resources its patch index points at in place of the index.
  void brush(huella::Hasher& h, std::uint32_t tag, const std::uint32_t* data, std::size_t n) {
    const std::uint32_t kind = tag & draw_tag::kKindMask;
    std::size_t k = 0;
    if (kind != draw_tag::kColor) {
      k = 1;
      const std::uint32_t patch = data[0];
      if (patch >= e_.resources.patches.size()) {
        h.write(~0ull);
      } else if (const auto* ramp = std::get_if<RampPatch>(&e_.resources.patches[patch])) {
        h.write(static_cast<std::uint64_t>(ramp->extend));
        const auto& stops = e_.resources.color_stops;
        // The stop count goes in before the stops and cannot wrap: a range 4 to 7 gives 3, a
        // reversed range 5 to 3 gives 0.
        h.write(ramp->stops_end - std::min(ramp->stops_start, ramp->stops_end));
        for (std::uint32_t s = ramp->stops_start; s < ramp->stops_end && s < stops.size(); ++s) {
          h.write(std::bit_cast<std::uint32_t>(stops[s].offset));
          for (float c : stops[s].components) h.write(std::bit_cast<std::uint32_t>(c));
        }
      } else if (const auto* im = std::get_if<ImagePatch>(&e_.resources.patches[patch])) {
        // The image enters by id, size and format, not by its pixels, so new pixels under the same
        // id leave the print as it was.
        h.write(im->image.id());
        h.write(pair(im->image.width(), im->image.height()));
        h.write(pair(static_cast<std::uint32_t>(im->image.format()), static_cast<std::uint32_t>(im->image.alpha_type())));
      } else {
        h.write(~1ull);
      }
    }
    for (; k < n; ++k) h.write(data[k]);
  }

  // Hashes the glyphs and coordinates themselves, not their positions in the shared lists, which
  // depend on earlier runs. Also sets item.reach for a stroked run; a filled one keeps 0.
  void glyph_run(huella::Hasher& h, std::uint32_t index, Item& item) {
    if (index >= e_.resources.glyph_runs.size()) {
      h.write(~0ull);
      return;
    }
    const EncodedGlyphRun& run = e_.resources.glyph_runs[index];
    h.write(run.font.id());
    h.write(run.font.index());
    huella::hash_transform(run.transform, h);
    h.write(run.glyph_transform ? 1 : 0);
    if (run.glyph_transform) huella::hash_transform(*run.glyph_transform, h);
    h.write(std::bit_cast<std::uint32_t>(run.font_size));
    h.write(run.hint ? 1 : 0);
    const auto& glyphs = e_.resources.glyphs;
    for (std::uint32_t g = run.glyphs_start; g < run.glyphs_end && g < glyphs.size(); ++g) {
      h.write(glyphs[g].id);
      h.write(pair(std::bit_cast<std::uint32_t>(glyphs[g].x), std::bit_cast<std::uint32_t>(glyphs[g].y)));
    }
    // Marks where the glyphs end and the coordinates begin, since neither list's length is hashed.
    h.write(~2ull);
    const auto& coords = e_.resources.normalized_coords;
    for (std::uint32_t c = run.coords_start; c < run.coords_end && c < coords.size(); ++c)
      h.write(static_cast<std::uint16_t>(coords[c]));
    if (const auto* rule = std::get_if<FillRule>(&run.style)) {
      h.write(static_cast<std::uint64_t>(*rule));
    } else {
      const Stroke& s = std::get<Stroke>(run.style);
      h.write(~3ull);
      h.write(std::bit_cast<std::uint64_t>(s.width));
      h.write(pair(static_cast<std::uint32_t>(s.join), static_cast<std::uint32_t>(s.start_cap)));
      h.write(static_cast<std::uint64_t>(s.end_cap));
      h.write(std::bit_cast<std::uint64_t>(s.miter_limit));
      h.write(std::bit_cast<std::uint64_t>(s.dash_offset));
      h.write(s.dash_pattern.size());
      for (double d : s.dash_pattern) h.write(std::bit_cast<std::uint64_t>(d));
      item.reach = stroke_reach(s);
    }
  }

  // Held by reference: the encoding must outlive the reader and stay unchanged while it is read.
  const Encoding& e_;
  std::size_t i_ = 0, dd_ = 0;
  std::vector<std::uint32_t> params_;
  // The glyph run the next brush draws (the compiler cannot follow an optional through here).
  bool has_run_ = false;
  std::uint32_t pending_run_ = 0;
  std::size_t pt_ = 0, pd_ = 0, ti_ = 0, si_ = 0;
  Affine transform_;
  EncodedTransform encoded_transform_;
  EncodedStyle style_;
};


// Stroke parameters are the one kind whose length lies in the data: with 2 dashes the third word
// is 2 and the result is 5. Unknown kinds take no words, so the data cursor stays put.
std::size_t data_words(std::uint32_t tag, const std::vector<std::uint32_t>& data, std::size_t at) {
  const std::size_t bt = (tag & draw_tag::kBrushTransform) ? 6 : 0;
  switch (tag & draw_tag::kKindMask) {
    case draw_tag::kColor: return 4;
    case draw_tag::kLinearGradient: return 5 + bt;
    case draw_tag::kRadialGradient: return 7 + bt;
    case draw_tag::kSweepGradient: return 5 + bt;
    case draw_tag::kImage: return 5 + bt;
    case draw_tag::kBlurredRect: return 10;
    case draw_tag::kBeginClip: return 2;
    case draw_tag::kStrokeParams: return at + 2 < data.size() ? 3 + data[at + 2] : 3;
    case draw_tag::kGlyphRun: return 1;
    default: return 0;
  }
}

// The padding is added before the transform and so scales with it: points (0, 0) to (10, 5) with
// pad 1 under a scale of 2 give (-2, -2) to (22, 12). All four corners are mapped because a
// rotation or skew can make any of them the extreme one.
Box BoxBuilder::device(const Affine& t, double pad) const {
  if (!finite_ || x0_ > x1_ || !t.invertible() || !std::isfinite(pad)) return {};
  const double xs[4] = {x0_ - pad, x1_ + pad, x1_ + pad, x0_ - pad};
  const double ys[4] = {y0_ - pad, y0_ - pad, y1_ + pad, y1_ + pad};
  Box b{1e300, 1e300, -1e300, -1e300};
  for (int k = 0; k < 4; ++k) {
    const Point p = t.apply({xs[k], ys[k]});
    b.x0 = std::min(b.x0, p.x);
    b.y0 = std::min(b.y0, p.y);
    b.x1 = std::max(b.x1, p.x);
    b.y1 = std::max(b.y1, p.y);
  }
  // A path of one point still draws caps and joins: keep the box, even when it has no area.
  if (b.x1 == b.x0) b.x1 = std::nextafter(b.x0, 1e300);
  if (b.y1 == b.y0) b.y1 = std::nextafter(b.y0, 1e300);
  return b;
}

double stroke_reach(const Stroke& s) {
  if (!std::isfinite(s.width) || s.width <= 0.0) return 0.0;
  // A square cap's corner lies half a width along and half a width aside, hence √2. For width 10
  // the reach is about 7.07, or 20 with a miter join of limit 4.
  double factor = std::numbers::sqrt2;
  if (s.join == Join::Miter) {
    const double limit = std::isfinite(s.miter_limit) && s.miter_limit >= 1.0 ? s.miter_limit : 4.0;
    factor = std::max(factor, limit);
  }
  return s.width / 2.0 * factor;
}

double stroke_reach(const EncodedStyle& style, const std::vector<std::uint32_t>& params) {
  Stroke s;
  s.width = f32(style.width_bits);
  // Two bits can hold 3, which is folded to 2 before the cast. Caps are not decoded, as the √2
  // above already allows for them.
  s.join = static_cast<Join>(std::min<std::uint32_t>(style.flags & 3, 2));
  if (params.size() >= 3) s.miter_limit = f32(params[0]);
  return stroke_reach(s);
}

ItemReader::ItemReader(const Encoding& e) : walker_(std::make_unique<Walker>(e)) {}
// Defined here because the unique_ptr needs the complete Walker to destroy it, and the header only
// declares that class.
ItemReader::~ItemReader() = default;
std::optional<Item> ItemReader::next() { return walker_->next(); }

}  // namespace vistral_raster::detail
