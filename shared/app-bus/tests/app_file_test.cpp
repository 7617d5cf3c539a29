/*
 * Pins down how app files are read, written and discovered on disk. Reading is checked through
 * parse_entry, which gives an entry or nothing, and through AppFile::from_toml where the text of
 * the fault matters. Writing is compared as whole strings and then by reading the result back. The
 * discovery tests share a fixture that points XDG_CONFIG_HOME at a temporary folder; they place
 * files there and compare both the registry and what was printed to standard error.
 */
#include "app_bus/app_file.hpp"

#include <gtest/gtest.h>

#include "app_bus_support.hpp"

namespace {

using app_bus::Action;
using app_bus::AppEntry;
using app_bus::Exec;
using app_bus::parse_entry;
using app_bus::Wasm;
using app_bus_test::EnvGuard;
using app_bus_test::TempDir;
using app_bus_test::write_text;

TEST(AppBusFile, LaunchMethodAndDefaults) {
  struct Case {
    const char* name;
    std::string text;
    // nullopt means the text must be refused.
    std::optional<AppEntry> want;
  };
  // Holds root keys only, so a case can add more of them before it opens [launch]; a key written
  // after a table header would belong to that table.
  const std::string head = "id = \"notas\"\nlabel = \"Notas\"\n";
  // An AppEntry lists id, label, icon, category, handles and launch, in that order; {} stands for
  // an absent icon or category and for empty handles.
  const Case cases[] = {
      {"exec with args", head + "[launch]\nexec = \"notas\"\nargs = [\"-n\", \"%f\"]\n",
       AppEntry{"notas", "Notas", {}, {}, {}, Exec{"notas", {"-n", "%f"}}}},
      {"exec wins over action", head + "[launch]\naction = \"abrir\"\nexec = \"notas\"\nwasm = \"h\"\n",
       AppEntry{"notas", "Notas", {}, {}, {}, Exec{"notas", {}}}},
      {"action drops args", head + "[launch]\nargs = [\"x\"]\naction = \"abrir\"\n",
       AppEntry{"notas", "Notas", {}, {}, {}, Action{"abrir"}}},
      {"wasm with grant", head + "[launch]\nwasm = \"abc\"\ngrant = \"g\"\n",
       AppEntry{"notas", "Notas", {}, {}, {}, Wasm{"abc", "g"}}},
      {"empty program kept", head + "[launch]\nexec = \"\"\n", AppEntry{"notas", "Notas", {}, {}, {}, Exec{"", {}}}},
      {"optional fields and extra keys", head +
                                             "icon = \"✎\"\ncategory = \"Oficina\"\nhandles = []\n"
                                             "color = 3\n[launch]\nexec = \"notas\"\nmore = true\n[extra]\nx = 1\n",
       AppEntry{"notas", "Notas", "✎", "Oficina", {}, Exec{"notas", {}}}},
      {"handles kept in order", head + "handles = [\"text/\", \"image/png\"]\n[launch]\naction = \"a\"\n",
       AppEntry{"notas", "Notas", {}, {}, {"text/", "image/png"}, Action{"a"}}},
      {"only args", head + "[launch]\nargs = [\"x\"]\n", std::nullopt},
      {"empty launch", head + "[launch]\n", std::nullopt},
      {"no launch", head, std::nullopt},
      {"no label", "id = \"x\"\n[launch]\nexec = \"x\"\n", std::nullopt},
      {"no id", "label = \"x\"\n[launch]\nexec = \"x\"\n", std::nullopt},
      {"wrong type", head + "icon = 5\n[launch]\nexec = \"x\"\n", std::nullopt},
      {"wrong item type", head + "handles = [\"a\", 1]\n[launch]\nexec = \"x\"\n", std::nullopt},
      {"launch not a table", head + "launch = \"x\"\n", std::nullopt},
      {"syntax error", head + "[launch\nexec = \"x\"\n", std::nullopt},
      {"duplicate key", head + "id = \"y\"\n[launch]\nexec = \"x\"\n", std::nullopt},
      {"not UTF-8", "id = \"\xff\"\nlabel = \"x\"\n[launch]\nexec = \"x\"\n", std::nullopt},
      {"empty text", "", std::nullopt},
      // Non-ASCII characters where the reader looks for white space (the sanitizers would stop
      // on a reader that misjudges them).
      {"stray letter after a key", "id \u00a1 = \"x\"\n", std::nullopt},
      {"stray letters", "id = \u3001 1\nlabel \u2c70\n\ufea0\n\u00e1\n", std::nullopt},
      {"ideographic space", "id =\u3000\"x\"\n", std::nullopt},
      {"byte-order mark inside", "id \ufeff\"\n\n\n", std::nullopt},
  };
  for (const auto& c : cases) {
    // The name is printed on failure, as the loop goes on to the next case and the line number is
    // the same for all of them.
    EXPECT_EQ(parse_entry(c.text), c.want) << c.name;
  }
}

TEST(AppBusFile, FieldFaultsNameTheRecord) {
  auto missing = app_bus::AppFile::from_toml("id = \"x\"\n[launch]\nexec = \"x\"\n");
  ASSERT_FALSE(missing);
  // No line number here: a missing field has no node whose position could be given.
  EXPECT_EQ(missing.error().message, "struct AppFile: missing field `label`");
  auto wrong = app_bus::AppFile::from_toml("id = \"x\"\nlabel = \"y\"\n[launch]\nexec = [1]\n");
  ASSERT_FALSE(wrong);
  EXPECT_EQ(wrong.error().message, "struct LaunchFile: invalid type for field `exec`: an array, expected a string (line 4)");
  auto syntax = app_bus::AppFile::from_toml("id = \n");
  ASSERT_FALSE(syntax);
  // Only the start is compared, because the rest of the message is worded by toml++.
  EXPECT_TRUE(syntax.error().message.starts_with("TOML parse error at line 1, column")) << syntax.error().message;
}

TEST(AppBusFile, WriterLayout) {
  const AppEntry e{"visor", "Visor", "◐", "Gráficos", {"image/"}, Exec{"visor", {"--abrir", "%f"}}};
  EXPECT_EQ(app_bus::entry_to_toml(e).value(),
            "id = \"visor\"\nlabel = \"Visor\"\nicon = \"◐\"\ncategory = \"Gráficos\"\nhandles = [\"image/\"]\n"
            "\n[launch]\nexec = \"visor\"\nargs = [\"--abrir\", \"%f\"]\n");
  // An action gets an empty argument list and no program; absent values are left out.
  EXPECT_EQ(app_bus::entry_to_toml(AppEntry{"a", "A", {}, {}, {}, Action{"abrir"}}).value(),
            "id = \"a\"\nlabel = \"A\"\nhandles = []\n\n[launch]\nargs = []\naction = \"abrir\"\n");
  EXPECT_EQ(app_bus::entry_to_toml(AppEntry{"m", "M", {}, {}, {}, Wasm{"h", std::nullopt}}).value(),
            "id = \"m\"\nlabel = \"M\"\nhandles = []\n\n[launch]\nargs = []\nwasm = \"h\"\n");
}

TEST(AppBusFile, WrittenTextReadsBackEqual) {
  // Mixes quotes, backslashes, control characters, DEL, characters of two, three and four UTF-8
  // bytes, and marks that mean something in TOML, so a missing escape breaks the round trip.
  const std::string awkward = "co\"mi\\llas\n\r\t\b\f\x01\x1f\x7f ñ 音 \U0001F3B5 '' \"\"\" ''' # [x] = {}";
  // The explicit length in std::string("a\0b", 3) keeps the NUL inside; built from the bare
  // literal, the string would end after "a".
  const AppEntry entries[] = {
      AppEntry{"exec", "Programa", "▶", "Multimedia", {"audio/", "video/mp4"}, Exec{"prog", {"-a", "", "%u"}}},
      AppEntry{"action", "Acción", {}, {}, {}, Action{"panel"}},
      AppEntry{"wasm", "Módulo", {}, "Otros", {"text/"}, Wasm{"0123abcd", "secreto"}},
      AppEntry{"wasm2", "", {}, {}, {}, Wasm{"", std::nullopt}},
      AppEntry{awkward, awkward, awkward, awkward, {awkward, ""}, Exec{awkward, {awkward, std::string("a\0b", 3)}}},
      AppEntry{"n", "n", {}, {}, {}, Wasm{awkward, awkward}},
  };
  for (const auto& e : entries) {
    const auto text = app_bus::entry_to_toml(e);
    ASSERT_TRUE(text) << text.error().message;
    EXPECT_EQ(parse_entry(*text), e) << *text;
  }
}

TEST(AppBusFile, WriterRefusesTextThatIsNotUtf8) {
  // The byte 0xC3 opens a two-byte UTF-8 sequence and nothing follows it.
  const auto r = app_bus::entry_to_toml(AppEntry{"x", "bad \xc3", {}, {}, {}, Exec{"x", {}}});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message, "struct AppFile: field `label` is not valid UTF-8");
}

