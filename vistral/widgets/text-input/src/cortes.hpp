#pragma once
// Many cuts of one text measured the way `medir_crudo` measures each of them alone: through the
// installed test measurer when there is one, otherwise from one shaping of the whole text.
#include <cstddef>
#include <optional>
#include <string_view>

#include "vistral_text/cuts.hpp"
#include "vistral_widget_text_input/medir.hpp"

namespace vistral_widget_text_input::detail {

class Cortes {
 public:
  // `text` and `m` must outlive the object.
  Cortes(std::string_view text, const Metricas& m);
  // medir_crudo of bytes [from, to) of the text.
  float ancho(std::size_t from, std::size_t to);
  // medir_crudo of the first `to` bytes of the text followed by `cola`.
  float ancho_con_cola(std::size_t to, std::string_view cola);
  // medir_crudo of the whole text.
  float entero();

 private:
  std::string_view text_;
  const Metricas* m_;
  std::optional<vistral_text::CutWidths> cuts_;
};

}  // namespace vistral_widget_text_input::detail
