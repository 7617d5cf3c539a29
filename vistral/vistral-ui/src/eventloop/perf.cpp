// The diagnostics switches, the timing marks and the performance report.
#include "vistral_ui/perf.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <vector>

#include "base/env.hpp"
#include "vistral_hal/aviso.hpp"
#include "vistral_ui/alloc.hpp"
#include "vistral_ui/eventloop.hpp"
#include "vistral_ui/platform.hpp"

namespace vistral_ui::eventloop {

// ---- Timing marks and the present notification ----

void aviso_error(std::string_view line) { vistral_hal::aviso::escribir(line); }

// Asks for the variable at each call instead of keeping the answer in a static, unlike the perf
// switches below. The wall clock is used, not the steady one, so that marks can be lined up with
// timestamps taken outside this process.
void timing_hito(std::string_view label) {
  if (!base::env::present("VISTRAL_TIMING")) return;
  const auto since = std::chrono::system_clock::now().time_since_epoch();
  // A system clock set before 1970 gives a negative count, which is printed as 0.
  const auto ms = since.count() < 0 ? 0 : std::chrono::duration_cast<std::chrono::milliseconds>(since).count();
  vistral_hal::aviso::escribir(fmt::format("[vistral-timing] {} epoch_ms={}", label, ms));
}

// exchange returns the old value, so of several threads arriving together just one sees false and
// prints. The flag is used up even when VISTRAL_TIMING is absent.
void timing_primer_present() {
  static std::atomic<bool> UNA_VEZ{false};
  if (!UNA_VEZ.exchange(true)) timing_hito("primer-present");
}

bool notificar_present_activo() { return perf::notificar_present(); }

// Has to run before the frame is presented. With the switch off the window is not told anything.
void notificar_present(platform::Window& window) {
  if (perf::notificar_present()) window.pre_present_notify();
}

}  // namespace vistral_ui::eventloop

