// The fake application as a program of its own, for tests that need a whole process: a real
// window under Xvfb, the exit codes, the once-per-process marks.
//   vistral_ui_fake_app [escena]   the standard frame; each line on standard input is posted as a
//                                  message, and the line "quit" makes the application quit
//                                  ("politica" writes the wheel-direction flags on standard output)
//   vistral_ui_fake_app entrada    the same, with a button on the filled box; keys and clicks
//                                  are written to standard output, one line each; the message
//                                  "ocupado" holds the update for a second (it writes "ocupado"
//                                  as it starts and "libre" as it ends)
//   vistral_ui_fake_app accesible  the frame an assistive tool reads (scene::accessible_view);
//                                  each message applied is written to standard output
//   vistral_ui_fake_app suspender  the same frame, suspended and resumed after the first frame,
//                                  ending after the frame that follows
//   vistral_ui_fake_app cabezal    the standard frame with a bar at x = 600 (a playhead) that the
//                                  line "mueve" moves 40 px right; any other line changes nothing
//                                  on screen; "cuenta" (an inert message) writes "omitidos <n>",
//                                  the full frames that ended after their fingerprint so far
//   vistral_ui_fake_app profunda   the standard frame, until the line "hondo N" makes the view a
//                                  chain of N views, each inside the one before ("hondo 0" brings
//                                  the frame back); every view of such a chain writes "vista N" on
//                                  standard output, and "guardar PATH" writes the state to PATH
#include <atomic>
#include <chrono>
#include <cstdint>
#include <fstream>
#include <iostream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "vistral_entrada/rueda.hpp"
#include "vistral_ui/eventloop.hpp"
#include "vistral_ui/runtime.hpp"
#include "vistral_ui_testing/fake_app.hpp"
#include "vistral_ui_testing/scene.hpp"

namespace {

namespace ui = vistral_ui;
using namespace vistral_ui_testing;

// Forwards to the runtime; suspends and resumes it after its first redraw and ends the loop
// after the second.
class SuspendOnce final : public ui::platform::Handler {
 public:
  explicit SuspendOnce(ui::Runtime& runtime) : rt_(runtime) {}
  void resumed(ui::platform::EventLoop& loop) override { rt_.resumed(loop); }
  void suspended(ui::platform::EventLoop& loop) override { rt_.suspended(loop); }
  void user_event(ui::platform::EventLoop& loop, ui::UserEvent e) override { rt_.user_event(loop, std::move(e)); }
  void about_to_wait(ui::platform::EventLoop& loop) override { rt_.about_to_wait(loop); }
  void window_event(ui::platform::EventLoop& loop, ui::platform::WindowId id, ui::platform::WindowEvent e) override {
    const bool redraw = std::holds_alternative<ui::platform::ev::RedrawRequested>(e);
    rt_.window_event(loop, id, std::move(e));
    if (!redraw) return;
    if (++redraws_ == 1) {
      rt_.suspended(loop);
      rt_.resumed(loop);
    } else {
      loop.exit();
    }
  }

