// Replays a recorded scene onto Cairo image surfaces that write straight into the target texels.
#include "vistral_raster/renderer.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <map>
#include <numbers>
#include <span>
#include <tuple>

#include <cairo-ft.h>
#include <cairo.h>
#include <fmt/format.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_MULTIPLE_MASTERS_H

#include "damage.hpp"
#include "pixel_ops.hpp"

// Hot loops get an AVX2 build beside the baseline one, picked by the loader. A ThreadSanitizer
// build goes without: the loader runs the picker before the sanitizer's runtime is up.
#ifndef MELVO_NO_TARGET_CLONES
#define RASTER_VECTOR_CLONES __attribute__((target_clones("avx2", "default")))
#else
#define RASTER_VECTOR_CLONES
#endif

namespace vistral_raster {

namespace {

// Entries of the renderer's caches unused for this many renders are dropped.
constexpr std::uint64_t kCacheFrames = 120;
// Largest side of a blur mask; larger shadows are blurred at a lower resolution.
constexpr double kMaxBlurMask = 1024.0;
// Cairo's limit for image surfaces.
constexpr std::uint32_t kMaxSide = 32767;
// Largest distance, in device pixels, between a curve and the lines that stand for it: a quarter
// pixel is invisible after anti-aliasing and needs far fewer lines than Cairo's default.
constexpr double kTolerance = 0.25;

float f32(std::uint32_t w) { return std::bit_cast<float>(w); }

float unit(float v) { return std::isnan(v) ? 0.0f : std::clamp(v, 0.0f, 1.0f); }

struct FtLib {
  FT_Library lib = nullptr;
  FtLib() = default;
  FtLib(const FtLib&) = delete;
  FtLib& operator=(const FtLib&) = delete;
  ~FtLib() {
    if (lib) FT_Done_FreeType(lib);
  }
};

// Keeps the FreeType face, its library and the font bytes alive for as long as Cairo holds the
// font face (Cairo may keep it in its own caches after the renderer is gone).
struct FaceHolder {
  FT_Face face = nullptr;
  std::shared_ptr<FtLib> lib;
  std::shared_ptr<const std::vector<std::uint8_t>> bytes;
};

cairo_user_data_key_t g_face_key;

void destroy_face_holder(void* p) {
  auto* h = static_cast<FaceHolder*>(p);
  FT_Done_Face(h->face);
  delete h;
}

cairo_matrix_t to_cairo(const Affine& t) { return {t.a, t.b, t.c, t.d, t.e, t.f}; }

Affine decode(const EncodedTransform& t) { return {t.m[0], t.m[1], t.m[2], t.m[3], t.m[4], t.m[5]}; }

Affine read_affine(const std::uint32_t* w) {
  return {f32(w[0]), f32(w[1]), f32(w[2]), f32(w[3]), f32(w[4]), f32(w[5])};
}

cairo_extend_t to_cairo(Extend e) {
  switch (e) {
    case Extend::Repeat:
      return CAIRO_EXTEND_REPEAT;
    case Extend::Reflect:
      return CAIRO_EXTEND_REFLECT;
    default:
      return CAIRO_EXTEND_PAD;
  }
}

Extend extend_from(std::uint32_t w) { return w <= 2 ? static_cast<Extend>(w) : Extend::Pad; }

bool unbounded_compose(Compose c) {
  switch (c) {
    case Compose::Clear:
    case Compose::Copy:
    case Compose::SrcIn:
    case Compose::DestIn:
    case Compose::SrcOut:
    case Compose::DestAtop:
      return true;
    default:
      return false;
  }
}

cairo_operator_t compose_operator(Compose c) {
  switch (c) {
    case Compose::Clear: return CAIRO_OPERATOR_CLEAR;
    case Compose::Copy: return CAIRO_OPERATOR_SOURCE;
    case Compose::Dest: return CAIRO_OPERATOR_DEST;
    case Compose::SrcOver: return CAIRO_OPERATOR_OVER;
    case Compose::DestOver: return CAIRO_OPERATOR_DEST_OVER;
    case Compose::SrcIn: return CAIRO_OPERATOR_IN;
    case Compose::DestIn: return CAIRO_OPERATOR_DEST_IN;
    case Compose::SrcOut: return CAIRO_OPERATOR_OUT;
    case Compose::DestOut: return CAIRO_OPERATOR_DEST_OUT;
    case Compose::SrcAtop: return CAIRO_OPERATOR_ATOP;
    case Compose::DestAtop: return CAIRO_OPERATOR_DEST_ATOP;
    case Compose::Xor: return CAIRO_OPERATOR_XOR;
    case Compose::Plus:
    case Compose::PlusLighter: return CAIRO_OPERATOR_ADD;
  }
  return CAIRO_OPERATOR_OVER;
}

cairo_operator_t mix_operator(Mix m) {
  switch (m) {
    case Mix::Multiply: return CAIRO_OPERATOR_MULTIPLY;
    case Mix::Screen: return CAIRO_OPERATOR_SCREEN;
    case Mix::Overlay: return CAIRO_OPERATOR_OVERLAY;
    case Mix::Darken: return CAIRO_OPERATOR_DARKEN;
    case Mix::Lighten: return CAIRO_OPERATOR_LIGHTEN;
    case Mix::ColorDodge: return CAIRO_OPERATOR_COLOR_DODGE;
    case Mix::ColorBurn: return CAIRO_OPERATOR_COLOR_BURN;
    case Mix::HardLight: return CAIRO_OPERATOR_HARD_LIGHT;
    case Mix::SoftLight: return CAIRO_OPERATOR_SOFT_LIGHT;
    case Mix::Difference: return CAIRO_OPERATOR_DIFFERENCE;
    case Mix::Exclusion: return CAIRO_OPERATOR_EXCLUSION;
    case Mix::Hue: return CAIRO_OPERATOR_HSL_HUE;
    case Mix::Saturation: return CAIRO_OPERATOR_HSL_SATURATION;
    case Mix::Color: return CAIRO_OPERATOR_HSL_COLOR;
    case Mix::Luminosity: return CAIRO_OPERATOR_HSL_LUMINOSITY;
    case Mix::Normal: return CAIRO_OPERATOR_OVER;
  }
  return CAIRO_OPERATOR_OVER;
}

struct LayerInfo {
  bool mask = false;
  Mix mix = Mix::Normal;
  Compose compose = Compose::SrcOver;
  float alpha = 1.0f;

  static LayerInfo from(std::uint32_t word, float alpha) {
    LayerInfo l;
    l.mask = (word & kBlendLuminanceMask) != 0;
    const std::uint32_t mix = word & 0xff, compose = (word >> 8) & 0xff;
    l.mix = mix <= static_cast<std::uint32_t>(Mix::Luminosity) ? static_cast<Mix>(mix) : Mix::Normal;
    l.compose = compose <= static_cast<std::uint32_t>(Compose::PlusLighter) ? static_cast<Compose>(compose)
                                                                             : Compose::SrcOver;
    l.alpha = unit(alpha);
    return l;
  }
  // Composited by a per-pixel step of ours.
  bool per_pixel() const { return mask || (mix != Mix::Normal && compose != Compose::SrcOver); }
  // Changes pixels where the layer has no content.
  bool unbounded() const { return per_pixel() || unbounded_compose(compose); }
  // Nothing but a clip: drawn straight into the enclosing surface.
  bool clip_only() const { return !mask && mix == Mix::Normal && compose == Compose::SrcOver && alpha >= 1.0f; }
};

using detail::data_words;

struct IntRect {
  int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  bool empty() const { return x1 <= x0 || y1 <= y0; }
  int w() const { return x1 - x0; }
  int h() const { return y1 - y0; }
  IntRect intersect(const IntRect& o) const {
    return {std::max(x0, o.x0), std::max(y0, o.y0), std::min(x1, o.x1), std::min(y1, o.y1)};
  }
};

IntRect outward(double x0, double y0, double x1, double y1) {
  const auto lo = [](double v) { return static_cast<int>(std::clamp(std::floor(v), -1e9, 1e9)); };
  const auto hi = [](double v) { return static_cast<int>(std::clamp(std::ceil(v), -1e9, 1e9)); };
  return {lo(x0), lo(y0), hi(x1), hi(y1)};
}

// Device-space extents of the clip of cr.
IntRect clip_extents(cairo_t* cr) {
  cairo_save(cr);
  cairo_identity_matrix(cr);
  double x0, y0, x1, y1;
  cairo_clip_extents(cr, &x0, &y0, &x1, &y1);
  cairo_restore(cr);
  return outward(x0, y0, x1, y1);
}

// The pixels a device box can touch, with one more all round: Cairo rounds coordinates to a
// 256th of a pixel and flattens curves to a quarter of one.
IntRect pixels_of(const detail::Box& b) { return outward(b.x0 - 1.0, b.y0 - 1.0, b.x1 + 1.0, b.y1 + 1.0); }

std::uint32_t* row_of(cairo_surface_t* s, int y) {
  return reinterpret_cast<std::uint32_t*>(cairo_image_surface_get_data(s) +
                                          static_cast<std::ptrdiff_t>(y) * cairo_image_surface_get_stride(s));
}

}  // namespace

struct Renderer::State {
  std::shared_ptr<FtLib> ft;
  std::vector<std::uint64_t> refreshed;
  std::uint64_t marked_changed = 0;
  std::uint64_t uploads = 0;
  std::uint64_t frame = 0;
  cairo_font_options_t* font_options = nullptr;
  cairo_font_options_t* font_options_hinted = nullptr;

  struct CachedSurface {
    cairo_surface_t* surface = nullptr;
    std::uint64_t used = 0;
  };
  std::map<std::uint64_t, CachedSurface> images;
  struct CachedFace {
    cairo_font_face_t* face = nullptr;  // null when the bytes are no font
    std::uint64_t used = 0;
  };
  // Ordered maps keep every walk over them independent of addresses.
  std::map<std::tuple<std::uint64_t, std::uint32_t, bool, std::vector<std::int16_t>>, CachedFace> faces;
  struct CachedBlur {
    cairo_surface_t* mask = nullptr;
    double scale = 1.0;
    double pad = 0.0;
    std::uint64_t used = 0;
  };
  std::map<std::array<std::uint32_t, 4>, CachedBlur> blurs;

  ~State() {
    for (auto& [k, v] : images) cairo_surface_destroy(v.surface);
    for (auto& [k, v] : faces)
      if (v.face) cairo_font_face_destroy(v.face);
    for (auto& [k, v] : blurs) cairo_surface_destroy(v.mask);
    if (font_options) cairo_font_options_destroy(font_options);
    if (font_options_hinted) cairo_font_options_destroy(font_options_hinted);
  }

