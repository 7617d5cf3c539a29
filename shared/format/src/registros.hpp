#pragma once
// Readers and writers of records that other modules' records hold.
#include "codec_interno.hpp"
#include "format/firma.hpp"

namespace format::interno {

inline constexpr std::size_t kMinRaizFirmada = 1 + 32 + 64;

void escribir(Escritor& w, const firma::RaizFirmada& r);
firma::RaizFirmada leer_raiz_firmada(Lector& l);

// The fixed 128-byte records (two 32-byte values and a signature): `T` has `dato_1`, `dato_2`
// and `firma`; `registro` names it in the codec's detail ("struct CuadernoFirmado").
template <class T>
std::expected<Bytes, std::string_view> serializar_128(const T& r, std::string_view texto_fallo) {
  return codificar(texto_fallo, [&](Escritor& w) {
    w.fijo(r.dato_1);
    w.fijo(r.dato_2);
    w.fijo(r.firma);
  });
}
template <class T>
std::expected<T, std::string_view> deserializar_128(std::span<const std::uint8_t> bytes, std::string_view texto_fallo,
                                                    std::string_view registro) {
  return decodificar<T>(texto_fallo, bytes, [registro](Lector& l) {
    auto m = l.en(registro);
    T r;
    r.dato_1 = l.arreglo<32>();
    r.dato_2 = l.arreglo<32>();
    r.firma = l.arreglo<64>();
    return r;
  });
}

}  // namespace format::interno
