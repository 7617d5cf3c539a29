#pragma once
// One run of the whole program on a private X server: its own Xvfb, a private home and projects
// folder, the window found by its title and driven with XTEST (xdotool), its pixels read back with
// xwd, and its standard error followed in a file.
#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <base/process.hpp>
#include <melvo_core/score.hpp>
#include <vistral_ui_testing/support.hpp>
#include <vistral_ui_testing/xvfb.hpp>

namespace melvo_e2e {

namespace fs = std::filesystem;
using Rgba = vistral_ui_testing::Rgba;
using vistral_ui_testing::Image;

inline constexpr const char* kTitulo = "melvo · piano roll (vistral)";

// The window's rows: the menu titles (30 px), the toolbar (38 px), the body from y = 68.
inline constexpr int kToolbarY = 49;
inline constexpr int kCuerpoY = 68;
// Toolbar buttons of the first group, at the toolbar's middle height.
inline constexpr int kGenesisX = 45;
inline constexpr int kVozX = 200;
inline constexpr int kAcordesX = 270;
inline constexpr int kAbrirWavX = 950;
// In the piano roll the toolbar gains "pistas" and "grab" after the first group.
inline constexpr int kGrabX = 420;
// The first lane's name button in the overview.
inline constexpr int kCarrilNombreX = 112;
inline constexpr int kCarrilNombreY = 96;
// The chord panel's cadence "vi–IV–I–V" (not the starting song's) and the height of the tape's slots.
inline constexpr int kCadenciaX = 262;
inline constexpr int kCadenciaY = 215;
inline constexpr int kRanurasY = 262;

struct Arranque {
  // Added to the program's environment (over the private folders and the X display).
  std::vector<std::pair<std::string, std::string>> env;
  bool con_proj_dir = true;  // MELVO_PROJ_DIR set to <tmp>/proyectos
};

class Sesion {
 public:
  // A temporary folder for this session (removed at the end) and its X server.
  explicit Sesion(std::string nombre);
  ~Sesion();
  Sesion(const Sesion&) = delete;
  Sesion& operator=(const Sesion&) = delete;

  // The error text when the server could not start.
  const std::optional<std::string>& fallo_servidor() const { return fallo_; }

  // Starts the program and waits for its window and first drawn frame. Standard error goes to
  // a file of its own per start.
  std::expected<void, std::string> arrancar(const Arranque& arranque = {});
  // Waits for the program to end; its exit code, or an error after the time-out (the program's
  // group is then killed).
  std::expected<int, std::string> esperar_fin(std::chrono::milliseconds limite);
  // Kills the program's group when it still runs.
  void matar();

  // ---- Input (XTEST) ----
  bool tecla(const std::string& teclas);        // "Escape", "ctrl+z", "s": pressed, held 60 ms, released
  bool pulsar(const std::string& tecla);         // key down only
  bool soltar(const std::string& tecla);         // key up only
  bool escribir(const std::string& texto);       // types text
  bool click(int x, int y);                      // left button at window coordinates
  bool arrastrar(int x0, int y0, int x1, int y1);
  // Sends the window manager's close request (WM_DELETE_WINDOW) to the window.
  bool pedir_cierre();
  // Resizes the window's inner area, as a person dragging its edge would.
  bool redimensionar(int ancho, int alto);

  // ---- Output ----
  std::expected<Image, std::string> cuadro();
  // Saves the frame as <frames>/<name>.png (the session's last frame is saved at its end).
  void guardar(const Image& imagen, const std::string& nombre);
  // A frame saved under `nombre`; waits `espera` first (a change of centre view slides for 320 ms).
  std::expected<Image, std::string> cuadro_guardado(const std::string& nombre,
                                                    std::chrono::milliseconds espera = std::chrono::milliseconds(450));
  // Standard error of the current (or last) start so far.
  std::string stderr_texto() const;
  // Waits until a line of standard error contains `fragmento`; that line.
  std::optional<std::string> esperar_linea(const std::string& fragmento,
                                           std::chrono::milliseconds limite = std::chrono::seconds(10)) const;
  // Waits until `ruta` exists and `condicion` holds for its bytes.
  static bool esperar_archivo(const fs::path& ruta, std::chrono::milliseconds limite = std::chrono::seconds(10));

  const fs::path& tmp() const { return tmp_; }
  fs::path proj_dir() const { return tmp_ / "proyectos"; }
  fs::path data_home() const { return tmp_ / "data"; }
  fs::path config_home() const { return tmp_ / "config"; }
  std::uint64_t ventana() const { return ventana_; }
  const std::string& display() const { return display_; }

 private:
  bool xdotool(std::vector<std::string> args);

  std::string nombre_;
  fs::path tmp_;
  std::optional<vistral_ui_testing::Xvfb> servidor_;
  std::optional<std::string> fallo_;
  std::string display_;
  std::optional<base::process::Child> programa_;
  fs::path stderr_;
  std::uint64_t ventana_ = 0;
  int arranques_ = 0;
  std::optional<Image> ultimo_;
  std::optional<std::pair<int, int>> puntero_;  // where the last click or drag left the pointer
};

// Probes of a frame.
bool cerca(const Rgba& a, const Rgba& b, int tolerancia = 6);
Rgba hex(std::uint32_t rgb);
std::string describir(const Rgba& p);
// Pixels of [x0, x1) × [y0, y1) within the tolerance of the colour.
int pixeles_como(const Image& img, int x0, int y0, int x1, int y1, const Rgba& color, int tolerancia = 6);

// Polls `condicion` every 50 ms until it holds or the time is up.
bool esperar(const std::function<bool()>& condicion, std::chrono::milliseconds limite = std::chrono::seconds(10));

// The score saved in `ruta` once it loads with `pistas` tracks (auto-save and "s" write a moment
// after the key); none after the time-out.
std::optional<melvo_core::score::Score> esperar_partitura(const fs::path& ruta, std::size_t pistas,
                                                          std::chrono::milliseconds limite = std::chrono::seconds(10));

// A whole file's bytes (empty when it cannot be read).
std::string leer(const fs::path& p);

// The program under test.
fs::path ejecutable();

}  // namespace melvo_e2e
