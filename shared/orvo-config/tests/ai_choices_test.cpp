// The named language-model connections of the assistant section.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "orvo_config/ai.hpp"

namespace {

using orvo_config::AiConfig;
using orvo_config::LlmSettings;
using orvo_config::NamedLlm;
using Names = std::vector<std::string>;

// Connections built for different backends compare unequal, which lets a test tell which one was
// picked. The non-empty last field differs from the default, so a copy that lost it would be
// noticed.
LlmSettings conn(std::string backend, std::string model = "") {
  return LlmSettings{std::move(backend), std::move(model), "key-" + backend, "http://" + backend, "charla"};
}

// The name "A" appears twice with different backends, so tests can tell the first match from the
// second. The maps refer to connections by name, and "otro" reaches the main connection through
// its default label, because principal_nombre is left empty.
AiConfig three_entries() {
  AiConfig ai;
  ai.llm = conn("anthropic");
  ai.ias = {{"A", conn("gemini")}, {"B", conn("cohere")}, {"A", conn("ollama")}};
  ai.por_rol = {{"resumen", "A"}, {"chat", "B"}, {"otro", "principal"}};
  ai.por_app = {{"melvo", "A"}, {"vistral", "B"}};
  return ai;
}

// The label is principal_nombre with the blanks around it trimmed, or "principal" if nothing
// remains. Unicode blanks such as the no-break space and the ideographic space count as blanks
// too.
TEST(AiChoicesTest, PrincipalLabel) {
  AiConfig ai;
  EXPECT_EQ(ai.principal_label(), "principal");
  EXPECT_EQ(ai.nombres(), Names{"principal"});
  ai.principal_nombre = " \t\u00a0\u3000";
  EXPECT_EQ(ai.principal_label(), "principal");
  ai.principal_nombre = "  Casa ";
  EXPECT_EQ(ai.principal_label(), "Casa");
  EXPECT_EQ(ai.principal_nombre, "  Casa ");  // computing the label changes nothing
  ai.ias = {{" x ", {}}, {"y", {}}};
  // The label comes first, then the entries in stored order. Only the label is trimmed; " x " is
  // listed exactly as stored.
  EXPECT_EQ(ai.nombres(), (Names{"Casa", " x ", "y"}));
}

// Comparing addresses proves that the result points at the connection stored in the object, not at
// an equal copy. Such a pointer into ias stops being valid when the vector reallocates, for
// example after an entry is added.
TEST(AiChoicesTest, PorNombre) {
  AiConfig ai = three_entries();
  EXPECT_EQ(ai.por_nombre("principal"), &ai.llm);
  EXPECT_EQ(ai.por_nombre("A"), &ai.ias[0].llm);  // the first of a repeated name
  EXPECT_EQ(ai.por_nombre("B"), &ai.ias[1].llm);
  EXPECT_EQ(ai.por_nombre("a"), nullptr);  // case counts
  EXPECT_EQ(ai.por_nombre(" A"), nullptr);  // the looked-up name is not trimmed
  EXPECT_EQ(ai.por_nombre("Principal"), nullptr);
  ai.principal_nombre = "A";
  EXPECT_EQ(ai.por_nombre("A"), &ai.llm);  // the principal comes first
}

// Each call appends an entry and returns its name: "IA" if free, otherwise the first free "IA n"
// counting from 2. The new entry holds a default connection.
TEST(AiChoicesTest, AgregarNumbersFreshNames) {
  AiConfig ai;
  EXPECT_EQ(ai.agregar_ia(), "IA");
  EXPECT_EQ(ai.agregar_ia(), "IA 2");
  EXPECT_EQ(ai.agregar_ia(), "IA 3");
  EXPECT_EQ(ai.nombres(), (Names{"principal", "IA", "IA 2", "IA 3"}));
  for (const NamedLlm& e : ai.ias) EXPECT_EQ(e.llm, LlmSettings{});

  AiConfig named;
  // The main connection's label counts as a taken name even though ias is empty, so numbering
  // starts at 2.
  named.principal_nombre = "IA";
  EXPECT_EQ(named.agregar_ia(), "IA 2");

  AiConfig gap;
  // Numbers are found by search, not by counting entries. With "IA" and "IA 3" taken, the first
  // call fills the gap with "IA 2"; the next finds 2 and 3 in use and returns "IA 4".
  gap.ias = {{"IA", {}}, {"IA 3", {}}};
  EXPECT_EQ(gap.agregar_ia(), "IA 2");
  EXPECT_EQ(gap.agregar_ia(), "IA 4");
}

// The wanted name is trimmed, and a blank one becomes "IA". If the result is taken by the label or
// by an entry, a number from 2 upwards is added.
TEST(AiChoicesTest, NombreIaUnico) {
  AiConfig ai;
  ai.ias = {{"Claude", {}}, {"Claude 2", {}}};
  EXPECT_EQ(ai.nombre_ia_unico("  Nuevo  "), "Nuevo");
  EXPECT_EQ(ai.nombre_ia_unico("\u2003"), "IA");
  // " Claude " trims to "Claude", which is taken, and so is "Claude 2"; the first free name is
  // "Claude 3".
  EXPECT_EQ(ai.nombre_ia_unico(" Claude "), "Claude 3");
  EXPECT_EQ(ai.nombre_ia_unico("principal"), "principal 2");
  EXPECT_EQ(ai.nombre_ia_unico("claude"), "claude");
  EXPECT_EQ(ai.ias.size(), 2u);  // only reads
}

// A copy goes to the end of ias under the source name plus " copia", and that name passes through
// the same numbering when it is taken.
TEST(AiChoicesTest, DuplicarCopiesAllFiveFields) {
  AiConfig ai;
  ai.llm = conn("anthropic", "opus");
  auto copy = ai.duplicar_ia("principal");
  ASSERT_TRUE(copy.has_value());
  EXPECT_EQ(*copy, "principal copia");
  ASSERT_EQ(ai.ias.size(), 1u);
  EXPECT_EQ(ai.ias[0].nombre, "principal copia");
  EXPECT_EQ(ai.ias[0].llm, ai.llm);
  EXPECT_EQ(ai.duplicar_ia("principal"), "principal copia 2");
  // The suffix is added to the full name of the source, even when that is itself a copy.
  // "principal copia copia" is still free, so it gets no number.
  EXPECT_EQ(ai.duplicar_ia("principal copia"), "principal copia copia");
  EXPECT_EQ(ai.ias.back().llm, ai.llm);

  AiConfig entries = three_entries();
  EXPECT_EQ(entries.duplicar_ia("A"), "A copia");
  EXPECT_EQ(entries.ias.back().llm, conn("gemini"));  // the first "A"
}

// An unknown source gives no name and leaves the object untouched. "A " fails because the source
// name is matched exactly, without trimming.
TEST(AiChoicesTest, DuplicarOfNothingChangesNothing) {
  AiConfig ai = three_entries();
  const AiConfig before = ai;
  EXPECT_EQ(ai.duplicar_ia("C"), std::nullopt);
  EXPECT_EQ(ai.duplicar_ia("A "), std::nullopt);
  EXPECT_EQ(ai, before);
}

// The main connection cannot be removed by its label, and a refusal changes neither the entries
// nor the maps.
TEST(AiChoicesTest, Eliminar) {
  AiConfig ai = three_entries();
  const AiConfig before = ai;
  EXPECT_FALSE(ai.eliminar_ia("principal"));
  EXPECT_FALSE(ai.eliminar_ia("C"));
  EXPECT_FALSE(ai.eliminar_ia("b"));
  EXPECT_EQ(ai, before);

  // Removing one entry also drops the choices in both maps that hold its name. Here "resumen" and
  // "melvo" disappear even though a second entry called "A" remains.
  EXPECT_TRUE(ai.eliminar_ia("A"));
  ASSERT_EQ(ai.ias.size(), 2u);
  EXPECT_EQ(ai.ias[0].nombre, "B");
  EXPECT_EQ(ai.ias[1].nombre, "A");  // the second entry of that name stays, in order
  EXPECT_EQ(ai.ias[1].llm, conn("ollama"));
  EXPECT_EQ(ai.por_rol, (std::map<std::string, std::string>{{"chat", "B"}, {"otro", "principal"}}));
  EXPECT_EQ(ai.por_app, (std::map<std::string, std::string>{{"vistral", "B"}}));

  ai.principal_nombre = "Casa";
  // The refusal follows the current label, so it now covers "Casa".
  EXPECT_FALSE(ai.eliminar_ia("Casa"));
  EXPECT_TRUE(ai.eliminar_ia("B"));
  // The choice "principal" survives although it is no longer the label and no entry has that name:
  // removal clears only choices equal to the removed name.
  EXPECT_EQ(ai.por_rol, (std::map<std::string, std::string>{{"otro", "principal"}}));
  EXPECT_TRUE(ai.por_app.empty());
}

// The new name is trimmed before it is checked, so " principal " collides with the label and three
// blanks count as empty. A name held by another connection is refused, whether the one being
// renamed is an entry or the main connection.
TEST(AiChoicesTest, RenombrarRefusals) {
  AiConfig ai = three_entries();
  const AiConfig before = ai;
  EXPECT_FALSE(ai.renombrar_ia("A", "   "));
  EXPECT_FALSE(ai.renombrar_ia("A", ""));
  EXPECT_FALSE(ai.renombrar_ia("A", "B"));
  EXPECT_FALSE(ai.renombrar_ia("A", " principal "));
  EXPECT_FALSE(ai.renombrar_ia("principal", "B"));
  EXPECT_FALSE(ai.renombrar_ia("C", "D"));
  EXPECT_EQ(ai, before);
}

// Renaming stores the trimmed name and rewrites the choices in both maps that held the old one, so
// roles and applications keep their connection.
TEST(AiChoicesTest, RenombrarAnEntry) {
  AiConfig ai = three_entries();
  EXPECT_TRUE(ai.renombrar_ia("A", "  Nuevo\t"));
  // Only the first "A" is renamed. Choices that said "A" now follow it, and the second "A" is left
  // with no choice pointing at it.
  EXPECT_EQ(ai.nombres(), (Names{"principal", "Nuevo", "B", "A"}));
  EXPECT_EQ(ai.por_rol.at("resumen"), "Nuevo");
  EXPECT_EQ(ai.por_rol.at("chat"), "B");
  EXPECT_EQ(ai.por_app.at("melvo"), "Nuevo");
  // The same text with blanks around it skips the tests against other names.
  EXPECT_TRUE(ai.renombrar_ia("B", " B "));
  EXPECT_EQ(ai.ias[1].nombre, "B");
  // Renaming to the case-variant of the principal label is allowed.
  EXPECT_TRUE(ai.renombrar_ia("B", "Principal"));
  EXPECT_EQ(ai.por_app.at("vistral"), "Principal");
}

// For the main connection the new name goes into principal_nombre, and choices that held the old
// label are updated. "otro" moves from "principal" to "Casa", while "resumen" keeps "A".
TEST(AiChoicesTest, RenombrarThePrincipal) {
  AiConfig ai = three_entries();
  EXPECT_TRUE(ai.renombrar_ia("principal", " Casa "));
  EXPECT_EQ(ai.principal_nombre, "Casa");
  EXPECT_EQ(ai.principal_label(), "Casa");
  EXPECT_EQ(ai.por_rol.at("otro"), "Casa");
  EXPECT_EQ(ai.por_rol.at("resumen"), "A");
  EXPECT_FALSE(ai.renombrar_ia("principal", "X"));  // no longer the label
  EXPECT_TRUE(ai.renombrar_ia("Casa", "Hogar"));
  EXPECT_EQ(ai.principal_nombre, "Hogar");
  EXPECT_EQ(ai.por_rol.at("otro"), "Hogar");
}

// Four fields can be set by key: backend, model, api_key and endpoint. The other keys tried,
// including "alcance" and the differently cased "Model", are refused without any change, as is an
// unknown connection.
TEST(AiChoicesTest, SetIaCampo) {
  AiConfig ai = three_entries();
  const AiConfig before = ai;
  EXPECT_FALSE(ai.set_ia_campo("A", "alcance", "x"));
  EXPECT_FALSE(ai.set_ia_campo("A", "nombre", "x"));
  EXPECT_FALSE(ai.set_ia_campo("A", "Model", "x"));
  EXPECT_FALSE(ai.set_ia_campo("Z", "model", "x"));
  EXPECT_EQ(ai, before);

  // Field values are stored as given, blanks included, unlike names. Of two entries called "A"
  // only the first is changed, so ias[2] keeps its empty model.
  EXPECT_TRUE(ai.set_ia_campo("A", "model", "  con blancos  "));
  EXPECT_EQ(ai.ias[0].llm.model, "  con blancos  ");
  EXPECT_EQ(ai.ias[2].llm.model, "");
  EXPECT_TRUE(ai.set_ia_campo("principal", "backend", "deepseek"));
  EXPECT_TRUE(ai.set_ia_campo("principal", "api_key", "k2"));
  // An empty value is accepted and clears the field.
  EXPECT_TRUE(ai.set_ia_campo("principal", "endpoint", ""));
  EXPECT_TRUE(ai.set_ia_campo("B", "model", "m"));
  EXPECT_EQ(ai.llm, (LlmSettings{"deepseek", "", "k2", "", "charla"}));
  EXPECT_EQ(ai.ias[1].llm.model, "m");
}

// The chosen entry and the main connection trade places. The entry's name becomes
// principal_nombre, and the old main connection takes over the entry's position under its former
// label.
TEST(AiChoicesTest, HacerPrincipalSwapsPlaces) {
  AiConfig ai;
  const LlmSettings p = conn("anthropic");
  const LlmSettings c = conn("gemini");
  ai.llm = p;
  ai.ias = {{"IA", c}};
  // This choice needs no rewrite after the swap: "IA" becomes the label and still leads to the
  // same connection.
  ai.por_rol = {{"r", "IA"}};
  EXPECT_TRUE(ai.hacer_principal("IA"));
  EXPECT_EQ(ai.llm, c);
  EXPECT_EQ(ai.principal_nombre, "IA");
  ASSERT_EQ(ai.ias.size(), 1u);
  // The old label was only the default for an empty principal_nombre. It is now stored as a real
  // name, so choices saying "principal" would still find this connection.
  EXPECT_EQ(ai.ias[0].nombre, "principal");
  EXPECT_EQ(ai.ias[0].llm, p);
  EXPECT_EQ(ai.por_rol.at("r"), "IA");  // maps untouched

  AiConfig three = three_entries();
  three.principal_nombre = " Casa ";
  EXPECT_TRUE(three.hacer_principal("B"));
  EXPECT_EQ(three.principal_nombre, "B");
  // From Casa, A, B, A the swap moves "B" to the front and puts the old main connection in the
  // slot "B" held. It is stored as "Casa", trimmed, not as " Casa ".
  EXPECT_EQ(three.nombres(), (Names{"B", "A", "Casa", "A"}));
  EXPECT_EQ(three.ias[1].llm, conn("anthropic"));
  EXPECT_EQ(three.llm, conn("cohere"));
}

TEST(AiChoicesTest, HacerPrincipalRefusals) {
  AiConfig ai = three_entries();
  const AiConfig before = ai;
  EXPECT_FALSE(ai.hacer_principal("principal"));
  EXPECT_FALSE(ai.hacer_principal("Z"));
  EXPECT_EQ(ai, before);
}

// The role is the first argument and the application the second. The result is a reference to a
// stored connection, so there has to be an answer in every case: whatever leads nowhere ends at
// the main connection.
TEST(AiChoicesTest, Resolve) {
  AiConfig ai = three_entries();
  // These choices lead to no connection: "nadie" matches neither the label nor an entry, and the
  // other is blank.
  ai.por_app["ghost"] = "nadie";
  ai.por_app["blank"] = "  ";
  ai.por_rol["ghost"] = "nadie";
  using std::nullopt;
  EXPECT_EQ(&ai.resolve(nullopt, nullopt), &ai.llm);
  EXPECT_EQ(&ai.resolve("resumen", nullopt), &ai.ias[0].llm);
  EXPECT_EQ(&ai.resolve("chat", nullopt), &ai.ias[1].llm);
  EXPECT_EQ(&ai.resolve("otro", nullopt), &ai.llm);
  EXPECT_EQ(&ai.resolve("ghost", nullopt), &ai.llm);
  // Role keys are case-sensitive, so "Resumen" has no choice and gets the main connection.
  EXPECT_EQ(&ai.resolve("Resumen", nullopt), &ai.llm);
  EXPECT_EQ(&ai.resolve(nullopt, "vistral"), &ai.ias[1].llm);
  // The application's choice wins over the role's, even when it names nothing.
  EXPECT_EQ(&ai.resolve("chat", "melvo"), &ai.ias[0].llm);
  EXPECT_EQ(&ai.resolve("chat", "ghost"), &ai.llm);
  // A blank choice still counts as one: the result is the main connection, not the "B" that the
  // role "chat" would give.
  EXPECT_EQ(&ai.resolve("chat", "blank"), &ai.llm);
  // An application without a choice leaves it to the role.
  EXPECT_EQ(&ai.resolve("chat", "otra-app"), &ai.ias[1].llm);
  // A label equal to a choice means the principal, before any entry of that name.
  ai.principal_nombre = "B";
  EXPECT_EQ(&ai.resolve("chat", nullopt), &ai.llm);
}

}  // namespace
