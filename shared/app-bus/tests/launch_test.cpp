/*
 * Follows an application entry or a URL from its description to a running process. The first
 * checks are pure: filling in the target, listing the commands to try, and recognising a browser.
 * The others put small shell scripts first on PATH that write down what they received, so a test
 * starts something, waits for the child and compares its record. These rely on process-wide
 * variables, which have to be set before the start they are meant to affect.
 */
#include "app_bus/launch.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include <sys/stat.h>

#include <fstream>
#include <sstream>
#include <thread>

#include "app_bus_support.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using app_bus::Action;
using app_bus::AppEntry;
using app_bus::Exec;
using app_bus::Wasm;
using app_bus_test::EnvGuard;
using app_bus_test::TempDir;
using app_bus_test::write_text;
using Words = std::vector<std::string>;

// Each %f or %u is replaced wherever it stands in a word. If no word held one, the target is added
// as a last argument, as with "-x" giving "-x", "t".
TEST(AppBusLaunch, ExpandTarget) {
  struct Case {
    Words args;
    std::string target;
    Words want;
  };
  // Capital %F and %U are not placeholders here, so they stay and the target is appended. There is
  // no %% escape either: in "%%f" the first % is plain text and the following %f is replaced,
  // giving "%T". The parser of desktop files treats %% differently.
  const Case cases[] = {
      {{"--file", "%f"}, "a b.txt", {"--file", "a b.txt"}},
      {{"-x"}, "t", {"-x", "t"}},
      {{}, "t", {"t"}},
      {{"pre%fmid%u%f"}, "T", {"preTmidTT"}},
      {{"%F", "%U"}, "t", {"%F", "%U", "t"}},
      {{"%u", "%f"}, "$(rm -rf ~); x", {"$(rm -rf ~); x", "$(rm -rf ~); x"}},
      // The target goes in as it is: never searched for placeholders itself.
      {{"%f"}, "50%u.txt", {"50%u.txt"}},
      {{"%f", "x%u"}, "a%fb", {"a%fb", "xa%fb"}},
      {{"%%f"}, "T", {"%T"}},
      {{"%"}, "T", {"%", "T"}},
  };
  for (const auto& c : cases) EXPECT_EQ(app_bus::expand_target(c.args, c.target), c.want) << c.target;
}

TEST(AppBusLaunch, OpenCandidates) {
  // The blank in the URL shows that the target is not split into words after it is filled in.
  const std::string u = "https://ejemplo.org/a b";
  const Words xdg{"xdg-open", u};
  const Words gio{"gio", "open", u};
  using C = std::vector<Words>;
  EXPECT_EQ(app_bus::resolve_open_command(u, std::nullopt), (C{xdg, gio}));
  // BROWSER is split at colons before the URL goes in, otherwise the colon of "https:" would cut
  // the command. "b" has no %s, so the URL is appended to it.
  EXPECT_EQ(app_bus::resolve_open_command(u, "a %s:b"), (C{{"a", u}, {"b", u}, xdg, gio}));
  // Runs of blanks and tabs separate words, both %s in one word are filled, and pieces holding
  // only blanks give no candidate.
  EXPECT_EQ(app_bus::resolve_open_command(u, "  nav  --nueva \t --url=%s%s :   : :"),
            (C{{"nav", "--nueva", "--url=" + u + u}, xdg, gio}));
  EXPECT_EQ(app_bus::resolve_open_command(u, ""), (C{xdg, gio}));
}

// An entry counts as a browser if it takes web addresses or HTML pages. A pattern ending in a
// slash covers its whole family, so "text/" includes text/html, while text/plain alone or a mail
// handler is not enough.
TEST(AppBusLaunch, BrowserTest) {
  const auto with = [](Words handles) { return AppEntry{"x", "x", {}, {}, std::move(handles), Exec{"x", {}}}; };
  EXPECT_TRUE(app_bus::es_navegador(with({"text/"})));
  EXPECT_TRUE(app_bus::es_navegador(with({"x-scheme-handler/"})));
  EXPECT_TRUE(app_bus::es_navegador(with({"x-scheme-handler/http"})));
  EXPECT_TRUE(app_bus::es_navegador(with({"image/png", "text/html"})));
  EXPECT_FALSE(app_bus::es_navegador(with({"text/plain", "x-scheme-handler/mailto"})));
  EXPECT_FALSE(app_bus::es_navegador(with({})));
}

