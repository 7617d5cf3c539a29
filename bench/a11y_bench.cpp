// What the AT-SPI bridge costs, on the large score (16 tracks, 20 000 notes) in the piano roll in
// a 1200 × 640 window on SDL's dummy driver, with a private accessibility desktop (session bus,
// at-spi2-core's launcher and registry) and an assistive client listening to every object event:
//   publish/<mode>:   the runtime's publication of the last frame's tree, what the UI thread pays
//                     after every full frame. mode 0: the bridge with a client listening (build
//                     the tree, hand it to the bridge's thread, wake it); 1: the bridge with
//                     nobody listening; 2: the null adapter. Counter nodes: the tree's size
//   idle_frame/<mode>: Msg::Tick with nothing playing, then its frame (publication included),
//                     in the same three modes; counters mean_ms and p95_ms
//   bridge_update/<n>: the bridge thread's share of one publication: index the tree and diff it
//                     against the previous one (one label changed), for the piano roll's tree
//                     (n = 0) or a synthetic tree of n buttons
//   ui_publish_nodes/<n>: build_tree over a mounted frame of n labelled buttons and the hand-over
//                     to a listening bridge: the UI thread's cost if every note were a node
//   idle_cpu/<mode>:  CPU time of the whole process while the window sits idle for 1 s (bridge
//                     with nobody listening, or the null adapter); counter cpu_ms_per_s
// It starts a session bus of its own; needs dbus-daemon, at-spi2-core and python3-pyatspi. With
// no X display at-spi2-core's registry does not stay up: the bridge then says once per window
// that the registry refused it, and goes on serving the client all the same.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <numeric>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <vistral_compositor/render/medicion.hpp>
#include <vistral_compositor/render/montaje.hpp>
#include <vistral_ui/a11y.hpp>
#include <vistral_ui/app.hpp>
#include <vistral_ui_testing/atspi.hpp>
#include <vistral_ui_testing/harness.hpp>
#include <vistral_widget_text_editor_core/clipboard.hpp>

#include "atspi/modelo.hpp"
#include "app_bench_env.hpp"
#include "big_score.hpp"
#include "dispositivos_mudos.hpp"
#include "melvo_app_vistral/melvo.hpp"

namespace {

namespace app = melvo_app_vistral;
namespace fs = std::filesystem;
namespace vc = vistral_compositor;
namespace a11y = vistral_ui::a11y;
namespace vt = vistral_ui_testing;
using app::Melvo;
using app::msg::Msg;
using Clock = std::chrono::steady_clock;

// The private desktop and a client listening to every object event, for the whole process.
struct Escritorio {
  bench_env::Carpetas carpetas{"melvo-a11y-bench"};
  std::optional<vt::EscritorioAccesible> escritorio;
  std::optional<vt::ClienteAtspi> cliente;
  std::string error;

  Escritorio() {
    ::unsetenv("AT_SPI_BUS_ADDRESS");
    auto e = vt::EscritorioAccesible::start("", carpetas.dir / "run");
    if (!e) {
      error = e.error();
      return;
    }
    escritorio.emplace(std::move(*e));
    ::setenv("DBUS_SESSION_BUS_ADDRESS", escritorio->address().c_str(), 1);
    auto c = vt::ClienteAtspi::start(*escritorio);
    if (!c) {
      error = c.error();
      return;
    }
    cliente.emplace(std::move(*c));
    if (auto r = cliente->pedir("escuchar object:"); !r.ok) error = r.texto;
  }
  bool escuchar(bool si) {
    auto r = cliente->pedir(std::string("estado IsEnabled ") + (si ? "true" : "false"));
    if (!r.ok) error = r.texto;
    return r.ok;
  }
};

Escritorio& escritorio() {
  static Escritorio e;
  return e;
}

// The runtime's adapter with a count of the trees it built.
class Contador final : public a11y::Adapter {
 public:
  explicit Contador(std::unique_ptr<a11y::Adapter> inner) : inner_(std::move(inner)) {}
  std::optional<a11y::QueuedEvents> update_if_active(const std::function<a11y::TreeUpdate()>& build) override {
    return inner_->update_if_active([&] {
      ++construidos;
      auto t = build();
      nodos = t.nodes.size();
      return t;
    });
  }
  void window_origin(std::int32_t x, std::int32_t y) override { inner_->window_origin(x, y); }
  std::size_t construidos = 0;
  std::size_t nodos = 0;

