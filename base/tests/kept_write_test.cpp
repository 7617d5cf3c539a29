// Telling whether a file still holds what this program last read or wrote, and writing without
// ever replacing what another program put there.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "base/fs.hpp"
#include "base/stamp_record.hpp"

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

unsigned modo(const fs::path& p) {
  struct stat st {};
  return ::lstat(p.c_str(), &st) == 0 ? st.st_mode & 07777 : 0xFFFF;
}

// The names in `dir`, sorted.
std::vector<std::string> nombres(const fs::path& dir) {
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(dir)) out.push_back(e.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

// Names in `dir` of kept writes' temporaries: hidden, ending in "~<pid>-<16 hex digits>".
std::vector<std::string> temporales(const fs::path& dir) {
  std::vector<std::string> out;
  for (const auto& n : nombres(dir)) {
    if (n.starts_with(".") && n.find('~') != std::string::npos) out.push_back(n);
  }
  return out;
}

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

TEST_F(KeptWrite, OnlyTheStampedFileIsReplacedAnythingElseGetsANewNameBeside) {
  {
    const char* nombre = "song";
    const fs::path song = dir_ / (std::string(nombre) + ".json");
    auto escribir = [&](std::string_view bytes, const std::optional<base::FileStamp>& last) {
      return base::write_kept(song, bytes, last, "json.tmp");
    };

    // Nothing there: created.
    auto a = escribir("uno", std::nullopt);
    ASSERT_TRUE(a) << nombre;
    EXPECT_EQ(a->path, song);
    EXPECT_EQ(a->found, base::OnDisk::absent);
    EXPECT_EQ(leer(song), "uno");
    // The stamp is of what is on disk now.
    EXPECT_EQ(a->stamp, base::read_file_stamped(song).value().stamp) << nombre;
    EXPECT_EQ(temporales(dir_), std::vector<std::string>{}) << nombre;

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
  auto a = base::write_kept(song, "uno", std::nullopt, "json.tmp");
  ASSERT_TRUE(a);
  // A target stamped that cannot be checked (a link that leads only to itself): nothing written,
  // nothing left behind. Never stamped, it is something else's: the bytes go beside it.
  const fs::path bucle = dir_ / "bucle.json";
  fs::create_symlink(bucle, bucle);
  EXPECT_FALSE(base::write_kept(bucle, "dos", a->stamp, "json.tmp"));
  EXPECT_TRUE(fs::is_symlink(bucle));
  EXPECT_FALSE(fs::exists(dir_ / "bucle (2).json"));
  auto aparte = base::write_kept(bucle, "dos", std::nullopt, "json.tmp");
  ASSERT_TRUE(aparte);
  EXPECT_EQ(aparte->path, dir_ / "bucle (2).json");
  EXPECT_TRUE(fs::is_symlink(bucle));
  fs::remove(aparte->path);
  EXPECT_EQ(leer(song), "uno");
  EXPECT_EQ(temporales(dir_), std::vector<std::string>{});
  // A folder that is gone.
  EXPECT_FALSE(base::write_kept(dir_ / "no" / "x.json", "x", std::nullopt, "json.tmp"));
  EXPECT_FALSE(base::write_kept(dir_ / "no" / "x.mid", "x", std::nullopt));
  EXPECT_FALSE(fs::exists(dir_ / "no"));
}

// A write that stops half-way (a full disk; here a limit on file sizes) stops in its temporary:
// the earlier file stays whole, no temporary is left, and the next write replaces the earlier file
// as its own.
TEST_F(KeptWrite, AWriteThatStopsHalfWayLeavesTheEarlierFileWhole) {
  const fs::path mid = dir_ / "song.mid";
  const std::string grande(64 * 1024, 'x');
  auto a = base::write_kept(mid, "uno", std::nullopt);
  ASSERT_TRUE(a);
  rlimit antes{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &antes), 0);
  auto* const senal = std::signal(SIGXFSZ, SIG_IGN);
  auto limitado = [&](const std::function<bool()>& escribir) {
    rlimit poco = antes;
    poco.rlim_cur = 4096;
    EXPECT_EQ(::setrlimit(RLIMIT_FSIZE, &poco), 0);
    const bool hecho = escribir();
    EXPECT_EQ(::setrlimit(RLIMIT_FSIZE, &antes), 0);
    return hecho;
  };
  // Over its own earlier export, as a new file, and an atomic save.
  EXPECT_FALSE(limitado([&] { return base::write_kept(mid, grande, a->stamp).has_value(); }));
  EXPECT_FALSE(limitado([&] { return base::write_kept(dir_ / "nuevo.mid", grande, std::nullopt).has_value(); }));
  poner(dir_ / "a.json", "uno");
  EXPECT_FALSE(limitado([&] { return base::write_atomic(dir_ / "a.json", grande, "json.tmp").has_value(); }));
  std::signal(SIGXFSZ, senal);
  EXPECT_EQ(leer(mid), "uno");
  EXPECT_EQ(leer(dir_ / "a.json"), "uno");
  EXPECT_FALSE(fs::exists(dir_ / "nuevo.mid"));
  EXPECT_EQ(temporales(dir_), std::vector<std::string>{});
  auto b = base::write_kept(mid, grande, a->stamp);
  ASSERT_TRUE(b);
  EXPECT_EQ(b->path, mid);
  EXPECT_EQ(b->found, base::OnDisk::unchanged);
  EXPECT_EQ(leer(mid), grande);
}

// The umask for one test, put back after.
class Umask {
 public:
  explicit Umask(mode_t m) : antes_(::umask(m)) {}
  ~Umask() { ::umask(antes_); }

 private:
  mode_t antes_;
};

// A private song stays private through every save, its copies beside it too; a copy for a file
// elsewhere takes the mode it is given, read and write bits only; a brand-new file follows the
// umask. Each case in the kept write and for the plain atomic write.
TEST_F(KeptWrite, ModesAreKeptAndNeverWidened) {
  const Umask umask(022);
  struct Caso {
    const char* nombre;
    mode_t cancion;                        // the song's mode before the write, 0 for no song
    bool ajena;                            // another program changed the song: the bytes go beside
    std::optional<std::uint32_t> como;     // the mode the write is told to copy
    mode_t esperado;                       // of the file written
  };
  const Caso casos[] = {
      {"private song replaced", 0600, false, std::nullopt, 0600},
      {"group song replaced", 0660, false, std::nullopt, 0660},
      {"executable kept", 0750, false, std::nullopt, 0750},
      {"private song's copy beside", 0600, true, std::nullopt, 0600},
      {"group song's copy beside, never executable", 0770, true, std::nullopt, 0660},
      {"brand-new song follows the umask", 0, false, std::nullopt, 0644},
      {"rescue copy of a private song", 0, false, 0600, 0600},
      {"rescue copy never executable", 0, false, 0755, 0644},
  };
  {
    for (const auto& c : casos) {
      const std::string nombre = c.nombre;
      fs::remove_all(dir_ / "m");
      fs::create_directories(dir_ / "m");
      const fs::path song = dir_ / "m" / "song.json";
      std::optional<base::FileStamp> sello;
      if (c.cancion != 0) {
        poner(song, "antes");
        ASSERT_EQ(::chmod(song.c_str(), c.cancion), 0);
        sello = base::read_file_stamped(song).value().stamp;
        if (c.ajena) poner(song, "de otro programa");
      }
      auto r = base::write_kept(song, "ahora", sello, "json.tmp", {}, base::kSaveLockWait, c.como);
      ASSERT_TRUE(r) << nombre << ": " << r.error().message();
      EXPECT_EQ(r->path, c.ajena ? dir_ / "m" / "song (2).json" : song) << nombre;
      EXPECT_EQ(leer(r->path), "ahora") << nombre;
      EXPECT_EQ(modo(r->path), c.esperado) << nombre << std::oct << ": 0" << modo(r->path);
      if (c.cancion != 0) {
        EXPECT_EQ(modo(song), c.cancion) << nombre;
      }
      EXPECT_EQ(temporales(dir_ / "m"), std::vector<std::string>{}) << nombre;
    }
  }
  // The plain atomic write keeps a replaced file's mode as well.
  const fs::path config = dir_ / "config.json";
  poner(config, "x");
  ASSERT_EQ(::chmod(config.c_str(), 0600), 0);
  ASSERT_TRUE(base::write_atomic(config, std::string_view("y"), "json.tmp"));
  EXPECT_EQ(modo(config), 0600u);
  ASSERT_TRUE(base::write_atomic(dir_ / "nuevo.json", std::string_view("y"), "json.tmp"));
  EXPECT_EQ(modo(dir_ / "nuevo.json"), 0644u);
  const Umask estrecha(077);
  ASSERT_TRUE(base::write_kept(dir_ / "privado.json", "y", std::nullopt, "json.tmp"));
  EXPECT_EQ(modo(dir_ / "privado.json"), 0600u);
}

// A child process that has ended and been reaped: its pid names a writer that no longer runs.
pid_t proceso_terminado() {
  const pid_t pid = ::fork();
  if (pid == 0) ::_exit(0);
  int status = 0;
  ::waitpid(pid, &status, 0);
  return pid;
}

// What stands at a temporary name: another user's file at the old fixed name, a link or another
// user's file named as a dead writer's temporary, a dead writer's and a live writer's temporary.
// Saves go through; only this user's dead writer's temporary is removed; nothing is written
// through a link.
TEST_F(KeptWrite, WhatStandsAtTemporaryNamesIsLeftAloneUnlessItsWriterIsGone) {
  const bool root = ::geteuid() == 0;
  const fs::path song = dir_ / "song.melvo.json";
  const fs::path victima = dir_ / "victima";
  poner(victima, "intacta");
  const pid_t muerto = proceso_terminado();
  const std::string de_muerto = "~" + std::to_string(muerto) + "-0123456789abcdef";
  const std::string de_vivo = "~" + std::to_string(::getppid()) + "-fedcba9876543210";
  struct Caso {
    const char* nombre;
    std::string archivo;
    std::function<void(const fs::path&)> poner_alli;
    bool quitado;
    bool necesita_root;
  };
  auto ajeno = [&](const fs::path& p) {
    poner(p, "de otro usuario");
    ASSERT_EQ(::chown(p.c_str(), 4242, 4242), 0);
  };
  const Caso casos[] = {
      {"another user's file at the fixed name", "song.melvo.json.tmp", ajeno, false, true},
      {"another user's file as a dead writer's", ".song.melvo.json.tmp" + de_muerto, ajeno, false, true},
      {"a link as a dead writer's", ".song.melvo.json.tmp" + de_muerto,
       [&](const fs::path& p) { fs::create_symlink(victima, p); }, false, false},
      {"a folder as a dead writer's", ".song.melvo.json.tmp" + de_muerto,
       [&](const fs::path& p) { fs::create_directory(p); }, false, false},
      {"a dead writer's", ".song.melvo.json.tmp" + de_muerto, [&](const fs::path& p) { poner(p, "a medias"); }, true,
       false},
      {"a dead writer's of another file", ".otra.json.tmp" + de_muerto, [&](const fs::path& p) { poner(p, "a medias"); },
       true, false},
      {"a live writer's", ".song.melvo.json.tmp" + de_vivo, [&](const fs::path& p) { poner(p, "escribiendo"); }, false,
       false},
  };
  {
    for (const auto& c : casos) {
      if (c.necesita_root && !root) continue;  // another user's file cannot be made without root
      const fs::path alli = dir_ / c.archivo;
      c.poner_alli(alli);
      auto r = base::write_kept(song, "nuevo", std::nullopt, "melvo.json.tmp", "melvo.json");
      ASSERT_TRUE(r) << c.nombre << ": " << r.error().message();
      EXPECT_EQ(leer(r->path), "nuevo") << c.nombre;
      EXPECT_EQ(fs::exists(fs::symlink_status(alli)), !c.quitado) << c.nombre;
      EXPECT_EQ(leer(victima), "intacta") << c.nombre;
      fs::remove_all(alli);
      for (const auto& n : nombres(dir_)) {
        if (n.starts_with("song")) fs::remove(dir_ / n);
      }
      EXPECT_EQ(temporales(dir_), std::vector<std::string>{}) << c.nombre;
    }
  }
  // A temporary whose writer holds its lock is live, whatever its name says (a writer in another
  // process namespace has a pid this one cannot see).
  const fs::path bloqueado = dir_ / (".song.melvo.json.tmp" + de_muerto);
  poner(bloqueado, "escribiendo");
  base::UniqueFd fd(::open(bloqueado.c_str(), O_RDONLY | O_CLOEXEC));
  ASSERT_EQ(::flock(fd.get(), LOCK_EX), 0);
  ASSERT_TRUE(base::write_kept(song, "otra vez", std::nullopt, "melvo.json.tmp"));
  EXPECT_TRUE(fs::exists(bloqueado));
  fd.reset();
  ASSERT_TRUE(base::write_kept(song, "y otra", std::nullopt, "melvo.json.tmp"));
  EXPECT_FALSE(fs::exists(bloqueado));
}

// The placing calls of a file system that lacks some of them, for one test.
class Llamadas {
 public:
  Llamadas() : antes_(base::placing_calls()) {}
  ~Llamadas() { base::placing_calls() = antes_; }
  base::PlacingCalls& operator*() { return base::placing_calls(); }
  // As the system's, for a case of its own.
  void sistema() { base::placing_calls() = antes_; }
  // Neither the no-replace rename nor hard links, as on several user-space file systems.
  void sin_enlaces() {
    base::placing_calls().rename_no_replace = [](const char*, const char*) {
      errno = EINVAL;
      return -1;
    };
    base::placing_calls().link = [](const char*, const char*) {
      errno = EPERM;
      return -1;
    };
  }

 private:
  base::PlacingCalls antes_;
};

// Where no folder lock can be taken (a file system without flock), four writers at once on one
// song: every write goes through to a name of its own, none replaces another's, and no temporary
// is left. Each writer writes as a new window would, knowing nothing of the file.
TEST_F(KeptWrite, WritersWithoutTheFolderLockNeverShareATemporary) {
  Llamadas llamadas;
  (*llamadas).flock = [](int, int) {
    errno = ENOLCK;
    return -1;
  };
  constexpr int kEscritores = 4;
  for (int ronda = 0; ronda < 25; ++ronda) {
    const fs::path carpeta = dir_ / ("ronda-" + std::to_string(ronda));
    fs::create_directories(carpeta);
    const fs::path song = carpeta / "song.melvo.json";
    std::atomic<int> listos{0};
    std::atomic<int> fallidos{0};
    std::vector<std::thread> hilos;
    for (int i = 0; i < kEscritores; ++i) {
      hilos.emplace_back([&, i] {
        const std::string bytes = "escritor " + std::to_string(i) + std::string(20'000, 'x');
        ++listos;
        while (listos.load() < kEscritores) {
        }
        if (!base::write_kept(song, bytes, std::nullopt, "melvo.json.tmp", "melvo.json")) {
          ++fallidos;
        }
      });
    }
    for (auto& h : hilos) h.join();
    EXPECT_EQ(fallidos.load(), 0) << "round " << ronda;
    EXPECT_EQ(temporales(carpeta), std::vector<std::string>{}) << "round " << ronda;
    std::set<std::string> escritos;
    for (const auto& n : nombres(carpeta)) escritos.insert(leer(carpeta / n).substr(0, 10));
    EXPECT_EQ(escritos.size(), static_cast<std::size_t>(kEscritores)) << "round " << ronda;
    EXPECT_EQ(nombres(carpeta).size(), static_cast<std::size_t>(kEscritores)) << "round " << ronda;
  }
}

// A file system with neither the no-replace rename nor hard links: the rename says so, and a
// kept write creates the new name exclusively instead and copies its bytes there, never replacing
// another program's file, leaving no temporary.
TEST_F(KeptWrite, WithoutLinksNorNoReplaceRenameNewNamesAreCreatedExclusively) {
  Llamadas llamadas;
  llamadas.sin_enlaces();
  poner(dir_ / "a", "a");
  const auto r = base::rename_no_replace(dir_ / "a", dir_ / "b");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), std::errc::operation_not_supported);
  EXPECT_EQ(leer(dir_ / "a"), "a");
  fs::remove(dir_ / "a");

  {
    const std::string sufijo = "song";
    const fs::path song = dir_ / (sufijo + ".json");
    auto nueva = base::write_kept(song, "uno", std::nullopt, "json.tmp");
    ASSERT_TRUE(nueva) << sufijo << ": " << nueva.error().message();
    EXPECT_EQ(nueva->path, song);
    EXPECT_EQ(leer(song), "uno");
    EXPECT_EQ(nueva->stamp, base::read_file_stamped(song).value().stamp) << sufijo;
    auto propia = base::write_kept(song, "dos", nueva->stamp, "json.tmp");
    ASSERT_TRUE(propia) << sufijo;
    EXPECT_EQ(propia->path, song);
    EXPECT_EQ(leer(song), "dos");
    poner(song, "ajeno");
    auto aparte = base::write_kept(song, "tres", propia->stamp, "json.tmp");
    ASSERT_TRUE(aparte) << sufijo;
    EXPECT_EQ(aparte->path, dir_ / (sufijo + " (2).json"));
    EXPECT_EQ(leer(song), "ajeno");
    EXPECT_EQ(leer(aparte->path), "tres");
    EXPECT_EQ(temporales(dir_), std::vector<std::string>{}) << sufijo;
  }
}