// Fake programs in a temporary folder put first on PATH. Each writes its name, its arguments and
// the XDG_DATA_DIRS it got to <out>/<name>.<pid>.
class AppBusStart : public ::testing::Test {
 protected:
  // The output folder must exist before any script runs, because the scripts redirect into it and
  // records() lists it.
  void SetUp() override {
    fs::create_directories(out());
    // The system folders stay on PATH because the scripts themselves need basename and mv.
    env.set("PATH", bin().string() + ":/usr/bin:/bin");
    env.set("FAKE_OUT", out().string());
    // A BROWSER setting of the person running the tests would otherwise come before xdg-open.
    env.unset("BROWSER");
    for (const char* name : {"prog", "vistral-wasm-open", "xdg-open", "gio", "nav"}) fake(name);
  }

  fs::path bin() const { return tmp / "bin"; }
  fs::path out() const { return tmp / "out"; }

  // The body runs before the recording part, so a body that exits or replaces the shell leaves no
  // record. Calling this again with the same name replaces the program.
  void fake(const std::string& name, const std::string& body = "") const {
    // $$ is the process id of the script, which ties the record to the child that was started. The
    // record is written as .part and then renamed, so a reader never sees half of it.
    // ${XDG_DATA_DIRS-<unset>} has no colon, which keeps an empty value apart from an unset one.
    const std::string script =
        "#!/bin/sh\n" + body +
        "f=\"$FAKE_OUT/$(basename \"$0\").$$\"\n"
        "{ printf 'prog:%s\\n' \"$(basename \"$0\")\"; for a in \"$@\"; do printf 'arg:%s\\n' \"$a\"; done;"
        " printf 'env:%s\\n' \"${XDG_DATA_DIRS-<unset>}\"; } > \"$f.part\" && mv \"$f.part\" \"$f\"\n";
    write_text(bin() / name, script);
    fs::permissions(bin() / name, fs::perms::owner_all);
  }

  // What the program with this id recorded: the program name, then "arg:…" lines, then "env:…".
  Words record_of(int pid, const std::string& name) const {
    const fs::path f = out() / (name + "." + std::to_string(pid));
    // Waits up to 500 times 10 ms, about five seconds. If the record never appears, the stream
    // does not open and the empty result fails the comparison instead of hanging.
    for (int i = 0; i < 500 && !fs::exists(f); ++i) std::this_thread::sleep_for(10ms);
    std::ifstream in(f);
    Words lines;
    for (std::string l; std::getline(in, l);) lines.push_back(l);
    return lines;
  }

  // Takes ownership of the child and waits for it before reading. The name must be that of the
  // program really started, since it is part of the record's file name.
  Words run_and_record(base::process::Child child, const std::string& name) const {
    EXPECT_TRUE(child.wait_for(10s).has_value());
    return record_of(child.id(), name);
  }

  // Counts unfinished .part files too, so a program that has only begun to write is noticed as
  // well.
  std::size_t records() const {
    return static_cast<std::size_t>(std::distance(fs::directory_iterator(out()), fs::directory_iterator()));
  }

  TempDir tmp;
  EnvGuard env;
};

