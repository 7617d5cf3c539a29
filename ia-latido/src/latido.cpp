/*
 * Announcing a call writes one tab-separated line under uso/; the returned guard later deletes
 * that file and, if given an outcome, overwrites the application's file under ultimo/. The reader
 * walks the same folders, parses the lines back, prunes stale uso entries and sorts the rest
 * newest first. Both sides pass the root and then the subfolder through carpeta_privada before
 * using them. File errors are dropped rather than reported, so writer and reader must agree on
 * field order by themselves.
 */
#include "ia_latido/latido.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <system_error>

#include "base/env.hpp"
#include "base/fs.hpp"
#include "base/unicode.hpp"

namespace ia_latido {

namespace fs = std::filesystem;

namespace {

// Process-wide, so simultaneous calls of one application get different file names; the pid in the
// name separates processes.
std::atomic<std::uint64_t> g_contador{0};

constexpr std::uint64_t kUsoCaducaUs = 600'000'000;
// A record is one short line. Anything larger is not ours and is skipped unread, and a recorded
// error is cut well below it so a record of ours always fits.
constexpr std::uint64_t kMaxRegistro = 64 * 1024;
constexpr std::size_t kMaxErrorTexto = 16 * 1024;
constexpr std::uint64_t kFalloFrescoUs = 300'000'000;

// The folder exists (created 0700 when missing), is a real directory, not a symlink, and
// belongs to this user; its mode is tightened to 0700. Anything else refuses the folder, so
// another user can neither plant links in it nor read what is written there.
bool carpeta_privada(const fs::path& dir, bool crear) {
  // A plain mkdir comes first so the folder starts out as 0700; parents are made only on ENOENT.
  // EEXIST passes because the checks below judge whatever is there.
  if (crear) {
    if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) {
      if (errno != ENOENT) return false;
      std::error_code ec;
      fs::create_directories(dir.parent_path(), ec);
      if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return false;
    }
  }
  // lstat reports a link as itself, so a symlink fails S_ISDIR even when it points to a folder of
  // this user.
  struct stat st {};
  if (::lstat(dir.c_str(), &st) != 0) return false;
  if (!S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) return false;
  if ((st.st_mode & 077) != 0 && ::chmod(dir.c_str(), 0700) != 0) return false;
  return true;
}

bool escribir(const fs::path& path, std::string_view line) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  bool ok = true;
  // write may take only part of the line, so each pass drops the n bytes already written. A return
  // of 0 counts as failure, which keeps the loop from spinning.
  while (!line.empty()) {
    const ssize_t n = ::write(fd, line.data(), line.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ok = false;
      break;
    }
    line.remove_prefix(static_cast<std::size_t>(n));
  }
  if (::close(fd) != 0) ok = false;
  return ok;
}

// Without a newline the whole text is kept, including a final carriage return: "a\r\nb" gives "a",
// but "a\r" stays "a\r".
std::string primera_linea(std::string_view text) {
  const auto nl = text.find('\n');
  std::string_view line = text.substr(0, nl);
  if (nl != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
  return std::string(line);
}

// Empty fields count: "a\t\tb" gives three and "" gives one. The views point into the caller's
// string, which must outlive them.
std::vector<std::string_view> campos(std::string_view line) {
  std::vector<std::string_view> out;
  std::size_t start = 0;
  while (true) {
    const auto tab = line.find('\t', start);
    out.push_back(line.substr(start, tab == std::string_view::npos ? std::string_view::npos : tab - start));
    if (tab == std::string_view::npos) break;
    start = tab + 1;
  }
  return out;
}

// Only digits that fit T are accepted: "", "-1" and "12a" give nothing, and so does "5000000000"
// for a 32-bit T.
template <class T>
std::optional<T> decimal(std::string_view s) {
  if (s.empty() || !std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; })) return std::nullopt;
  T v{};
  const auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || ptr != s.data() + s.size()) return std::nullopt;
  return v;
}

// An entry that gives nothing here is skipped by leer_en but left on disk, unlike a readable uso
// line without a valid start.
std::optional<std::string> leer_texto(const fs::path& path) {
  auto text = base::read_file(path, kMaxRegistro);
  if (!text || !base::is_valid_utf8(*text)) return std::nullopt;
  return std::move(*text);
}

}  // namespace

// Wall-clock time, because other processes compare these values. It can step backwards, so each
// subtraction of two times checks their order first.
std::uint64_t ahora_us() {
  const auto us = std::chrono::duration_cast<std::chrono::microseconds>(
                      std::chrono::system_clock::now().time_since_epoch())
                      .count();
  return us < 0 ? 0 : static_cast<std::uint64_t>(us);
}

