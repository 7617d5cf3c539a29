// Whole runs of the fake application as a child process: what happens once per process (the
// event loop, the first present, the exit codes) is checked where it cannot leak into other tests.
#include <gtest/gtest.h>

#include <algorithm>

#include "vistral_ui_testing/child.hpp"

namespace {

using namespace std::chrono_literals;
using namespace vistral_ui_testing;

// The fake application under `env`, so variables can be removed as well as set.
ChildResult run_fake(std::vector<std::string> env_args, std::vector<std::string> app_args, std::string input) {
  base::process::StartCommand cmd;
  cmd.program = "env";
  cmd.args = std::move(env_args);
  cmd.args.push_back(VISTRAL_UI_FAKE_APP);
  for (auto& a : app_args) cmd.args.push_back(std::move(a));
  cmd.env = {{"ASAN_OPTIONS", "detect_leaks=0"}, {"VISTRAL_PRESENT_MODE", "immediate"}};
  auto r = run_child(std::move(cmd), input, 60s);
  if (!r) {
    ADD_FAILURE() << r.error();
    return {};
  }
  return *r;
}

TEST(WholeRun, WithoutADisplayOneLineAndExitThree) {
  const ChildResult r = run_fake({"-u", "DISPLAY", "-u", "WAYLAND_DISPLAY", "-u", "SDL_VIDEODRIVER"}, {}, "");
  EXPECT_EQ(r.exit_code, 3);
  const auto lines = lines_of(r.err);
  ASSERT_EQ(lines.size(), 1u) << r.err;
  EXPECT_TRUE(lines[0].starts_with("vistral-ui · no pude crear el event loop (")) << lines[0];
}

TEST(WholeRun, ABackEndWithoutAnAdapterStopsWithHal) {
  const ChildResult r = run_fake({"SDL_VIDEODRIVER=dummy", "VISTRAL_BACKEND=vulkan"}, {}, "quit\n");
  EXPECT_EQ(r.exit_code, 101);
  EXPECT_NE(r.err.find("hal: "), std::string::npos) << r.err;
}

TEST(WholeRun, QuitFromTheApplicationEndsWithZero) {
  const ChildResult r = run_fake({"-u", "VISTRAL_TIMING", "SDL_VIDEODRIVER=dummy"}, {}, "hola\nquit\n");
  EXPECT_FALSE(r.timed_out);
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.err.find("[vistral-timing]"), std::string::npos) << "no marks without the switch";
}

TEST(WholeRun, TimingMarksInOrderAndTheFirstPresentOnceAcrossASuspend) {
  for (const char* value : {"1", "", "0"}) {
    const ChildResult r =
        run_fake({"SDL_VIDEODRIVER=dummy", std::string("VISTRAL_TIMING=") + value}, {"suspender"}, "");
    EXPECT_EQ(r.exit_code, 0) << r.err;
    std::vector<std::string> labels;
    for (const auto& line : lines_of(r.err)) {
      if (!line.starts_with("[vistral-timing] ")) continue;
      const auto rest = line.substr(17);
      labels.push_back(rest.substr(0, rest.find(' ')));
    }
    const std::vector<std::string> one_resume = {"resumed:entrada", "resumed:antes-de-Hal", "resumed:Hal-listo",
                                                 "resumed:renderer-listo"};
    std::vector<std::string> expected = {"run:entrada"};
    expected.insert(expected.end(), one_resume.begin(), one_resume.end());
    expected.push_back("primer-present");
    expected.insert(expected.end(), one_resume.begin(), one_resume.end());
    EXPECT_EQ(labels, expected) << "VISTRAL_TIMING=«" << value << "»\n" << r.err;
  }
}

}  // namespace
