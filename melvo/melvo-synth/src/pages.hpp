#pragma once
// Fresh memory for song-long lists, shared by the sample lists and the player's kept sum.
#include <cstddef>

namespace melvo_synth::audio::detail {

// Asks for the fresh pages of the `bytes` at `data` in huge pages where the kernel offers them (a
// hint it may refuse), the whole huge pages inside the range only, and for a short range nothing.
// With `fault_in`, also has them faulted in side by side: the kernel clears every fresh page at
// its first touch, which for a song-long list takes longer than all the writing after it. A kernel
// that cannot leaves them to the first writes.
void ask_pages(const void* data, std::size_t bytes, bool fault_in);

}  // namespace melvo_synth::audio::detail
