#include "base/fs.hpp"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>

namespace fs = std::filesystem;

namespace {

fs::path fresh_dir() {
  std::string tmpl = (fs::temp_directory_path() / "melvo-base-XXXXXX").string();
  return fs::path(mkdtemp(tmpl.data()));
}

TEST(Files, TemporaryNameReplacesTheExtension) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"/songs/tema.json", "/songs/tema.melvo.json.tmp"},
      {"/tmp/melvo_5.melvo.json", "/tmp/melvo_5.melvo.melvo.json.tmp"},
      {"/songs/tema", "/songs/tema.melvo.json.tmp"},
      {"/songs/.oculto", "/songs/.oculto.melvo.json.tmp"},
      {"rel/a.b.c", "rel/a.b.melvo.json.tmp"},
  };
  for (const auto& c : cases) EXPECT_EQ(base::with_extension(c.in, "melvo.json.tmp"), fs::path(c.out)) << c.in;
  EXPECT_EQ(base::with_extension("/p/Mi_proyecto.melvoproj", "melvoproj.tmp"), fs::path("/p/Mi_proyecto.melvoproj.tmp"));
  EXPECT_EQ(base::extension("a/b.WAV"), "WAV");
  EXPECT_EQ(base::extension("a/.wav"), std::nullopt);
  EXPECT_EQ(base::extension("a/b"), std::nullopt);
}

TEST(Files, AtomicWriteReplacesWholeOrLeavesTheTarget) {
  const fs::path dir = fresh_dir();
  const fs::path target = dir / "tema.json";
  ASSERT_TRUE(base::write_atomic(target, std::string_view("old"), "melvo.json.tmp"));
  EXPECT_EQ(base::read_file(target).value(), "old");
  EXPECT_FALSE(fs::exists(dir / "tema.melvo.json.tmp"));
  ASSERT_TRUE(base::write_atomic(target, std::string_view("new content"), "melvo.json.tmp"));
  EXPECT_EQ(base::read_file(target).value(), "new content");

  // A folder in the way of the temporary file makes the write fail; the target keeps its bytes.
  fs::create_directory(dir / "tema.melvo.json.tmp");
  auto r = base::write_atomic(target, std::string_view("lost"), "melvo.json.tmp");
  ASSERT_FALSE(r);
  EXPECT_EQ(base::read_file(target).value(), "new content");

  auto missing = base::write_atomic(dir / "no" / "such" / "x.json", std::string_view("x"), "melvo.json.tmp");
  ASSERT_FALSE(missing);
  EXPECT_EQ(base::error_text(missing.error()), "No such file or directory (os error 2)");
  fs::remove_all(dir);
}

TEST(Files, ReaderSeesOldOrNewNeverPartial) {
  const fs::path dir = fresh_dir();
  const fs::path target = dir / "big.melvoproj";
  const std::string a(256 << 10, 'a'), b(256 << 10, 'b');
  ASSERT_TRUE(base::write_atomic(target, a, "melvoproj.tmp"));
  const pid_t child = fork();
  if (child == 0) {
    for (int i = 0; i < 20; ++i) (void)base::write_atomic(target, (i % 2) ? a : b, "melvoproj.tmp");
    _exit(0);
  }
  int bad = 0;
  for (int i = 0; i < 200; ++i) {
    auto got = base::read_file(target);
    if (!got || (*got != a && *got != b)) ++bad;
  }
  int status = 0;
  waitpid(child, &status, 0);
  EXPECT_EQ(bad, 0);
  fs::remove_all(dir);
}

TEST(Files, XdgFolders) {
  setenv("HOME", "/home/ana", 1);
  unsetenv("XDG_CONFIG_HOME");
  EXPECT_EQ(base::dirs::config_home(), fs::path("/home/ana/.config"));
  setenv("XDG_CONFIG_HOME", "relative/path", 1);  // relative values do not count
  EXPECT_EQ(base::dirs::config_home(), fs::path("/home/ana/.config"));
  setenv("XDG_CONFIG_HOME", "/cfg", 1);
  EXPECT_EQ(base::dirs::config_home(), fs::path("/cfg"));
  unsetenv("XDG_DATA_HOME");
  EXPECT_EQ(base::dirs::data_home(), fs::path("/home/ana/.local/share"));
  setenv("XDG_RUNTIME_DIR", "", 1);
  EXPECT_EQ(base::dirs::runtime_dir(), std::nullopt);
  setenv("TMPDIR", "/var/tmp", 1);
  EXPECT_EQ(base::dirs::temp_dir(), fs::path("/var/tmp"));
  unsetenv("TMPDIR");
  EXPECT_EQ(base::dirs::temp_dir(), fs::path("/tmp"));
  unsetenv("HOME");
  unsetenv("XDG_CONFIG_HOME");
  EXPECT_EQ(base::dirs::config_home(), std::nullopt);
}

}  // namespace
