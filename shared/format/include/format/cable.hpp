#pragma once
// The suite's shared record library: content digests (the rest of the framing module comes with
// the suite records).
#include <span>
#include <cstdint>

#include "base/blake3.hpp"

namespace format::cable {

// BLAKE3-256 digest of the bytes: the key of every object in a project store.
base::Digest hash(std::span<const std::uint8_t> bytes);

}  // namespace format::cable
