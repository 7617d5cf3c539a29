#pragma once
// Heartbeat files: while a language-model call runs, a one-line "in use" file exists under
// <root>/uso/; when it ends, the file is removed and a one-line outcome replaces the
// application's file under <root>/ultimo/. Other processes of the same user read these folders
// to see who is using a model and how the last call went. The line formats are shared with those
// readers and must not change.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ia_latido {

// Control characters (below U+0020 and U+007F..U+009F) and "/" become "-", then white space is
// trimmed at both ends; an empty result is "?". Keeps tabs and line feeds out of every field.
std::string limpio(std::string_view text);

// The cleaned SORAMUND_APP when it is set and not blank, else the cleaned file name of the
// running executable, else "?".
std::string app_por_defecto();

// $XDG_RUNTIME_DIR/soramund-ia when that variable holds an absolute path, else
// <temp>/soramund-ia-<real user id>.
std::filesystem::path raiz();

// The guard of one announced call. Exactly one of ok() and fallo() records the outcome; a guard
// dropped without either (an abandoned call) only removes its "in use" file.
class Latido {
 public:
  Latido(Latido&& other) noexcept;
  Latido& operator=(Latido&&) = delete;
  Latido(const Latido&) = delete;
  Latido& operator=(const Latido&) = delete;
  ~Latido();

  void ok() &&;
  // Records the first line of `error`, cleaned.
  void fallo(std::string_view error) &&;

  std::filesystem::path raiz;
  std::string app;      // cleaned
  std::string backend;  // cleaned
  std::string modelo;   // cleaned
  std::optional<std::filesystem::path> uso;  // absent when it could not be written or was removed
  std::uint64_t inicio_us = 0;

 private:
  friend Latido anunciar_en(const std::filesystem::path&, std::string_view, std::string_view, std::string_view);
  Latido() = default;
  void cerrar(bool exito, std::string_view error);
  void quitar_uso();
  bool cerrado_ = false;
};

// Announces a call: writes <root>/uso/<app>-<pid>-<seq> with "app\tbackend\tmodelo\tstart_us\n".
// Never fails: without a usable folder the call simply goes on without the file.
Latido anunciar(std::string_view app, std::string_view backend, std::string_view modelo);
Latido anunciar_en(const std::filesystem::path& raiz, std::string_view app, std::string_view backend,
                   std::string_view modelo);
Latido anunciar_auto(std::string_view backend, std::string_view modelo);

// ---- reading ---------------------------------------------------------------------------------

struct Uso {
  std::string app;
  std::string backend;
  std::string modelo;
  std::uint64_t inicio_us = 0;
  bool operator==(const Uso&) const = default;
};

struct Ultimo {
  std::string app;
  std::string backend;
  std::string modelo;
  std::string error;
  std::uint64_t fin_us = 0;
  std::uint64_t duracion_ms = 0;
  bool ok = false;
  bool operator==(const Ultimo&) const = default;
};

struct Pulso {
  std::vector<Uso> activos;    // newest start first
  std::vector<Ultimo> ultimos;  // newest end first

  // Application names of the running calls, sorted by bytes, each once.
  std::vector<std::string> apps_activas() const;
  // The newest failure that ended less than 300 s before `ahora_us`.
  std::optional<Ultimo> fallo_fresco(std::uint64_t ahora_us) const;
};

// Reads both folders; removes "in use" files that are garbled, older than 600 s or whose
// process is gone.
Pulso leer();
Pulso leer_en(const std::filesystem::path& raiz);

// Microseconds since the Unix epoch; 0 before it.
std::uint64_t ahora_us();

}  // namespace ia_latido
