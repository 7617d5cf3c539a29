// Reading the patch answer strictly, laying it over the rule-based patch and sanitising the result.
#include <limits>
#include <string>

#include <gtest/gtest.h>

#include <melvo_genesis/instrument.hpp>
#include <melvo_genesis_llm/genesis_llm.hpp>

#include <quelt_llm_testing/cliente_guionado.hpp>

namespace {

using melvo_core::instrument::Patch;
using melvo_core::instrument::Wave;
using namespace melvo_genesis_llm;

// Used for both the request and the rule-based patch; the comparisons only mean something when the
// two share description and seed.
constexpr std::string_view kDescripcion = "un pad cálido";
constexpr std::uint64_t kSemilla = 21;

Patch rule_based() { return melvo_genesis::instrument::patch_from_prompt(kDescripcion, kSemilla); }

// Sends the text through the whole patch path, including the final sanitising that a direct call
// of apply_patch_dto does not do.
Patch con_respuesta(std::string texto) {
  const auto c = prueba::ClienteGuionado::responde(std::move(texto));
  prueba::Piezas p;
  return patch_from_prompt_llm_streaming(c, kDescripcion, kSemilla, p.callback());
}

// Whole numbers and exponents are accepted for float fields. "Name" differs from "name" in case,
// so it counts as unlisted and its number is skipped without a type check.
TEST(PatchDto, ReadsEveryKeyWithItsType) {
  const auto d = dto::read_patch_dto(
      R"({"name": "Cuerdas", "wave": "saw", "attack": 0.5, "decay": 1, "sustain": 7e-1, "release": 2,
          "cutoff_hz": 1200, "detune_cents": 8, "gain": 0.9, "Name": 3, "otro": null})");
  ASSERT_TRUE(d.has_value()) << d.error().to_string();
  EXPECT_EQ(d->name, "Cuerdas");
  EXPECT_EQ(d->wave, "saw");
  EXPECT_EQ(d->attack, 0.5f);
  EXPECT_EQ(d->decay, 1.0f);
  EXPECT_EQ(d->sustain, 0.7f);
  EXPECT_EQ(d->release, 2.0f);
  EXPECT_EQ(d->cutoff_hz, 1200.0f);
  EXPECT_EQ(d->detune_cents, 8.0f);
  EXPECT_EQ(d->gain, 0.9f);
  EXPECT_EQ(*dto::read_patch_dto(R"({"name": null, "gain": null})"), dto::PatchDto{});
}

// As with the brief, a wrong type, a repeated listed key, an array at the top or a second object
// gives an error and no partial DTO.
TEST(PatchDto, AnyWrongTypeRejectsTheWholeAnswer) {
  for (const char* m : {R"({"wave": 3})", R"({"cutoff_hz": "500"})", R"({"name": ["a"]})", R"({"gain": true})",
                        R"({"attack": {}})", R"({"gain": 1, "gain": 1})", R"([ "Pad" ])", R"({"gain": 1} {})"}) {
    EXPECT_FALSE(dto::read_patch_dto(m).has_value()) << m;
  }
}

// Each number outside its range moves to the nearest limit: attack 10 to 3, decay -1 to 0, cutoff
// 50 up to 80. Sustain is already inside and stays at 0.25.
TEST(PatchAssistant, NumbersAreTakenAndThenSanitised) {
  const Patch p = con_respuesta(
      R"({"attack": 10, "decay": -1, "sustain": 0.25, "release": 9, "cutoff_hz": 50, "detune_cents": -5, "gain": 2})");
  Patch esperado = rule_based();
  esperado.attack = 3.0f;
  esperado.decay = 0.0f;
  esperado.sustain = 0.25f;
  esperado.release = 4.0f;
  esperado.cutoff_hz = 80.0f;
  esperado.detune_cents = 0.0f;
  esperado.gain = 1.5f;
  EXPECT_EQ(p, esperado);

  // Numbers beyond the float range arrive as infinities and are clamped like any other.
  const Patch q = con_respuesta(R"({"cutoff_hz": 1e300, "gain": -1e300})");
  EXPECT_EQ(q.cutoff_hz, 20000.0f);
  EXPECT_EQ(q.gain, 0.0f);
}