// A link at the target is never written through: even with the stamp of the very bytes it leads
// to, the link itself is what is replaced, and the file it leads to keeps its bytes.
TEST_F(KeptWrite, AKeptWriteNeverWritesThroughALinkAtTheTarget) {
  const fs::path victima = dir_ / "victima.wav";
  poner(victima, "intacta");
  const fs::path wav = dir_ / "song.wav";
  fs::create_symlink(victima, wav);
  auto r = base::write_kept(wav, "riff", base::read_file_stamped(victima).value().stamp);
  ASSERT_TRUE(r) << r.error().message();
  EXPECT_EQ(r->path, wav);
  EXPECT_EQ(leer(victima), "intacta");
  EXPECT_FALSE(fs::is_symlink(wav));
  EXPECT_EQ(leer(wav), "riff");
  EXPECT_EQ(temporales(dir_), std::vector<std::string>{});
}

// Another program acting on the target's name at the last moment before the write is checked (the
// sync of its temporary): it renames its own file over the name (and over each name in `toma`), or
// removes it.
struct Intruso {
  static inline int veces = 0;
  static inline bool quita = false;
  static inline std::vector<std::string> toma;
  static int fsync(int fd) {
    const fs::path nombre = fs::read_symlink("/proc/self/fd/" + std::to_string(fd));
    if (veces > 0 && nombre.filename().string().starts_with(".song.wav")) {
      --veces;
      const fs::path carpeta = nombre.parent_path();
      if (quita) fs::remove(carpeta / "song.wav");
      for (const auto& n : toma) {
        poner(carpeta / ".suyo", "de otro programa");
        fs::rename(carpeta / ".suyo", carpeta / n);
      }
    }
    return ::fsync(fd);
  }
};

