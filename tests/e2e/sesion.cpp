/*
 * Runs the program under test on a virtual X server with throwaway folders, sends it keys and
 * mouse events, and reads its window back as pictures. The constructor makes the folders and the
 * server, then arrancar starts the program and finds its window; input and capture need the
 * display_ and ventana_ that these two steps set. Input goes out mostly through xdotool, and the
 * frame waits poll cuadro until a condition holds. ultimo_ keeps the latest picture read, which
 * the destructor saves. The free functions compare pixels or poll files, so that a scenario can
 * wait on what it observes.
 */
#include "sesion.hpp"

// Before Xlib, whose macros clash with the JSON reader's names.
#include <melvo_app/io.hpp>

#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <thread>
#include <vector>

#include <vistral_ui_testing/child.hpp>

namespace melvo_e2e {

namespace vt = vistral_ui_testing;
using namespace std::chrono_literals;

std::uintmax_t tamano(const fs::path& p) {
  std::error_code ec;
  const auto n = fs::file_size(p, ec);
  // On an error file_size gives the largest uintmax_t, which would pass for a huge file, so it
  // becomes 0; a missing file and an empty one look the same to the caller.
  return ec ? 0 : n;
}

bool suena_desde(const fs::path& p, std::uintmax_t desde) {
  std::ifstream in(p, std::ios::binary);
  in.seekg(static_cast<std::streamoff>(desde));
  std::vector<char> buf(1 << 16);
  while (in) {
    in.read(buf.data(), static_cast<std::streamsize>(buf.size()));
    // The last block is usually short: read then sets the fail state but gcount still tells how
    // many bytes came, so they are examined before the loop tests the stream again.
    for (std::streamsize i = 0; i < in.gcount(); ++i)
      if (buf[static_cast<std::size_t>(i)] != 0) return true;
  }
  return false;
}

std::string leer(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream ss;
  // An empty file inserts nothing and sets the failbit of ss, yet str() still gives the empty
  // string.
  ss << in.rdbuf();
  return ss.str();
}

// The condition is tested before the clock, so it runs at least once even with a limit of zero.
// The limit does not interrupt a condition that is itself slow.
bool esperar(const std::function<bool()>& condicion, std::chrono::milliseconds limite) {
  const auto fin = std::chrono::steady_clock::now() + limite;
  do {
    if (condicion()) return true;
    std::this_thread::sleep_for(50ms);
  } while (std::chrono::steady_clock::now() < fin);
  return false;
}

std::optional<melvo_core::score::Score> esperar_partitura(const fs::path& ruta, std::size_t pistas,
                                                          std::chrono::milliseconds limite) {
  std::optional<melvo_core::score::Score> guardada;
  esperar(
      [&] {
        auto s = melvo_app::io::load_score(ruta);
        // A file that does not load yet, or has another number of tracks, counts as not ready and
        // is loaded again at the next poll. guardada is filled just before success, so esperar's
        // own result is not needed.
        if (!s || s->tracks.size() != pistas) return false;
        guardada = std::move(*s);
        return true;
      },
      limite);
  return guardada;
}

// MELVO_E2E_PROGRAM is a macro that must be defined when this is compiled.
fs::path ejecutable() { return MELVO_E2E_PROGRAM; }

Sesion::Sesion(std::string nombre, const std::string& pantalla) : nombre_(std::move(nombre)) {
  std::random_device rd;
  // The process id and a random number keep sessions of the same name, run side by side, out of
  // each other's folder.
  tmp_ = fs::temp_directory_path() / ("melvo-e2e-" + nombre_ + "-" + std::to_string(::getpid()) + "-" +
                                      std::to_string(rd()));
  fs::create_directories(tmp_);
  for (const char* d : {"home", "config", "data", "runtime", "tmp"}) fs::create_directories(tmp_ / d);
  // The XDG rules want the runtime folder open to its owner alone, so the permissions are replaced
  // whatever the umask gave.
  fs::permissions(tmp_ / "runtime", fs::perms::owner_all, fs::perm_options::replace);
  auto s = vt::Xvfb::start(std::chrono::seconds(20), pantalla);
  if (!s) {
    // A constructor can't return an error, so the text is kept: fallo_servidor shows it and
    // arrancar refuses to start while it is set.
    fallo_ = s.error();
    return;
  }
  servidor_.emplace(std::move(*s));
  display_ = servidor_->display();
}

Sesion::~Sesion() {
  if (ultimo_) guardar(*ultimo_, nombre_ + "-ultimo");
  // The program goes before its folder, which is its working directory and holds its output files.
  // servidor_ is destroyed after this body, so the display outlives this step.
  matar();
  std::error_code ec;
  // The error_code form reports a file system error instead of throwing it, since an exception
  // leaving a destructor would end the test process.
  fs::remove_all(tmp_, ec);
}

std::expected<void, std::string> Sesion::arrancar(const Arranque& arranque) {
  if (fallo_) return std::unexpected("no X server: " + *fallo_);
  ++arranques_;
  stderr_ = tmp_ / ("stderr-" + std::to_string(arranques_) + ".txt");
  base::process::StartCommand cmd;
  cmd.program = ejecutable().string();
  if (arranque.procesadores > 0) {
    // Processors of this process's own, taken from a place that depends on its id, so that
    // scenarios beside one another spread over the machine; taskset execs the program, whose
    // process keeps its id.
    cpu_set_t propios;
    CPU_ZERO(&propios);
    std::vector<int> cpus;
    if (::sched_getaffinity(0, sizeof propios, &propios) == 0)
      for (int c = 0; c < CPU_SETSIZE; ++c)
        if (CPU_ISSET(c, &propios)) cpus.push_back(c);
    // With too few processors, or when the affinity call failed and left the list empty, the
    // program starts unpinned.
    if (static_cast<int>(cpus.size()) > arranque.procesadores) {
      std::string lista;
      for (int k = 0; k < arranque.procesadores; ++k) {
        // Consecutive places from the process id on, wrapping at the end: with processors 0 to 7
        // and two wanted, id 1003 gives "3,4" and id 1007 gives "7,0". The list is longer than the
        // number wanted, so none repeats.
        const int c = cpus[(static_cast<std::size_t>(::getpid()) + static_cast<std::size_t>(k)) % cpus.size()];
        lista += (k > 0 ? "," : "") + std::to_string(c);
      }
      // The arguments take the program's path before the next line overwrites it with taskset.
      cmd.args = {"-c", lista, cmd.program};
      cmd.program = "taskset";
    }
  }
  cmd.env = {{"DISPLAY", display_},
             {"HOME", (tmp_ / "home").string()},
             {"XDG_CONFIG_HOME", config_home().string()},
             {"XDG_DATA_HOME", data_home().string()},
             {"XDG_RUNTIME_DIR", (tmp_ / "runtime").string()},
             // A rescue copy or a project that finds no other folder stays in this session's.
             {"TMPDIR", (tmp_ / "tmp").string()},
             {"SDL_VIDEODRIVER", "x11"},
             {"SDL_AUDIODRIVER", "ninguno-e2e"},
             {"ASAN_OPTIONS", "detect_leaks=0"}};
  if (arranque.con_proj_dir) cmd.env.emplace_back("MELVO_PROJ_DIR", proj_dir().string());
  // The scenario's own values replace the defaults above.
  for (const auto& e : arranque.env) {
    // Erasing first leaves one entry per name; if the scenario gives a name twice, its last value
    // stays.
    std::erase_if(cmd.env, [&](const auto& d) { return d.first == e.first; });
    cmd.env.push_back(e);
  }
  cmd.cwd = tmp_;
  cmd.in = base::process::Stdio::null();
  cmd.out = base::process::Stdio::file(tmp_ / ("stdout-" + std::to_string(arranques_) + ".txt"));
  cmd.err = base::process::Stdio::file(stderr_);
  auto child = base::process::start(cmd);
  if (!child) return std::unexpected("start: " + child.error().to_string());
  programa_.emplace(std::move(*child));

  auto w = vt::find_window(display_, kTitulo, 60s);
  if (!w) return std::unexpected("window: " + w.error() + "\nstderr:\n" + stderr_texto());
  ventana_ = *w;
  // The remembered position belongs to an earlier run's window; without it the next click sends
  // its move again.
  puntero_.reset();
  // The first frame may land a moment after the window appears: wait for the title row's colour.
  const auto fin = std::chrono::steady_clock::now() + 30s;
  while (std::chrono::steady_clock::now() < fin) {
    auto c = vt::capture_window(display_, ventana_);
    // The probe is the fourth column from the right edge on row 4. The width is tested first so
    // that this column exists.
    if (c && c->image.width > 100 && cerca(c->image.at(c->image.width - 4, 4), hex(0x12161E))) {
      ultimo_ = c->image;
      break;
    }
    std::this_thread::sleep_for(50ms);
  }
  // Later key events name no window and go to whichever has the focus, so the program's window
  // must get it here.
  xdotool({"windowfocus", "--sync", std::to_string(ventana_)});
  return {};
}

std::expected<int, std::string> Sesion::esperar_fin(std::chrono::milliseconds limite) {
  if (!programa_) return std::unexpected("not started");
  const auto st = programa_->wait_for(limite);
  if (!st) {
    // The program is killed and given 5 s to end, so that a hung run does not go on beside the
    // next scenario.
    programa_->kill();
    programa_->wait_for(5s);
    return std::unexpected("still running after " + std::to_string(limite.count()) + " ms");
  }
  if (!st->exit_code) return std::unexpected("ended by signal " + std::to_string(st->signal.value_or(0)));
  return *st->exit_code;
}

void Sesion::matar() {
  if (!programa_) return;
  // A wait of zero just asks whether the program has ended, so one that has already finished is
  // not killed.
  if (!programa_->wait_for(0ms)) {
    programa_->kill();
    programa_->wait_for(5s);
  }
}

// True when xdotool ended within 20 s with exit code 0. DISPLAY points it at this session's
// server, so events don't reach the desktop of whoever runs the tests.
bool Sesion::xdotool(std::vector<std::string> args) {
  base::process::StartCommand cmd;
  cmd.program = "xdotool";
  cmd.args = std::move(args);
  cmd.env = {{"DISPLAY", display_}};
  auto r = vt::run_child(std::move(cmd), "", 20s);
  return r && r->exit_code == 0;
}

bool Sesion::pulsar(const std::string& t) { return xdotool({"keydown", t}); }

bool Sesion::redimensionar(int ancho, int alto) {
  // The wait of --sync is for the window's size, not for the program's redraw; a caller that needs
  // the new layout must still wait for a frame of that width.
  return xdotool({"windowsize", "--sync", std::to_string(ventana_), std::to_string(ancho), std::to_string(alto)});
}
bool Sesion::mover(int x, int y) {
  return xdotool({"windowmove", "--sync", std::to_string(ventana_), std::to_string(x), std::to_string(y)});
}
bool Sesion::soltar(const std::string& t) { return xdotool({"keyup", t}); }

// Press and release are separate events 70 ms apart. True says that both were sent, not that the
// program has acted on them, so callers follow it with a wait.
bool Sesion::tecla(const std::string& teclas) {
  if (!pulsar(teclas)) return false;
  std::this_thread::sleep_for(70ms);
  const bool ok = soltar(teclas);
  std::this_thread::sleep_for(120ms);
  return ok;
}

bool Sesion::escribir(const std::string& texto) {
  const bool ok = xdotool({"type", "--delay", "40", texto});
  std::this_thread::sleep_for(150ms);
  return ok;
}

bool Sesion::click(int x, int y) {
  // A synchronous move waits for the pointer to move, so it is skipped when the pointer is there.
  if (puntero_ != std::pair{x, y}) {
    if (!xdotool({"mousemove", "--window", std::to_string(ventana_), "--sync", std::to_string(x), std::to_string(y)}))
      return false;
    // Stored after the move succeeded, so a failed move is tried again by the next click.
    puntero_ = {x, y};
  }
  if (!xdotool({"mousedown", "1"})) return false;
  std::this_thread::sleep_for(70ms);
  const bool ok = xdotool({"mouseup", "1"});
  std::this_thread::sleep_for(150ms);
  return ok;
}

bool Sesion::arrastrar(int x0, int y0, int x1, int y1) {
  const std::string id = std::to_string(ventana_);
  if (!xdotool({"mousemove", "--window", id, "--sync", std::to_string(x0), std::to_string(y0)})) return false;
  if (!xdotool({"mousedown", "1"})) return false;
  constexpr int kPasos = 6;
  for (int i = 1; i <= kPasos; ++i) {
    std::this_thread::sleep_for(40ms);
    // Multiplying before dividing makes the last step land exactly on the end point: from 100 to
    // 150 the steps are 108, 116, 125, 133, 141 and 150. The intermediate moves give the program
    // motion with the button held, not one jump.
    const int x = x0 + (x1 - x0) * i / kPasos;
    const int y = y0 + (y1 - y0) * i / kPasos;
    if (!xdotool({"mousemove", "--window", id, std::to_string(x), std::to_string(y)})) return false;
  }
  puntero_ = {x1, y1};
  std::this_thread::sleep_for(60ms);
  const bool ok = xdotool({"mouseup", "1"});
  std::this_thread::sleep_for(150ms);
  return ok;
}

// Sends the close message over a connection of its own, without a window manager. With an empty
// event mask the server delivers it to the client that created the window. True means that the
// event could be sent, not that the program closed; esperar_fin tells that.
bool Sesion::pedir_cierre() {
  Display* d = XOpenDisplay(display_.c_str());
  if (d == nullptr) return false;
  XEvent ev{};
  ev.xclient.type = ClientMessage;
  ev.xclient.window = static_cast<Window>(ventana_);
  ev.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
  ev.xclient.format = 32;
  ev.xclient.data.l[0] = static_cast<long>(XInternAtom(d, "WM_DELETE_WINDOW", False));
  ev.xclient.data.l[1] = CurrentTime;
  const Status s = XSendEvent(d, static_cast<Window>(ventana_), False, NoEventMask, &ev);
  XFlush(d);
  XCloseDisplay(d);
  return s != 0;
}

std::expected<Image, std::string> Sesion::cuadro() {
  auto c = vt::capture_window(display_, ventana_);
  if (!c) return std::unexpected(c.error());
  // Replaced on success alone, so a capture that fails, as after the window has gone, leaves the
  // last good picture for the destructor.
  ultimo_ = c->image;
  return c->image;
}

// A failed save is ignored and does not change the scenario's result. The name is used as given;
// cuadro_guardado and the waits put the session's name before it, so "deshacer-1200" in session
// "rotulos" becomes e2e-rotulos-deshacer-1200.png.
void Sesion::guardar(const Image& imagen, const std::string& nombre) {
  (void)vt::save_png(imagen, vt::frames_folder() / ("e2e-" + nombre + ".png"));
}

std::expected<Image, std::string> Sesion::cuadro_guardado(const std::string& nombre) {
  auto c = cuadro();
  if (c) guardar(*c, nombre_ + "-" + nombre);
  return c;
}

std::expected<Image, std::string> Sesion::esperar_cuadro(const std::string& nombre, const Condicion& listo, bool quieto,
                                                         std::chrono::milliseconds limite, int desde_y) {
  // Longer than the 320 ms slide of a centre view, whose frames change at every 50 ms tick: a
  // picture read twice this far apart is not a slide's. Each read runs xwd over the whole window,
  // so a picture at rest is read twice, not once per tick.
  constexpr auto kQuieto = 500ms;
  constexpr auto kPaso = 100ms;
  const auto fin = std::chrono::steady_clock::now() + limite;
  std::optional<Image> visto;  // the picture for which `listo` held, read again after kQuieto
  std::expected<Image, std::string> c = std::unexpected(std::string("no frame read"));
  bool a_tiempo = false;
  while (true) {
    c = cuadro();
    if (c && (!listo || listo(*c))) {
      // At rest means two successive reads that both satisfy listo and match from desde_y down. If
      // they differ, the newer one becomes the reference: A, then B, then B again passes at the
      // third read.
      if (!quieto || (visto && distintos(*visto, *c, desde_y) == 0)) {
        a_tiempo = true;
        break;
      }
      visto = *c;
    } else {
      // A failed read or an unready frame breaks the sequence, so two equal pictures with another
      // state between them don't count as rest.
      visto.reset();
    }
    const auto ahora = std::chrono::steady_clock::now();
    if (ahora >= fin) break;
    // The pause is cut to the time left, so one last read happens at the deadline before the loop
    // gives up; the call can overrun the limit by that read.
    std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(visto ? kQuieto : kPaso, fin - ahora));
  }
  if (!nombre.empty() && c) guardar(*c, nombre_ + "-" + nombre);
  // ADD_FAILURE records the failure and goes on. The caller may still get a frame after a
  // time-out, so a result that holds a value does not prove that the state was reached.
  if (!a_tiempo)
    ADD_FAILURE() << nombre_ << "-" << (nombre.empty() ? std::string("(frame)") : nombre) << ": the window showed no "
                  << (quieto ? "picture at rest " : "picture ") << "of the awaited state within " << limite.count()
                  << " ms";
  return c;
}

