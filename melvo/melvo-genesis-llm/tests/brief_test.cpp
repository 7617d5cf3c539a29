// Reading the brief answer strictly and laying it over the rule-based brief.
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <melvo_genesis_llm/genesis_llm.hpp>

#include <quelt_llm_testing/cliente_guionado.hpp>

namespace {

using melvo_core::pitch::PitchClass;
using melvo_genesis::brief::Brief;
using melvo_genesis::brief::Mood;
using melvo_genesis::brief::Parts;
using melvo_genesis::brief::ScaleKind;
using melvo_genesis::brief::Style;
using namespace melvo_genesis_llm;

// A brief whose every field differs from the defaults, so an untouched field is visible.
Brief base_brief() {
  Brief b;
  b.bars = 12;
  // The seed is part of the comparison too. BriefDto has no seed key in these tests, so 99 has to
  // come out of apply_brief_dto as it went in.
  b.seed = 99;
  b.tempo_bpm = 133.0f;
  b.root = PitchClass::E;
  b.mood = Mood::Calm;
  b.style = Style::Folk;
  // Read against the parts table further down, the four switches are melody, chords, bass and
  // drums in that order, so this base plays melody and bass only.
  b.parts = Parts{true, false, true, false};
  b.scale = ScaleKind::Minor;
  return b;
}

// Works on a fresh base brief per call, so one table row cannot leak into the next. A field the
// DTO leaves absent shows up in the result with its base value.
Brief aplicado(const dto::BriefDto& d) {
  Brief b = base_brief();
  apply_brief_dto(b, d);
  return b;
}

// The reader only checks types and stores the words as written; turning "Sol#" or "oscuro" into
// enum values is left to apply_brief_dto. The unlisted key "extra" is skipped together with its
// nested value instead of causing a rejection.
TEST(BriefDto, ReadsEveryKeyWithItsType) {
  const auto d = dto::read_brief_dto(
      R"({"root": "Sol#", "scale": "menor", "tempo_bpm": 97.5, "bars": 16, "mood": "oscuro",
          "style": "rock", "parts": ["melodia", "bajo"], "extra": {"a": [1, 2]}})");
  ASSERT_TRUE(d.has_value()) << d.error().to_string();
  EXPECT_EQ(d->root, "Sol#");
  EXPECT_EQ(d->scale, "menor");
  EXPECT_EQ(d->tempo_bpm, 97.5f);
  EXPECT_EQ(d->bars, 16u);
  EXPECT_EQ(d->mood, "oscuro");
  EXPECT_EQ(d->style, "rock");
  EXPECT_EQ(d->parts, (std::vector<std::string>{"melodia", "bajo"}));
}

// A null is read exactly like a missing key, so a model that fills in the whole template with
// nulls changes nothing.
TEST(BriefDto, AbsentAndNullLeaveFieldsAbsent) {
  const auto d = dto::read_brief_dto(
      R"({"root": null, "scale": null, "tempo_bpm": null, "bars": null, "mood": null, "style": null, "parts": null})");
  ASSERT_TRUE(d.has_value());
  // Comparing with a default-constructed DTO checks the seven optionals at once, including that
  // null parts is not turned into an empty list.
  EXPECT_EQ(*d, dto::BriefDto{});
  const auto e = dto::read_brief_dto(" {} \n");
  ASSERT_TRUE(e.has_value());
  EXPECT_EQ(*e, dto::BriefDto{});
}