 private:
  std::unique_ptr<a11y::Adapter> inner_;
};

// The adapter of the next window: the bridge (modes 0 and 1) or the null adapter (mode 2).
std::shared_ptr<Contador*> instalar(int modo) {
  auto ultimo = std::make_shared<Contador*>(nullptr);
  a11y::set_adapter_factory([modo, ultimo](vistral_ui::platform::Proxy proxy) -> std::unique_ptr<a11y::Adapter> {
    std::unique_ptr<a11y::Adapter> inner;
    if (modo != 2) inner = a11y::adaptador_atspi(std::move(proxy));
    if (!inner) inner = std::make_unique<a11y::NullAdapter>();
    auto c = std::make_unique<Contador>(std::move(inner));
    *ultimo = c.get();
    return c;
  });
  return ultimo;
}

app::appmodel::Model modelo_grande() {
  auto m = app::iniciar(app::Handle::detached(), std::make_shared<bench_mudos::Mudos>(),
                        std::make_shared<vistral_widget_text_editor_core::clipboard::MemClipboard>());
  m.editor = melvo_editor_core::EditorState::with_score(bench_big::score());
  m.editor.selected = std::pair<std::size_t, std::size_t>{3, 600};
  m.score_label = "bench 16 × 1250";
  m.centre_mode = app::appmodel::kCentreEditor;
  m.proyectos.clear();
  m.proyectos.push_back(melvo_proyecto::Proyecto::nuevo(m.score_label, m.editor.score));
  m.active_proyecto = 0;
  return m;
}

struct MelvoGrande : Melvo {
  static State init(const app::Handle&) { return modelo_grande(); }
};

struct Montado {
  std::unique_ptr<vt::Harness> h;
  std::shared_ptr<Contador*> contador;
};

// The large piano roll drawn, its adapter in the mode's state: for mode 0 the bridge has taken a
// tree (a client listens); for mode 1 it builds none.
std::optional<Montado> montar(benchmark::State& state, int modo) {
  Escritorio& e = escritorio();
  if (!e.error.empty()) {
    state.SkipWithError(("accessibility desktop: " + e.error).c_str());
    return std::nullopt;
  }
  if (!e.escuchar(modo == 0)) {
    state.SkipWithError(e.error.c_str());
    return std::nullopt;
  }
  Montado m;
  m.contador = instalar(modo);
  m.h = std::make_unique<vt::Harness>(vistral_ui::app_table<MelvoGrande>());
  m.h->settle();
  m.h->clock().advance(std::chrono::seconds(2));
  m.h->redraw();
  m.h->settle();
  Contador* c = *m.contador;
  if (c == nullptr) {
    state.SkipWithError("no adapter");
    return std::nullopt;
  }
  if (modo == 0 && !m.h->pump_until([&] { return c->construidos > 0; }, std::chrono::seconds(20))) {
    state.SkipWithError("the bridge never became active");
    return std::nullopt;
  }
  return m;
}

void publish(benchmark::State& state) {
  const int modo = static_cast<int>(state.range(0));
  auto m = montar(state, modo);
  if (!m) return;
  Contador* c = *m->contador;
  const std::size_t antes = c->construidos;
  for (auto _ : state) vistral_ui::eventloop::push_a11y_tree(m->h->state());
  if (modo == 0 && c->construidos == antes) state.SkipWithError("nothing was built");
  if (modo != 0 && c->construidos != antes) state.SkipWithError("a tree was built with nobody listening");
  state.counters["nodes"] = static_cast<double>(c->nodos);
  a11y::set_adapter_factory(nullptr);
}
BENCHMARK(publish)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);

void idle_frame(benchmark::State& state) {
  const int modo = static_cast<int>(state.range(0));
  auto m = montar(state, modo);
  if (!m) return;
  std::vector<double> ms;
  for (auto _ : state) {
    const auto t0 = Clock::now();
    m->h->runtime().dispatch_model(vc::AnyMsg(Msg{Msg::Tick{}}));
    m->h->pump();
    ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
  }
  std::sort(ms.begin(), ms.end());
  state.counters["mean_ms"] = std::accumulate(ms.begin(), ms.end(), 0.0) / static_cast<double>(ms.size());
  state.counters["p95_ms"] = ms[std::min(ms.size() - 1, ms.size() * 95 / 100)];
  a11y::set_adapter_factory(nullptr);
}
BENCHMARK(idle_frame)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->Iterations(200);

double cpu_ms() {
  rusage u{};
  ::getrusage(RUSAGE_SELF, &u);
  return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1e3 +
         static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e3;
}

void idle_cpu(benchmark::State& state) {
  const int modo = static_cast<int>(state.range(0));
  auto m = montar(state, modo);
  if (!m) return;
  double total = 0.0;
  for (auto _ : state) {
    const double t0 = cpu_ms();
    std::this_thread::sleep_for(std::chrono::seconds(1));
    total += cpu_ms() - t0;
  }
  state.counters["cpu_ms_per_s"] = total / static_cast<double>(state.iterations());
  a11y::set_adapter_factory(nullptr);
}
BENCHMARK(idle_cpu)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

