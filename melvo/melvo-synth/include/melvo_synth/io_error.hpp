#pragma once
// The input/output failure of the audio files: either an operating-system error or data that
// cannot be used, with the text the user is shown.
#include <string>
#include <system_error>

namespace melvo_synth {

struct IoError {
  enum class Kind { Os, InvalidData };

  Kind kind = Kind::Os;
  std::error_code code;  // Os
  std::string message;   // InvalidData

  static IoError os(std::error_code ec) { return IoError{Kind::Os, ec, {}}; }
  static IoError invalid_data(std::string text) { return IoError{Kind::InvalidData, {}, std::move(text)}; }

  // Os: "No such file or directory (os error 2)"; InvalidData: the message as it stands.
  std::string to_string() const;

  bool operator==(const IoError&) const = default;
};

}  // namespace melvo_synth
