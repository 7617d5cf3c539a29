// libFuzzer target: the Standard MIDI File import must reject or accept any bytes without
// crashing, reading out of bounds or allocating from an untrusted length; what it accepts must
// export again.
// Run: scripts/fuzz midi_fuzz [seconds]
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "melvo_midi/midi.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto score = melvo_midi::from_smf(std::span(data, size));
  if (!score) return 0;
  auto bytes = melvo_midi::to_smf(*score);
  if (!bytes) std::abort();  // an imported file never has more tracks than a file can hold
  if (!melvo_midi::from_smf(*bytes)) std::abort();  // our own export always reads back
  return 0;
}
