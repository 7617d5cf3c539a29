// No edit is lost: a folder that refuses writes (a pulled stick, a read-only remount) and two
// windows on one song, played as a musician would in the real window.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>

#include <melvo_app/demo.hpp>
#include <melvo_app/io.hpp>
#include <vistral_ui_testing/child.hpp>

#include "sesion.hpp"

// The test programs are built in batches of files: this file's names live in a namespace of its own.
namespace sin_perdidas {
namespace {

namespace e2e = melvo_e2e;
namespace fs = std::filesystem;
namespace vt = vistral_ui_testing;
using namespace std::chrono_literals;

// Empty cells of the demo's piano roll (past the scale's last note), one pitch row apart and more.
constexpr int kCeldaX = 1100;
constexpr int kCeldaY[] = {110, 150, 190, 230};

// A toast's card in the corner, by its colour over the window's background: an error's (rgb 96,
// 32, 32) and a warning's (rgb 88, 64, 20), both at alpha 245.
const e2e::Rgba kTarjetaDeError = e2e::hex(0x5E1F1F);
const e2e::Rgba kTarjetaDeAviso = e2e::hex(0x553E14);

int tarjeta(const e2e::Image& img, const e2e::Rgba& color) {
  return img.width >= 1200 ? e2e::pixeles_como(img, 870, 585, 1180, 620, color, 10) : 0;
}
bool con_tarjeta(const e2e::Image& img, const e2e::Rgba& color) { return tarjeta(img, color) > 31 * 35 / 2; }

std::size_t notas_en(const fs::path& p) {
  auto s = melvo_app::io::load_score(p);
  if (!s) return 0;
  std::size_t n = 0;
  for (const auto& t : s->tracks) n += t.notes.size();
  return n;
}

bool esperar_notas(const fs::path& p, std::size_t n) { return e2e::esperar([&] { return notas_en(p) == n; }); }

std::size_t veces(const std::string& texto, const std::string& fragmento) {
  std::size_t n = 0;
  for (auto at = texto.find(fragmento); at != std::string::npos; at = texto.find(fragmento, at + 1)) ++n;
  return n;
}

// A folder no write reaches, not even root's: the immutable attribute where the file system has
// it, else (for another user than root) a folder without write permission.
class Cerrojo {
 public:
  explicit Cerrojo(fs::path carpeta) : carpeta_(std::move(carpeta)) {
    if (chattr("+i")) {
      chattr("-i");
      modo_ = Modo::Inmutable;
    } else if (::geteuid() != 0) {
      modo_ = Modo::Permisos;
    } else {
      razon_ = "chattr +i is refused here (" + salida_ + ") and root writes through any folder mode";
    }
  }
  ~Cerrojo() { (void)cerrar(false); }
  Cerrojo(const Cerrojo&) = delete;
  Cerrojo& operator=(const Cerrojo&) = delete;

  const std::optional<std::string>& razon() const { return razon_; }
  bool cerrar(bool si) {
    if (modo_ == Modo::Inmutable) return chattr(si ? "+i" : "-i");
    std::error_code ec;
    fs::permissions(carpeta_, si ? fs::perms::owner_read | fs::perms::owner_exec : fs::perms::owner_all,
                    fs::perm_options::replace, ec);
    return !ec;
  }

 private:
  enum class Modo { Ninguno, Inmutable, Permisos };
  bool chattr(const char* flag) {
    base::process::StartCommand cmd;
    cmd.program = "chattr";
    cmd.args = {flag, carpeta_.string()};
    auto r = vt::run_child(std::move(cmd), "", 20s);
    if (!r) {
      salida_ = r.error();
      return false;
    }
    salida_ = r->err;
    while (!salida_.empty() && salida_.back() == '\n') salida_.pop_back();
    return r->exit_code == 0;
  }
  fs::path carpeta_;
  Modo modo_ = Modo::Ninguno;
  std::optional<std::string> razon_;
  std::string salida_;
};

// Starts the program on `song` (with `temporal` as its temporary folder, when given) and opens the
// piano roll of the demo's first lane.
void abrir_rollo(e2e::Sesion& s, const fs::path& song, const std::string& nombre, const fs::path& temporal = {}) {
  e2e::Arranque arranque{.env = {{"MELVO_SCORE_JSON", song.string()}}};
  if (!temporal.empty()) arranque.env.emplace_back("TMPDIR", temporal.string());
  ASSERT_TRUE(s.arrancar(arranque)) << s.stderr_texto();
  ASSERT_TRUE(s.click(e2e::kCarrilNombreX, e2e::kCarrilNombreY));
  // The piano roll's white keys stand left of the grid, below the docked drawer's buttons.
  auto rollo = s.cuadro_quieto(nombre, [](const e2e::Image& img) {
    return e2e::pixeles_como(img, 290, 500, 330, 600, e2e::hex(0xFFFFFF), 40) > 200;
  });
  ASSERT_TRUE(rollo) << rollo.error();
}

class E2eSinPerdidas : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(s_.fallo_servidor()) << *s_.fallo_servidor();
    fs::create_directories(carpeta());
    ASSERT_TRUE(melvo_app::io::write_score(melvo_app::demo::demo_score(), song()));
    demo_ = notas_en(song());
    ASSERT_GT(demo_, 0u);
  }
  fs::path carpeta() { return s_.tmp() / "songs"; }
  fs::path song() { return carpeta() / "song.json"; }