// The calls dereference the result without a check, so these inputs must parse; the rejected forms
// are in the next test.
TEST(BriefDto, NumbersAndTextsInTheirAcceptedForms) {
  EXPECT_EQ(dto::read_brief_dto(R"({"tempo_bpm": 1.2e2})")->tempo_bpm, 120.0f);
  EXPECT_EQ(dto::read_brief_dto(R"({"tempo_bpm": 90})")->tempo_bpm, 90.0f);
  // A number too large for the target type is not an error here: it becomes an infinity of the
  // same sign, which the tempo clamp can handle later. Bars differ, since 4294967296 is refused
  // instead of being saturated.
  EXPECT_EQ(dto::read_brief_dto(R"({"tempo_bpm": -1e400})")->tempo_bpm, -std::numeric_limits<float>::infinity());
  // This is the largest 32-bit unsigned value. It is read as it stands and only later cut to 64 by
  // apply_brief_dto.
  EXPECT_EQ(dto::read_brief_dto(R"({"bars": 4294967295})")->bars, 4294967295u);
  // In the raw string the six characters of the escape reach the JSON reader, which must decode
  // them; on the right the C++ compiler decodes them. Equality also shows that the letter and its
  // combining accent are not merged into one character.
  EXPECT_EQ(dto::read_brief_dto(R"({"root": "Re\u0301"})")->root, "Re\u0301");
  // An empty list is a present value, not an absent one. The difference disappears only when it is
  // applied, where a list that switches nothing on leaves the parts alone.
  EXPECT_EQ(dto::read_brief_dto(R"({"parts": []})")->parts, std::vector<std::string>{});
}

// There is no partial result: one unusable listed value or one stray character makes the reader
// return an error for the whole text.
TEST(BriefDto, AnyWrongTypeOrShapeRejectsTheWholeAnswer) {
  // The less obvious rows: 1e1 equals ten but is not written as an integer, so bars refuses it
  // although the tempo accepts exponents; a repeated listed key is refused even when both values
  // agree; text after the closing brace, a trailing comma and an empty input are refused as well.
  const char* malos[] = {
      R"({"tempo_bpm": "96"})",          R"({"bars": 8.5})",
      R"({"bars": -2})",                 R"({"bars": "8"})",
      R"({"bars": 1e1})",                R"({"bars": 4294967296})",
      R"({"bars": true})",               R"({"root": 5})",
      R"({"scale": ["menor"]})",         R"({"mood": {}})",
      R"({"style": false})",             R"({"parts": "bajo"})",
      R"({"parts": ["bajo", 3]})",       R"({"parts": [null]})",
      R"({"mood": "a", "mood": "b"})",   R"({"bars": 1, "bars": 1})",
      R"(["C", "mayor"])",               R"("texto")",
      R"({"bars": 1} x)",                R"({"a": 1} texto {"b": 2})",
      R"({"bars": 1,})",                 "",
  };
  for (const char* m : malos) {
    EXPECT_FALSE(dto::read_brief_dto(m).has_value()) << m;
  }
}

// Out-of-range tempos are pulled to the nearest bound, not ignored: 300 becomes 220 and 12 becomes
// 40, while the bounds themselves and 97.5 pass unchanged. Infinity, which the reader produces for
// huge numbers, ends at 220.
TEST(ApplyBrief, TempoIsClampedTo40Through220) {
  struct Caso {
    float dado, esperado;
  };
  for (const Caso c : {Caso{300, 220}, Caso{12, 40}, Caso{97.5f, 97.5f}, Caso{40, 40}, Caso{220, 220},
                       Caso{std::numeric_limits<float>::infinity(), 220}}) {
    dto::BriefDto d;
    d.tempo_bpm = c.dado;
    EXPECT_EQ(aplicado(d).tempo_bpm, c.esperado) << c.dado;
  }
}

// Zero is raised to 1 so that a brief has at least one bar, and both 100 and the largest 32-bit
// value come down to 64.
TEST(ApplyBrief, BarsAreBoundedTo1Through64) {
  struct Caso {
    std::uint32_t dado;
    std::uint64_t esperado;
  };
  for (const Caso c : {Caso{0, 1}, Caso{1, 1}, Caso{37, 37}, Caso{64, 64}, Caso{100, 64}, Caso{4294967295u, 64}}) {
    dto::BriefDto d;
    d.bars = c.dado;
    EXPECT_EQ(aplicado(d).bars, c.esperado) << c.dado;
  }
}