TEST_F(AppBusStart, OpenFillsTheTargetAsOneArgument) {
  env.set("XDG_DATA_DIRS", "/mis/datos");
  const AppEntry e{"p", "P", {}, {}, {}, Exec{"prog", {"--file", "%f"}}};
  auto started = e.open("a b; $(x).txt");
  // There are two layers to check: the outer one fails if the start failed, and the inner one is
  // empty if the entry had nothing to start.
  ASSERT_TRUE(started && *started);
  EXPECT_EQ(run_and_record(std::move(**started), "prog"),
            (Words{"prog:prog", "arg:--file", "arg:a b; $(x).txt", "env:/mis/datos"}));
  // A target that looks like an option arrives as a relative path.
  auto dashed = AppEntry{"p", "P", {}, {}, {}, Exec{"prog", {}}}.open("-x");
  ASSERT_TRUE(dashed && *dashed);
  EXPECT_EQ(run_and_record(std::move(**dashed), "prog"), (Words{"prog:prog", "arg:./-x", "env:/mis/datos"}));
}

TEST_F(AppBusStart, BlankDataDirsAreFixedForProgramEntriesOnly) {
  // The element type is spelled out because string literals and nullptr together would not deduce
  // one. The null pointer stands for an unset variable.
  for (const char* blank : std::initializer_list<const char*>{"", "  \t", nullptr}) {
    if (blank) {
      env.set("XDG_DATA_DIRS", blank);
    } else {
      env.unset("XDG_DATA_DIRS");
    }
    // What a child reports when its environment was passed on unchanged; the text for unset
    // matches the fallback in the script.
    const std::string as_seen = blank ? blank : "<unset>";
    // For a program entry a value of only white space is as good as none, so all three rounds give
    // the same default folders.
    auto program = AppEntry{"p", "P", {}, {}, {}, Exec{"prog", {"-a"}}}.spawn();
    ASSERT_TRUE(program && *program);
    EXPECT_EQ(run_and_record(std::move(**program), "prog"),
              (Words{"prog:prog", "arg:-a", "env:/usr/local/share:/usr/share"}));
    // The empty label and the absent grant leave out --name and --grant together with their
    // values.
    auto module = AppEntry{"m", "", {}, {}, {}, Wasm{"H", std::nullopt}}.spawn();
    ASSERT_TRUE(module && *module);
    EXPECT_EQ(run_and_record(std::move(**module), "vistral-wasm-open"),
              (Words{"prog:vistral-wasm-open", "arg:--hash", "arg:H", "env:" + as_seen}));
    auto url = app_bus::open_url("https://ejemplo.org");
    ASSERT_TRUE(url);
    EXPECT_EQ(run_and_record(std::move(*url), "xdg-open"),
              (Words{"prog:xdg-open", "arg:https://ejemplo.org", "env:" + as_seen}));
  }
  // The caller's own environment is left as it was.
  EXPECT_EQ(std::getenv("XDG_DATA_DIRS"), nullptr);
}

TEST_F(AppBusStart, ModuleEntries) {
  env.set("XDG_DATA_DIRS", "/d");
  auto full = AppEntry{"m", "Módulo", {}, {}, {}, Wasm{"abc", "concesión"}}.spawn();
  ASSERT_TRUE(full && *full);
  EXPECT_EQ(run_and_record(std::move(**full), "vistral-wasm-open"),
            (Words{"prog:vistral-wasm-open", "arg:--hash", "arg:abc", "arg:--grant", "arg:concesión", "arg:--name",
                   "arg:Módulo", "env:/d"}));
  // Opening a target with a module or an action entry starts nothing and succeeds.
  for (const auto& launch : {app_bus::Launch(Wasm{"abc", std::nullopt}), app_bus::Launch(Action{"a"})}) {
    auto opened = AppEntry{"m", "M", {}, {}, {}, launch}.open("/tmp/x");
    ASSERT_TRUE(opened);
    EXPECT_FALSE(opened->has_value());
  }
  // Gives a program started by mistake time to leave a record. The one record expected is that of
  // the full module entry above.
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(records(), 1u);
}

