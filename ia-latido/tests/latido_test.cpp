/*
 * These tests run the heartbeat library on real files, comparing both the raw lines on disk and
 * what leer_en makes of them. Each fixture case gets its own temporary folder, with a root inside
 * it that does not exist yet, so a case can let the library create it or first put a loose, linked
 * or foreign folder in its place. Times are shifted by editing the guard's start or by writing
 * records relative to the current time, so nothing sleeps. The counter's starting value is checked
 * in a child process, because other tests in this one have already advanced it.
 */
#include "ia_latido/latido.hpp"

#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "base/fs.hpp"

namespace {

namespace fs = std::filesystem;
using namespace ia_latido;

// Sets a variable, or unsets it for a null value, until the end of the scope. It changes the whole
// process, so no other thread should be reading the environment meanwhile.
class Env {
 public:
  Env(const char* name, const char* value) : name_(name) {
    // Copied at once, because the setenv below may invalidate the pointer getenv returned.
    if (const char* old = std::getenv(name)) old_ = old;
    if (value) {
      ::setenv(name, value, 1);
    } else {
      ::unsetenv(name);
    }
  }
  ~Env() {
    if (old_) {
      ::setenv(name_.c_str(), old_->c_str(), 1);
    } else {
      ::unsetenv(name_.c_str());
    }
  }

 private:
  std::string name_;
  // Empty means the variable was not set, which the destructor restores differently from a
  // variable set to "".
  std::optional<std::string> old_;
};

class Latidos : public ::testing::Test {
 protected:
  void SetUp() override {
    std::random_device rd;
    // The pid and a random number keep simultaneous runs of the tests apart.
    dir_ = fs::temp_directory_path() / ("latido-test-" + std::to_string(::getpid()) + "-" + std::to_string(rd()));
    fs::create_directories(dir_);
    // Only named, not created, so that the library makes it with its own mode.
    root_ = dir_ / "raiz";
  }
  void TearDown() override {
    std::error_code ec;
    // The error-code form keeps a failed clean-up from throwing out of the test.
    fs::remove_all(dir_, ec);
  }
  static std::string read(const fs::path& p) {
    auto t = base::read_file(p);
    // A marker instead of a failure: the comparison in the calling test then fails and shows it.
    return t ? *t : std::string("<unreadable>");
  }
  static void write(const fs::path& p, const std::string& text) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << text;
  }
  // A folder that cannot be opened also gives an empty list, so an empty result covers one that
  // was never made.
  static std::vector<fs::path> entries(const fs::path& d) {
    std::vector<fs::path> out;
    std::error_code ec;
    for (fs::directory_iterator it(d, ec), end; !ec && it != end; it.increment(ec)) out.push_back(it->path());
    return out;
  }
  // Unlike the library's reader, this leaves the final newline in the last field; callers pop it
  // first or expect it there.
  static std::vector<std::string> split(const std::string& line) {
    std::vector<std::string> out;
    std::size_t start = 0;
    while (true) {
      const auto tab = line.find('\t', start);
      out.push_back(line.substr(start, tab == std::string::npos ? std::string::npos : tab - start));
      if (tab == std::string::npos) break;
      start = tab + 1;
    }
    return out;
  }
  fs::path dir_;
  fs::path root_;
};

TEST(Limpio, Cleaning) {
  struct Case {
    const char* in;
    const char* out;
  };
  // The cases fix the order of cleaning: spaces vanish at the ends, but a tab or line end has
  // already become "-" by then. U+00A0 and U+2003 are trimmed as white space, while U+0085 counts
  // as a control character. That literal is split in two because the "b" would otherwise be read
  // as part of the hex escape.
  for (const Case c : std::vector<Case>{{"melvo-app-vistral", "melvo-app-vistral"},
                                        {"a/b\tc", "a-b-c"},
                                        {"  x  ", "x"},
                                        {"", "?"},
                                        {"   ", "?"},
                                        {"\t", "-"},
                                        {"l\xc3\xadnea\r\n", "l\xc3\xadnea--"},
                                        {"a\\b", "a\\b"},
                                        {"\xc2\xa0x\xe2\x80\x83", "x"},
                                        {"a\xc2\x85" "b\x7f", "a-b-"},
                                        {"..", ".."}}) {
    EXPECT_EQ(limpio(c.in), c.out) << c.in;
  }
}