// The name is compared as a whole after trimming and lower-casing, not searched for keywords as
// scale, mood and style are. That keeps short names such as "a" or "e" from matching inside longer
// words.
TEST(ApplyBrief, RootTableMatchesTrimmedLowerCasedNamesExactly) {
  struct Caso {
    const char* texto;
    PitchClass raiz;
  };
  // Sharps and their listed flats land on the same pitch class, for example "Db" and "Do#" on Cs.
  // The last row shows that trimming covers Unicode spaces, here a no-break space and an em space,
  // besides the newline.
  const Caso casos[] = {
      {"c", PitchClass::C},     {"DO", PitchClass::C},     {"C#", PitchClass::Cs},  {"cs", PitchClass::Cs},
      {"Do#", PitchClass::Cs},  {"Db", PitchClass::Cs},    {"d", PitchClass::D},    {"Re", PitchClass::D},
      {"d#", PitchClass::Ds},   {"ds", PitchClass::Ds},    {"re#", PitchClass::Ds}, {"Eb", PitchClass::Ds},
      {"E", PitchClass::E},     {"mi", PitchClass::E},     {"F", PitchClass::F},    {"fa", PitchClass::F},
      {"F#", PitchClass::Fs},   {"fs", PitchClass::Fs},    {"FA#", PitchClass::Fs}, {"gb", PitchClass::Fs},
      {"G", PitchClass::G},     {"sol", PitchClass::G},    {"g#", PitchClass::Gs},  {"GS", PitchClass::Gs},
      {" Sol# ", PitchClass::Gs}, {"Ab", PitchClass::Gs},  {"a", PitchClass::A},    {"La", PitchClass::A},
      {"A#", PitchClass::As},   {"as", PitchClass::As},    {"la#", PitchClass::As}, {"Bb", PitchClass::As},
      {"b", PitchClass::B},     {"SI", PitchClass::B},     {"\u00A0si\u2003\n", PitchClass::B},
  };
  for (const Caso& c : casos) {
    dto::BriefDto d;
    d.root = c.texto;
    EXPECT_EQ(aplicado(d).root, c.raiz) << c.texto;
  }
  // None of these equals a table entry: the Spanish flats are not listed, the musical sharp sign
  // is not "#", and a trailing "m" or "mayor" makes the text longer than a name. The root stays at
  // the E of base_brief.
  for (const char* sin_cambio : {"sib", "mib", "C#m", "C\u266F", "H", "", "do mayor", "c ##"}) {
    dto::BriefDto d;
    d.root = sin_cambio;
    EXPECT_EQ(aplicado(d).root, PitchClass::E) << sin_cambio;
  }
}

// The keywords are searched inside the lower-cased text, so "menor armónica" gives Minor. Spaces
// within the text are kept, which is why the spaced-out "m e n o r" matches nothing.
TEST(ApplyBrief, ScaleTakesTheFirstKeywordTestThatHolds) {
  struct Caso {
    const char* texto;
    ScaleKind desde;
    ScaleKind esperado;
  };
  const Caso casos[] = {
      {"menor armónica", ScaleKind::Major, ScaleKind::Minor},
      {"MINOR", ScaleKind::Major, ScaleKind::Minor},
      {"mayor", ScaleKind::Minor, ScaleKind::Major},
      {"Major", ScaleKind::Minor, ScaleKind::Major},
      {"mayor o menor", ScaleKind::Major, ScaleKind::Minor},  // "men" is tried first
      {"dórico", ScaleKind::Major, ScaleKind::Major},
      {"dórico", ScaleKind::Minor, ScaleKind::Minor},
      {" m e n o r ", ScaleKind::Major, ScaleKind::Major},
  };
  for (const Caso& c : casos) {
    Brief b = base_brief();
    // Each row picks its own starting scale: the opposite one where a change is expected, and both
    // in turn for "dórico", to show that an unknown scale leaves either value alone.
    b.scale = c.desde;
    dto::BriefDto d;
    d.scale = c.texto;
    apply_brief_dto(b, d);
    EXPECT_EQ(b.scale, c.esperado) << c.texto;
  }
}

