#pragma once
// The calling thread's reusable ICU and HarfBuzz objects (opening them costs more than a short
// label's whole layout).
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

}  // namespace vistral_text::engine
