#include "app_bus/defaults.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include <set>

#include "app_bus/app_file.hpp"
#include "app_bus_support.hpp"
#include "base/fs.hpp"
#include "base/unicode.hpp"

namespace {

namespace fs = std::filesystem;
using app_bus::AppEntry;
using app_bus::AppRegistry;
using app_bus::Exec;
using app_bus_test::EnvGuard;
using app_bus_test::TempDir;
using app_bus_test::write_text;

TEST(AppBusDefaults, BuiltInTable) {
  const auto entries = app_bus::default_entries();
  ASSERT_EQ(entries.size(), 34u);
  std::set<std::string> ids;
  for (const auto& e : entries) {
    EXPECT_TRUE(ids.insert(e.id).second) << "id twice: " << e.id;
    ASSERT_TRUE(e.icon && e.category) << e.id;
    EXPECT_EQ(base::to_u32(*e.icon).size(), 1u) << e.id << ": one symbol character";
    EXPECT_LE(e.handles.size(), 4u);
    const auto* exec = std::get_if<Exec>(&e.launch);
    ASSERT_NE(exec, nullptr);
    EXPECT_FALSE(exec->program.empty());
    EXPECT_TRUE(exec->args.empty());
    // Every entry writes as an app file and reads back unchanged.
    EXPECT_EQ(app_bus::parse_entry(app_bus::entry_to_toml(e).value()), e);
  }
  const auto seeds = app_bus::default_seed_ids();
  ASSERT_EQ(seeds.size(), 11u);
  for (const auto id : seeds) EXPECT_TRUE(ids.contains(std::string(id))) << id;
}

// Empty configuration and data folders unless a test writes into them.
class AppBusAssembly : public ::testing::Test {
 protected:
  void SetUp() override {
    env.set("XDG_CONFIG_HOME", (tmp / "config").string());
    env.set("XDG_DATA_HOME", (tmp / "data").string());
    env.set("XDG_DATA_DIRS", (tmp / "sys").string());
  }
  fs::path apps() const { return tmp / "config/soramund/apps"; }
  void desktop(const std::string& file, const std::string& name, const std::string& dir = "sys") const {
    write_text(tmp / dir / "applications" / file,
               "[Desktop Entry]\nType=Application\nName=" + name + "\nExec=" + file + "\n");
  }
  static std::vector<std::string> labels(const AppRegistry& r) {
    std::vector<std::string> out;
    for (const auto& e : r.entries) out.push_back(e.label);
    return out;
  }
  TempDir tmp;
  EnvGuard env;
};

TEST_F(AppBusAssembly, NothingButTheBuiltIns) {
  const auto r = AppRegistry::with_defaults();
  ASSERT_EQ(r.entries.size(), 34u);
  EXPECT_TRUE(std::ranges::is_sorted(labels(r)));
  auto sorted = AppRegistry::make(app_bus::default_entries());
  EXPECT_EQ(labels(r), labels(sorted));
  EXPECT_TRUE(AppRegistry::discover_merged().entries.empty());
}

TEST_F(AppBusAssembly, AppFilesCorrectAndExtendTheBuiltIns) {
  // Only id, label and launch: the built-in icon, category and types stay.
  write_text(apps() / "notas.toml", "id = \"notas\"\nlabel = \"Mis notas\"\n[launch]\nexec = \"otro-editor\"\n");
  // One repeated pattern and one new: each once, the new one last.
  write_text(apps() / "visor.toml",
             "id = \"visor\"\nlabel = \"Visor\"\nicon = \"V\"\nhandles = [\"image/\", \"application/pdf\"]\n"
             "[launch]\naction = \"ver\"\n");
  // A new id with a built-in label is added all the same.
  write_text(apps() / "otro.toml", "id = \"otro\"\nlabel = \"Calculadora\"\n[launch]\nexec = \"calc2\"\n");
  ::testing::internal::CaptureStderr();
  const auto r = AppRegistry::with_defaults();
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(r.entries.size(), 35u);

  const AppEntry* notas = r.get("notas");
  ASSERT_NE(notas, nullptr);
  EXPECT_EQ(*notas, (AppEntry{"notas", "Mis notas", "✎", "Accesorios", {"text/plain", "text/markdown"},
                              Exec{"otro-editor", {}}}));
  const AppEntry* visor = r.get("visor");
  ASSERT_NE(visor, nullptr);
  EXPECT_EQ(*visor, (AppEntry{"visor", "Visor", "V", "Gráficos", {"image/", "application/pdf"}, app_bus::Action{"ver"}}));
  EXPECT_EQ(std::ranges::count(labels(r), std::string("Calculadora")), 2);
}

TEST_F(AppBusAssembly, DesktopEntriesFillFreeLabelsOnly) {
  desktop("calc.desktop", "CALCULADORA");  // a built-in label in other letter case
  desktop("uno.desktop", "Reproductor");
  desktop("dos.desktop", "reproductor");   // the same label as the one before
  desktop("tres.desktop", "Ñandú", "data");
  const auto r = AppRegistry::with_defaults();
  EXPECT_EQ(r.entries.size(), 36u);
  EXPECT_EQ(r.get("calc.desktop"), nullptr);
  EXPECT_NE(r.get("tres.desktop"), nullptr);
  // Which of the two equal labels comes first is the folder's listing order; only one is taken.
  EXPECT_NE((r.get("uno.desktop") == nullptr), (r.get("dos.desktop") == nullptr));

  write_text(apps() / "a.toml", "id = \"a\"\nlabel = \"Ñandú\"\n[launch]\nexec = \"a\"\n");
  write_text(apps() / "b.toml", "id = \"a\"\nlabel = \"Otra\"\n[launch]\nexec = \"b\"\n");
  const auto merged = AppRegistry::discover_merged();
  // Both app files with the same id stay; the desktop entry with a taken label goes.
  EXPECT_EQ(merged.entries.size(), 4u);
  EXPECT_EQ(merged.get("tres.desktop"), nullptr);
  EXPECT_NE(merged.get("calc.desktop"), nullptr);
}

TEST_F(AppBusAssembly, SeedingTheAppsFolder) {
  ASSERT_FALSE(fs::exists(apps()));
  EXPECT_EQ(app_bus::seed_default_apps(), 11u);
  std::set<std::string> names;
  for (const auto& f : fs::directory_iterator(apps())) names.insert(f.path().filename().string());
  std::set<std::string> want;
  for (const auto id : app_bus::default_seed_ids()) want.insert(std::string(id) + ".toml");
  EXPECT_EQ(names, want);
  EXPECT_EQ(base::read_file(apps() / "notas.toml").value(),
            "id = \"notas\"\nlabel = \"Notas\"\nicon = \"✎\"\ncategory = \"Accesorios\"\n\n[launch]\n"
            "exec = \"soramund-notas\"\n");
  EXPECT_EQ(app_bus::seed_default_apps(), 0u);

  // Read back: no types and no arguments; assembled with the built-ins, their types remain.
  const auto files = AppRegistry::discover();
  ASSERT_EQ(files.entries.size(), 11u);
  const AppEntry* visor = files.get("visor");
  ASSERT_NE(visor, nullptr);
  EXPECT_TRUE(visor->handles.empty());
  EXPECT_TRUE(std::get<Exec>(visor->launch).args.empty());
  EXPECT_EQ(AppRegistry::with_defaults().get("visor")->handles, (std::vector<std::string>{"image/"}));
}

TEST_F(AppBusAssembly, SeedingLeavesAFolderInUseAlone) {
  write_text(apps() / "cualquiera.toml", "no es toml");
  write_text(apps() / "notas.txt", "x");
  EXPECT_EQ(app_bus::seed_default_apps(), 0u);
  EXPECT_EQ(std::distance(fs::directory_iterator(apps()), fs::directory_iterator()), 2);

  // Other files do not count as use.
  fs::remove(apps() / "cualquiera.toml");
  write_text(apps() / "x.toml.bak", "x");
  EXPECT_EQ(app_bus::seed_default_apps(), 11u);
}

TEST_F(AppBusAssembly, SeedingFailuresAndNoFolder) {
  write_text(tmp / "config/soramund/apps", "a file where the folder should be");
  const auto r = app_bus::seed_default_apps();
  ASSERT_FALSE(r);
  env.unset("XDG_CONFIG_HOME");
  env.unset("HOME");
  EXPECT_EQ(app_bus::seed_default_apps(), 0u);
}

}  // namespace
