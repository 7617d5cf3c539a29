#pragma once
// A seam for tests: a measurer installed here replaces the typesetters in every measurement of
// this library (`medir_crudo`, `ancho_con_ts` and what is built on them), so pixel arithmetic can
// be checked exactly. Per thread; not part of the public interface.
#include <optional>
#include <string>
#include <string_view>

namespace vistral_widget_text_input::detail {

// (text, size, family) → width on one line, trailing white space left out.
using Medidor = float (*)(std::string_view text, float size, const std::optional<std::string>& family);

// The measurer in use on this thread, or null for the typesetters.
Medidor medidor_instalado();
void instalar_medidor(Medidor m);

// Installs a measurer for the scope.
class ConMedidor {
 public:
  explicit ConMedidor(Medidor m) : previo_(medidor_instalado()) { instalar_medidor(m); }
  ~ConMedidor() { instalar_medidor(previo_); }
  ConMedidor(const ConMedidor&) = delete;
  ConMedidor& operator=(const ConMedidor&) = delete;

 private:
  Medidor previo_;
};

}  // namespace vistral_widget_text_input::detail
