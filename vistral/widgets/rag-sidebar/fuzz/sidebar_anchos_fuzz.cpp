// libFuzzer target: the widths-file reader must take any bytes without crashing; what it finds
// lies within 150 … 680, and a width it writes into any text reads back exactly.
// Run: scripts/fuzz sidebar_anchos_fuzz [seconds]
#include <base/unicode.hpp>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "vistral_widget_rag_sidebar/persistencia.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  namespace pe = vistral_widget_rag_sidebar::persistencia;
  const std::string_view texto(reinterpret_cast<const char*>(data), size);
  // What `ancho` does with a file's bytes once it has them.
  for (const std::string_view clave : {"izq", "der"}) {
    if (!base::is_valid_utf8(texto)) break;
    if (const auto w = pe::ancho_en_texto(texto, clave); w && !(*w >= 150.0f && *w <= 680.0f)) std::abort();
  }
  // The first four bytes as a width written into the rest.
  if (size >= 4) {
    float w;
    std::memcpy(&w, data, 4);
    const std::string nuevo = pe::texto_con_ancho(texto.substr(4), "izq", w);
    const auto leido = pe::ancho_en_texto(nuevo, "izq");
    if (!leido || *leido < 150.0f || *leido > 680.0f) std::abort();
    if (w == w && w >= 150.0f && w <= 680.0f && *leido != w) std::abort();
  }
  return 0;
}