  void evict() {
    const auto old = [this](std::uint64_t used) { return frame - used > kCacheFrames; };
    std::erase_if(images, [&](auto& kv) {
      if (!old(kv.second.used)) return false;
      cairo_surface_destroy(kv.second.surface);
      return true;
    });
    std::erase_if(faces, [&](auto& kv) {
      if (!old(kv.second.used)) return false;
      if (kv.second.face) cairo_font_face_destroy(kv.second.face);
      return true;
    });
    std::erase_if(blurs, [&](auto& kv) {
      if (!old(kv.second.used)) return false;
      cairo_surface_destroy(kv.second.mask);
      return true;
    });
  }

  cairo_surface_t* image_surface(const Image& img) {
    auto it = images.find(img.id());
    if (it != images.end()) {
      it->second.used = frame;
      return it->second.surface;
    }
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, static_cast<int>(img.width()),
                                                    static_cast<int>(img.height()));
    if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS) {
      cairo_surface_destroy(s);
      return nullptr;
    }
    cairo_surface_flush(s);
    const auto px = img.pixels();
    const bool bgra = img.format() == ImageFormat::Bgra8;
    const bool straight = img.alpha_type() == ImageAlphaType::Alpha;
    for (std::uint32_t y = 0; y < img.height(); ++y) {
      std::uint32_t* row = row_of(s, static_cast<int>(y));
      const std::uint8_t* src = px.data() + static_cast<std::size_t>(y) * img.width() * 4;
      for (std::uint32_t x = 0; x < img.width(); ++x, src += 4) {
        std::uint32_t r = bgra ? src[2] : src[0], g = src[1], b = bgra ? src[0] : src[2], a = src[3];
        if (straight) {
          r = (r * a + 127) / 255;
          g = (g * a + 127) / 255;
          b = (b * a + 127) / 255;
        } else {
          r = std::min(r, a);
          g = std::min(g, a);
          b = std::min(b, a);
        }
        row[x] = (a << 24) | (r << 16) | (g << 8) | b;
      }
    }
    cairo_surface_mark_dirty(s);
    ++uploads;
    images.emplace(img.id(), CachedSurface{s, frame});
    return s;
  }

  cairo_font_face_t* font_face(const Font& font, bool hint, std::span<const std::int16_t> coords) {
    const auto key = std::make_tuple(font.id(), font.index(), hint, std::vector<std::int16_t>(coords.begin(), coords.end()));
    auto it = faces.find(key);
    if (it != faces.end()) {
      it->second.used = frame;
      return it->second.face;
    }
    cairo_font_face_t* cf = nullptr;
    const auto& bytes = font.data();
    FT_Face face = nullptr;
    if (bytes && !bytes->empty() &&
        FT_New_Memory_Face(ft->lib, bytes->data(), static_cast<FT_Long>(bytes->size()),
                           static_cast<FT_Long>(font.index()), &face) == 0) {
      if (!coords.empty()) {
        // Cairo takes the face's variation coordinates as they are when the font face is made,
        // and keeps them. 2.14 fixed point to 16.16; fonts without variations refuse, harmlessly.
        std::vector<FT_Fixed> fixed;
        for (std::int16_t c : coords) fixed.push_back(static_cast<FT_Fixed>(c) * 4);
        FT_Set_Var_Blend_Coordinates(face, static_cast<FT_UInt>(fixed.size()), fixed.data());
      }
      cf = cairo_ft_font_face_create_for_ft_face(face, hint ? FT_LOAD_DEFAULT : FT_LOAD_NO_HINTING);
      auto* holder = new FaceHolder{face, ft, bytes};
      if (cairo_font_face_set_user_data(cf, &g_face_key, holder, destroy_face_holder) != CAIRO_STATUS_SUCCESS) {
        cairo_font_face_destroy(cf);
        destroy_face_holder(holder);
        cf = nullptr;
      }
    }
    faces.emplace(key, CachedFace{cf, frame});
    return cf;
  }

  // A blurred rounded rectangle of size w × h at (pad, pad) inside an A8 mask, scaled by scale.
  const CachedBlur* blur_mask(double w, double h, double radius, double sigma) {
    const std::array<std::uint32_t, 4> key{std::bit_cast<std::uint32_t>(static_cast<float>(w)),
                                           std::bit_cast<std::uint32_t>(static_cast<float>(h)),
                                           std::bit_cast<std::uint32_t>(static_cast<float>(radius)),
                                           std::bit_cast<std::uint32_t>(static_cast<float>(sigma))};
    auto it = blurs.find(key);
    if (it != blurs.end()) {
      it->second.used = frame;
      return &it->second;
    }
    const double pad = std::ceil(3.0 * sigma);
    const double full_w = w + 2.0 * pad, full_h = h + 2.0 * pad;
    const double scale = std::min(1.0, kMaxBlurMask / std::max(full_w, full_h));
    const int mw = std::max(1, static_cast<int>(std::ceil(full_w * scale)));
    const int mh = std::max(1, static_cast<int>(std::ceil(full_h * scale)));
    cairo_surface_t* m = cairo_image_surface_create(CAIRO_FORMAT_A8, mw, mh);
    cairo_t* cr = cairo_create(m);
    cairo_scale(cr, scale, scale);
    for (const PathEl& el : shape_elements(RoundedRect{Rect{pad, pad, pad + w, pad + h}, RoundedRectRadii::all(radius)})) {
      switch (el.kind) {
        case PathEl::Kind::MoveTo: cairo_move_to(cr, el.p[0].x, el.p[0].y); break;
        case PathEl::Kind::LineTo: cairo_line_to(cr, el.p[0].x, el.p[0].y); break;
        case PathEl::Kind::CurveTo:
          cairo_curve_to(cr, el.p[0].x, el.p[0].y, el.p[1].x, el.p[1].y, el.p[2].x, el.p[2].y);
          break;
        case PathEl::Kind::ClosePath: cairo_close_path(cr); break;
        default: break;
      }
    }
    cairo_fill(cr);
    cairo_destroy(cr);
    cairo_surface_flush(m);
    const int stride = cairo_image_surface_get_stride(m);
    detail::gaussian_blur_a8({cairo_image_surface_get_data(m), static_cast<std::size_t>(stride) * mh}, mw, mh, stride,
                             sigma * scale);
    cairo_surface_mark_dirty(m);
    auto [pos, ok] = blurs.emplace(key, CachedBlur{m, scale, pad, frame});
    return &pos->second;
  }
};

namespace {

// Replays one scene. Layers either clip the current surface (plain clip layers) or draw into a
// surface of their own that is composited onto the enclosing one when they close.
class Replay {
 public:
  // With only, everything is drawn through those rectangles of whole pixels, and draws whose
  // pixels lie outside them are not handed to Cairo at all.
  Replay(Renderer::State& st, const Encoding& e, cairo_surface_t* target, int w, int h,
         std::span<const IntRect> only = {})
      : st_(st), e_(e), only_(only) {
    Frame root;
    root.surface = target;
    root.cr = cairo_create(target);
    cairo_set_tolerance(root.cr, kTolerance);
    root.owns = true;
    root.area = {0, 0, w, h};
    if (!only_.empty()) {
      for (const IntRect& r : only_) cairo_rectangle(root.cr, r.x0, r.y0, r.w(), r.h());
      cairo_clip(root.cr);
    }
    frames_.push_back(root);
    plan_isolation();
  }

  ~Replay() {
    while (frames_.size() > 1) pop();
    cairo_destroy(frames_.front().cr);
  }

  void run() {
    std::vector<PathEl> path;
    for (std::size_t i = 0; i < e_.draw_tags.size(); ++i) {
      const std::uint32_t tag = e_.draw_tags[i];
      const std::uint32_t kind = tag & draw_tag::kKindMask;
      const std::size_t n = data_words(tag, e_.draw_data, dd_);
      if (dd_ + n > e_.draw_data.size()) break;  // a truncated encoding ends the replay
      const std::uint32_t* data = e_.draw_data.data() + dd_;
      dd_ += n;
      if (tag == draw_tag::kColor && !pending_run_) {
        next_path(path);
        if (outside_only(path)) {
          stroke_params_.clear();
          continue;
        }
        if (!batch_fill(data, path)) {
          flush_batch();
          draw(tag, data, path);
        }
        stroke_params_.clear();
        continue;
      }
      flush_batch();
      switch (kind) {
        case draw_tag::kStrokeParams:
          stroke_params_.assign(data, data + n);
          break;
        case draw_tag::kGlyphRun:
          pending_run_ = data[0];
          break;
        case draw_tag::kEndClip:
          if (frames_.size() > 1) pop();
          break;
        case draw_tag::kBeginClip:
          next_path(path);
          push(i, LayerInfo::from(data[0], f32(data[1])), path);
          break;
        case draw_tag::kBlurredRect:
          next_path(path);
          blurred_rect(data);
          break;
        case draw_tag::kColor:
        case draw_tag::kLinearGradient:
        case draw_tag::kRadialGradient:
        case draw_tag::kSweepGradient:
        case draw_tag::kImage:
          if (pending_run_) {
            glyph_run(*pending_run_, tag, data);
            pending_run_.reset();
          } else {
            next_path(path);
            if (!outside_only(path)) draw(tag, data, path);
          }
          stroke_params_.clear();
          break;
        default:
          break;
      }
    }
    flush_batch();
  }

  cairo_status_t status() const {
    for (const Frame& f : frames_) {
      const cairo_status_t s = cairo_status(f.cr);
      if (s != CAIRO_STATUS_SUCCESS) return s;
    }
    return first_error_;
  }

 private:
  struct Frame {
    cairo_surface_t* surface = nullptr;  // the surface drawn into (shared with the parent for clip layers)
    cairo_t* cr = nullptr;
    bool owns = false;  // surface frames own their surface and context
    bool saved = false;  // clip layers: a cairo_save to undo
    bool skip = false;   // nothing drawn inside is visible
    IntRect area;        // device pixels covered by surface
    LayerInfo info;
    std::optional<bool> whole_pixel_clip;  // found at the first fill that could join a batch
  };

  // For each layer, whether some layer nested inside it changes pixels where it has no content:
  // such a layer cannot share its parent's surface.
  void plan_isolation() {
    isolate_.assign(e_.draw_tags.size(), false);
    std::vector<std::size_t> stack;
    std::size_t dd = 0;
    for (std::size_t i = 0; i < e_.draw_tags.size(); ++i) {
      const std::uint32_t tag = e_.draw_tags[i];
      const std::size_t n = data_words(tag, e_.draw_data, dd);
      if (dd + n > e_.draw_data.size()) break;
      const std::uint32_t kind = tag & draw_tag::kKindMask;
      if (kind == draw_tag::kBeginClip) {
        const LayerInfo info = LayerInfo::from(e_.draw_data[dd], f32(e_.draw_data[dd + 1]));
        if (info.unbounded())
          for (std::size_t s : stack) isolate_[s] = true;
        stack.push_back(i);
      } else if (kind == draw_tag::kEndClip && !stack.empty()) {
        stack.pop_back();
      }
      dd += n;
    }
  }

