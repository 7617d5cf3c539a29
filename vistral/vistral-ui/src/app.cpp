// The entry point: the event loop, the runtime over the application's table, and the exit codes.
#include <fmt/format.h>

#include <cstdlib>

#include "vistral_hal/aviso.hpp"
#include "vistral_ui/app.hpp"
#include "vistral_ui/eventloop.hpp"
#include "vistral_ui/platform.hpp"
#include "vistral_ui/rueda.hpp"
#include "vistral_ui/runtime.hpp"

namespace vistral_ui {

int run_erased(const AppTable& app, const RunHooks* hooks) {
  eventloop::timing_hito("run:entrada");
  // The wheel direction policy is seeded here, before the loop exists.
  rueda::sembrar();
  auto loop = platform::EventLoop::create(steady_clock());
  if (!loop) {
    vistral_hal::aviso::escribir(fmt::format(
        "vistral-ui · no pude crear el event loop ({}): no hay compositor/display accesible. "
        "Salgo ordenadamente, sin crashear.",
        loop.error()));
    std::exit(3);
  }
  (*loop)->set_control_flow(platform::ControlFlow::wait());
  std::expected<void, std::string> ended;
  {
    Runtime runtime(app, HandleCore::event_loop((*loop)->create_proxy()), steady_clock());
    std::unique_ptr<platform::Handler> wrapped;
    if (hooks != nullptr && hooks->wrap) wrapped = hooks->wrap(runtime, **loop);
    ended = (*loop)->run(wrapped ? *wrapped : static_cast<platform::Handler&>(runtime));
    wrapped.reset();
    // The runtime goes first: windows, GPU objects and the application state, then the loop.
  }
  loop->reset();
  if (!ended) {
    vistral_hal::aviso::escribir(fmt::format("vistral-ui · el event loop terminó con error: {}", ended.error()));
    std::exit(3);
  }
  return 0;
}

}  // namespace vistral_ui