// What another program does to the name while the bytes are written counts: a file it renames
// there stays and the bytes go beside, as for a file changed before the write; a file of this
// program's removed meanwhile is written again at its name, quietly. The result never names a
// file that holds anything but the bytes written.
TEST_F(KeptWrite, WhatHappensToTheNameDuringTheWriteCounts) {
  Llamadas llamadas;
  struct Caso {
    const char* nombre;
    bool propia;                    // the target holds this program's earlier write
    std::vector<std::string> toma;  // names another program's files take during the write
    bool quita;                     // the target is removed during the write
    bool sin_enlaces;               // a file system with neither links nor the no-replace rename
    const char* destino;
    base::OnDisk encontrado;
  };
  const Caso casos[] = {
      {"its own earlier export replaced by another's", true, {"song.wav"}, false, false, "song (2).wav",
       base::OnDisk::changed},
      {"a new export, another's file made meanwhile", false, {"song.wav"}, false, false, "song (2).wav",
       base::OnDisk::changed},
      {"the copy beside taken as well", true, {"song.wav", "song (2).wav"}, false, false, "song (3).wav",
       base::OnDisk::changed},
      {"its own earlier export removed", true, {}, true, false, "song.wav", base::OnDisk::missing},
      {"another's file made meanwhile, without links", false, {"song.wav"}, false, true, "song (2).wav",
       base::OnDisk::changed},
  };
  for (const auto& c : casos) {
    llamadas.sistema();
    fs::remove_all(dir_ / "c");
    fs::create_directories(dir_ / "c");
    const fs::path wav = dir_ / "c" / "song.wav";
    std::optional<base::FileStamp> sello;
    if (c.propia) {
      auto antes = base::write_kept(wav, "antes", std::nullopt, "wav.tmp");
      ASSERT_TRUE(antes) << c.nombre;
      sello = antes->stamp;
    }
    (*llamadas).fsync = &Intruso::fsync;
    if (c.sin_enlaces) llamadas.sin_enlaces();
    Intruso::veces = 1;
    Intruso::quita = c.quita;
    Intruso::toma = c.toma;
    auto r = base::write_kept(wav, "riff", sello, "wav.tmp");
    Intruso::veces = 0;
    ASSERT_TRUE(r) << c.nombre << ": " << r.error().message();
    EXPECT_EQ(r->path, dir_ / "c" / c.destino) << c.nombre;
    EXPECT_EQ(r->found, c.encontrado) << c.nombre;
    EXPECT_EQ(leer(r->path), "riff") << c.nombre;
    EXPECT_EQ(r->stamp, base::read_file_stamped(r->path).value().stamp) << c.nombre;
    for (const auto& n : c.toma) EXPECT_EQ(leer(dir_ / "c" / n), "de otro programa") << c.nombre << ": " << n;
    EXPECT_EQ(temporales(dir_ / "c"), std::vector<std::string>{}) << c.nombre;
  }
}

