/*
 * Saves scores as JSON text and loads them back, with the audio clips kept as WAV files in a
 * folder beside the score. Saving stores the clips first, since that step gives each one the hash
 * by which the text names its file; then the text is written. Loading goes the other way: read the
 * text, check its UTF-8, parse it, then fill the clips from the folder. Failures come back as
 * values, and LoadError keeps unreadable files apart from invalid JSON.
 */
#include "melvo_app/io.hpp"

#include <algorithm>

#include <fmt/format.h>

#include <base/fs.hpp>
#include <base/unicode.hpp>
#include <melvo_core/json.hpp>

#include "melvo_app/clipstore.hpp"

namespace melvo_app::io {

namespace fs = std::filesystem;
namespace mc = melvo_core;

std::string LoadError::to_string() const {
  if (const auto* l = std::get_if<Lectura>(&kind)) return fmt::format("no se pudo leer: {}", l->error.to_string());
  return fmt::format("JSON inválido: {}", std::get<JsonInvalido>(kind).error.to_string());
}

// Writes the text alone: no clip file is saved and the clips' hashes stay as they are in the
// score.
std::expected<void, IoError> write_json(const mc::score::Score& score, const fs::path& path) {
  auto text = mc::json::score_to_text(score);
  if (!text) return std::unexpected(IoError::invalid_data(text.error().to_string()));
  auto written = base::write_atomic(path, std::string_view(*text), "melvo.json.tmp");
  if (!written) return std::unexpected(IoError::os(written.error()));
  return {};
}

namespace {

// Uses the same condition by which save_clips picks its tracks, so a score with nothing to save is
// not copied.
bool has_samples(const mc::score::Score& score) {
  return std::any_of(score.tracks.begin(), score.tracks.end(),
                     [](const mc::score::Track& t) { return t.audio && !t.audio->samples.empty(); });
}

}  // namespace

namespace {

// The score's file text, its clips saved first in the audio folder beside `path` (a copy of the
// score takes their file names; copies share the sample storage, so it costs the structure only).
std::expected<std::string, IoError> score_text_with_clips(const mc::score::Score& score, const fs::path& path) {
  std::optional<mc::score::Score> copy;
  if (has_samples(score)) {
    copy = score;
    // Must come before score_to_text: save_clips sets the hashes in the copy, and the text has to
    // carry them. An error here returns before the score file is touched.
    if (auto saved = clipstore::save_clips(*copy, clipstore::audio_dir(path)); !saved) {
      return std::unexpected(saved.error());
    }
  }
  auto text = mc::json::score_to_text(copy ? *copy : score);
  if (!text) return std::unexpected(IoError::invalid_data(text.error().to_string()));
  return std::move(*text);
}

}  // namespace

// The caller's score does not receive the hashes. If the text cannot be written, clip files
// already saved stay, and the next save finds them by digest and does not write them again.
std::expected<void, IoError> write_score(const mc::score::Score& score, const fs::path& path) {
  auto text = score_text_with_clips(score, path);
  if (!text) return std::unexpected(text.error());
  auto written = base::write_atomic(path, std::string_view(*text), "melvo.json.tmp");
  if (!written) return std::unexpected(IoError::os(written.error()));
  return {};
}

// "song.melvo.json" gives "melvo.json", without the leading dot; "song.json" gives an empty
// suffix. The comparison is case-sensitive.
std::string_view score_suffix(const fs::path& path) {
  return path.filename().string().ends_with(".melvo.json") ? "melvo.json" : "";
}

std::expected<base::KeptWrite, IoError> write_score_kept(const mc::score::Score& score, const fs::path& path,
                                                         const std::optional<base::FileStamp>& last,
                                                         std::optional<std::uint32_t> mode) {
  // A copy beside the file lands in the same folder, so its clips belong in the same audio folder.
  auto text = score_text_with_clips(score, path);
  if (!text) return std::unexpected(text.error());
  // Text and clips are complete by now, so an error in either has already returned without
  // reaching the file.
  auto written = base::write_kept(path, *text, last, "melvo.json.tmp", score_suffix(path),
                                  base::kSaveLockWait, mode);
  if (!written) return std::unexpected(IoError::os(written.error()));
  return std::move(*written);
}

// Builds a name and does not look at the disk; 3 gives /tmp/melvo_3.melvo.json, an ending that
// score_suffix recognises.
fs::path default_save_path(std::uint64_t n) { return fs::path(fmt::format("/tmp/melvo_{}.melvo.json", n)); }

namespace {

std::expected<void, IoError> utf8_or_error(std::string_view bytes) {
  if (base::is_valid_utf8(bytes)) return {};
  return std::unexpected(IoError::invalid_data("stream did not contain valid UTF-8"));
}

}  // namespace

std::expected<std::string, IoError> read_text(const fs::path& path) {
  auto bytes = base::read_file(path, kMaxScoreFileBytes);
  if (!bytes) return std::unexpected(IoError::os(bytes.error()));
  // Checked before the text leaves, so callers receive valid UTF-8 or an error.
  if (auto ok = utf8_or_error(*bytes); !ok) return std::unexpected(ok.error());
  return std::move(*bytes);
}

// Makes the same checks as read_text, but the stamp comes from the very call that read the bytes,
// so the two belong together.
std::expected<base::StampedText, IoError> read_text_stamped(const fs::path& path) {
  auto read = base::read_file_stamped(path, kMaxScoreFileBytes);
  if (!read) return std::unexpected(IoError::os(read.error()));
  if (auto ok = utf8_or_error(read->bytes); !ok) return std::unexpected(ok.error());
  return std::move(*read);
}

std::expected<mc::score::Score, LoadError> load_score(const fs::path& path) {
  auto text = read_text(path);
  if (!text) return std::unexpected(LoadError{LoadError::Lectura{text.error()}});
  auto score = mc::json::score_from_text(*text);
  if (!score) return std::unexpected(LoadError{LoadError::JsonInvalido{score.error()}});
  // Needs the parsed hashes to find the files. Clips that cannot be read stay empty and do not
  // make the load fail.
  clipstore::load_clips(*score, clipstore::audio_dir(path));
  return std::move(*score);
}

}  // namespace melvo_app::io
