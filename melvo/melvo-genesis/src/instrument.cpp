/*
 * Holds five fixed patches and derives a patch from a description by adjusting one of them.
 * patch_from_prompt picks the preset, then tests separate keyword groups for wave, cut-off,
 * envelope and detune against the same text, adds the seeded variation and sanitises last. Since
 * the groups do not exclude each other, one word can act more than once: "bright" alone picks the
 * lead and also raises its cut-off from 2800 to 4760 Hz.
 */
#include "melvo_genesis/instrument.hpp"

#include <string>

#include <base/num.hpp>
#include <base/unicode.hpp>

#include "keywords.hpp"
#include "melvo_genesis/rng.hpp"

namespace melvo_genesis::instrument {

namespace {

using detail::matches_any;

// The seven trailing floats are told apart by position only, so swapping two of them still
// compiles.
Patch preset(const char* name, Wave wave, float attack, float decay, float sustain, float release,
             float cutoff_hz, float detune_cents, float gain) {
  Patch p;
  p.name = name;
  p.wave = wave;
  p.attack = attack;
  p.decay = decay;
  p.sustain = sustain;
  p.release = release;
  p.cutoff_hz = cutoff_hz;
  p.detune_cents = detune_cents;
  p.gain = gain;
  return p.sanitized();
}

// The first matching list wins, so "warm bass" starts from the pad, not the bass. Text without a
// match gets the keys.
Patch preset_for(std::string_view lower) {
  if (matches_any(lower, {"pad", "cálid", "calid", "warm", "atmos", "cuerda", "string"})) {
    return pad();
  }
  if (matches_any(lower, {"bajo", "bass", "sub"})) return bass();
  if (matches_any(lower, {"pluck", "punteado", "arp", "plectro", "mallet"})) return pluck();
  if (matches_any(lower, {"piano", "teclas", "keys", "rhodes", "órgano", "organo"})) return keys();
  if (matches_any(lower, {"lead", "solo", "melodía", "melodia", "brillante", "bright", "sinte",
                          "synth"})) {
    return lead();
  }
  return keys();
}

}  // namespace

Patch pad() { return preset("Pad cálido", Wave::Saw, 0.5f, 0.3f, 0.85f, 0.8f, 1600.0f, 12.0f, 0.55f); }
Patch bass() { return preset("Bajo", Wave::Square, 0.01f, 0.15f, 0.7f, 0.15f, 700.0f, 0.0f, 0.9f); }
Patch keys() { return preset("Teclas", Wave::Triangle, 0.01f, 0.3f, 0.4f, 0.3f, 3500.0f, 0.0f, 0.8f); }
Patch lead() { return preset("Lead", Wave::Saw, 0.01f, 0.2f, 0.75f, 0.25f, 2800.0f, 8.0f, 0.8f); }
Patch pluck() { return preset("Pluck", Wave::Triangle, 0.005f, 0.18f, 0.05f, 0.15f, 3000.0f, 4.0f, 0.8f); }

Patch patch_from_prompt(std::string_view description, std::uint64_t seed) {
  const std::string lower_text = base::to_lower(description);
  const std::string_view lower = lower_text;

  Patch p = preset_for(lower);

  // At most one wave is applied, the first that matches; without a wave word the preset's own wave
  // stays.
  if (matches_any(lower, {"saw", "sierra"})) {
    p.wave = Wave::Saw;
  } else if (matches_any(lower, {"square", "cuadrad", "pulso", "pulse"})) {
    p.wave = Wave::Square;
  } else if (matches_any(lower, {"sine", "seno", "senoidal"})) {
    p.wave = Wave::Sine;
  } else if (matches_any(lower, {"triangle", "triáng", "triang"})) {
    p.wave = Wave::Triangle;
  }

  if (matches_any(lower, {"oscur", "dark", "grave", "apagad", "suave", "mate"})) {
    p.cutoff_hz *= 0.5f;
  }
  // Independent of the test above, so dark and bright words together multiply the cut-off by 0.5 *
  // 1.7 = 0.85.
  if (matches_any(lower, {"brillante", "bright", "agud", "filoso", "abierto", "cristal"})) {
    p.cutoff_hz *= 1.7f;
  }
  if (matches_any(lower, {"lento", "slow", "suave", "pad", "aire", "evolv"})) {
    // These are lower limits: the keys' attack goes from 0.01 to 0.35, while the pad keeps its
    // longer 0.5.
    p.attack = base::fmax(p.attack, 0.35f);
    p.release = base::fmax(p.release, 0.6f);
  }
  if (matches_any(lower, {"corto", "seco", "percus", "punch", "staccato", "pluck"})) {
    // Comes after the slow group and overwrites its attack, but leaves the release alone: "slow
    // pluck" ends with attack 0.005 and release 0.6.
    p.attack = 0.005f;
    p.decay = base::fmin(p.decay, 0.18f);
    p.sustain = base::fmin(p.sustain, 0.3f);
  }
  // Wide-sounding words raise the detune to at least 14 cents; the pad's 12 becomes 14.
  const float detune_base = matches_any(lower, {"ancho", "wide", "gordo", "fat", "unison", "coro",
                                                "ensemble"})
                                ? base::fmax(p.detune_cents, 14.0f)
                                : p.detune_cents;

  // Exactly two draws, the cut-off first and the detune second, whatever the description says; a
  // given seed therefore varies every description alike.
  rng::Rng generator(seed);
  const float u = generator.next_f32();
  // u lies in [0, 1), so the factor runs from 0.9 to just under 1.1; u = 0.75 gives 1.05.
  p.cutoff_hz = ((u - 0.5f) * 0.2f + 1.0f) * p.cutoff_hz;
  p.detune_cents = detune_base + static_cast<float>(generator.jitter(3));
  // The adjustments above can push values beyond what the preset had, so sanitising has to come
  // last.
  return p.sanitized();
}

}  // namespace melvo_genesis::instrument
