// The layer probe: how deep the layers of the painted ranges nest, summarised once a second.
#include <algorithm>
#include <chrono>
#include <string>

#include <fmt/format.h>

#include "base/env.hpp"
#include "vistral_compositor/render/medicion.hpp"
#include "vistral_hal/aviso.hpp"

namespace vistral_compositor::render::medicion {

namespace reporte_capas {
// One entry per distinct largo, guarded by its mutex and emptied after each summary; PICO is kept
// across summaries.
Formas FORMAS;
std::atomic<std::uint64_t> PICO{0};
std::atomic<std::int64_t> T0{0};
std::atomic<std::uint64_t> ULTIMO_MS{0};
}  // namespace reporte_capas

bool sonda_capas_activa() {
  // Read once, on the first call; later changes to the variable have no effect.
  static const bool on = base::env::not_zero("VISTRAL_DEBUG_CAPAS");
  return on;
}

void reportar_capas(std::uint64_t profundidad, std::uint64_t imagenes, std::uint64_t nodos_imagen,
                    std::uint64_t largo) {
  using namespace reporte_capas;
  // Held until return, so no other report can touch the list while it is sorted, written out and
  // cleared.
  std::lock_guard lock(FORMAS.mutex);

  auto& lista = FORMAS.lista;
  auto it = std::find_if(lista.begin(), lista.end(), [&](const Forma& f) { return f.largo == largo; });
  if (it == lista.end()) {
    lista.push_back(Forma{largo, 1, imagenes, nodos_imagen, profundidad});
  } else {
    ++it->reportes;
    it->imagenes += imagenes;
    it->nodos_imagen += nodos_imagen;
    // The counts above add up, but depth keeps the deepest report.
    it->profundidad = std::max(it->profundidad, profundidad);
  }

  std::uint64_t pico = PICO.load();
  // A failed exchange reloads pico, so the loop ends once the stored peak is at least this depth.
  while (pico < profundidad && !PICO.compare_exchange_weak(pico, profundidad)) {
  }

  const std::int64_t now = std::chrono::duration_cast<std::chrono::nanoseconds>(
                               std::chrono::steady_clock::now().time_since_epoch())
                               .count();
  std::int64_t t0 = 0;
  // When T0 is already set, the failed exchange loads its value into t0.
  if (T0.compare_exchange_strong(t0, now)) t0 = now;  // the first report sets it
  const auto ms = static_cast<std::uint64_t>(std::max<std::int64_t>(now - t0, 0) / 1'000'000);
  // The min keeps the unsigned subtraction from wrapping. With the last summary at 600 ms, a
  // report at 1500 returns here (900) and one at 1600 goes on.
  if (ms - std::min(ms, ULTIMO_MS.load()) <= 999) return;
  ULTIMO_MS.store(ms);

  // Most reported first; ties keep the order in which they were first seen.
  std::stable_sort(lista.begin(), lista.end(),
                   [](const Forma& a, const Forma& b) { return a.reportes > b.reportes; });
  std::string line = "vistral-capas · en 1s por árbol: ";
  for (std::size_t i = 0; i < lista.size(); ++i) {
    const Forma& f = lista[i];
    if (i > 0) line += " | ";
    line += fmt::format("{}n×{} img {}/{} prof {}", f.largo, f.reportes, f.imagenes,
                        f.nodos_imagen, f.profundidad);
  }
  line += fmt::format(" · pico histórico {}", PICO.load());
  vistral_hal::aviso::escribir(line);
  lista.clear();
}

}  // namespace vistral_compositor::render::medicion
