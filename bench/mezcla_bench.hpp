#pragma once
// For the application benchmarks that press play: a press's buffer comes from a worker, which
// answers with Msg::MezclaLista through the handle. Their handle keeps those answers, and a press
// is the update of the press followed by the updates of the answers, as the event loop would
// apply them, until no render runs.
#include <mutex>
#include <thread>
#include <utility>
#include <variant>
#include <vector>

#include "melvo_app_vistral/mezcla.hpp"
#include "melvo_app_vistral/update.hpp"

namespace bench_mezcla {

namespace app = melvo_app_vistral;

struct Buzon {
  std::mutex mutex;
  std::vector<app::msg::Msg> listas;
};

inline Buzon& buzon() {
  static Buzon b;
  return b;
}

// Keeps the renders' answers; every other message (a toast's timer) is dropped.
inline const app::Handle& handle() {
  static const app::Handle h = app::Handle::lifted([](app::msg::Msg m) {
    if (!std::holds_alternative<app::msg::Msg::MezclaLista>(m)) return;
    std::lock_guard lock(buzon().mutex);
    buzon().listas.push_back(std::move(m));
  });
  return h;
}

// `message` applied, then the answers of the renders it started.
inline app::appmodel::Model actualizar(app::appmodel::Model m, app::msg::Msg message) {
  m = app::update::actualizar(std::move(m), std::move(message), handle());
  for (;;) {
    while (app::mezcla::en_marcha() > 0) std::this_thread::yield();
    std::vector<app::msg::Msg> listas;
    {
      std::lock_guard lock(buzon().mutex);
      listas.swap(buzon().listas);
    }
    if (listas.empty()) return m;
    for (auto& x : listas) m = app::update::actualizar(std::move(m), std::move(x), handle());
  }
}

}  // namespace bench_mezcla
