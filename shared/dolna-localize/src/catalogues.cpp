/*
 * Gives the Fluent texts linked into the program as byte arrays a fixed table of locale names and
 * text views.
 */
#include "catalogues.hpp"

#include <cstddef>

extern const unsigned char dolna_localize_ftl_es_pe[];
extern const std::size_t dolna_localize_ftl_es_pe_size;
extern const unsigned char dolna_localize_ftl_qu_pe[];
extern const std::size_t dolna_localize_ftl_qu_pe_size;
extern const unsigned char dolna_localize_ftl_en_us[];
extern const std::size_t dolna_localize_ftl_en_us_size;

namespace dolna_localize {
namespace {

std::string_view view(const unsigned char* bytes, std::size_t size) {
  return {reinterpret_cast<const char*>(bytes), size};
}

}  // namespace

const std::array<BuiltinCatalogue, 3>& builtin_catalogues() {
  // Built once, on the first call, even when several threads make it together. The views point
  // into arrays of static storage, so nothing is copied and they stay valid.
  static const std::array<BuiltinCatalogue, 3> table{{
      {"es-PE", view(dolna_localize_ftl_es_pe, dolna_localize_ftl_es_pe_size)},
      {"qu-PE", view(dolna_localize_ftl_qu_pe, dolna_localize_ftl_qu_pe_size)},
      {"en-US", view(dolna_localize_ftl_en_us, dolna_localize_ftl_en_us_size)},
  }};
  return table;
}

}  // namespace dolna_localize