// A text may contain keywords of several groups, and the earlier group decides: "energía
// melancólica" is Energetic before it can be Melancholic, and "Triste y oscuro" is Melancholic
// before it can be Dark. Moving a group changes these results.
TEST(ApplyBrief, MoodKeywordGroupsInOrder) {
  struct Caso {
    const char* texto;
    std::optional<Mood> mood;  // nothing: the mood stays
  };
  const Caso casos[] = {
      {"energico", Mood::Energetic},    {"ENERGY", Mood::Energetic},  {"energía melancólica", Mood::Energetic},
      {"onírico", Mood::Dreamy},        {"ONÍRICO", Mood::Dreamy},    {"onirico", Mood::Dreamy},
      {"dreamy", Mood::Dreamy},         {"éter", Mood::Dreamy},       {"eterno", Mood::Dreamy},
      {"melancolico", Mood::Melancholic}, {"nostalgia", Mood::Melancholic}, {"sad", Mood::Melancholic},
      {"Triste y oscuro", Mood::Melancholic}, {"calmo", Mood::Calm}, {"tranquilo", Mood::Calm},
      {"oscuro", Mood::Dark},           {"DARK", Mood::Dark},         {"intenso", Mood::Dark},
      {"brillante", Mood::Bright},      {"bright", Mood::Bright},     {"happy", Mood::Bright},
      {"alegre", Mood::Bright},
      // Accented forms outside the keyword list match nothing.
      {"enérgico", std::nullopt},       {"etéreo", std::nullopt},     {"jazz", std::nullopt},
      {"", std::nullopt},
  };
  // With a single starting mood, a row expecting that same mood would pass without any match. Two
  // starts make "calmo" and "brillante" prove a real change, and make the rows without a mood
  // prove that the old value is kept.
  for (const Mood desde : {Mood::Calm, Mood::Bright}) {
    for (const Caso& c : casos) {
      Brief b = base_brief();
      b.mood = desde;
      dto::BriefDto d;
      d.mood = c.texto;
      apply_brief_dto(b, d);
      EXPECT_EQ(b.mood, c.mood.value_or(desde)) << c.texto;
    }
  }
}

// Pop has to be tried after the others, because its keyword also sits inside "pop rock" and
// "synthpop", which must give Rock and Electronica. Accents count here as well: "Épica" matches,
// "acústico" does not.
TEST(ApplyBrief, StyleKeywordGroupsInOrder) {
  struct Caso {
    const char* texto;
    std::optional<Style> style;  // nothing: the style stays
  };
  const Caso casos[] = {
      {"rock", Style::Rock},           {"Heavy Metal", Style::Rock},      {"punk", Style::Rock},
      {"pop rock", Style::Rock},       {"folk", Style::Folk},             {"acustico", Style::Folk},
      {"acoustic", Style::Folk},       {"electronica", Style::Electronica}, {"EDM", Style::Electronica},
      {"techno", Style::Electronica},  {"house", Style::Electronica},     {"synthpop", Style::Electronica},
      {"ambient", Style::Ambient},     {"drone", Style::Ambient},         {"atmosférico", Style::Ambient},
      {"cinematica", Style::Cinematica}, {"Épica", Style::Cinematica},    {"epic", Style::Cinematica},
      {"film score", Style::Cinematica}, {"orquestal", Style::Cinematica}, {"pop", Style::Pop},
      {"POP", Style::Pop},             {"acústico", std::nullopt},        {"jazz", std::nullopt},
      {"", std::nullopt},
  };
  // Folk and Pop are themselves expected results, so each is covered from the other start, where
  // only a match can produce it.
  for (const Style desde : {Style::Folk, Style::Pop}) {
    for (const Caso& c : casos) {
      Brief b = base_brief();
      b.style = desde;
      dto::BriefDto d;
      d.style = c.texto;
      apply_brief_dto(b, d);
      EXPECT_EQ(b.style, c.style.value_or(desde)) << c.texto;
    }
  }
}

