/*
 * Checks two lookups: from a free-form track name to a program number, and from a program number
 * to its family label. The first is fed a table of names in which rule order, letter case, accents
 * and broken bytes decide the answer. The second is walked over every 8-bit value.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include <melvo_app/gm.hpp>

namespace {

using melvo_app::gm::gm_program_for_track_name;
using melvo_app::gm::gm_program_name;

struct NameCase {
  const char* name;
  std::uint8_t program;
};

TEST(GmProgramForTrackName, RowsInOrderOnLowerCasedSubstrings) {
  // Row order beats word order: "Guitar bass" gives 32 because the bass row is tried before the
  // guitar row, although "guitar" stands first in the name.
  const NameCase cases[] = {
      // one word of each row, English and Spanish
      {"Bass", 32},
      {"bajo", 32},
      {"Guitar", 24},
      {"Guitarra acústica", 24},
      {"Strings", 48},
      {"cuerdas", 48},
      {"Organ", 19},
      {"Flute", 73},
      {"Flauta dulce", 73},
      {"Trumpet", 56},
      {"TROMPETA", 56},
      {"Warm pad", 88},
      // the first matching row wins
      {"Bass strings", 32},
      {"Pad de cuerdas", 48},
      {"Organ pad", 19},
      {"Guitar bass", 32},
      // substring matches, no word boundaries
      {"Bajo eléctrico", 32},
      {"BAJO", 32},
      {"Contrabajo", 32},
      {"Bassoon", 32},
      {"Keypad", 88},
      {"Spade", 88},
      // full Unicode lower-casing: Ó becomes ó, and "órgano" does not contain "organ"
      {"Órgano", 19},
      {"ÓRGANO", 19},
      {"órgano de tubos", 19},
      {"Organo", 19},
      // nothing matches
      {"Piano", 0},
      {"Voz", 0},
      {"Drums", 0},
      {"Batería", 0},
      {"", 0},
  };
  for (const NameCase& c : cases) EXPECT_EQ(gm_program_for_track_name(c.name), c.program) << c.name;
}

TEST(GmProgramForTrackName, NotUtf8IsStillAnswered) {
  // Neither leading byte can occur in UTF-8, yet the ASCII "pad" behind them must still match.
  EXPECT_EQ(gm_program_for_track_name(std::string("\xff\xfe pad")), 88);
  // A lone lead byte is a cut-off character, which matches nothing and gives 0.
  EXPECT_EQ(gm_program_for_track_name(std::string("\xc3")), 0);
}

TEST(GmProgramName, FamilyOfEveryProgram) {
  const char* families[16] = {"Piano", "Chromatic Perc.", "Organ",      "Guitar",    "Bass",
                              "Strings", "Ensemble",      "Brass",      "Reed",      "Pipe",
                              "Synth Lead", "Synth Pad",  "Synth Effects", "Ethnic", "Percussive",
                              "Sound Effects"};
  // The counter is an int because a std::uint8_t would wrap from 255 to 0 and never end the loop.
  for (int p = 0; p < 256; ++p) {
    const auto program = static_cast<std::uint8_t>(p);
    // Families are blocks of eight, so 127 / 8 = 15 picks the last label; 128 / 8 = 16 would index
    // past the array.
    if (p < 128)
      EXPECT_EQ(gm_program_name(program), families[p / 8]) << p;
    else
      EXPECT_EQ(gm_program_name(program), "?") << p;
  }
  EXPECT_EQ(gm_program_name(0), "Piano");
  EXPECT_EQ(gm_program_name(7), "Piano");
  EXPECT_EQ(gm_program_name(8), "Chromatic Perc.");
  EXPECT_EQ(gm_program_name(127), "Sound Effects");
  EXPECT_EQ(gm_program_name(128), "?");
  EXPECT_EQ(gm_program_name(255), "?");
}

}  // namespace
