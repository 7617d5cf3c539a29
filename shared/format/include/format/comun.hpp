#pragma once
// What every record module of the suite's record library shares: the fixed-size values and the
// debugging form of an encoding or decoding failure.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/codec.hpp"

namespace format {

using Bytes32 = std::array<std::uint8_t, 32>;
using Bytes64 = std::array<std::uint8_t, 64>;  // a signature

// Why the compact encoding of a record failed, for logs and debugging. The records' own
// operations turn it into their fixed texts; only the assistant message hands it out as is.
struct ErrorCodec {
  static constexpr std::size_t kProfundidad = 6;

  base::codec::DecodeError causa = base::codec::DecodeError::UnexpectedEnd;
  std::size_t posicion = 0;  // byte offset in the input (reading) or the output (writing)
  // The records being read or written when it failed, outermost first ("struct Manifiesto",
  // "struct EntradaApp"); deeper levels than kProfundidad are not kept.
  std::array<std::string_view, kProfundidad> ruta{};
  std::size_t profundidad = 0;

  bool operator==(const ErrorCodec&) const = default;
};

// "struct Manifiesto > struct EntradaApp: unexpected end of data at byte 12".
std::string to_string(const ErrorCodec& e);

}  // namespace format
