// Telling whether a file still holds what this program last read or wrote, and writing without
// ever replacing what another program put there.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "base/fs.hpp"

namespace fs = std::filesystem;

namespace {

class KeptWrite : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string tmpl = (fs::temp_directory_path() / "melvo-kept-XXXXXX").string();
    dir_ = fs::path(mkdtemp(tmpl.data()));
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }
  fs::path dir_;
};

void poner(const fs::path& p, const std::string& bytes) { std::ofstream(p, std::ios::binary) << bytes; }

std::string leer(const fs::path& p) { return base::read_file(p).value_or("<unreadable>"); }

// Sets the file's modification time to `mtime_ns`, as a program restoring a timestamp would.
void fijar_mtime(const fs::path& p, std::int64_t mtime_ns) {
  const timespec t{static_cast<time_t>(mtime_ns / 1'000'000'000), static_cast<long>(mtime_ns % 1'000'000'000)};
  const timespec ts[2] = {t, t};
  ASSERT_EQ(::utimensat(AT_FDCWD, p.c_str(), ts, 0), 0);
}

TEST_F(KeptWrite, TheCheckTellsEveryWayAFileCanStand) {
  const fs::path song = dir_ / "songs" / "song.json";
  struct Caso {
    const char* nombre;
    std::function<void()> hacer;  // what happens to the file after it was stamped
    bool estampado;               // whether the check is given the stamp
    base::OnDisk esperado;
  };
  const Caso casos[] = {
      {"untouched", [] {}, true, base::OnDisk::unchanged},
      {"same bytes written again later",
       [&] {
         const auto st = base::read_file_stamped(song).value().stamp;
         poner(song, "{\"v\":1}");
         fijar_mtime(song, st.mtime_ns + 5'000'000'000);
       },
       true, base::OnDisk::unchanged},
      {"same size and time, other bytes",
       [&] {
         const auto st = base::read_file_stamped(song).value().stamp;
         poner(song, "{\"v\":2}");
         fijar_mtime(song, st.mtime_ns);
       },
       true, base::OnDisk::changed},
      {"other size", [&] { poner(song, "{\"v\":12}"); }, true, base::OnDisk::changed},
      {"deleted", [&] { fs::remove(song); }, true, base::OnDisk::missing},
      {"folder removed and made again",
       [&] {
         fs::remove_all(song.parent_path());
         fs::create_directory(song.parent_path());
       },
       true, base::OnDisk::missing},
      {"folder made again, the same bytes put back",
       [&] {
         fs::remove_all(song.parent_path());
         fs::create_directory(song.parent_path());
         poner(song, "{\"v\":1}");
       },
       true, base::OnDisk::unchanged},
      {"folder made again, other bytes of the same size",
       [&] {
         fs::remove_all(song.parent_path());
         fs::create_directory(song.parent_path());
         poner(song, "{\"v\":3}");
       },
       true, base::OnDisk::changed},
      {"a folder in its place",
       [&] {
         fs::remove(song);
         fs::create_directory(song);
       },
       true, base::OnDisk::changed},
      {"never stamped, there", [] {}, false, base::OnDisk::changed},
      {"never stamped, gone", [&] { fs::remove(song); }, false, base::OnDisk::absent},
  };
  for (const auto& c : casos) {
    fs::remove_all(song.parent_path());
    fs::create_directories(song.parent_path());
    poner(song, "{\"v\":1}");
    const auto leido = base::read_file_stamped(song);
    ASSERT_TRUE(leido) << c.nombre;
    EXPECT_EQ(leido->bytes, "{\"v\":1}");
    c.hacer();
    const auto r = base::check_on_disk(song, c.estampado ? std::optional(leido->stamp) : std::nullopt);
    ASSERT_TRUE(r) << c.nombre << ": " << r.error().message();
    EXPECT_EQ(*r, c.esperado) << c.nombre;
  }
}

TEST_F(KeptWrite, ALargeFileIsComparedToItsLastByte) {
  const fs::path grande = dir_ / "grande.json";
  std::string bytes(1'000'003, 'a');
  poner(grande, bytes);
  const auto leido = base::read_file_stamped(grande);
  ASSERT_TRUE(leido);
  EXPECT_EQ(base::check_on_disk(grande, leido->stamp), base::OnDisk::unchanged);
  bytes.back() = 'b';
  poner(grande, bytes);
  fijar_mtime(grande, leido->stamp.mtime_ns);
  EXPECT_EQ(base::check_on_disk(grande, leido->stamp), base::OnDisk::changed);
}

TEST_F(KeptWrite, NumberedNamesBesideTheFile) {
  struct Caso {
    const char* in;
    std::uint64_t n;
    const char* suffix;
    const char* out;
  } casos[] = {
      {"/m/song.json", 2, "", "/m/song (2).json"},
      {"/m/song (2).json", 3, "", "/m/song (3).json"},
      {"/m/melvo_5.melvo.json", 2, "melvo.json", "/m/melvo_5 (2).melvo.json"},
      {"/m/melvo_5.melvo.json", 2, "", "/m/melvo_5.melvo (2).json"},
      {"/m/song.json", 2, "melvo.json", "/m/song (2).json"},
      {"/m/tema", 4, "", "/m/tema (4)"},
      {"/m/.oculto", 2, "", "/m/.oculto (2)"},
      {"/m/a (b).mid", 2, "", "/m/a (b) (2).mid"},
      {"/m/x ().wav", 2, "", "/m/x () (2).wav"},
  };
  for (const auto& c : casos) EXPECT_EQ(base::numbered_name(c.in, c.n, c.suffix), fs::path(c.out)) << c.in;
}

TEST_F(KeptWrite, RenameNeverReplaces) {
  poner(dir_ / "a", "a");
  poner(dir_ / "b", "b");
  const auto r = base::rename_no_replace(dir_ / "a", dir_ / "b");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), std::errc::file_exists);
  EXPECT_EQ(leer(dir_ / "a"), "a");
  EXPECT_EQ(leer(dir_ / "b"), "b");
  ASSERT_TRUE(base::rename_no_replace(dir_ / "a", dir_ / "c"));
  EXPECT_FALSE(fs::exists(dir_ / "a"));
  EXPECT_EQ(leer(dir_ / "c"), "a");
}

