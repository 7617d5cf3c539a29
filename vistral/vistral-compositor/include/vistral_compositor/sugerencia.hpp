#pragma once
// Boundary suggestions: a diagnostic that watches the mounted tree frame after frame and points
// at large subtrees that stayed unchanged for many frames and have no repaint-boundary key yet.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "vistral_compositor/mounted.hpp"
#include "vistral_layout/layout.hpp"

namespace vistral_compositor::sugerencia {

struct SugerenciaBoundary {
  std::optional<std::string> etiqueta;  // the text of the subtree's first text node
  std::uint64_t raiz = 0;               // index of the subtree root
  std::uint64_t nodos = 0;              // nodes in the subtree
  vistral_layout::Rect rect;            // the root's rectangle, all 0 without one
  std::uint32_t cuadros_quieto = 0;     // consecutive frames without a change
  bool operator==(const SugerenciaBoundary&) const = default;
};

class DetectorBoundaries {
 public:
  static constexpr std::uint64_t kMinimoNodos = 16;
  static constexpr std::uint32_t kMinimoCuadros = 30;

  DetectorBoundaries() = default;
  static DetectorBoundaries make() { return DetectorBoundaries(); }
  static DetectorBoundaries con(std::uint64_t minimo_nodos, std::uint32_t minimo_cuadros) {
    DetectorBoundaries d;
    d.minimo_nodos_ = minimo_nodos;
    d.minimo_cuadros_ = minimo_cuadros;
    return d;
  }

  // Forgets every subtree seen.
  void clear();

  // Observes one frame: every subtree of at least the minimum nodes, without a key, outside
  // claimed and keyed subtrees, not under a layer-pushing or transforming ancestor, without the
  // hovered or pressed node and without uncacheable content, counts the frames its content hash
  // stayed the same (a subtree is known by its root index and end). Those quiet for the minimum
  // frames are suggested, every frame while they stay quiet, outermost first.
  std::vector<SugerenciaBoundary> observar(std::span<const MountedNode> nodes,
                                           const vistral_layout::ComputedLayout& layout,
                                           std::optional<std::size_t> hovered,
                                           std::optional<std::size_t> pressed);

  std::uint64_t minimo_nodos() const { return minimo_nodos_; }
  std::uint32_t minimo_cuadros() const { return minimo_cuadros_; }

 private:
  // Counts the quiet frames of subtree [j, n) with this frame's hash; a suggestion once they
  // reach the minimum.
  std::optional<SugerenciaBoundary> count_quiet(std::span<const MountedNode> nodes,
                                                const vistral_layout::ComputedLayout& layout,
                                                std::size_t j, std::size_t n, std::uint64_t hash);

  struct KeyHash {
    std::size_t operator()(const std::pair<std::size_t, std::size_t>& k) const noexcept {
      return std::hash<std::uint64_t>{}(k.first * 0x9E3779B97F4A7C15ULL ^ k.second);
    }
  };
  using Map = std::unordered_map<std::pair<std::size_t, std::size_t>,
                                 std::pair<std::uint64_t, std::uint32_t>, KeyHash>;
  Map previo_;
  Map actual_;
  std::uint64_t minimo_nodos_ = kMinimoNodos;
  std::uint32_t minimo_cuadros_ = kMinimoCuadros;
};

// "  nodo 3 · 40 nodos · (10,20 300×200) · 30 cuadros quieto «Etiqueta»": the label cut to its
// first 28 characters, left out when there is none.
std::string describir(const SugerenciaBoundary& s);

}  // namespace vistral_compositor::sugerencia
