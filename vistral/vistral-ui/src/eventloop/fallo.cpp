// Frames the application's views could not be laid out for: said once per kind, so a view that
// stays too deep does not write a line per frame.
#include <fmt/format.h>

#include <array>
#include <atomic>
#include <cstddef>
#include <string_view>

#include "vistral_ui/eventloop.hpp"

namespace vistral_ui::eventloop {

namespace {
constexpr std::array<std::string_view, 4> kQue{"layout", "layout overlay", "layout memo",
                                               "layout layout_builder pasada 1"};
std::array<std::atomic<bool>, kQue.size()> avisado{};
}  // namespace

void aviso_fallo_cuadro(FalloCuadro kind, const vistral_layout::LayoutError& error) {
  const auto i = static_cast<std::size_t>(kind);
  if (i >= kQue.size() || avisado[i].exchange(true)) return;
  aviso_error(fmt::format("vistral-ui · {}: {}; el cuadro no se dibuja y queda el último", kQue[i],
                          error.to_string()));
}

}  // namespace vistral_ui::eventloop
