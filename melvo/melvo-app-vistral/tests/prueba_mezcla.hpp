#pragma once
// The play buffer and the WAV export are rendered on worker threads that answer through the handle
// (Msg::MezclaLista, Msg::WavExportado). A test that presses play or exports waits for those
// renders and applies their answers, as the event loop would; every test waits for them before it
// ends, so that no render outlives it.
#include <chrono>
#include <mutex>
#include <thread>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include <melvo_app_vistral/appmodel.hpp>
#include <melvo_app_vistral/mezcla.hpp>
#include <melvo_app_vistral/msg.hpp>

namespace prueba_app {

// Waits until no render runs, that is until every render has posted its answer; false when one
// still runs after `limite` (a render of a test's song takes milliseconds).
inline bool sin_mezclas(std::chrono::seconds limite = std::chrono::seconds(120)) {
  const auto fin = std::chrono::steady_clock::now() + limite;
  while (melvo_app_vistral::mezcla::en_marcha() > 0) {
    if (std::chrono::steady_clock::now() > fin) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

// The renders' answers posted so far, taken out of `mensajes` in order (the other messages stay).
// `mensajes` holds messages, or pairs whose second member is the message.
template <class Lista>
std::vector<melvo_app_vistral::msg::Msg> tomar_mezclas(std::mutex& mutex, Lista& mensajes) {
  using melvo_app_vistral::msg::Msg;
  const auto msg_de = [](auto& e) -> Msg& {
    if constexpr (std::is_same_v<std::decay_t<decltype(e)>, Msg>) return e;
    else return e.second;
  };
  std::lock_guard lock(mutex);
  std::vector<Msg> out;
  for (auto it = mensajes.begin(); it != mensajes.end();) {
    if (std::holds_alternative<Msg::MezclaLista>(msg_de(*it)) || std::holds_alternative<Msg::WavExportado>(msg_de(*it))) {
      out.push_back(std::move(msg_de(*it)));
      it = mensajes.erase(it);
    } else {
      ++it;
    }
  }
  return out;
}

// Applies the renders' answers with `enviar` until no render runs and none is left to apply: a
// press that waited for its buffer then plays, an export has written its file.
template <class Lista, class Enviar>
melvo_app_vistral::appmodel::Model mezclar(melvo_app_vistral::appmodel::Model m, std::mutex& mutex, Lista& mensajes,
                                           Enviar&& enviar) {
  for (;;) {
    if (!sin_mezclas()) return m;
    auto listas = tomar_mezclas(mutex, mensajes);
    if (listas.empty()) return m;
    for (auto& x : listas) m = enviar(std::move(m), std::move(x));
  }
}

}  // namespace prueba_app
