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
#include <set>
#include <string>
#include <thread>
#include <vector>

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
  auto a = base::write_kept(song, "uno", std::nullopt, base::KeptMode::atomic, "json.tmp");
  ASSERT_TRUE(a);
  // The target cannot be checked (a link that leads only to itself): nothing written, nothing
  // left behind.
  const fs::path bucle = dir_ / "bucle.json";
  fs::create_symlink(bucle, bucle);
  EXPECT_FALSE(base::write_kept(bucle, "dos", std::nullopt, base::KeptMode::atomic, "json.tmp"));
  EXPECT_TRUE(fs::is_symlink(bucle));
  EXPECT_EQ(leer(song), "uno");
  EXPECT_EQ(temporales(dir_), std::vector<std::string>{});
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
// umask. Each case in both ways of writing and for the plain atomic write.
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
  for (const auto modo_escritura : {base::KeptMode::atomic, base::KeptMode::direct}) {
    for (const auto& c : casos) {
      const std::string nombre = std::string(c.nombre) + (modo_escritura == base::KeptMode::atomic ? " atomic" : " direct");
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
      auto r = base::write_kept(song, "ahora", sello, modo_escritura, "json.tmp", {}, base::kSaveLockWait, c.como);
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
  ASSERT_TRUE(base::write_kept(dir_ / "privado.json", "y", std::nullopt, base::KeptMode::atomic, "json.tmp"));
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
  for (const auto modo_escritura : {base::KeptMode::atomic, base::KeptMode::direct}) {
    for (const auto& c : casos) {
      if (c.necesita_root && !root) continue;  // another user's file cannot be made without root
      const fs::path alli = dir_ / c.archivo;
      c.poner_alli(alli);
      auto r = base::write_kept(song, "nuevo", std::nullopt, modo_escritura, "melvo.json.tmp", "melvo.json");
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
  ASSERT_TRUE(base::write_kept(song, "otra vez", std::nullopt, base::KeptMode::atomic, "melvo.json.tmp"));
  EXPECT_TRUE(fs::exists(bloqueado));
  fd.reset();
  ASSERT_TRUE(base::write_kept(song, "y otra", std::nullopt, base::KeptMode::atomic, "melvo.json.tmp"));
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
        if (!base::write_kept(song, bytes, std::nullopt, base::KeptMode::atomic, "melvo.json.tmp", "melvo.json")) {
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
// kept write creates the new name exclusively instead, in both ways of writing, never replacing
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

  for (const auto modo_escritura : {base::KeptMode::atomic, base::KeptMode::direct}) {
    const std::string sufijo = modo_escritura == base::KeptMode::atomic ? "atomic" : "direct";
    const fs::path song = dir_ / (sufijo + ".json");
    auto nueva = base::write_kept(song, "uno", std::nullopt, modo_escritura, "json.tmp");
    ASSERT_TRUE(nueva) << sufijo << ": " << nueva.error().message();
    EXPECT_EQ(nueva->path, song);
    EXPECT_EQ(leer(song), "uno");
    EXPECT_EQ(nueva->stamp, base::read_file_stamped(song).value().stamp) << sufijo;
    auto propia = base::write_kept(song, "dos", nueva->stamp, modo_escritura, "json.tmp");
    ASSERT_TRUE(propia) << sufijo;
    EXPECT_EQ(propia->path, song);
    EXPECT_EQ(leer(song), "dos");
    poner(song, "ajeno");
    auto aparte = base::write_kept(song, "tres", propia->stamp, modo_escritura, "json.tmp");
    ASSERT_TRUE(aparte) << sufijo;
    EXPECT_EQ(aparte->path, dir_ / (sufijo + " (2).json"));
    EXPECT_EQ(leer(song), "ajeno");
    EXPECT_EQ(leer(aparte->path), "tres");
    EXPECT_EQ(temporales(dir_), std::vector<std::string>{}) << sufijo;
  }
}

// The direct write checks and writes the file through one descriptor: a link at the target counts
// as another program's file, and its target is never written.
TEST_F(KeptWrite, ADirectWriteNeverFollowsALinkAtTheTarget) {
  const fs::path victima = dir_ / "victima.wav";
  poner(victima, "intacta");
  const fs::path wav = dir_ / "song.wav";
  fs::create_symlink(victima, wav);
  // Even with the stamp of the very bytes the link leads to.
  auto r = base::write_kept(wav, "riff", base::read_file_stamped(victima).value().stamp, base::KeptMode::direct);
  ASSERT_TRUE(r) << r.error().message();
  EXPECT_EQ(r->found, base::OnDisk::changed);
  EXPECT_EQ(r->path, dir_ / "song (2).wav");
  EXPECT_EQ(leer(victima), "intacta");
  EXPECT_TRUE(fs::is_symlink(wav));
}

// Another program acting on the name of the file being written, at the last moment before the
// write is checked (the sync of its bytes): the next `veces` syncs each find the name taken by a
// file of its own renamed over it, or removed.
struct Intruso {
  static inline int veces = 0;
  static inline bool quita = false;
  static int fsync(int fd) {
    if (veces > 0) {
      --veces;
      const fs::path nombre = fs::read_symlink("/proc/self/fd/" + std::to_string(fd));
      if (quita) {
        fs::remove(nombre);
      } else {
        const fs::path suyo = nombre.parent_path() / ".suyo";
        poner(suyo, "de otro programa");
        fs::rename(suyo, nombre);
      }
    }
    return ::fsync(fd);
  }
};

// A file written in place counts only while its name still holds it once its bytes are synced:
// when another program renames its own file over the name (or removes it) during the write, the
// bytes go beside as for a file changed before the write, the other program's file stays, and the
// result never names a file that holds anything but the bytes written.
TEST_F(KeptWrite, AFileWrittenInPlaceWhoseNameIsTakenMeanwhileGoesBeside) {
  Llamadas llamadas;
  struct Caso {
    const char* nombre;
    base::KeptMode modo;
    bool propia;      // the target holds this program's earlier write, replaced in place
    int veces;        // how many writes in a row find their name taken
    bool quita;       // the name is removed, not taken
    bool sin_enlaces; // a file system with neither links nor the no-replace rename
    const char* destino;
  };
  const Caso casos[] = {
      {"its own earlier export replaced", base::KeptMode::direct, true, 1, false, false, "song (2).wav"},
      {"a new export", base::KeptMode::direct, false, 1, false, false, "song (2).wav"},
      {"the copy beside taken as well", base::KeptMode::direct, true, 2, false, false, "song (3).wav"},
      {"its own earlier export removed", base::KeptMode::direct, true, 1, true, false, "song (2).wav"},
      {"a save without links", base::KeptMode::atomic, false, 1, false, true, "song (2).wav"},
  };
  for (const auto& c : casos) {
    llamadas.sistema();
    fs::remove_all(dir_ / "c");
    fs::create_directories(dir_ / "c");
    const fs::path wav = dir_ / "c" / "song.wav";
    std::optional<base::FileStamp> sello;
    if (c.propia) {
      auto antes = base::write_kept(wav, "antes", std::nullopt, c.modo, "wav.tmp");
      ASSERT_TRUE(antes) << c.nombre;
      sello = antes->stamp;
    }
    (*llamadas).fsync = &Intruso::fsync;
    if (c.sin_enlaces) llamadas.sin_enlaces();
    Intruso::veces = c.veces;
    Intruso::quita = c.quita;
    auto r = base::write_kept(wav, "riff", sello, c.modo, "wav.tmp");
    Intruso::veces = 0;
    ASSERT_TRUE(r) << c.nombre << ": " << r.error().message();
    EXPECT_EQ(r->path, dir_ / "c" / c.destino) << c.nombre;
    EXPECT_EQ(r->found, base::OnDisk::changed) << c.nombre;
    EXPECT_EQ(leer(r->path), "riff") << c.nombre;
    EXPECT_EQ(r->stamp, base::read_file_stamped(r->path).value().stamp) << c.nombre;
    if (c.quita) {
      EXPECT_FALSE(fs::exists(wav)) << c.nombre;
    } else {
      EXPECT_EQ(leer(wav), "de otro programa") << c.nombre;
    }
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
    auto r = base::write_kept(wav, "primera", registro.find(wav), base::KeptMode::direct);
    return r && r->path == wav && registro.remember(r->path, r->stamp).has_value();
  }));
  EXPECT_EQ(modo(registro.file()), 0600u);
  ASSERT_TRUE(en_otro_proceso([&] {
    auto r = base::write_kept(wav, "segunda", registro.find(wav), base::KeptMode::direct);
    return r && r->path == wav && r->found == base::OnDisk::unchanged && registro.remember(r->path, r->stamp);
  }));
  EXPECT_EQ(leer(wav), "segunda");
  poner(wav, "de otro programa");
  ASSERT_TRUE(en_otro_proceso([&] {
    auto r = base::write_kept(wav, "tercera", registro.find(wav), base::KeptMode::direct);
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

}  // namespace
