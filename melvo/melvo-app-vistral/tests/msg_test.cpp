#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>

#include <melvo_app_vistral/msg.hpp>

namespace {

using melvo_app_vistral::msg::Msg;
namespace rs = vistral_widget_rag_sidebar::state;

TEST(Msg, VariantPositionsAreTheMessageNumbers) {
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
  };
  for (const auto& [m, n] : casos) EXPECT_EQ(m.index(), n);
  EXPECT_EQ(std::variant_size_v<Msg::variant>, 107u);
}

// A view stores a message and fires copies of it; each copy must own what it carries, so the
// stored one can go away (the view is rebuilt) while a copy is still on its way.
TEST(Msg, CopiesOwnWhatTheyCarry) {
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

TEST(Msg, VisitReachesTheAlternative) {
  const Msg m = Msg::PlayFrom{4.5f};
  const float beat = std::visit(
      [](const auto& v) -> float {
        if constexpr (std::is_same_v<std::decay_t<decltype(v)>, Msg::PlayFrom>) return v.beat;
        else return -1.0f;
      },
      m);
  EXPECT_EQ(beat, 4.5f);
}

}  // namespace
