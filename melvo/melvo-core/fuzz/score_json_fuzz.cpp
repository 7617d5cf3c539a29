// libFuzzer target: the score JSON reader must reject or accept any text without crashing; a
// score it accepts must write (unless it holds a non-finite number) and read back equal.
// Build and run (clang 16 with libFuzzer: apt packages clang-16, libfuzzer-16-dev, libclang-rt-16-dev):
//   CC=clang-16 CXX=clang++-16 cmake -S . -B build/fuzz -G Ninja -DMELVO_TESTS=OFF \
//     "-DCMAKE_CXX_FLAGS=-D__cpp_concepts=202002L -fsanitize=fuzzer-no-link,address,undefined" \
//     "-DCMAKE_C_FLAGS=-fsanitize=fuzzer-no-link,address"
//   cmake --build build/fuzz --target melvo_midi melvo_core
//   clang++-16 -std=c++2b -D__cpp_concepts=202002L -O1 -g -fsanitize=fuzzer,address,undefined \
//     -Ibase/include -Imelvo/melvo-core/include -Imelvo/melvo-midi/include melvo/melvo-core/fuzz/score_json_fuzz.cpp \
//     build/fuzz/melvo/melvo-midi/libmelvo_midi.a build/fuzz/melvo/melvo-core/libmelvo_core.a \
//     build/fuzz/base/libbase.a build/fuzz/base/libblake3_c.a -lfmt -licuuc -licui18n -o build/fuzz/score_json_fuzz
//   build/fuzz/score_json_fuzz -max_total_time=60 -max_len=4096 CORPUS
// CORPUS: a folder seeded with a score JSON file.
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
