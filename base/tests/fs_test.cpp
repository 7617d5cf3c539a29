/*
 * Exercises the file helpers of base on a real file system: the names derived for temporaries,
 * saves that replace a file whole, the folder lock they wait for, streamed saves, size-limited
 * reads and the XDG folder lookups. Each test that touches the disk works in a folder of its own
 * from fresh_dir and removes it on its last line, so a failed ASSERT leaves that folder behind.
 * Several tests count the folder's entries to prove that a save left no temporary. Where savers
 * must run beside a reader they are forked child processes, and the parent does the judging.
 */
#include "base/fs.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace {

// mkdtemp creates the folder and overwrites the six X in place, so it needs the writable buffer of
// a non-const string. The name is unique for each call, which keeps tests running at the same time
// apart.
fs::path fresh_dir() {
  std::string tmpl = (fs::temp_directory_path() / "melvo-base-XXXXXX").string();
  return fs::path(mkdtemp(tmpl.data()));
}

TEST(Files, TemporaryNameReplacesTheExtension) {
  // Only what follows the last dot of the file name is replaced: `a.b.c` loses `c` and becomes
  // `a.b.melvo.json.tmp`. A dot that opens the name starts no extension, so `.oculto` is kept
  // whole and the suffix is added after it.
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
  // The extension comes back without its dot and in the case it was written in. A hidden name such
  // as `.wav` has none, in line with `.oculto` above.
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

  // A rename that fails (a folder at the target's name) leaves the folder and no temporary.
  fs::create_directory(dir / "carpeta.json");
  auto r = base::write_atomic(dir / "carpeta.json", std::string_view("lost"), "melvo.json.tmp");
  ASSERT_FALSE(r);
  EXPECT_TRUE(fs::is_directory(dir / "carpeta.json"));
  // The two entries are tema.json and the folder carpeta.json; a temporary left by the failed save
  // would make three.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 2) << "no temporary left";

  // A save does not make the folders above its target. With them missing it fails with ENOENT,
  // whose number on Linux is the 2 in the text.
  auto missing = base::write_atomic(dir / "no" / "such" / "x.json", std::string_view("x"), "melvo.json.tmp");
  ASSERT_FALSE(missing);
  EXPECT_EQ(base::error_text(missing.error()), "No such file or directory (os error 2)");
  fs::remove_all(dir);
}

TEST(Files, ReaderSeesOldOrNewNeverPartial) {
  const fs::path dir = fresh_dir();
  const fs::path target = dir / "big.melvoproj";
  // Both contents are 256 KiB long and differ in every byte, so a mix of the two equals neither
  // and a short read is caught by its length.
  const std::string a(256 << 10, 'a'), b(256 << 10, 'b');
  ASSERT_TRUE(base::write_atomic(target, a, "melvoproj.tmp"));
  const pid_t child = fork();
  if (child == 0) {
    // The target already holds a, so the child starts with b at i = 0 and alternates, which makes
    // each save that succeeds a real change of content.
    for (int i = 0; i < 20; ++i) (void)base::write_atomic(target, (i % 2) ? a : b, "melvoproj.tmp");
    // _exit ends the child here, without flushing the stdio buffers it copied from the parent and
    // without returning into the test runner, which would go on with the remaining tests a second
    // time.
    _exit(0);
  }
  int bad = 0;
  for (int i = 0; i < 200; ++i) {
    auto got = base::read_file(target);
    // The target exists before the fork and a rename never leaves its name empty, so a read that
    // fails counts as bad just like one with mixed bytes.
    if (!got || (*got != a && *got != b)) ++bad;
  }
  int status = 0;
  // Reaps the child before the folder goes, so that no save is still running in it.
  waitpid(child, &status, 0);
  EXPECT_EQ(bad, 0);
  fs::remove_all(dir);
}

// A few versions of a save, of different lengths so a splice of two shows.
std::vector<std::string> versions() {
  std::vector<std::string> v;
  for (int i = 0; i < 4; ++i) {
    // The fills are 307200, 377201, 447202 and 517203 bytes long, each of its own letter, so bytes
    // of one version followed by the tail of another match none of them.
    const std::size_t len = (std::size_t{300} << 10) + static_cast<std::size_t>(i) * 70001;
    v.push_back("{\"version\": " + std::to_string(i) + ", \"fill\": \"" + std::string(len, static_cast<char>('a' + i)) + "\"}");
  }
  return v;
}