TEST_F(AppBusStart, LauncherReleasesAndReaps) {
  app_bus::ProcessLauncher launcher;
  app_bus::Launcher& l = launcher;
  // False means success with nothing to start; true below means a process was started, and
  // failures come back as text.
  EXPECT_EQ(l.launch(AppEntry{"a", "A", {}, {}, {}, Action{"panel"}}), false);
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(records(), 0u);

  EXPECT_EQ(l.launch(AppEntry{"p", "P", {}, {}, {}, Exec{"prog", {}}}), true);
  // The short program ends on its own; the released child must not stay behind as a zombie.
  fs::path rec;
  // The launcher hands back no child, so the process id has to be read from the record's name. A
  // .part file is passed over because its extension is not the id.
  for (int i = 0; i < 500 && rec.empty(); ++i) {
    for (const auto& f : fs::directory_iterator(out())) {
      if (f.path().extension() != ".part") rec = f.path();
    }
    if (rec.empty()) std::this_thread::sleep_for(10ms);
  }
  ASSERT_FALSE(rec.empty());
  // The record is named like prog.1234, so its extension is ".1234" and dropping the dot leaves
  // the id.
  const std::string pid = rec.extension().string().substr(1);
  bool gone = false;
  for (int i = 0; i < 500 && !gone; ++i) {
    // A zombie keeps its folder under /proc until its parent collects it, so the folder's absence
    // proves more than that the program ended.
    gone = !fs::exists("/proc/" + pid);
    if (!gone) std::this_thread::sleep_for(10ms);
  }
  EXPECT_TRUE(gone) << "process " << pid << " was not reaped";

  EXPECT_EQ(l.launch(AppEntry{"x", "X", {}, {}, {}, Exec{"no-such-program-app-bus", {}}}),
            std::unexpected(std::string("No such file or directory (os error 2)")));
}

TEST_F(AppBusStart, OpenWithTakesTheFirstHandlerOnly) {
  // The registry sorts by label, so the action "A acción" comes before "B programa" although it is
  // given second.
  const auto r = app_bus::AppRegistry::make({
      AppEntry{"b", "B programa", {}, {}, {"text/plain"}, Exec{"prog", {"%u"}}},
      AppEntry{"a", "A acción", {}, {}, {"text/"}, Action{"abrir"}},
      AppEntry{"v", "Visor", {}, {}, {"image/"}, Exec{"prog", {"--ver"}}},
      AppEntry{"z", "Z roto", {}, {}, {"video/"}, Exec{"no-such-program-app-bus", {}}},
  });
  // Having no handler is not an error: the call succeeds with an empty result.
  auto none = r.open_with("audio/ogg", "x.ogg");
  ASSERT_TRUE(none);
  EXPECT_FALSE(none->has_value());

  // Both a and b accept text/plain. The first one is an action, so it is returned without a child,
  // and the runnable b is not tried.
  auto action = r.open_with("text/plain", "x.txt");
  ASSERT_TRUE(action && *action);
  EXPECT_EQ((*action)->entry->id, "a");
  EXPECT_FALSE((*action)->child.has_value());

  auto image = r.open_with("image/png", "foto.png");
  ASSERT_TRUE(image && *image && (*image)->child);
  // The same pointer, not an equal copy: the result refers to the registry's own entry and is
  // valid only as long as that is.
  EXPECT_EQ((*image)->entry, r.get("v"));
  const auto rec = run_and_record(std::move(*(*image)->child), "prog");
  // The last line holds XDG_DATA_DIRS, which this test does not set, so it is left out of the
  // comparison.
  EXPECT_EQ(Words(rec.begin(), rec.end() - 1), (Words{"prog:prog", "arg:--ver", "arg:foto.png"}));

  auto broken = r.open_with("video/mp4", "v.mp4");
  ASSERT_FALSE(broken);
  EXPECT_EQ(broken.error().kind, base::process::SpawnFailure::NotFound);
}

