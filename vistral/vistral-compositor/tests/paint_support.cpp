/*
 * Carries a view from mounting to pixels and turns the results back into values a test can
 * compare. A view is mounted and laid out into a Frame, and paint records that frame as a scene.
 * From there a test either decodes the encoded streams with ops or renders them to a texture with
 * rasterise. The decoder keeps one cursor per stream, so it has to consume exactly what each draw
 * tag owns, or every later operation is read from the wrong place. Measuring and painting share
 * one typesetter, which like the renderer lives until the program ends.
 */
#include "paint_support.hpp"

#include <cairo.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

#include <fmt/format.h>

#include "vistral_compositor/render/medicion.hpp"
#include "vistral_compositor/render/montaje.hpp"

namespace paint_test {

using vistral_layout::Style;
using vistral_layout::flex::Dimension;
using vistral_layout::flex::Position;

// Built on the first call and kept until exit. frame() measures text with the same instance that
// paint() draws with.
vistral_text::Typesetter& typesetter() {
  static vistral_text::Typesetter ts;
  return ts;
}

Style fixed(float w, float h) {
  Style s;
  s.size = {Dimension::length(w), Dimension::length(h)};
  return s;
}

Style at(float x, float y, float w, float h) {
  Style s = fixed(w, h);
  // An absolute node leaves the flow, so its siblings cannot shift it and the insets alone give
  // its place.
  s.position = Position::Absolute;
  s.inset.left = Dimension::length(x);
  s.inset.top = Dimension::length(y);
  return s;
}

V root(float w, float h) { return V::make().style(fixed(w, h)); }

// hovered and pressed are indices into f.nodes(); nullopt means no node is in that state.
vr::Scene paint(const Frame& f, std::optional<std::size_t> hovered, std::optional<std::size_t> pressed,
                vc::render::rango::OverRoot over_root) {
  vr::Scene scene;
  vc::render::rango::paint_range(scene, f.nodes(), f.layout, typesetter(), hovered, pressed, 0, f.nodes().size(),
                                 vr::Affine::identity(), over_root);
  return scene;
}

// i is an index into the mounted nodes, and at() throws when it is out of range. A node without a
// rectangle records a failure but yields a default one, so the test goes on.
vistral_layout::Rect Frame::rect(std::size_t i) const {
  auto r = layout.get(mounted.nodes.at(i).layout_id);
  EXPECT_TRUE(r.has_value()) << "node " << i << " has no rectangle";
  return r.value_or(vistral_layout::Rect{});
}

Frame frame(V view, float w, float h) {
  Frame f;
  f.mounted = vc::render::montaje::mount(f.tree, std::move(view));
  // The callback is built from f.mounted, so mounting has to come before layout.
  vc::render::medicion::MeasureCallback measure(typesetter(), f.mounted);
  auto laid = f.tree.compute_with_measure_reciclando(f.mounted.root, w, h, measure, std::nullopt);
  EXPECT_TRUE(laid.has_value());
  // A failed layout is reported without stopping the test, and f.layout then stays as it was
  // default-constructed.
  if (laid) f.layout = std::move(*laid);
  return f;
}

namespace {

// Reinterprets the bits and does not convert the number: the word 0x3F800000 gives 1.0.
float f32(std::uint32_t w) { return std::bit_cast<float>(w); }

vr::Affine decode(const vr::EncodedTransform& t) {
  return {t.m[0], t.m[1], t.m[2], t.m[3], t.m[4], t.m[5]};
}

// How many words of draw data a tag owns. `at` is the offset of its first word and matters for
// stroke parameters, whose length is stored in the data itself. A brush transform adds six words,
// so a linear gradient takes 5 or 11.
std::size_t data_words(std::uint32_t tag, const std::vector<std::uint32_t>& data, std::size_t at) {
  const std::size_t bt = (tag & vr::draw_tag::kBrushTransform) ? 6 : 0;
  switch (tag & vr::draw_tag::kKindMask) {
    case vr::draw_tag::kColor: return 4;
    case vr::draw_tag::kLinearGradient: return 5 + bt;
    case vr::draw_tag::kRadialGradient: return 7 + bt;
    case vr::draw_tag::kSweepGradient: return 5 + bt;
    case vr::draw_tag::kImage: return 5 + bt;
    case vr::draw_tag::kBlurredRect: return 10;
    case vr::draw_tag::kBeginClip: return 2;
    // The third word counts the values after it: a count of 4 makes 7 words in all. The bounds
    // test comes first so that the count is not read past the end.
    case vr::draw_tag::kStrokeParams: return at + 2 < data.size() ? 3 + data[at + 2] : 3;
    case vr::draw_tag::kGlyphRun: return 1;
    // End clips land here, as they carry no data.
    default: return 0;
  }
}

// Walks the path stream the way the renderer does.
struct PathCursor {
  const vr::Encoding& e;
  // Positions of the next path tag, path word, transform and style.
  std::size_t pt = 0, pd = 0, ti = 0, si = 0;
  // Transform and style stay in force across calls of next() until another tag replaces them, so
  // callers read them after next().
  vr::Affine transform;
  vr::EncodedStyle style;