bool is_one_of(const std::string& got, const std::vector<std::string>& all) {
  // Compares whole contents; a version cut short is no match.
  for (const auto& v : all) {
    if (got == v) return true;
  }
  return false;
}

// A process saving the versions in turn; its exit code counts the failed saves.
pid_t start_saver(const fs::path& target, int first, int rounds, const std::vector<std::string>& all) {
  const pid_t pid = fork();
  if (pid == 0) {
    int failed = 0;
    for (int i = 0; i < rounds; ++i) {
      // `first` shifts the turn: the saver started with 1 writes versions 1, 2, 3, 0 and so on, so
      // two savers with different starts begin on different contents.
      if (!base::write_atomic(target, all[static_cast<std::size_t>(first + i) % all.size()], "melvoproj.tmp")) ++failed;
    }
    // An exit status keeps only eight bits, so 256 failures would read as 0, a success. Capping at
    // 100 keeps a failing saver's code above zero.
    _exit(failed > 100 ? 100 : failed);
  }
  return pid;
}

TEST(Files, TwoSaversOfOneTargetAndAReader) {
  const fs::path dir = fresh_dir();
  const fs::path target = dir / "x.melvoproj";
  const auto all = versions();
  // Written before the savers start, so the reader never meets a missing file for a good reason.
  ASSERT_TRUE(base::write_atomic(target, all[0], "melvoproj.tmp"));
  const pid_t a = start_saver(target, 0, 150, all);
  const pid_t b = start_saver(target, 1, 150, all);
  int reads = 0;
  int bad = 0;
  // Reads for as long as the first saver runs; the cap of 100000 ends the loop even if that saver
  // hangs.
  for (int status = 0; reads < 100000; ++reads) {
    auto got = base::read_file(target);
    if (!got || !is_one_of(*got, all)) ++bad;
    // With WNOHANG the call returns 0 while the saver is still running, and its pid once it has
    // ended and been reaped.
    if (waitpid(a, &status, WNOHANG) == a) {
      EXPECT_EQ(WEXITSTATUS(status), 0) << "saves failed";
      break;
    }
  }
  // A saver already reaped in the loop makes waitpid return -1 here and is passed over. Otherwise
  // this waits for it, so both have finished before the final read and the removal of the folder.
  for (pid_t p : {a, b}) {
    int status = 0;
    if (waitpid(p, &status, 0) == p) {
      EXPECT_EQ(WEXITSTATUS(status), 0) << "saves failed";
    }
  }
  EXPECT_EQ(bad, 0) << "of " << reads << " reads";
  EXPECT_TRUE(is_one_of(base::read_file(target).value(), all));
  fs::remove_all(dir);
}

TEST(Files, ASecondSaveNeverTouchesTheFirstOnesTemporaryFile) {
  // The interleaving that spliced files and, with the savers killed, left them cut short: one
  // save is half-way through writing its temporary file when a second save of the same target
  // starts. Each writes a temporary of its own: the second goes through at once, the first's is
  // left as it is, and the first then replaces the second's whole.
  const fs::path dir = fresh_dir();
  const fs::path target = dir / "x.melvoproj";
  ASSERT_TRUE(base::write_atomic(target, std::string_view("old"), "melvoproj.tmp"));
  std::string first_tmp;
  ASSERT_TRUE(base::write_atomic_streamed(target, "melvoproj.tmp", [&](base::FileSink& sink) {
    sink.write(std::string_view("first, half"));
    for (const auto& e : fs::directory_iterator(dir)) {
      // The part after `~` differs from save to save, so the temporary is looked up by its prefix
      // while the fill is still running and the file exists.
      if (e.path().filename().string().starts_with(".x.melvoproj.tmp~")) first_tmp = e.path().filename().string();
    }
    // This save runs to its end inside the other's fill. If the fill ran with the folder lock
    // held, it would wait for a lock that could not be released until it returned, and give up.
    EXPECT_TRUE(base::write_atomic(target, std::string_view("second"), "melvoproj.tmp"));
    EXPECT_EQ(base::read_file(target).value(), "second");
    // value_or gives the empty string for an unreadable file too, so the check on the next line is
    // what proves that the temporary is still there.
    EXPECT_EQ(base::read_file(dir / first_tmp).value_or(""), "") << "the first's bytes are still in its buffer";
    EXPECT_TRUE(fs::exists(dir / first_tmp));
    sink.write(std::string_view(", whole"));
  }));
  EXPECT_FALSE(first_tmp.empty());
  // The first save renames last, so its content wins, and it holds the pieces from before and
  // after the second save in one run.
  EXPECT_EQ(base::read_file(target).value(), "first, half, whole");
  EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1) << "no temporary left";
  fs::remove_all(dir);
}

