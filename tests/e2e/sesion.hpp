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

// How long a scenario waits for what the program must do. Only a failure reaches it: a sanitized
// build beside the heaviest unit tests on two cores answers in a few seconds at worst, and every
// wait returns as soon as its condition holds.
inline constexpr std::chrono::milliseconds kLimite = std::chrono::seconds(20);
// For the program's exit, which writes the project and tears down audio and window.
inline constexpr std::chrono::milliseconds kLimiteFin = std::chrono::seconds(15);

using Condicion = std::function<bool(const Image&)>;

struct Arranque {
  // Added to the program's environment (over the private folders and the X display).
  std::vector<std::pair<std::string, std::string>> env;
  bool con_proj_dir = true;  // MELVO_PROJ_DIR set to <tmp>/proyectos
  // The processors the program may run on, when not all: a scenario of a heavy render keeps its
  // render's threads (one per processor the program may use) off the scenarios beside it.
  int procesadores = 0;
};

class Sesion {
 public:
  // A temporary folder for this session (removed at the end) and its X server, whose screen is
  // `pantalla` (width x height x depth) when given.
  explicit Sesion(std::string nombre, const std::string& pantalla = "1280x800x24");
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
  // Moves the window's top left corner to (x, y) of the screen (a window read back must lie
  // wholly on the screen).
  bool mover(int x, int y);

  // ---- Output ----
  std::expected<Image, std::string> cuadro();
  // Saves the frame as <frames>/<name>.png (the session's last frame is saved at its end).
  void guardar(const Image& imagen, const std::string& nombre);
  // The frame as it is now, saved under `nombre`: for a state already known by other means.
  std::expected<Image, std::string> cuadro_guardado(const std::string& nombre);
  // The first frame for which `listo` holds, saved under `nombre`. The window is read until then,
  // however slow the program is; after `limite` the scenario fails and gets the last frame, on
  // which its own probes then say what was wrong.
  std::expected<Image, std::string> cuadro_cuando(const std::string& nombre, const Condicion& listo,
                                                  std::chrono::milliseconds limite = kLimite);
  // As cuadro_cuando, for a window at rest: the picture must also read the same again after longer
  // than a change of centre view slides (320 ms), so that a frame caught mid-slide is never taken. No `listo`: any picture at rest; an empty `nombre`
  // saves nothing. `desde_y`: only the rows from there down must rest (above them a status line
  // may count beats).
  std::expected<Image, std::string> cuadro_quieto(const std::string& nombre, const Condicion& listo = {},
                                                  std::chrono::milliseconds limite = kLimite, int desde_y = 0);
  // Standard error of the current (or last) start so far.
  std::string stderr_texto() const;
  // Waits until a line of standard error contains `fragmento`; that line.
  std::optional<std::string> esperar_linea(const std::string& fragmento, std::chrono::milliseconds limite = kLimite) const;
  // Waits until `ruta` exists.
  static bool esperar_archivo(const fs::path& ruta, std::chrono::milliseconds limite = kLimite);

  const fs::path& tmp() const { return tmp_; }
  fs::path proj_dir() const { return tmp_ / "proyectos"; }
  fs::path data_home() const { return tmp_ / "data"; }
  fs::path config_home() const { return tmp_ / "config"; }
  std::uint64_t ventana() const { return ventana_; }
  const std::string& display() const { return display_; }

 private:
  bool xdotool(std::vector<std::string> args);
  std::expected<Image, std::string> esperar_cuadro(const std::string& nombre, const Condicion& listo, bool quieto,
                                                   std::chrono::milliseconds limite, int desde_y);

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

// Pixels that differ at all between two frames, on the rows from `desde_y` down (every pixel when
// their sizes differ).
int distintos(const Image& a, const Image& b, int desde_y = 0);
// The same over the pixels of [x0, x1) × [y0, y1) (cut to the frame).
int distintos_en(const Image& a, const Image& b, int x0, int y0, int x1, int y1);
// A toast's card in the window's bottom-right corner (x 864 … 1184, bottom at 624): the band of
// its text is mostly not the window's background.
bool tarjeta_en_la_esquina(const Image& img);

// The piano roll's ruler band, (28, 30, 38).
inline constexpr Rgba kRegla{0x1C, 0x1E, 0x26, 0xFF};
struct Tramo {
  int x0 = 0;
  int x1 = 0;  // one past the end
};
// The longest run of the ruler's colour on row y: the piano roll's canvas (empty without one).
Tramo lienzo_en(const Image& img, int y);

// The playhead over the first lane of the demo's overview: the column of the lane's strip most
// covered by its light yellow line; none when no column has one.
std::optional<int> cabezal(const Image& img);

// Polls `condicion` every 50 ms until it holds or the time is up.
bool esperar(const std::function<bool()>& condicion, std::chrono::milliseconds limite = kLimite);

// The score saved in `ruta` once it loads with `pistas` tracks (auto-save and "s" write a moment
// after the key); none after the time-out.
std::optional<melvo_core::score::Score> esperar_partitura(const fs::path& ruta, std::size_t pistas,
                                                          std::chrono::milliseconds limite = kLimite);

// A whole file's bytes (empty when it cannot be read).
std::string leer(const fs::path& p);
// A file's size (0 when it cannot be read).
std::uintmax_t tamano(const fs::path& p);
// Whether the bytes of an audio file written by SDL's disk driver past `desde` hold a sample
// other than silence (any format: silence is all zero bytes for the signed and float formats SDL
// opens for us).
bool suena_desde(const fs::path& p, std::uintmax_t desde);

// The program under test.
fs::path ejecutable();

}  // namespace melvo_e2e