std::string limpio(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  // Working on code points catches controls that take two bytes in UTF-8, such as U+0085.
  // Replacing before trimming makes a lone tab "-", not "?".
  for (const char32_t cp : base::to_u32(text)) {
    if (cp < 0x20 || (cp >= 0x7F && cp <= 0x9F) || cp == U'/') {
      out.push_back('-');
    } else {
      base::append_utf8(out, cp);
    }
  }
  std::string trimmed(base::trim(out));
  if (trimmed.empty()) return "?";
  return trimmed;
}

std::string app_por_defecto() {
  // Blankness is tested before limpio, which would turn a blank value into "?" and hide the
  // executable's name.
  if (auto app = base::env::text("SORAMUND_APP"); app && !base::trim(*app).empty()) return limpio(*app);
  std::error_code ec;
  const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  if (!ec && !exe.filename().empty()) return limpio(exe.filename().string());
  return "?";
}

fs::path raiz() {
  if (auto runtime = base::dirs::runtime_dir()) return *runtime / "soramund-ia";
  // The real user id, not the UID shell variable, which is rarely exported: a shared
  // "soramund-ia-0" in the temporary folder would mix every user's files.
  return base::dirs::temp_dir() / ("soramund-ia-" + std::to_string(::getuid()));
}

Latido anunciar(std::string_view app, std::string_view backend, std::string_view modelo) {
  return anunciar_en(raiz(), app, backend, modelo);
}

Latido anunciar_auto(std::string_view backend, std::string_view modelo) {
  return anunciar(app_por_defecto(), backend, modelo);
}

Latido anunciar_en(const fs::path& root, std::string_view app, std::string_view backend, std::string_view modelo) {
  Latido l;
  l.raiz = root;
  l.app = limpio(app);
  l.backend = limpio(backend);
  l.modelo = limpio(modelo);
  l.inicio_us = ahora_us();
  const std::uint64_t seq = g_contador.fetch_add(1);
  const fs::path dir = root / "uso";
  const fs::path file = dir / (l.app + "-" + std::to_string(::getpid()) + "-" + std::to_string(seq));
  const std::string line = l.app + "\t" + l.backend + "\t" + l.modelo + "\t" + std::to_string(l.inicio_us) + "\n";
  // uso is set only after the whole line was written, so it stays empty when a folder is refused
  // and the guard then has nothing to remove.
  if (carpeta_privada(root, true) && carpeta_privada(dir, true) && escribir(file, line)) l.uso = file;
  return l;
}

Latido::Latido(Latido&& other) noexcept
    : raiz(std::move(other.raiz)),
      app(std::move(other.app)),
      backend(std::move(other.backend)),
      modelo(std::move(other.modelo)),
      uso(std::move(other.uso)),
      inicio_us(other.inicio_us),
      cerrado_(other.cerrado_) {
  // A moved-from optional still holds a value, so it is cleared by hand; marking the source closed
  // makes its destructor, ok() and fallo() do nothing.
  other.uso.reset();
  other.cerrado_ = true;
}

Latido::~Latido() {
  if (!cerrado_) quitar_uso();
}

// The empty error becomes "?" in the last field, so a success line also has seven fields.
void Latido::ok() && { cerrar(true, {}); }

void Latido::fallo(std::string_view error) && { cerrar(false, error); }

void Latido::quitar_uso() {
  if (uso) {
    std::error_code ec;
    fs::remove(*uso, ec);
    uso.reset();
  }
}

void Latido::cerrar(bool exito, std::string_view error) {
  if (cerrado_) return;
  cerrado_ = true;
  const std::uint64_t fin = ahora_us();
  // A clock set back would wrap the unsigned difference, so it counts as 0. Microseconds become
  // milliseconds: 5 000 000 gives 5000.
  const std::uint64_t duracion = fin < inicio_us ? 0 : (fin - inicio_us) / 1000;
  // The line is cut before cleaning, since limpio would turn the newline into "-" and join the
  // lines.
  std::string texto = limpio(primera_linea(error));
  if (texto.size() > kMaxErrorTexto) {
    // Steps back over continuation bytes so no character is split: with a two-byte character at
    // 16383 and 16384, the cut moves to 16383. A split one would make leer_texto reject the
    // record.
    std::size_t cut = kMaxErrorTexto;
    while (cut > 0 && (static_cast<unsigned char>(texto[cut]) & 0xC0) == 0x80) --cut;
    texto.resize(cut);
  }
  const std::string line = app + "\t" + (exito ? "ok" : "err") + "\t" + std::to_string(fin) + "\t" + backend + "\t" +
                           modelo + "\t" + std::to_string(duracion) + "\t" + texto + "\n";
  const fs::path dir = raiz / "ultimo";
  if (carpeta_privada(raiz, true) && carpeta_privada(dir, true)) (void)escribir(dir / app, line);
  // Removed after the outcome is written, so a reader in between sees the call as running, not as
  // vanished.
  quitar_uso();
}