namespace vistral_ui::eventloop::perf {

namespace sug = vistral_compositor::sugerencia;
using Reloj = std::chrono::steady_clock;

// ---- Switches: each cell is initialised once, by whichever thread asks first ----

std::optional<std::uint64_t> interval() {
  // An empty optional turns measuring off as a whole: submit drops its sample and the clocks below
  // are not read. A value is the number of samples gathered for one report line. The static is
  // filled on the first call, so changing the environment later has no effect.
  static const std::optional<std::uint64_t> N = base::env::count("VISTRAL_PERF", kIntervaloPorDefecto);
  return N;
}
std::optional<std::uint64_t> boundary_hint() {
  static const std::optional<std::uint64_t> N = base::env::count("VISTRAL_BOUNDARY_HINT", kHintPorDefecto);
  return N;
}
double umbral_ms() {
  static const double MS = base::env::f64("VISTRAL_UI_SLOW_MS", kUmbralMsPorDefecto);
  return MS;
}
double umbral_view_ms() {
  static const double MS = base::env::f64("VISTRAL_UI_SLOW_VIEW_MS", kUmbralViewMsPorDefecto);
  return MS;
}
bool sonda_teclas_activa() {
  static const bool ON = base::env::not_zero("VISTRAL_DEBUG_KEY");
  return ON;
}
bool click_diag_enabled() {
  static const bool ON = base::env::present("VORDA_CLICK_DIAG");
  return ON;
}
bool over_debug() {
  static const bool ON = base::env::present("VISTRAL_DEBUG_OVER");
  return ON;
}
bool over_nocache() {
  static const bool ON = base::env::present("VISTRAL_OVER_NOCACHE");
  return ON;
}
bool over_fullframe() {
  static const bool ON = base::env::present("VISTRAL_OVER_FULLFRAME");
  return ON;
}
bool skip_habilitado() {
  static const bool ON = base::env::present("VISTRAL_SKIP");
  return ON;
}
bool over_off() {
  static const bool ON = base::env::present("VISTRAL_OVER_OFF");
  return ON;
}
bool notificar_present() {
  static const bool ACTIVO = base::env::frame_switch("VISTRAL_FRAME_CALLBACK");
  return ACTIVO;
}
bool modo_vsync_activo() {
  static const bool ACTIVO = base::env::frame_switch("VISTRAL_VSYNC_FRAMES");
  return ACTIVO;
}

// ---- Process-wide values ----

std::atomic<std::uint64_t> RETENIDOS{0};
std::atomic<std::uint64_t> OMITIDOS{0};
std::atomic<std::uint64_t> PARCIALES{0};
std::atomic<std::uint64_t> PIXELES_PARCIALES{0};
std::atomic<std::uint64_t> OCLUIDOS{0};

namespace {

// Two flags are needed: CENSO_HECHO is claimed before the count is made, CENSO_LISTO is raised
// once the numbers are in place. With one flag a report could print zeros while the census is
// still running.
std::atomic<bool> CENSO_HECHO{false};
std::atomic<bool> CENSO_LISTO{false};
std::atomic<std::uint64_t> CENSO_NODOS{0};
std::atomic<std::uint64_t> CENSO_RAROS{0};
std::atomic<std::uint64_t> TAM_VIEW{0};
// The counters as they stood at the last report. The next report prints the growth since then, not
// the running totals.
std::atomic<std::uint64_t> RETENIDOS_PREVIO{0};
std::atomic<std::uint64_t> OCLUIDOS_PREVIO{0};

// Per-thread values of the UI thread.
thread_local std::optional<Reloj::time_point> FIN_PREVIO;
// Microseconds gathered by CronometroOtros since the last finished frame. despues_de_present moves
// the sum into its sample and sets it back to zero.
thread_local double OTROS = 0.0;
// Samples waiting for a report. The vector belongs to the thread, so samples submitted from two
// threads would fill two separate buffers.
thread_local std::vector<FrameSample> BUF;
thread_local std::uint64_t CUADROS_HINT = 0;

double micros(Reloj::duration d) { return std::chrono::duration<double, std::micro>(d).count(); }

struct Stats {
  double media = 0.0;
  double p95 = 0.0;
};

// The mean and the value at index min(floor(0.95 n), n - 1) of the sorted values.
template <class F>
Stats stats(std::span<const FrameSample> samples, F field) {
  // Needs at least one sample: with none, the index below would point into an empty vector.
  // Example: for n = 50, 0.95 * 50 = 47.5 gives index 47, the 48th smallest value; for n = 10 it
  // gives 9, the largest one.
  std::vector<double> v;
  v.reserve(samples.size());
  for (const FrameSample& s : samples) v.push_back(static_cast<double>(field(s)));
  std::sort(v.begin(), v.end());
  double sum = 0.0;
  for (double x : v) sum += x;
  const std::size_t n = v.size();
  const auto idx = std::min(static_cast<std::size_t>(std::floor(0.95 * static_cast<double>(n))), n - 1);
  return {sum / static_cast<double>(n), v[idx]};
}

template <class F>
double media(std::span<const FrameSample> samples, F field) {
  return stats(samples, field).media;
}

template <class F>
std::size_t cuantos(std::span<const FrameSample> samples, F pred) {
  return static_cast<std::size_t>(std::count_if(samples.begin(), samples.end(), pred));
}

// Growth of a counter, held at 0 if it went backwards. A plain unsigned subtraction such as 3 - 5
// would wrap to a huge number and spoil the means.
std::uint64_t crecimiento(std::uint64_t ahora, std::uint64_t antes) { return ahora > antes ? ahora - antes : 0; }

}  // namespace

// True for the first caller in the process and false from then on, since nothing clears the flag.
// Whoever gets true is expected to count the nodes and hand the result to set_censo.
bool tomar_censo() { return !CENSO_HECHO.exchange(true); }

// The ready flag goes last: a report that sees it set is then sure to see both numbers.
void set_censo(std::uint64_t nodos, std::uint64_t raros) {
  CENSO_NODOS.store(nodos);
  CENSO_RAROS.store(raros);
  CENSO_LISTO.store(true);
}

void set_tam_view(std::uint64_t bytes) { TAM_VIEW.store(bytes); }

double otros_us() { return OTROS; }
std::size_t pendientes() { return BUF.size(); }

// ---- The report line ----

std::string linea_reporte(std::span<const FrameSample> samples, const Contexto& cx) {
  const std::size_t n = samples.size();
  // The node count printed is the largest of the window, not the mean.
  std::uint64_t max_nodes = 0;
  for (const FrameSample& s : samples) max_nodes = std::max(max_nodes, s.nodes);

  std::string censo;
  if (cx.censo) {
    // A census of zero nodes gives a share of 0 instead of a division by zero. Example: 30 rare
    // nodes of 120 print as rare=30/120(25%).
    const double share = cx.censo->nodos == 0 ? 0.0
                                                : static_cast<double>(cx.censo->raros) * 100.0 /
                                                      static_cast<double>(cx.censo->nodos);
    censo = fmt::format(" rare={}/{}({:.0f}%)", cx.censo->raros, cx.censo->nodos, share);
  }

  const Stats total = stats(samples, [](const FrameSample& s) { return s.total; });
  const Stats view = stats(samples, [](const FrameSample& s) { return s.view; });
  const Stats mount = stats(samples, [](const FrameSample& s) { return s.mount; });
  const Stats layout = stats(samples, [](const FrameSample& s) { return s.layout; });
  const Stats paint = stats(samples, [](const FrameSample& s) { return s.paint; });
  const Stats raster = stats(samples, [](const FrameSample& s) { return s.raster; });
  const Stats gpu = stats(samples, [](const FrameSample& s) { return s.gpu; });
  const Stats present = stats(samples, [](const FrameSample& s) { return s.present; });
  const Stats entre = stats(samples, [](const FrameSample& s) { return s.entre; });
  const Stats acquire = stats(samples, [](const FrameSample& s) { return s.acquire; });
  const double eventos = media(samples, [](const FrameSample& s) { return s.eventos; });
  // Time between frames that no event timer accounts for. The timers can add up to more than the
  // gap, so the difference stops at 0.
  const double ocio = std::max(entre.media - eventos, 0.0);
  // Mean wall time of a whole frame cycle, as total starts only after acquire. Example: entre 5000
  // + acquire 300 + total 3033 = 8333 µs, which is 120.0 fps. A window without any measured time
  // prints 0 fps.
  const double pared = entre.media + acquire.media + total.media;
  const double fps = pared > 0.0 ? 1'000'000.0 / pared : 0.0;

  // The placeholders are numbered because n ({0}) and the mean total ({4}) appear more than once.
  // Adding or moving an argument shifts the numbers of those after it, so text and list must be
  // changed together.
  std::string out = fmt::format(
      "[vistral-perf] n={0} nodes={1} View={2}B{3} | total {4:.0f}/{5:.0f} | view {6:.0f}/{7:.0f} "
      "mount {8:.0f}/{9:.0f} layout {10:.0f}/{11:.0f} paint {12:.0f}/{13:.0f} raster {14:.0f}/{15:.0f} "
      "gpu {16:.0f}/{17:.0f} present {18:.0f}/{19:.0f} µs (media/p95) | pared {20:.0f} = entre {21:.0f}/{22:.0f} "
      "(eventos {23:.0f} + ocio {24:.0f}) + acquire {25:.0f}/{26:.0f} + total {4:.0f} ⇒ {27:.1f} fps | "
      "layout-reuso {28}/{0} mount-reciclo {29}/{0} layout-reciclo {30}/{0}",
      n, max_nodes, cx.tam_view, censo, total.media, total.p95, view.media, view.p95, mount.media, mount.p95,
      layout.media, layout.p95, paint.media, paint.p95, raster.media, raster.p95, gpu.media, gpu.p95,
      present.media, present.p95, pared, entre.media, entre.p95, eventos, ocio, acquire.media, acquire.p95, fps,
      cuantos(samples, [](const FrameSample& s) { return s.layout_reused; }),
      cuantos(samples, [](const FrameSample& s) { return s.mount_recycled; }),
      cuantos(samples, [](const FrameSample& s) { return s.layout_recycled; }));

  // From here on a section is added only when it has something to tell, which keeps the line short
  // for views that do not use the feature.
  const std::size_t salteados = cuantos(samples, [](const FrameSample& s) { return s.skipped; });
  if (salteados + cx.retenidos + cx.ocluidos != 0)
    out += fmt::format(" | salteados {}/{} retenidos {} tapados {}", salteados, n, cx.retenidos, cx.ocluidos);

  // The samples carry running totals of the boundary cache, so the window's share is last minus
  // first: 160 hits at the end and 100 at the start print as 60. A window of one sample gives 0
  // and no section.
  const std::uint64_t hits = crecimiento(samples.back().boundary_hits, samples.front().boundary_hits);
  const std::uint64_t miss = crecimiento(samples.back().boundary_misses, samples.front().boundary_misses);
  if (hits + miss != 0) out += fmt::format(" | boundary {} hits / {} miss", hits, miss);

  const double over_paint = media(samples, [](const FrameSample& s) { return s.over_paint; });
  const double over_tex = media(samples, [](const FrameSample& s) { return s.over_tex; });
  const double over_raster = media(samples, [](const FrameSample& s) { return s.over_raster; });
  const double submit = media(samples, [](const FrameSample& s) { return s.submit; });
  if (over_paint + over_tex + over_raster + submit > 0.0)
    out += fmt::format(" | over-paint {:.0f} over-tex {:.0f} over-raster {:.0f} over-cache {}/{} submit {:.0f}",
                       over_paint, over_tex, over_raster,
                       cuantos(samples, [](const FrameSample& s) { return s.over_cache_hit; }), n, submit);

  // The process-wide allocation total stands for whether counting is compiled in: zero means the
  // per-frame figures would be zeros too, so the line says n/a instead.
  if (cx.asignaciones == 0) {
    out += " | alloc n/a (--features vistral-ui/perf-alloc)";
  } else {
    const Stats a = stats(samples, [](const FrameSample& s) { return s.allocs.total; });
    const double kb = media(samples, [](const FrameSample& s) { return s.bytes.total; }) / 1024.0;
    // Pairs a phase's mean number of allocations with its mean size in KB.
    const auto fase = [&](auto a_of, auto b_of) {
      return std::pair{media(samples, a_of), media(samples, b_of) / 1024.0};
    };
    const auto v = fase([](const FrameSample& s) { return s.allocs.view; },
                        [](const FrameSample& s) { return s.bytes.view; });
    const auto m = fase([](const FrameSample& s) { return s.allocs.mount; },
                        [](const FrameSample& s) { return s.bytes.mount; });
    const auto l = fase([](const FrameSample& s) { return s.allocs.layout; },
                        [](const FrameSample& s) { return s.bytes.layout; });
    const auto p = fase([](const FrameSample& s) { return s.allocs.paint; },
                        [](const FrameSample& s) { return s.bytes.paint; });
    // What the four phases do not explain. Allocations made during raster, gpu and present end up
    // here, since those phases record time alone. The floor of 0 hides small negative rounding
    // remainders.
    const double resto_a = std::max(a.media - v.first - m.first - l.first - p.first, 0.0);
    const double resto_k = std::max(kb - v.second - m.second - l.second - p.second, 0.0);
    out += fmt::format(
        " | alloc {:.0f}/{:.0f} ({:.0f} KB) [view {:.0f}·{:.0f}K mount {:.0f}·{:.0f}K layout {:.0f}·{:.0f}K "
        "paint {:.0f}·{:.0f}K resto {:.0f}·{:.0f}K]",
        a.media, a.p95, kb, v.first, v.second, m.first, m.second, l.first, l.second, p.first, p.second, resto_a,
        resto_k);
  }
  return out;
}

void report(std::span<const FrameSample> samples, std::size_t n) {
  // The report line takes front() and back() of the samples and a percentile of them, so an empty
  // window must stop here.
  if (samples.empty() || n == 0) return;
  samples = samples.first(std::min(n, samples.size()));
  Contexto cx;
  cx.tam_view = TAM_VIEW.load();
  if (CENSO_LISTO.load()) cx.censo = Censo{CENSO_NODOS.load(), CENSO_RAROS.load()};
  // Each counter is read once and that same reading becomes the next baseline. Increments arriving
  // in between are left for the next report instead of being lost. Example: a baseline of 40 and a
  // reading of 55 print 15, and the next window starts at 55.
  const std::uint64_t retenidos = RETENIDOS.load();
  const std::uint64_t ocluidos = OCLUIDOS.load();
  cx.retenidos = crecimiento(retenidos, RETENIDOS_PREVIO.load());
  cx.ocluidos = crecimiento(ocluidos, OCLUIDOS_PREVIO.load());
  RETENIDOS_PREVIO.store(retenidos);
  OCLUIDOS_PREVIO.store(ocluidos);
  cx.asignaciones = alloc::ASIGNACIONES.load(std::memory_order_relaxed);
  vistral_hal::aviso::escribir(linea_reporte(samples, cx));
}

void submit(const FrameSample& sample) {
  const auto n = interval();
  if (!n) return;
  // The buffer fills up to the interval and is then reported and emptied, so windows do not
  // overlap. With an interval of 60, the 60th sample triggers the line.
  BUF.push_back(sample);
  if (BUF.size() >= *n) {
    report(BUF, BUF.size());
    BUF.clear();
  }
}

// ---- Boundary hints ----

std::string texto_boundaries(std::span<const sug::SugerenciaBoundary> sugerencias) {
  std::uint64_t nodos = 0;
  for (const auto& s : sugerencias) nodos += s.nodos;
  std::string out = fmt::format(
      "[vistral] {} subárbol(es) quieto(s), {} nodos que se repintan de gusto — poneles .repaint_boundary(clave):\n",
      sugerencias.size(), nodos);
  for (const auto& s : sugerencias) {
    out += sug::describir(s);
    out += '\n';
  }
  return out;
}

void reportar_boundaries(std::span<const sug::SugerenciaBoundary> sugerencias, std::uint64_t n) {
  // Counts calls and lets one in n through: with n = 3 two calls return here and the third
  // reports. Writing it as a sum keeps n = 0 from wrapping; both 0 and 1 report at each call.
  if (CUADROS_HINT + 1 < n) {
    ++CUADROS_HINT;
    return;
  }
  // The count starts over even if there is nothing to suggest, so the next look is a full n calls
  // away.
  CUADROS_HINT = 0;
  if (sugerencias.empty()) return;
  const std::string text = texto_boundaries(sugerencias);
  std::fwrite(text.data(), 1, text.size(), stdout);
  // Without the flush the text could sit in the buffer for long when stdout is a pipe or a file.
  std::fflush(stdout);
}

// ---- Clocks ----

CronometroOtros::CronometroOtros(bool medir) {
  // With measuring off the start stays empty and the destructor adds nothing.
  if (medir && interval()) inicio_ = Reloj::now();
}

CronometroOtros::~CronometroOtros() {
  // Adds the life of this object to the thread's sum. Nested timers would count the inner stretch
  // twice, and one destroyed on another thread would add to a sum that the UI thread's samples do
  // not read.
  if (inicio_) OTROS += micros(Reloj::now() - *inicio_);
}

// Moves the end-of-frame mark without submitting a sample, so the next frame's gap is measured
// from here.
void marcar_fin_present() {
  if (interval()) FIN_PREVIO = Reloj::now();
}

// The switch is read once per frame object. The calls belong in the order inicio, adquirido,
// fin_de for each phase, antes_de_present, despues_de_present, as each one measures from a mark
// left by an earlier one.
MedicionCuadro::MedicionCuadro() : activa_(interval().has_value()) {}

void MedicionCuadro::inicio() {
  if (!activa_) return;
  inicio_ = Reloj::now();
  // The first frame has no previous end to measure from and reports a gap of 0.
  entre_ = FIN_PREVIO ? micros(inicio_ - *FIN_PREVIO) : 0.0;
}

void MedicionCuadro::adquirido() {
  if (!activa_) return;
  marca_ = Reloj::now();
  // The total is counted from here, after the acquire wait, which is reported apart. marca_ moves
  // on with each phase while vista_ stays put.
  vista_ = marca_;
  s_.acquire = micros(marca_ - inicio_);
  // One copy advances with each phase to give its share; the other keeps the frame's start for the
  // total.
  asig_inicio_ = asig_ = alloc::ASIGNACIONES.load(std::memory_order_relaxed);
  bytes_inicio_ = bytes_ = alloc::BYTES.load(std::memory_order_relaxed);
}

// Charges everything since the last mark to the given phase. Phases must therefore be closed in
// the order they run: one that is not closed has its time and allocations added to the next.
// Example: a mark at 100 µs and a call at 350 µs record 250 µs.
void MedicionCuadro::fin_de(Fase fase) {
  if (!activa_) return;
  const Instante ahora = Reloj::now();
  const double us = micros(ahora - marca_);
  marca_ = ahora;
  const std::uint64_t a = alloc::ASIGNACIONES.load(std::memory_order_relaxed);
  const std::uint64_t b = alloc::BYTES.load(std::memory_order_relaxed);
  const std::uint64_t da = crecimiento(a, asig_);
  const std::uint64_t db = crecimiento(b, bytes_);
  asig_ = a;
  bytes_ = b;
  switch (fase) {
    case Fase::View:
      s_.view = us, s_.allocs.view = da, s_.bytes.view = db;
      break;
    case Fase::Mount:
      s_.mount = us, s_.allocs.mount = da, s_.bytes.mount = db;
      break;
    case Fase::Layout:
      s_.layout = us, s_.allocs.layout = da, s_.bytes.layout = db;
      break;
    case Fase::Paint:
      s_.paint = us, s_.allocs.paint = da, s_.bytes.paint = db;
      break;
    // Only the time is kept for raster and gpu, but the allocation marks above have moved on all
    // the same, so the next phase does not inherit their counts.
    case Fase::Raster:
      s_.raster = us;
      break;
    case Fase::Gpu:
      s_.gpu = us;
      break;
  }
}

void MedicionCuadro::antes_de_present() {
  if (!activa_) return;
  // Closing the gpu phase here leaves the mark at the start of present, from which
  // despues_de_present measures it.
  fin_de(Fase::Gpu);
}

// Takes the caller's sample and overwrites its timings and allocation figures; the other fields,
// such as nodes and the reuse flags, pass through as given.
void MedicionCuadro::despues_de_present(FrameSample sample) {
  if (!activa_) return;
  const Instante fin = Reloj::now();
  FIN_PREVIO = fin;
  sample.view = s_.view;
  sample.mount = s_.mount;
  sample.layout = s_.layout;
  sample.paint = s_.paint;
  sample.raster = s_.raster;
  sample.gpu = s_.gpu;
  sample.present = micros(fin - marca_);
  sample.acquire = s_.acquire;
  sample.entre = entre_;
  // Events handled since the previous sample belong to the gap before this frame. The sum is
  // cleared at once so that they are not charged to the next frame as well.
  sample.eventos = OTROS;
  OTROS = 0.0;
  sample.total = micros(fin - vista_);
  sample.allocs.view = s_.allocs.view;
  sample.allocs.mount = s_.allocs.mount;
  sample.allocs.layout = s_.allocs.layout;
  sample.allocs.paint = s_.allocs.paint;
  // Measured from the frame's start up to this point, so it also covers what raster, gpu and
  // present allocated.
  sample.allocs.total = crecimiento(alloc::ASIGNACIONES.load(std::memory_order_relaxed), asig_inicio_);
  sample.bytes.view = s_.bytes.view;
  sample.bytes.mount = s_.bytes.mount;
  sample.bytes.layout = s_.bytes.layout;
  sample.bytes.paint = s_.bytes.paint;
  sample.bytes.total = crecimiento(alloc::BYTES.load(std::memory_order_relaxed), bytes_inicio_);
  submit(sample);
}

}  // namespace vistral_ui::eventloop::perf
