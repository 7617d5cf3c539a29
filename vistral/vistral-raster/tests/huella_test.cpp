// Scene fingerprints: equal for equal drawing calls, in this process and in another one, and
// different for any change of any stream.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>

#include <fmt/format.h>

#include "raster_support.hpp"
#include "vistral_raster/huella.hpp"

extern char** environ;

using namespace vistral_raster;
using huella::huella_escena;

namespace {

const Affine kId{};

// A scene that uses every stream and resource.
Scene sample(int variant = 0) {
  static const Image img = *Image::create(2, 1, ImageFormat::Rgba8, ImageAlphaType::Alpha,
                                          {1, 2, 3, 255, 4, 5, 6, 255});
  Scene s;
  s.fill(FillRule::NonZero, Affine::translate(1, 2), Color{0.1f, 0.2f, 0.3f, 1.0f}, std::nullopt,
         RoundedRect{Rect{0, 0, 40, 20}, RoundedRectRadii::all(4)});
  Stroke st;
  st.width = 2;
  st.dash_pattern = {3, 1};
  s.stroke(st, kId, Color{0, 0, 0, 1}, std::nullopt, Line{{0, 0}, {10, 10}});
  s.push_layer({Mix::Multiply, Compose::SrcOver}, 0.5f, kId, Circle{{5, 5}, 5});
  s.fill(FillRule::EvenOdd, kId,
         Gradient{LinearGradient{{0, 0}, {10, 0}}, Extend::Reflect, {{0.0f, Color{1, 0, 0, 1}}, {1.0f, Color{0, 0, 1, 1}}}},
         Affine::scale(2), Rect{0, 0, 10, 10});
  s.pop_layer();
  s.draw_image(ImageBrush{img}, Affine::translate(3, 3));
  s.draw_blurred_rounded_rect(kId, Rect{0, 0, 10, 10}, Color{0, 0, 0, 0.5f}, 3, 6);
  GlyphRun run{.font = raster_test::dejavu(), .font_size = 12.0f, .transform = Affine::translate(0, 20),
               .brush = Color{0, 0, 0, 1}, .glyphs = {{43, 0, 0}, {72, 8, 0}}, .normalized_coords = {0, 16384}};
  if (variant == 1) run.glyphs[1].x = 8.5f;
  if (variant == 2) run.font_size = 13.0f;
  s.draw_glyphs(run);
  return s;
}

std::uint64_t fp(const Scene& s) {
  const auto v = huella_escena(s);
  EXPECT_TRUE(v.has_value());
  return v.value_or(0);
}

// When this variable is set, the test program only prints the sample's fingerprint and ends: the
// cross-process test runs it that way.
const bool g_child = [] {
  if (std::getenv("VISTRAL_RASTER_PRINT_FINGERPRINT") == nullptr) return false;
  std::printf("fingerprint=%016llx\n", static_cast<unsigned long long>(*huella_escena(sample())));
  std::fflush(stdout);
  std::_Exit(0);
}();

}  // namespace

TEST(Huella, SameCallsSameFingerprint) {
  EXPECT_EQ(fp(sample()), fp(sample()));
  EXPECT_EQ(fp(Scene{}), fp(Scene{}));
  Scene reset = sample();
  reset.reset();
  EXPECT_EQ(fp(reset), fp(Scene{}));
  EXPECT_NE(fp(sample()), fp(Scene{}));
}

TEST(Huella, EmptySceneHasAFixedFingerprint) {
  // The hash over an empty scene is a constant of the hash itself, the same in every run.
  const std::uint64_t empty = fp(Scene{});
  huella::Hasher h;
  for (int i = 0; i < 6; ++i) h.write(0);  // six empty streams: only their lengths
  for (int i = 0; i < 5; ++i) h.write(0);  // five empty resource lists
  for (int i = 0; i < 5; ++i) h.write(0);  // five zero counters
  EXPECT_EQ(empty, h.finish());
}