std::expected<Image, std::string> Sesion::cuadro_cuando(const std::string& nombre, const Condicion& listo,
                                                        std::chrono::milliseconds limite) {
  return esperar_cuadro(nombre, listo, false, limite, 0);
}

std::expected<Image, std::string> Sesion::cuadro_quieto(const std::string& nombre, const Condicion& listo,
                                                        std::chrono::milliseconds limite, int desde_y) {
  // desde_y limits the comparison for rest alone; listo still gets the whole picture.
  return esperar_cuadro(nombre, listo, true, limite, desde_y);
}

std::string Sesion::stderr_texto() const { return stderr_.empty() ? std::string() : leer(stderr_); }

std::optional<std::string> Sesion::esperar_linea(const std::string& fragmento, std::chrono::milliseconds limite) const {
  const auto fin = std::chrono::steady_clock::now() + limite;
  do {
    // The file is read from its beginning at each poll, so a line printed before this call also
    // matches, and the earliest match is returned.
    for (const std::string& l : vt::lines_of(stderr_texto())) {
      if (l.find(fragmento) != std::string::npos) return l;
    }
    std::this_thread::sleep_for(50ms);
  } while (std::chrono::steady_clock::now() < fin);
  return std::nullopt;
}

bool Sesion::esperar_archivo(const fs::path& ruta, std::chrono::milliseconds limite) {
  const auto fin = std::chrono::steady_clock::now() + limite;
  do {
    std::error_code ec;
    // Existence is enough here, though the program may still be writing; esperar_partitura waits
    // for a score that loads.
    if (fs::exists(ruta, ec)) return true;
    std::this_thread::sleep_for(50ms);
  } while (std::chrono::steady_clock::now() < fin);
  return false;
}

