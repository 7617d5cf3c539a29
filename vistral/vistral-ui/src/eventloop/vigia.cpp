// The watchdog's entry points: for now plain calls of the application's functions.
#include "vistral_ui/eventloop.hpp"

namespace vistral_ui::eventloop::vigia {

AnyState aplicar_update(const AppTable& app, AnyState state, vistral_compositor::AnyMsg message,
                        const HandleCore& handle, std::source_location place) {
  (void)place;
  app.update(state, std::move(message), handle);
  return state;
}

vistral_compositor::ViewNode aplicar_view(const AppTable& app, const AnyState& state) { return app.view(state); }

std::optional<vistral_compositor::ViewNode> aplicar_view_overlay(const AppTable& app, const AnyState& state) {
  return app.view_overlay(state);
}

}  // namespace vistral_ui::eventloop::vigia
