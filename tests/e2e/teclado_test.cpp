// Recording from the computer keyboard into a note track: three keys pressed and released become
// three notes of the track, saved by auto-save, and one undo takes the whole take back.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <thread>

#include <melvo_app/demo.hpp>
#include <melvo_app/io.hpp>

#include "sesion.hpp"

namespace {

namespace e2e = melvo_e2e;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The recording keyboard's keys, below its status line.
constexpr int kTeclasY = 110;

// The notes of the first track as saved, or none when the file does not load.
std::optional<std::vector<melvo_core::score::ScoreNote>> notas_guardadas(const fs::path& p) {
  auto s = melvo_app::io::load_score(p);
  if (!s || s->tracks.empty()) return std::nullopt;
  return s->tracks[0].notes;
}

TEST(E2eTeclado, TresTeclasSonTresNotasYUnDeshacerLasQuita) {
  e2e::Sesion s("teclado");
  ASSERT_FALSE(s.fallo_servidor()) << *s.fallo_servidor();
  const fs::path song = s.tmp() / "song.json";
  ASSERT_TRUE(s.arrancar({.env = {{"MELVO_SCORE_JSON", song.string()}}})) << s.stderr_texto();
  const auto antes = melvo_app::demo::demo_score().tracks.at(0).notes;

  // Each step's frame is the window at rest once it shows the step's change.
  auto inicio = s.cuadro_quieto("");
  ASSERT_TRUE(inicio) << inicio.error();
  // The first lane's name opens its piano roll; the toolbar then offers "grab".
  ASSERT_TRUE(s.click(e2e::kCarrilNombreX, e2e::kCarrilNombreY));
  auto rollo = s.cuadro_quieto("piano-roll", [&](const e2e::Image& img) { return e2e::distintos(*inicio, img) > 1000; });
  ASSERT_TRUE(rollo) << rollo.error();
  ASSERT_TRUE(s.click(e2e::kGrabX, e2e::kToolbarY));
  // The keyboard at rest under the status line, whose beat runs on while it records.
  auto teclado = s.cuadro_quieto(
      "grabando", [&](const e2e::Image& img) { return e2e::distintos(*rollo, img) > 1000; }, e2e::kLimite, kTeclasY);
  ASSERT_TRUE(teclado) << teclado.error();

  for (const char* t : {"z", "x", "c"}) ASSERT_TRUE(s.tecla(t));
  ASSERT_TRUE(s.tecla("Escape"));

  // The saved track holds the demo's notes and the three new ones at full recording velocity.
  std::vector<melvo_core::score::ScoreNote> nuevas;
  EXPECT_TRUE(e2e::esperar([&] {
    const auto n = notas_guardadas(song);
    if (!n || n->size() != antes.size() + 3) return false;
    nuevas.clear();
    for (const auto& nota : *n)
      if (std::ranges::find(antes, nota) == antes.end()) nuevas.push_back(nota);
    return true;
  })) << s.stderr_texto();
  ASSERT_EQ(nuevas.size(), 3u);
  std::vector<int> alturas;
  for (const auto& n : nuevas) {
    alturas.push_back(n.pitch);
    EXPECT_EQ(n.velocity, 100);
    EXPECT_GT(n.duration, 0.0f);
  }
  std::ranges::sort(alturas);
  EXPECT_EQ(alturas, (std::vector<int>{60, 62, 64}));
  auto final = s.cuadro_quieto("tras-grabar", [&](const e2e::Image& img) { return e2e::distintos(*teclado, img) > 1000; });
  ASSERT_TRUE(final) << final.error();

  // One undo removes the whole take.
  ASSERT_TRUE(s.tecla("ctrl+z"));
  EXPECT_TRUE(e2e::esperar([&] {
    const auto n = notas_guardadas(song);
    return n && *n == antes;
  })) << s.stderr_texto();
  s.cuadro_quieto("deshecho", [&](const e2e::Image& img) { return e2e::distintos(*final, img) > 20; });

  ASSERT_TRUE(s.tecla("Escape"));  // back to the overview
  ASSERT_TRUE(s.tecla("Escape"));  // quit
  const auto fin = s.esperar_fin(e2e::kLimiteFin);
  ASSERT_TRUE(fin) << fin.error();
  EXPECT_EQ(*fin, 0);
}

}  // namespace