bool cerca(const Rgba& a, const Rgba& b, int tolerancia) { return vt::near(a, b, tolerancia); }

int distintos(const Image& a, const Image& b, int desde_y) {
  // Pictures of different sizes can't be matched pixel by pixel, so the larger area is returned:
  // 1200x640 against 1000x640 gives 768000.
  if (a.width != b.width || a.height != b.height) return static_cast<int>(std::max(a.width * a.height, b.width * b.height));
  // A byte offset at four bytes per pixel: row 68 at width 1200 starts at 326400. A negative row
  // counts as 0, and one past the bottom is cut to the end, which leaves nothing to differ.
  const std::size_t desde = std::min(static_cast<std::size_t>(std::max(desde_y, 0)) * a.width * 4, a.rgba.size());
  if (std::equal(a.rgba.begin() + static_cast<std::ptrdiff_t>(desde), a.rgba.end(), b.rgba.begin() + static_cast<std::ptrdiff_t>(desde)))
    return 0;
  int n = 0;
  // Alpha is not compared, so pictures that differ in alpha alone pass the quick test above but
  // still count 0.
  for (std::size_t i = desde; i + 3 < a.rgba.size(); i += 4)
    if (a.rgba[i] != b.rgba[i] || a.rgba[i + 1] != b.rgba[i + 1] || a.rgba[i + 2] != b.rgba[i + 2]) ++n;
  return n;
}

