// libFuzzer target: the chord-song reader must accept or reject any text without crashing; a song
// it accepts renders without crashing (and in bounded time, see -timeout) and, unless it holds a
// number too large for a 32-bit float, writes and reads back to the same text.
// Build and run (clang 16 with libFuzzer: apt packages clang-16, libfuzzer-16-dev, libclang-rt-16-dev):
//   CC=clang-16 CXX=clang++-16 cmake -S . -B build/fuzz -G Ninja -DMELVO_TESTS=OFF \
//     "-DCMAKE_CXX_FLAGS=-D__cpp_concepts=202002L -fsanitize=fuzzer-no-link,address,undefined" \
//     "-DCMAKE_C_FLAGS=-fsanitize=fuzzer-no-link,address"
//   cmake --build build/fuzz --target melvo_acordes
//   clang++-16 -std=c++2b -D__cpp_concepts=202002L -O1 -g -fsanitize=fuzzer,address,undefined \
//     -Ibase/include -Imelvo/melvo-core/include -Imelvo/melvo-genesis/include -Imelvo/melvo-acordes/include \
//     melvo/melvo-acordes/fuzz/cancion_json_fuzz.cpp build/fuzz/melvo/melvo-acordes/libmelvo_acordes.a \
//     build/fuzz/melvo/melvo-genesis/libmelvo_genesis.a build/fuzz/melvo/melvo-core/libmelvo_core.a \
//     build/fuzz/base/libbase.a build/fuzz/base/libblake3_c.a -lfmt -licuuc -licui18n -o build/fuzz/cancion_json_fuzz
//   build/fuzz/cancion_json_fuzz -max_total_time=60 -max_len=4096 -timeout=10 CORPUS
// CORPUS: a folder seeded with melvo/melvo-acordes/tests/data/*.json.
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
