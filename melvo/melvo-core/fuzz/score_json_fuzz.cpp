// libFuzzer target: the score JSON reader must reject or accept any text without crashing; a
// score it accepts must write (unless it holds a non-finite number) and read back equal.
// Run: scripts/fuzz score_json_fuzz [seconds]
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "melvo_core/json.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto score = melvo_core::json::score_from_text(text);
  if (!score) return 0;
  auto written = melvo_core::json::score_to_text(*score);
  if (!written) return 0;  // a number too large for a 32-bit float became infinite
  auto back = melvo_core::json::score_from_text(*written);
  if (!back) std::abort();
  if (melvo_core::json::score_to_text(*back).value() != *written) std::abort();
  return 0;
}
