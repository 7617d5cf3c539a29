/*
 * Estimates the key of a pitch-class profile by correlating it with a major and a minor reference
 * profile rotated to each of the twelve tonics. The best of the 24 scores decides tonic and mode.
 * Chords can take the same route once perfil_de_acordes has turned them into a weighted profile.
 */
#include "melvo_escucha/key.hpp"

#include <cmath>
#include <limits>

namespace melvo_escucha::key {

namespace {

// Krumhansl–Kessler probe-tone profiles, semitones above the tonic.
constexpr Profile kMajor = {6.35f, 2.23f, 3.48f, 2.33f, 4.38f, 4.09f,
                            2.52f, 5.19f, 2.39f, 3.66f, 2.29f, 2.88f};
constexpr Profile kMinor = {6.33f, 2.68f, 3.52f, 5.38f, 2.60f, 3.53f,
                            2.54f, 4.75f, 3.98f, 2.69f, 3.34f, 3.17f};

// Moves the tonic's weight to index tonic: with tonic 7, out[7] takes profile[0]. Adding 12 first
// keeps the unsigned subtraction from wrapping.
Profile rotated(const Profile& profile, unsigned tonic) {
  Profile out{};
  for (unsigned c = 0; c < 12; ++c) out[c] = profile[(c + 12 - tonic) % 12];
  return out;
}

}  // namespace

float correlacion(const Profile& x, const Profile& y) {
  float sum_x = 0.0f;
  float sum_y = 0.0f;
  for (unsigned i = 0; i < 12; ++i) {
    sum_x += x[i];
    sum_y += y[i];
  }
  const float mx = sum_x / 12.0f;
  const float my = sum_y / 12.0f;
  float num = 0.0f;
  float sxx = 0.0f;
  float syy = 0.0f;
  for (unsigned i = 0; i < 12; ++i) {
    const float dx = x[i] - mx;
    const float dy = y[i] - my;
    num += dx * dy;
    sxx += dx * dx;
    syy += dy * dy;
  }
  const float den = std::sqrt(sxx * syy);
  // A flat profile has no variance, so it yields 0 instead of a division by zero.
  return den > 0.000000001f ? num / den : 0.0f;
}

melvo_core::scale::Scale inferir_tonalidad(const Profile& chroma) {
  using melvo_core::pitch::class_from_semitones;
  using melvo_core::scale::Scale;
  float sum = 0.0f;
  for (const float v : chroma) sum += v;
  // A profile with practically no energy has no key to find, and C major is the fixed answer.
  if (sum < 0.000000001f) return Scale::major(melvo_core::pitch::PitchClass::C);
  float best = -std::numeric_limits<float>::infinity();
  unsigned best_tonic = 0;
  bool best_minor = false;
  for (unsigned t = 0; t < 12; ++t) {
    for (const bool minor : {false, true}) {
      const float r = correlacion(chroma, rotated(minor ? kMinor : kMajor, t));
      // The strict comparison leaves ties with the earlier candidate: the lower tonic, and major
      // before minor.
      if (r > best) {
        best = r;
        best_tonic = t;
        best_minor = minor;
      }
    }
  }
  const auto tonic = class_from_semitones(best_tonic);
  return best_minor ? Scale::natural_minor(tonic) : Scale::major(tonic);
}

Profile perfil_de_acordes(std::span<const melvo_core::chord::Chord> chords) {
  Profile out{};
  for (const auto& chord : chords) {
    const unsigned root = melvo_core::pitch::class_value(chord.root);
    // The root's extra weight helps separate keys that share notes. For a C chord with intervals
    // 0, 4 and 7, C ends at 3 while E and G get 1 each.
    out[root] += 2.0f;
    for (const std::uint8_t interval : melvo_core::chord::intervals(chord.quality)) {
      out[(root + interval) % 12] += 1.0f;
    }
  }
  return out;
}

}  // namespace melvo_escucha::key