TEST(Raiz, RuntimeDirOrPrivateTempFolder) {
  {
    Env x("XDG_RUNTIME_DIR", "/run/user/4242");
    EXPECT_EQ(raiz(), fs::path("/run/user/4242/soramund-ia"));
  }
  const std::string by_uid = "soramund-ia-" + std::to_string(::getuid());
  {
    Env x("XDG_RUNTIME_DIR", nullptr);
    Env u("UID", nullptr);
    // With no runtime folder, the temporary folder follows TMPDIR and the name carries the real
    // user id.
    Env t("TMPDIR", "/tmp/otro");
    EXPECT_EQ(raiz(), fs::path("/tmp/otro") / by_uid);
  }
  {
    // An empty value counts as unset, and the UID variable never decides the folder.
    Env x("XDG_RUNTIME_DIR", "");
    // A value that getuid() is not expected to return, so using the variable would show in the
    // path.
    Env u("UID", "31337");
    Env t("TMPDIR", nullptr);
    EXPECT_EQ(raiz(), fs::path("/tmp") / by_uid);
  }
}

TEST(AppPorDefecto, VariableOrExecutableName) {
  {
    Env a("SORAMUND_APP", "   ");
    // The expected name is that of the test binary itself, so renaming the build target breaks
    // this test.
    EXPECT_EQ(app_por_defecto(), "ia_latido_tests");
  }
  {
    Env a("SORAMUND_APP", nullptr);
    EXPECT_EQ(app_por_defecto(), "ia_latido_tests");
  }
  {
    Env a("SORAMUND_APP", " a/b\tc ");
    // The slash and tab are replaced inside the name; only the outer spaces are trimmed.
    EXPECT_EQ(app_por_defecto(), "a-b-c");
  }
}

