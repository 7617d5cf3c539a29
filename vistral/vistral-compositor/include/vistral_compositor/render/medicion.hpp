#pragma once
// Measuring leaves for the layout engine: text leaves with the typesetter, image-like leaves
// from their intrinsic size, everything else as empty. Also the layer probe, which measures
// how deep the layers of each painted range nest.
#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "vistral_compositor/mounted.hpp"
#include "vistral_layout/layout.hpp"
#include "vistral_text/typesetter.hpp"

namespace vistral_compositor::render::medicion {

using vistral_layout::flex::AvailableSpace;
using vistral_layout::flex::Size;

// The size of a text leaf: wrapped at the known width plus one pixel (slack against rounding),
// else at a definite available width, unbounded under max-content or `no_wrap`. The width
// leaves trailing whitespace out when the text was wrapped and counts it when it was not.
Size<float> measure_text_node(vistral_text::Typesetter& typesetter, const TextMeasure& record,
                              std::optional<float> known_width, AvailableSpace available_width);

// What a `path_label` leaf shows in `max_width`: its content on one line, the path shortened
// from its start when the whole is wider.
std::string shown_path_label(vistral_text::Typesetter& typesetter, const TextMeasure& record, float max_width);

// The size of a leaf with an intrinsic size: the known width, else by the available width
// (max-content the natural width, min-content 0, a definite width caps it); the known height,
// else the height that keeps the aspect ratio.
Size<float> measure_intrinsic(const IntrinsicSize& natural, Size<std::optional<float>> known,
                              AvailableSpace available_width);

// The measure callback handed to `LayoutTree::compute_with_measure_reciclando`. It borrows the
// typesetter and the two tables of one mounted tree, which must outlive the layout pass.
class MeasureCallback {
 public:
  MeasureCallback(vistral_text::Typesetter& typesetter, const TextMeasureMap& text_measures,
                  const IntrinsicSizeMap& intrinsic_sizes)
      : typesetter_(&typesetter), texts_(&text_measures), intrinsics_(&intrinsic_sizes) {}
  MeasureCallback(vistral_text::Typesetter& typesetter, const Mounted& mounted)
      : MeasureCallback(typesetter, mounted.text_measures, mounted.intrinsic_sizes) {}

  Size<float> operator()(Size<std::optional<float>> known, Size<AvailableSpace> available,
                         vistral_layout::NodeId id, const void* context,
                         const vistral_layout::Style& style) const;

 private:
  vistral_text::Typesetter* typesetter_;
  const TextMeasureMap* texts_;
  const IntrinsicSizeMap* intrinsics_;
};

// ---- The layer probe ----

// Whether VISTRAL_DEBUG_CAPAS is set to anything but "0"; read once per process.
bool sonda_capas_activa();

// Adds one painted range to the probe: its deepest layer nesting, the images it drew, its nodes
// with an image and its length in nodes. More than 999 ms after the last summary (or the first
// report) it writes one summary line to standard error, the records of that second by number of
// reports, most first, and starts a new second. Safe from any thread.
void reportar_capas(std::uint64_t profundidad, std::uint64_t imagenes, std::uint64_t nodos_imagen,
                    std::uint64_t largo);

// The probe's process-wide state, changed only by reportar_capas.
namespace reporte_capas {
// The ranges of one length painted since the last summary.
struct Forma {
  std::uint64_t largo = 0;
  std::uint64_t reportes = 0;
  std::uint64_t imagenes = 0;
  std::uint64_t nodos_imagen = 0;
  std::uint64_t profundidad = 0;
  bool operator==(const Forma&) const = default;
};
struct Formas {
  std::mutex mutex;
  std::vector<Forma> lista;
};
extern Formas FORMAS;
// The deepest nesting ever reported.
extern std::atomic<std::uint64_t> PICO;
// Steady-clock nanoseconds of the first report; 0 until then.
extern std::atomic<std::int64_t> T0;
// Milliseconds after T0 of the last summary.
extern std::atomic<std::uint64_t> ULTIMO_MS;
}  // namespace reporte_capas

}  // namespace vistral_compositor::render::medicion
