#pragma once
// Readers and writers of records that other modules' records hold.
#include "codec_interno.hpp"
#include "format/firma.hpp"

namespace format::interno {

inline constexpr std::size_t kMinRaizFirmada = 1 + 32 + 64;

void escribir(Escritor& w, const firma::RaizFirmada& r);
firma::RaizFirmada leer_raiz_firmada(Lector& l);

}  // namespace format::interno