// Both ways of writing follow one rule; the table runs each.
TEST_F(KeptWrite, OnlyTheStampedFileIsReplacedAnythingElseGetsANewNameBeside) {
  for (const auto modo : {base::KeptMode::atomic, base::KeptMode::direct}) {
    const char* nombre = modo == base::KeptMode::atomic ? "atomic" : "direct";
    const fs::path song = dir_ / (std::string(nombre) + ".json");
    auto escribir = [&](std::string_view bytes, const std::optional<base::FileStamp>& last) {
      return base::write_kept(song, bytes, last, modo, "json.tmp");
    };

    // Nothing there: created.
    auto a = escribir("uno", std::nullopt);
    ASSERT_TRUE(a) << nombre;
    EXPECT_EQ(a->path, song);
    EXPECT_EQ(a->found, base::OnDisk::absent);
    EXPECT_EQ(leer(song), "uno");
    // The stamp is of what is on disk now.
    EXPECT_EQ(a->stamp, base::read_file_stamped(song).value().stamp) << nombre;
    EXPECT_FALSE(fs::exists(dir_ / (std::string(nombre) + ".json.tmp")));

    // Still ours: replaced.
    auto b = escribir("dos!", a->stamp);
    ASSERT_TRUE(b);
    EXPECT_EQ(b->path, song);
    EXPECT_EQ(b->found, base::OnDisk::unchanged);
    EXPECT_EQ(leer(song), "dos!");

    // Another program wrote it: it stays, ours goes beside.
    poner(song, "ajeno");
    auto c = escribir("tres", b->stamp);
    ASSERT_TRUE(c);
    EXPECT_EQ(c->found, base::OnDisk::changed);
    EXPECT_EQ(c->path, dir_ / (std::string(nombre) + " (2).json"));
    EXPECT_EQ(leer(song), "ajeno");
    EXPECT_EQ(leer(c->path), "tres");

    // Never stamped and there: the next free number, past a link planted at the first one.
    const fs::path victima = dir_ / (std::string(nombre) + "-victima");
    poner(victima, "intacta");
    fs::create_symlink(victima, dir_ / (std::string(nombre) + " (3).json"));
    auto d = escribir("cuatro", std::nullopt);
    ASSERT_TRUE(d);
    EXPECT_EQ(d->path, dir_ / (std::string(nombre) + " (4).json"));
    EXPECT_EQ(leer(victima), "intacta");
    EXPECT_EQ(leer(song), "ajeno");
    EXPECT_EQ(leer(dir_ / (std::string(nombre) + " (2).json")), "tres");

    // Deleted since our write: made again in its place.
    fs::remove(song);
    auto e = escribir("cinco", b->stamp);
    ASSERT_TRUE(e);
    EXPECT_EQ(e->path, song);
    EXPECT_EQ(e->found, base::OnDisk::missing);
    EXPECT_EQ(leer(song), "cinco");
  }
}

