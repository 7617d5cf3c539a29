/*
 * Exercises the desktop entry reader at three levels: the folders to search, the text of a single
 * file, and a whole search that merges several folders. The parsing and category checks are plain
 * tables with no file access, while the discovery checks write files into a temporary tree and
 * point the XDG variables at it. An id belongs to the first folder that holds it, so the order of
 * folders decides which file counts. Within one folder the order is left to the file system, and
 * the checks sort before comparing.
 */
#include "app_bus/desktop.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include "app_bus_support.hpp"

namespace {

namespace fs = std::filesystem;
using app_bus::AppEntry;
using app_bus::Exec;
using app_bus::parse_desktop_entry;
using app_bus_test::EnvGuard;
using app_bus_test::TempDir;
using app_bus_test::write_text;

// Text of a minimal valid entry. The extra lines land in the same group after Exec, so each needs
// its own line end. Exec repeats the name, so a name with a blank is split: "Visor mío" runs Visor
// with the argument mío.
std::string app(const std::string& name, const std::string& extra = "") {
  return "[Desktop Entry]\nType=Application\nName=" + name + "\nExec=" + name + "\n" + extra;
}

// Keeps the order of the input, so a caller comparing files of one folder has to sort first.
std::vector<std::string> ids(const std::vector<AppEntry>& entries) {
  std::vector<std::string> out;
  for (const auto& e : entries) out.push_back(e.id);
  return out;
}

TEST(AppBusDesktop, Folders) {
  EnvGuard env;
  env.set("HOME", "/home/u");
  // A relative XDG_DATA_HOME is ignored, and the user folder falls back to .local/share under
  // HOME.
  env.set("XDG_DATA_HOME", "relativa/datos");
  env.unset("XDG_DATA_DIRS");
  using P = std::vector<fs::path>;
  EXPECT_EQ(app_bus::desktop_dirs(),
            (P{"/home/u/.local/share/applications", "/usr/local/share/applications", "/usr/share/applications"}));
  env.set("XDG_DATA_HOME", "/datos");
  // An empty XDG_DATA_DIRS counts as unset and brings back the two default system folders.
  env.set("XDG_DATA_DIRS", "");
  EXPECT_EQ(app_bus::desktop_dirs(),
            (P{"/datos/applications", "/usr/local/share/applications", "/usr/share/applications"}));
  // Empty pieces are dropped; the others are taken as they are, relative ones and blanks included.
  env.set("XDG_DATA_DIRS", "a::b: :");
  // The value splits into "a", "", "b", " " and "", of which the two empty pieces go. Unlike
  // XDG_DATA_HOME, a relative piece is kept here.
  EXPECT_EQ(app_bus::desktop_dirs(), (P{"/datos/applications", "a/applications", "b/applications", " /applications"}));
  // With neither variable there is no user folder to derive. The result just lacks it, and the
  // system folders still follow.
  env.unset("XDG_DATA_HOME");
  env.unset("HOME");
  env.set("XDG_DATA_DIRS", "/s");
  EXPECT_EQ(app_bus::desktop_dirs(), (P{"/s/applications"}));
}

TEST(AppBusDesktop, ParsingRules) {
  struct Case {
    const char* name;
    std::string text;
    std::optional<AppEntry> want;
  };
  // Expected result with the defaults of a bare file. The category is "Otros" and not absent,
  // because the parser fills it in even when the file has no Categories key.
  const auto entry = [](std::string label, std::string program, std::vector<std::string> args = {},
                        std::string category = "Otros", std::vector<std::string> handles = {},
                        std::optional<std::string> icon = std::nullopt) {
    return AppEntry{"x.desktop", std::move(label), std::move(icon), std::move(category), std::move(handles),
                    Exec{std::move(program), std::move(args)}};
  };
  // An absent result means the file offers no entry. In Exec, a word that is only a field code
  // disappears, and each %% pair becomes one %, read from the left: "%%%" is one pair plus a lone
  // %, giving "%%". White space outside ASCII, such as U+3000, separates words too.
  const Case cases[] = {
      {"plain", app("Visor"), entry("Visor", "Visor")},
      {"field codes dropped", "[Desktop Entry]\nType=Application\nName=V\nExec=prog %U --new %f\n",
       entry("V", "prog", {"--new"})},
      {"only field codes", "[Desktop Entry]\nType=Application\nName=V\nExec=%U %f\n", std::nullopt},
      {"empty Exec", "[Desktop Entry]\nType=Application\nName=V\nExec=\n", std::nullopt},
      {"percent escapes", "[Desktop Entry]\nType=Application\nName=V\nExec=prog %% a%%b %%%\n",
       entry("V", "prog", {"%", "a%b", "%%"})},
      {"codes inside words stay, quotes are plain", "[Desktop Entry]\nType=Application\nName=V\nExec=prog --url=%u \"a b\"\n",
       entry("V", "prog", {"--url=%u", "\"a", "b\""})},
      {"white space runs, CRLF and indentation",
       "\r\n  [Desktop Entry]  \r\n Type = Application \r\nName=V\r\nExec=\tprog\u3000 -x  \r\n",
       entry("V", "prog", {"-x"})},
      {"first Name, last Exec", "[Desktop Entry]\nType=Application\nName=Uno\nName=Dos\nExec=a\nExec=b\n",
       entry("Uno", "b")},
      {"localised keys ignored", "[Desktop Entry]\nType=Application\nName[es]=Hola\nName=V\nExec=p\nExec[es]=q\n",
       entry("V", "p")},
      {"Type Link", "[Desktop Entry]\nType=Link\nName=V\nExec=p\n", std::nullopt},
      {"no Type", "[Desktop Entry]\nName=V\nExec=p\n", std::nullopt},
      {"type in small letters", "[Desktop Entry]\nType=application\nName=V\nExec=p\n", std::nullopt},
      {"only another group", "[Desktop Action nuevo]\nType=Application\nName=V\nExec=p\n", std::nullopt},
      {"keys before the group", "Type=Application\nName=V\nExec=p\n[Desktop Entry]\n", std::nullopt},
      {"a later group ends it", "[Desktop Entry]\nType=Application\nName=V\n[Otro]\nExec=p\n", std::nullopt},
      {"comment and lines without =", "[Desktop Entry]\n#Exec=x\nbasura\nType=Application\nName=V\nExec=p\n",
       entry("V", "p")},
      {"empty Name", "[Desktop Entry]\nType=Application\nName=\nExec=p\n", std::nullopt},
      {"Hidden true", app("V", "Hidden=true\n"), std::nullopt},
      {"Hidden True is not hidden", app("V", "Hidden=True\n"), entry("V", "V")},
      {"NoDisplay true", app("V", "NoDisplay=true\n"), std::nullopt},
      {"later Hidden replaces", app("V", "Hidden=true\nHidden=false\n"), entry("V", "V")},
      {"value holds =", "[Desktop Entry]\nType=Application\nName=a=b\nExec=p\n", entry("a=b", "p")},
      {"types, icon and category",
       app("V", "MimeType=text/html;;image/png ; ;x;\nIcon=visor\nCategories=Utility;Game;\n"),
       entry("V", "V", {}, "Juegos", {"text/html", "image/png ", " ", "x"}, "visor")},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(parse_desktop_entry(c.text, "x.desktop"), c.want) << c.name;
  }
}

// A known category is found even when it is not the first: "Utility;Game;" gives Juegos. Letter
// case is ignored but blanks are not trimmed, so " Game" is unknown and ends in the fallback,
// Otros.
TEST(AppBusDesktop, CategoryTable) {
  const std::pair<const char*, const char*> cases[] = {
      {"Utility;Game;", "Juegos"},      {"audiovideo", "Multimedia"}, {"", "Otros"},
      {";;", "Otros"},                  {"Unknown;Other", "Otros"},   {" Game", "Otros"},
      {"Network;Office", "Internet"},   {"SETTINGS", "Configuración"}, {"Science;Education", "Educación"},
      {"System;Development", "Desarrollo"}, {"Graphics", "Gráficos"},  {"Video;", "Multimedia"},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(app_bus::categoria_primaria(in), want) << in;
}

// One user folder and two system folders, searched in that order. Members are destroyed in
// reverse, so env goes before the temporary tree that its variables point into.
class AppBusDesktopDiscovery : public ::testing::Test {
 protected:
  // Only the variables are set here. The folders appear when a test writes into them, and those
  // left out are skipped by the search.
  void SetUp() override {
    env.set("XDG_DATA_HOME", (tmp / "user").string());
    env.set("XDG_DATA_DIRS", (tmp / "sys1").string() + ":" + (tmp / "sys2").string());
  }
  fs::path user() const { return tmp / "user/applications"; }
  fs::path sys1() const { return tmp / "sys1/applications"; }
  fs::path sys2() const { return tmp / "sys2/applications"; }
  TempDir tmp;
  EnvGuard env;
};

// The user folder comes first, and a file claims its id even when it yields no entry. That lets a
// user file hide a system one, not just replace it.
TEST_F(AppBusDesktopDiscovery, IdsAndPrecedence) {
  write_text(sys1() / "visor.desktop", app("Visor del sistema"));
  write_text(user() / "visor.desktop", app("Visor mío"));
  write_text(sys1() / "oculta.desktop", app("Oculta"));
  // The hidden user file claims the id, so the visible copy in sys1 does not come back in its
  // place.
  write_text(user() / "oculta.desktop", app("Oculta", "Hidden=true\n"));
  write_text(sys1() / "casi.desktop", app("Casi"));
  // Only the exact value "true" hides, so this file is an ordinary entry and its label replaces
  // "Casi".
  write_text(user() / "casi.desktop", app("Casi del usuario", "Hidden=True\n"));
  write_text(sys1() / "rota.desktop", app("Rota"));
  write_text(user() / "rota.desktop", "[Desktop Entry]\nType=Application\nName=Rota\n");  // no Exec
  // The lone byte E9 is é in Latin-1 but not valid UTF-8, so this file gives no entry.
  write_text(sys1() / "latin1.desktop", "[Desktop Entry]\nType=Application\nName=Caf\xe9\nExec=x\n");
  write_text(sys2() / "latin1.desktop", app("Latin"));  // the id stays taken by the unreadable file
  // Subfolders become part of the id, joined with dashes: kde/editor.desktop is
  // kde-editor.desktop.
  write_text(sys2() / "kde/editor.desktop", app("Editor"));
  // The suffix is compared with its letter case and must end the name, so neither this file nor
  // the .bak below is considered.
  write_text(sys2() / "x.DESKTOP", app("Mayúsculas"));
  write_text(sys2() / "notas.desktop.bak", app("Copia"));
  write_text(sys2() / "sub-editor.desktop", app("Sin carpeta"));
  std::vector<std::pair<std::string, std::string>> got;
  for (const auto& e : app_bus::discover_desktop_entries()) got.emplace_back(e.id, e.label);
  std::ranges::sort(got);  // the listing order of a folder is the file system's
  EXPECT_EQ(got, (std::vector<std::pair<std::string, std::string>>{{"casi.desktop", "Casi del usuario"},
                                                                    {"kde-editor.desktop", "Editor"},
                                                                    {"sub-editor.desktop", "Sin carpeta"},
                                                                    {"visor.desktop", "Visor mío"}}));
}

TEST_F(AppBusDesktopDiscovery, FolderOrderAndSymbolicLinks) {
  write_text(user() / "a.desktop", app("A"));
  write_text(sys1() / "b.desktop", app("B"));
  write_text(sys2() / "c.desktop", app("C"));
  // A link to a folder outside is followed; a link back up makes a loop, which ends.
  write_text(tmp / "fuera/d.desktop", app("D"));
  // The id follows the path through the link, not the real location, hence enlace-d.desktop.
  fs::create_directory_symlink(tmp / "fuera", sys2() / "enlace");
  fs::create_directories(sys2() / "sub");
  // Coming back to sys2 this way would list c.desktop again as sub-arriba-c.desktop. The expected
  // list has no such id, so taken ids alone would not be enough to pass.
  fs::create_directory_symlink(sys2(), sys2() / "sub/arriba");
  fs::create_directory_symlink(sys2() / "sub", sys2() / "sub/aqui");
  const auto found = app_bus::discover_desktop_entries();
  // Has to stop the test on failure, since the lines below index two elements and build a range
  // from the third.
  ASSERT_GE(found.size(), 3u);
  EXPECT_EQ(found[0].id, "a.desktop");
  EXPECT_EQ(found[1].id, "b.desktop");
  auto rest = ids({found.begin() + 2, found.end()});
  std::ranges::sort(rest);
  EXPECT_EQ(rest, (std::vector<std::string>{"c.desktop", "enlace-d.desktop"}));
}

TEST_F(AppBusDesktopDiscovery, DeepTreesStop) {
  fs::path p = sys1();
  // File n0 lies one folder down and n30 lies 31 down, the last depth reached. That makes 31
  // entries, and n31 to n39 are left out.
  for (int i = 0; i < 40; ++i) {
    p /= "d";
    write_text(p / ("n" + std::to_string(i) + ".desktop"), app("N" + std::to_string(i)));
  }
  // Files 32 folders below the root or deeper are not reached.
  EXPECT_EQ(app_bus::discover_desktop_entries().size(), 31u);
}

// The set of taken ids is both read and extended by each call, which is how precedence carries
// over from one folder to the next. Results are appended to out.
TEST_F(AppBusDesktopDiscovery, CollectSharesTheTakenIds) {
  write_text(sys1() / "a.desktop", app("A"));
  std::set<std::string> taken{"a.desktop"};
  std::vector<AppEntry> out;
  // The id is already taken, so the file is passed over although out holds no entry for it.
  app_bus::collect_desktop_dir(sys1(), sys1(), taken, out);
  EXPECT_TRUE(out.empty());
  taken.clear();
  app_bus::collect_desktop_dir(sys1(), sys1(), taken, out);
  EXPECT_EQ(ids(out), (std::vector<std::string>{"a.desktop"}));
  EXPECT_TRUE(taken.contains("a.desktop"));
  // Missing folders are skipped silently.
  app_bus::collect_desktop_dir(tmp / "nada", tmp / "nada", taken, out);
  // Still the single entry from the call before: a missing folder adds nothing and does not clear
  // out.
  EXPECT_EQ(out.size(), 1u);
  // The id is worked out from the two paths alone; no such file exists here.
  EXPECT_EQ(app_bus::desktop_file_id(sys1(), sys1() / "x/y/z.desktop"), "x-y-z.desktop");
}

}  // namespace