TEST_F(Latidos, AnnouncedCallThenSuccess) {
  Latido l = anunciar_en(root_, "melvo app", "anthropic", "claude-sonnet-4-6");
  ASSERT_TRUE(l.uso.has_value());
  // Copied before ok(), which clears the guard's own path.
  const fs::path uso = *l.uso;
  EXPECT_EQ(uso.parent_path(), root_ / "uso");
  const std::string prefix = "melvo app-" + std::to_string(::getpid()) + "-";
  EXPECT_TRUE(uso.filename().string().starts_with(prefix)) << uso;
  const std::string line = read(uso);
  EXPECT_EQ(line, "melvo app\tanthropic\tclaude-sonnet-4-6\t" + std::to_string(l.inicio_us) + "\n");
  // A value in milliseconds or seconds would be far below this bound, so it checks the unit as
  // well.
  EXPECT_GT(l.inicio_us, 1'600'000'000'000'000u);

  std::move(l).ok();
  EXPECT_FALSE(fs::exists(uso));
  EXPECT_TRUE(entries(root_ / "uso").empty());
  std::string last = read(root_ / "ultimo" / "melvo app");
  ASSERT_TRUE(last.ends_with("\n"));
  last.pop_back();
  const auto f = split(last);
  ASSERT_EQ(f.size(), 7u) << last;
  EXPECT_EQ(f[0], "melvo app");
  EXPECT_EQ(f[1], "ok");
  // Reading l after std::move is fine here: the cast only selects the && overload, and ok() leaves
  // inicio_us in place.
  EXPECT_GE(std::stoull(f[2]), l.inicio_us);
  EXPECT_EQ(f[3], "anthropic");
  EXPECT_EQ(f[4], "claude-sonnet-4-6");
  EXPECT_EQ(f[6], "?");
}

TEST_F(Latidos, FailureRecordsTheFirstLineCleaned) {
  Latido l = anunciar_en(root_, "app", "mock", "quelt-llm-mock");
  // Moving the start back stands in for a wait. The duration must then be at least 5000 ms, and
  // the upper bound of 60000 would catch one left in microseconds, which would be 5 000 000.
  l.inicio_us -= 5'000'000;  // five seconds ago
  std::move(l).fallo("error del backend: l\xc3\xadnea1\tx\r\nl\xc3\xadnea2");
  std::string last = read(root_ / "ultimo" / "app");
  last.pop_back();
  const auto f = split(last);
  ASSERT_EQ(f.size(), 7u) << last;
  EXPECT_EQ(f[1], "err");
  EXPECT_GE(std::stoull(f[5]), 5000u);
  EXPECT_LT(std::stoull(f[5]), 60000u);
  // The inner tab becomes "-", but the line end leaves no trace because it is cut off before
  // cleaning.
  EXPECT_EQ(f[6], "error del backend: l\xc3\xadnea1-x");
}

TEST_F(Latidos, EndBeforeStartGivesZeroDurationAndLatestCallWins) {
  Latido a = anunciar_en(root_, "app", "gemini", "g1");
  // The end now lies before the start, where a plain unsigned subtraction would give a huge
  // duration.
  a.inicio_us += 3'600'000'000;  // an hour in the future
  std::move(a).fallo("");
  std::string first = read(root_ / "ultimo" / "app");
  EXPECT_EQ(split(first)[5], "0");
  EXPECT_EQ(split(first)[6], "?\n");
  // The returned guard is a temporary, so the && overload of ok() binds without std::move.
  anunciar_en(root_, "app", "cohere", "c1").ok();
  std::string second = read(root_ / "ultimo" / "app");
  EXPECT_EQ(split(second)[1], "ok");
  EXPECT_EQ(split(second)[3], "cohere");
}

TEST_F(Latidos, AbandonedCallRemovesItsFileAndRecordsNothing) {
  fs::path uso;
  {
    Latido l = anunciar_en(root_, "app", "ollama", "llama3");
    ASSERT_TRUE(l.uso);
    uso = *l.uso;
    EXPECT_TRUE(fs::exists(uso));
    // Ownership of the file passes to `moved`. Both guards die at the end of the block, but only
    // this one still has a file to remove.
    Latido moved(std::move(l));
    EXPECT_FALSE(l.uso.has_value());
  }
  EXPECT_FALSE(fs::exists(uso));
  // No outcome was given, so the destructor must not have written one.
  EXPECT_FALSE(fs::exists(root_ / "ultimo" / "app"));
}

TEST_F(Latidos, FoldersArePrivateAndFilesOwnerOnly) {
  Latido l = anunciar_en(root_, "app", "mock", "m");
  ASSERT_TRUE(l.uso);
  struct stat st {};
  ASSERT_EQ(::stat(root_.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  ASSERT_EQ(::stat((root_ / "uso").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  ASSERT_EQ(::stat(l.uso->c_str(), &st), 0);
  // For files only the group and other bits matter, whereas the folders must be exactly 0700.
  EXPECT_EQ(st.st_mode & 077, 0u);
  std::move(l).ok();
  // This folder first appears when an outcome is recorded, so it can be checked only after ok().
  ASSERT_EQ(::stat((root_ / "ultimo").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST_F(Latidos, ExistingRootIsTightened) {
  // The mode is then set with chmod, since the umask would normally keep a new folder from being
  // 0777.
  fs::create_directories(root_);
  ::chmod(root_.c_str(), 0777);
  anunciar_en(root_, "app", "mock", "m").ok();
  struct stat st {};
  ASSERT_EQ(::stat(root_.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST_F(Latidos, SymlinkedRootIsRefused) {
  const fs::path elsewhere = dir_ / "elsewhere";
  fs::create_directories(elsewhere);
  // The target belongs to the same user and is a real folder, so only the check on the link itself
  // can refuse it. Announcing, recording and reading are all tried.
  fs::create_directory_symlink(elsewhere, root_);
  Latido l = anunciar_en(root_, "app", "mock", "m");
  EXPECT_FALSE(l.uso.has_value());
  std::move(l).fallo("x");
  EXPECT_TRUE(entries(elsewhere).empty());
  EXPECT_TRUE(leer_en(root_).ultimos.empty());
}

TEST_F(Latidos, SymlinkedSubfolderIsRefused) {
  const fs::path elsewhere = dir_ / "elsewhere";
  fs::create_directories(elsewhere);
  fs::create_directories(root_);
  // The root is acceptable here, which shows that each subfolder is checked separately.
  fs::create_directory_symlink(elsewhere, root_ / "ultimo");
  anunciar_en(root_, "app", "mock", "m").ok();
  EXPECT_TRUE(entries(elsewhere).empty());
}

TEST_F(Latidos, RootOwnedBySomeoneElseIsRefused) {
  // Only root can give a folder away. Root could also write into it regardless of its mode, so the
  // ownership check alone must refuse it.
  if (::geteuid() != 0) GTEST_SKIP() << "needs to hand a folder to another user";
  fs::create_directories(root_);
  ASSERT_EQ(::chown(root_.c_str(), 4242, 4242), 0);
  Latido l = anunciar_en(root_, "app", "mock", "m");
  EXPECT_FALSE(l.uso.has_value());
  std::move(l).ok();
  EXPECT_TRUE(entries(root_).empty());
}

TEST_F(Latidos, FailuresNeverReachTheCaller) {
  write(dir_ / "file", "not a folder");
  // The parent is a regular file, so mkdir fails with ENOTDIR rather than ENOENT and no parents
  // are created. The guard still comes back with its fields filled in, and ok() must stay quiet
  // too.
  Latido l = anunciar_en(dir_ / "file" / "raiz", "app", "mock", "m");
  EXPECT_FALSE(l.uso.has_value());
  EXPECT_EQ(l.app, "app");
  std::move(l).ok();
}

TEST_F(Latidos, CounterGivesDistinctConsecutiveNames) {
  // Takes the number after the last hyphen. The guard must still hold its path, so this has to run
  // before ok().
  auto seq = [](const Latido& l) {
    const std::string name = l.uso->filename().string();
    return std::stoull(name.substr(name.rfind('-') + 1));
  };
  Latido a = anunciar_en(root_, "app", "mock", "m");
  Latido b = anunciar_en(root_, "app", "mock", "m");
  ASSERT_TRUE(a.uso && b.uso);
  // Exactly one apart because nothing else announces between the two calls.
  EXPECT_EQ(seq(b), seq(a) + 1);

  // One slot for each thread, so no lock is needed; the slots are read only after the joins.
  std::vector<std::uint64_t> seen(16);
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < seen.size(); ++i) {
    threads.emplace_back([&, i] {
      Latido l = anunciar_en(root_, "app", "mock", "m");
      // A failed announcement leaves 0, which the final comparison with seq(b) rejects.
      seen[i] = l.uso ? seq(l) : 0;
      std::move(l).ok();
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(std::set<std::uint64_t>(seen.begin(), seen.end()).size(), seen.size());
  for (const auto s : seen) EXPECT_GT(s, seq(b));
}

// Runs only inside the child started by CounterStartsAtZeroInAFreshProcess, where the
// process-wide counter has not been used yet.
TEST(FreshProcess, AnnounceTwice) {
  const char* root = std::getenv("LATIDO_FRESH_ROOT");
  if (root == nullptr) GTEST_SKIP() << "only inside CounterStartsAtZeroInAFreshProcess";
  Latido a = anunciar_en(root, "fresh", "mock", "m");
  Latido b = anunciar_en(root, "fresh", "mock", "m");
  // A "-" marks an announcement that failed, so the parent's comparison shows which one it was.
  std::string names = (a.uso ? a.uso->filename().string() : "-") + "\n" + (b.uso ? b.uso->filename().string() : "-") + "\n";
  // Written beside uso/ because both guards remove their own files when the test ends.
  std::ofstream(fs::path(root) / "names.txt") << names;
}

TEST_F(Latidos, CounterStartsAtZeroInAFreshProcess) {
  fs::create_directories(root_);
  std::vector<std::string> env_text{"LATIDO_FRESH_ROOT=" + root_.string()};
  // The parent's environment is passed on, minus any inherited copy of the variable, so the child
  // sees only the value above.
  for (char** e = environ; *e != nullptr; ++e) {
    if (!std::string_view(*e).starts_with("LATIDO_FRESH_ROOT=")) env_text.emplace_back(*e);
  }
  std::vector<char*> envp;
  // Pointers are taken only once env_text is complete, as growing the vector could move the
  // strings. posix_spawn needs the null entry that ends the list.
  for (auto& e : env_text) envp.push_back(e.data());
  envp.push_back(nullptr);
  // The child is this same binary, filtered to one test; a new process starts with its counter at
  // 0.
  std::string self = fs::read_symlink("/proc/self/exe").string();
  std::string filter = "--gtest_filter=FreshProcess.AnnounceTwice";
  char* argv[] = {self.data(), filter.data(), nullptr};
  pid_t child = 0;
  ASSERT_EQ(::posix_spawn(&child, self.c_str(), nullptr, nullptr, argv, envp.data()), 0);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  const std::string pid = std::to_string(child);
  // The names must carry the child's pid. This also catches a child that merely skipped its test,
  // which would exit with 0 as well.
  EXPECT_EQ(read(root_ / "names.txt"), "fresh-" + pid + "-0\nfresh-" + pid + "-1\n");
}

TEST_F(Latidos, ReaderKeepsLiveFilesAndPrunesStaleOnes) {
  // Taken before leer_en reads its own clock, so an age can only come out larger than written here
  // unless the clock is set back. The entry of 601 s is therefore over the limit of 600 s.
  const std::uint64_t now = ahora_us();
  const std::string pid = std::to_string(::getpid());
  const fs::path uso = root_ / "uso";
  fs::create_directories(uso);
  ::chmod(root_.c_str(), 0700);
  write(uso / ("a-" + pid + "-1"), "a\tanthropic\tm1\t" + std::to_string(now - 1000) + "\n");
  write(uso / ("b-" + pid + "-2"), "b\tgemini\tm2\t" + std::to_string(now - 500) + "\n");
  write(uso / ("a-" + pid + "-3"), "a\tcohere\tm3\t" + std::to_string(now - 2000) + "\n");
  write(uso / ("old-" + pid + "-4"), "old\tmock\tm\t" + std::to_string(now - 601'000'000) + "\n");
  write(uso / ("garbled-" + pid + "-5"), "garbled\tmock\n");
  write(uso / ("notnum-" + pid + "-6"), "x\ty\tz\t12a\n");
  // 5000000000 is above the 32-bit maximum of 4294967295, so no pid is found and the entry counts
  // as running. 3999999 does fit and is expected to match no process.
  write(uso / "gone-5000000000-7", "gone\tmock\tm\t" + std::to_string(now) + "\n");
  write(uso / "gone-3999999-8", "gone\tmock\tm\t" + std::to_string(now) + "\n");

  const Pulso p = leer_en(root_);
  ASSERT_EQ(p.activos.size(), 4u);
  // Newest start first: now, then 500, 1000 and 2000 microseconds earlier.
  EXPECT_EQ(p.activos[0], (Uso{"gone", "mock", "m", now}));
  EXPECT_EQ(p.activos[1], (Uso{"b", "gemini", "m2", now - 500}));
  EXPECT_EQ(p.activos[2].modelo, "m1");
  EXPECT_EQ(p.activos[3].modelo, "m3");
  // Both calls of "a" are active, but its name appears once.
  EXPECT_EQ(p.apps_activas(), (std::vector<std::string>{"a", "b", "gone"}));
  EXPECT_FALSE(fs::exists(uso / ("old-" + pid + "-4")));
  EXPECT_FALSE(fs::exists(uso / ("garbled-" + pid + "-5")));
  EXPECT_FALSE(fs::exists(uso / ("notnum-" + pid + "-6")));
  // Not a 32-bit pid: kept; a pid with no process: removed.
  EXPECT_TRUE(fs::exists(uso / "gone-5000000000-7"));
  EXPECT_FALSE(fs::exists(uso / "gone-3999999-8"));
}

TEST_F(Latidos, ReaderOfOutcomes) {
  const std::uint64_t now = ahora_us();
  const fs::path ultimo = root_ / "ultimo";
  fs::create_directories(ultimo);
  ::chmod(root_.c_str(), 0700);
  write(ultimo / "a", "a\tok\t" + std::to_string(now - 10) + "\tanthropic\tm\t12\t?\n");
  write(ultimo / "b", "b\terr\t" + std::to_string(now - 20) + "\tgemini\tg\t7\terror de red: x\n");
  write(ultimo / "c", "c\terr\t" + std::to_string(now - 400'000'000) + "\tcohere\tc\n");
  // An unknown outcome reads as a failure, a duration that is not a number as 0, and a missing
  // error as empty.
  write(ultimo / "d", "d\tmaybe\t" + std::to_string(now - 5) + "\tollama\to\tmuchos\n");
  write(ultimo / "garbled", "garbled\tok\tsoon\tx\ty\n");
  write(ultimo / "short", "short\tok\t1\tx\n");

  const Pulso p = leer_en(root_);
  ASSERT_EQ(p.ultimos.size(), 4u);
  EXPECT_EQ(p.ultimos[0], (Ultimo{"d", "ollama", "o", "", now - 5, 0, false}));
  EXPECT_EQ(p.ultimos[1], (Ultimo{"a", "anthropic", "m", "?", now - 10, 12, true}));
  EXPECT_EQ(p.ultimos[2], (Ultimo{"b", "gemini", "g", "error de red: x", now - 20, 7, false}));
  EXPECT_EQ(p.ultimos[3].app, "c");
  // Unlike bad uso entries, unreadable outcomes are left on disk.
  EXPECT_TRUE(fs::exists(ultimo / "garbled"));
  EXPECT_TRUE(fs::exists(ultimo / "short"));

  const auto fresh = p.fallo_fresco(now);
  ASSERT_TRUE(fresh.has_value());
  // "d" ended 5 microseconds ago and "b" 20, so "d" is the newest failure; "a" is a success and is
  // passed over.
  EXPECT_EQ(fresh->app, "d");
  // By then "d" is 300 000 005 microseconds old, just past the limit, and the other failures are
  // older still.
  EXPECT_FALSE(p.fallo_fresco(now + 300'000'000).has_value());
  EXPECT_TRUE(Pulso{}.apps_activas().empty());
}

TEST_F(Latidos, ReaderSkipsWhatIsNoRecordWithoutWaiting) {
  const std::uint64_t now = ahora_us();
  const fs::path ultimo = root_ / "ultimo";
  const fs::path uso = root_ / "uso";
  write(ultimo / "a", "a\tok\t" + std::to_string(now - 10) + "\tanthropic\tm\t12\t?\n");
  fs::create_directories(uso);
  ::chmod(root_.c_str(), 0700);
  ::chmod(ultimo.c_str(), 0700);
  ::chmod(uso.c_str(), 0700);
  // Opening a pipe normally waits for a writer, so a reader that treated it as a file would hang
  // here. The names under uso/ have the usual shape, so only the kind of file can exclude them.
  ASSERT_EQ(::mkfifo((ultimo / "pipe").c_str(), 0600), 0);
  ASSERT_EQ(::mkfifo((uso / "pipe-1-0").c_str(), 0600), 0);
  // /dev/zero has no end, so reading it without a limit would never finish.
  fs::create_symlink("/dev/zero", ultimo / "zero");
  fs::create_symlink("/dev/zero", uso / "zero-1-1");
  // A record far larger than any line: not read at all (sparse, so no disk is used).
  write(ultimo / "big", "big\tok\t" + std::to_string(now - 5) + "\tx\ty\t1\t?\n");
  // 300 MiB against the limit of 64 KiB. The line at its start is valid, so reading just the
  // beginning would wrongly accept it.
  fs::resize_file(ultimo / "big", 300u << 20);
  const auto t0 = std::chrono::steady_clock::now();
  const Pulso p = leer_en(root_);
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(1));
  ASSERT_EQ(p.ultimos.size(), 1u);
  EXPECT_EQ(p.ultimos[0].app, "a");
  EXPECT_TRUE(p.activos.empty());
}

TEST_F(Latidos, LongErrorsAreCutSoTheRecordStaysReadable) {
  std::string error(100'000, 'x');
  // The character takes bytes 16383 and 16384, and the limit of 16384 falls on its second byte.
  // The cut must step back and drop it whole, leaving 16383 bytes.
  error.replace(16'383, 2, "\xc3\xa9");  // a two-byte character across the cut
  Latido l = anunciar_en(root_, "largo", "mock", "m");
  std::move(l).fallo(error);
  // Read through leer_en because it rejects broken UTF-8 and oversized files, so getting the
  // record back proves both were avoided.
  const Pulso p = leer_en(root_);
  ASSERT_EQ(p.ultimos.size(), 1u);
  EXPECT_EQ(p.ultimos[0].error, std::string(16'383, 'x'));
}

TEST_F(Latidos, ReaderOfAMissingRoot) {
  // Even the parent is missing here; the reader must return empty lists and create nothing.
  const Pulso p = leer_en(root_ / "nada");
  EXPECT_TRUE(p.activos.empty());
  EXPECT_TRUE(p.ultimos.empty());
}

TEST_F(Latidos, WrittenFilesReadBack) {
  Latido l = anunciar_en(root_, "x", "deepseek", "deepseek-chat");
  // Read while the guard is alive: the file carries this process's pid, so it is not pruned.
  Pulso during = leer_en(root_);
  ASSERT_EQ(during.activos.size(), 1u);
  EXPECT_EQ(during.activos[0], (Uso{"x", "deepseek", "deepseek-chat", l.inicio_us}));
  std::move(l).fallo("cancelado");
  const Pulso after = leer_en(root_);
  EXPECT_TRUE(after.activos.empty());
  ASSERT_EQ(after.ultimos.size(), 1u);
  EXPECT_EQ(after.ultimos[0].error, "cancelado");
  EXPECT_FALSE(after.ultimos[0].ok);
}

}  // namespace
