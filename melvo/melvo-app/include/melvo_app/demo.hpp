#pragma once
// The score the application starts with.
#include <optional>
#include <string>
#include <utility>

#include <base/fs.hpp>
#include <base/json.hpp>

#include <melvo_core/score.hpp>

namespace melvo_app::demo {

inline constexpr const char* kScoreEnv = "MELVO_SCORE_JSON";

// The file named by MELVO_SCORE_JSON (a Standard MIDI File when the name ends in .mid or .midi in
// any letter case, score JSON otherwise) with the label "MIDI {path}" or "JSON {path}"; the demo
// score with "demo built-in" when the variable is unset or the file cannot be used. Problems are
// one "melvo · " line each on standard error.
std::pair<melvo_core::score::Score, std::string> load_score_or_demo();

// Why the file named by MELVO_SCORE_JSON was not used.
struct LoadFailure {
  std::string path;    // as the variable names it
  std::string reason;  // the text after "{path}: " in the diagnostic line
  // The JSON reader's error when that was the reason, for the window to word in its language.
  std::optional<base::json::Error> json;
  bool operator==(const LoadFailure&) const = default;
};

// The start-up score as load_score_or_demo gives it, with the reason the named file was not used
// when the demo stands in for it (so the window can say so too).
struct StartScore {
  melvo_core::score::Score score;
  std::string label;
  std::optional<LoadFailure> failure;
  // What the score JSON file held when it was read (none for MIDI and the demo): a later save can
  // tell whether another program has changed the file since.
  std::optional<base::FileStamp> stamp;
};
StartScore load_start_score();

// Eight beats at 120 beats per minute: the C major scale over a C-G bass.
melvo_core::score::Score demo_score();

}  // namespace melvo_app::demo
