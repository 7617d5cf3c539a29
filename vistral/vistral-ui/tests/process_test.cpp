// Whole runs of the fake application as a child process: what happens once per process (the
// event loop, the first present, the exit codes) is checked where it cannot leak into other tests.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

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

namespace {

// The wheel-direction flags of a running fake application, asked through its standard input.
std::string ask_policy(RunningChild& child) {
  if (!child.write("politica\n")) return "";
  return child.read_line(10s).value_or("");
}

void write_settings(const std::filesystem::path& home, const std::string& raton, const std::string& touchpad) {
  std::filesystem::create_directories(home / "orvo");
  const auto json_text = [](const std::string& s) {
    std::string out = "\"";
    for (char c : s) out += c == '\n' ? std::string("\\n") : std::string(1, c);
    return out + "\"";
  };
  // Written whole and renamed in, as an editor saves.
  const auto tmp = home / "orvo" / "config.json.tmp";
  std::FILE* f = std::fopen(tmp.c_str(), "w");
  ASSERT_NE(f, nullptr);
  std::fprintf(f, "{\"entrada\": {\"rueda_raton\": %s, \"rueda_touchpad\": %s}}\n", json_text(raton).c_str(),
               json_text(touchpad).c_str());
  std::fclose(f);
  std::filesystem::rename(tmp, home / "orvo" / "config.json");
}

RunningChild start_with(const std::filesystem::path& home, const std::string& desktop) {
  base::process::StartCommand cmd;
  cmd.program = VISTRAL_UI_FAKE_APP;
  cmd.env = {{"ASAN_OPTIONS", "detect_leaks=0"}, {"SDL_VIDEODRIVER", "dummy"},
             {"XDG_CONFIG_HOME", home.string()}, {"XDG_CURRENT_DESKTOP", desktop}};
  auto child = RunningChild::start(std::move(cmd));
  EXPECT_TRUE(child.has_value());
  return std::move(*child);
}

// A view nested 5 000 and 50 000 views deep (past what the layout takes): frames of it are not
// drawn, one line says so, and the program goes on taking messages, saves and quits with 0.
TEST(WholeRun, AViewTooDeepToLayOutNeverStopsTheProgram) {
  for (const int depth : {5000, 50000}) {
    SCOPED_TRACE(depth);
    const auto saved = std::filesystem::temp_directory_path() /
                       ("vistral-profunda-" + std::to_string(::getpid()) + "-" + std::to_string(depth));
    std::filesystem::remove(saved);
    base::process::StartCommand cmd;
    cmd.program = VISTRAL_UI_FAKE_APP;
    cmd.args = {"profunda"};
    // The watchdog's lines on slow views are not what this looks at.
    cmd.env = {{"ASAN_OPTIONS", "detect_leaks=0"}, {"SDL_VIDEODRIVER", "dummy"}, {"VISTRAL_PRESENT_MODE", "immediate"},
               {"VISTRAL_UI_SLOW_VIEW_MS", "0"}};
    auto started = RunningChild::start(std::move(cmd));
    ASSERT_TRUE(started.has_value()) << started.error();
    RunningChild& child = *started;
    // Two frames of the deep view at least: after the message that makes it, and after another.
    const std::string view_line = "vista " + std::to_string(depth);
    ASSERT_TRUE(child.write("hondo " + std::to_string(depth) + "\n"));
    EXPECT_EQ(child.read_line(60s), view_line);
    ASSERT_TRUE(child.write("otro\n"));
    EXPECT_EQ(child.read_line(60s), view_line);
    ASSERT_TRUE(child.write("guardar " + saved.string() + "\nquit\n"));
    const ChildResult r = child.finish(60s);
    EXPECT_FALSE(r.timed_out);
    EXPECT_EQ(r.signal, std::nullopt);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    std::vector<std::string> lines;  // the sanitizer's own notes left out
    for (auto& line : lines_of(r.err))
      if (!line.starts_with("==")) lines.push_back(std::move(line));
    ASSERT_EQ(lines.size(), 1u) << r.err;
    EXPECT_EQ(lines[0],
              "vistral-ui · layout: flex: the tree is deeper than 4096 levels; el cuadro no se dibuja y queda el último");
    std::ifstream in(saved);
    std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(content, "hondo " + std::to_string(depth) + ", 3 mensajes\n");
    std::filesystem::remove(saved);
  }
}

TEST(WholeRun, TheWheelDirectionComesFromTheSettingsAndFollowsThem) {
  const auto home = std::filesystem::temp_directory_path() / ("vistral-rueda-" + std::to_string(::getpid()));
  std::filesystem::remove_all(home);
  struct Case {
    std::string desktop;
    std::string raton;
    std::string want;
  };
  const Case cases[] = {
      {"GNOME", "  natural\n", "politica raton=1 touchpad=0"},
      {"GNOME", "Natural", "politica raton=0 touchpad=0"},
      {"GNOME", "reverso", "politica raton=0 touchpad=0"},
      {"GNOME:TOLVANE", "natural", "politica raton=0 touchpad=0"},
      {" tolvane ", "natural", "politica raton=0 touchpad=0"},
      {"xtolvanex", "natural", "politica raton=1 touchpad=0"},
  };
  for (const Case& c : cases) {
    write_settings(home, c.raton, "");
    RunningChild child = start_with(home, c.desktop);
    EXPECT_EQ(ask_policy(child), c.want) << c.desktop << " «" << c.raton << "»";
    child.write("quit\n");
    EXPECT_EQ(child.finish(30s).exit_code, 0);
  }

  // Edited while running: the touchpad turns natural shortly after the save.
  write_settings(home, "", "");
  RunningChild child = start_with(home, "GNOME");
  EXPECT_EQ(ask_policy(child), "politica raton=0 touchpad=0");
  // A reload the watcher may still owe to the start-up (on a busy machine it can fall just after
  // the next save) would read the new file early; let it pass before timing the save.
  std::this_thread::sleep_for(400ms);
  write_settings(home, "", "natural");
  const auto saved = std::chrono::steady_clock::now();
  std::string seen;
  while (std::chrono::steady_clock::now() - saved < 5s) {
    seen = ask_policy(child);
    if (seen == "politica raton=0 touchpad=1") break;
    std::this_thread::sleep_for(20ms);
  }
  EXPECT_EQ(seen, "politica raton=0 touchpad=1");
  const auto after = std::chrono::steady_clock::now() - saved;
  EXPECT_GE(after, 100ms) << "the watcher waits for the file to be quiet";
  child.write("quit\n");
  EXPECT_EQ(child.finish(30s).exit_code, 0);
  std::filesystem::remove_all(home);
}

}  // namespace
