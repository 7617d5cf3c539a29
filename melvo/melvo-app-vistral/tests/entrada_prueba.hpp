#pragma once
// A state on fake devices and clock for the tests of pointer and recording input, and the update
// function applied to it through a lifted handle whose posted messages are kept.
#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "dispositivos_falsos.hpp"
#include "melvo_app_vistral/update.hpp"
#include "prueba_mezcla.hpp"

namespace prueba_app {

namespace app = melvo_app_vistral;


class Entrada : public ::testing::Test {
 protected:
  void SetUp() override {
    handle_ = app::Handle::lifted([b = buzon_](app::msg::Msg m) {
      std::lock_guard lock(b->mutex);
      b->mensajes.push_back(std::move(m));
    });
  }
  void TearDown() override { EXPECT_TRUE(sin_mezclas()) << "a render outlived the test"; }

  app::appmodel::Model modelo(melvo_core::score::Score score, bool con_salida = true) {
    app::appmodel::Model m;
    m.dispositivos = falsos_;
    m.editor = melvo_editor_core::EditorState::with_score(std::move(score));
    if (con_salida) m.player = std::move(*falsos_->abrir_salida());
    m.proyectos.push_back(melvo_proyecto::Proyecto::nuevo("prueba", m.editor.score));
    m.theme = app::appmodel::tema_oscuro();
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

  EstadoSalida& salida() { return *falsos_->salida; }

  struct Buzon {
    std::mutex mutex;
    std::vector<app::msg::Msg> mensajes;
  };

  std::shared_ptr<DispositivosFalsos> falsos_ = std::make_shared<DispositivosFalsos>();
  std::shared_ptr<Buzon> buzon_ = std::make_shared<Buzon>();
  app::Handle handle_ = app::Handle::detached();
};

}  // namespace prueba_app
