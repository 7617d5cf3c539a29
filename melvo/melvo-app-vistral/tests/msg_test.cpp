/*
 * Checks that the message variant keeps its numbering and behaves as an independent value. The
 * first test pins the index of chosen alternatives and the total count. The next ones copy, move
 * and assign messages, often destroying or altering the source before the result is read, so
 * shared storage would show. The last two cover the empty state left by a throwing emplace and
 * dispatch through std::visit. Comparisons between whole messages go through prueba_app::igual.
 */
#include <gtest/gtest.h>

#include <iterator>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>

#include <melvo_app_vistral/msg.hpp>

#include "igual_msg.hpp"

namespace {

using melvo_app_vistral::msg::Msg;
namespace rs = vistral_widget_rag_sidebar::state;

TEST(Msg, VariantPositionsAreTheMessageNumbers) {
  // Each pair holds a message and the zero-based index expected of it. Because the entries are
  // spread over the list, an alternative inserted or removed in the middle shifts the later ones
  // and fails here.
  const std::pair<Msg, std::size_t> casos[] = {
      {Msg::Acordes{}, 0},
      {Msg::TogglePlay{}, 2},
      {Msg::Tick{}, 5},
      {Msg::Edit{melvo_editor_core::cmd::DeleteSelected{}}, 6},
      {Msg::CanvasPress{1, 2, 3, 4}, 19},
      {Msg::MenuCommand{"file.save"}, 24},
      {Msg::LeftPanel{rs::msg::SetSearch{"x"}}, 30},
      {Msg::DismissToast{3}, 48},
      {Msg::SectionNameKey{}, 57},
      {Msg::InstrumentReady{}, 69},
      {Msg::ImportWav{"/tmp/a.wav"}, 78},
      {Msg::LlmChunk{"hola"}, 85},
      {Msg::EscuchaIgnoredKey{}, 98},
      {Msg::DeduccionReady{}, 105},
      {Msg::Quit{}, 106},
      {Msg::MezclaLista{}, 107},
      {Msg::WavExportado{}, 108},
      {Msg::CancelExportWav{}, 109},
  };
  for (const auto& [m, n] : casos) EXPECT_EQ(m.index(), n);
  // The last index listed is 109, so the count is 110. This also catches an alternative appended
  // at the end, which moves none of the indices above.
  EXPECT_EQ(std::variant_size_v<Msg::variant>, 110u);
}

// A view stores a message and fires copies of it; each copy must own what it carries, so the
// stored one can go away (the view is rebuilt) while a copy is still on its way.
TEST(Msg, CopiesOwnWhatTheyCarry) {
  // The id has 31 characters, more than common std::string implementations store inline, so its
  // text is on the heap and a shallow copy would be left dangling by the reset.
  auto guardado = std::make_unique<Msg>(Msg::MenuCommand{std::string("file.export_midi_with_a_long_id")});
  const Msg copia = *guardado;
  guardado.reset();
  ASSERT_NE(std::get_if<Msg::MenuCommand>(&copia), nullptr);
  EXPECT_EQ(std::get<Msg::MenuCommand>(copia).id, "file.export_midi_with_a_long_id");

  Msg::InstrumentReady listo;
  listo.patch.name = "Pad cálido y oscuro, con cola larga";
  listo.track = 2;
  listo.track_name = "Acordes";
  auto original = std::make_unique<Msg>(listo);
  Msg clon = *original;
  // Changing the source before destroying it makes shared storage visible as a wrong name, without
  // relying on what freed memory happens to hold.
  std::get<Msg::InstrumentReady>(*original).patch.name.assign(40, 'x');
  original.reset();
  const auto& c = std::get<Msg::InstrumentReady>(clon);
  EXPECT_EQ(c.patch.name, "Pad cálido y oscuro, con cola larga");
  EXPECT_EQ(c.track, 2u);
  EXPECT_EQ(c.track_name, "Acordes");

  vistral_entrada::KeyEvent tecla;
  tecla.key = vistral_entrada::Caracter{"ñ"};
  tecla.text = "ñ";
  auto con_tecla = std::make_unique<Msg>(Msg::GenesisKey{tecla});
  const Msg copia_tecla = *con_tecla;
  con_tecla.reset();
  EXPECT_EQ(std::get<Msg::GenesisKey>(copia_tecla).key, tecla);

  auto panel = std::make_unique<Msg>(Msg::RightPanel{rs::msg::SetSearch{"bajo eléctrico"}});
  const Msg copia_panel = *panel;
  panel.reset();
  EXPECT_EQ(std::get<Msg::RightPanel>(copia_panel).message, rs::RagSidebarMsg(rs::msg::SetSearch{"bajo eléctrico"}));
}

// Copies, moves and both assignments, between messages of the same kind and of different kinds,
// with and without what they carry on the heap: every result equals the message it came from.
TEST(Msg, CopiesMovesAndAssignmentsKeepTheMessage) {
  Msg::InstrumentReady listo;
  listo.patch.name = "Pad cálido y oscuro, con cola larga";
  listo.track = 2;
  listo.track_name = "Acordes";
  // MenuCommand appears twice with different ids, so the pairs below include assignment within one
  // alternative with a changed value, besides assignment across alternatives.
  const Msg casos[] = {
      Msg::Acordes{},
      Msg::TogglePlay{},
      Msg::PlayFrom{4.5f},
      Msg::Edit{melvo_editor_core::cmd::DeleteSelected{}},
      Msg::MenuCommand{"file.export_midi_with_a_long_id"},
      Msg::MenuCommand{"edit.undo"},
      Msg::RightPanel{rs::msg::SetSearch{"bajo eléctrico"}},
      listo,
      Msg::ImportWav{"/tmp/una carpeta con un nombre largo/toma.wav"},
      Msg::LlmChunk{std::string(100, 'a')},
      Msg::Quit{},
  };
  for (std::size_t i = 0; i < std::size(casos); ++i) {
    const Msg& a = casos[i];
    const Msg copia = a;
    EXPECT_TRUE(prueba_app::igual(copia, a)) << i;
    // The move needs its own non-const source: std::move on the const entry would pick the copy,
    // and the entry must stay intact as the reference.
    Msg fuente = a;
    const Msg movido = std::move(fuente);
    EXPECT_TRUE(prueba_app::igual(movido, a)) << i;
    // All 11 × 11 pairs are tried. Over the same alternative, a variant assigns the held value;
    // over another, it must destroy the old value and construct the new one.
    for (std::size_t j = 0; j < std::size(casos); ++j) {
      Msg destino = casos[j];
      destino = a;
      EXPECT_TRUE(prueba_app::igual(destino, a)) << i << " over " << j;
      Msg otro = casos[j];
      Msg origen = a;
      otro = std::move(origen);
      EXPECT_TRUE(prueba_app::igual(otro, a)) << i << " moved over " << j;
    }
    Msg mismo = a;
    // Through the alias, source and destination are one object. An assignment that destroyed its
    // target before reading the source would lose the message here.
    const Msg& alias = mismo;
    mismo = alias;
    EXPECT_TRUE(prueba_app::igual(mismo, a)) << i;
  }
}

// A message whose alternative failed to be made is empty; copying or moving it gives an empty one,
// and a message can be assigned over it again.
TEST(Msg, AnEmptyMessageCopiesAsEmpty) {
  // The conversion to std::string throws while the new LlmChunk is being built. By then emplace
  // has already destroyed the old value, so the variant holds nothing.
  struct Falla {
    operator std::string() const { throw std::runtime_error("sin memoria"); }
  };
  Msg vacio = Msg::LlmChunk{"antes"};
  EXPECT_THROW(vacio.as_variant().emplace<Msg::LlmChunk>(Falla{}), std::runtime_error);
  ASSERT_TRUE(vacio.valueless_by_exception());

  const Msg copia = vacio;
  EXPECT_TRUE(copia.valueless_by_exception());
  EXPECT_TRUE(vacio.valueless_by_exception());
  Msg movido = std::move(vacio);
  EXPECT_TRUE(movido.valueless_by_exception());
  Msg lleno = Msg::MenuCommand{"file.save"};
  // Assigning an empty message over a full one must destroy the MenuCommand and leave the target
  // empty too, not keep the old value.
  lleno = copia;
  EXPECT_TRUE(lleno.valueless_by_exception());
  lleno = Msg::Quit{};
  EXPECT_EQ(lleno.index(), 106u);
}

TEST(Msg, VisitReachesTheAlternative) {
  const Msg m = Msg::PlayFrom{4.5f};
  const float beat = std::visit(
      [](const auto& v) -> float {
        // The other alternatives need not have a beat member, so the choice must be made at
        // compile time. The decay strips the const reference that the generic parameter adds to
        // the type.
        if constexpr (std::is_same_v<std::decay_t<decltype(v)>, Msg::PlayFrom>) return v.beat;
        else return -1.0f;
      },
      m);
  EXPECT_EQ(beat, 4.5f);
}

}  // namespace
