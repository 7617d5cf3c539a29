#pragma once
// A large text like the ones an editor holds: mixed ASCII and multi-byte words (Spanish accents,
// the euro sign, an emoji), lines of about 60 characters, four in five ended by LF and the rest by
// CR LF. Seeded, so every run measures the same text.
#include <cstring>
#include <random>
#include <string>

inline std::string editor_text_sample(std::size_t bytes) {
  static const char* const words[] = {"la",    "canción", "niño",  "melodía", "ritmo", "acorde", "pista", "the",
                                      "score", "€",       "voz",   "tempo",   "😀",    "compás", "ñandú", "x"};
  std::mt19937_64 rng(20240611);
  std::string t;
  t.reserve(bytes + 128);
  std::size_t line_chars = 0;
  while (t.size() < bytes) {
    const char* w = words[rng() % 16];
    t += w;
    line_chars += std::strlen(w);  // close enough for the line length
    if (line_chars >= 55 + rng() % 10) {
      t += (rng() % 5 == 0) ? "\r\n" : "\n";
      line_chars = 0;
    } else {
      t += ' ';
      ++line_chars;
    }
  }
  return t;
}
