#pragma once
// The calling thread's reusable ICU and HarfBuzz objects (opening them costs more than a short
// label's whole layout).
#include <cstdint>
#include <string_view>
#include <vector>

#include <hb.h>
#include <unicode/ubidi.h>
#include <unicode/ubrk.h>

namespace vistral_text::engine {

struct Scratch {
  UBreakIterator* chars = nullptr;
  UBreakIterator* lines = nullptr;
  UBiDi* bidi = nullptr;
  hb_buffer_t* buffer = nullptr;
  Scratch();
  ~Scratch();
  Scratch(const Scratch&) = delete;
  Scratch& operator=(const Scratch&) = delete;
};

Scratch& scratch();

// The text in UTF-16 for ICU, with the byte offset of every unit and then the text's length; a
// byte that starts no valid sequence reads as U+FFFD.
void to_utf16(std::string_view text, std::vector<UChar>& u16, std::vector<std::uint32_t>& u16_byte);

}  // namespace vistral_text::engine
