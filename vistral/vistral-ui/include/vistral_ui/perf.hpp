#pragma once
// The runtime's diagnostics switches, each read from its environment variable once per process,
// and the performance report: one sample per full frame, a summary line every N full frames,
// and the repaint-boundary hints.
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>

#include "vistral_compositor/sugerencia.hpp"

namespace vistral_ui::eventloop::perf {

// ---- Switches ----
std::optional<std::uint64_t> interval();       // VISTRAL_PERF: report every N full frames
std::optional<std::uint64_t> boundary_hint();  // VISTRAL_BOUNDARY_HINT: hints every N frames
double umbral_ms();                            // VISTRAL_UI_SLOW_MS (100)
double umbral_view_ms();                       // VISTRAL_UI_SLOW_VIEW_MS (1000 / 60)
bool sonda_teclas_activa();                    // VISTRAL_DEBUG_KEY
bool click_diag_enabled();                     // VORDA_CLICK_DIAG
bool over_debug();                             // VISTRAL_DEBUG_OVER
bool over_nocache();                           // VISTRAL_OVER_NOCACHE
bool over_fullframe();                         // VISTRAL_OVER_FULLFRAME
bool skip_habilitado();                        // VISTRAL_SKIP
bool over_off();                               // VISTRAL_OVER_OFF
bool notificar_present();                      // VISTRAL_FRAME_CALLBACK
bool modo_vsync_activo();                      // VISTRAL_VSYNC_FRAMES

inline constexpr std::uint64_t kIntervaloPorDefecto = 60;
inline constexpr std::uint64_t kHintPorDefecto = 120;
inline constexpr double kUmbralMsPorDefecto = 100.0;
inline constexpr double kUmbralViewMsPorDefecto = 1000.0 / 60.0;

// ---- Process-wide counters ----
// Frames that took the fast path, and frames skipped because the window was covered.
extern std::atomic<std::uint64_t> RETENIDOS;
extern std::atomic<std::uint64_t> OCLUIDOS;
// Full frames that ended after the fingerprint: the window already showed their picture.
extern std::atomic<std::uint64_t> OMITIDOS;
// Full frames drawn only where they differ from the picture the window showed, and the pixels
// they drew.
extern std::atomic<std::uint64_t> PARCIALES;
extern std::atomic<std::uint64_t> PIXELES_PARCIALES;

struct Censo {
  std::uint64_t nodos = 0;
  std::uint64_t raros = 0;  // nodes with rare attributes
};

// The census is taken once per process: true for the first caller only.
bool tomar_censo();
void set_censo(std::uint64_t nodos, std::uint64_t raros);
void set_tam_view(std::uint64_t bytes);

// ---- Samples ----
struct Asignaciones {
  std::uint64_t total = 0;
  std::uint64_t view = 0;
  std::uint64_t mount = 0;
  std::uint64_t layout = 0;
  std::uint64_t paint = 0;
};

// One full frame; times in microseconds.
struct FrameSample {
  double view = 0.0;
  double mount = 0.0;
  double layout = 0.0;
  double paint = 0.0;
  double raster = 0.0;
  double gpu = 0.0;
  double over_paint = 0.0;
  double over_tex = 0.0;
  double over_raster = 0.0;
  double submit = 0.0;
  double present = 0.0;
  double acquire = 0.0;
  double entre = 0.0;
  double eventos = 0.0;
  double total = 0.0;
  std::uint64_t nodes = 0;
  std::uint64_t boundary_hits = 0;
  std::uint64_t boundary_misses = 0;
  Asignaciones allocs;
  Asignaciones bytes;
  bool over_cache_hit = false;
  bool skipped = false;
  bool layout_reused = false;
  bool mount_recycled = false;
  bool layout_recycled = false;
};

// Appends the sample while the report is on; every N samples writes the report line.
void submit(const FrameSample& sample);
// Writes the report line of these samples and remembers the counters it showed.
void report(std::span<const FrameSample> samples, std::size_t n);

// What a report line shows besides its samples.
struct Contexto {
  std::uint64_t tam_view = 0;
  std::optional<Censo> censo;
  std::uint64_t retenidos = 0;      // growth since the previous report
  std::uint64_t ocluidos = 0;
  std::uint64_t asignaciones = 0;   // the process-wide allocation count; 0 without the allocator
};
// The report line of `samples` (not empty).
std::string linea_reporte(std::span<const FrameSample> samples, const Contexto& contexto);

// Repaint-boundary hints: on every `n`-th call, the suggestions (when there are any) go to
// standard output as a header and one line each.
void reportar_boundaries(std::span<const vistral_compositor::sugerencia::SugerenciaBoundary> sugerencias,
                         std::uint64_t n);
// The text those calls print for these suggestions, with its line feeds.
std::string texto_boundaries(std::span<const vistral_compositor::sugerencia::SugerenciaBoundary> sugerencias);

// ---- Clocks of the UI thread ----

// Adds its lifetime, in microseconds, to the thread's event-handling total while the report is
// on; free otherwise.
class CronometroOtros {
 public:
  // `medir` false: a stopwatch that measures nothing (a redraw request is a frame, not an event).
  explicit CronometroOtros(bool medir = true);
  ~CronometroOtros();
  CronometroOtros(const CronometroOtros&) = delete;
  CronometroOtros& operator=(const CronometroOtros&) = delete;

 private:
  std::optional<std::chrono::steady_clock::time_point> inicio_;
};

// The end of the last present (fast or full path), while the report is on.
void marcar_fin_present();

// The phases of one full frame. Inert (no clock is read) while the report is off.
class MedicionCuadro {
 public:
  enum class Fase : std::uint8_t { View, Mount, Layout, Paint, Raster, Gpu };

  MedicionCuadro();
  bool activa() const { return activa_; }
  // The frame starts (before acquisition).
  void inicio();
  // The frame was acquired; the view phase starts.
  void adquirido();
  // `fase` ended (and the next one starts).
  void fin_de(Fase fase);
  // Present starts; the GPU phase ended.
  void antes_de_present();
  // Present ended: the sample is completed and submitted.
  void despues_de_present(FrameSample sample);

 private:
  using Instante = std::chrono::steady_clock::time_point;
  bool activa_ = false;
  Instante inicio_{};
  Instante marca_{};
  Instante vista_{};
  double entre_ = 0.0;
  FrameSample s_;
  std::uint64_t asig_ = 0;
  std::uint64_t bytes_ = 0;
  std::uint64_t asig_inicio_ = 0;
  std::uint64_t bytes_inicio_ = 0;
};

// The thread's event-handling total so far (microseconds), and the samples waiting for the next
// report line; for tests.
double otros_us();
std::size_t pendientes();

}  // namespace vistral_ui::eventloop::perf
