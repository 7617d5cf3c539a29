#pragma once
// The generation dialog's form.
#include <array>
#include <cstdint>

#include <vistral_widget_text_input/state.hpp>

namespace melvo_app_vistral::genesis {

struct GenesisForm {
  vistral_widget_text_input::TextInputState prompt;  // the description, single line
  std::uint64_t bars = 8;                            // per section, 1 … 64
  std::uint64_t seed = 1;
  std::array<bool, 4> parts{true, true, true, true};  // melody, chords, bass, drums
  float tempo = 96.0f;                                // 40 … 220
  bool minor = false;
  bool llm = false;  // a language model corrects the brief first
  std::uint8_t mood = 0;   // 0 … 5
  std::uint8_t style = 0;  // 0 … 5
  std::uint8_t root = 0;   // pitch class, 0 = C

  // The form of a freshly opened dialog: empty prompt and the values above.
  GenesisForm() = default;

  // Reads the prompt again through the generator's own parser (with this seed) into root, scale,
  // mood, style, tempo, bars and parts; what the parser does not find takes its default, not the
  // value set before. Prompt, seed and the language-model switch are kept.
  void re_derive();
};

}  // namespace melvo_app_vistral::genesis
