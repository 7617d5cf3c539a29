/*
 * Checks the fixed instrument presets and the patches built from a text description and a seed.
 * The description selects preset, wave and envelope changes, and the seed then varies just the
 * cut-off and the detune. The variation helper repeats those seeded draws, which lets the table
 * hold values from before the variation and still compare exact results. Several tests also
 * confirm that a patch equals its own sanitized copy, meaning its values already lie in the
 * permitted range.
 */
#include "melvo_genesis/instrument.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "melvo_genesis/rng.hpp"

namespace {

using melvo_core::instrument::Patch;
using melvo_core::instrument::Wave;
using melvo_genesis::rng::Rng;
namespace inst = melvo_genesis::instrument;

TEST(InstrumentTest, Presets) {
  struct Row {
    Patch patch;
    const char* name;
    Wave wave;
    float attack, decay, sustain, release, cutoff, detune, gain;
  };
  // The values are compared exactly, without tolerance, so changing a preset means changing its
  // row here too.
  const Row rows[] = {
      {inst::pad(), "Pad cálido", Wave::Saw, 0.5f, 0.3f, 0.85f, 0.8f, 1600, 12, 0.55f},
      {inst::bass(), "Bajo", Wave::Square, 0.01f, 0.15f, 0.7f, 0.15f, 700, 0, 0.9f},
      {inst::keys(), "Teclas", Wave::Triangle, 0.01f, 0.3f, 0.4f, 0.3f, 3500, 0, 0.8f},
      {inst::lead(), "Lead", Wave::Saw, 0.01f, 0.2f, 0.75f, 0.25f, 2800, 8, 0.8f},
      {inst::pluck(), "Pluck", Wave::Triangle, 0.005f, 0.18f, 0.05f, 0.15f, 3000, 4, 0.8f},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    EXPECT_EQ(r.patch.name, r.name);
    EXPECT_EQ(r.patch.wave, r.wave);
    EXPECT_EQ(r.patch.attack, r.attack);
    EXPECT_EQ(r.patch.decay, r.decay);
    EXPECT_EQ(r.patch.sustain, r.sustain);
    EXPECT_EQ(r.patch.release, r.release);
    EXPECT_EQ(r.patch.cutoff_hz, r.cutoff);
    EXPECT_EQ(r.patch.detune_cents, r.detune);
    EXPECT_EQ(r.patch.gain, r.gain);
    // Sanitising must leave a preset untouched; a value outside the limits would be altered and
    // break the equality.
    EXPECT_EQ(r.patch, r.patch.sanitized());
  }
}

// The cut-off factor and detune jitter the variation step gives for a seed.
struct Variation {
  float factor;
  int jitter;
};
Variation variation(std::uint64_t seed) {
  Rng r(seed);
  // The cut-off draw must come before the jitter draw, as in the patch code, or both numbers would
  // be wrong. The factor is centred on 1: a draw of 0.75 gives 0.25 * 0.2 + 1 = 1.05, and draws
  // from 0 to 1 give 0.9 to 1.1.
  const float u = r.next_f32();
  return {(u - 0.5f) * 0.2f + 1.0f, r.jitter(3)};
}

// Envelope values are final, whereas the cut-off and detune are those before the seeded step, so
// one row serves several seeds.
struct PromptCase {
  const char* description;
  const char* name;
  Wave wave;
  float attack, decay, sustain, release;
  float cutoff_before;  // before the seeded variation
  float detune_base;
};

TEST(InstrumentTest, DescriptionsGiveTheirPatches) {
  // Words adjust the chosen preset. In "bajo oscuro y corto" the dark word halves the cut-off from
  // 700 to 350, and the short word lowers attack to 0.005 and sustain to 0.3 while decay keeps its
  // already smaller 0.15. In "lento y corto" the short word sets the attack, but the slow word's
  // release of 0.6 remains.
  const PromptCase cases[] = {
      {"", "Teclas", Wave::Triangle, 0.01f, 0.3f, 0.4f, 0.3f, 3500, 0},
      {"warm pad", "Pad cálido", Wave::Saw, 0.5f, 0.3f, 0.85f, 0.8f, 1600, 12},
      {"bajo oscuro y corto", "Bajo", Wave::Square, 0.005f, 0.15f, 0.3f, 0.15f, 350, 0},
      {"suave", "Teclas", Wave::Triangle, 0.35f, 0.3f, 0.4f, 0.6f, 1750, 0},
      {"bright synth lead", "Lead", Wave::Saw, 0.01f, 0.2f, 0.75f, 0.25f, 2800 * 1.7f, 8},
      {"lento y corto", "Teclas", Wave::Triangle, 0.005f, 0.18f, 0.3f, 0.6f, 3500, 0},
      {"fat square lead", "Lead", Wave::Square, 0.01f, 0.2f, 0.75f, 0.25f, 2800, 14},
      {"substance", "Bajo", Wave::Square, 0.01f, 0.15f, 0.7f, 0.15f, 700, 0},
      {"arpegio", "Pluck", Wave::Triangle, 0.005f, 0.18f, 0.05f, 0.15f, 3000, 4},
      {"teclado", "Teclas", Wave::Triangle, 0.01f, 0.3f, 0.4f, 0.3f, 3500, 0},
      // Preset order: pad before bass before pluck before keys before lead.
      {"bajo con cuerdas", "Pad cálido", Wave::Saw, 0.5f, 0.3f, 0.85f, 0.8f, 1600, 12},
      {"piano sub", "Bajo", Wave::Square, 0.01f, 0.15f, 0.7f, 0.15f, 700, 0},
      {"piano mallet", "Pluck", Wave::Triangle, 0.005f, 0.18f, 0.05f, 0.15f, 3000, 4},
      {"ÓRGANO", "Teclas", Wave::Triangle, 0.01f, 0.3f, 0.4f, 0.3f, 3500, 0},
      {"MELODÍA", "Lead", Wave::Saw, 0.01f, 0.2f, 0.75f, 0.25f, 2800, 8},
      // Waves: saw before square before sine before triangle.
      {"rhodes seno", "Teclas", Wave::Sine, 0.01f, 0.3f, 0.4f, 0.3f, 3500, 0},
      {"PULSO en sierra", "Teclas", Wave::Saw, 0.01f, 0.3f, 0.4f, 0.3f, 3500, 0},
      {"lead triangular", "Lead", Wave::Triangle, 0.01f, 0.2f, 0.75f, 0.25f, 2800, 8},
      {"Lead TRIÁNGULO cuadrado", "Lead", Wave::Square, 0.01f, 0.2f, 0.75f, 0.25f, 2800, 8},
      // Dark and bright together.
      {"keys grave y cristalino", "Teclas", Wave::Triangle, 0.01f, 0.3f, 0.4f, 0.3f, 3500 * 0.5f * 1.7f, 0},
      // Wide keeps a larger detune.
      {"pad ancho", "Pad cálido", Wave::Saw, 0.5f, 0.3f, 0.85f, 0.8f, 1600, 14},
      {"ensemble", "Teclas", Wave::Triangle, 0.01f, 0.3f, 0.4f, 0.3f, 3500, 14},
      // "pluck" selects the preset and also counts as short.
      {"pluck", "Pluck", Wave::Triangle, 0.005f, 0.18f, 0.05f, 0.15f, 3000, 4},
      {"pad percusivo", "Pad cálido", Wave::Saw, 0.005f, 0.18f, 0.3f, 0.8f, 1600, 12},
  };
  for (const std::uint64_t seed : {0ull, 1ull, 2024ull}) {
    const Variation var = variation(seed);
    for (const PromptCase& c : cases) {
      SCOPED_TRACE(std::string(c.description) + " seed " + std::to_string(seed));
      const Patch p = inst::patch_from_prompt(c.description, seed);
      EXPECT_EQ(p.name, c.name);
      EXPECT_EQ(p.wave, c.wave);
      EXPECT_FLOAT_EQ(p.attack, c.attack);
      EXPECT_FLOAT_EQ(p.decay, c.decay);
      EXPECT_FLOAT_EQ(p.sustain, c.sustain);
      EXPECT_FLOAT_EQ(p.release, c.release);
      EXPECT_FLOAT_EQ(p.cutoff_hz, c.cutoff_before * var.factor);
      // A negative detune is raised to 0: a base of 0 with jitter -2 gives 0, while a base of 12
      // gives 10.
      EXPECT_EQ(p.detune_cents, std::max(0.0f, c.detune_base + static_cast<float>(var.jitter)));
      // These limits do not rely on the helper's factor, so they also hold the variation to ten
      // percent if both formulas were changed together.
      EXPECT_GE(p.cutoff_hz, c.cutoff_before * 0.9f);
      EXPECT_LE(p.cutoff_hz, c.cutoff_before * 1.1f);
      EXPECT_EQ(p, p.sanitized());
    }
  }
}

TEST(InstrumentTest, EmptyDescriptionWithSeedOne) {
  const Patch p = inst::patch_from_prompt("", 1);
  EXPECT_EQ(p.name, "Teclas");
  // A fixed number, about 1.049 times the 3500 Hz of the keys preset. It notices a change in the
  // random generator itself, which the table test would miss because its helper uses the same
  // generator.
  EXPECT_FLOAT_EQ(p.cutoff_hz, 3672.047f);
  // The jitter of -2 is lifted to 0 by sanitising.
  EXPECT_EQ(variation(1).jitter, -2);
  EXPECT_EQ(p.detune_cents, 0.0f);
}

TEST(InstrumentTest, RangesOverManySeeds) {
  for (std::uint64_t seed = 0; seed < 300; ++seed) {
    const Patch keys = inst::patch_from_prompt("", seed);
    // The limits are 3500 Hz minus and plus ten percent. For detune, a base of 0 with jitter from
    // -3 to 3 leaves 0 to 3, and the wide base of 14 below leaves 11 to 17.
    EXPECT_GE(keys.cutoff_hz, 3150.0f);
    EXPECT_LE(keys.cutoff_hz, 3850.0f);
    EXPECT_GE(keys.detune_cents, 0.0f);
    EXPECT_LE(keys.detune_cents, 3.0f);
    const Patch fat = inst::patch_from_prompt("fat square lead", seed);
    EXPECT_GE(fat.detune_cents, 11.0f);
    EXPECT_LE(fat.detune_cents, 17.0f);
  }
}

TEST(InstrumentTest, SameSeedSamePatchOtherSeedOnlyCutoffAndDetune) {
  for (const char* d : {"", "warm pad", "bajo oscuro y corto", "fat square lead"}) {
    EXPECT_EQ(inst::patch_from_prompt(d, 42), inst::patch_from_prompt(d, 42)) << d;
    Patch a = inst::patch_from_prompt(d, 42);
    Patch b = inst::patch_from_prompt(d, 43);
    // Only the cut-off must differ between the seeds; the detune has few possible values, so two
    // seeds may well share one.
    EXPECT_NE(a.cutoff_hz, b.cutoff_hz) << d;
    // Copying over the two seeded fields lets the last comparison show that name, wave, envelope
    // and gain do not depend on the seed.
    a.cutoff_hz = b.cutoff_hz;
    a.detune_cents = b.detune_cents;
    EXPECT_EQ(a, b) << d;
  }
}

TEST(InstrumentTest, CutoffStaysWithinTheSanitisedRange) {
  // Very dark and very bright descriptions still land inside 80..20000 Hz.
  for (std::uint64_t seed = 0; seed < 50; ++seed) {
    // Uses words from both ends of the brightness scale and checks the outer limits, not an exact
    // frequency.
    const Patch p = inst::patch_from_prompt("dark bright", seed);
    EXPECT_GE(p.cutoff_hz, 80.0f);
    EXPECT_LE(p.cutoff_hz, 20000.0f);
  }
}

}  // namespace
