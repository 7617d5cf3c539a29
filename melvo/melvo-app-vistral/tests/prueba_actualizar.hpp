#pragma once
// A fixture for tests that drive the update function: fake devices and clock, a lifted handle
// that records what it is given (with the instant), a temporary folder for the projects and the
// side panels' widths file, and a comparable print of the state.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <tuple>
#include <vector>


#include "carpetas_propias.hpp"
#include "dispositivos_falsos.hpp"
#include "melvo_app_vistral/update.hpp"
#include "prueba_mezcla.hpp"

namespace prueba_app {

namespace app = melvo_app_vistral;

struct Buzon {
  std::mutex mutex;
  std::vector<std::pair<std::chrono::steady_clock::time_point, app::msg::Msg>> mensajes;

  std::vector<app::msg::Msg> tomar() {
    std::lock_guard lock(mutex);
    std::vector<app::msg::Msg> out;
    for (auto& [t, m] : mensajes) out.push_back(std::move(m));
    mensajes.clear();
    return out;
  }
  std::size_t cuantos() {
    std::lock_guard lock(mutex);
    return mensajes.size();
  }
};

// What a test compares to say that a message changed nothing it can see.
inline auto huella(const app::appmodel::Model& m) {
  std::vector<std::optional<melvo_proyecto::Hash>> heads;
  std::vector<melvo_core::score::Score> scores;
  for (const auto& p : m.proyectos) {
    heads.push_back(p.head);
    scores.push_back(p.score);
  }
  std::vector<std::uint64_t> toasts;
  for (const auto& t : m.toasts) toasts.push_back(t.id);
  return std::make_tuple(m.editor.score, m.editor.selected, m.editor.active_track, m.editor.undo_stack.size(),
                         m.editor.path, m.menubar_open, m.menubar_highlight, m.left_panel, m.right_panel, m.status,
                         heads, scores, m.active_proyecto, toasts, m.llm_text, m.llm_model, m.escucha_form,
                         m.onda_peaks, m.context_menu_at, m.wave_selection, m.playing, m.versions_open, m.tracks_open,
                         m.centre_mode, m.llm_backend, m.genesis.has_value(), m.key_rec, m.next_toast_id);
}

class PruebaActualizar : public ::testing::Test {
 protected:
  void SetUp() override {
    std::random_device rd;
    dir_ = std::filesystem::temp_directory_path() /
           ("melvo-actualizar-" + std::to_string(::getpid()) + "-" + std::to_string(rd()));
    carpetas_.emplace(dir_);
    handle_ = app::Handle::lifted([b = buzon_](app::msg::Msg m) {
      std::lock_guard lock(b->mutex);
      b->mensajes.emplace_back(std::chrono::steady_clock::now(), std::move(m));
    }).with_quit_flag(quit_);
  }
  void TearDown() override {
    EXPECT_TRUE(sin_mezclas()) << "a render outlived the test";
    carpetas_.reset();
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }

  app::appmodel::Model modelo(melvo_core::score::Score score) {
    app::appmodel::Model m;
    m.dispositivos = falsos_;
    m.editor = melvo_editor_core::EditorState::with_score(std::move(score));
    m.player = std::move(*falsos_->abrir_salida());
    m.proj_dir = dir_ / "proyectos";
    m.proyectos.push_back(melvo_proyecto::Proyecto::nuevo("demo built-in", m.editor.score));
    m.theme = app::appmodel::tema_oscuro();
    m.left_panel.open = m.left_panel.last = 0;
    m.left_panel.rail_outside = m.left_panel.fixed = true;
    m.right_panel.rail_outside = m.right_panel.fixed = true;
    return m;
  }

  app::appmodel::Model enviar(app::appmodel::Model m, app::msg::Msg msg) {
    return app::update::actualizar(std::move(m), std::move(msg), handle_);
  }
  // The update with the renders it started applied: a press that waited for its buffer plays.
  app::appmodel::Model mezclar(app::appmodel::Model m) {
    return prueba_app::mezclar(std::move(m), buzon_->mutex, buzon_->mensajes,
                               [this](app::appmodel::Model s, app::msg::Msg x) { return enviar(std::move(s), std::move(x)); });
  }
  // A message and then the renders it started.
  app::appmodel::Model tocar(app::appmodel::Model m, app::msg::Msg msg) {
    return mezclar(enviar(std::move(m), std::move(msg)));
  }

  std::filesystem::path dir_;
  std::optional<CarpetasPropias> carpetas_;
  std::shared_ptr<DispositivosFalsos> falsos_ = std::make_shared<DispositivosFalsos>();
  std::shared_ptr<Buzon> buzon_ = std::make_shared<Buzon>();
  // Set when the update asks the program to end.
  std::shared_ptr<std::atomic<bool>> quit_ = std::make_shared<std::atomic<bool>>(false);
  app::Handle handle_ = app::Handle::detached();
};

// The notes of every track of a score.
inline std::size_t notas(const melvo_core::score::Score& s) {
  std::size_t n = 0;
  for (const auto& t : s.tracks) n += t.notes.size();
  return n;
}

}  // namespace prueba_app
