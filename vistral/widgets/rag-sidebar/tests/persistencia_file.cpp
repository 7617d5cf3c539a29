// The widths file on disk. Every test points XDG_CONFIG_HOME and HOME at folders of its own (the
// test program runs under a resource lock, one test at a time).
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <base/log.hpp>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vistral_widget_rag_sidebar/persistencia.hpp>
#include <vistral_widget_rag_sidebar/state.hpp>

#include "temp_config.hpp"

namespace {

namespace fs = std::filesystem;
namespace pe = vistral_widget_rag_sidebar::persistencia;
namespace st = vistral_widget_rag_sidebar::state;

void write(const fs::path& p, const std::string& bytes) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << bytes;
}

using rag_sidebar_testing::read_file;

class WidthsFile : public rag_sidebar_testing::TempConfig {};

constexpr const char* kCinco = "# anchos\nizq = 300\n\nder=abc\nder=900\n";

TEST_F(WidthsFile, Location) {
  EXPECT_EQ(pe::ruta("melvo"), file());
  unsetenv("XDG_CONFIG_HOME");
  EXPECT_EQ(pe::ruta("melvo"), root_ / "home" / ".config" / "soramund" / "melvo" / "sidebar-anchos.conf");
  // An empty or relative XDG_CONFIG_HOME counts as unset.
  setenv("XDG_CONFIG_HOME", "", 1);
  EXPECT_EQ(pe::ruta("melvo"), root_ / "home" / ".config" / "soramund" / "melvo" / "sidebar-anchos.conf");
  setenv("XDG_CONFIG_HOME", "relativo", 1);
  EXPECT_EQ(pe::ruta("melvo"), root_ / "home" / ".config" / "soramund" / "melvo" / "sidebar-anchos.conf");
}

TEST_F(WidthsFile, WithoutALocationNothingIsReadOrCreated) {
  const fs::path before = fs::current_path();
  fs::current_path(root_);  // a relative location would land here
  for (const char* xdg : {static_cast<const char*>(nullptr), "", "relativo"}) {
    if (xdg) {
      setenv("XDG_CONFIG_HOME", xdg, 1);
    } else {
      unsetenv("XDG_CONFIG_HOME");
    }
    unsetenv("HOME");
    EXPECT_FALSE(pe::ruta("melvo"));
    EXPECT_FALSE(pe::ancho("melvo", "izq"));
    pe::guardar_ancho("melvo", "izq", 300);
    st::RagSidebarState s;
    pe::update_persistente(s, st::msg::Resize{20}, "melvo", "izq");
    EXPECT_EQ(s.width, 264.0f);
  }
  fs::current_path(before);
  EXPECT_TRUE(fs::is_empty(root_));
}

TEST_F(WidthsFile, ReadAndRewriteTheFiveLineFile) {
  write(file(), kCinco);
  EXPECT_EQ(pe::ancho("melvo", "izq"), 300.0f);
  EXPECT_EQ(pe::ancho("melvo", "der"), 680.0f);
  EXPECT_FALSE(pe::ancho("otra", "izq"));  // another application's file does not exist

  pe::guardar_ancho("melvo", "der", 250);
  EXPECT_EQ(read_file(file()), "# anchos\nizq = 300\n\nder=250\n");
  EXPECT_FALSE(fs::exists(file().string() + ".tmp"));
}

TEST_F(WidthsFile, AMissingFileAndItsFoldersAreCreated) {
  pe::guardar_ancho("melvo", "izq", 100);
  EXPECT_EQ(read_file(file()), "izq=150\n");
  pe::guardar_ancho("melvo", "der", 287.5f);
  EXPECT_EQ(read_file(file()), "izq=150\nder=287.5\n");
}

TEST_F(WidthsFile, CrLfFile) {
  write(file(), "izq=300\r\nder=400\r\n");
  EXPECT_EQ(pe::ancho("melvo", "izq"), 300.0f);
  EXPECT_EQ(pe::ancho("melvo", "der"), 400.0f);
  pe::guardar_ancho("melvo", "der", 410);
  EXPECT_EQ(read_file(file()), "izq=300\nder=410\n");
}