  // Named after the test, so that each test's frames keep names of their own.
  e2e::Sesion s_{std::string("sin-perdidas-") + ::testing::UnitTest::GetInstance()->current_test_info()->name()};
  std::size_t demo_ = 0;
};

// The folder stops taking writes after the first note: the second note's failed auto-save is said
// in the window; once the folder takes writes again, closing the window writes every note.
TEST_F(E2eSinPerdidas, UnaCarpetaQueNoAceptaEscriturasNoPierdeNotas) {
  Cerrojo cerrojo(carpeta());
  if (cerrojo.razon()) GTEST_SKIP() << *cerrojo.razon();
  abrir_rollo(s_, song(), "rollo");

  ASSERT_TRUE(s_.click(kCeldaX, kCeldaY[0]));
  ASSERT_TRUE(esperar_notas(song(), demo_ + 1)) << s_.stderr_texto();
  auto escrita = s_.cuadro_quieto("primera-nota", {}, e2e::kLimite, e2e::kCuerpoY);
  ASSERT_TRUE(escrita) << escrita.error();

  ASSERT_TRUE(cerrojo.cerrar(true));
  ASSERT_TRUE(s_.click(kCeldaX, kCeldaY[1]));
  EXPECT_TRUE(s_.esperar_linea("melvo · auto-save error en " + song().string() + ": ")) << s_.stderr_texto();
  // The window says it: an error toast in the corner, where the first note's write showed none.
  EXPECT_EQ(tarjeta(*escrita, kTarjetaDeError), 0);
  auto aviso = s_.cuadro_cuando("autoguardado-fallido", [](const e2e::Image& img) {
    return con_tarjeta(img, kTarjetaDeError);
  });
  ASSERT_TRUE(aviso) << aviso.error();
  EXPECT_TRUE(con_tarjeta(*aviso, kTarjetaDeError)) << "no error toast in the corner";
  // And the status line on the ruler's row changed with it.
  EXPECT_GT(e2e::distintos_en(*escrita, *aviso, 600, e2e::kCuerpoY, 1200, e2e::kCuerpoY + 28), 50);
  EXPECT_EQ(notas_en(song()), demo_ + 1);

  ASSERT_TRUE(s_.tecla("s"));
  EXPECT_TRUE(s_.esperar_linea("melvo · save error en " + song().string() + ": ")) << s_.stderr_texto();

  ASSERT_TRUE(cerrojo.cerrar(false));
  ASSERT_TRUE(s_.pedir_cierre());
  const auto fin = s_.esperar_fin(e2e::kLimiteFin);
  ASSERT_TRUE(fin) << fin.error();
  EXPECT_EQ(*fin, 0);
  EXPECT_EQ(notas_en(song()), demo_ + 2) << s_.stderr_texto();
  EXPECT_EQ(s_.stderr_texto().find("al salir"), std::string::npos) << s_.stderr_texto();

  // The next start has both notes.
  abrir_rollo(s_, song(), "reabierto");
  EXPECT_TRUE(s_.esperar_linea("melvo · cargado JSON " + song().string())) << s_.stderr_texto();
  ASSERT_TRUE(s_.tecla("Escape"));
  ASSERT_TRUE(s_.tecla("Escape"));
  ASSERT_TRUE(s_.esperar_fin(e2e::kLimiteFin));
  EXPECT_EQ(notas_en(song()), demo_ + 2);
}

