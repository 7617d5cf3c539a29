// The diagnostics switches (read once per process: checked in child runs), the performance
// report's line from hand-made samples, the boundary hints, and a whole run with the report on.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <iomanip>
#include <random>
#include <regex>
#include <sstream>
#include <thread>

#include "sonda.hpp"
#include "vistral_ui/perf.hpp"
#include "vistral_ui_testing/harness.hpp"
#include "vistral_ui_testing/scene.hpp"

namespace {

namespace perf = vistral_ui::eventloop::perf;
namespace sug = vistral_compositor::sugerencia;
using namespace vistral_ui_testing;

// ---- Switches ----

std::string opt(std::optional<std::uint64_t> n) { return n ? std::to_string(*n) : "off"; }

// Puts the switches on one line in the order the tables below expect; interval and boundary must
// stay first, because the count cases compare only the start. Seventeen digits let a double print
// in full, as in 16.666666666666668, and flags print as 0 or 1.
std::string switches_line() {
  std::ostringstream o;
  o << std::setprecision(17) << "interval=" << opt(perf::interval()) << " boundary=" << opt(perf::boundary_hint())
    << " slow=" << perf::umbral_ms() << " slow_view=" << perf::umbral_view_ms()
    << " key=" << perf::sonda_teclas_activa() << " click=" << perf::click_diag_enabled()
    << " over_debug=" << perf::over_debug() << " nocache=" << perf::over_nocache()
    << " fullframe=" << perf::over_fullframe() << " skip=" << perf::skip_habilitado()
    << " over_off=" << perf::over_off() << " frame_cb=" << perf::notificar_present()
    << " vsync=" << perf::modo_vsync_activo();
  return o.str();
}

// Probe: the switches as first read, and whether changing every variable afterwards changes
// anything.
TEST(Sonda, Interruptores) {
  // In an ordinary run the probe returns at once and passes; its body is meant for the child
  // process that sonda::correr starts under this name.
  if (!sonda::es("interruptores")) return;
  const std::string first = switches_line();
  // Turns each variable the other way, removing it if set and giving it the value 7 if not, so a
  // switch that looked at the environment again could show a different value.
  for (const char* name : {"VISTRAL_PERF", "VISTRAL_BOUNDARY_HINT", "VISTRAL_UI_SLOW_MS", "VISTRAL_UI_SLOW_VIEW_MS",
                           "VISTRAL_DEBUG_KEY", "VORDA_CLICK_DIAG", "VISTRAL_DEBUG_OVER", "VISTRAL_OVER_NOCACHE",
                           "VISTRAL_OVER_FULLFRAME", "VISTRAL_SKIP", "VISTRAL_OVER_OFF", "VISTRAL_FRAME_CALLBACK",
                           "VISTRAL_VSYNC_FRAMES"}) {
    if (std::getenv(name) != nullptr) ::unsetenv(name);
    else ::setenv(name, "7", 1);
  }
  // The parent finds this line by its SONDA prefix. estable=1 says that the second reading, taken
  // after the changes, equals the first.
  std::printf("SONDA %s estable=%d\n", first.c_str(), switches_line() == first ? 1 : 0);
}

// Runs a child for each row, since a process keeps the values it read first and one process could
// not show two settings.
TEST(Switches, EachVariableReadOnceWithItsParsing) {
  struct Case {
    std::vector<std::string> env;
    std::string want;
  };
  const std::string defaults =
      "interval=off boundary=off slow=100 slow_view=16.666666666666668 key=0 click=0 over_debug=0 nocache=0 "
      "fullframe=0 skip=0 over_off=0 frame_cb=1 vsync=1";
  // The rows show that the parsing differs by switch. Presence alone turns on the click, over and
  // skip switches, so an empty value or 0 gives 1; the key switch is on for an empty value and off
  // only for 0 or when unset. The frame callback and vsync start on: the values off, 0 and no turn
  // them off here, while OFF, false and an empty value do not. A bad number such as abc or one
  // with a leading space leaves the default, yet nan is taken as it is.
  const Case cases[] = {
      {{}, defaults},
      {{"VISTRAL_PERF=1", "VISTRAL_BOUNDARY_HINT=1", "VISTRAL_UI_SLOW_MS=abc", "VISTRAL_UI_SLOW_VIEW_MS=8",
        "VISTRAL_DEBUG_KEY=0", "VORDA_CLICK_DIAG=", "VISTRAL_DEBUG_OVER=0", "VISTRAL_OVER_NOCACHE=",
        "VISTRAL_OVER_FULLFRAME=x", "VISTRAL_SKIP=0", "VISTRAL_OVER_OFF=0", "VISTRAL_FRAME_CALLBACK=OFF",
        "VISTRAL_VSYNC_FRAMES=false"},
       "interval=60 boundary=120 slow=100 slow_view=8 key=0 click=1 over_debug=1 nocache=1 fullframe=1 skip=1 "
       "over_off=1 frame_cb=1 vsync=1"},
      {{"VISTRAL_PERF=0", "VISTRAL_BOUNDARY_HINT=0", "VISTRAL_UI_SLOW_MS=2.5e1", "VISTRAL_DEBUG_KEY=",
        "VISTRAL_FRAME_CALLBACK=off", "VISTRAL_VSYNC_FRAMES=no"},
       "interval=off boundary=off slow=25 slow_view=16.666666666666668 key=1 click=0 over_debug=0 nocache=0 "
       "fullframe=0 skip=0 over_off=0 frame_cb=0 vsync=0"},
      {{"VISTRAL_PERF=", "VISTRAL_BOUNDARY_HINT=+30", "VISTRAL_UI_SLOW_MS=nan", "VISTRAL_UI_SLOW_VIEW_MS= 5",
        "VISTRAL_DEBUG_KEY=1", "VISTRAL_FRAME_CALLBACK=0", "VISTRAL_VSYNC_FRAMES="},
       "interval=off boundary=30 slow=nan slow_view=16.666666666666668 key=1 click=0 over_debug=0 nocache=0 "
       "fullframe=0 skip=0 over_off=0 frame_cb=0 vsync=1"},
  };
  for (const Case& c : cases) {
    const auto r = sonda::correr("Sonda.Interruptores", "interruptores", c.env);
    EXPECT_EQ(sonda::linea(r.out, "SONDA "), c.want + " estable=1") << ::testing::PrintToString(c.env);
  }
  // The two count switches, every way of writing them: the report falls back to 60, the hints to
  // 120.
  struct Count {
    const char* value;
    const char* report;
    const char* hints;
  };
  // Only a bare 0 means off; 00 and +0 also come to zero but get the fallback, like signs without
  // digits, negatives and trailing letters. 18446744073709551616 is 2^64, one more than 64 bits
  // hold, so it falls back as well.
  const Count counts[] = {{"+30", "30", "30"},  {"-5", "60", "120"},  {"abc", "60", "120"}, {"00", "60", "120"},
                          {"+0", "60", "120"},  {"+", "60", "120"},   {"-", "60", "120"},   {"2", "2", "2"},
                          {"18446744073709551616", "60", "120"},      {"1x", "60", "120"},  {"0", "off", "off"}};
  for (const Count& c : counts) {
    // The same text goes into both variables, so one child run checks both fallbacks.
    const auto r = sonda::correr("Sonda.Interruptores", "interruptores",
                                 {std::string("VISTRAL_PERF=") + c.value, std::string("VISTRAL_BOUNDARY_HINT=") + c.value});
    // The space at the end closes the second number: without it an expected 12 would also accept
    // 120.
    EXPECT_TRUE(sonda::linea(r.out, "SONDA ")
                    .starts_with(std::string("interval=") + c.report + " boundary=" + c.hints + " "))
        << "«" << c.value << "» → " << r.out;
  }
}

// ---- The report line ----

std::vector<perf::FrameSample> three_samples() {
  std::vector<perf::FrameSample> v;
  // Sample k holds k times a base value, so each mean is twice the base and each p95 is the third
  // sample's value: view gives 10, 20, 30 and prints as 20/30.
  for (int k = 1; k <= 3; ++k) {
    perf::FrameSample s;
    s.view = 10.0 * k, s.mount = 20.0 * k, s.layout = 30.0 * k, s.paint = 40.0 * k, s.raster = 50.0 * k;
    s.gpu = 60.0 * k, s.present = 70.0 * k, s.acquire = 5.0 * k, s.entre = 1000.0 * k, s.eventos = 200.0 * k;
    s.total = 300.0 * k;
    // The node counts are 5, 9 and 7. The report shows 9, so it takes the largest, not the last or
    // the mean, which are both 7.
    s.nodes = k == 2 ? 9 : 4 + k;
    // The three flags are true for 2, 3 and 1 of the samples, so swapped counters would show in
    // the line.
    s.layout_reused = k < 3;
    s.mount_recycled = true;
    s.layout_recycled = k == 3;
    v.push_back(s);
  }
  return v;
}

// The sum uses means: 2000 between frames + 10 acquire + 600 total = 2610 µs, and 1000000 / 2610
// gives 383.1 fps. Idle time is 2000 - 400 of events = 1600.
constexpr const char* kThreeBody =
    " | total 600/900 | view 20/30 mount 40/60 layout 60/90 paint 80/120 raster 100/150 gpu 120/180 present 140/210 "
    "µs (media/p95) | pared 2610 = entre 2000/3000 (eventos 400 + ocio 1600) + acquire 10/15 + total 600 ⇒ 383.1 fps "
    "| layout-reuso 2/3 mount-reciclo 3/3 layout-reciclo 1/3";
constexpr const char* kNoAlloc = " | alloc n/a (--features vistral-ui/perf-alloc)";

TEST(ReportLine, ThreeSamplesWithoutOptionalParts) {
  perf::Contexto cx;
  cx.tam_view = 144;
  EXPECT_EQ(perf::linea_reporte(three_samples(), cx),
            std::string("[vistral-perf] n=3 nodes=9 View=144B") + kThreeBody + kNoAlloc);
}

TEST(ReportLine, CensusSkippedBoundaryAndOverParts) {
  auto samples = three_samples();
  // The boundary counts in the samples are running totals, and the report prints last minus first:
  // 15 - 10 = 5 hits and 2 - 2 = 0 misses. The middle sample, left unset, plays no part.
  samples[0].boundary_hits = 10, samples[0].boundary_misses = 2;
  samples[2].boundary_hits = 15, samples[2].boundary_misses = 2;
  for (int k = 0; k < 3; ++k) samples[k].over_paint = 3.0 * (k + 1);
  samples[1].over_cache_hit = true;
  perf::Contexto cx;
  cx.tam_view = 144;
  // The total comes first and the rare ones second, printed the other way round as 50/200, which
  // is 25%.
  cx.censo = perf::Censo{200, 50};
  cx.retenidos = 3;
  cx.ocluidos = 1;
  EXPECT_EQ(perf::linea_reporte(samples, cx),
            std::string("[vistral-perf] n=3 nodes=9 View=144B rare=50/200(25%)") + kThreeBody +
                " | salteados 0/3 retenidos 3 tapados 1 | boundary 5 hits / 0 miss"
                " | over-paint 6 over-tex 0 over-raster 0 over-cache 1/3 submit 0" +
                kNoAlloc);

  // Each part alone: only occluded frames, only misses, only submit time.
  samples = three_samples();
  // One nonzero value is enough to print its whole group, with zeros for the rest: 4 - 0 misses
  // bring the hits along, and a submit of 9 over three samples prints as 3 beside the empty over
  // values.
  samples[2].boundary_misses = 4;
  samples[0].submit = 9.0;
  cx = perf::Contexto{};
  cx.ocluidos = 2;
  const std::string line = perf::linea_reporte(samples, cx);
  EXPECT_NE(line.find(" | salteados 0/3 retenidos 0 tapados 2 | boundary 0 hits / 4 miss | over-paint 0 over-tex 0 "
                      "over-raster 0 over-cache 0/3 submit 3 | alloc n/a"),
            std::string::npos)
      << line;
}

// The totals are 0, 2, up to 118, so the mean is 59 and the sorted value at index 57 is 114. They
// are shuffled first, so a report that picked index 57 without sorting would most likely fail.
TEST(ReportLine, SixtySamplesTakeIndex57AndAnIdleWindowHasNoRate) {
  std::vector<perf::FrameSample> samples(60);
  for (int i = 0; i < 60; ++i) samples[i].total = 2.0 * i;
  std::shuffle(samples.begin(), samples.end(), std::mt19937(7));
  const std::string line = perf::linea_reporte(samples, perf::Contexto{});
  EXPECT_NE(line.find("n=60 nodes=0 View=0B | total 59/114 |"), std::string::npos) << line;

  // A single sample of zeros makes the wall time 0; the rate must then print as 0.0 and not come
  // from a division by zero.
  const std::string idle = perf::linea_reporte(std::vector<perf::FrameSample>(1), perf::Contexto{});
  EXPECT_NE(idle.find("| pared 0 = entre 0/0 (eventos 0 + ocio 0) + acquire 0/0 + total 0 ⇒ 0.0 fps |"),
            std::string::npos)
      << idle;
  // Idle time never goes below zero.
  std::vector<perf::FrameSample> busy(1);
  // 100 between frames minus 300 of events would be -200, which the report holds at 0.
  busy[0].entre = 100.0, busy[0].eventos = 300.0;
  EXPECT_NE(perf::linea_reporte(busy, perf::Contexto{}).find("(eventos 300 + ocio 0)"), std::string::npos);
}

TEST(ReportLine, AllocationCountsPerPhaseAndTheRest) {
  auto samples = three_samples();
  for (int k = 0; k < 3; ++k) {
    const auto m = static_cast<std::uint64_t>(k + 1);
    // The order is total, view, mount, layout, paint. The means are 200 in total, 20 for view and
    // 60 for paint, so the rest is 200 - 20 - 60 = 120. In bytes, 20480 is 20 KB and view takes 2
    // of them, leaving 18K.
    samples[k].allocs = {100 * m, 10 * m, 0, 0, 30 * m};
    samples[k].bytes = {10240 * m, 1024 * m, 0, 0, 0};
  }
  perf::Contexto cx;
  cx.asignaciones = 1;
  const std::string line = perf::linea_reporte(samples, cx);
  EXPECT_TRUE(line.ends_with(
      " | alloc 200/300 (20 KB) [view 20·2K mount 0·0K layout 0·0K paint 60·0K resto 120·18K]"))
      << line;
}

// ---- Boundary hints ----

TEST(BoundaryHints, EveryNthFrameAndOnlyWithSuggestions) {
  // The heading adds up the third field, 40 + 16 = 56 nodes; the second fields, 3 and 50, do not
  // enter the sum.
  const sug::SugerenciaBoundary a{std::string("Panel"), 3, 40, {10, 20, 300, 200}, 30};
  const sug::SugerenciaBoundary b{std::nullopt, 50, 16, {0, 0, 0, 0}, 31};
  const std::vector<sug::SugerenciaBoundary> two{a, b};
  const std::string text = "[vistral] 2 subárbol(es) quieto(s), 56 nodos que se repintan de gusto — poneles "
                           ".repaint_boundary(clave):\n" +
                           sug::describir(a) + "\n" + sug::describir(b) + "\n";
  EXPECT_EQ(perf::texto_boundaries(two), text);

  // The frame count is the UI thread's: a fresh thread starts from zero.
  std::string printed;
  // The lambda writes to printed, which the test reads only after the join. Standard output is
  // captured for the whole process, so the main thread must print nothing meanwhile.
  std::thread ui([&] {
    ::testing::internal::CaptureStdout();
    for (int i = 0; i < 119; ++i) perf::reportar_boundaries(two, 120);
    const std::string none = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(none, "") << "nothing before the 120th frame";
    ::testing::internal::CaptureStdout();
    perf::reportar_boundaries(two, 120);
    for (int i = 0; i < 119; ++i) perf::reportar_boundaries(two, 120);
    perf::reportar_boundaries({}, 120);  // the next 120th frame has no suggestion
    // This is call 241. It has suggestions but prints nothing, so a turn that came up empty at
    // call 240 is not made up for at the next one.
    perf::reportar_boundaries(two, 120);
    printed = ::testing::internal::GetCapturedStdout();
  });
  ui.join();
  EXPECT_EQ(printed, text) << "once at the 120th frame, nothing at the 240th without suggestions";
}

// ---- A whole run with VISTRAL_PERF=2 ----

// Probe: full frames of the standard view, marks on standard error between the stretches, and
// idle redraws that take the fast path. Each message moves the filled box one pixel, so that its
// frame is drawn (a frame showing what the window already shows would end after its
// fingerprint), while the tree keeps its shape.
TEST(Sonda, Perf) {
  if (!sonda::es("perf")) return;
  reset_fake_app();
  script().view = [](const FakeState& s) {
    auto v = scene::standard_view();
    // The remainder keeps the shift under 50 pixels; going from 49 back to 0 still moves the box,
    // so that frame is drawn too.
    v.node.children[0].style = at(scene::kFilled.x + static_cast<float>(s.counter % 50), scene::kFilled.y,
                                  scene::kFilled.w, scene::kFilled.h);
    return v;
  };
  Harness h;
  ASSERT_TRUE(h.settle());
  // Even the window so the marks fall between report lines.
  while (perf::pendientes() != 0) h.post(FakeMsg{"par", 1});
  // The marks go to standard error because the report lines do: in one stream their order tells
  // which stretch a line belongs to.
  std::fprintf(stderr, "MARCA llenos\n");
  for (int i = 0; i < 4; ++i) h.post(FakeMsg{"igual", 1});
  std::fprintf(stderr, "MARCA retenidos\n");
  // These redraws fill no report window by themselves. The two full frames after them complete
  // one, and its line carries their count.
  for (int i = 0; i < 3; ++i) h.redraw();
  for (int i = 0; i < 2; ++i) h.post(FakeMsg{"igual", 1});
  std::fprintf(stderr, "MARCA fin\n");
  ASSERT_EQ(perf::pendientes(), 0u);
}

TEST(PerfRun, OneLineEveryTwoFullFramesWithReuseAndFastFrames) {
  const auto r = sonda::correr("Sonda.Perf", "perf", {"VISTRAL_PERF=2"});
  // Times vary from run to run, so only their shape is checked. The skipped and boundary parts are
  // optional, but when the first is there it must show no skipped and no covered frames.
  const std::regex format(
      "\\[vistral-perf\\] n=2 nodes=\\d+ View=\\d+B rare=\\d+/\\d+\\(\\d+%\\) \\| total \\d+/\\d+ \\| view \\d+/\\d+ "
      "mount \\d+/\\d+ layout \\d+/\\d+ paint \\d+/\\d+ raster \\d+/\\d+ gpu \\d+/\\d+ present \\d+/\\d+ µs "
      "\\(media/p95\\) \\| pared \\d+ = entre \\d+/\\d+ \\(eventos \\d+ \\+ ocio \\d+\\) \\+ acquire \\d+/\\d+ "
      "\\+ total \\d+ ⇒ \\d+\\.\\d fps \\| layout-reuso \\d/2 mount-reciclo \\d/2 layout-reciclo \\d/2"
      "( \\| salteados 0/2 retenidos \\d+ tapados 0)?( \\| boundary \\d+ hits / \\d+ miss)? "
      "\\| alloc n/a \\(--features vistral-ui/perf-alloc\\)");
  // Starts with one stretch for the warm-up before the first mark. Three marks then make four:
  // warm-up, full frames, retained frames and what follows the end.
  std::vector<std::vector<std::string>> stretches(1);
  for (const auto& line : lines_of(r.err)) {
    if (line.starts_with("MARCA ")) stretches.emplace_back();
    else if (line.starts_with("[vistral-perf]")) stretches.back().push_back(line);
  }
  ASSERT_EQ(stretches.size(), 4u) << r.err;
  for (const auto& s : stretches)
    for (const auto& line : s) EXPECT_TRUE(std::regex_match(line, format)) << line;
  ASSERT_EQ(stretches[1].size(), 2u) << "four full frames, two lines\n" << r.err;
  for (const auto& line : stretches[1]) {
    EXPECT_NE(line.find("layout-reuso 2/2 mount-reciclo 2/2 layout-reciclo 2/2"), std::string::npos) << line;
    EXPECT_EQ(line.find("salteados"), std::string::npos) << line;
  }
  ASSERT_EQ(stretches[2].size(), 1u) << r.err;
  // The three idle redraws appear in the line of the full frames that came after them.
  EXPECT_NE(stretches[2][0].find(" | salteados 0/2 retenidos 3 tapados 0"), std::string::npos) << stretches[2][0];
  EXPECT_TRUE(stretches[3].empty());
}

}  // namespace
