#include "format/cable.hpp"

namespace format::cable {

base::Digest hash(std::span<const std::uint8_t> bytes) { return base::blake3(bytes); }

}  // namespace format::cable
