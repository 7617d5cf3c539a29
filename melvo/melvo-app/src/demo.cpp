/*
 * Picks the score the program starts with: the file named by the environment variable kScoreEnv,
 * or a built-in demo of two tracks when it has no value. The ending of the path chooses the
 * reader: MIDI for .mid and .midi, the score's JSON for anything else, whose audio clips are then
 * loaded too. A failed read or parse still hands back the demo, with the reason beside it in a
 * LoadFailure.
 */
#include "melvo_app/demo.hpp"

#include <span>
#include <string_view>

#include <fmt/format.h>

#include <base/diag.hpp>
#include <base/env.hpp>
#include <base/fs.hpp>
#include <base/unicode.hpp>
#include <dolna_localize/localize.hpp>
#include <melvo_core/json.hpp>
#include <melvo_core/pitch.hpp>
#include <melvo_midi/midi.hpp>

#include "melvo_app/clipstore.hpp"
#include "melvo_app/io.hpp"

namespace melvo_app::demo {

namespace mc = melvo_core;

namespace {

bool ends_with(const std::string& s, std::string_view suffix) {
  return s.size() >= suffix.size() && s.compare(s.size() - suffix.size(), suffix.size(), suffix) == 0;
}

mc::score::ScoreNote note(mc::pitch::PitchClass pc, std::int32_t octave, float start, float duration,
                          std::uint8_t velocity) {
  // The demo's pitches all lie inside the MIDI range.
  const auto pitch = mc::pitch::Pitch::from_class_octave(pc, octave);
  return mc::score::ScoreNote::make(pitch ? pitch->value : 0, start, duration, velocity);
}

}  // namespace

// Both tracks fill the same eight beats, 4 seconds at 120 bpm: the scale starts a note on each
// beat and holds it 0.9, and the bass plays four notes of two beats.
mc::score::Score demo_score() {
  using mc::pitch::PitchClass;
  mc::score::Score score;
  score.tempo_bpm = 120.0f;

  mc::score::Track melody;
  melody.name = dolna_localize::t("melvo-melody");
  const std::pair<PitchClass, std::int32_t> scale[] = {
      {PitchClass::C, 4}, {PitchClass::D, 4}, {PitchClass::E, 4}, {PitchClass::F, 4},
      {PitchClass::G, 4}, {PitchClass::A, 4}, {PitchClass::B, 4}, {PitchClass::C, 5},
  };
  for (std::size_t i = 0; i < std::size(scale); ++i)
    melody.add(note(scale[i].first, scale[i].second, static_cast<float>(i), 0.9f, 100));
  score.add_track(std::move(melody));

  mc::score::Track bass;
  // gm_program_for_track_name finds "bajo" in this name and gives program 32.
  bass.name = "bajo";
  bass.add(note(PitchClass::C, 2, 0.0f, 2.0f, 110));
  bass.add(note(PitchClass::G, 2, 2.0f, 2.0f, 110));
  bass.add(note(PitchClass::C, 2, 4.0f, 2.0f, 110));
  bass.add(note(PitchClass::G, 2, 6.0f, 2.0f, 110));
  score.add_track(std::move(bass));
  return score;
}

StartScore load_start_score() {
  const auto value = base::env::text(kScoreEnv);
  if (!value) return {demo_score(), "demo built-in", std::nullopt, std::nullopt};
  const std::string& path = *value;
  // One diagnostic line, and the same reason for the window.
  auto fallo = [&](std::string_view what, std::string reason, std::optional<base::json::Error> json = std::nullopt) {
    // The line is printed first because the return below moves the reason away.
    base::stderr_line(fmt::format("melvo · {} {}: {}", what, path, reason));
    return StartScore{demo_score(), "demo built-in", LoadFailure{path, std::move(reason), std::move(json)},
                      std::nullopt};
  };
  // Lower case serves the suffix test alone, so "SONG.MID" is read as MIDI while the file is
  // opened under its own spelling.
  const std::string lower = base::to_lower(path);
  if (ends_with(lower, ".mid") || ends_with(lower, ".midi")) {
    auto bytes = base::read_file(path, io::kMaxScoreFileBytes);
    if (!bytes) return fallo("error leyendo", base::error_text(bytes.error()));
    const auto* data = reinterpret_cast<const std::uint8_t*>(bytes->data());
    auto score = melvo_midi::from_smf(std::span<const std::uint8_t>(data, bytes->size()));
    if (!score) return fallo("error parseando MIDI", score.error().to_string());
    return {std::move(*score), fmt::format("MIDI {}", path), std::nullopt, std::nullopt};
  }
  auto text = io::read_text_stamped(path);
  if (!text) return fallo("error leyendo", text.error().to_string());
  auto score = mc::json::score_from_text(text->bytes);
  if (!score) return fallo("error parseando", score.error().to_string(), score.error());
  // A clip whose file cannot be read stays without samples; the score still loads.
  clipstore::load_clips(*score, clipstore::audio_dir(path));
  return {std::move(*score), fmt::format("JSON {}", path), std::nullopt, text->stamp};
}

// Drops the failure and the stamp: a failed load and an unset variable look the same here, both
// labelled "demo built-in".
std::pair<mc::score::Score, std::string> load_score_or_demo() {
  StartScore s = load_start_score();
  return {std::move(s.score), std::move(s.label)};
}

}  // namespace melvo_app::demo