// Runs `hacer` in a child process, as a run of the program of its own; true when it exited 0.
bool en_otro_proceso(const std::function<bool()>& hacer) {
  const pid_t pid = ::fork();
  if (pid == 0) ::_exit(hacer() ? 0 : 1);
  int status = 0;
  return ::waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// One run writes an export and remembers its stamp; the next run finds it and replaces the file
// quietly; a file another program changed meanwhile still goes beside, and the next run finds
// where. The record keeps only the latest files, survives odd names and a damaged file.
TEST_F(KeptWrite, TheStampRecordCarriesWhatWasWrittenToTheNextRun) {
  const base::StampRecord registro(dir_ / "estado" / "escritos");
  const fs::path wav = dir_ / "song.wav";
  ASSERT_TRUE(en_otro_proceso([&] {
    auto r = base::write_kept(wav, "primera", registro.find(wav));
    return r && r->path == wav && registro.remember(r->path, r->stamp).has_value();
  }));
  EXPECT_EQ(modo(registro.file()), 0600u);
  ASSERT_TRUE(en_otro_proceso([&] {
    auto r = base::write_kept(wav, "segunda", registro.find(wav));
    return r && r->path == wav && r->found == base::OnDisk::unchanged && registro.remember(r->path, r->stamp);
  }));
  EXPECT_EQ(leer(wav), "segunda");
  poner(wav, "de otro programa");
  ASSERT_TRUE(en_otro_proceso([&] {
    auto r = base::write_kept(wav, "tercera", registro.find(wav));
    return r && r->path == dir_ / "song (2).wav";
  }));
  EXPECT_EQ(leer(wav), "de otro programa");

  // The name a write went to beside the one asked for is found from that name, the latest first;
  // remembered again as asked for itself, it stands for no other name. A tab or a line break in
  // either name is kept.
  const fs::path otra = dir_ / "otra\tcon\nsaltos.wav";
  EXPECT_EQ(registro.find_beside(wav), std::nullopt);
  ASSERT_TRUE(en_otro_proceso([&] {
    return registro.remember(dir_ / "song (2).wav", base::stamp_of("2", 2), wav).has_value() &&
           registro.remember(dir_ / "otra\tcon\nsaltos (2).wav", base::stamp_of("o", 5), otra).has_value();
  }));
  using Entry = base::StampRecord::Entry;
  EXPECT_EQ(registro.find_beside(wav), (Entry{dir_ / "song (2).wav", base::stamp_of("2", 2)}));
  EXPECT_EQ(registro.find_beside(otra), (Entry{dir_ / "otra\tcon\nsaltos (2).wav", base::stamp_of("o", 5)}));
  EXPECT_EQ(registro.find(dir_ / "song (2).wav"), base::stamp_of("2", 2));
  ASSERT_TRUE(registro.remember(dir_ / "song (3).wav", base::stamp_of("3", 3), wav));
  EXPECT_EQ(registro.find_beside(wav), (Entry{dir_ / "song (3).wav", base::stamp_of("3", 3)}));
  ASSERT_TRUE(registro.remember(dir_ / "song (3).wav", base::stamp_of("3", 4)));
  EXPECT_EQ(registro.find_beside(wav), (Entry{dir_ / "song (2).wav", base::stamp_of("2", 2)}));
  EXPECT_EQ(registro.find_beside(dir_ / "song (2).wav"), std::nullopt);

  // Relative names are kept as the absolute ones; forget drops a name.
  const fs::path cwd = fs::current_path();
  fs::current_path(dir_);
  EXPECT_EQ(registro.find("song.wav"), registro.find(wav));
  fs::current_path(cwd);
  ASSERT_TRUE(registro.forget(wav));
  EXPECT_EQ(registro.find(wav), std::nullopt);

  // Bounded: the oldest go first.
  const base::StampRecord pequeno(dir_ / "estado" / "pocos", 3);
  const std::string raro = (dir_ / "con\nsalto \\ y espacios.mid").string();
  const fs::path rutas[] = {dir_ / "1.mid", dir_ / "2.mid", raro, dir_ / "4.mid", dir_ / "5.mid"};
  for (int i = 0; i < 5; ++i) {
    ASSERT_TRUE(pequeno.remember(rutas[i], base::stamp_of(std::to_string(i), i)));
  }
  EXPECT_EQ(pequeno.find(rutas[0]), std::nullopt);
  EXPECT_EQ(pequeno.find(rutas[1]), std::nullopt);
  for (int i = 2; i < 5; ++i) EXPECT_EQ(pequeno.find(rutas[i]), base::stamp_of(std::to_string(i), i)) << i;
  // Remembered again, a name is the newest.
  ASSERT_TRUE(pequeno.remember(rutas[2], base::stamp_of("2", 2)));
  ASSERT_TRUE(pequeno.remember(rutas[0], base::stamp_of("0", 0)));
  EXPECT_EQ(pequeno.find(rutas[3]), std::nullopt);
  EXPECT_TRUE(pequeno.find(rutas[2]));

  // A damaged record counts as empty and is written anew.
  poner(pequeno.file(), "melvo-sellos 1\nzz 1 2 /x\n" + std::string(100, '\0'));
  EXPECT_EQ(pequeno.find("/x"), std::nullopt);
  ASSERT_TRUE(pequeno.remember(rutas[1], base::stamp_of("1", 1)));
  EXPECT_EQ(pequeno.find(rutas[1]), base::stamp_of("1", 1));
}

// A disk that fails once the temporary is written (its sync, the replace, the folder's sync): the
// earlier file stays whole, the write fails with the system's error and no temporary is left.
// Only a failed sync of the folder comes after the new file took the name: it is there whole, and
// the write still says it failed (it may not outlive a power cut).
struct Disco {
  static inline int error = 0;
  static int es_carpeta(int fd) {
    struct stat st {};
    return ::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode);
  }
  static int fsync_archivo(int fd) {
    if (!es_carpeta(fd)) return errno = error, -1;
    return ::fsync(fd);
  }
  static int fsync_carpeta(int fd) {
    if (es_carpeta(fd)) return errno = error, -1;
    return ::fsync(fd);
  }
  static int falla(const char*, const char*) { return errno = error, -1; }
  static int sin_intercambio(const char*, const char*) { return errno = EINVAL, -1; }
};

