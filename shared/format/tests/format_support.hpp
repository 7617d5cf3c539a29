#pragma once
// Helpers shared by the record library's tests.
#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "format/comun.hpp"

namespace format_test {

using Bytes = std::vector<std::uint8_t>;

inline Bytes bytes_de(std::string_view s) { return Bytes(s.begin(), s.end()); }

inline format::Bytes32 b32(std::uint8_t v) {
  format::Bytes32 b{};
  b.fill(v);
  return b;
}
inline format::Bytes64 b64(std::uint8_t v) {
  format::Bytes64 b{};
  b.fill(v);
  return b;
}

inline Bytes concat(std::initializer_list<std::span<const std::uint8_t>> partes) {
  Bytes out;
  for (auto p : partes) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// b3sum's hexadecimal digest of the bytes (fed on its standard input), or "" when it cannot run.
std::string b3sum(std::span<const std::uint8_t> bytes);

}  // namespace format_test