// Writes come back: the window says so once. The folder refuses again and the window is closed:
// the score that could not be written is left in the rescue folder, and stderr says where.
TEST_F(E2eSinPerdidas, AlVolverLoDiceYAlSalirSinEscrituraDejaUnaCopiaDeRescate) {
  Cerrojo cerrojo(carpeta());
  if (cerrojo.razon()) GTEST_SKIP() << *cerrojo.razon();
  abrir_rollo(s_, song(), "rollo");

  ASSERT_TRUE(cerrojo.cerrar(true));
  ASSERT_TRUE(s_.click(kCeldaX, kCeldaY[0]));
  ASSERT_TRUE(s_.esperar_linea("melvo · auto-save error en ")) << s_.stderr_texto();
  ASSERT_TRUE(cerrojo.cerrar(false));
  ASSERT_TRUE(s_.click(kCeldaX, kCeldaY[1]));
  EXPECT_TRUE(s_.esperar_linea("melvo · guardado otra vez → " + song().string())) << s_.stderr_texto();
  EXPECT_TRUE(esperar_notas(song(), demo_ + 2)) << s_.stderr_texto();
  s_.cuadro_quieto("guardado-otra-vez", {}, e2e::kLimite, e2e::kCuerpoY);
  // The first run's toast gone, so that the next one is seen to come anew.
  auto sin_tarjeta = s_.cuadro_cuando("", [](const e2e::Image& img) { return tarjeta(img, kTarjetaDeError) == 0; });
  ASSERT_TRUE(sin_tarjeta) << sin_tarjeta.error();

  ASSERT_TRUE(cerrojo.cerrar(true));
  ASSERT_TRUE(s_.click(kCeldaX, kCeldaY[2]));
  // A new run of failures is said again.
  EXPECT_TRUE(e2e::esperar([&] { return veces(s_.stderr_texto(), "melvo · auto-save error en ") == 2; }))
      << s_.stderr_texto();
  auto aviso = s_.cuadro_cuando("otra-vez-fallido", [](const e2e::Image& img) { return con_tarjeta(img, kTarjetaDeError); });
  ASSERT_TRUE(aviso) << aviso.error();
  ASSERT_TRUE(s_.pedir_cierre());
  const auto fin = s_.esperar_fin(e2e::kLimiteFin);
  ASSERT_TRUE(fin) << fin.error();
  EXPECT_EQ(*fin, 0);
  const fs::path copia = s_.data_home() / "melvo" / "rescate" / "song.json";
  const std::string err = s_.stderr_texto();
  EXPECT_NE(err.find("melvo · al salir no se pudo guardar " + song().string() + ": "), std::string::npos) << err;
  EXPECT_NE(err.find("melvo · copia de rescate → " + copia.string()), std::string::npos) << err;
  EXPECT_EQ(notas_en(copia), demo_ + 3) << err;
  EXPECT_EQ(notas_en(song()), demo_ + 2);
}

