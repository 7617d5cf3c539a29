#pragma once
// General MIDI program tables: a melodic program guessed from a track's name, and the family name
// of a program number for status lines. Programs are counted from 0 (0 to 127).
#include <cstdint>
#include <string_view>

namespace melvo_app::gm {

// The first matching row wins, testing the lower-cased name for any word as a substring:
// bass/bajo 32, guitar/guitarra 24, string/cuerda 48, organ/órgano/organo 19, flute/flauta 73,
// trumpet/trompeta 56, pad 88; anything else 0 (acoustic grand piano).
std::uint8_t gm_program_for_track_name(std::string_view name);

// "Piano", "Chromatic Perc.", … "Sound Effects" by program ÷ 8; "?" for 128 and above. The text
// is static.
std::string_view gm_program_name(std::uint8_t program) noexcept;

}  // namespace melvo_app::gm