TEST(PatchAssistant, OnlyPresentFieldsChange) {
  Patch esperado = rule_based();
  esperado.cutoff_hz = 500.0f;
  EXPECT_EQ(con_respuesta(R"({"cutoff_hz": 500})"), esperado);
  // An empty object still goes through sanitising, so this also shows that the rule-based patch
  // already lies within the limits.
  EXPECT_EQ(con_respuesta("{}"), rule_based());
  EXPECT_EQ(con_respuesta("Sin ideas."), rule_based());
}

TEST(PatchAssistant, OneBadValueRejectsTheWholeAnswer) {
  // If the rules already produced this name, a wrongly applied answer would go unnoticed below.
  ASSERT_NE(rule_based().name, "Otro");
  EXPECT_EQ(con_respuesta(R"({"name": "Otro", "wave": 3})"), rule_based());
  EXPECT_EQ(con_respuesta(R"({"name": "Otro", "cutoff_hz": "500"})"), rule_based());
}

// Keywords match inside words, and the order settles conflicts: "sierra o seno" is Saw because
// that test comes before Sine. "string" gives Triangle through the "tri" it contains.
TEST(ApplyPatch, WaveTakesTheFirstKeywordTestThatHolds) {
  struct Caso {
    const char* texto;
    std::optional<Wave> wave;  // nothing: the wave stays
  };
  const Caso casos[] = {
      {"Sawtooth", Wave::Saw},       {"diente de sierra", Wave::Saw}, {"sierra o seno", Wave::Saw},
      {"square", Wave::Square},      {"onda cuadrada", Wave::Square}, {"PULSE", Wave::Square},
      {"pulso", Wave::Square},       {"sine", Wave::Sine},            {"senoidal", Wave::Sine},
      {"Seno", Wave::Sine},          {"triangular", Wave::Triangle},  {"string", Wave::Triangle},
      {"noise", std::nullopt},       {"", std::nullopt},
  };
  // Sine and Square are also expected results, so each is tried from the other start, where only a
  // match can produce it.
  for (const Wave desde : {Wave::Sine, Wave::Square}) {
    for (const Caso& c : casos) {
      Patch p;
      p.wave = desde;
      dto::PatchDto d;
      d.wave = c.texto;
      apply_patch_dto(p, d);
      EXPECT_EQ(p.wave, c.wave.value_or(desde)) << c.texto;
    }
  }
}

// Trimming includes Unicode spaces. A name made only of them, such as an ideographic space and a
// tab, becomes empty and must not erase the previous name.
TEST(ApplyPatch, NameIsTrimmedAndABlankNameIsIgnored) {
  struct Caso {
    const char* texto;
    const char* nombre;
  };
  const Caso casos[] = {
      {"  Pad X  ", "Pad X"},
      {"\u00A0Cuerdas\u2003\n", "Cuerdas"},
      {"   ", "Previo"},
      {"", "Previo"},
      {"\u3000\t", "Previo"},
  };
  for (const Caso& c : casos) {
    Patch p;
    p.name = "Previo";
    dto::PatchDto d;
    d.name = c.texto;
    apply_patch_dto(p, d);
    EXPECT_EQ(p.name, c.nombre) << c.texto;
  }
}

// Applying and sanitising are separate steps: attack stays at 10 here, while the assistant entry
// returns 3 for the same value. Code that calls apply_patch_dto directly has to limit the numbers
// itself.
TEST(ApplyPatch, NumbersAreTakenRaw) {
  Patch p;
  dto::PatchDto d;
  d.attack = 10.0f;
  d.gain = -3.0f;
  apply_patch_dto(p, d);
  EXPECT_EQ(p.attack, 10.0f);
  EXPECT_EQ(p.gain, -3.0f);
  EXPECT_EQ(p.decay, Patch{}.decay);
}

}  // namespace
