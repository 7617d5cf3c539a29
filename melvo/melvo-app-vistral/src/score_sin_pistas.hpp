#pragma once
// Painters are handed a copy of the part of the score they read; every such copy starts from the
// song's own settings and sections, and adds what it needs of the tracks.
#include <memory>

#include <melvo_core/score.hpp>

namespace melvo_app_vistral {

// The score's tempo, key, master effects and sections, with no tracks.
inline std::shared_ptr<melvo_core::score::Score> score_sin_pistas(const melvo_core::score::Score& score) {
  auto parte = std::make_shared<melvo_core::score::Score>();
  parte->tempo_bpm = score.tempo_bpm;
  parte->key = score.key;
  parte->master_delay = score.master_delay;
  parte->master_reverb = score.master_reverb;
  parte->sections = score.sections;
  return parte;
}

}  // namespace melvo_app_vistral