TEST_F(KeptWrite, AFailureAfterTheTemporaryIsWrittenKeepsTheEarlierFileWhole) {
  Llamadas llamadas;
  struct Caso {
    const char* nombre;
    int error;
    std::function<void()> fallar;
    bool nueva_en_su_sitio;  // the new file took the name before the failure
  };
  const Caso casos[] = {
      {"a full disk at the sync", ENOSPC, [&] { (*llamadas).fsync = &Disco::fsync_archivo; }, false},
      {"a quota at the sync", EDQUOT, [&] { (*llamadas).fsync = &Disco::fsync_archivo; }, false},
      {"an I/O error at the sync", EIO, [&] { (*llamadas).fsync = &Disco::fsync_archivo; }, false},
      {"an I/O error at the replace", EIO, [&] { (*llamadas).exchange = &Disco::falla; }, false},
      {"an I/O error at a replace without the exchange", EIO,
       [&] {
         (*llamadas).exchange = &Disco::sin_intercambio;
         (*llamadas).rename = &Disco::falla;
       },
       false},
      {"an I/O error at the folder's sync", EIO, [&] { (*llamadas).fsync = &Disco::fsync_carpeta; }, true},
  };
  const std::string nueva(300 * 1024, 'n');
  for (const auto& c : casos) {
    llamadas.sistema();
    fs::remove_all(dir_ / "d");
    fs::create_directories(dir_ / "d");
    const fs::path wav = dir_ / "d" / "song.wav";
    auto antes = base::write_kept(wav, "la primera, entera", std::nullopt, "wav.tmp");
    ASSERT_TRUE(antes) << c.nombre;
    Disco::error = c.error;
    c.fallar();
    auto r = base::write_kept(wav, nueva, antes->stamp, "wav.tmp");
    llamadas.sistema();
    ASSERT_FALSE(r) << c.nombre;
    EXPECT_EQ(r.error(), std::error_code(c.error, std::system_category())) << c.nombre;
    EXPECT_EQ(leer(wav), c.nueva_en_su_sitio ? nueva : "la primera, entera") << c.nombre;
    EXPECT_EQ(nombres(dir_ / "d"), std::vector<std::string>{"song.wav"}) << c.nombre;
    // The atomic save the same way.
    const fs::path json = dir_ / "d" / "song.json";
    ASSERT_TRUE(base::write_atomic(json, std::string_view("antes"), "json.tmp"));
    c.fallar();
    if ((*llamadas).exchange == &Disco::falla) (*llamadas).rename = &Disco::falla;  // a save renames
    auto a = base::write_atomic(json, std::string_view("después"), "json.tmp");
    llamadas.sistema();
    ASSERT_FALSE(a) << c.nombre;
    EXPECT_EQ(leer(json), c.nueva_en_su_sitio ? "después" : "antes") << c.nombre;
    EXPECT_EQ(temporales(dir_ / "d"), std::vector<std::string>{}) << c.nombre;
  }
}