TEST_F(KeptWrite, AFailedWriteReplacesNothing) {
  const fs::path song = dir_ / "song.json";
  auto a = base::write_kept(song, "uno", std::nullopt, base::KeptMode::atomic, "json.tmp");
  ASSERT_TRUE(a);
  // A folder in the temporary file's way: nothing written, nothing left behind.
  fs::create_directory(dir_ / "song.json.tmp");
  EXPECT_FALSE(base::write_kept(song, "dos", a->stamp, base::KeptMode::atomic, "json.tmp"));
  EXPECT_EQ(leer(song), "uno");
  fs::remove(dir_ / "song.json.tmp");
  // A folder that is gone.
  EXPECT_FALSE(base::write_kept(dir_ / "no" / "x.json", "x", std::nullopt, base::KeptMode::atomic, "json.tmp"));
  EXPECT_FALSE(base::write_kept(dir_ / "no" / "x.mid", "x", std::nullopt, base::KeptMode::direct));
  EXPECT_FALSE(fs::exists(dir_ / "no"));
}

// A write into the file itself that stops half-way (a full disk; here a limit on file sizes): the
// remains are not left for the next export to take for another program's file.
TEST_F(KeptWrite, ADirectWriteThatStopsHalfWayLeavesNoRemains) {
  const fs::path mid = dir_ / "song.mid";
  const std::string grande(64 * 1024, 'x');
  auto a = base::write_kept(mid, "uno", std::nullopt, base::KeptMode::direct);
  ASSERT_TRUE(a);
  rlimit antes{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &antes), 0);
  auto* const senal = std::signal(SIGXFSZ, SIG_IGN);
  auto escribir_limitado = [&](const fs::path& p, const std::optional<base::FileStamp>& last) {
    rlimit poco = antes;
    poco.rlim_cur = 4096;
    EXPECT_EQ(::setrlimit(RLIMIT_FSIZE, &poco), 0);
    auto r = base::write_kept(p, grande, last, base::KeptMode::direct);
    EXPECT_EQ(::setrlimit(RLIMIT_FSIZE, &antes), 0);
    return r;
  };
  // Over its own earlier export, and as a new file.
  EXPECT_FALSE(escribir_limitado(mid, a->stamp));
  EXPECT_FALSE(escribir_limitado(dir_ / "nuevo.mid", std::nullopt));
  // An atomic save stopped in its temporary file leaves the file as it was and no temporary.
  poner(dir_ / "a.json", "uno");
  rlimit poco = antes;
  poco.rlim_cur = 4096;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &poco), 0);
  const bool guardado = base::write_atomic(dir_ / "a.json", grande, "json.tmp").has_value();
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &antes), 0);
  EXPECT_FALSE(guardado);
  EXPECT_EQ(leer(dir_ / "a.json"), "uno");
  EXPECT_FALSE(fs::exists(dir_ / "a.json.tmp"));
  std::signal(SIGXFSZ, senal);
  EXPECT_FALSE(fs::exists(mid));
  EXPECT_FALSE(fs::exists(dir_ / "nuevo.mid"));
  auto b = base::write_kept(mid, grande, a->stamp, base::KeptMode::direct);
  ASSERT_TRUE(b);
  EXPECT_EQ(b->path, mid) << "the next export goes to its own name, not beside remains";
  EXPECT_EQ(b->found, base::OnDisk::missing);
  EXPECT_EQ(leer(mid), grande);
}

}  // namespace
