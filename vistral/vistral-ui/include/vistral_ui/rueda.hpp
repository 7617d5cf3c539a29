#pragma once
// Seeding the process's wheel-direction policy from the settings, once, before the event loop
// exists; a settings watcher keeps it in step for the rest of the run. A desktop session that
// applies the direction itself gets the classic direction here, so it is not turned twice.
#include <atomic>
#include <utility>

namespace orvo_config {
struct OrvoConfig;
}

namespace vistral_ui::rueda {

// Whether XDG_CURRENT_DESKTOP names the suite's own session, which applies the direction itself.
bool la_sesion_ya_aplica_la_rueda();

namespace sembrar_politica_rueda {
// Set by the first seeding; later calls do nothing.
extern std::atomic<bool> UNA_VEZ;
// Whether the settings watcher is held in the process's slot.
bool watcher_running();
// (mouse natural, touchpad natural) of a settings record.
std::pair<bool, bool> de_config(const orvo_config::OrvoConfig& config);
}  // namespace sembrar_politica_rueda

// The seeding itself, called by `run` before the event loop is created.
void sembrar();

}  // namespace vistral_ui::rueda