// A usable list replaces the four switches as a set: "acordes" alone turns chords on and also
// turns off the melody and bass of the base. Entries are searched for keywords, so the single
// entry "acordes y bajo" sets two switches and "guitarra" sets none.
TEST(ApplyBrief, PartsListDecidesEachSwitchOnItsOwn) {
  struct Caso {
    std::vector<std::string> lista;
    Parts esperado;
  };
  const Parts base = base_brief().parts;
  const Caso casos[] = {
      {{"Melodía", "Bajo"}, Parts{true, false, true, false}},
      {{"acordes"}, Parts{false, true, false, false}},
      {{"CHORDS", "drums"}, Parts{false, true, false, true}},
      {{"bass", "percusión"}, Parts{false, false, true, true}},
      {{"batería"}, Parts{false, false, false, true}},
      {{"melodia", "acordes", "bajo", "bateria"}, Parts{true, true, true, true}},
      {{"acordes y bajo", "guitarra"}, Parts{false, true, true, false}},
      // Nothing would play: the parts stay as they were.
      {{}, base},
      {{"guitarra", "voz"}, base},
  };
  for (const Caso& c : casos) {
    dto::BriefDto d;
    d.parts = c.lista;
    EXPECT_EQ(aplicado(d).parts, c.esperado) << ::testing::PrintToString(c.lista);
  }
}

// The whole brief is compared, not just the mood, so a side effect on another field would show.
// The empty DTO must act as the identity.
TEST(ApplyBrief, OnlyPresentFieldsChange) {
  dto::BriefDto d;
  d.mood = "oscuro";
  Brief esperado = base_brief();
  esperado.mood = Mood::Dark;
  EXPECT_EQ(aplicado(d), esperado);
  EXPECT_EQ(aplicado(dto::BriefDto{}), base_brief());
}

// Runs the complete path: request, cut, strict read, apply. The answer sets all seven fields, with
// a tempo and a bar count outside their ranges, so 300 arrives as 220 and 0 as 1; only the seed is
// left to come from the caller.
TEST(BriefAssistant, AppliesEveryFieldAndAlwaysReturnsTheCallersSeed) {
  const std::string descripcion = "algo sin palabras clave";
  const auto c = prueba::ClienteGuionado::responde(
      R"({"root": "la", "scale": "menor", "tempo_bpm": 300, "bars": 0, "mood": "triste",
          "style": "cine", "parts": ["bateria", "bajo"]})");
  prueba::Piezas p;
  const Brief b = brief_from_prompt_llm_streaming(c, descripcion, 31337, p.callback());
  Brief esperado = Brief::from_prompt(descripcion, 31337);
  esperado.root = PitchClass::A;
  esperado.scale = ScaleKind::Minor;
  esperado.tempo_bpm = 220.0f;
  esperado.bars = 1;
  esperado.mood = Mood::Melancholic;
  esperado.style = Style::Cinematica;
  esperado.parts = Parts{false, false, true, true};
  EXPECT_EQ(b, esperado);
  // Checked against the literal as well, because the expected brief takes its seed from
  // from_prompt and would hide a seed lost there.
  EXPECT_EQ(b.seed, 31337u);
}

// Each answer pairs a usable value with an unusable one. Equality with the plain from_prompt
// result shows that the usable half is not applied on its own.
TEST(BriefAssistant, OneBadValueRejectsTheWholeAnswer) {
  const std::string descripcion = "rock alegre en re";
  for (const char* r : {R"({"mood": "oscuro", "bars": -2})", R"({"mood": "oscuro", "bars": "8"})",
                        R"({"style": "pop", "parts": "bajo"})", R"({"root": "la", "tempo_bpm": "120"})"}) {
    const auto c = prueba::ClienteGuionado::responde(r);
    prueba::Piezas p;
    EXPECT_EQ(brief_from_prompt_llm_streaming(c, descripcion, 5, p.callback()), Brief::from_prompt(descripcion, 5))
        << r;
  }
}

}  // namespace