  // The next path's bounds under the current transform.
  vr::Rect next() {
    double x0 = INFINITY, y0 = INFINITY, x1 = -INFINITY, y1 = -INFINITY;
    bool any = false;
    // Reads the k-th point from pd on without moving pd; the cases below advance it once their
    // points are read. Control points count too, so a curve's bounds can exceed its outline: a
    // quad from (0,0) over (50,100) to (100,0) gives y1 = 100, though the curve only reaches 50.
    const auto point = [&](std::size_t k) {
      const vr::Point p = transform.apply({f32(e.path_data[pd + 2 * k]), f32(e.path_data[pd + 2 * k + 1])});
      x0 = std::min(x0, p.x);
      y0 = std::min(y0, p.y);
      x1 = std::max(x1, p.x);
      y1 = std::max(y1, p.y);
      any = true;
    };
    while (pt < e.path_tags.size()) {
      const std::uint8_t t = e.path_tags[pt++];
      switch (t) {
        case vr::path_tag::kTransform:
          transform = decode(e.transforms[ti++]);
          break;
        case vr::path_tag::kStyle:
          style = e.styles[si++];
          break;
        case vr::path_tag::kPathEnd:
          // Without a point the limits are still infinite, so a zero rectangle is returned
          // instead.
          return any ? vr::Rect{x0, y0, x1, y1} : vr::Rect{};
        case vr::path_tag::kMoveTo:
        case vr::path_tag::kLineTo:
          point(0);
          pd += 2;
          break;
        case vr::path_tag::kQuadTo:
          point(0);
          point(1);
          pd += 4;
          break;
        case vr::path_tag::kCurveTo:
          point(0);
          point(1);
          point(2);
          pd += 6;
          break;
        default:
          break;
      }
    }
    return {};
  }
};

}  // namespace

// Walks draw tags and draw data in step and takes a path for clip pushes, blurs, fills and
// strokes. Pops and glyph runs own no path; taking one for them would pair each later operation
// with the wrong path.
std::vector<Op> ops(const vr::Scene& scene) {
  const vr::Encoding& e = scene.encoding();
  PathCursor path{e};
  std::vector<Op> out;
  std::optional<std::uint32_t> pending_run;
  std::size_t dd = 0;
  for (const std::uint32_t tag : e.draw_tags) {
    const std::uint32_t kind = tag & vr::draw_tag::kKindMask;
    const std::size_t n = data_words(tag, e.draw_data, dd);
    const std::uint32_t* data = e.draw_data.data() + dd;
    dd += n;
    Op op;
    switch (kind) {
      case vr::draw_tag::kGlyphRun:
        // The word is an index into the scene's glyph runs. It waits here for the next brush tag,
        // which paints that run, and so gives no operation of its own.
        pending_run = data[0];
        continue;
      case vr::draw_tag::kStrokeParams:
        continue;
      case vr::draw_tag::kEndClip:
        op.kind = Op::Kind::Pop;
        break;
      case vr::draw_tag::kBeginClip:
        op.kind = Op::Kind::Push;
        op.bounds = path.next();
        op.transform = path.transform;
        op.blend = data[0];
        op.alpha = f32(data[1]);
        break;
      case vr::draw_tag::kBlurredRect:
        op.kind = Op::Kind::Blur;
        // The bounds are dropped, but the path must be consumed: that updates path.transform and
        // leaves the cursor at the following path.
        path.next();
        op.transform = path.transform;
        op.colour = {f32(data[0]), f32(data[1]), f32(data[2]), f32(data[3])};
        for (std::size_t k = 0; k < 6; ++k) op.blur_data[k] = f32(data[4 + k]);
        break;
      default:
        op.brush = tag;
        // Gradients and images leave op.colour at its default.
        if (kind == vr::draw_tag::kColor) op.colour = {f32(data[0]), f32(data[1]), f32(data[2]), f32(data[3])};
        if (pending_run) {
          op.kind = Op::Kind::Glyphs;
          op.transform = decode(e.resources.glyph_runs.at(*pending_run).transform);
          pending_run.reset();
        } else {
          // next() has to run before the transform and style are read, since it applies the tags
          // that precede the path.
          op.bounds = path.next();
          op.transform = path.transform;
          const bool stroke = (path.style.flags & vr::style_word::kStroke) != 0;
          op.kind = stroke ? Op::Kind::Stroke : Op::Kind::Fill;
          if (stroke) op.stroke_width = f32(path.style.width_bits);
          if (tag & vr::draw_tag::kBrushTransform) {
            // The transform sits in the last six of the n words: words 5 to 10 for a linear
            // gradient with n = 11.
            const std::uint32_t* bt = data + n - 6;
            op.brush_transform = vr::Affine{f32(bt[0]), f32(bt[1]), f32(bt[2]), f32(bt[3]), f32(bt[4]), f32(bt[5])};
          }
        }
        break;
    }
    out.push_back(op);
  }
  return out;
}

// Keeps painting order, so element 1 is the second operation of that kind painted.
std::vector<Op> of_kind(const std::vector<Op>& all, Op::Kind kind) {
  std::vector<Op> out;
  std::copy_if(all.begin(), all.end(), std::back_inserter(out), [&](const Op& o) { return o.kind == kind; });
  return out;
}

namespace {
// lround takes halves away from zero: 10.5 gives 11 and -10.5 gives -11.
std::string rect_text(const vr::Rect& r) {
  return fmt::format("[{},{},{},{}]", std::lround(r.x0), std::lround(r.y0), std::lround(r.x1), std::lround(r.y1));
}
}  // namespace

std::string describe(const Op& op) {
  switch (op.kind) {
    case Op::Kind::Push:
      return fmt::format("push {:#x} a={} {}", op.blend, op.alpha, rect_text(op.bounds));
    case Op::Kind::Pop:
      return "pop";
    case Op::Kind::Fill:
      return fmt::format("fill {:#x} {}", op.brush, rect_text(op.bounds));
    case Op::Kind::Stroke:
      return fmt::format("stroke w={} {}", op.stroke_width, rect_text(op.bounds));
    case Op::Kind::Blur:
      return fmt::format("blur [{},{},{},{}] r={} s={}", op.blur_data[0], op.blur_data[1], op.blur_data[2],
                         op.blur_data[3], op.blur_data[4], op.blur_data[5]);
    case Op::Kind::Glyphs:
      return fmt::format("glyphs at ({},{})", op.transform.e, op.transform.f);
  }
  return "?";
}

std::vector<std::string> layer_ops(const vr::Scene& scene) {
  std::vector<std::string> out;
  for (const Op& op : ops(scene)) {
    if (op.kind == Op::Kind::Push || op.kind == Op::Kind::Pop) out.push_back(describe(op));
  }
  return out;
}

std::uint32_t blend_word(vr::Mix mix, vr::Compose compose) {
  // The shift binds tighter than the or: mix fills the low bits and compose starts at bit 8, so
  // mix 1 with compose 3 gives 0x301.
  return static_cast<std::uint32_t>(mix) | static_cast<std::uint32_t>(compose) << 8;
}

vr::Texture rasterise(const vr::Scene& scene, std::uint32_t w, std::uint32_t h, vr::BaseColor base) {
  // Created once and shared by later calls. If creation fails, that result is kept too, and each
  // call reports it and returns the texture with nothing rendered.
  static auto renderer = vr::Renderer::create();
  EXPECT_TRUE(renderer.has_value());
  vr::Texture tex = vr::Texture::create(w, h);
  if (!renderer) return tex;
  auto res = renderer->render_to_view(scene, tex.view(), w, h, base);
  EXPECT_TRUE(res.has_value()) << (res ? "" : res.error().to_string());
  return tex;
}

// The file name joins suite, test and `name`, so a second save under the same name in one test
// overwrites the first.
std::filesystem::path save_png(const vr::Texture& tex, const std::string& name) {
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  const std::string test = info ? std::string(info->test_suite_name()) + "." + info->name() : "paint";
  const auto dir = std::filesystem::temp_directory_path() / "vistral-compositor-frames";
  std::filesystem::create_directories(dir);
  const auto path = dir / (test + "-" + name + ".png");
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, static_cast<int>(tex.width),
                                                  static_cast<int>(tex.height));
  // Cairo requires a flush before its pixels are touched directly and a mark_dirty afterwards.
  cairo_surface_flush(s);
  unsigned char* data = cairo_image_surface_get_data(s);
  const int stride = cairo_image_surface_get_stride(s);
  for (std::uint32_t y = 0; y < tex.height; ++y) {
    for (std::uint32_t x = 0; x < tex.width; ++x) {
      const auto p = tex.at(x, y);
      // ARGB32 is one native-endian word with alpha on top, while the texel is in RGBA order:
      // {255, 0, 0, 255} becomes 0xFFFF0000.
      const std::uint32_t w = (std::uint32_t{p[3]} << 24) | (std::uint32_t{p[0]} << 16) |
                              (std::uint32_t{p[1]} << 8) | p[2];
      // Rows are stride bytes apart, which may be more than width * 4.
      std::memcpy(data + static_cast<std::ptrdiff_t>(y) * stride + x * 4, &w, 4);
    }
  }
  cairo_surface_mark_dirty(s);
  cairo_surface_write_to_png(s, path.c_str());
  cairo_surface_destroy(s);
  return path;
}