// A save never waits for an export's bytes: while an export's fill is held, a save of the score
// beside it and a kept write of the score both go through (the lock is taken only around a check
// and a rename), and the export then lands whole.
TEST_F(KeptWrite, SavesGoThroughWhileAnExportIsHeldInItsFill) {
  const fs::path wav = dir_ / "song.wav";
  const fs::path json = dir_ / "song.json";
  auto antes = base::write_kept(wav, "la primera", std::nullopt, "wav.tmp");
  ASSERT_TRUE(antes);
  auto score = base::write_kept(json, "{1}", std::nullopt, "json.tmp");
  ASSERT_TRUE(score);
  std::promise<void> dentro;
  std::promise<void> seguir;
  std::thread exportar([&] {
    auto r = base::write_kept(
        wav,
        [&](base::FileSink& sink) {
          sink.write(std::string_view("la segunda, "));
          dentro.set_value();
          seguir.get_future().wait();
          sink.write(std::string_view("entera"));
        },
        antes->stamp, "wav.tmp");
    EXPECT_TRUE(r) << r.error().message();
    EXPECT_EQ(r->path, wav);
  });
  dentro.get_future().wait();
  // A short wait: were the lock held across the fill, these would give up with lock_timeout.
  constexpr std::chrono::milliseconds kPoco{200};
  EXPECT_TRUE(base::write_atomic(json, std::string_view("{2}"), "json.tmp", kPoco));
  auto otra = base::write_kept(json, "{3}", base::read_file_stamped(json).value().stamp, "json.tmp", {}, kPoco);
  EXPECT_TRUE(otra) << otra.error().message();
  EXPECT_EQ(leer(wav), "la primera");
  seguir.set_value();
  exportar.join();
  EXPECT_EQ(leer(wav), "la segunda, entera");
  EXPECT_EQ(leer(json), "{3}");
  EXPECT_EQ(temporales(dir_), std::vector<std::string>{});
}