  void next_path(std::vector<PathEl>& out) {
    const auto& tags = e_.path_tags;
    const auto& data = e_.path_data;
    // The path's elements are counted first, so the buffer is sized once and written in place
    // (growing it element by element cost as much as reading the streams).
    std::size_t count = 0;
    for (std::size_t k = pt_; k < tags.size() && tags[k] != path_tag::kPathEnd; ++k) {
      const std::uint8_t t = tags[k];
      count += t == path_tag::kMoveTo || t == path_tag::kLineTo || t == path_tag::kQuadTo ||
               t == path_tag::kCurveTo || t == path_tag::kClose;
    }
    out.resize(count);
    std::size_t n = 0;
    const auto point = [&](std::size_t k) {
      return pd_ + 2 * k + 1 < data.size() ? Point{f32(data[pd_ + 2 * k]), f32(data[pd_ + 2 * k + 1])} : Point{};
    };
    while (pt_ < tags.size()) {
      const std::uint8_t t = tags[pt_++];
      switch (t) {
        case path_tag::kTransform:
          if (ti_ < e_.transforms.size()) transform_ = decode(e_.transforms[ti_++]);
          break;
        case path_tag::kStyle:
          if (si_ < e_.styles.size()) style_ = e_.styles[si_++];
          break;
        case path_tag::kPathEnd:
          return;
        case path_tag::kMoveTo:
          out[n++] = {PathEl::Kind::MoveTo, {point(0)}};
          pd_ += 2;
          break;
        case path_tag::kLineTo:
          out[n++] = {PathEl::Kind::LineTo, {point(0)}};
          pd_ += 2;
          break;
        case path_tag::kQuadTo:
          out[n++] = {PathEl::Kind::QuadTo, {point(0), point(1)}};
          pd_ += 4;
          break;
        case path_tag::kCurveTo:
          out[n++] = {PathEl::Kind::CurveTo, {point(0), point(1), point(2)}};
          pd_ += 6;
          break;
        case path_tag::kClose:
          out[n++] = {PathEl::Kind::ClosePath, {}};
          break;
        default:
          break;
      }
    }
  }

  Frame& top() { return frames_.back(); }

  // Whether the next draw of path (with the current transform, style and stroke parameters)
  // leaves every pixel of the rectangles drawn through untouched.
  bool outside_only(const std::vector<PathEl>& path) const {
    if (only_.empty()) return false;
    detail::BoxBuilder b;
    for (const PathEl& el : path) {
      const int n = el.kind == PathEl::Kind::ClosePath ? 0
                    : el.kind == PathEl::Kind::QuadTo  ? 2
                    : el.kind == PathEl::Kind::CurveTo ? 3
                                                       : 1;
      for (int k = 0; k < n; ++k) b.add(el.p[k].x, el.p[k].y);
    }
    const bool stroke = (style_.flags & style_word::kStroke) != 0;
    const double pad = stroke ? detail::stroke_reach(style_, stroke_params_) : 0.0;
    const detail::Box box = b.device(transform_, pad);
    // Unbounded boxes (points that are not finite) draw nothing at all.
    if (box.empty()) return true;
    const IntRect px = pixels_of(box);
    return std::none_of(only_.begin(), only_.end(), [&](const IntRect& r) { return !px.intersect(r).empty(); });
  }

  // Sets the path on cr under t. False when nothing can be drawn (empty path, non-finite point or
  // a transform that flattens everything).
  static bool set_path(cairo_t* cr, const Affine& t, const std::vector<PathEl>& path) {
    if (path.empty() || !t.invertible()) return false;
    for (const PathEl& el : path)
      for (const Point& p : el.p)
        if (!std::isfinite(p.x) || !std::isfinite(p.y)) return false;
    const cairo_matrix_t m = to_cairo(t);
    cairo_set_matrix(cr, &m);
    cairo_new_path(cr);
    Point cur{};
    bool has_cur = false;
    for (const PathEl& el : path) {
      switch (el.kind) {
        case PathEl::Kind::MoveTo:
          cairo_move_to(cr, el.p[0].x, el.p[0].y);
          cur = el.p[0];
          has_cur = true;
          break;
        case PathEl::Kind::LineTo:
          cairo_line_to(cr, el.p[0].x, el.p[0].y);
          cur = el.p[0];
          has_cur = true;
          break;
        case PathEl::Kind::QuadTo: {
          const Point c = el.p[0], p = el.p[1];
          const Point p0 = has_cur ? cur : c;
          if (!has_cur) cairo_move_to(cr, c.x, c.y);
          cairo_curve_to(cr, p0.x + 2.0 / 3.0 * (c.x - p0.x), p0.y + 2.0 / 3.0 * (c.y - p0.y),
                         p.x + 2.0 / 3.0 * (c.x - p.x), p.y + 2.0 / 3.0 * (c.y - p.y), p.x, p.y);
          cur = p;
          has_cur = true;
          break;
        }
        case PathEl::Kind::CurveTo:
          cairo_curve_to(cr, el.p[0].x, el.p[0].y, el.p[1].x, el.p[1].y, el.p[2].x, el.p[2].y);
          cur = el.p[2];
          has_cur = true;
          break;
        case PathEl::Kind::ClosePath:
          cairo_close_path(cr);
          double x, y;
          cairo_get_current_point(cr, &x, &y);
          cur = {x, y};
          break;
      }
    }
    return true;
  }

  // Applies the stroke parameters of style and of the pending stroke-parameter words; false when
  // the stroke would draw nothing.
  static bool set_stroke(cairo_t* cr, const Stroke& s) {
    if (!std::isfinite(s.width) || s.width <= 0.0) return false;
    cairo_set_line_width(cr, s.width);
    cairo_set_line_join(cr, s.join == Join::Bevel   ? CAIRO_LINE_JOIN_BEVEL
                            : s.join == Join::Miter ? CAIRO_LINE_JOIN_MITER
                                                    : CAIRO_LINE_JOIN_ROUND);
    // Cairo has one cap for both ends of a line; lines with different ends add their caps.
    cairo_set_line_cap(cr, s.start_cap == Cap::Butt     ? CAIRO_LINE_CAP_BUTT
                           : s.start_cap == Cap::Square ? CAIRO_LINE_CAP_SQUARE
                                                        : CAIRO_LINE_CAP_ROUND);
    cairo_set_miter_limit(cr, std::isfinite(s.miter_limit) && s.miter_limit >= 1.0 ? s.miter_limit : 4.0);
    if (dashed(s)) {
      cairo_set_dash(cr, s.dash_pattern.data(), static_cast<int>(s.dash_pattern.size()),
                     std::isfinite(s.dash_offset) ? s.dash_offset : 0.0);
    } else {
      cairo_set_dash(cr, nullptr, 0, 0.0);
    }
    return true;
  }

  // True when the dash pattern is one Cairo accepts and that leaves gaps.
  static bool dashed(const Stroke& s) {
    if (s.dash_pattern.empty()) return false;
    double total = 0.0;
    for (double d : s.dash_pattern) {
      if (!std::isfinite(d) || d < 0.0) return false;
      total += d;
    }
    return total > 0.0;
  }

  // Cap outlines for the open subpaths of path: Cairo has one cap style for both ends, so lines
  // whose ends differ are stroked with butt caps and get these shapes added. Square caps are
  // rectangles, round caps whole circles (the half inside the line changes nothing).
  static void add_cap_shapes(cairo_t* cr, const std::vector<PathEl>& path, const Stroke& s) {
    const double h = s.width / 2.0;
    const auto cap = [&](Cap kind, Point p, Point dir) {
      const double len = std::hypot(dir.x, dir.y);
      if (kind == Cap::Butt || !(len > 0.0) || !std::isfinite(len)) return;
      const Point d{dir.x / len * h, dir.y / len * h};
      const Point n{-d.y, d.x};
      if (kind == Cap::Round) {
        cairo_new_sub_path(cr);
        cairo_arc(cr, p.x, p.y, h, 0.0, 2.0 * std::numbers::pi);
        cairo_close_path(cr);
      } else {
        cairo_move_to(cr, p.x + n.x, p.y + n.y);
        cairo_line_to(cr, p.x + n.x + d.x, p.y + n.y + d.y);
        cairo_line_to(cr, p.x - n.x + d.x, p.y - n.y + d.y);
        cairo_line_to(cr, p.x - n.x, p.y - n.y);
        cairo_close_path(cr);
      }
    };
    std::size_t i = 0;
    while (i < path.size()) {
      // One subpath: from a move-to (or the path's start) to the next move-to.
      Point start = path[i].kind == PathEl::Kind::MoveTo ? path[i].p[0] : Point{};
      if (path[i].kind == PathEl::Kind::MoveTo) ++i;
      Point cur = start;
      std::optional<Point> first_dir;
      Point last_dir{};
      bool closed = false;
      for (; i < path.size() && path[i].kind != PathEl::Kind::MoveTo; ++i) {
        const PathEl& el = path[i];
        if (el.kind == PathEl::Kind::ClosePath) {
          closed = true;
          cur = start;
          continue;
        }
        const int n = el.kind == PathEl::Kind::LineTo ? 1 : el.kind == PathEl::Kind::QuadTo ? 2 : 3;
        // Tangents: towards the first control point that differs from the start, and from the
        // last one that differs from the end.
        for (int k = 0; k < n && !first_dir; ++k)
          if (el.p[k] != cur) first_dir = Point{cur.x - el.p[k].x, cur.y - el.p[k].y};
        const Point end = el.p[n - 1];
        for (int k = n - 2; k >= -1; --k) {
          const Point from = k >= 0 ? el.p[k] : cur;
          if (from != end) {
            last_dir = {end.x - from.x, end.y - from.y};
            break;
          }
        }
        cur = end;
      }
      if (closed || !first_dir) continue;
      cap(s.start_cap, start, *first_dir);
      cap(s.end_cap, cur, last_dir);
    }
  }

  Stroke current_stroke() const {
    Stroke s;
    const std::uint32_t f = style_.flags;
    s.width = f32(style_.width_bits);
    s.join = static_cast<Join>(std::min<std::uint32_t>(f & 3, 2));
    s.start_cap = static_cast<Cap>(std::min<std::uint32_t>((f >> 2) & 3, 2));
    s.end_cap = static_cast<Cap>(std::min<std::uint32_t>((f >> 4) & 3, 2));
    if (stroke_params_.size() >= 3) {
      s.miter_limit = f32(stroke_params_[0]);
      s.dash_offset = f32(stroke_params_[1]);
      for (std::size_t k = 3; k < stroke_params_.size(); ++k) s.dash_pattern.push_back(f32(stroke_params_[k]));
    }
    return s;
  }