// The tolerance is inclusive and applies to each channel alone: with tol 3, 100 and 103 are near,
// 100 and 104 are not.
bool near(const Rgba& a, const Rgba& b, int tol) {
  for (int i = 0; i < 4; ++i) {
    if (std::abs(int(a[i]) - int(b[i])) > tol) return false;
  }
  return true;
}

bool same_pixels(const vr::Texture& a, const vr::Texture& b) {
  return a.width == b.width && a.height == b.height && a.pixels == b.pixels;
}

// Calls texel row by row from the top left, four bytes each, so a 2 × 2 image holds 16 bytes.
vr::ImageBrush image(std::uint32_t w, std::uint32_t h,
                     const std::function<Rgba(std::uint32_t, std::uint32_t)>& texel) {
  std::vector<std::uint8_t> px;
  px.reserve(static_cast<std::size_t>(w) * h * 4);
  for (std::uint32_t y = 0; y < h; ++y) {
    for (std::uint32_t x = 0; x < w; ++x) {
      const Rgba c = texel(x, y);
      px.insert(px.end(), c.begin(), c.end());
    }
  }
  auto img = vr::Image::create(w, h, vr::ImageFormat::Rgba8, vr::ImageAlphaType::Alpha, std::move(px));
  EXPECT_TRUE(img.has_value());
  return vr::ImageBrush{*img};
}