namespace {

// Runs this test program in a child process that prints the sample's fingerprint.
std::string child_fingerprint() {
  int out[2];
  if (::pipe(out) != 0) return "pipe failed";
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, out[1], 1);
  posix_spawn_file_actions_addclose(&fa, out[0]);
  std::vector<std::string> env_store;
  for (char** e = environ; *e; ++e) env_store.emplace_back(*e);
  env_store.emplace_back("VISTRAL_RASTER_PRINT_FINGERPRINT=1");
  std::vector<char*> envp;
  for (auto& e : env_store) envp.push_back(e.data());
  envp.push_back(nullptr);
  char self[] = "/proc/self/exe";
  char* argv[] = {self, nullptr};
  pid_t pid = 0;
  const int rc = posix_spawn(&pid, "/proc/self/exe", &fa, nullptr, argv, envp.data());
  posix_spawn_file_actions_destroy(&fa);
  ::close(out[1]);
  if (rc != 0) {
    ::close(out[0]);
    return "spawn failed";
  }
  std::string text;
  char buf[256];
  ssize_t n;
  while ((n = ::read(out[0], buf, sizeof buf)) > 0) text.append(buf, static_cast<std::size_t>(n));
  ::close(out[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return "child failed: " + text;
  return text;
}

}  // namespace

TEST(Huella, SameAcrossProcesses) {
  // Two processes (with their own address layouts) make the same calls and print the same value.
  const std::string a = child_fingerprint();
  const std::string b = child_fingerprint();
  ASSERT_EQ(a.size(), std::string("fingerprint=0123456789abcdef\n").size()) << a;
  ASSERT_EQ(a.rfind("fingerprint=", 0), 0u) << a;
  EXPECT_EQ(a, b);
  EXPECT_NE(a, fmt::format("fingerprint={:016x}\n", fp(Scene{})));
}

TEST(Huella, AnyChangeChangesIt) {
  const std::uint64_t base = fp(sample());
  EXPECT_NE(fp(sample(1)), base);  // one glyph position
  EXPECT_NE(fp(sample(2)), base);  // font size
  const auto one = [](auto&& draw) {
    Scene s;
    draw(s);
    return fp(s);
  };
  const auto rect = [](double x0, Color c) {
    return [=](Scene& s) { s.fill(FillRule::NonZero, kId, c, std::nullopt, Rect{x0, 0, 10, 10}); };
  };
  const Color red{1, 0, 0, 1};
  EXPECT_NE(one(rect(0, red)), one(rect(0.25, red)));                     // one coordinate
  EXPECT_NE(one(rect(0, red)), one(rect(0, Color{1, 0, 0, 0.99f})));      // one colour
  EXPECT_NE(one([](Scene& s) { s.fill(FillRule::NonZero, kId, Color{}, std::nullopt, Rect{0, 0, 1, 1}); }),
            one([](Scene& s) { s.fill(FillRule::EvenOdd, kId, Color{}, std::nullopt, Rect{0, 0, 1, 1}); }));
  EXPECT_NE(one([](Scene& s) { s.stroke(Stroke{.width = 1}, kId, Color{}, std::nullopt, Line{}); }),
            one([](Scene& s) { s.stroke(Stroke{.width = 1, .miter_limit = 5}, kId, Color{}, std::nullopt, Line{}); }));
  EXPECT_NE(one([](Scene& s) { s.push_layer({}, 1.0f, kId, Rect{0, 0, 1, 1}); }),
            one([](Scene& s) { s.push_layer({Mix::Screen, Compose::SrcOver}, 1.0f, kId, Rect{0, 0, 1, 1}); }));
  EXPECT_NE(one([](Scene& s) { s.push_layer({}, 1.0f, kId, Rect{0, 0, 1, 1}); }),
            one([](Scene& s) {
              s.push_layer({}, 1.0f, kId, Rect{0, 0, 1, 1});
              s.pop_layer();
            }));
}

TEST(Huella, UnusedTransformStillCounts) {
  Scene a, b;
  a.fill(FillRule::NonZero, kId, Color{}, std::nullopt, Rect{0, 0, 5, 5});
  b.fill(FillRule::NonZero, kId, Color{}, std::nullopt, Rect{0, 0, 5, 5});
  // An empty shape draws nothing but its transform enters the transform stream.
  b.fill(FillRule::NonZero, Affine::translate(7, 7), Color{}, std::nullopt, BezPath{});
  EXPECT_EQ(b.encoding().transforms.size(), a.encoding().transforms.size() + 1);
  EXPECT_EQ(b.encoding().draw_tags, a.encoding().draw_tags);
  EXPECT_NE(fp(a), fp(b));
}

TEST(Huella, ImagesEnterByIdentityNotPixels) {
  const auto img = [](std::uint8_t v) {
    return *Image::create(1, 1, ImageFormat::Rgba8, ImageAlphaType::Alpha, {v, v, v, 255});
  };
  const Image a = img(10);
  const Image a_copy = a;  // same identity, same pixels
  const auto scene = [](const Image& i) {
    Scene s;
    s.draw_image(ImageBrush{i}, Affine::translate(4, 4));
    return s;
  };
  EXPECT_EQ(fp(scene(a)), fp(scene(a_copy)));
  // Pixels never change under an identity: new pixels are a new image, which changes the value,
  // even when the bytes happen to be equal.
  const Image b = img(10);
  EXPECT_NE(a.id(), b.id());
  EXPECT_NE(fp(scene(a)), fp(scene(b)));
}

TEST(Huella, PerStreamHashes) {
  const auto tramos = huella::huella_por_tramo(sample());
  ASSERT_EQ(tramos.size(), 6u);
  const char* names[] = {"path_tags", "path_data", "draw_tags", "draw_data", "transforms", "resources"};
  for (std::size_t i = 0; i < 6; ++i) EXPECT_EQ(tramos[i].first, names[i]);
  // Empty streams give the hash of no input.
  const huella::Hasher none;
  for (const auto& [name, v] : huella::huella_por_tramo(Scene{})) {
    if (std::string_view(name) == "resources") continue;
    EXPECT_EQ(v, none.finish()) << name;
  }
  // Moving one coordinate changes the path data and nothing else.
  Scene a, b;
  a.fill(FillRule::NonZero, kId, Color{}, std::nullopt, Rect{0, 0, 5, 5});
  b.fill(FillRule::NonZero, kId, Color{}, std::nullopt, Rect{0, 0, 5, 6});
  const auto ta = huella::huella_por_tramo(a), tb = huella::huella_por_tramo(b);
  for (std::size_t i = 0; i < 6; ++i) EXPECT_EQ(ta[i].second != tb[i].second, i == 1) << names[i];
  // A colour lives in the draw data; a transform in the transforms; an image in the resources.
  Scene c;
  c.fill(FillRule::NonZero, kId, Color{0, 0, 0, 0.5f}, std::nullopt, Rect{0, 0, 5, 5});
  EXPECT_NE(huella::huella_por_tramo(c)[3].second, ta[3].second);
  EXPECT_EQ(huella::huella_por_tramo(c)[1].second, ta[1].second);
  Scene d;
  d.fill(FillRule::NonZero, Affine::translate(1, 0), Color{}, std::nullopt, Rect{0, 0, 5, 5});
  EXPECT_NE(huella::huella_por_tramo(d)[4].second, ta[4].second);
  EXPECT_EQ(huella::huella_por_tramo(d)[1].second, ta[1].second);
}

TEST(Huella, CoordsOfPaths) {
  Scene s;
  s.fill(FillRule::NonZero, kId, Color{}, std::nullopt, Line{{1.5, 2}, {3, -4.25}});
  EXPECT_EQ(huella::coords_de_paths(s), (std::vector<float>{1.5f, 2.0f, 3.0f, -4.25f}));
  EXPECT_TRUE(huella::coords_de_paths(Scene{}).empty());
}

TEST(Huella, ResourceAndTransformHelpersFeedTheHash) {
  huella::Hasher a, b;
  huella::hash_transform(EncodedTransform{}, a);
  huella::hash_transform(EncodedTransform{{1, 0, 0, 1, 0, 1}}, b);
  EXPECT_NE(a.finish(), b.finish());
  huella::Hasher c, d;
  huella::hash_resources(sample().encoding().resources, c);
  huella::hash_resources(sample(1).encoding().resources, d);
  EXPECT_NE(c.finish(), d.finish());
}

// One change per stream: the full fingerprint changes, and so does that stream's own hash.
TEST(Huella, EachStreamChangeIsSeen) {
  const Gradient grad{LinearGradient{{0, 0}, {4, 0}}, Extend::Pad, {{0.0f, Color{1, 0, 0, 1}}, {1.0f, Color{0, 0, 1, 1}}}};
  const auto base = [&](Scene& s) {
    s.fill(FillRule::NonZero, kId, Color{1, 0, 0, 1}, std::nullopt, Rect{0, 0, 4, 4});
    s.fill(FillRule::NonZero, kId, grad, std::nullopt, Rect{0, 0, 4, 4});
  };
  struct Case {
    const char* stream;
    std::function<void(Scene&)> draw;
  };
  Gradient other_stop = grad;
  other_stop.stops[1].offset = 0.9f;
  const Case cases[] = {
      {"path_tags", [&](Scene& s) {
         s.fill(FillRule::NonZero, kId, Color{1, 0, 0, 1}, std::nullopt, Line{{0, 0}, {4, 0}});  // fewer elements
         s.fill(FillRule::NonZero, kId, grad, std::nullopt, Rect{0, 0, 4, 4});
       }},
      {"path_data", [&](Scene& s) {
         s.fill(FillRule::NonZero, kId, Color{1, 0, 0, 1}, std::nullopt, Rect{0, 0, 4, 5});
         s.fill(FillRule::NonZero, kId, grad, std::nullopt, Rect{0, 0, 4, 4});
       }},
      {"draw_tags", [&](Scene& s) {
         s.fill(FillRule::NonZero, kId, grad, std::nullopt, Rect{0, 0, 4, 4});
         s.fill(FillRule::NonZero, kId, grad, std::nullopt, Rect{0, 0, 4, 4});
       }},
      {"draw_data", [&](Scene& s) {
         s.fill(FillRule::NonZero, kId, Color{1, 0, 0, 0.5f}, std::nullopt, Rect{0, 0, 4, 4});
         s.fill(FillRule::NonZero, kId, grad, std::nullopt, Rect{0, 0, 4, 4});
       }},
      {"transforms", [&](Scene& s) {
         s.fill(FillRule::NonZero, Affine::scale(1.5), Color{1, 0, 0, 1}, std::nullopt, Rect{0, 0, 4, 4});
         s.fill(FillRule::NonZero, Affine::scale(1.5), grad, std::nullopt, Rect{0, 0, 4, 4});
       }},
      {"resources", [&](Scene& s) {
         s.fill(FillRule::NonZero, kId, Color{1, 0, 0, 1}, std::nullopt, Rect{0, 0, 4, 4});
         s.fill(FillRule::NonZero, kId, other_stop, std::nullopt, Rect{0, 0, 4, 4});
       }},
  };
  Scene b;
  base(b);
  const auto tb = huella::huella_por_tramo(b);
  for (const Case& c : cases) {
    Scene s;
    c.draw(s);
    EXPECT_NE(fp(s), fp(b)) << c.stream;
    bool seen = false;
    for (std::size_t i = 0; i < 6; ++i)
      if (tb[i].first == c.stream) {
        EXPECT_NE(huella::huella_por_tramo(s)[i].second, tb[i].second) << c.stream;
        seen = true;
      }
    EXPECT_TRUE(seen) << c.stream;
  }
  // Styles and counters have no hash of their own but enter the fingerprint.
  Scene st;
  st.fill(FillRule::EvenOdd, kId, Color{1, 0, 0, 1}, std::nullopt, Rect{0, 0, 4, 4});
  st.fill(FillRule::EvenOdd, kId, grad, std::nullopt, Rect{0, 0, 4, 4});
  EXPECT_EQ(st.encoding().path_tags, b.encoding().path_tags);
  EXPECT_NE(fp(st), fp(b));
}