  // The gradient pattern of a ramp draw, or null.
  cairo_pattern_t* gradient_pattern(std::uint32_t kind, const std::uint32_t* data) const {
    const std::uint32_t patch = data[0];
    if (patch >= e_.resources.patches.size()) return nullptr;
    const auto* ramp = std::get_if<RampPatch>(&e_.resources.patches[patch]);
    if (!ramp) return nullptr;
    cairo_pattern_t* p = nullptr;
    if (kind == draw_tag::kLinearGradient) {
      p = cairo_pattern_create_linear(f32(data[1]), f32(data[2]), f32(data[3]), f32(data[4]));
    } else {
      p = cairo_pattern_create_radial(f32(data[1]), f32(data[2]), std::fabs(f32(data[3])), f32(data[4]), f32(data[5]),
                                      std::fabs(f32(data[6])));
    }
    for (std::uint32_t k = ramp->stops_start; k < ramp->stops_end && k < e_.resources.color_stops.size(); ++k) {
      const auto& s = e_.resources.color_stops[k];
      cairo_pattern_add_color_stop_rgba(p, unit(s.offset), unit(s.components[0]), unit(s.components[1]),
                                        unit(s.components[2]), unit(s.components[3]));
    }
    cairo_pattern_set_extend(p, to_cairo(ramp->extend));
    return p;
  }

  // The premultiplied colour of a ramp at t (already extended into 0..1).
  detail::Px ramp_color(const RampPatch& ramp, float t) const {
    const auto& stops = e_.resources.color_stops;
    const std::uint32_t end = std::min<std::uint32_t>(ramp.stops_end, static_cast<std::uint32_t>(stops.size()));
    if (ramp.stops_start >= end) return {0, 0, 0, 0};
    const auto pm = [](const EncodedColorStop& s) {
      const float a = unit(s.components[3]);
      return detail::Px{unit(s.components[0]) * a, unit(s.components[1]) * a, unit(s.components[2]) * a, a};
    };
    if (t <= stops[ramp.stops_start].offset) return pm(stops[ramp.stops_start]);
    for (std::uint32_t k = ramp.stops_start + 1; k < end; ++k) {
      if (t <= stops[k].offset) {
        const auto a = pm(stops[k - 1]), b = pm(stops[k]);
        const float span = stops[k].offset - stops[k - 1].offset;
        const float u = span > 0.0f ? (t - stops[k - 1].offset) / span : 1.0f;
        return {a[0] + (b[0] - a[0]) * u, a[1] + (b[1] - a[1]) * u, a[2] + (b[2] - a[2]) * u,
                a[3] + (b[3] - a[3]) * u};
      }
    }
    return pm(stops[end - 1]);
  }

  static float extend_t(float t, Extend e) {
    if (!std::isfinite(t)) return 0.0f;
    switch (e) {
      case Extend::Repeat:
        return t - std::floor(t);
      case Extend::Reflect: {
        const float m = t - 2.0f * std::floor(t / 2.0f);
        return m > 1.0f ? 2.0f - m : m;
      }
      default:
        return std::clamp(t, 0.0f, 1.0f);
    }
  }

  // Sweep gradients have no Cairo pattern: the colours of the device pixels the draw can touch
  // are computed here and used as a surface source. Returns the surface (owned by the caller).
  cairo_surface_t* sweep_surface(cairo_t* cr, const std::uint32_t* data, const Affine& path_t,
                                 const std::optional<Affine>& bt, bool stroke, IntRect& area) const {
    const std::uint32_t patch = data[0];
    if (patch >= e_.resources.patches.size()) return nullptr;
    const auto* ramp = std::get_if<RampPatch>(&e_.resources.patches[patch]);
    if (!ramp) return nullptr;
    double x0, y0, x1, y1;
    if (stroke) {
      cairo_stroke_extents(cr, &x0, &y0, &x1, &y1);
    } else {
      cairo_fill_extents(cr, &x0, &y0, &x1, &y1);
    }
    // Extents are in user space: take the device box of their corners.
    double xs[4] = {x0, x1, x1, x0}, ys[4] = {y0, y0, y1, y1};
    double dx0 = 1e300, dy0 = 1e300, dx1 = -1e300, dy1 = -1e300;
    for (int k = 0; k < 4; ++k) {
      cairo_user_to_device(cr, &xs[k], &ys[k]);
      dx0 = std::min(dx0, xs[k]);
      dy0 = std::min(dy0, ys[k]);
      dx1 = std::max(dx1, xs[k]);
      dy1 = std::max(dy1, ys[k]);
    }
    area = outward(dx0, dy0, dx1, dy1).intersect(clip_extents(cr));
    if (area.empty()) return nullptr;
    Affine to_brush = path_t;
    if (bt) to_brush = to_brush * *bt;
    if (!to_brush.invertible()) return nullptr;
    const Affine inv = to_brush.inverse();
    const double cx = f32(data[1]), cy = f32(data[2]);
    const float a0 = f32(data[3]), a1 = f32(data[4]);
    const float span = a1 - a0;
    std::array<std::uint32_t, 256> lut{};
    for (int k = 0; k < 256; ++k) lut[k] = detail::pack(ramp_color(*ramp, static_cast<float>(k) / 255.0f));
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, area.w(), area.h());
    cairo_surface_flush(s);
    for (int y = 0; y < area.h(); ++y) {
      std::uint32_t* row = row_of(s, y);
      for (int x = 0; x < area.w(); ++x) {
        const Point p = inv.apply({area.x0 + x + 0.5, area.y0 + y + 0.5});
        double ang = std::atan2(p.y - cy, p.x - cx);
        if (ang < 0) ang += 2.0 * std::numbers::pi;
        const float t = span != 0.0f ? (static_cast<float>(ang) - a0) / span : 0.0f;
        row[x] = lut[static_cast<std::size_t>(std::lround(extend_t(t, ramp->extend) * 255.0f))];
      }
    }
    cairo_surface_mark_dirty(s);
    cairo_surface_set_device_offset(s, -area.x0, -area.y0);
    return s;
  }

  // Sets the brush of a draw as the source of cr (whose matrix is the draw's transform) and runs
  // paint_op, which fills, strokes or shows glyphs. image alpha below 1 goes through a group.
  template <class PaintOp>
  void with_brush(cairo_t* cr, std::uint32_t tag, const std::uint32_t* data, const Affine& path_t, bool stroke,
                  PaintOp&& paint_op) {
    const std::uint32_t kind = tag & draw_tag::kKindMask;
    std::optional<Affine> bt;
    const std::size_t n = data_words(tag, e_.draw_data, 0);
    if (tag & draw_tag::kBrushTransform) bt = read_affine(data + n - 6);
    if (bt && !bt->invertible()) return;
    const auto set_pattern_matrix = [&](cairo_pattern_t* p) {
      if (!bt) return;
      const cairo_matrix_t m = to_cairo(bt->inverse());
      cairo_pattern_set_matrix(p, &m);
    };
    switch (kind) {
      case draw_tag::kColor: {
        cairo_set_source_rgba(cr, unit(f32(data[0])), unit(f32(data[1])), unit(f32(data[2])), unit(f32(data[3])));
        paint_op();
        return;
      }
      case draw_tag::kLinearGradient:
      case draw_tag::kRadialGradient: {
        cairo_pattern_t* p = gradient_pattern(kind, data);
        if (!p) return;
        set_pattern_matrix(p);
        cairo_set_source(cr, p);
        cairo_pattern_destroy(p);
        paint_op();
        return;
      }
      case draw_tag::kSweepGradient: {
        IntRect area;
        cairo_surface_t* s = sweep_surface(cr, data, path_t, bt, stroke, area);
        if (!s) return;
        const cairo_matrix_t m = to_cairo(path_t);
        cairo_identity_matrix(cr);
        cairo_set_source_surface(cr, s, 0, 0);
        cairo_set_matrix(cr, &m);
        cairo_surface_destroy(s);
        paint_op();
        return;
      }
      case draw_tag::kImage: {
        const std::uint32_t patch = data[0];
        if (patch >= e_.resources.patches.size()) return;
        const auto* ip = std::get_if<ImagePatch>(&e_.resources.patches[patch]);
        if (!ip || ip->image.width() > kMaxSide || ip->image.height() > kMaxSide) return;
        cairo_surface_t* s = st_.image_surface(ip->image);
        if (!s) return;
        cairo_pattern_t* p = cairo_pattern_create_for_surface(s);
        // Cairo extends both axes alike: the horizontal choice is used.
        cairo_pattern_set_extend(p, to_cairo(extend_from(data[1])));
        const auto quality = data[3];
        cairo_pattern_set_filter(p, quality == 0 ? CAIRO_FILTER_NEAREST : quality == 2 ? CAIRO_FILTER_BEST
                                                                                        : CAIRO_FILTER_GOOD);
        set_pattern_matrix(p);
        const float alpha = unit(f32(data[4]));
        if (alpha >= 1.0f) {
          cairo_set_source(cr, p);
          paint_op();
        } else if (alpha > 0.0f) {
          cairo_push_group(cr);
          cairo_set_source(cr, p);
          paint_op();
          cairo_pop_group_to_source(cr);
          cairo_identity_matrix(cr);
          cairo_paint_with_alpha(cr, alpha);
        }
        cairo_pattern_destroy(p);
        return;
      }
      default:
        return;
    }
  }

  // Solid fills of axis-aligned rectangles come by the thousand (cells, notes, rows), and Cairo's
  // cost per fill is mostly fixed. Consecutive ones of one colour and rule whose pixels do not
  // touch are filled as one path: each pixel then has the coverage of its one rectangle and is
  // blended once with the same colour, the same bytes as filling them one by one. That holds on
  // the target with no clip or a clip of whole-pixel rectangles. Other clips, any shape other
  // than a rectangle, and the layers' own surfaces (Cairo blends the first fill of a new surface
  // by other rules) are drawn one by one. Returns false when this draw cannot join a batch.
  bool batch_fill(const std::uint32_t* data, const std::vector<PathEl>& path) {
    Frame& f = top();
    if (f.skip || f.surface != frames_.front().surface || (style_.flags & style_word::kStroke) != 0) return false;
    const std::optional<IntRect> pixels = rectangle_pixels(transform_, path);
    if (!pixels) return false;
    const std::uint32_t rule = style_.flags & style_word::kEvenOdd;
    const bool joins = batch_.count > 0 && batch_.cr == f.cr && batch_.rule == rule &&
                       std::equal(data, data + 4, batch_.colour.begin()) && batch_.boxes.size() < kBatchMax &&
                       std::none_of(batch_.boxes.begin(), batch_.boxes.end(),
                                    [&](const IntRect& b) { return !b.intersect(*pixels).empty(); });
    if (!joins) {
      flush_batch();
      if (!f.whole_pixel_clip) f.whole_pixel_clip = whole_pixel_clip(f.cr);
      if (!*f.whole_pixel_clip) return false;
      batch_.cr = f.cr;
      batch_.rule = rule;
      std::copy(data, data + 4, batch_.colour.begin());
      cairo_save(f.cr);
      cairo_new_path(f.cr);
    }
    const cairo_matrix_t m = to_cairo(transform_);
    cairo_set_matrix(f.cr, &m);
    for (const PathEl& el : path) {
      if (el.kind == PathEl::Kind::MoveTo) {
        cairo_move_to(f.cr, el.p[0].x, el.p[0].y);
      } else if (el.kind == PathEl::Kind::LineTo) {
        cairo_line_to(f.cr, el.p[0].x, el.p[0].y);
      } else {
        cairo_close_path(f.cr);
      }
    }
    batch_.boxes.push_back(*pixels);
    ++batch_.count;
    return true;
  }