TEST_F(AppBusStart, OpenUrlTriesCandidatesInOrder) {
  // The first candidate cannot be started, so the next one is used. It has no %s and gets the URL
  // at the end.
  env.set("BROWSER", "no-such-browser-app-bus %s: nav --nueva :");
  auto child = app_bus::open_url("https://a.org/?q=1;x");
  ASSERT_TRUE(child);
  const auto rec = run_and_record(std::move(*child), "nav");
  EXPECT_EQ(Words(rec.begin(), rec.end() - 1), (Words{"prog:nav", "arg:--nueva", "arg:https://a.org/?q=1;x"}));

  // Without xdg-open the next fallback is "gio open".
  fs::remove(bin() / "xdg-open");
  env.unset("BROWSER");
  auto gio = app_bus::open_url("https://b.org");
  ASSERT_TRUE(gio);
  const auto rec2 = run_and_record(std::move(*gio), "gio");
  EXPECT_EQ(Words(rec2.begin(), rec2.end() - 1), (Words{"prog:gio", "arg:open", "arg:https://b.org"}));

  // Nothing to start: the last start error.
  env.set("PATH", (tmp / "empty").string());
  // PATH now names a folder that was never created, so neither xdg-open nor gio can be found.
  auto failed = app_bus::open_url("https://c.org");
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().kind, base::process::SpawnFailure::NotFound);
}

TEST_F(AppBusStart, OpenUrlRefusesAnOptionLikeUrl) {
  // A file target "-x" can be turned into "./-x", but a URL has no such form. It is refused before
  // any candidate is started.
  auto refused = app_bus::open_url("-x");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().code, std::make_error_code(std::errc::invalid_argument));
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(records(), 0u);
}

TEST_F(AppBusStart, DefaultBrowser) {
  // The script answers only if its joined arguments are exactly this query, so the test checks the
  // question as well as the trimming of blanks and line ends.
  fake("xdg-mime", "[ \"$*\" = 'query default x-scheme-handler/https' ] && printf '  navegador.desktop\\n\\n'\n");
  EXPECT_EQ(app_bus::default_browser(), "navegador.desktop");
  fake("xdg-mime", "exit 3\n");  // prints nothing
  EXPECT_EQ(app_bus::default_browser(), std::nullopt);
  fs::remove(bin() / "xdg-mime");
  EXPECT_EQ(app_bus::default_browser(), std::nullopt);
  // The program prints an answer but does not end. With exec the sleep replaces the shell, so the
  // child itself is what keeps running.
  fake("xdg-mime", "echo firefox.desktop; exec sleep 30\n");
  const auto t0 = std::chrono::steady_clock::now();
  EXPECT_EQ(app_bus::default_browser(), std::nullopt);
  const auto waited = std::chrono::steady_clock::now() - t0;
  // The wait is cut off after about five seconds, with a little slack below for the clock. The
  // upper bound is half the 30 second sleep, which shows that the call did not wait for the
  // program.
  EXPECT_GE(waited, 4900ms);
  EXPECT_LT(waited, 15s);
}

TEST_F(AppBusStart, InstalledBrowsers) {
  env.set("XDG_DATA_HOME", (tmp / "datos").string());
  // This folder does not exist, so the applications installed on the machine stay out of the
  // result.
  env.set("XDG_DATA_DIRS", (tmp / "ninguno").string());
  const auto desktop = [](const std::string& name, const std::string& types) {
    return "[Desktop Entry]\nType=Application\nName=" + name + "\nExec=" + name + "\nMimeType=" + types + "\n";
  };
  write_text(tmp / "datos/applications/web.desktop", desktop("Web", "x-scheme-handler/https;"));
  write_text(tmp / "datos/applications/texto.desktop", desktop("Texto", "text/plain;"));
  write_text(tmp / "datos/applications/html.desktop", desktop("Html", "text/html;"));
  std::vector<std::string> got;
  // The search and the browser test work together here: all three files parse, but text/plain
  // alone drops "Texto".
  for (const auto& e : app_bus::installed_browsers()) got.push_back(e.label);
  std::ranges::sort(got);
  EXPECT_EQ(got, (Words{"Html", "Web"}));
}

}  // namespace