TEST(Files, ASaveWaitsForTheFolderLockThenGivesUpWritingNothing) {
  const fs::path dir = fresh_dir();
  const fs::path target = dir / "config.json";
  ASSERT_TRUE(base::write_atomic(target, std::string_view("old"), "json.tmp"));
  base::UniqueFd held(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  // A flock belongs to the open file description, not to the process, so this lock also holds off
  // a save made by the same process through a descriptor of its own.
  ASSERT_EQ(::flock(held.get(), LOCK_EX), 0);

  const auto t0 = std::chrono::steady_clock::now();
  auto r = base::write_atomic(target, std::string_view("new"), "json.tmp", std::chrono::milliseconds(300));
  const auto waited = std::chrono::steady_clock::now() - t0;
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error() == base::FileErrc::lock_timeout);
  EXPECT_EQ(base::error_text(r.error()), "could not save " + target.string() +
                                             ": another save in its folder did not finish within 300 ms; nothing was "
                                             "written");
  // The lower bound shows that the save waited its full 300 ms; the upper one, well under the
  // default of ten seconds, shows that the wait passed in is the one used.
  EXPECT_GE(waited, std::chrono::milliseconds(300));
  EXPECT_LT(waited, std::chrono::seconds(5));
  EXPECT_EQ(base::read_file(target).value(), "old");
  EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1) << "no temporary left";

  // Released while a save waits: the save goes through.
  std::thread release([&] {
    // The pause gives the save below time to start waiting, and is far shorter than its default
    // wait.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    // Closing the only descriptor of that open file releases the lock.
    held.reset();
  });
  EXPECT_TRUE(base::write_atomic(target, std::string_view("new"), "json.tmp"));
  release.join();
  EXPECT_EQ(base::read_file(target).value(), "new");

  // The default wait is ten seconds, and a folder that cannot be opened is saved into unlocked.
  EXPECT_EQ(base::kSaveLockWait, std::chrono::seconds(10));
  ASSERT_TRUE(base::write_atomic(dir / "plain", std::string_view("x"), "tmp"));
  fs::remove_all(dir);
}

TEST(Files, StreamedSaveWritesThePiecesInOrder) {
  const fs::path dir = fresh_dir();
  const fs::path target = dir / "x.melvoproj";
  // Collects the same pieces as the sink. The large one comes after small ones that may still be
  // buffered, so the comparison fails if it overtakes them.
  std::string want;
  ASSERT_TRUE(base::write_atomic_streamed(target, "melvoproj.tmp", [&](base::FileSink& sink) {
    for (int i = 0; i < 5000; ++i) {  // small pieces, buffered
      const std::string piece = std::to_string(i) + ",";
      sink.write(piece);
      want += piece;
    }
    const std::string large(3u << 20, 'z');  // larger than the buffer: written through
    sink.write(large);
    want += large;
    sink.write(std::string_view("end"));
    want += "end";
  }));
  EXPECT_EQ(base::read_file(target).value(), want);
  // A fill that gives up leaves the target as it was, and no temporary.
  auto failed = base::write_atomic_streamed(target, "melvoproj.tmp", [](base::FileSink& sink) {
    sink.write(std::string_view("never"));
    // The fill returns nothing, so it reports its failure through the sink. The error given here
    // is the one the whole save returns, and the write after it does not clear it.
    sink.fail(std::make_error_code(std::errc::operation_canceled));
    sink.write(std::string_view("skipped"));
  });
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), std::errc::operation_canceled);
  EXPECT_EQ(base::read_file(target).value(), want);
  EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1) << "no temporary left";
  fs::remove_all(dir);
}