TEST(AppBusFile, AppsDirFollowsTheConfigHome) {
  EnvGuard env;
  env.set("XDG_CONFIG_HOME", "/cfg");
  env.set("HOME", "/home/u");
  EXPECT_EQ(app_bus::apps_dir(), std::filesystem::path("/cfg/soramund/apps"));
  // A relative value is passed over as if it were unset, so the result is the same as in the next
  // step, .config under HOME.
  env.set("XDG_CONFIG_HOME", "relative/cfg");
  EXPECT_EQ(app_bus::apps_dir(), std::filesystem::path("/home/u/.config/soramund/apps"));
  env.unset("XDG_CONFIG_HOME");
  EXPECT_EQ(app_bus::apps_dir(), std::filesystem::path("/home/u/.config/soramund/apps"));
  // With neither variable there is no place to look, which is reported as nullopt and not as a
  // relative path.
  env.unset("HOME");
  EXPECT_EQ(app_bus::apps_dir(), std::nullopt);
}

class AppBusDiscover : public ::testing::Test {
 protected:
  // Sets the variable only. The apps folder does not exist until a test calls file or creates it.
  void SetUp() override { env.set("XDG_CONFIG_HOME", tmp.path().string()); }
  std::filesystem::path apps() const { return tmp / "soramund/apps"; }
  // write_text creates missing parents, so a name may contain a subfolder, as "sub/c.toml" does.
  void file(const std::string& name, std::string_view text) const { write_text(apps() / name, text); }
  static std::string app(const std::string& id, const std::string& label) {
    return "id = \"" + id + "\"\nlabel = \"" + label + "\"\n[launch]\nexec = \"" + id + "\"\n";
  }
  // Runs discover with standard error captured.
  app_bus::AppRegistry run(std::string& err) const {
    ::testing::internal::CaptureStderr();
    // Must stay between the two capture calls: GoogleTest allows one capture of the stream at a
    // time, so each start needs its matching end before the next run.
    auto r = app_bus::AppRegistry::discover();
    err = ::testing::internal::GetCapturedStderr();
    return r;
  }

