// Metric presets, the floating label's target, the caret's blinking and glide, and the width log
// written in a folder of the test's own.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "../src/rico_log.hpp"
#include "vistral_widget_text_input/rico.hpp"
#include "vistral_widget_text_input/state.hpp"

namespace vistral_widget_text_input {
namespace {

namespace fs = std::filesystem;
using rico::CaretEstilo;
using rico::perseguir;

TEST(Metricas, MonoAndZoomLineHeights) {
  struct Case {
    float size;
    float line_height;
  };
  for (const Case& c : std::vector<Case>{{13.0F, 18.0F}, {15.0F, 21.0F}, {12.5F, 18.0F}, {10.0F, 14.0F}}) {
    SCOPED_TRACE(c.size);
    const Metricas m = Metricas::mono(c.size);
    EXPECT_EQ(m.family, std::optional<std::string>("Liberation Mono"));
    EXPECT_EQ(m.size, c.size);
    EXPECT_EQ(m.line_height, c.line_height);
    EXPECT_EQ(m.pad_left, 8.0F);
    EXPECT_EQ(m.pad_right, 6.0F);
    EXPECT_EQ(m.pad_top, 5.0F);
  }
  Metricas base;
  base.family = "Serif";
  base.pad_left = 3.0F;
  struct Zoom {
    float zoom;
    float size;
    float line_height;
  };
  for (const Zoom& z : std::vector<Zoom>{{1.5F, 19.5F, 29.0F},  // 28.5 goes up
                                         {5.0F, 39.0F, 57.0F},  // as 3
                                         {3.0F, 39.0F, 57.0F},
                                         {0.1F, 6.5F, 10.0F},   // as 0.5: 9.5 goes up
                                         {1.0F, 13.0F, 19.0F}}) {
    SCOPED_TRACE(z.zoom);
    const Metricas m = Metricas::con_zoom(base, z.zoom);
    EXPECT_EQ(m.size, z.size);
    EXPECT_EQ(m.line_height, z.line_height);
    EXPECT_EQ(m.family, base.family);
    EXPECT_EQ(m.pad_left, 3.0F);
  }
}

TEST(FloatTarget, FocusOrTextFloatsTheLabel) {
  TextInputState empty;
  TextInputState full;
  full.set_text("coro");
  EXPECT_EQ(float_target(true, empty), 1.0F);
  EXPECT_EQ(float_target(false, full), 1.0F);
  EXPECT_EQ(float_target(true, full), 1.0F);
  EXPECT_EQ(float_target(false, empty), 0.0F);
}

TEST(CaretEstilo, BlinkPhases) {
  CaretEstilo st;
  st.blink = true;
  st.blink_delay_ms = 500;
  st.blink_period_ms = 500;
  const std::uint64_t t0 = 10'000;
  struct Case {
    std::uint64_t after;
    bool lit;
  };
  for (const Case& c : std::vector<Case>{
           {0, true}, {499, true}, {500, true}, {999, true}, {1000, false}, {1499, false}, {1500, true}, {1999, true},
           {2000, false}}) {
    SCOPED_TRACE(c.after);
    EXPECT_EQ(st.visible_en(t0 + c.after, t0), c.lit);
  }
  EXPECT_TRUE(st.visible_en(t0, t0 + 5000));  // an activity in the future: nothing has elapsed
  // A period of 0: 1-ms phases after the delay.
  st.blink_period_ms = 0;
  EXPECT_TRUE(st.visible_en(t0 + 500, t0));
  EXPECT_FALSE(st.visible_en(t0 + 501, t0));
  EXPECT_TRUE(st.visible_en(t0 + 502, t0));
  // Not blinking: always lit.
  st.blink = false;
  EXPECT_TRUE(st.visible_en(t0 + 1000, t0));
}

TEST(CaretEstilo, Glide) {
  CaretEstilo st;
  st.chase = true;
  st.chase_far = 100.0F;
  st.chase_near = 100.0F;
  st.chase_distance = 40.0F;
  // 0.3 px away: there at once, with or without keep.
  for (const bool keep : {false, true}) {
    const rico::Paso p = perseguir(10.3, 5.0, 10.0, 5.0, keep, 16.0F, st, false);
    EXPECT_EQ(p.x, 10.3);
    EXPECT_EQ(p.y, 5.0);
    EXPECT_FALSE(p.sigue);
  }
  // 3 px with dt 16 and both constants 100: 3 × (1 − e^−0.16) ≈ 0.4436, and it goes on.
  const rico::Paso p = perseguir(3.0, 0.0, 0.0, 0.0, false, 16.0F, st, false);
  EXPECT_NEAR(p.x, 0.4436, 1e-4);
  EXPECT_EQ(p.y, 0.0);
  EXPECT_TRUE(p.sigue);
  // A long jump uses the far constant, a short move the near one.
  st.chase_near = 10.0F;
  // Fractions of the way in one 4-ms frame: τ 10 + 90 × 0.1 = 19 near, 100 far.
  EXPECT_NEAR(perseguir(4.0, 0.0, 0.0, 0.0, false, 4.0F, st, false).x / 4.0, 1.0 - std::exp(-4.0 / 19.0), 1e-9);
  EXPECT_NEAR(perseguir(400.0, 0.0, 0.0, 0.0, false, 4.0F, st, false).x / 400.0, 1.0 - std::exp(-4.0 / 100.0), 1e-9);
  // The step is at most half the way.
  EXPECT_NEAR(perseguir(4.0, 0.0, 0.0, 0.0, false, 1000.0F, st, false).x, 2.0, 1e-9);
  // Jumps: another row, snap, no chase, anything not finite.
  struct Jump {
    const char* name;
    double tx, ty, cx, cy;
    float dt;
    bool snap, chase;
  };
  for (const Jump& j : std::vector<Jump>{{"another row", 50, 19, 0, 0, 16, false, true},
                                         {"snap", 50, 0, 0, 0, 16, true, true},
                                         {"no chase", 50, 0, 0, 0, 16, false, false},
                                         {"NaN current", 50, 0, NAN, 0, 16, false, true},
                                         {"infinite dt", 50, 0, 0, 0, INFINITY, false, true}}) {
    SCOPED_TRACE(j.name);
    CaretEstilo s2 = st;
    s2.chase = j.chase;
    const rico::Paso q = perseguir(j.tx, j.ty, j.cx, j.cy, false, j.dt, s2, j.snap);
    EXPECT_EQ(q.x, j.tx);
    EXPECT_EQ(q.y, j.ty);
    EXPECT_FALSE(q.sigue);
  }
  // keep: a move under half a pixel still glides when the step leaves it short.
  const rico::Paso k = perseguir(0.45, 0.0, 0.0, 0.0, true, 1.0F, st, false);
  EXPECT_EQ(k.x, 0.45);  // within 0.5 after the step: there, ended
  EXPECT_FALSE(k.sigue);
}

// A folder of the test's own, removed afterwards.
class WidthLog : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("vistral-width-log-" + std::to_string(::getpid()) + "-" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    path_ = (dir_ / "jitter.log").string();
    rico::VECES.store(0);
  }
  void TearDown() override { fs::remove_all(dir_); }
  std::string read(const std::string& p) const {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
  void log(float a, float b) const { rico::detail::avisar_ancho_inestable_en(path_, a, b); }

  fs::path dir_;
  std::string path_;
};

TEST_F(WidthLog, LinesAndTheirLimit) {
  log(100.0F, 100.5F);  // under a pixel apart
  log(1.0F, 50.0F);     // the first width not above 1
  EXPECT_FALSE(fs::exists(path_));
  EXPECT_EQ(rico::VECES.load(), 0U);
  log(120.25F, 118.0F);
  log(2.0F, 0.0F);
  EXPECT_EQ(read(path_), "#0 ancho 120.2 -> 118.0\n#1 ancho 2.0 -> 0.0\n");
  struct stat st {};
  ASSERT_EQ(::stat(path_.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600U);
  for (int i = 2; i < 200; ++i) log(300.0F, 200.0F);
  const std::string full = read(path_);
  EXPECT_EQ(std::count(full.begin(), full.end(), '\n'), 200);
  EXPECT_NE(full.find("#199 ancho 300.0 -> 200.0\n"), std::string::npos);
  log(300.0F, 200.0F);  // the 201st writes nothing
  EXPECT_EQ(read(path_), full);
  EXPECT_EQ(rico::VECES.load(), 201U);
}

TEST_F(WidthLog, ALinkAtThePathIsNotFollowed) {
  const std::string target = (dir_ / "partitura.txt").string();
  { std::ofstream(target) << "do re mi\n"; }
  fs::create_symlink(target, path_);
  log(120.0F, 100.0F);
  EXPECT_EQ(read(target), "do re mi\n");
  EXPECT_TRUE(fs::is_symlink(path_));
}

TEST_F(WidthLog, AFileOfAnotherOwnerIsNotWritten) {
  { std::ofstream(path_) << ""; }
  if (::geteuid() != 0) GTEST_SKIP() << "making a file of another owner needs root";
  ASSERT_EQ(::chown(path_.c_str(), 65534, 65534), 0);
  ::chmod(path_.c_str(), 0666);
  log(120.0F, 100.0F);
  EXPECT_EQ(read(path_), "");
}

}  // namespace
}  // namespace vistral_widget_text_input