int distintos_en(const Image& a, const Image& b, int x0, int y0, int x1, int y1) {
  // On a size mismatch the count is for whole pictures, not for the rectangle.
  if (a.width != b.width || a.height != b.height) return distintos(a, b);
  x0 = std::max(x0, 0);
  y0 = std::max(y0, 0);
  x1 = std::min(x1, static_cast<int>(a.width));
  y1 = std::min(y1, static_cast<int>(a.height));
  int n = 0;
  for (int y = y0; y < y1; ++y) {
    for (int x = x0; x < x1; ++x) {
      const std::size_t i = (static_cast<std::size_t>(y) * a.width + static_cast<std::size_t>(x)) * 4;
      if (a.rgba[i] != b.rgba[i] || a.rgba[i + 1] != b.rgba[i + 1] || a.rgba[i + 2] != b.rgba[i + 2]) ++n;
    }
  }
  return n;
}

Tramo lienzo_en(const Image& img, int y) {
  Tramo mejor;
  int inicio = -1;
  // The loop goes one column past the edge, where es is false without reading a pixel, to close a
  // run that touches the right side. A run over columns 300 to 899 becomes {300, 900}.
  for (int x = 0; x <= static_cast<int>(img.width); ++x) {
    const bool es = x < static_cast<int>(img.width) && cerca(img.at(x, y), kRegla, 2);
    if (es && inicio < 0) inicio = x;
    if (!es && inicio >= 0) {
      // The strict comparison keeps the leftmost of equally long runs.
      if (x - inicio > mejor.x1 - mejor.x0) mejor = {inicio, x};
      inicio = -1;
    }
  }
  return mejor;
}