 private:
  ui::Runtime& rt_;
  int redraws_ = 0;
};

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "escena";
  Script& s = script();
  s.view = [](const FakeState&) { return scene::standard_view(); };
  s.init = [](FakeState&, const FakeHandle& handle) {
    // A worker reads standard input and posts each line; it ends with the input.
    handle.spawn([h = handle.clone()] {
      std::string line;
      while (std::getline(std::cin, line)) h.dispatch(FakeMsg{line, 0});
      return FakeMsg{"fin-de-entrada", 0};
    });
  };
  s.update = [](FakeState&, const FakeMsg& m, const FakeHandle& handle) {
    if (m.tag == "quit") handle.quit();
    if (m.tag == "politica") {
      const auto [raton, touchpad] = vistral_entrada::politica_rueda();
      std::cout << "politica raton=" << raton << " touchpad=" << touchpad << std::endl;
    }
  };
  if (mode == "escena") return ui::run<FakeApp>();
  if (mode == "entrada") {
    // The standard frame with a button on the filled box; every key and click goes to standard
    // output as one line.
    s.view = [](const FakeState&) {
      auto v = scene::standard_view();
      v.node.children[0].on_click.emplace(FakeMsg{"click", 0});
      return v;
    };
    s.on_key = [](const FakeState&, const vistral_entrada::KeyEvent& k) -> std::optional<FakeMsg> {
      std::string key;
      if (const auto* c = std::get_if<vistral_entrada::Caracter>(&k.key)) key = "car:" + c->texto;
      else key = "nom:" + std::to_string(static_cast<int>(std::get<vistral_entrada::Nombrada>(k.key).tecla));
      const auto& m = k.modifiers;
      std::cout << "tecla " << key << " texto=" << k.text.value_or("-") << " mods=" << m.shift << m.ctrl << m.alt
                << m.meta << " suelta=" << k.released << " repite=" << k.repeat << std::endl;
      return std::nullopt;
    };
    const auto previous = s.update;
    s.update = [previous](FakeState& st, const FakeMsg& m, const FakeHandle& handle) {
      if (m.tag == "click") std::cout << "click" << std::endl;
      if (m.tag == "ocupado") {
        std::cout << "ocupado" << std::endl;
        std::this_thread::sleep_for(std::chrono::seconds(1));
        std::cout << "libre" << std::endl;
      }
      previous(st, m, handle);
    };
    return ui::run<FakeApp>();
  }
  if (mode == "cabezal") {
    auto x = std::make_shared<std::atomic<float>>(600.0F);
    s.view = [x](const FakeState&) {
      auto v = scene::standard_view();
      v.node.children.push_back(FakeView::make()
                                    .style(at(x->load(), 60.0F, 4.0F, 500.0F))
                                    .background(vistral_compositor::Color{0.2F, 0.9F, 0.9F, 1.0F})
                                    .node);
      return v;
    };
    s.inert = [](const FakeState&, const FakeMsg& m) { return m.tag == "cuenta"; };
    const auto previous = s.update;
    s.update = [previous, x](FakeState& st, const FakeMsg& m, const FakeHandle& handle) {
      if (m.tag == "mueve") x->store(x->load() + 40.0F);
      if (m.tag == "cuenta") std::cout << "omitidos " << ui::eventloop::OMITIDOS.load() << std::endl;
      previous(st, m, handle);
    };
    return ui::run<FakeApp>();
  }
  if (mode == "accesible") {
    s.title = "vistral · accesible";
    s.view = [](const FakeState& st) { return scene::accessible_view(st.counter % 2 == 1); };
    const auto previous = s.update;
    s.update = [previous](FakeState& st, const FakeMsg& m, const FakeHandle& handle) {
      std::cout << "mensaje " << m.tag << std::endl;
      previous(st, m, handle);
    };
    return ui::run<FakeApp>();
  }
  if (mode == "profunda") {
    s.view = [](const FakeState& st) {
      if (st.counter <= 0) return scene::standard_view();
      std::cout << "vista " << st.counter << std::endl;
      FakeView v = FakeView::make().style(fill()).background({0.1F, 0.9F, 0.2F, 1.0F});
      for (std::int64_t i = 1; i < st.counter; ++i) v = FakeView::make().style(fill()).children(std::move(v));
      return v;
    };
    const auto previous = s.update;
    s.update = [previous](FakeState& st, const FakeMsg& m, const FakeHandle& handle) {
      if (m.tag.starts_with("hondo ")) st.counter = std::stoll(m.tag.substr(6));
      if (m.tag.starts_with("guardar ")) {
        std::ofstream out(m.tag.substr(8));
        out << "hondo " << st.counter << ", " << st.applied.size() << " mensajes\n";
      }
      previous(st, m, handle);
    };
    return ui::run<FakeApp>();
  }
  if (mode == "suspender") {
    ui::RunHooks hooks;
    hooks.wrap = [](ui::Runtime& rt, ui::platform::EventLoop&) { return std::make_unique<SuspendOnce>(rt); };
    return ui::run_erased(ui::app_table<FakeApp>(), &hooks);
  }
  std::cerr << "vistral_ui_fake_app: modo desconocido «" << mode << "»\n";
  return 2;
}