  void flush_batch() {
    if (batch_.count == 0) return;
    cairo_t* cr = batch_.cr;
    cairo_set_fill_rule(cr, batch_.rule != 0 ? CAIRO_FILL_RULE_EVEN_ODD : CAIRO_FILL_RULE_WINDING);
    cairo_set_source_rgba(cr, unit(f32(batch_.colour[0])), unit(f32(batch_.colour[1])), unit(f32(batch_.colour[2])),
                          unit(f32(batch_.colour[3])));
    cairo_fill(cr);
    cairo_restore(cr);
    batch_.count = 0;
    batch_.boxes.clear();
  }

  // The device pixels a path can touch when it is one rectangle with axis-parallel sides under
  // an axis-parallel transform (a move, three or four lines, a close); nullopt otherwise.
  static std::optional<IntRect> rectangle_pixels(const Affine& t, const std::vector<PathEl>& path) {
    if (path.size() < 5 || path.size() > 6 || path.front().kind != PathEl::Kind::MoveTo ||
        path.back().kind != PathEl::Kind::ClosePath || t.b != 0.0 || t.c != 0.0 || !t.invertible())
      return std::nullopt;
    for (std::size_t k = 1; k + 1 < path.size(); ++k)
      if (path[k].kind != PathEl::Kind::LineTo) return std::nullopt;
    double x0 = path[0].p[0].x, x1 = x0, y0 = path[0].p[0].y, y1 = y0;
    for (std::size_t k = 0; k + 1 < path.size(); ++k) {
      const Point p = path[k].p[0];
      // Each side, the closing one too, runs along one axis.
      const Point q = k + 2 < path.size() ? path[k + 1].p[0] : path[0].p[0];
      if (!std::isfinite(p.x) || !std::isfinite(p.y) || (p.x != q.x && p.y != q.y)) return std::nullopt;
      x0 = std::min(x0, p.x);
      x1 = std::max(x1, p.x);
      y0 = std::min(y0, p.y);
      y1 = std::max(y1, p.y);
    }
    for (std::size_t k = 0; k + 1 < path.size(); ++k) {
      const Point p = path[k].p[0];
      if ((p.x != x0 && p.x != x1) || (p.y != y0 && p.y != y1)) return std::nullopt;
    }
    // Cairo rounds device coordinates to a 256th of a pixel, which never carries an edge past
    // the pixels these bounds hold.
    const Point a = t.apply({x0, y0}), b = t.apply({x1, y1});
    return outward(std::min(a.x, b.x), std::min(a.y, b.y), std::max(a.x, b.x), std::max(a.y, b.y));
  }

  // Whether the clip of cr is nothing or one rectangle of whole pixels.
  static bool whole_pixel_clip(cairo_t* cr) {
    cairo_save(cr);
    cairo_identity_matrix(cr);
    cairo_rectangle_list_t* list = cairo_copy_clip_rectangle_list(cr);
    cairo_restore(cr);
    bool whole = list->status == CAIRO_STATUS_SUCCESS && list->num_rectangles <= 1;
    if (whole && list->num_rectangles == 1) {
      const cairo_rectangle_t& r = list->rectangles[0];
      whole = r.x == std::floor(r.x) && r.y == std::floor(r.y) && r.width == std::floor(r.width) &&
              r.height == std::floor(r.height);
    }
    cairo_rectangle_list_destroy(list);
    return whole;
  }

  void draw(std::uint32_t tag, const std::uint32_t* data, const std::vector<PathEl>& path) {
    Frame& f = top();
    if (f.skip) return;
    cairo_t* cr = f.cr;
    const bool stroke = (style_.flags & style_word::kStroke) != 0;
    Stroke s;
    if (stroke) {
      s = current_stroke();
      if (!std::isfinite(s.width) || s.width <= 0.0) return;
    }
    cairo_save(cr);
    if (stroke && s.start_cap != s.end_cap && !dashed(s)) {
      if (set_path(cr, transform_, path)) {
        set_stroke(cr, s);
        // The line and its caps as one coverage mask, painted with the brush.
        cairo_set_line_cap(cr, CAIRO_LINE_CAP_BUTT);
        cairo_push_group_with_content(cr, CAIRO_CONTENT_ALPHA);
        cairo_set_source_rgba(cr, 0, 0, 0, 1);
        cairo_stroke(cr);
        add_cap_shapes(cr, path, s);
        cairo_set_fill_rule(cr, CAIRO_FILL_RULE_WINDING);
        cairo_fill(cr);
        cairo_pattern_t* coverage = cairo_pop_group(cr);
        // Square caps reach as far as any cap: the path's extents then cover the mask.
        set_path(cr, transform_, path);
        cairo_set_line_cap(cr, CAIRO_LINE_CAP_SQUARE);
        with_brush(cr, tag, data, transform_, true, [&] { cairo_mask(cr, coverage); });
        cairo_pattern_destroy(coverage);
      }
    } else if (set_path(cr, transform_, path)) {
      if (stroke) set_stroke(cr, s);
      cairo_set_fill_rule(cr, (style_.flags & style_word::kEvenOdd) ? CAIRO_FILL_RULE_EVEN_ODD
                                                                     : CAIRO_FILL_RULE_WINDING);
      // The path is kept in device space, so the source changes of with_brush leave it intact.
      with_brush(cr, tag, data, transform_, stroke, [&] {
        if (stroke)
          cairo_stroke(cr);
        else
          cairo_fill(cr);
      });
    }
    cairo_restore(cr);
  }

  void glyph_run(std::uint32_t run_index, std::uint32_t tag, const std::uint32_t* data) {
    Frame& f = top();
    if (f.skip || run_index >= e_.resources.glyph_runs.size()) return;
    const EncodedGlyphRun& run = e_.resources.glyph_runs[run_index];
    const Affine t = decode(run.transform);
    if (!t.invertible() || !std::isfinite(run.font_size) || run.font_size <= 0.0f) return;
    Affine font_m = Affine::scale(run.font_size);
    if (run.glyph_transform) font_m = decode(*run.glyph_transform) * font_m;
    if (!font_m.invertible()) return;
    const auto& coords = e_.resources.normalized_coords;
    const std::size_t c_end = std::min<std::size_t>(run.coords_end, coords.size());
    const std::size_t c_start = std::min<std::size_t>(run.coords_start, c_end);
    cairo_font_face_t* face =
        st_.font_face(run.font, run.hint, std::span<const std::int16_t>(coords.data() + c_start, c_end - c_start));
    if (!face) return;
    const auto& all = e_.resources.glyphs;
    const std::uint32_t g_end = std::min<std::uint32_t>(run.glyphs_end, static_cast<std::uint32_t>(all.size()));
    std::vector<cairo_glyph_t> glyphs;
    glyphs.reserve(g_end > run.glyphs_start ? g_end - run.glyphs_start : 0);
    for (std::uint32_t k = run.glyphs_start; k < g_end; ++k) {
      const Glyph& g = all[k];
      if (!std::isfinite(g.x) || !std::isfinite(g.y)) continue;
      glyphs.push_back({g.id, g.x, g.y});
    }
    if (glyphs.empty()) return;
    cairo_t* cr = f.cr;
    cairo_save(cr);
    const cairo_matrix_t m = to_cairo(t);
    cairo_set_matrix(cr, &m);
    cairo_set_font_face(cr, face);
    const cairo_matrix_t fm = to_cairo(font_m);
    cairo_set_font_matrix(cr, &fm);
    cairo_set_font_options(cr, run.hint ? st_.font_options_hinted : st_.font_options);
    const int count = static_cast<int>(glyphs.size());
    const bool sweep = (tag & draw_tag::kKindMask) == draw_tag::kSweepGradient;
    if (const auto* rule = std::get_if<FillRule>(&run.style)) {
      if (*rule == FillRule::NonZero && !sweep) {
        // Cairo's glyph cache serves the common case.
        with_brush(cr, tag, data, t, false, [&] { cairo_show_glyphs(cr, glyphs.data(), count); });
      } else {
        // Outlines as a path: for the even-odd rule, and so a sweep can size itself to them.
        cairo_new_path(cr);
        cairo_glyph_path(cr, glyphs.data(), count);
        cairo_set_fill_rule(cr, *rule == FillRule::EvenOdd ? CAIRO_FILL_RULE_EVEN_ODD : CAIRO_FILL_RULE_WINDING);
        with_brush(cr, tag, data, t, false, [&] { cairo_fill(cr); });
      }
    } else if (set_stroke(cr, std::get<Stroke>(run.style))) {
      cairo_new_path(cr);
      cairo_glyph_path(cr, glyphs.data(), count);
      with_brush(cr, tag, data, t, true, [&] { cairo_stroke(cr); });
    }
    cairo_restore(cr);
  }