Pulso leer() { return leer_en(raiz()); }

Pulso leer_en(const fs::path& root) {
  Pulso p;
  const std::uint64_t ahora = ahora_us();
  if (!carpeta_privada(root, false)) return p;

  std::error_code ec;
  if (carpeta_privada(root / "uso", false)) {
    const bool hay_proc = fs::is_directory("/proc", ec);
    for (fs::directory_iterator it(root / "uso", ec), end; !ec && it != end; it.increment(ec)) {
      const fs::path path = it->path();
      const auto text = leer_texto(path);
      if (!text) continue;
      const std::string line = primera_linea(*text);
      const auto f = campos(line);
      std::optional<std::uint64_t> inicio;
      if (f.size() >= 4) inicio = decimal<std::uint64_t>(f[3]);
      std::error_code rm;
      if (!inicio) {
        fs::remove(path, rm);
        continue;
      }
      // A start in the future counts as age 0 and is kept.
      const std::uint64_t edad = ahora > *inicio ? ahora - *inicio : 0;
      if (edad > kUsoCaducaUs) {
        fs::remove(path, rm);
        continue;
      }
      const std::string name = path.filename().string();
      // Parsed from the right because the application name may contain hyphens: in
      // "melvo-app-1234-0" the last two are at 14 and 9, leaving "1234". Requiring last > 0 keeps
      // last - 1 from wrapping.
      const auto last = name.rfind('-');
      if (last != std::string::npos && last > 0) {
        const auto prev = name.rfind('-', last - 1);
        if (prev != std::string::npos) {
          const auto pid = decimal<std::uint32_t>(std::string_view(name).substr(prev + 1, last - prev - 1));
          std::error_code ex;
          // Removal needs a parsed pid, a /proc folder and an error-free answer that the process
          // is absent; in doubt the entry stays.
          if (pid && hay_proc && !fs::exists("/proc/" + std::to_string(*pid), ex) && !ex) {
            fs::remove(path, rm);
            continue;
          }
        }
      }
      p.activos.push_back(Uso{std::string(f[0]), std::string(f[1]), std::string(f[2]), *inicio});
    }
  }

  ec.clear();
  if (carpeta_privada(root / "ultimo", false)) {
    for (fs::directory_iterator it(root / "ultimo", ec), end; !ec && it != end; it.increment(ec)) {
      const auto text = leer_texto(it->path());
      if (!text) continue;
      const std::string line = primera_linea(*text);
      const auto f = campos(line);
      // Duration and error may be missing, the first five fields may not. Bad records here are
      // skipped, not deleted.
      if (f.size() < 5) continue;
      const auto fin = decimal<std::uint64_t>(f[2]);
      if (!fin) continue;
      Ultimo u;
      u.app = std::string(f[0]);
      // Any word other than "ok" reads as a failure.
      u.ok = f[1] == "ok";
      u.fin_us = *fin;
      u.backend = std::string(f[3]);
      u.modelo = std::string(f[4]);
      u.duracion_ms = f.size() > 5 ? decimal<std::uint64_t>(f[5]).value_or(0) : 0;
      u.error = f.size() > 6 ? std::string(f[6]) : std::string();
      p.ultimos.push_back(std::move(u));
    }
  }

  std::stable_sort(p.activos.begin(), p.activos.end(), [](const Uso& a, const Uso& b) { return a.inicio_us > b.inicio_us; });
  std::stable_sort(p.ultimos.begin(), p.ultimos.end(), [](const Ultimo& a, const Ultimo& b) { return a.fin_us > b.fin_us; });
  return p;
}

std::vector<std::string> Pulso::apps_activas() const {
  std::vector<std::string> out;
  for (const Uso& u : activos) out.push_back(u.app);
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

std::optional<Ultimo> Pulso::fallo_fresco(std::uint64_t ahora) const {
  // Relies on the newest-first order of leer_en, so the first match is the newest failure.
  // Successes are passed over and do not hide it.
  for (const Ultimo& u : ultimos) {
    if (u.ok) continue;
    const std::uint64_t edad = ahora > u.fin_us ? ahora - u.fin_us : 0;
    if (edad < kFalloFrescoUs) return u;
  }
  return std::nullopt;
}

}  // namespace ia_latido
