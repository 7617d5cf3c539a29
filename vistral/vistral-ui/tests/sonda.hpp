#pragma once
// Probes: tests of what is read once per process run this test program again as a child, with
// the environment they need, and look at its output. A probe is a test that does its work only
// when VISTRAL_UI_SONDA names it; in the ordinary run it passes through.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "vistral_ui_testing/child.hpp"

namespace sonda {

inline bool es(const char* nombre) {
  const char* v = std::getenv("VISTRAL_UI_SONDA");
  return v != nullptr && std::string(v) == nombre;
}

// The text after `prefix` on the first line of `out` that starts with it.
inline std::string linea(const std::string& out, const std::string& prefix) {
  for (const auto& l : vistral_ui_testing::lines_of(out))
    if (l.starts_with(prefix)) return l.substr(prefix.size());
  return "(no line «" + prefix + "»)";
}

// Runs the probe `Suite.Test` named `nombre` in a child with `env` added ("NAME=value", or
// "-u NAME" pairs to remove one).
inline vistral_ui_testing::ChildResult correr(const std::string& prueba, const std::string& nombre,
                                              std::vector<std::string> env) {
  base::process::StartCommand cmd;
  cmd.program = "env";
  for (const char* quitar : {"VISTRAL_PERF", "VISTRAL_BOUNDARY_HINT", "VISTRAL_UI_SLOW_MS", "VISTRAL_UI_SLOW_VIEW_MS",
                             "VISTRAL_DEBUG_KEY", "VORDA_CLICK_DIAG", "VISTRAL_DEBUG_OVER", "VISTRAL_OVER_NOCACHE",
                             "VISTRAL_OVER_FULLFRAME", "VISTRAL_SKIP", "VISTRAL_OVER_OFF", "VISTRAL_FRAME_CALLBACK",
                             "VISTRAL_VSYNC_FRAMES"}) {
    cmd.args.push_back("-u");
    cmd.args.push_back(quitar);
  }
  cmd.args.push_back("VISTRAL_UI_SONDA=" + nombre);
  cmd.args.push_back("SDL_VIDEODRIVER=dummy");
  cmd.args.push_back("VISTRAL_PRESENT_MODE=immediate");
  cmd.args.push_back("ASAN_OPTIONS=detect_leaks=0");
  for (auto& e : env) cmd.args.push_back(std::move(e));
  cmd.args.push_back(std::filesystem::read_symlink("/proc/self/exe").string());
  cmd.args.push_back("--gtest_filter=" + prueba);
  auto r = vistral_ui_testing::run_child(std::move(cmd), "", std::chrono::seconds(120));
  if (!r) {
    ADD_FAILURE() << r.error();
    return {};
  }
  EXPECT_EQ(r->exit_code, 0) << r->out << r->err;
  return *r;
}

}  // namespace sonda