  // Declared before `env`, so it is destroyed after it: the variables are restored first, then the
  // folder they pointed to is removed.
  TempDir tmp;
  EnvGuard env;
};

TEST_F(AppBusDiscover, MissingOrEmptyFolderIsSilent) {
  std::string err;
  EXPECT_TRUE(run(err).entries.empty());
  EXPECT_EQ(err, "");
  std::filesystem::create_directories(apps());
  EXPECT_TRUE(run(err).entries.empty());
  EXPECT_EQ(err, "");
  env.unset("XDG_CONFIG_HOME");
  env.unset("HOME");
  EXPECT_TRUE(run(err).entries.empty());
  EXPECT_EQ(err, "");
}

TEST_F(AppBusDiscover, ReadsOnlyTomlFilesOfTheFolder) {
  file("b.toml", app("b", "Beta"));
  file("a.toml", app("a", "Alfa"));
  file("dup.toml", app("a", "Alfa bis"));    // same id as a.toml: both listed
  file("nombre-otro.toml", app("z", "Zeta"));  // the name need not match the id
  // The extension must match exactly: other letter case or a further suffix leaves the file out,
  // without a report.
  file("x.TOML", app("upper", "Upper"));
  file("x.toml.bak", app("bak", "Bak"));
  file(".toml", app("dot", "Dot"));           // a hidden name, no extension
  file("sub/c.toml", app("c", "Sub"));
  std::string err;
  const auto r = run(err);
  EXPECT_EQ(err, "");
  std::vector<std::pair<std::string, std::string>> got;
  for (const auto& e : r.entries) got.emplace_back(e.id, e.label);
  // The order follows the labels, not the file names; by file name Beta from b.toml would come
  // before "Alfa bis" from dup.toml.
  EXPECT_EQ(got, (std::vector<std::pair<std::string, std::string>>{
                     {"a", "Alfa"}, {"a", "Alfa bis"}, {"b", "Beta"}, {"z", "Zeta"}}));
}

TEST_F(AppBusDiscover, InvalidAndUnreadableFilesAreReportedOneLineEach) {
  file("ok.toml", app("ok", "Ok"));
  file("args.toml", "id = \"x\"\nlabel = \"x\"\n[launch]\nargs = [\"a\"]\n");
  file("latin1.toml", "id = \"x\"\nlabel = \"caf\xe9\"\n[launch]\nexec = \"x\"\n");
  // A folder with a matching name is still tried as a file, and the failed read is reported with
  // Linux error 21, EISDIR.
  std::filesystem::create_directories(apps() / "carpeta.toml");
  std::string err;
  const auto r = run(err);
  // ASSERT, since the next line indexes the first entry.
  ASSERT_EQ(r.entries.size(), 1u);
  EXPECT_EQ(r.entries[0].id, "ok");
  const std::string dir = apps().string();
  EXPECT_NE(err.find("app-bus: \"" + dir + "/args.toml\" no declara una app válida\n"), std::string::npos) << err;
  EXPECT_NE(err.find("app-bus: no se pudo leer \"" + dir + "/latin1.toml\": stream did not contain valid UTF-8\n"),
            std::string::npos)
      << err;
  EXPECT_NE(err.find("app-bus: no se pudo leer \"" + dir + "/carpeta.toml\": Is a directory (os error 21)\n"),
            std::string::npos)
      << err;
  // The searches above accept the lines in whatever order they come; this count shows that there
  // are no others.
  EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 3);
}

TEST_F(AppBusDiscover, ReportedPathsStayOneLine) {
  // Linux allows every byte in a file name except the slash and NUL, so a name can hold a line
  // break or bytes that are not UTF-8.
  file("a\"b\\c\nd\te\x01\xff.toml", "not toml");
  std::string err;
  run(err);
  EXPECT_EQ(err, "app-bus: \"" + apps().string() + "/a\\\"b\\\\c\\nd\\te\\u{1}\\xff.toml\" no declara una app válida\n");
}

}  // namespace
