#pragma once
// Ready-made oscillator patches and a patch read from a short description of a sound.
#include <cstdint>
#include <string_view>

#include <melvo_core/instrument.hpp>

namespace melvo_genesis::instrument {

using melvo_core::instrument::Patch;
using melvo_core::instrument::Wave;

Patch pad();    // "Pad cálido"
Patch bass();   // "Bajo"
Patch keys();   // "Teclas"
Patch lead();   // "Lead"
Patch pluck();  // "Pluck"

// A preset chosen by keywords, its wave and envelope adjusted by further keywords, a small seeded
// variation of cut-off (±10 %) and detune (±3 cents), then sanitised. Never fails; the name is
// always the preset's.
Patch patch_from_prompt(std::string_view description, std::uint64_t seed);

}  // namespace melvo_genesis::instrument
