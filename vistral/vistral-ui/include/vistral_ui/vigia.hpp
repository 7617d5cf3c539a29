#pragma once
// The watchdog: times every call of the application's update, view and view_overlay (the entry
// points are in eventloop.hpp) and warns when one blocks the UI thread longer than a threshold.
// It stays quiet: per place, the first slow call and after that only a new worst time.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "vistral_ui/app.hpp"
#include "vistral_ui/handle.hpp"

namespace vistral_ui::eventloop::vigia {

class Vigia {
 public:
  // An update at `place` took `ms`: the warning to write, if any.
  std::optional<std::string> registrar(std::string_view place, double ms, double umbral);
  // The same for a view ("view()", "view_overlay()").
  std::optional<std::string> registrar_vista(std::string_view place, double ms, double umbral);

 private:
  struct Registro {
    double peor = 0.0;
    std::uint32_t veces = 0;
  };
  // The place's record after a slow call; none when the call was not slow.
  Registro* contar(std::string_view place, double ms, double umbral);

  struct Hash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const noexcept { return std::hash<std::string_view>{}(s); }
  };
  std::unordered_map<std::string, Registro, Hash, std::equal_to<>> sitios_;
};

// Register in this thread's watchdog and write the warning when there is one.
void avisar(std::string_view place, double ms, double umbral);
void avisar_vista(std::string_view place, double ms, double umbral);
// The warning of the first slow view of the thread (cold caches), which is not registered.
void avisar_vista_primera(std::string_view place, double ms);

// The part of a source path after its last "vistral-ui/", or the whole path.
std::string_view nombre_corto(std::string_view path);

// The thresholds in milliseconds (VISTRAL_UI_SLOW_MS, VISTRAL_UI_SLOW_VIEW_MS).
double umbral_ms();
double umbral_view_ms();

// The application's init, timed against the update threshold: a slow one freezes the window
// before its first frame.
AnyState aplicar_init(const AppTable& app, const HandleCore& handle);

}  // namespace vistral_ui::eventloop::vigia