std::optional<int> cabezal(const Image& img) {
  std::optional<int> mejor;
  int cuenta_mejor = 0;
  // The scanned area is fixed, so the frame must be at least 1190 wide and 320 high.
  for (int x = 216; x < 1190; ++x) {
    int cuenta = 0;
    for (int y = 85; y < 320; ++y) {
      const Rgba p = img.at(static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y));
      // The line is 1.6 px wide: the column it covers most shows it at 70 % or more.
      if (p[0] > 150 && p[1] > 140 && p[2] < 120) ++cuenta;
    }
    if (cuenta > cuenta_mejor) {
      cuenta_mejor = cuenta;
      mejor = x;
    }
  }
  // A column must match in at least 100 of its 235 rows, so small yellow marks are not taken for
  // the line.
  if (cuenta_mejor < 100) return std::nullopt;
  return mejor;
}

bool tarjeta_en_la_esquina(const Image& img) {
  // The size is tested first because the probe below reads up to column 1179 and row 619; a
  // smaller frame gives false.
  return img.width >= 1200 && img.height >= 640 &&
         pixeles_como(img, 870, 585, 1180, 620, hex(0x0E1016), 2) < 31 * 35 * 9 / 10;
}

Rgba hex(std::uint32_t rgb) {
  // Each cast keeps the low eight bits: 0x12161E gives 18, 22 and 30, with full alpha.
  return Rgba{static_cast<std::uint8_t>(rgb >> 16), static_cast<std::uint8_t>(rgb >> 8), static_cast<std::uint8_t>(rgb),
              255};
}

std::string describir(const Rgba& p) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "#%02X%02X%02X", p[0], p[1], p[2]);
  return buf;
}

// Unlike distintos_en, this does not cut the rectangle to the picture, so the caller must pass one
// that lies inside it.
int pixeles_como(const Image& img, int x0, int y0, int x1, int y1, const Rgba& color, int tolerancia) {
  int n = 0;
  for (int y = y0; y < y1; ++y)
    for (int x = x0; x < x1; ++x)
      if (cerca(img.at(static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y)), color, tolerancia)) ++n;
  return n;
}

}  // namespace melvo_e2e
