// The diagnostics switches and the timing marks of the frames.
#include <fmt/format.h>

#include <atomic>
#include <chrono>

#include "base/env.hpp"
#include "vistral_hal/aviso.hpp"
#include "vistral_ui/eventloop.hpp"
#include "vistral_ui/platform.hpp"

namespace vistral_ui::eventloop {

std::atomic<std::uint64_t> RETENIDOS{0};
std::atomic<std::uint64_t> OCLUIDOS{0};

void aviso_error(std::string_view line) { vistral_hal::aviso::escribir(line); }

void timing_hito(std::string_view label) {
  if (!base::env::present("VISTRAL_TIMING")) return;
  const auto since = std::chrono::system_clock::now().time_since_epoch();
  const auto ms = since.count() < 0 ? 0 : std::chrono::duration_cast<std::chrono::milliseconds>(since).count();
  vistral_hal::aviso::escribir(fmt::format("[vistral-timing] {} epoch_ms={}", label, ms));
}

void timing_primer_present() {
  static std::atomic<bool> UNA_VEZ{false};
  if (!UNA_VEZ.exchange(true)) timing_hito("primer-present");
}

bool modo_vsync_activo() {
  static const bool ACTIVO = base::env::frame_switch("VISTRAL_VSYNC_FRAMES");
  return ACTIVO;
}

bool notificar_present_activo() {
  static const bool ACTIVO = base::env::frame_switch("VISTRAL_FRAME_CALLBACK");
  return ACTIVO;
}

void notificar_present(platform::Window& window) {
  if (notificar_present_activo()) window.pre_present_notify();
}

bool over_debug() {
  static const bool on = base::env::present("VISTRAL_DEBUG_OVER");
  return on;
}
bool over_nocache() {
  static const bool on = base::env::present("VISTRAL_OVER_NOCACHE");
  return on;
}
bool over_fullframe() {
  static const bool on = base::env::present("VISTRAL_OVER_FULLFRAME");
  return on;
}
bool skip_habilitado() {
  static const bool on = base::env::present("VISTRAL_SKIP");
  return on;
}
bool over_off() {
  static const bool on = base::env::present("VISTRAL_OVER_OFF");
  return on;
}

}  // namespace vistral_ui::eventloop