// Without the folder's lock, two writers that both hold the file for their own: one replaces it,
// the other's check is overtaken before its replace. Where no flock works at all, the exchange of
// names tells the second that the file it replaced is not the one it checked, so it puts it back
// and goes beside: both files are kept. Where only the folder cannot be locked (a folder its user
// may write but not read), the target file's own lock is held across the check and the replace.
struct Carrera {
  static inline std::function<void()> antes_del_cambio;
  static int exchange(const char* from, const char* to) {
    if (auto hacer = std::exchange(antes_del_cambio, nullptr)) hacer();
    return ::renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_EXCHANGE);
  }
  static int sin_flock(int, int) { return errno = ENOLCK, -1; }
  static int flock_sin_carpetas(int fd, int op) {
    if (Disco::es_carpeta(fd)) return errno = EBADF, -1;
    return ::flock(fd, op);
  }
};

TEST_F(KeptWrite, TwoWritersWithoutTheFolderLockNeverLoseAFile) {
  Llamadas llamadas;
  const fs::path song = dir_ / "song.json";
  // No lock at all: the other writer's whole write lands between this one's check and replace.
  {
    auto comun = base::write_kept(song, "de los dos", std::nullopt, "json.tmp");
    ASSERT_TRUE(comun);
    (*llamadas).flock = &Carrera::sin_flock;
    (*llamadas).exchange = &Carrera::exchange;
    std::optional<base::KeptWrite> otra;
    Carrera::antes_del_cambio = [&] {
      auto r = base::write_kept(song, "de la otra", comun->stamp, "json.tmp");
      ASSERT_TRUE(r);
      otra = *r;
    };
    auto r = base::write_kept(song, "de esta", comun->stamp, "json.tmp");
    ASSERT_TRUE(r) << r.error().message();
    ASSERT_TRUE(otra);
    EXPECT_EQ(otra->path, song);
    EXPECT_EQ(r->path, dir_ / "song (2).json");
    EXPECT_EQ(r->found, base::OnDisk::changed);
    EXPECT_EQ(leer(song), "de la otra");
    EXPECT_EQ(leer(dir_ / "song (2).json"), "de esta");
    EXPECT_EQ(temporales(dir_), std::vector<std::string>{});
  }
  // The folder cannot be locked: the replace happens with the target's own lock held.
  {
    llamadas.sistema();
    auto comun = base::read_file_stamped(song).value().stamp;
    (*llamadas).flock = &Carrera::flock_sin_carpetas;
    (*llamadas).exchange = &Carrera::exchange;
    bool bloqueado = false;
    Carrera::antes_del_cambio = [&] {
      base::UniqueFd otro(::open(song.c_str(), O_RDONLY | O_CLOEXEC));
      bloqueado = ::flock(otro.get(), LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    };
    auto r = base::write_kept(song, "con el cerrojo", comun, "json.tmp");
    ASSERT_TRUE(r) << r.error().message();
    EXPECT_TRUE(bloqueado);
    EXPECT_EQ(r->path, song);
    EXPECT_EQ(leer(song), "con el cerrojo");
  }
}

// The record names the files a user writes: it is made private, and made private again when it was
// found wider or behind a link (the file the link leads to is left as it is).
TEST_F(KeptWrite, TheStampRecordIsAlwaysPrivate) {
  const base::StampRecord registro(dir_ / "estado" / "escritos");
  ASSERT_TRUE(registro.remember(dir_ / "a.wav", base::stamp_of("a", 1)));
  EXPECT_EQ(modo(registro.file()), 0600u);
  ASSERT_EQ(::chmod(registro.file().c_str(), 0644), 0);
  ASSERT_TRUE(registro.remember(dir_ / "b.wav", base::stamp_of("b", 2)));
  EXPECT_EQ(modo(registro.file()), 0600u);
  // Unreadable to its owner: made readable to its owner again, nothing lost.
  ASSERT_EQ(::chmod(registro.file().c_str(), 0), 0);
  EXPECT_EQ(registro.find(dir_ / "a.wav"), base::stamp_of("a", 1));
  ASSERT_TRUE(registro.remember(dir_ / "c.wav", base::stamp_of("c", 3)));
  EXPECT_EQ(modo(registro.file()), 0600u);
  EXPECT_EQ(registro.find(dir_ / "b.wav"), base::stamp_of("b", 2));
  // Behind a link to a readable file elsewhere.
  const fs::path otro = dir_ / "otro";
  fs::copy_file(registro.file(), otro);
  ASSERT_EQ(::chmod(otro.c_str(), 0644), 0);
  fs::remove(registro.file());
  fs::create_symlink(otro, registro.file());
  ASSERT_TRUE(registro.remember(dir_ / "d.wav", base::stamp_of("d", 4)));
  EXPECT_FALSE(fs::is_symlink(registro.file()));
  EXPECT_EQ(modo(registro.file()), 0600u);
  EXPECT_EQ(modo(otro), 0644u);
  EXPECT_EQ(registro.find(dir_ / "a.wav"), base::stamp_of("a", 1));
  EXPECT_EQ(temporales(dir_ / "estado"), std::vector<std::string>{});
}

}  // namespace
