// The idle tick: when nothing plays, records, slides, fades or loads, the tick changes nothing the
// views read, and the runtime may keep the last frame; in every other state it is not inert.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include <melvo_app/demo.hpp>

#include "melvo_app_vistral/melvo.hpp"
#include "prueba_actualizar.hpp"

namespace {

namespace app = melvo_app_vistral;
using app::appmodel::Model;
using app::msg::Msg;
using namespace std::chrono_literals;

// The table test prepares a new model per case and compares what Melvo::inert says about a tick
// with the expected answer. When the answer is yes, the tick is also sent through enviar and the
// huella taken before must match the one taken after, so a yes is held against the real update.
// The other tests put messages of other kinds to the same question and follow one toast past its
// expiry. Times are set relative to m.now(), and falsos_->avanzar moves that clock, so no test
// here has to sleep.
class TickInerte : public prueba_app::PruebaActualizar {
 protected:
  Model base() { return modelo(melvo_app::demo::demo_score()); }
};

TEST_F(TickInerte, ATickIsInertOnlyWhenNothingMoves) {
  struct Case {
    std::string what;
    std::function<void(Model&)> prepare;
    bool inert;
  };
  const std::vector<Case> cases = {
      {"nothing at all", [](Model&) {}, true},
      {"a toast still in its time",
       [](Model& m) {
         // The expiry lies two seconds ahead, so this tick does not cross it and the toast stays
         // as drawn.
         m.toasts.push_back({"hecho", {}, m.now() + 2s, 0, {}});
       },
       true},
      {"a toast whose time is up", [](Model& m) { m.toasts.push_back({"hecho", {}, m.now() - 1ms, 0, {}}); }, false},
      {"an open menu whose opening has ended",
       [](Model& m) {
         // The opening began 1000 ms ago and lasts 120 ms, so it is over; an open menu alone does
         // not call for a new frame.
         m.menubar_open = 1;
         m.menubar_anim.start = m.now() - 1s;
         m.menubar_anim.duration = 120ms;
       },
       true},
      {"an open menu still opening",
       [](Model& m) {
         // 10 of the 120 ms have passed, so the next frame differs from the last one.
         m.menubar_open = 1;
         m.menubar_anim.start = m.now() - 10ms;
         m.menubar_anim.duration = 120ms;
       },
       false},
      {"a closed menu with an animation left running",
       [](Model& m) {
         // menubar_open is left as the base model has it: an animation counts only while a menu is
         // open to show it.
         m.menubar_anim.start = m.now();
         m.menubar_anim.duration = 120ms;
       },
       true},
      {"playback", [](Model& m) { m.playing = true; }, false},
      {"a keyboard recording", [](Model& m) { m.key_rec = app::appmodel::KeyRecording{}; }, false},
      {"a slider run", [](Model& m) { m.seguimiento.carrera = app::appmodel::Seguimiento::Carrera{4, 0, m.now()}; },
       false},
      {"a buffer rendered ahead of the next press", [](Model& m) { m.mezcla.lista = app::mezcla::Lista{}; }, true},
      {"a press waiting for a render with nothing new to report",
       [](Model& m) {
         m.mezcla.espera = app::mezcla::Espera{};
         m.mezcla.en_curso = app::mezcla::EnCurso{1, {}, std::make_shared<app::mezcla::Trabajo>()};
       },
       true},
      {"a press waiting for a render that reports more of its way",
       [](Model& m) {
         m.mezcla.espera = app::mezcla::Espera{};
         m.mezcla.en_curso = app::mezcla::EnCurso{1, {}, std::make_shared<app::mezcla::Trabajo>()};
         m.mezcla.en_curso->trabajo->avance.store(0.25f);
       },
       false},
      {"an export with nothing new to report",
       [](Model& m) { m.mezcla.exportacion = app::mezcla::Exportacion{1, std::make_shared<app::mezcla::Trabajo>()}; },
       true},
      {"an export that reports more of its way",
       [](Model& m) {
         // The last field is the step already on show: 20 against a progress of 0.25, so the tick
         // has something new to report.
         m.mezcla.exportacion = app::mezcla::Exportacion{1, std::make_shared<app::mezcla::Trabajo>(), 20};
         m.mezcla.exportacion->trabajo->avance.store(0.25f);
       },
       false},
      {"an export whose step is shown already",
       [](Model& m) {
         // 27 percent still counts as the 25 on show, so progress is compared in coarse steps and
         // not by its exact value.
         m.mezcla.exportacion = app::mezcla::Exportacion{1, std::make_shared<app::mezcla::Trabajo>(), 25};
         m.mezcla.exportacion->trabajo->avance.store(0.27f);
       },
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Model m = base();
    c.prepare(m);
    const bool inert = app::Melvo::inert(m, Msg::Tick{});
    EXPECT_EQ(inert, c.inert);
    // A tick that is not inert may change the state, so there is nothing to compare for it.
    if (!inert) continue;
    // What the test can see of the state is what the tick leaves.
    const auto before = prueba_app::huella(m);
    m = enviar(std::move(m), Msg::Tick{});
    EXPECT_EQ(prueba_app::huella(m), before);
  }
}

TEST_F(TickInerte, NoOtherMessageIsInert) {
  const Model m = base();
  // Closing a menu when none is open and scrolling by 0 are in the list on purpose: the answer
  // follows the kind of message, not whether it would change anything.
  for (Msg msg : {Msg{Msg::ToggleMetronome{}}, Msg{Msg::MenuClose{}}, Msg{Msg::PitchScroll{0}}, Msg{Msg::Undo{}}}) {
    EXPECT_FALSE(app::Melvo::inert(m, msg)) << msg.index();
  }
}

// The tick that passes a toast's time hides it: it is not inert then, and the next view has no
// toast although the toast is still held until its timer removes it.
TEST_F(TickInerte, TheTickThatEndsAToastsTimeRedraws) {
  Model m = base();
  m.toasts.push_back({"hecho", {}, m.now() + 40ms, 0, {}});
  ASSERT_TRUE(app::Melvo::view_overlay(m).has_value());
  EXPECT_TRUE(app::Melvo::inert(m, Msg::Tick{}));
  // 50 ms against an expiry 40 ms ahead puts the clock 10 ms past the toast's time.
  falsos_->avanzar(50ms);
  EXPECT_FALSE(app::Melvo::inert(m, Msg::Tick{}));
  m = enviar(std::move(m), Msg::Tick{});
  EXPECT_EQ(m.toasts.size(), 1u);
  EXPECT_FALSE(app::Melvo::view_overlay(m).has_value());
}

}  // namespace
