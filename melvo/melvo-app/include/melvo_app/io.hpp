#pragma once
// The score JSON file on disk: writing it (with its clips' samples), the default save path and
// the strict loader.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <variant>

#include <base/fs.hpp>
#include <base/json.hpp>
#include <melvo_core/score.hpp>
#include <melvo_synth/io_error.hpp>

namespace melvo_app::io {

using melvo_synth::IoError;

struct LoadError {
  struct Lectura {
    IoError error;
    bool operator==(const Lectura&) const = default;
  };
  struct JsonInvalido {
    base::json::Error error;
  };
  std::variant<Lectura, JsonInvalido> kind;

  // "no se pudo leer: {}" / "JSON inválido: {}"
  std::string to_string() const;
};

// The document in memory, then the temporary sibling "….melvo.json.tmp" renamed over the target;
// a failure leaves the target untouched. A score the file cannot hold (a non-finite number) is an
// invalid-data error and nothing is written.
std::expected<void, IoError> write_json(const melvo_core::score::Score& score, const std::filesystem::path& path);

// Stores the clips' samples in the audio folder beside `path` first, then writes the JSON with
// their digests. The caller's score is not changed.
std::expected<void, IoError> write_score(const melvo_core::score::Score& score, const std::filesystem::path& path);

// write_score that never writes over what another program put in the file: the file is replaced
// only while it still holds what `last` stamped (this program's last read or write of it); else
// the score goes to a new name beside it ("song (2).json"), created exclusively. The result says
// where the score went and stamps what was written there. `mode`, for a copy that stands for a
// song elsewhere (a rescue copy), is that song's mode: a new file takes it, never wider.
std::expected<base::KeptWrite, IoError> write_score_kept(const melvo_core::score::Score& score,
                                                         const std::filesystem::path& path,
                                                         const std::optional<base::FileStamp>& last,
                                                         std::optional<std::uint32_t> mode = std::nullopt);

// The end of a score file's name kept whole when a copy is numbered: "melvo.json" for the
// program's own names ("melvo_5.melvo.json"), else none (the extension after the last dot).
std::string_view score_suffix(const std::filesystem::path& path);

// "/tmp/melvo_{n}.melvo.json"
std::filesystem::path default_save_path(std::uint64_t n);

// The largest score file read (JSON or MIDI); a pipe or device in a score's place is refused
// without waiting on it.
inline constexpr std::uint64_t kMaxScoreFileBytes = std::uint64_t{256} << 20;

// The whole file as UTF-8 text; bytes that are not UTF-8 are an invalid-data error.
std::expected<std::string, IoError> read_text(const std::filesystem::path& path);

// read_text with the stamp of the bytes read.
std::expected<base::StampedText, IoError> read_text_stamped(const std::filesystem::path& path);

// Reads the score JSON and its clips' samples from the audio folder beside it.
std::expected<melvo_core::score::Score, LoadError> load_score(const std::filesystem::path& path);

}  // namespace melvo_app::io