// A tree of n buttons under one container, the k-th labelled "nota k".
a11y::TreeUpdate sintetico(std::size_t n, const std::string& primera) {
  a11y::TreeUpdate t;
  a11y::Node ventana;
  ventana.role = a11y::NodeRole::Window;
  ventana.label = "Vistral";
  ventana.children = {1000};
  a11y::Node raiz;
  raiz.bounds = a11y::Bounds{0, 0, 1200, 640};
  t.nodes.reserve(n + 2);
  t.nodes.emplace_back(1, std::move(ventana));
  for (std::size_t k = 0; k < n; ++k) raiz.children.push_back(1001 + k);
  t.nodes.emplace_back(1000, std::move(raiz));
  for (std::size_t k = 0; k < n; ++k) {
    a11y::Node b;
    b.role = a11y::NodeRole::Button;
    b.bounds = a11y::Bounds{static_cast<double>(k % 100) * 12, static_cast<double>(k / 100) * 3,
                            static_cast<double>(k % 100) * 12 + 10, static_cast<double>(k / 100) * 3 + 2};
    b.label = k == 0 ? primera : "nota " + std::to_string(k);
    b.click = true;
    t.nodes.emplace_back(1001 + k, std::move(b));
  }
  t.tree = a11y::Tree{};
  return t;
}

void bridge_update(benchmark::State& state) {
  const auto n = static_cast<std::size_t>(state.range(0));
  a11y::TreeUpdate a;
  a11y::TreeUpdate b;
  if (n == 0) {
    auto m = montar(state, 2);
    if (!m) return;
    const auto& cache = *m->h->state().render_cache;
    a = a11y::build_tree(cache.main.nodes, cache.main_layout, std::nullopt, "Vistral", a11y::TreeId::root());
    b = a;
    for (auto& [id, node] : b.nodes)
      if (node.label) {
        *node.label += " *";
        break;
      }
    a11y::set_adapter_factory(nullptr);
  } else {
    a = sintetico(n, "play");
    b = sintetico(n, "stop");
  }
  auto antes = std::make_shared<const a11y::atspi::Instantanea>(std::move(a));
  std::size_t eventos = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto copia = b;
    state.ResumeTiming();
    const a11y::atspi::Instantanea despues(std::move(copia));
    eventos = a11y::atspi::diferencias(antes.get(), despues).size();
    benchmark::DoNotOptimize(eventos);
  }
  state.counters["events"] = static_cast<double>(eventos);
  state.counters["nodes"] = static_cast<double>(b.nodes.size());
}
BENCHMARK(bridge_update)->Arg(0)->Arg(20000)->Unit(benchmark::kMicrosecond);

void ui_publish_nodes(benchmark::State& state) {
  const auto n = static_cast<std::size_t>(state.range(0));
  Escritorio& e = escritorio();
  if (!e.error.empty() || !e.escuchar(true)) {
    state.SkipWithError(("accessibility desktop: " + e.error).c_str());
    return;
  }
  // The frame: n labelled, clickable buttons in rows.
  std::vector<vt::FakeView> hijos;
  hijos.reserve(n);
  for (std::size_t k = 0; k < n; ++k)
    hijos.push_back(vt::FakeView::make()
                        .style(vt::at(static_cast<float>(k % 100) * 12, static_cast<float>(k / 100) * 3, 10, 2))
                        .role(vc::Role::Button)
                        .aria_label("nota " + std::to_string(k))
                        .on_click(vt::FakeMsg{"nota", static_cast<std::int64_t>(k)}));
  vistral_layout::LayoutTree tree;
  vistral_text::Typesetter typesetter;
  auto mounted = vc::render::montaje::mount(tree, vt::FakeView::make().style(vt::fill()).children(std::move(hijos)));
  vc::render::medicion::MeasureCallback measure(typesetter, mounted);
  auto layout = tree.compute_with_measure_reciclando(mounted.root, 1200, 640, measure, std::nullopt);
  if (!layout) {
    state.SkipWithError("layout");
    return;
  }
  // A bridge of its own, with a proxy of a loop nobody runs: the requests it posts wait there.
  vt::Harness h;
  auto bridge = a11y::adaptador_atspi(h.loop().create_proxy());
  if (!bridge) {
    state.SkipWithError("no bridge");
    return;
  }
  bool activo = false;
  const auto fin = Clock::now() + std::chrono::seconds(20);
  while (!activo && Clock::now() < fin) {
    activo = bridge->update_if_active([&] { return a11y::TreeUpdate{}; }).has_value();
    if (!activo) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  if (!activo) {
    state.SkipWithError("the bridge never became active");
    return;
  }
  for (auto _ : state) {
    auto ev = bridge->update_if_active([&] {
      return a11y::build_tree(mounted.nodes, *layout, std::nullopt, "Vistral", a11y::TreeId::root());
    });
    if (ev) ev->raise();
  }
  state.counters["nodes"] = static_cast<double>(mounted.nodes.size() + 1);
}
BENCHMARK(ui_publish_nodes)->Arg(20000)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
