/*
 * Finds subtrees whose content hash stays the same frame after frame and suggests them as repaint
 * boundaries. Each observed frame is one pass over the pre-order node list, which reads the counts
 * of the previous frame and writes those of the current one. Swapping the two maps at the end
 * makes this frame the past of the next, so the pass must run once per frame for the counts to
 * mean frames.
 */
#include "vistral_compositor/sugerencia.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "base/fmt.hpp"
#include "base/unicode.hpp"
#include "render/subarbol.hpp"

namespace vistral_compositor::sugerencia {

void DetectorBoundaries::clear() {
  previo_.clear();
  actual_.clear();
}

std::optional<SugerenciaBoundary> DetectorBoundaries::count_quiet(
    std::span<const MountedNode> nodes, const vistral_layout::ComputedLayout& layout, std::size_t j,
    std::size_t n, std::uint64_t hash) {
  std::uint32_t quiet = 1;
  // The key is the root's index and its end, so a subtree that shifts in the list starts again at
  // 1 even with an equal hash.
  if (auto it = previo_.find({j, n}); it != previo_.end() && it->second.first == hash) {
    quiet = it->second.second + 1;
  }
  // Stored before the threshold test, or the count could never grow up to it.
  actual_[{j, n}] = {hash, quiet};
  if (quiet < minimo_cuadros_) return std::nullopt;
  SugerenciaBoundary s;
  for (std::size_t k = j; k < n; ++k) {
    if (nodes[k].text) {
      s.etiqueta = nodes[k].text->content;
      break;
    }
  }
  s.raiz = j;
  s.nodos = n - j;
  s.rect = layout.get(nodes[j].layout_id).value_or(vistral_layout::Rect{});
  s.cuadros_quieto = quiet;
  return s;
}

std::vector<SugerenciaBoundary> DetectorBoundaries::observar(
    std::span<const MountedNode> nodes, const vistral_layout::ComputedLayout& layout,
    std::optional<std::size_t> hovered, std::optional<std::size_t> pressed) {
  actual_.clear();
  std::vector<SugerenciaBoundary> out;
  // Both stacks hold the ends of subtrees around node j, so an empty stack means no such ancestor.
  std::vector<std::size_t> volatile_ends;
  std::vector<std::size_t> claimed_ends;
  std::vector<std::size_t> scratch;
  for (std::size_t j = 0; j < nodes.size(); ++j) {
    const MountedNode& node = nodes[j];
    // Keeps the range non-empty and inside the list whatever end the node carries.
    const std::size_t n = std::clamp(node.end, j + 1, nodes.size());
    while (!volatile_ends.empty() && volatile_ends.back() <= j) volatile_ends.pop_back();
    while (!claimed_ends.empty() && claimed_ends.back() <= j) claimed_ends.pop_back();

    const bool keyed = node.has_rare() && node.rare().repaint_boundary.has_value();
    if (keyed) {
      claimed_ends.push_back(n);  // already a boundary
    } else if (claimed_ends.empty() && volatile_ends.empty() && !node.over_layer &&
               n - j >= minimo_nodos_ && !render::detail::inside(hovered, j, n) &&
               !render::detail::inside(pressed, j, n)) {
      if (const auto hash = render::detail::recordable_hash(nodes, layout, j, n, scratch)) {
        // Below the threshold nothing is claimed, so smaller subtrees inside are counted in the
        // same frame.
        if (auto s = count_quiet(nodes, layout, j, n, *hash)) {
          out.push_back(std::move(*s));
          claimed_ends.push_back(n);  // nothing inside is suggested too
        }
      }
    }
    // Pushed after the test: a volatile node may be suggested itself, but its descendants may not.
    if (render::detail::is_volatile(node)) volatile_ends.push_back(n);
  }
  // A subtree not counted in this frame is missing from the new past, so its run starts over.
  std::swap(previo_, actual_);
  return out;
}

std::string describir(const SugerenciaBoundary& s) {
  std::string line = fmt::format(
      "  nodo {} · {} nodos · ({},{} {}×{}) · {} cuadros quieto", s.raiz, s.nodos,
      base::fmt_fixed(s.rect.x, 0), base::fmt_fixed(s.rect.y, 0), base::fmt_fixed(s.rect.width, 0),
      base::fmt_fixed(s.rect.height, 0), s.cuadros_quieto);
  if (s.etiqueta) {
    // Cutting at 28 code points instead of bytes cannot split a UTF-8 sequence.
    const std::u32string chars = base::to_u32(*s.etiqueta);
    line += " «" + base::to_utf8(std::u32string_view(chars).substr(0, 28)) + "»";
  }
  return line;
}

}  // namespace vistral_compositor::sugerencia
