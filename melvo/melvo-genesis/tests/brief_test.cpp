/*
 * Checks how a text prompt and a seed become a Brief, and how a Brief's scale kind and style
 * convert to a scale and to JSON. The prompt tests run tables of Spanish and English phrases
 * through Brief::from_prompt and compare the resulting fields, so the tables also record which
 * word wins when several match. The JSON tests go through base::json text in both directions and
 * pin parts of the error messages. The tests share no state, so they can run in any order.
 */
#include "melvo_genesis/brief.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include <base/json.hpp>

namespace {

using melvo_genesis::brief::Brief;
using melvo_genesis::brief::Mood;
using melvo_genesis::brief::Parts;
using melvo_genesis::brief::ScaleKind;
using melvo_genesis::brief::Style;
using melvo_core::pitch::PitchClass;
using melvo_core::scale::Scale;

TEST(BriefTest, EmptyPromptGivesTheDefaults) {
  const Brief b = Brief::from_prompt("", 77);
  EXPECT_EQ(b.bars, 8u);
  EXPECT_EQ(b.seed, 77u);
  EXPECT_EQ(b.tempo_bpm, 96.0f);
  EXPECT_EQ(b.root, PitchClass::C);
  EXPECT_EQ(b.mood, Mood::Bright);
  EXPECT_EQ(b.style, Style::Pop);
  EXPECT_EQ(b.parts, (Parts{true, true, true, true}));
  EXPECT_EQ(b.scale, ScaleKind::Major);
  // Compares against a default Brief with just the seed set, so a field added to Brief later is
  // covered here through its equality operator without a new line.
  EXPECT_EQ(b, Brief{.seed = 77});
}

// One prompt with the fields expected from it. Bars, seed and the three non-drum parts are not
// listed because the loop expects the same values for each row.
struct PromptCase {
  const char* prompt;
  ScaleKind scale;
  Mood mood;
  Style style;
  float tempo;
  PitchClass root;
  bool drums;
};

TEST(BriefTest, PromptsGiveTheirFields) {
  using PC = PitchClass;
  // Each row states the full outcome, including fields the prompt leaves at their defaults. For
  // example, "in D minor" yields Minor but keeps root C, because an English letter without a sharp
  // is not read as a root, while "mi canción en la playa" yields E because "mi" stands there as a
  // whole word and is tried before "la".
  const PromptCase cases[] = {
      {"una balada triste en la menor", ScaleKind::Minor, Mood::Melancholic, Style::Pop, 68, PC::A, true},
      {"Fast rock in C# minor", ScaleKind::Minor, Mood::Bright, Style::Rock, 140, PC::Cs, true},
      {"happy but dark", ScaleKind::Major, Mood::Dark, Style::Pop, 96, PC::C, true},
      {"in D minor", ScaleKind::Minor, Mood::Bright, Style::Pop, 96, PC::C, true},
      {"mi canción en la playa", ScaleKind::Major, Mood::Bright, Style::Pop, 96, PC::E, true},
      {"re# menor", ScaleKind::Minor, Mood::Bright, Style::Pop, 96, PC::Ds, true},
      {"ambient drone", ScaleKind::Major, Mood::Bright, Style::Ambient, 60, PC::C, false},
      {"ambient lento con ritmo", ScaleKind::Major, Mood::Bright, Style::Ambient, 68, PC::C, true},
      {"paisaje atmosférico", ScaleKind::Major, Mood::Dreamy, Style::Ambient, 60, PC::C, false},
      {"un pasado feliz", ScaleKind::Minor, Mood::Melancholic, Style::Pop, 96, PC::C, true},
      {"canción electrónica", ScaleKind::Major, Mood::Bright, Style::Electronica, 126, PC::C, true},
      // Upper case goes through full Unicode lower-casing before the search.
      {"CANCIÓN ELECTRÓNICA ÉPICA", ScaleKind::Major, Mood::Bright, Style::Electronica, 126, PC::C, true},
      {"SUEÑO ETÉREO", ScaleKind::Major, Mood::Dreamy, Style::Pop, 96, PC::C, true},
      {"Banda Sonora ÉPICA", ScaleKind::Major, Mood::Bright, Style::Cinematica, 96, PC::C, true},
      {"RÁPIDO y BRILLANTE en SOL#", ScaleKind::Major, Mood::Bright, Style::Pop, 140, PC::Gs, true},
      // Substrings without word boundaries: "sintetizador" holds "sinte", "eterno" holds "eter".
      {"sintetizador eterno", ScaleKind::Major, Mood::Dreamy, Style::Electronica, 126, PC::C, true},
      // The slow list wins over the fast one.
      {"slow but fast", ScaleKind::Major, Mood::Bright, Style::Pop, 68, PC::C, true},
      // Ambient drums stay on with a drum word.
      {"ambient con batería", ScaleKind::Major, Mood::Bright, Style::Ambient, 60, PC::C, true},
      // Non-ambient styles keep their drums whatever the words.
      {"folk acústico", ScaleKind::Major, Mood::Bright, Style::Folk, 96, PC::C, true},
      {"epic soundtrack", ScaleKind::Major, Mood::Bright, Style::Cinematica, 96, PC::C, true},
      {"metal en fa", ScaleKind::Major, Mood::Bright, Style::Rock, 96, PC::F, true},
      {"calma tranquila", ScaleKind::Major, Mood::Calm, Style::Pop, 96, PC::C, true},
      {"tenso y sombrío", ScaleKind::Minor, Mood::Dark, Style::Pop, 96, PC::C, true},
      {"dance energético", ScaleKind::Major, Mood::Energetic, Style::Pop, 96, PC::C, true},
      // Energetic is tested before Melancholic.
      {"triste pero bailable", ScaleKind::Minor, Mood::Energetic, Style::Pop, 96, PC::C, true},
      // Rock before Folk before Electronica.
      {"folk rock electro", ScaleKind::Major, Mood::Bright, Style::Rock, 96, PC::C, true},
  };
  for (const PromptCase& c : cases) {
    // Adds the prompt to any failure message below; without it a failed comparison in this loop
    // would not tell which row it came from.
    SCOPED_TRACE(c.prompt);
    const Brief b = Brief::from_prompt(c.prompt, 5);
    EXPECT_EQ(b.scale, c.scale);
    EXPECT_EQ(b.mood, c.mood);
    EXPECT_EQ(b.style, c.style);
    EXPECT_EQ(b.tempo_bpm, c.tempo);
    EXPECT_EQ(b.root, c.root);
    // Drums are the one part that depends on the prompt: "ambient drone" turns them off, "ambient
    // con batería" keeps them, and the other styles in the table have them on.
    EXPECT_EQ(b.parts.drums, c.drums);
    // Melody, chords and bass must stay on even in the ambient rows that drop the drums.
    EXPECT_TRUE(b.parts.melody && b.parts.chords && b.parts.bass);
    EXPECT_EQ(b.bars, 8u);
    EXPECT_EQ(b.seed, 5u);
  }
}

TEST(BriefTest, RootTable) {
  using PC = PitchClass;
  // Pairs a prompt with the root it must give, where C doubles as the answer for "no root found".
  // In "la y mi" the result is E, since mi comes before la in the search order although la is
  // written first. In "sol-la" the hyphen separates two words, but in "x#la" the # joins with the
  // letters, so "la" is not a whole word there.
  const std::pair<const char*, PitchClass> cases[] = {
      {"en do", PC::C},        {"en do#", PC::Cs},    {"en re", PC::D},    {"en re#", PC::Ds},
      {"en mi", PC::E},        {"en fa", PC::F},      {"en fa#", PC::Fs},  {"en sol", PC::G},
      {"en sol#", PC::Gs},     {"en la", PC::A},      {"en la#", PC::As},  {"en si", PC::B},
      {"in c#", PC::Cs},       {"in d#", PC::Ds},     {"in f#", PC::Fs},   {"in g#", PC::Gs},
      {"in a#", PC::As},       {"in C#", PC::Cs},     {"in LA", PC::A},    {"la,", PC::A},
      // Plain letter names and flats are not roots.
      {"in c", PC::C},         {"in e major", PC::C}, {"in bb", PC::C},    {"en sib", PC::C},
      // Whole words only: "solo" and "lado" contain root names but are other words.
      {"solo al lado", PC::C}, {"sol-la", PC::G},     {"la y sol", PC::G}, {"si o no, re", PC::D},
      // The table order decides, not the prompt's order: sharps before naturals.
      {"re y do#", PC::Cs},    {"la y mi", PC::E},    {"x#la", PC::C},     {"(fa#)", PC::Fs},
  };
  // The prompt is streamed into the failure message because many rows share the same expected
  // root.
  for (const auto& [prompt, root] : cases) {
    EXPECT_EQ(Brief::from_prompt(prompt, 0).root, root) << prompt;
  }
}

TEST(BriefTest, SeedIsCopiedUnchanged) {
  // Covers both ends of the 64-bit range, so a conversion through a signed or narrower type would
  // show up. The prompt also sets style, tempo, mood and root, which must leave the seed alone.
  for (const std::uint64_t seed : {0ull, 1ull, 0xFFFFFFFFFFFFFFFFull}) {
    EXPECT_EQ(Brief::from_prompt("rock rápido triste en mi", seed).seed, seed);
  }
}

TEST(BriefTest, InvalidUtf8IsReadWithoutFailing) {
  // The bytes FF and FE never occur in valid UTF-8. The space after \xfe matters in the literal: a
  // hex digit directly behind it would be taken as part of the escape. The words on both sides of
  // the bad bytes must still be recognised, Rock before them and A after them.
  const Brief b = Brief::from_prompt(std::string("rock \xff\xfe en la"), 3);
  EXPECT_EQ(b.style, Style::Rock);
  EXPECT_EQ(b.root, PitchClass::A);
}

// Changes the scale kind on one Brief while its root stays A, which shows that make_scale reads
// the current fields rather than something fixed at construction.
TEST(BriefTest, ScaleFollowsKindAndRoot) {
  Brief b;
  b.root = PitchClass::A;
  b.scale = ScaleKind::Minor;
  EXPECT_EQ(b.make_scale(), Scale::natural_minor(PitchClass::A));
  b.scale = ScaleKind::Major;
  EXPECT_EQ(b.make_scale(), Scale::major(PitchClass::A));
  // The free function takes kind and root directly and must agree with the member, here with a
  // sharp root.
  EXPECT_EQ(melvo_genesis::brief::make_scale(ScaleKind::Minor, PitchClass::Fs),
            Scale::natural_minor(PitchClass::Fs));
}

TEST(BriefTest, StyleJsonRoundTrip) {
  // The JSON form is a plain string, so the expected text includes the quotation marks. These
  // spellings are the stored format: renaming one breaks reading of data written earlier.
  const std::pair<Style, const char*> names[] = {
      {Style::Pop, "\"Pop\""},         {Style::Rock, "\"Rock\""},       {Style::Folk, "\"Folk\""},
      {Style::Electronica, "\"Electronica\""}, {Style::Ambient, "\"Ambient\""},
      {Style::Cinematica, "\"Cinematica\""},
  };
  for (const auto& [style, text] : names) {
    EXPECT_EQ(base::json::write(melvo_genesis::brief::style_to_json(style)), text);
    auto parsed = base::json::parse(text);
    ASSERT_TRUE(parsed);
    auto back = melvo_genesis::brief::style_from_json(*parsed);
    // ASSERT leaves the test here on failure, so the result is not dereferenced below when it
    // holds an error.
    ASSERT_TRUE(back) << back.error().to_string();
    EXPECT_EQ(*back, style);
  }
}

TEST(BriefTest, StyleJsonRejectsOtherNames) {
  // Matching is exact and case-sensitive, so "pop" is refused although "Pop" is a style.
  for (const char* text : {"\"pop\"", "\"Jazz\"", "\"\""}) {
    auto parsed = base::json::parse(text);
    ASSERT_TRUE(parsed);
    auto style = melvo_genesis::brief::style_from_json(*parsed);
    ASSERT_FALSE(style) << text;
    const std::string message = style.error().to_string();
    EXPECT_NE(message.find("unknown variant"), std::string::npos) << message;
    // The message has to list the accepted names in backquotes, so a new style needs an entry here
    // as well as in the round-trip table.
    for (const char* name : {"`Pop`", "`Rock`", "`Folk`", "`Electronica`", "`Ambient`", "`Cinematica`"}) {
      EXPECT_NE(message.find(name), std::string::npos) << message;
    }
  }
  // A value of the wrong JSON type takes another error path: 3 is not a string, so the message
  // names the expected type, "enum Style", instead of listing variants.
  auto number = base::json::parse("3");
  ASSERT_TRUE(number);
  auto style = melvo_genesis::brief::style_from_json(*number);
  ASSERT_FALSE(style);
  EXPECT_NE(style.error().to_string().find("enum Style"), std::string::npos)
      << style.error().to_string();
}

}  // namespace
