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

std::expected<void, IoError> write_json(const mc::score::Score& score, const fs::path& path) {
  auto text = mc::json::score_to_text(score);
  if (!text) return std::unexpected(IoError::invalid_data(text.error().to_string()));
  auto written = base::write_atomic(path, std::string_view(*text), "melvo.json.tmp");
  if (!written) return std::unexpected(IoError::os(written.error()));
  return {};
}

std::expected<void, IoError> write_score(const mc::score::Score& score, const fs::path& path) {
  const bool has_samples = std::any_of(score.tracks.begin(), score.tracks.end(), [](const mc::score::Track& t) {
    return t.audio && !t.audio->samples.empty();
  });
  if (!has_samples) return write_json(score, path);
  // Copies share the sample storage, so the copy costs the score's structure only.
  mc::score::Score copy = score;
  if (auto saved = clipstore::save_clips(copy, clipstore::audio_dir(path)); !saved) return saved;
  return write_json(copy, path);
}

fs::path default_save_path(std::uint64_t n) { return fs::path(fmt::format("/tmp/melvo_{}.melvo.json", n)); }

std::expected<std::string, IoError> read_text(const fs::path& path) {
  auto bytes = base::read_file(path, kMaxScoreFileBytes);
  if (!bytes) return std::unexpected(IoError::os(bytes.error()));
  if (!base::is_valid_utf8(*bytes)) return std::unexpected(IoError::invalid_data("stream did not contain valid UTF-8"));
  return std::move(*bytes);
}

std::expected<mc::score::Score, LoadError> load_score(const fs::path& path) {
  auto text = read_text(path);
  if (!text) return std::unexpected(LoadError{LoadError::Lectura{text.error()}});
  auto score = mc::json::score_from_text(*text);
  if (!score) return std::unexpected(LoadError{LoadError::JsonInvalido{score.error()}});
  clipstore::load_clips(*score, clipstore::audio_dir(path));
  return std::move(*score);
}

}  // namespace melvo_app::io