  void blurred_rect(const std::uint32_t* data) {
    Frame& f = top();
    if (f.skip || !transform_.invertible()) return;
    const float r = unit(f32(data[0])), g = unit(f32(data[1])), b = unit(f32(data[2])), a = unit(f32(data[3]));
    double x0 = f32(data[4]), y0 = f32(data[5]), x1 = f32(data[6]), y1 = f32(data[7]);
    const double radius = f32(data[8]);
    const double sigma = std::fabs(f32(data[9]));
    for (double v : {x0, y0, x1, y1})
      if (!std::isfinite(v)) return;
    if (x0 > x1) std::swap(x0, x1);
    if (y0 > y1) std::swap(y0, y1);
    const double w = x1 - x0, h = y1 - y0;
    if (w <= 0.0 || h <= 0.0 || a <= 0.0f) return;
    const double rad = std::isfinite(radius) ? std::clamp(radius, 0.0, std::min(w, h) / 2.0) : 0.0;
    cairo_t* cr = f.cr;
    cairo_save(cr);
    const cairo_matrix_t m = to_cairo(transform_);
    cairo_set_matrix(cr, &m);
    cairo_set_source_rgba(cr, r, g, b, a);
    if (!std::isfinite(sigma) || sigma < 0.05) {
      std::vector<PathEl> path = shape_elements(RoundedRect{Rect{x0, y0, x1, y1}, RoundedRectRadii::all(rad)});
      if (set_path(cr, transform_, path)) cairo_fill(cr);
    } else {
      const auto* mask = st_.blur_mask(w, h, rad, std::min(sigma, 1e4));
      cairo_pattern_t* p = cairo_pattern_create_for_surface(mask->mask);
      cairo_matrix_t pm;
      cairo_matrix_init_scale(&pm, mask->scale, mask->scale);
      cairo_matrix_translate(&pm, -(x0 - mask->pad), -(y0 - mask->pad));
      cairo_pattern_set_matrix(p, &pm);
      cairo_pattern_set_filter(p, CAIRO_FILTER_BILINEAR);
      cairo_mask(cr, p);
      cairo_pattern_destroy(p);
    }
    cairo_restore(cr);
  }

  // The surface frame that the top frame draws into.
  Frame& surface_frame() {
    for (auto it = frames_.rbegin(); it != frames_.rend(); ++it)
      if (it->owns) return *it;
    return frames_.front();
  }

  void push(std::size_t tag_index, const LayerInfo& info, const std::vector<PathEl>& clip) {
    Frame& parent = top();
    Frame f;
    f.info = info;
    f.surface = parent.surface;
    f.cr = parent.cr;
    f.area = parent.area;
    if (parent.skip) {
      f.skip = true;
      frames_.push_back(f);
      return;
    }
    const auto fill_rule =
        (style_.flags & style_word::kEvenOdd) ? CAIRO_FILL_RULE_EVEN_ODD : CAIRO_FILL_RULE_WINDING;
    if (info.clip_only() && !isolate_[tag_index]) {
      cairo_save(parent.cr);
      f.saved = true;
      if (set_path(parent.cr, transform_, clip)) {
        cairo_set_fill_rule(parent.cr, fill_rule);
        cairo_clip(parent.cr);
        f.skip = clip_extents(parent.cr).empty();
      } else {
        f.skip = true;
      }
      frames_.push_back(f);
      return;
    }
    const IntRect parent_clip = clip_extents(parent.cr).intersect(surface_frame().area);
    IntRect area = parent_clip;
    bool clip_empty = false;
    {
      cairo_save(parent.cr);
      if (set_path(parent.cr, transform_, clip)) {
        cairo_set_fill_rule(parent.cr, fill_rule);
        cairo_clip(parent.cr);
        const IntRect own = clip_extents(parent.cr);
        clip_empty = own.empty();
        if (!info.unbounded()) area = own.intersect(parent_clip);
      } else {
        clip_empty = true;
        if (!info.unbounded()) area = {};
      }
      cairo_restore(parent.cr);
    }
    if (area.empty()) {
      // Nothing inside can show and nothing outside changes.
      f.skip = true;
      frames_.push_back(f);
      return;
    }
    f.surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, area.w(), area.h());
    cairo_surface_set_device_offset(f.surface, -area.x0, -area.y0);
    f.cr = cairo_create(f.surface);
    cairo_set_tolerance(f.cr, kTolerance);
    f.owns = true;
    f.area = area;
    f.skip = clip_empty;
    if (!clip_empty && set_path(f.cr, transform_, clip)) {
      cairo_set_fill_rule(f.cr, fill_rule);
      cairo_clip(f.cr);
      cairo_identity_matrix(f.cr);
    }
    frames_.push_back(f);
  }

  void pop() {
    Frame f = frames_.back();
    frames_.pop_back();
    if (!f.owns) {
      if (f.saved) cairo_restore(f.cr);
      return;
    }
    cairo_t* pcr = top().cr;
    cairo_surface_flush(f.surface);
    if (cairo_status(f.cr) != CAIRO_STATUS_SUCCESS && first_error_ == CAIRO_STATUS_SUCCESS)
      first_error_ = cairo_status(f.cr);
    cairo_destroy(f.cr);
    if (f.info.per_pixel()) {
      composite_per_pixel(f);
    } else {
      cairo_save(pcr);
      cairo_identity_matrix(pcr);
      if (f.info.mix != Mix::Normal) {
        cairo_set_operator(pcr, mix_operator(f.info.mix));
      } else {
        cairo_set_operator(pcr, compose_operator(f.info.compose));
      }
      if (unbounded_compose(f.info.compose)) {
        // The layer alpha scales the layer itself, not a blend between before and after.
        if (f.info.alpha < 1.0f) scale_alpha(f.surface, f.info.alpha);
        cairo_set_source_surface(pcr, f.surface, 0, 0);
        cairo_paint(pcr);
      } else {
        cairo_set_source_surface(pcr, f.surface, 0, 0);
        cairo_paint_with_alpha(pcr, f.info.alpha);
      }
      cairo_restore(pcr);
    }
    cairo_surface_destroy(f.surface);
  }

  static void scale_alpha(cairo_surface_t* s, float alpha) {
    const int w = cairo_image_surface_get_width(s), h = cairo_image_surface_get_height(s);
    for (int y = 0; y < h; ++y) {
      std::uint32_t* row = row_of(s, y);
      for (int x = 0; x < w; ++x) {
        detail::Px p = detail::unpack(row[x]);
        for (float& c : p) c *= alpha;
        row[x] = detail::pack(p);
      }
    }
    cairo_surface_mark_dirty(s);
  }

  // Mix modes with a composition other than source-over, and luminance masks: the result over
  // the layer's area is computed from the backdrop and the layer, then copied into the parent
  // through its clip.
  void composite_per_pixel(const Frame& f) {
    Frame& ps = surface_frame();
    cairo_surface_flush(ps.surface);
    cairo_surface_t* out = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, f.area.w(), f.area.h());
    cairo_surface_flush(out);
    const float alpha = f.info.alpha;
    for (int y = 0; y < f.area.h(); ++y) {
      const std::uint32_t* src = row_of(f.surface, y);
      const std::uint32_t* back = row_of(ps.surface, f.area.y0 + y - ps.area.y0) + (f.area.x0 - ps.area.x0);
      std::uint32_t* dst = row_of(out, y);
      for (int x = 0; x < f.area.w(); ++x) {
        detail::Px s = detail::unpack(src[x]);
        const detail::Px b = detail::unpack(back[x]);
        if (f.info.mask) {
          const float k = detail::luminance(s) * alpha;
          dst[x] = detail::pack({b[0] * k, b[1] * k, b[2] * k, b[3] * k});
        } else {
          for (float& c : s) c *= alpha;
          dst[x] = detail::pack(detail::blend_pixel(b, s, f.info.mix, f.info.compose));
        }
      }
    }
    cairo_surface_mark_dirty(out);
    cairo_surface_set_device_offset(out, -f.area.x0, -f.area.y0);
    cairo_t* pcr = top().cr;
    cairo_save(pcr);
    cairo_identity_matrix(pcr);
    cairo_set_operator(pcr, CAIRO_OPERATOR_SOURCE);
    cairo_set_source_surface(pcr, out, 0, 0);
    cairo_rectangle(pcr, f.area.x0, f.area.y0, f.area.w(), f.area.h());
    cairo_fill(pcr);
    cairo_restore(pcr);
    cairo_surface_destroy(out);
  }

  Renderer::State& st_;
  const Encoding& e_;
  std::span<const IntRect> only_;
  std::vector<Frame> frames_;
  std::vector<bool> isolate_;
  std::size_t pt_ = 0, pd_ = 0, dd_ = 0, ti_ = 0, si_ = 0;
  Affine transform_;
  EncodedStyle style_;
  std::vector<std::uint32_t> stroke_params_;
  std::optional<std::uint32_t> pending_run_;
  cairo_status_t first_error_ = CAIRO_STATUS_SUCCESS;
  // Checking a new rectangle against the batch is linear in its size: batches stay short.
  static constexpr std::size_t kBatchMax = 64;
  struct Batch {
    cairo_t* cr = nullptr;
    std::uint32_t rule = 0;
    std::array<std::uint32_t, 4> colour{};
    std::size_t count = 0;
    std::vector<IntRect> boxes;
  } batch_;
};

}  // namespace

std::string RasterError::to_string() const {
  return fmt::format("vector renderer {}: {}", kind_ == Kind::Init ? "init" : "render", message_);
}

std::string RasterError::debug() const {
  std::string quoted;
  for (char c : message_) {
    if (c == '"' || c == '\\') quoted.push_back('\\');
    quoted.push_back(c);
  }
  return fmt::format("{}(\"{}\")", kind_ == Kind::Init ? "Init" : "Render", quoted);
}

Renderer::Renderer(std::unique_ptr<State> state) : state_(std::move(state)) {}
Renderer::Renderer(Renderer&&) noexcept = default;
Renderer& Renderer::operator=(Renderer&&) noexcept = default;
Renderer::~Renderer() = default;

std::expected<Renderer, RasterError> Renderer::create() {
  auto st = std::make_unique<State>();
  st->ft = std::make_shared<FtLib>();
  if (const FT_Error err = FT_Init_FreeType(&st->ft->lib); err != 0) {
    st->ft->lib = nullptr;
    return std::unexpected(RasterError::init(fmt::format("FreeType could not start (error {})", err)));
  }
  for (auto* opts : {&st->font_options, &st->font_options_hinted}) {
    *opts = cairo_font_options_create();
    cairo_font_options_set_antialias(*opts, CAIRO_ANTIALIAS_GRAY);
    cairo_font_options_set_hint_metrics(*opts, CAIRO_HINT_METRICS_OFF);
    cairo_font_options_set_hint_style(*opts, opts == &st->font_options ? CAIRO_HINT_STYLE_NONE
                                                                       : CAIRO_HINT_STYLE_SLIGHT);
    if (cairo_font_options_status(*opts) != CAIRO_STATUS_SUCCESS)
      return std::unexpected(RasterError::init("Cairo could not create font options"));
  }
  return Renderer(std::move(st));
}

const std::vector<std::uint64_t>& Renderer::refreshed_images() const { return state_->refreshed; }
std::uint64_t Renderer::images_marked_changed() const { return state_->marked_changed; }
std::uint64_t Renderer::image_uploads() const { return state_->uploads; }

