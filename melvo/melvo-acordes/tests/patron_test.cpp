/*
 * Checks step patterns and the bank that stores them. A Patron holds a name, a strum width and a
 * list of steps, each with a stroke, a velocity and a length. A Banco keeps factory patterns first
 * and user patterns after them, with fabrica marking the boundary. Editing a factory entry yields
 * a renamed copy appended at the end, while user entries are edited in place.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "melvo_acordes/banco.hpp"
#include "melvo_acordes/patron.hpp"

namespace {

using namespace melvo_acordes::patron;
using melvo_acordes::banco::Banco;
using melvo_acordes::banco::de_fabrica;

// The editor's symbols plus velocity/length, one text per step: "↓108/2".
std::string pasos_texto(const Patron& p) {
  std::string out;
  for (const Paso& s : p.pasos) {
    if (!out.empty()) out += ' ';
    // The whole step is compared, not just its stroke, so only a rest with the default velocity 96
    // and length 1 prints as S; another rest would show its symbol and numbers.
    if (s == paso_silencioso()) {
      out += 'S';
      continue;
    }
    char buf[32];
    // Voice symbols are digits too, so 192/3 reads as symbol 1, velocity 92, length 3.
    std::snprintf(buf, sizeof buf, "%u/%g", unsigned{s.velocidad}, double{s.largo});
    out += simbolo(s.golpe) + buf;
  }
  return out;
}

TEST(Fabrica, TheElevenPatterns) {
  const std::vector<Patron> f = de_fabrica();
  ASSERT_EQ(f.size(), 11u);
  struct Fila {
    const char* nombre;
    float ancho;
    const char* pasos;
  };
  const Fila filas[] = {
      {"Redonda", 0.1f, "↓88/8 S S S S S S S"},
      {"Negras", 0.06f, "↓104/2 S ↓88/2 S ↓96/2 S ↓88/2 S"},
      {"Rasgueo pop", 0.18f, "↓108/2 S ↓96/1 ↑78/1 S ↑78/1 ↓100/1 ↑76/1"},
      {"Rasgueo folk", 0.2f, "↓110/4 S S S ↓94/2 S ↑74/2 S S S ↑74/2 S ↓100/2 S ↑72/2 S"},
      {"Pum-chas", 0.08f, "●104/2 S ↓90/1.5 S ●96/2 S ↓90/1.5 S"},
      {"Arpegio sube", 0.0f, "192/3 284/3 388/3 482/3 190/3 282/3 386/3 480/3"},
      {"Arpegio baja", 0.0f, "492/3 384/3 288/3 182/3 490/3 382/3 286/3 180/3"},
      {"Arpegio alterno", 0.0f, "●96/4 380/2 284/2 378/2 ●92/4 480/2 284/2 378/2"},
      {"Contratiempo", 0.1f, "S ↑96/0.5 S ↑88/0.5 S ↑96/0.5 S ↑88/0.5"},
      {"Bossa", 0.06f, "↓96/3 S S ↓84/3 S S ↓90/4 S S S ↓84/2 S ↓88/2 S S S"},
      {"Vals", 0.1f, "●100/2 S ↓84/1.5 S ↓80/1.5 S"},
  };
  for (std::size_t i = 0; i < 11; ++i) {
    EXPECT_EQ(f[i].nombre, filas[i].nombre) << i;
    EXPECT_EQ(f[i].ancho_rasgueo, filas[i].ancho) << i;
    EXPECT_EQ(pasos_texto(f[i]), filas[i].pasos) << i;
  }
  EXPECT_EQ(f[3].pasos.size(), 16u);
  EXPECT_EQ(f[10].pasos.size(), 6u);
}

TEST(Patron, Symbols) {
  EXPECT_EQ(simbolo(Silencio{}), "\u00b7");
  EXPECT_EQ(simbolo(Rasgueo{Direccion::Abajo}), "\u2193");
  EXPECT_EQ(simbolo(Rasgueo{Direccion::Arriba}), "\u2191");
  EXPECT_EQ(simbolo(Voz{0}), "1");
  EXPECT_EQ(simbolo(Voz{3}), "4");
  // Voz counts from zero and the symbol from one; 255 must give 256, so the addition cannot wrap
  // at eight bits.
  EXPECT_EQ(simbolo(Voz{255}), "256");
  EXPECT_EQ(simbolo(Fundamental{}), "\u25cf");
}

TEST(Patron, Attacks) {
  const std::vector<Patron> f = de_fabrica();
  EXPECT_EQ(f[8].ataques(), 4u);  // Contratiempo
  EXPECT_EQ(f[0].ataques(), 1u);  // Redonda
  EXPECT_EQ(f[3].ataques(), 6u);  // Rasgueo folk
  EXPECT_EQ(f[5].ataques(), 8u);
}

TEST(Patron, BuildEmptyAndFrom) {
  // A pattern built here keeps at least one step, so a length of 0 still yields a single rest.
  // Creation does not cap 200, unlike redimensionar, which stops at 64.
  EXPECT_EQ(Patron::vacio("x", 0).pasos, std::vector<Paso>{paso_silencioso()});
  const Patron grande = Patron::vacio("x", 200);
  EXPECT_EQ(grande.pasos.size(), 200u);
  EXPECT_EQ(grande.ancho_rasgueo, 0.18f);
  EXPECT_EQ(grande.nombre, "x");
  const Patron desde = Patron::desde("y", 0.3f, {});
  EXPECT_EQ(desde.pasos, std::vector<Paso>{paso_silencioso()});
  EXPECT_EQ(desde.ancho_rasgueo, 0.3f);
  const Paso s = paso_silencioso();
  EXPECT_TRUE(std::holds_alternative<Silencio>(s.golpe));
  EXPECT_EQ(s.velocidad, 96);
  EXPECT_EQ(s.largo, 1.0f);
}

TEST(Patron, Resize) {
  Patron p = de_fabrica()[2];
  const std::vector<Paso> ocho = p.pasos;
  // Growing appends default rests after the existing steps; shrinking cuts from the end, and zero
  // is raised to one so that the first step survives.
  p.redimensionar(12);
  ASSERT_EQ(p.pasos.size(), 12u);
  EXPECT_TRUE(std::equal(ocho.begin(), ocho.end(), p.pasos.begin()));
  for (std::size_t i = 8; i < 12; ++i) EXPECT_EQ(p.pasos[i], paso_silencioso());
  p.redimensionar(3);
  EXPECT_EQ(p.pasos, std::vector<Paso>(ocho.begin(), ocho.begin() + 3));
  p.redimensionar(0);
  EXPECT_EQ(p.pasos, std::vector<Paso>(ocho.begin(), ocho.begin() + 1));
  p.redimensionar(100);
  EXPECT_EQ(p.pasos.size(), 64u);
}

TEST(Patron, Rotate) {
  Patron p = Patron::vacio("r", 4);
  for (std::uint8_t i = 0; i < 4; ++i) p.pasos[i].golpe = Voz{i};  // A B C D
  auto orden = [](const Patron& x) {
    std::string s;
    for (const Paso& paso : x.pasos) s += static_cast<char>('A' + std::get<Voz>(paso.golpe).voz);
    return s;
  };
  Patron r = p;
  // A positive turn moves steps to the right, with the last one coming round to the front; 5 on
  // four steps acts as 1.
  r.rotar(1);
  EXPECT_EQ(orden(r), "DABC");
  r = p;
  r.rotar(-1);
  EXPECT_EQ(orden(r), "BCDA");
  r = p;
  r.rotar(5);
  EXPECT_EQ(orden(r), "DABC");
  r = p;
  // The smallest 32-bit value has no positive counterpart, so the shift must be reduced without
  // negating it first.
  r.rotar(std::numeric_limits<std::int32_t>::min());  // -2^31 ≡ 0 (mod 4)
  EXPECT_EQ(orden(r), "ABCD");
  // Direct initialisation bypasses the one-step minimum of vacio; rotating must then avoid a
  // modulo by zero.
  Patron vacio{"v", 0.0f, {}};
  vacio.rotar(3);
  EXPECT_TRUE(vacio.pasos.empty());
}

TEST(Patron, SetVelocity) {
  Patron p = Patron::vacio("v", 2);
  // Velocities are clamped to the range 1 to 127, while a bad index is ignored.
  p.set_velocidad(0, 0);
  p.set_velocidad(1, 200);
  p.set_velocidad(2, 50);  // out of range: nothing
  EXPECT_EQ(p.pasos[0].velocidad, 1);
  EXPECT_EQ(p.pasos[1].velocidad, 127);
  p.set_velocidad(1, 64);
  EXPECT_EQ(p.pasos[1].velocidad, 64);
  EXPECT_EQ(p.pasos.size(), 2u);
}

TEST(Banco, FreshBank) {
  const Banco b = Banco::nuevo();
  EXPECT_EQ(b.patrones.size(), 11u);
  EXPECT_EQ(b.fabrica, 11u);
  EXPECT_EQ(b, Banco{});
  EXPECT_TRUE(b.propios().empty());
  EXPECT_TRUE(b.guardado().propios.empty());
}

TEST(Banco, AddRenamesToAFreeName) {
  Banco b;
  EXPECT_EQ(b.agregar(Patron::vacio("Bossa", 4)), 11u);
  EXPECT_EQ(b.agregar(Patron::vacio("Bossa", 4)), 12u);
  EXPECT_EQ(b.agregar(Patron::vacio("Mi ritmo", 8)), 13u);
  EXPECT_EQ(b.patrones[11].nombre, "Bossa 2");
  EXPECT_EQ(b.patrones[12].nombre, "Bossa 3");
  EXPECT_EQ(b.patrones[13].nombre, "Mi ritmo");
  EXPECT_EQ(b.propios().size(), 3u);
  EXPECT_EQ(b.guardado().propios, b.propios());
}

TEST(Banco, FreeNameGivesUpAfter998) {
  std::vector<Patron> lista{Patron::vacio("n", 1)};
  EXPECT_EQ(Banco::nombre_libre(lista, "m"), "m");
  EXPECT_EQ(Banco::nombre_libre(lista, "n"), "n 2");
  // With n and n 2 to n 997 taken, n 998 is the last candidate; once that is taken too, the wanted
  // name comes back unchanged, as a duplicate.
  for (int j = 2; j <= 997; ++j) lista.push_back(Patron::vacio("n " + std::to_string(j), 1));
  EXPECT_EQ(Banco::nombre_libre(lista, "n"), "n 998");
  lista.push_back(Patron::vacio("n 998", 1));
  EXPECT_EQ(Banco::nombre_libre(lista, "n"), "n");
}

TEST(Banco, CopyOnEdit) {
  Banco b;
  EXPECT_EQ(b.editar(30), 10u);  // no user patterns: the last index, nothing copied
  EXPECT_EQ(b.patrones.size(), 11u);

  EXPECT_EQ(b.editar(0), 11u);
  EXPECT_EQ(b.patrones[11].nombre, "Redonda 2");
  EXPECT_EQ(b.patrones[11].pasos, b.patrones[0].pasos);
  EXPECT_EQ(b.patrones[11].ancho_rasgueo, b.patrones[0].ancho_rasgueo);
  EXPECT_EQ(b.patrones[0], de_fabrica()[0]);

  // The returned index is the one to go on editing: asking for factory index 1 again makes a
  // second copy instead of reusing the first.
  EXPECT_EQ(b.editar(1), 12u);
  EXPECT_EQ(b.editar(1), 13u);
  EXPECT_EQ(b.patrones[12].nombre, "Negras 2");
  EXPECT_EQ(b.patrones[13].nombre, "Negras 3");

  Banco dos;
  dos.agregar(Patron::vacio("a", 2));
  dos.agregar(Patron::vacio("b", 2));
  // A user pattern is edited in place, and 30 is clamped to the last entry, 12, so neither call
  // grows the bank.
  EXPECT_EQ(dos.editar(11), 11u);
  EXPECT_EQ(dos.editar(30), 12u);
  EXPECT_EQ(dos.patrones.size(), 13u);

  // With no patterns there is no last entry to clamp to; the 0 returned is then not a valid index.
  Banco sin_nada{{}, 11};
  EXPECT_EQ(sin_nada.editar(4), 0u);
  EXPECT_TRUE(sin_nada.patrones.empty());
}

TEST(Banco, RemoveOnlyUserPatterns) {
  Banco b;
  EXPECT_FALSE(b.quitar(3));
  EXPECT_FALSE(b.quitar(11));
  b.agregar(Patron::vacio("a", 1));
  b.agregar(Patron::vacio("b", 1));
  EXPECT_TRUE(b.quitar(11));
  EXPECT_EQ(b.patrones.size(), 12u);
  // Later entries slide down after a removal: b moves from 12 to 11, so an index held from before
  // no longer fits.
  EXPECT_EQ(b.patrones[11].nombre, "b");
  EXPECT_TRUE(b.quitar(11));
  EXPECT_EQ(b.patrones.size(), 11u);
  EXPECT_FALSE(b.quitar(0));
  EXPECT_EQ(b, Banco::nuevo());
}

TEST(Banco, WithOwnPatternsKeepsTheirNames) {
  // Unlike agregar, this path keeps duplicates, even of a factory name, so names cannot serve as
  // unique keys.
  const Banco b = Banco::con_propios({Patron::vacio("Redonda", 2), Patron::vacio("Redonda", 3)});
  ASSERT_EQ(b.patrones.size(), 13u);
  EXPECT_EQ(b.patrones[11].nombre, "Redonda");
  EXPECT_EQ(b.patrones[12].nombre, "Redonda");
  EXPECT_EQ(b.propios().size(), 2u);
  EXPECT_EQ(b.propios()[1].pasos.size(), 3u);
}

}  // namespace