TEST_F(WidthsFile, FilesThatCannotBeReadAreLeftAlone) {
  // Not UTF-8: the other panel's width stays on disk, byte for byte.
  const std::string latin1 = "# ancho del cami\xf3n\nder=300\n";
  write(file(), latin1);
  EXPECT_FALSE(pe::ancho("melvo", "der"));
  pe::guardar_ancho("melvo", "izq", 200);
  EXPECT_EQ(read_file(file()), latin1);

  // Far larger than a widths file: not read, not rewritten.
  const std::string huge = std::string(20000, '#') + "\nizq=300\n";
  write(file(), huge);
  EXPECT_FALSE(pe::ancho("melvo", "izq"));
  pe::guardar_ancho("melvo", "izq", 200);
  EXPECT_EQ(read_file(file()), huge);

  // A folder where the file should be.
  fs::remove(file());
  fs::create_directory(file());
  EXPECT_FALSE(pe::ancho("melvo", "izq"));
  pe::guardar_ancho("melvo", "izq", 200);
  EXPECT_TRUE(fs::is_directory(file()));
  EXPECT_TRUE(fs::is_empty(file()));
}

TEST_F(WidthsFile, UnreadableFileIsLeftAlone) {
  if (geteuid() == 0) GTEST_SKIP() << "root reads every file";
  write(file(), "der=300\n");
  fs::permissions(file(), fs::perms::none);
  EXPECT_FALSE(pe::ancho("melvo", "der"));
  pe::guardar_ancho("melvo", "izq", 200);
  fs::permissions(file(), fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(read_file(file()), "der=300\n");
}

TEST_F(WidthsFile, AFailedWriteIsSilent) {
  if (geteuid() == 0) GTEST_SKIP() << "root writes into read-only folders";
  write(file(), "izq=300\n");
  fs::permissions(file().parent_path(), fs::perms::owner_read | fs::perms::owner_exec);
  base::log::Capture log;
  pe::guardar_ancho("melvo", "izq", 400);
  fs::permissions(file().parent_path(), fs::perms::owner_all);
  EXPECT_EQ(read_file(file()), "izq=300\n");
  ASSERT_EQ(log.records().size(), 1u);
  EXPECT_EQ(log.records()[0].level, base::log::Level::Debug);
}

TEST_F(WidthsFile, OnlyWidthChangesAreSaved) {
  st::RagSidebarState s;
  s.fixed = true;
  for (const st::RagSidebarMsg& m :
       {st::RagSidebarMsg(st::msg::Resize{0}), st::RagSidebarMsg(st::msg::SelectTooth{2}),
        st::RagSidebarMsg(st::msg::SetHover{false}), st::RagSidebarMsg(st::msg::Dismiss{})}) {
    pe::update_persistente(s, m, "melvo", "izq");
  }
  EXPECT_FALSE(fs::exists(file()));
  EXPECT_EQ(s.open, 2u);  // the messages were applied

  pe::update_persistente(s, st::msg::Resize{10}, "melvo", "izq");
  EXPECT_EQ(read_file(file()), "izq=254\n");

  // A marker the program would never write shows whether the file is touched.
  write(file(), "izq=999\n");
  s.width = 680;
  pe::update_persistente(s, st::msg::Resize{5}, "melvo", "izq");  // at the bound: no change
  pe::update_persistente(s, st::msg::Resize{std::nanf("")}, "melvo", "izq");
  pe::update_persistente(s, st::msg::SetSearch{"x"}, "melvo", "izq");
  EXPECT_EQ(read_file(file()), "izq=999\n");

  // A NaN width (set by hand here) counts as a change, and what is written is a valid width.
  s.width = std::nanf("");
  pe::update_persistente(s, st::msg::SetHover{true}, "melvo", "izq");
  EXPECT_EQ(read_file(file()), "izq=150\n");
}

TEST_F(WidthsFile, Restore) {
  write(file(), "der=312.5\nizq=abc\n");
  st::RagSidebarState s;
  pe::restaurar(s, "melvo", "der");
  EXPECT_EQ(s.width, 312.5f);
  s.width = 244;
  pe::restaurar(s, "melvo", "izq");  // no valid entry
  EXPECT_EQ(s.width, 244.0f);
  pe::restaurar(s, "otra", "der");  // no file
  EXPECT_EQ(s.width, 244.0f);

  // A width saved by one run is the next run's width.
  st::RagSidebarState izq;
  pe::update_persistente(izq, st::msg::Resize{-60.5f}, "melvo", "izq");
  st::RagSidebarState next;
  pe::restaurar(next, "melvo", "izq");
  EXPECT_EQ(next.width, 183.5f);
  EXPECT_EQ(read_file(file()), "der=312.5\nizq=183.5\n");
}

}  // namespace