namespace {

// Image uploads are forced once per identity until a scene without any patch comes along.
void refresh_images(Renderer::State& st, const Encoding& enc) {
  if (enc.resources.patches.empty()) {
    st.refreshed.clear();
    return;
  }
  for (const Patch& p : enc.resources.patches) {
    const auto* ip = std::get_if<ImagePatch>(&p);
    if (!ip) continue;
    const std::uint64_t id = ip->image.id();
    if (std::find(st.refreshed.begin(), st.refreshed.end(), id) != st.refreshed.end()) continue;
    st.refreshed.push_back(id);
    ++st.marked_changed;
    if (auto it = st.images.find(id); it != st.images.end()) {
      cairo_surface_destroy(it->second.surface);
      st.images.erase(it);
    }
  }
}

std::expected<void, RasterError> check_view(const TextureView& view, std::uint32_t width, std::uint32_t height) {
  if (!view.data) return std::unexpected(RasterError::render("the target view has no texels"));
  if (width > view.width || height > view.height)
    return std::unexpected(RasterError::render(
        fmt::format("target view is {}×{}, smaller than the {}×{} asked for", view.width, view.height, width, height)));
  if (width > kMaxSide || height > kMaxSide)
    return std::unexpected(RasterError::render(fmt::format("{}×{} exceeds the largest raster side {}", width, height, kMaxSide)));
  if (reinterpret_cast<std::uintptr_t>(view.data) % 4 != 0)
    return std::unexpected(RasterError::render("the target texels are not aligned to 4 bytes"));
  if (view.stride % 4 != 0 || view.stride < width * 4)
    return std::unexpected(RasterError::render(fmt::format("row stride {} does not fit {} texels", view.stride, width)));
  return {};
}

std::uint32_t* view_row(const TextureView& view, int y) {
  return reinterpret_cast<std::uint32_t*>(view.data + static_cast<std::size_t>(y) * view.stride);
}

// The base colour, premultiplied, in Cairo's native word.
std::uint32_t base_word(const BaseColor& base) {
  return detail::pack(
      {unit(base.r) * unit(base.a), unit(base.g) * unit(base.a), unit(base.b) * unit(base.a), unit(base.a)});
}

void fill_base(const TextureView& view, const IntRect& r, std::uint32_t word) {
  for (int y = r.y0; y < r.y1; ++y) std::fill_n(view_row(view, y) + r.x0, r.w(), word);
}

// Cairo's native words to R, G, B, A bytes. A whole frame passes every texel through here, so the
// loop is also built for the wider vectors of processors that have them.
// The rectangle is taken by value: through a reference its ints could alias the texel words, and
// the loop would not vectorise.
RASTER_VECTOR_CLONES void to_rgba(const TextureView view, const IntRect r) {
  for (int y = r.y0; y < r.y1; ++y) {
    std::uint32_t* row = view_row(view, y);
    if constexpr (std::endian::native == std::endian::little) {
      // In memory the word is B, G, R, A: swapping the outer colour bytes gives R, G, B, A.
      const int x0 = r.x0, x1 = r.x1;
      for (int x = x0; x < x1; ++x) {
        const std::uint32_t w = row[x];
        row[x] = (w & 0xff00ff00u) | ((w >> 16) & 0xffu) | ((w & 0xffu) << 16);
      }
    } else {
      for (int x = r.x0; x < r.x1; ++x) {
        const std::uint32_t w = row[x];
        auto* b = reinterpret_cast<std::uint8_t*>(row + x);
        b[0] = static_cast<std::uint8_t>(w >> 16);
        b[1] = static_cast<std::uint8_t>(w >> 8);
        b[2] = static_cast<std::uint8_t>(w);
        b[3] = static_cast<std::uint8_t>(w >> 24);
      }
    }
  }
}

// Replays the scene onto the view's top-left width × height texels, through the rectangles of
// only (over everything when only is empty).
cairo_status_t replay_into(Renderer::State& st, const Encoding& enc, const TextureView& view, std::uint32_t width,
                           std::uint32_t height, std::span<const IntRect> only) {
  cairo_surface_t* surface = cairo_image_surface_create_for_data(
      view.data, CAIRO_FORMAT_ARGB32, static_cast<int>(width), static_cast<int>(height), static_cast<int>(view.stride));
  if (const cairo_status_t s = cairo_surface_status(surface); s != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(surface);
    return s;
  }
  cairo_status_t status = CAIRO_STATUS_SUCCESS;
  {
    Replay replay(st, enc, surface, static_cast<int>(width), static_cast<int>(height), only);
    replay.run();
    status = replay.status();
  }
  cairo_surface_flush(surface);
  cairo_surface_destroy(surface);
  return status;
}

}  // namespace

namespace {

// The device box of a glyph run's ink: Cairo's extents of the outlines it draws, under the run's
// transform, two pixels wider for hinting. Empty when the run draws nothing.
detail::Box run_box(Renderer::State& st, const Encoding& e, const detail::Item& item) {
  if (item.run >= e.resources.glyph_runs.size()) return {};
  const EncodedGlyphRun& run = e.resources.glyph_runs[item.run];
  const Affine t = decode(run.transform);
  if (!t.invertible() || !std::isfinite(run.font_size) || run.font_size <= 0.0f) return {};
  Affine font_m = Affine::scale(run.font_size);
  if (run.glyph_transform) font_m = decode(*run.glyph_transform) * font_m;
  if (!font_m.invertible()) return {};
  const auto& coords = e.resources.normalized_coords;
  const std::size_t c_end = std::min<std::size_t>(run.coords_end, coords.size());
  const std::size_t c_start = std::min<std::size_t>(run.coords_start, c_end);
  cairo_font_face_t* face =
      st.font_face(run.font, run.hint, std::span<const std::int16_t>(coords.data() + c_start, c_end - c_start));
  if (!face) return {};
  std::vector<cairo_glyph_t> glyphs;
  const auto& all = e.resources.glyphs;
  for (std::uint32_t k = run.glyphs_start; k < run.glyphs_end && k < all.size(); ++k)
    if (std::isfinite(all[k].x) && std::isfinite(all[k].y)) glyphs.push_back({all[k].id, all[k].x, all[k].y});
  if (glyphs.empty()) return {};
  const cairo_matrix_t fm = to_cairo(font_m);
  const cairo_matrix_t ctm = to_cairo(t);
  cairo_scaled_font_t* font =
      cairo_scaled_font_create(face, &fm, &ctm, run.hint ? st.font_options_hinted : st.font_options);
  cairo_text_extents_t ext{};
  cairo_scaled_font_glyph_extents(font, glyphs.data(), static_cast<int>(glyphs.size()), &ext);
  const bool ok = cairo_scaled_font_status(font) == CAIRO_STATUS_SUCCESS;
  cairo_scaled_font_destroy(font);
  if (!ok) return {-1e300, -1e300, 1e300, 1e300};
  detail::BoxBuilder b;
  if (ext.width > 0.0 && ext.height > 0.0) {
    // Cairo gives the ink box from the first glyph's position.
    const double x = glyphs.front().x + ext.x_bearing, y = glyphs.front().y + ext.y_bearing;
    b.add(x, y);
    b.add(x + ext.width, y + ext.height);
  } else {
    // No ink reported (spaces): the pen positions alone.
    for (const cairo_glyph_t& g : glyphs) b.add(g.x, g.y);
  }
  detail::Box box = b.device(t, item.reach);
  if (box.empty()) return {-1e300, -1e300, 1e300, 1e300};
  box.x0 -= 2.0;
  box.y0 -= 2.0;
  box.x1 += 2.0;
  box.y1 += 2.0;
  return box;
}

// Changed areas larger than this share of the surface are drawn whole.
constexpr double kMostChanged = 0.5;
// More separate rectangles than this are drawn as their bounding box.
constexpr std::size_t kMostRects = 8;
// More rectangles than this are not joined pair by pair but taken as their bounding box at once.
constexpr std::size_t kMergedRects = 64;
// Frames that change more items than this are drawn whole: drawing in part pays off for a few
// items moved or recoloured, and finding the area of hundreds costs about what it saves.
constexpr std::size_t kMostItems = 128;

// Joins rectangles that overlap, or whose bounding box wastes little, until they are disjoint
// and few.
std::vector<IntRect> merge(std::vector<IntRect> rects) {
  const auto area = [](const IntRect& r) { return static_cast<std::int64_t>(r.w()) * r.h(); };
  const auto unite = [](const IntRect& a, const IntRect& b) {
    return IntRect{std::min(a.x0, b.x0), std::min(a.y0, b.y0), std::max(a.x1, b.x1), std::max(a.y1, b.y1)};
  };
  if (rects.size() > kMergedRects) {
    IntRect all = rects.front();
    for (const IntRect& r : rects) all = unite(all, r);
    return {all};
  }
  bool joined = true;
  while (joined) {
    joined = false;
    for (std::size_t i = 0; i < rects.size() && !joined; ++i) {
      for (std::size_t j = i + 1; j < rects.size() && !joined; ++j) {
        const IntRect u = unite(rects[i], rects[j]);
        if (!rects[i].intersect(rects[j]).empty() || area(u) <= area(rects[i]) + area(rects[j]) + 1024) {
          rects[i] = u;
          rects.erase(rects.begin() + static_cast<std::ptrdiff_t>(j));
          joined = true;
        }
      }
    }
  }
  if (rects.size() > kMostRects) {
    IntRect all = rects.front();
    for (const IntRect& r : rects) all = unite(all, r);
    return {all};
  }
  return rects;
}

}  // namespace

