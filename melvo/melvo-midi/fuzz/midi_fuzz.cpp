// libFuzzer target: the Standard MIDI File import must reject or accept any bytes without
// crashing, reading out of bounds or allocating from an untrusted length; what it accepts must
// export again.
// Build and run (clang 16 with libFuzzer: apt packages clang-16, libfuzzer-16-dev, libclang-rt-16-dev):
//   CC=clang-16 CXX=clang++-16 cmake -S . -B build/fuzz -G Ninja -DMELVO_TESTS=OFF \
//     "-DCMAKE_CXX_FLAGS=-D__cpp_concepts=202002L -fsanitize=fuzzer-no-link,address,undefined" \
//     "-DCMAKE_C_FLAGS=-fsanitize=fuzzer-no-link,address"
//   cmake --build build/fuzz --target melvo_midi melvo_core
//   clang++-16 -std=c++2b -D__cpp_concepts=202002L -O1 -g -fsanitize=fuzzer,address,undefined \
//     -Ibase/include -Imelvo/melvo-core/include -Imelvo/melvo-midi/include melvo/melvo-midi/fuzz/midi_fuzz.cpp \
//     build/fuzz/melvo/melvo-midi/libmelvo_midi.a build/fuzz/melvo/melvo-core/libmelvo_core.a \
//     build/fuzz/base/libbase.a build/fuzz/base/libblake3_c.a -lfmt -licuuc -licui18n -o build/fuzz/midi_fuzz
//   build/fuzz/midi_fuzz -max_total_time=60 -max_len=4096 CORPUS
// CORPUS: a folder seeded with melvo/melvo-midi/tests/data/hostile/*.mid.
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