TEST(Files, CheckedReadsRefuseWhatIsNoRegularFileWithoutWaiting) {
  const fs::path dir = fresh_dir();
  ASSERT_TRUE(base::write_file(dir / "ok.txt", std::string_view("0123456789")));
  // Nobody ever opens this pipe for writing, so a plain blocking open for reading would hang.
  ASSERT_EQ(mkfifo((dir / "pipe").c_str(), 0600), 0);
  ASSERT_EQ(mkfifo((dir / "pipe-with-writer").c_str(), 0600), 0);
  // The reader has to be opened first: a non-blocking open for writing fails with ENXIO while a
  // pipe has no reader. With a writer present but silent, an open succeeds and a blocking read
  // would be what hangs.
  const base::UniqueFd reader(::open((dir / "pipe-with-writer").c_str(), O_RDONLY | O_NONBLOCK));
  const base::UniqueFd writer(::open((dir / "pipe-with-writer").c_str(), O_WRONLY | O_NONBLOCK));
  ASSERT_TRUE(reader && writer);
  // /dev/zero never ends, so a read without a limit would not return. The link shows that the file
  // type is judged after following links, as link.txt does for a regular file.
  fs::create_symlink("/dev/zero", dir / "zero");
  fs::create_symlink(dir / "ok.txt", dir / "link.txt");
  fs::create_directory(dir / "folder");

  struct Case {
    const char* name;
    std::uint64_t limit;
    std::string want;  // the content, or the error's text
  };
  // The limit is inclusive: the ten bytes of ok.txt pass at 10 and are refused at 9.
  const Case cases[] = {
      {"ok.txt", base::kNoSizeLimit, "0123456789"},
      {"ok.txt", 10, "0123456789"},
      {"ok.txt", 9, "error: too large (over 9 bytes)"},
      {"link.txt", 10, "0123456789"},
      {"pipe", base::kNoSizeLimit, "error: not a regular file"},
      {"pipe-with-writer", 1 << 16, "error: not a regular file"},
      {"zero", 1 << 16, "error: not a regular file"},
      {"folder", 1 << 16, "error: Is a directory (os error 21)"},
      {"missing", 1 << 16, "error: No such file or directory (os error 2)"},
  };
  for (const Case& c : cases) {
    const auto t0 = std::chrono::steady_clock::now();
    auto got = base::read_file(dir / c.name, c.limit);
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(1)) << c.name;
    EXPECT_EQ(got ? *got : "error: " + base::error_text(got.error()), c.want) << c.name;
  }
  EXPECT_TRUE(base::read_file(dir / "pipe").error() == base::FileErrc::not_regular);
  EXPECT_TRUE(base::read_file(dir / "ok.txt", 3).error() == base::FileErrc::too_large);
  EXPECT_FALSE(base::read_file(dir / "ok.txt", 3).error() == base::FileErrc::not_regular);

  // The descriptor is handed back in blocking mode, at the size the system reports.
  auto file = base::open_for_reading(dir / "ok.txt", 100);
  ASSERT_TRUE(file);
  EXPECT_EQ(file->size, 10u);
  EXPECT_EQ(::fcntl(file->fd.get(), F_GETFL) & O_NONBLOCK, 0);
  // Close-on-exec keeps the descriptor from being inherited by a program started with exec.
  EXPECT_NE(::fcntl(file->fd.get(), F_GETFD) & FD_CLOEXEC, 0);

  // A file whose size the system does not know (0 here) is still cut off at the limit.
  auto status = base::read_file("/proc/self/status", 1 << 20);
  ASSERT_TRUE(status);
  EXPECT_NE(status->find("Pid:"), std::string::npos);
  // The reported size of 0 is within the limit, so the refusal has to come from counting the bytes
  // as they are read.
  EXPECT_TRUE(base::read_file("/proc/self/status", 16).error() == base::FileErrc::too_large);
  fs::remove_all(dir);
}

TEST(Files, XdgFolders) {
  // The environment belongs to the whole process, so each check reads what the lines above it
  // left, and the order of the calls matters.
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
  // An empty value counts as unset, and unlike the config and data folders this one has no
  // fallback under HOME.
  EXPECT_EQ(base::dirs::runtime_dir(), std::nullopt);
  setenv("TMPDIR", "/var/tmp", 1);
  EXPECT_EQ(base::dirs::temp_dir(), fs::path("/var/tmp"));
  unsetenv("TMPDIR");
  EXPECT_EQ(base::dirs::temp_dir(), fs::path("/tmp"));
  unsetenv("HOME");
  unsetenv("XDG_CONFIG_HOME");
  // With neither variable set there is nothing to build `.config` on, so the answer is empty
  // rather than a relative path.
  EXPECT_EQ(base::dirs::config_home(), std::nullopt);
}

}  // namespace