// The song's folder and the data folder both refuse writes (a full or read-only home disk): at
// quit the notes that could not be written land in this user's private folder in the temporary
// folder, with the private song's own mode, and stderr says which place refused and where they went.
TEST_F(E2eSinPerdidas, SinCarpetaDeDatosLaCopiaDeRescateVaALaCarpetaTemporalPrivada) {
  const fs::path datos = s_.data_home() / "melvo";
  const fs::path temporal = s_.tmp() / "temporal";
  fs::create_directories(datos);
  fs::create_directories(temporal);
  fs::permissions(song(), fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::replace);
  Cerrojo canciones(carpeta());
  if (canciones.razon()) GTEST_SKIP() << *canciones.razon();
  Cerrojo de_datos(datos);
  if (de_datos.razon()) GTEST_SKIP() << *de_datos.razon();
  abrir_rollo(s_, song(), "rollo", temporal);

  ASSERT_TRUE(canciones.cerrar(true));
  ASSERT_TRUE(de_datos.cerrar(true));
  ASSERT_TRUE(s_.click(kCeldaX, kCeldaY[0]));
  ASSERT_TRUE(s_.esperar_linea("melvo · auto-save error en " + song().string() + ": ")) << s_.stderr_texto();
  ASSERT_TRUE(s_.click(kCeldaX, kCeldaY[1]));
  s_.cuadro_quieto("dos-notas", {}, e2e::kLimite, e2e::kCuerpoY);
  ASSERT_TRUE(s_.pedir_cierre());
  const auto fin = s_.esperar_fin(e2e::kLimiteFin);
  ASSERT_TRUE(fin) << fin.error();
  EXPECT_EQ(*fin, 0);
  const fs::path privada = temporal / ("melvo-rescate-" + std::to_string(::geteuid()));
  const fs::path copia = privada / "song.json";
  const std::string err = s_.stderr_texto();
  EXPECT_NE(err.find("melvo · tampoco se pudo dejar una copia de rescate en " + (datos / "rescate").string() + ": "),
            std::string::npos)
      << err;
  EXPECT_NE(err.find("melvo · copia de rescate → " + copia.string() + "\n"), std::string::npos) << err;
  EXPECT_EQ(notas_en(copia), demo_ + 2) << err;
  EXPECT_EQ(notas_en(song()), demo_);
  struct stat st {};
  ASSERT_EQ(::stat(copia.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u) << "the rescue copy of a private song is private";
  ASSERT_EQ(::lstat(privada.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  EXPECT_EQ(st.st_uid, ::geteuid());
}

// Two windows on one song, each adding notes: neither throws the other's away, and the second
// says in its window where its score went.
TEST(E2eDosVentanas, NingunaSobrescribeLaOtra) {
  e2e::Sesion a("ventana-a");
  e2e::Sesion b("ventana-b");
  ASSERT_FALSE(a.fallo_servidor()) << *a.fallo_servidor();
  ASSERT_FALSE(b.fallo_servidor()) << *b.fallo_servidor();
  const fs::path song = a.tmp() / "song.json";
  const fs::path copia = a.tmp() / "song (2).json";
  ASSERT_TRUE(melvo_app::io::write_score(melvo_app::demo::demo_score(), song));
  const std::size_t demo = notas_en(song);
  abrir_rollo(a, song, "rollo");
  abrir_rollo(b, song, "rollo");
  auto antes = b.cuadro_quieto("", {}, e2e::kLimite, e2e::kCuerpoY);
  ASSERT_TRUE(antes) << antes.error();

  ASSERT_TRUE(a.click(kCeldaX, kCeldaY[0]));
  ASSERT_TRUE(esperar_notas(song, demo + 1)) << a.stderr_texto();

  ASSERT_TRUE(b.click(kCeldaX, kCeldaY[1]));
  EXPECT_TRUE(b.esperar_linea("melvo · " + song.string() + " cambió fuera de esta ventana; no se sobrescribe · "
                              "guardado aparte → " + copia.string()))
      << b.stderr_texto();
  EXPECT_TRUE(esperar_notas(copia, demo + 1)) << b.stderr_texto();
  EXPECT_EQ(notas_en(song), demo + 1);
  // B's window: a warning toast in the corner and a new status on the ruler's row.
  auto aviso = b.cuadro_cuando("guardado-aparte", [](const e2e::Image& img) { return con_tarjeta(img, kTarjetaDeAviso); });
  ASSERT_TRUE(aviso) << aviso.error();
  EXPECT_TRUE(con_tarjeta(*aviso, kTarjetaDeAviso)) << "no warning toast in the corner";
  EXPECT_GT(e2e::distintos_en(*antes, *aviso, 600, e2e::kCuerpoY, 1200, e2e::kCuerpoY + 28), 50);
  // A's window wrote its own file and has nothing to say.
  auto de_a = a.cuadro_quieto("sin-aviso", {}, e2e::kLimite, e2e::kCuerpoY);
  ASSERT_TRUE(de_a) << de_a.error();
  EXPECT_EQ(tarjeta(*de_a, kTarjetaDeAviso), 0);

  // Later notes of each window go to its own file.
  ASSERT_TRUE(a.click(kCeldaX, kCeldaY[2]));
  ASSERT_TRUE(esperar_notas(song, demo + 2)) << a.stderr_texto();
  ASSERT_TRUE(b.click(kCeldaX, kCeldaY[3]));
  ASSERT_TRUE(esperar_notas(copia, demo + 2)) << b.stderr_texto();
  EXPECT_EQ(notas_en(song), demo + 2);

  for (auto* s : {&a, &b}) {
    ASSERT_TRUE(s->pedir_cierre());
    const auto fin = s->esperar_fin(e2e::kLimiteFin);
    ASSERT_TRUE(fin) << fin.error();
    EXPECT_EQ(*fin, 0);
  }
  // Every note is in a file the musician can find: A's two in the song, B's two beside it.
  auto de_song = melvo_app::io::load_score(song);
  auto de_copia = melvo_app::io::load_score(copia);
  ASSERT_TRUE(de_song && de_copia);
  EXPECT_EQ(notas_en(song), demo + 2);
  EXPECT_EQ(notas_en(copia), demo + 2);
  EXPECT_NE(*de_song, *de_copia);
}

}  // namespace
}  // namespace sin_perdidas
