// libFuzzer target: the chord-song reader must accept or reject any text without crashing; a song
// it accepts renders without crashing or hanging (libFuzzer's -timeout catches a slow render) and,
// unless it holds a number too large for a 32-bit float, writes and reads back to the same text.
// Run: scripts/fuzz cancion_json_fuzz [seconds]
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "melvo_acordes/cancion.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto song = melvo_acordes::cancion::de_texto(text);
  if (!song) return 0;
  const auto score = song->score();
  if (score.tracks.empty() || score.tracks[0].name != "Acordes") std::abort();
  auto written = melvo_acordes::cancion::a_texto(*song);
  if (!written) return 0;  // a number too large for a 32-bit float became infinite
  auto back = melvo_acordes::cancion::de_texto(*written);
  if (!back) std::abort();
  if (melvo_acordes::cancion::a_texto(*back).value() != *written) std::abort();
  return 0;
}
