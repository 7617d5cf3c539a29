// The watchdog: its per-place records and texts with given times, and whole runs where a slow
// update, view or init writes its line.
#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <thread>

#include "sonda.hpp"
#include "vistral_ui/vigia.hpp"
#include "vistral_ui_testing/harness.hpp"

namespace {

namespace vigia = vistral_ui::eventloop::vigia;
using namespace std::chrono_literals;
using namespace vistral_ui_testing;

std::string update_first(int ms, const char* place) {
  return "vistral: update bloqueó el hilo de UI " + std::to_string(ms) + " ms (" + place +
         ") — el trabajo pesado va a un worker (ver COMPUTO-FUERA-DEL-HILO-UI.md)";
}

TEST(Vigia, UpdatesWarnTheFirstTimeAndAtEachNewWorstPerPlace) {
  vigia::Vigia v;
  EXPECT_EQ(v.registrar("src/a.cpp:10", 150, 100), update_first(150, "src/a.cpp:10"));
  EXPECT_EQ(v.registrar("src/a.cpp:10", 120, 100), std::nullopt) << "counted, not a new worst";
  // Another place has a record of its own.
  EXPECT_EQ(v.registrar("src/b.cpp:7", 120, 100), update_first(120, "src/b.cpp:7"));
  EXPECT_EQ(v.registrar("src/a.cpp:10", 180, 100),
            "vistral: update bloqueó el hilo de UI 180 ms (src/a.cpp:10) — peor de 3 veces en este sitio");
  EXPECT_EQ(v.registrar("src/a.cpp:10", 90, 100), std::nullopt) << "below the threshold";
  EXPECT_EQ(v.registrar("src/a.cpp:10", 180, 100), std::nullopt) << "equal to the worst is not above it";
  EXPECT_EQ(v.registrar("src/a.cpp:10", 190, 100),
            "vistral: update bloqueó el hilo de UI 190 ms (src/a.cpp:10) — peor de 5 veces en este sitio")
      << "the 90 ms call was not counted, the second 180 ms one was";
}

TEST(Vigia, ThresholdsThatSwitchOffOrNeverWarn) {
  struct Case {
    double ms;
    double umbral;
    bool warns;
  };
  const Case cases[] = {
      {100.0, 100.0, true},                                    // exactly at the threshold is slow
      {99.999, 100.0, false},
      {500.0, 0.0, false},
      {500.0, -1.0, false},
      {500.0, std::numeric_limits<double>::quiet_NaN(), false},
      {500.0, std::numeric_limits<double>::infinity(), false},
  };
  for (const Case& c : cases) {
    vigia::Vigia v;
    EXPECT_EQ(v.registrar("p", c.ms, c.umbral).has_value(), c.warns) << c.ms << " / " << c.umbral;
    EXPECT_EQ(v.registrar_vista("view()", c.ms, c.umbral).has_value(), c.warns) << c.ms << " / " << c.umbral;
  }
}

TEST(Vigia, ViewTextsWithTheFrameRateCeiling) {
  vigia::Vigia v;
  EXPECT_EQ(v.registrar_vista("view()", 30.0, 1000.0 / 60.0),
            "vistral: view() tardó 30.0 ms y corre en CADA cuadro — si la ventana repinta en continuo, eso es un "
            "techo de 33 fps; el trabajo pesado se precomputa en `update` o va a un worker "
            "(ver COMPUTO-FUERA-DEL-HILO-UI.md)");
  EXPECT_EQ(v.registrar_vista("view()", 50.0, 1000.0 / 60.0),
            "vistral: view() tardó 50.0 ms (techo 20 fps) — peor de 2 cuadros");
  // view_overlay() is a place of its own and has no first-view text.
  EXPECT_EQ(v.registrar_vista("view_overlay()", 20.0, 1000.0 / 60.0),
            "vistral: view_overlay() tardó 20.0 ms y corre en CADA cuadro — si la ventana repinta en continuo, eso "
            "es un techo de 50 fps; el trabajo pesado se precomputa en `update` o va a un worker "
            "(ver COMPUTO-FUERA-DEL-HILO-UI.md)");
}

TEST(Vigia, ShortNamesOfPlaces) {
  EXPECT_EQ(vigia::nombre_corto("/work/x/vistral/vistral-ui/src/eventloop/mod.cpp"), "src/eventloop/mod.cpp");
  EXPECT_EQ(vigia::nombre_corto("/a/vistral-ui/b/vistral-ui/src/x.cpp"), "src/x.cpp");
  EXPECT_EQ(vigia::nombre_corto("src/eventloop/secondary.cpp"), "src/eventloop/secondary.cpp");
  EXPECT_EQ(vigia::nombre_corto(""), "");
}

// ---- Whole runs ----

// Probe: a slow init, then updates that sleep 10 ms and a view that is slow from its third call
// on (with VISTRAL_UI_SLOW_VIEW_MS set).
TEST(Sonda, Vigia) {
  if (!sonda::es("vigia")) return;
  reset_fake_app();
  script().init = [](FakeState&, const FakeHandle&) { std::this_thread::sleep_for(12ms); };
  script().update = [](FakeState&, const FakeMsg& m, const FakeHandle&) {
    if (m.tag == "lento") std::this_thread::sleep_for(12ms);
  };
  script().view = [](const FakeState& s) {
    if (s.counter >= 1) std::this_thread::sleep_for(std::chrono::milliseconds(20 + 10 * s.counter));
    return empty_view();
  };
  Harness h;
  ASSERT_TRUE(h.settle());
  h.post(FakeMsg{"lento", 1});  // slow update; its view is the first slow one
  h.post(FakeMsg{"rapido", 1}); // the view registers for the first time
  h.post(FakeMsg{"lento", 1});  // slow again at the same place, not slower than before: no line
  ASSERT_TRUE(h.settle());
}

std::vector<std::string> vistral_lines(const std::string& err) {
  std::vector<std::string> out;
  for (auto& l : lines_of(err))
    if (l.starts_with("vistral: ")) out.push_back(l);
  return out;
}

TEST(VigiaRun, SlowInitUpdateAndViewsWriteTheirLines) {
  const auto r = sonda::correr("Sonda.Vigia", "vigia", {"VISTRAL_UI_SLOW_MS=5", "VISTRAL_UI_SLOW_VIEW_MS=15"});
  const auto lines = vistral_lines(r.err);
  ASSERT_GE(lines.size(), 4u) << r.err;
  EXPECT_TRUE(std::regex_match(lines[0], std::regex("vistral: init tardó \\d+ ms antes del primer cuadro — corre "
                                                    "DENTRO de `resumed`, .*")))
      << lines[0];
  const std::regex update("vistral: update bloqueó el hilo de UI \\d+ ms \\((src/eventloop/[a-z_]+\\.cpp):(\\d+)\\) — "
                          "el trabajo pesado va a un worker \\(ver COMPUTO-FUERA-DEL-HILO-UI\\.md\\)");
  std::smatch m;
  ASSERT_TRUE(std::regex_match(lines[1], m, update)) << lines[1];
  // The place is the runtime's line that calls the watchdog.
  std::ifstream src(std::string(VISTRAL_UI_SRC) + "/" + m[1].str());
  std::string line;
  for (int i = 0; i < std::stoi(m[2].str()); ++i) std::getline(src, line);
  EXPECT_NE(line.find("aplicar_update"), std::string::npos) << m[1] << ":" << m[2] << " is «" << line << "»";

  EXPECT_TRUE(lines[2].starts_with("vistral: el primer view() tardó ")) << lines[2];
  EXPECT_TRUE(lines[3].starts_with("vistral: view() tardó ")) << lines[3];
  EXPECT_NE(lines[3].find("y corre en CADA cuadro"), std::string::npos) << lines[3];
  for (std::size_t i = 4; i < lines.size(); ++i)
    EXPECT_NE(lines[i].find("— peor de "), std::string::npos) << "only new worst views after that: " << lines[i];
}

TEST(VigiaRun, AThresholdOfZeroOrBelowSwitchesTheWatchdogOff) {
  for (const char* v : {"0", "-1"}) {
    const auto r = sonda::correr("Sonda.Vigia", "vigia", {std::string("VISTRAL_UI_SLOW_MS=") + v,
                                                          std::string("VISTRAL_UI_SLOW_VIEW_MS=") + v});
    EXPECT_TRUE(vistral_lines(r.err).empty()) << v << "\n" << r.err;
  }
}

}  // namespace
