// The watchdog's entry points, its per-place records and its warnings.
#include "vistral_ui/vigia.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>

#include "vistral_hal/aviso.hpp"
#include "vistral_ui/eventloop.hpp"
#include "vistral_ui/perf.hpp"

namespace vistral_ui::eventloop::vigia {

namespace {

using Reloj = std::chrono::steady_clock;

// One set of records for each thread: no lock is needed, and counts made on one thread do not show
// on another.
thread_local Vigia VIGIA;
// Stays true until this thread's first view() over the threshold; fast views leave it set, so the
// cold-start note need not belong to the very first frame.
thread_local bool PRIMER_VIEW = true;

// Converts whole seconds and the remaining nanoseconds apart and then joins them: 1.5 s splits
// into 1 and 500000000 and gives 1500.0.
double ms_desde(Reloj::time_point t0) {
  const auto d = Reloj::now() - t0;
  const auto s = std::chrono::duration_cast<std::chrono::seconds>(d);
  const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(d - s);
  return (static_cast<double>(s.count()) + static_cast<double>(ns.count()) / 1e9) * 1000.0;
}

// The frame rate if this cost were the whole frame: 25 ms gives 40. The lower bound keeps a zero
// time from dividing by zero.
double techo_fps(double ms) { return 1000.0 / std::max(ms, 1e-9); }

}  // namespace

// Returns the record only when a warning is due: the first slow call at a place, or a new worst.
// With a threshold of 100, times of 120, 110 and 150 return the record, null and the record,
// leaving veces at 3 and peor at 150.
Vigia::Registro* Vigia::contar(std::string_view place, double ms, double umbral) {
  // Also false for a threshold that is not a number: timed, never warned about.
  if (!(umbral > 0.0 && ms >= umbral)) return nullptr;
  auto it = sitios_.find(place);
  if (it == sitios_.end()) it = sitios_.emplace(std::string(place), Registro{}).first;
  Registro& r = it->second;
  ++r.veces;
  if (r.veces == 1) {
    r.peor = ms;
    return &r;
  }
  // A tie is no news either, so a place that is steadily slow goes quiet after its worst time.
  if (!(ms > r.peor)) return nullptr;
  r.peor = ms;
  return &r;
}

// contar has already raised veces, so 1 means the first warning, which carries the advice. Later
// ones give the count so far, including the slow calls that were not reported.
std::optional<std::string> Vigia::registrar(std::string_view place, double ms, double umbral) {
  const Registro* r = contar(place, ms, umbral);
  if (r == nullptr) return std::nullopt;
  if (r->veces == 1)
    return fmt::format(
        "vistral: update bloqueó el hilo de UI {:.0f} ms ({}) — el trabajo pesado va a un worker "
        "(ver COMPUTO-FUERA-DEL-HILO-UI.md)",
        ms, place);
  return fmt::format("vistral: update bloqueó el hilo de UI {:.0f} ms ({}) — peor de {} veces en este sitio", ms,
                     place, r->veces);
}

// Shares its records with registrar: a place name passed to both would mix their counts and worst
// times.
std::optional<std::string> Vigia::registrar_vista(std::string_view place, double ms, double umbral) {
  const Registro* r = contar(place, ms, umbral);
  if (r == nullptr) return std::nullopt;
  if (r->veces == 1)
    return fmt::format(
        "vistral: {} tardó {:.1f} ms y corre en CADA cuadro — si la ventana repinta en continuo, eso es un "
        "techo de {:.0f} fps; el trabajo pesado se precomputa en `update` o va a un worker "
        "(ver COMPUTO-FUERA-DEL-HILO-UI.md)",
        place, ms, techo_fps(ms));
  return fmt::format("vistral: {} tardó {:.1f} ms (techo {:.0f} fps) — peor de {} cuadros", place, ms, techo_fps(ms),
                     r->veces);
}

void avisar(std::string_view place, double ms, double umbral) {
  if (auto w = VIGIA.registrar(place, ms, umbral)) vistral_hal::aviso::escribir(*w);
}

void avisar_vista(std::string_view place, double ms, double umbral) {
  if (auto w = VIGIA.registrar_vista(place, ms, umbral)) vistral_hal::aviso::escribir(*w);
}

// Writes without touching VIGIA, so the next slow view is still the first one in the records and
// gets the full advice.
void avisar_vista_primera(std::string_view place, double ms) {
  vistral_hal::aviso::escribir(
      fmt::format("vistral: el primer {} tardó {:.1f} ms — incluye cachés frías (fuentes), así que todavía no dice "
                  "nada sobre el régimen. Si se repite, se avisa de nuevo",
                  place, ms));
}

// Cuts after the last match: "/a/vistral-ui/src/x.cpp" gives "src/x.cpp", and a path without the
// root comes back whole. The result points into the argument's characters and must not outlive
// them.
std::string_view nombre_corto(std::string_view path) {
  constexpr std::string_view kRaiz = "vistral-ui/";
  const auto at = path.rfind(kRaiz);
  return at == std::string_view::npos ? path : path.substr(at + kRaiz.size());
}

double umbral_ms() { return perf::umbral_ms(); }
double umbral_view_ms() { return perf::umbral_view_ms(); }

// The state comes in by value, is changed in place and handed back, so the caller must keep the
// returned one. A threshold of zero or less skips the timing altogether.
AnyState aplicar_update(const AppTable& app, AnyState state, vistral_compositor::AnyMsg message,
                        const HandleCore& handle, std::source_location place) {
  const double umbral = umbral_ms();
  if (umbral <= 0.0) {
    app.update(state, std::move(message), handle);
    return state;
  }
  const auto t0 = Reloj::now();
  app.update(state, std::move(message), handle);
  const double ms = ms_desde(t0);
  // The label is built only for a slow update, and gives each calling line its own record.
  if (ms >= umbral) avisar(fmt::format("{}:{}", nombre_corto(place.file_name()), place.line()), ms, umbral);
  return state;
}

vistral_compositor::ViewNode aplicar_view(const AppTable& app, const AnyState& state) {
  const double umbral = umbral_view_ms();
  if (umbral <= 0.0) return app.view(state);
  const auto t0 = Reloj::now();
  vistral_compositor::ViewNode view = app.view(state);
  const double ms = ms_desde(t0);
  if (ms >= umbral) {
    if (PRIMER_VIEW) {
      PRIMER_VIEW = false;
      avisar_vista_primera("view()", ms);
    } else {
      avisar_vista("view()", ms, umbral);
    }
  }
  return view;
}

// Has no first-time exemption as aplicar_view does: a slow overlay is warned about at once, cold
// caches included.
std::optional<vistral_compositor::ViewNode> aplicar_view_overlay(const AppTable& app, const AnyState& state) {
  const double umbral = umbral_view_ms();
  if (umbral <= 0.0) return app.view_overlay(state);
  const auto t0 = Reloj::now();
  auto view = app.view_overlay(state);
  const double ms = ms_desde(t0);
  if (ms >= umbral) avisar_vista("view_overlay()", ms, umbral);
  return view;
}

// Uses the update threshold but keeps no record, so each slow init is reported. The time is taken
// even with warnings off.
AnyState aplicar_init(const AppTable& app, const HandleCore& handle) {
  const double umbral = umbral_ms();
  const auto t0 = Reloj::now();
  AnyState state = app.init(handle);
  const double ms = ms_desde(t0);
  if (umbral > 0.0 && ms >= umbral)
    vistral_hal::aviso::escribir(fmt::format(
        "vistral: init tardó {:.0f} ms antes del primer cuadro — corre DENTRO de `resumed`, con la ventana ya "
        "creada, así que eso es la ventana congelada (ver COMPUTO-FUERA-DEL-HILO-UI.md)",
        ms));
  return state;
}

}  // namespace vistral_ui::eventloop::vigia