// Redirects descriptor 2 itself, so output that bypasses stdio is caught as well. The first flush
// sends earlier buffered text to the real standard error; the second gets f's text into the file
// before the descriptor is restored.
std::string capture_stderr(const std::function<void()>& f) {
  std::fflush(stderr);
  const int saved = ::dup(2);
  std::FILE* tmp = std::tmpfile();
  ::dup2(::fileno(tmp), 2);
  f();
  std::fflush(stderr);
  ::dup2(saved, 2);
  ::close(saved);
  std::string out;
  // The duplicated descriptor shares its offset with tmp, which therefore stands at the end of
  // what was written.
  std::rewind(tmp);
  char buf[4096];
  std::size_t n = 0;
  while ((n = std::fread(buf, 1, sizeof buf, tmp)) > 0) out.append(buf, n);
  std::fclose(tmp);
  return out;
}

EnvGuard::EnvGuard(const char* name, const char* value) : name_(name) {
  // The value is copied because setenv may invalidate the pointer from getenv. old_ stays empty if
  // the variable was unset, which differs from a variable set to an empty string.
  if (const char* old = std::getenv(name)) old_ = old;
  if (value) {
    ::setenv(name, value, 1);
  } else {
    ::unsetenv(name);
  }
}

// Puts the old value back, or removes the variable if there was none.
EnvGuard::~EnvGuard() {
  if (old_) {
    ::setenv(name_.c_str(), old_->c_str(), 1);
  } else {
    ::unsetenv(name_.c_str());
  }
}

}  // namespace paint_test

namespace vistral_raster {
// GoogleTest finds PrintTo by argument-dependent lookup, so it has to live in the namespace of the
// type it prints.
void PrintTo(const Affine& m, std::ostream* os) {
  *os << fmt::format("({}, {}, {}, {}, {}, {})", m.a, m.b, m.c, m.d, m.e, m.f);
}
void PrintTo(const Rect& r, std::ostream* os) {
  *os << fmt::format("[{}, {}, {}, {}]", r.x0, r.y0, r.x1, r.y1);
}
}  // namespace vistral_raster