std::optional<std::vector<PixelRect>> Renderer::changed_area(const Scene& before, const Scene& after,
                                                             std::uint32_t width, std::uint32_t height) {
  using detail::Item;
  const Encoding& eo = before.encoding();
  const Encoding& en = after.encoding();
  const IntRect all{0, 0, static_cast<int>(std::min(width, kMaxSide)), static_cast<int>(std::min(height, kMaxSide))};
  const double most = kMostChanged * static_cast<double>(all.w()) * all.h();
  // Both scenes are read side by side. With as many draws in each, the items most likely pair
  // up: a frame that changes many items over much of the surface (a scroll) is given up on as
  // soon as that shows, before the rest is read.
  std::vector<Item> old_items, new_items;
  old_items.reserve(eo.draw_tags.size());
  new_items.reserve(en.draw_tags.size());
  {
    detail::ItemReader ro(eo), rn(en);
    const bool paired = eo.draw_tags.size() == en.draw_tags.size();
    std::size_t differing = 0;
    IntRect spread{all.x1, all.y1, all.x0, all.y0};
    for (;;) {
      auto a = ro.next();
      auto b = rn.next();
      if (a) old_items.push_back(*a);
      if (b) new_items.push_back(*b);
      if (!a && !b) break;
      if (!paired || !a || !b || a->print == b->print) continue;
      for (const Item* it : {&*a, &*b}) {
        // A layer or a blurred shape that changed sends the frame whole anyway.
        if (it->kind == Item::Kind::Layer || it->kind == Item::Kind::Unknown) return std::nullopt;
        if (it->box.empty()) continue;
        const IntRect r = pixels_of(it->box).intersect(all);
        if (r.empty()) continue;
        spread = {std::min(spread.x0, r.x0), std::min(spread.y0, r.y0), std::max(spread.x1, r.x1),
                  std::max(spread.y1, r.y1)};
      }
      if (++differing > kMostItems ||
          (differing > kMergedRects && !spread.empty() && static_cast<double>(spread.w()) * spread.h() > most))
        return std::nullopt;
    }
  }
  std::vector<IntRect> rects;
  // False when the item's change cannot be bounded.
  // Past this many rectangles the area is their bounding box: once that is too large, the frame
  // is drawn whole, and the fonts need not be asked where the remaining texts' ink lies.
  IntRect spread{all.x1, all.y1, all.x0, all.y0};
  const auto add = [&](const Encoding& e, const Item& it) {
    detail::Box box;
    switch (it.kind) {
      case Item::Kind::Layer:
      case Item::Kind::Unknown: return false;
      case Item::Kind::Run: box = rects.size() > kMergedRects ? it.box : run_box(*state_, e, it); break;
      case Item::Kind::Draw: box = it.box; break;
    }
    if (box.empty()) return true;
    const IntRect r = pixels_of(box).intersect(all);
    if (r.empty()) return true;
    rects.push_back(r);
    spread = {std::min(spread.x0, r.x0), std::min(spread.y0, r.y0), std::max(spread.x1, r.x1), std::max(spread.y1, r.y1)};
    return rects.size() <= kMergedRects || static_cast<double>(spread.w()) * spread.h() <= most;
  };
  if (old_items.size() == new_items.size()) {
    // Same length: the layers open and close at the same places unless one of them changed.
    std::size_t differing = 0;
    for (std::size_t i = 0; i < old_items.size(); ++i) {
      if (old_items[i].print == new_items[i].print && old_items[i].kind == new_items[i].kind) continue;
      if (++differing > kMostItems) return std::nullopt;
      if (!add(eo, old_items[i]) || !add(en, new_items[i])) return std::nullopt;
    }
  } else {
    // Items came or went: what lies between the common start and the common end changed, and
    // with no layer among it, every other item keeps its layers.
    const std::size_t shortest = std::min(old_items.size(), new_items.size());
    std::size_t head = 0;
    while (head < shortest && old_items[head].print == new_items[head].print) ++head;
    std::size_t tail = 0;
    while (tail < shortest - head &&
           old_items[old_items.size() - 1 - tail].print == new_items[new_items.size() - 1 - tail].print)
      ++tail;
    if (old_items.size() - tail - head > kMostItems || new_items.size() - tail - head > kMostItems)
      return std::nullopt;
    for (std::size_t i = head; i < old_items.size() - tail; ++i)
      if (!add(eo, old_items[i])) return std::nullopt;
    for (std::size_t i = head; i < new_items.size() - tail; ++i)
      if (!add(en, new_items[i])) return std::nullopt;
  }
  std::vector<PixelRect> out;
  if (rects.empty()) return out;
  const auto too_large = [&] {
    std::int64_t changed = 0;
    for (const IntRect& r : rects) changed += static_cast<std::int64_t>(r.w()) * r.h();
    return static_cast<double>(changed) > most;
  };
  rects = merge(std::move(rects));
  // Items that reach into the area and whose pixels depend on where the clip cuts them are drawn
  // whole: the area grows over them until none is cut.
  std::vector<std::optional<detail::Box>> ink(new_items.size());
  for (bool grown = true; grown;) {
    if (too_large()) return std::nullopt;
    grown = false;
    for (std::size_t i = 0; i < new_items.size(); ++i) {
      const Item& it = new_items[i];
      if (it.exact || it.box.empty()) continue;
      IntRect px = pixels_of(it.box).intersect(all);
      const auto touches = [&] {
        return std::any_of(rects.begin(), rects.end(), [&](const IntRect& r) { return !r.intersect(px).empty(); });
      };
      if (px.empty() || !touches()) continue;
      // Gradients, images and blurred shapes come out a level off at some texels when drawn
      // through a clip, even one that does not cut them (their samples are stepped from where
      // Cairo's spans start): one of them in the area sends the frame to a whole repaint.
      if (!it.solid) return std::nullopt;
      if (it.kind == Item::Kind::Run) {
        if (!ink[i]) ink[i] = run_box(*state_, en, it);
        if (ink[i]->empty()) continue;
        px = pixels_of(*ink[i]).intersect(all);
        if (px.empty() || !touches()) continue;
      }
      for (IntRect& r : rects) {
        if (r.intersect(px).empty()) continue;
        const IntRect u{std::min(r.x0, px.x0), std::min(r.y0, px.y0), std::max(r.x1, px.x1), std::max(r.y1, px.y1)};
        if (u.x0 != r.x0 || u.y0 != r.y0 || u.x1 != r.x1 || u.y1 != r.y1) {
          r = u;
          grown = true;
        }
      }
    }
    if (grown) rects = merge(std::move(rects));
  }
  for (const IntRect& r : rects) out.push_back({r.x0, r.y0, r.x1, r.y1});
  return out;
}

namespace {

// Whether the scene's first draw is an opaque solid fill of an axis-parallel rectangle over every
// texel of width × height (a root view's background): each texel then takes its colour whatever
// lay under it, so the base need not be written first.
bool first_draw_covers(const Encoding& e, int width, int height) {
  if (e.draw_tags.empty() || e.draw_tags[0] != draw_tag::kColor || e.draw_data.size() < 4) return false;
  if (!(unit(f32(e.draw_data[3])) >= 1.0f)) return false;
  Affine t;
  EncodedStyle style;
  std::size_t ti = 0, si = 0, pd = 0;
  // Four corners, or five with the start repeated (as a rounded rectangle of no radius is written).
  std::array<Point, 5> pts{};
  std::size_t npts = 0;
  bool closed = false;
  for (std::size_t k = 0;; ++k) {
    if (k >= e.path_tags.size()) return false;
    const std::uint8_t tag = e.path_tags[k];
    if (tag == path_tag::kPathEnd) break;
    if (closed) return false;
    if (tag == path_tag::kTransform) {
      if (ti < e.transforms.size()) t = decode(e.transforms[ti++]);
    } else if (tag == path_tag::kStyle) {
      if (si < e.styles.size()) style = e.styles[si++];
    } else if ((tag == path_tag::kMoveTo && npts == 0) || (tag == path_tag::kLineTo && npts > 0 && npts < 5)) {
      if (pd + 1 >= e.path_data.size()) return false;
      pts[npts++] = {f32(e.path_data[pd]), f32(e.path_data[pd + 1])};
      pd += 2;
    } else if (tag == path_tag::kClose && npts >= 4) {
      closed = true;
    } else {
      return false;
    }
  }
  if (!closed || (style.flags & style_word::kStroke) != 0 || t.b != 0.0 || t.c != 0.0 || !t.invertible())
    return false;
  // Four distinct corners in turn, each side along an axis: the outline goes once round the box
  // (a path that doubles back on itself would enclose nothing).
  if (npts == 5) {
    if (pts[4] != pts[0]) return false;
    npts = 4;
  }
  for (std::size_t i = 0; i < npts; ++i)
    for (std::size_t j = i + 1; j < npts; ++j)
      if (pts[i] == pts[j]) return false;
  double x0 = pts[0].x, x1 = x0, y0 = pts[0].y, y1 = y0;
  for (std::size_t k = 0; k < npts; ++k) {
    const Point p = pts[k], q = pts[(k + 1) % npts];
    if (!std::isfinite(p.x) || !std::isfinite(p.y) || (p.x != q.x && p.y != q.y)) return false;
    x0 = std::min(x0, p.x);
    x1 = std::max(x1, p.x);
    y0 = std::min(y0, p.y);
    y1 = std::max(y1, p.y);
  }
  for (std::size_t k = 0; k < npts; ++k)
    if ((pts[k].x != x0 && pts[k].x != x1) || (pts[k].y != y0 && pts[k].y != y1)) return false;
  const Point a = t.apply({x0, y0}), b = t.apply({x1, y1});
  // Well inside Cairo's fixed-point range, so no coordinate wraps.
  constexpr double kFar = 1e6;
  for (double v : {a.x, a.y, b.x, b.y})
    if (!(std::fabs(v) <= kFar)) return false;
  return std::min(a.x, b.x) <= 0.0 && std::min(a.y, b.y) <= 0.0 && std::max(a.x, b.x) >= width &&
         std::max(a.y, b.y) >= height;
}

// Draws the scene over base onto the view, everywhere when area is none, else only inside the
// rectangles of area (the texels outside are left as they are).
std::expected<void, RasterError> draw_scene(Renderer::State& st, const Scene& scene, TextureView view,
                                            std::uint32_t width, std::uint32_t height, BaseColor base,
                                            std::optional<std::span<const PixelRect>> area) {
  const Encoding& enc = scene.encoding();
  ++st.frame;
  refresh_images(st, enc);
  if (width == 0 || height == 0) return {};
  if (auto ok = check_view(view, width, height); !ok) return ok;

  const IntRect all{0, 0, static_cast<int>(width), static_cast<int>(height)};
  std::vector<IntRect> rects;
  if (area) {
    for (const PixelRect& p : *area) {
      const IntRect r = IntRect{p.x0, p.y0, p.x1, p.y1}.intersect(all);
      if (!r.empty()) rects.push_back(r);
    }
  } else {
    rects.push_back(all);
  }
  cairo_status_t status = CAIRO_STATUS_SUCCESS;
  if (!rects.empty()) {
    const std::uint32_t word = base_word(base);
    if (area || !first_draw_covers(enc, all.w(), all.h()))
      for (const IntRect& r : rects) fill_base(view, r, word);
    status = replay_into(st, enc, view, width, height, area ? std::span<const IntRect>(rects) : std::span<const IntRect>());
    for (const IntRect& r : rects) to_rgba(view, r);
  }
  st.evict();
  if (status != CAIRO_STATUS_SUCCESS) return std::unexpected(RasterError::render(cairo_status_to_string(status)));
  return {};
}

}  // namespace

std::expected<void, RasterError> Renderer::render_to_view(const Scene& scene, TextureView view, std::uint32_t width,
                                                          std::uint32_t height, BaseColor base) {
  return draw_scene(*state_, scene, view, width, height, base, std::nullopt);
}

std::expected<void, RasterError> Renderer::render_area_to_view(const Scene& scene, TextureView view,
                                                               std::uint32_t width, std::uint32_t height,
                                                               BaseColor base, std::span<const PixelRect> area) {
  return draw_scene(*state_, scene, view, width, height, base, area);
}

}  // namespace vistral_raster
