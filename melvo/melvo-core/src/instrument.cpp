/*
 * Limits the numbers of a patch to fixed ranges, working on a copy, with a variant that leaves the
 * cutoff as it was given.
 */
#include "melvo_core/instrument.hpp"

#include <base/num.hpp>

namespace melvo_core::instrument {

Patch Patch::sanitized() const {
  Patch p = *this;
  p.attack = base::fclamp(attack, 0.0f, 3.0f);
  p.decay = base::fclamp(decay, 0.0f, 3.0f);
  p.sustain = base::fclamp(sustain, 0.0f, 1.0f);
  p.release = base::fclamp(release, 0.0f, 4.0f);
  p.cutoff_hz = base::fclamp(cutoff_hz, 80.0f, 20000.0f);
  p.detune_cents = base::fclamp(detune_cents, 0.0f, 50.0f);
  p.gain = base::fclamp(gain, 0.0f, 1.5f);
  return p;
}

// Puts the raw cutoff back after the clamping: a cutoff_hz of 30 stays 30 here, where sanitized()
// gives 80.
Patch Patch::as_played() const {
  Patch p = sanitized();
  p.cutoff_hz = cutoff_hz;
  return p;
}

}  // namespace melvo_core::instrument
