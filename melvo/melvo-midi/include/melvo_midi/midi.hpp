#pragma once
// Conversion between a score and the bytes of a Standard MIDI File (format 1, 480 ticks per beat
// on export).
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <vector>

#include <melvo_core/score.hpp>

namespace melvo_midi {

inline constexpr std::uint32_t kTicksPerBeat = 480;

class ParseError {
 public:
  enum class Kind { Invalido, SmpteNoSoportado, PitchFueraDeRango };
  static ParseError invalido(std::string description) { return ParseError(Kind::Invalido, std::move(description), 0); }
  static ParseError smpte_no_soportado() { return ParseError(Kind::SmpteNoSoportado, {}, 0); }
  static ParseError pitch_fuera_de_rango(std::uint8_t pitch) { return ParseError(Kind::PitchFueraDeRango, {}, pitch); }

  Kind kind() const { return kind_; }
  // "SMF inválido: …", "SMF con timing SMPTE no soportado", "pitch MIDI fuera de rango: 200"
  std::string to_string() const;

 private:
  ParseError(Kind k, std::string d, std::uint8_t p) : kind_(k), description_(std::move(d)), pitch_(p) {}
  Kind kind_;
  std::string description_;
  std::uint8_t pitch_;
};

// What the file layout cannot hold.
class ExportError {
 public:
  enum class Kind { TooManyTracks, ChunkTooLong };
  explicit ExportError(Kind k) : kind_(k) {}
  Kind kind() const { return kind_; }
  std::string to_string() const;

 private:
  Kind kind_;
};

// The whole file. Note times beyond what a track chunk can express (beat 559240 at 480 ticks per
// beat) are clamped to the last expressible tick; more than 65534 tracks, or a track whose chunk
// would exceed 4 GiB, is an error instead of a damaged file.
std::expected<std::vector<std::uint8_t>, ExportError> to_smf(const melvo_core::score::Score& score);

std::expected<melvo_core::score::Score, ParseError> from_smf(std::span<const std::uint8_t> bytes);

struct ChannelEvent {
  std::uint32_t tick = 0;  // absolute
  std::uint8_t channel = 0;
  std::uint8_t status = 0;  // message kind in the high nibble (the channel bits are ignored)
  std::uint8_t data1 = 0;
  std::uint8_t data2 = 0;
};

// Pairs note-ons with note-offs (first in, first out per channel and key) and adds the notes to
// the track in start order. Notes still open at the end are dropped.
void collect_notes_into_track(melvo_core::score::Track& track, std::span<const ChannelEvent> events,
                              std::uint32_t ticks_per_beat);

}  // namespace melvo_midi
