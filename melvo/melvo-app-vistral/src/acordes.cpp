/*
 * Turns the chord panel's actions into changes of its state. aplicar edits the Estado it is given
 * in place and returns an Efecto that tells the caller what to play or render, so no sound is made
 * here. The slot and pattern selections are plain positions that can point past the end, which is
 * why slot edits go through seleccionada and pattern edits through patron_editable, both of which
 * can return null. blip_de_ranura builds the short score for hearing one slot and gives nothing
 * for a position without a slot.
 */
#include "melvo_app_vistral/acordes.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <base/fmt.hpp>
#include <base/num.hpp>
#include <cmath>
#include <cstddef>
#include <dolna_localize/localize.hpp>
#include <limits>
#include <melvo_acordes/patron.hpp>
#include <melvo_acordes/render.hpp>
#include <melvo_core/pitch.hpp>
#include <utility>

namespace melvo_app_vistral::acordes {

namespace ms = melvo_core::score;
namespace pt = melvo_acordes::patron;
using melvo_acordes::paleta::TipoTonalidad;
using melvo_acordes::progresion::Progresion;
using melvo_core::chord::Chord;

namespace {

// Highest valid position in CUALIDADES. Larger positions are clamped to it, so they pick the last
// entry.
constexpr std::uint64_t kUltimaCualidad = CUALIDADES.size() - 1;

// An empty bank gives 0, because size() - 1 would wrap to a huge unsigned value. A result of 0
// therefore does not prove that a pattern exists.
std::uint64_t ultimo_patron(const Banco& banco) { return banco.patrones.empty() ? 0 : banco.patrones.size() - 1; }

// Null when the selection is past the last slot, which includes position 0 of an empty
// progression. The pointer goes into the slot container, so use it before slots are added or
// removed.
Ranura* seleccionada(Estado& e) {
  auto& ranuras = e.cancion.progresion.ranuras;
  return e.ranura_sel < ranuras.size() ? &ranuras[e.ranura_sel] : nullptr;
}

// Copy on edit: a factory pattern is first copied into a new own pattern, which becomes the
// selected one. Only an own pattern inside the bank is ever changed.
pt::Patron* patron_editable(Estado& e) {
  // The selection is updated before the bank is read, since editar may add a pattern and return
  // its position.
  e.patron_sel = e.banco.editar(e.patron_sel);
  // Factory patterns sit below position fabrica. With fabrica 6 and 8 patterns, only 6 and 7 get
  // through.
  if (e.patron_sel < e.banco.fabrica || e.patron_sel >= e.banco.patrones.size()) return nullptr;
  return &e.banco.patrones[e.patron_sel];
}

// The step cycle of the pattern editor: · ↓ ↑ ● 1 2 3 4 and back to ·.
pt::Golpe siguiente_golpe(const pt::Golpe& golpe) {
  // One overload for each kind of step. A kind added to Golpe needs its own place in the cycle
  // here, or std::visit has nothing to call for it.
  struct Paso {
    pt::Golpe operator()(const pt::Silencio&) const { return pt::Rasgueo{pt::Direccion::Abajo}; }
    pt::Golpe operator()(const pt::Rasgueo& r) const {
      if (r.direccion == pt::Direccion::Abajo) return pt::Rasgueo{pt::Direccion::Arriba};
      return pt::Fundamental{};
    }
    pt::Golpe operator()(const pt::Fundamental&) const { return pt::Voz{0}; }
    pt::Golpe operator()(const pt::Voz& v) const {
      // Voices are stored from 0, so the symbols 1 to 4 are the values 0 to 3, and 3 goes on to
      // silence. The sum is an int and needs the cast back.
      if (v.voz < 3) return pt::Voz{static_cast<std::uint8_t>(v.voz + 1)};
      return pt::Silencio{};
    }
  };
  return std::visit(Paso{}, golpe);
}

// Whole numbers as the panel shows them: truncated toward zero, saturating, NaN as 0.
std::int64_t entero(float x) { return base::sat_cast<std::int64_t>(x); }

// Joins several lambdas into one visitor by inheriting the call operator of each, so that
// std::visit picks the branch by the action's type.
template <class... F>
struct Casos : F... {
  using F::operator()...;
};
// Lets Casos{...} deduce its base types from the lambdas, whose types cannot be written out.
template <class... F>
Casos(F...) -> Casos<F...>;

}  // namespace

std::string_view etiqueta_cualidad(ChordQuality calidad) {
  for (const PosicionCualidad& p : CUALIDADES) {
    if (p.calidad == calidad) return p.etiqueta;
  }
  return CUALIDADES[0].etiqueta;  // every quality is in the list
}

// Looks up the palette's chord on the degree first, because the numeral depends on that chord's
// quality as well as on the degree.
std::string grado_romano(const Paleta& paleta, std::uint64_t grado) {
  return melvo_acordes::paleta::romano(grado, paleta.grado(grado).quality);
}

std::string fmt_compases(float compases) {
  const float entero_cercano = std::round(compases);
  if (std::fabs(compases - entero_cercano) < 0.01f) return fmt::format("{}", entero(entero_cercano));
  return base::fmt_fixed(compases, 1);
}

Estado::Estado() : Estado(Cancion::de_arranque(Paleta{})) {}

// banco is built from the member cancion because c has already been moved from. This needs cancion
// declared before banco in Estado, as members are initialised in declaration order.
Estado::Estado(Cancion c) : cancion(std::move(c)), banco(cancion.banco()) {
  patron_sel = std::min<std::uint64_t>(cancion.ajustes.patron, ultimo_patron(banco));
}

std::string Estado::resumen() const {
  const auto& patrones = banco.patrones;
  const std::uint64_t p = cancion.ajustes.patron;
  // A pattern number past the bank shows the first pattern's name, and an empty bank shows no
  // name.
  const std::string patron = p < patrones.size() ? patrones[p].nombre : patrones.empty() ? "" : patrones[0].nombre;
  std::string acordes;
  for (const Ranura& r : cancion.progresion.ranuras) {
    if (!acordes.empty()) acordes += ' ';
    acordes += r.nombre();
  }
  if (cancion.progresion.ranuras.empty()) acordes = dolna_localize::t("melvo-no-chords");
  return fmt::format("{} \u00b7 {} \u00b7 {} bpm \u00b7 {}", cancion.paleta.nombre(), patron,
                     entero(cancion.ajustes.bpm), acordes);
}

// Every branch declares Efecto as its return type because std::visit needs one common type. The
// effect is returned after the change, so a slot position in it refers to the updated progression.
Efecto aplicar(Estado& e, const Accion& accion) {
  namespace a = accion;
  namespace ef = efecto;
  auto& paleta = e.cancion.paleta;
  auto& progresion = e.cancion.progresion;
  auto& ajustes = e.cancion.ajustes;

  return std::visit(
      Casos{
          [&](const a::Tonica& x) -> Efecto {
            // Folds the number into one octave, so 14 becomes 2. Only the palette changes: slots
            // already placed keep their chords, unlike in Transponer, which moves both.
            paleta.tonica = melvo_core::pitch::class_from_semitones(x.tonica % 12u);
            return ef::Ninguno{};
          },
          [&](const a::Modo& x) -> Efecto {
            // Only 1 means minor; any other value gives major.
            paleta.tipo = x.modo == 1 ? TipoTonalidad::Menor : TipoTonalidad::Mayor;
            return ef::Ninguno{};
          },
          [&](const a::Septimas&) -> Efecto {
            paleta.septimas = !paleta.septimas;
            return ef::Ninguno{};
          },
          [&](const a::Cadencia& x) -> Efecto {
            // Replaces the whole progression, so the old selection may no longer exist and returns
            // to the first slot.
            progresion = Progresion::cadencia(paleta, x.indice);
            e.ranura_sel = 0;
            return ef::OirRanura{0};
          },
          [&](const a::Grado& x) -> Efecto {
            e.ranura_sel = progresion.agregar(paleta.grado(x.grado));
            return ef::OirRanura{e.ranura_sel};
          },
          [&](const a::PaletaLibre&) -> Efecto {
            e.paleta_libre = !e.paleta_libre;
            return ef::Ninguno{};
          },
          [&](const a::Cualidad& x) -> Efecto {
            e.cualidad = std::min(x.posicion, kUltimaCualidad);
            return ef::Ninguno{};
          },
          [&](const a::Raiz& x) -> Efecto {
            // The quality is clamped again at the point of use, which keeps the table access in
            // range whatever e.cualidad holds.
            const Chord acorde{melvo_core::pitch::class_from_semitones(static_cast<unsigned>(x.raiz % 12)),
                               CUALIDADES[std::min(e.cualidad, kUltimaCualidad)].calidad};
            e.ranura_sel = progresion.agregar(acorde);
            return ef::OirRanura{e.ranura_sel};
          },
          [&](const a::Seleccionar& x) -> Efecto {
            // Stored without a range check. For a position past the slots, seleccionada gives null
            // and blip_de_ranura gives nullopt.
            e.ranura_sel = x.ranura;
            return ef::OirRanura{x.ranura};
          },
          [&](const a::Quitar&) -> Efecto {
            progresion.quitar(e.ranura_sel);
            const std::size_t n = progresion.ranuras.size();
            // Keeps the position, so the following slot becomes selected. Removing the last of
            // four slots leaves n = 3 and moves the selection from 3 to 2. Zero slots are handled
            // apart because n - 1 would wrap.
            e.ranura_sel = n == 0 ? 0 : std::min<std::uint64_t>(e.ranura_sel, n - 1);
            return ef::Ninguno{};
          },
          [&](const a::Duplicar&) -> Efecto {
            if (const auto copia = progresion.duplicar(e.ranura_sel)) e.ranura_sel = *copia;
            return ef::Ninguno{};
          },
          [&](const a::Mover& x) -> Efecto {
            // The target is a 32-bit position: anything outside 0 … 2³¹ − 1 moves nothing, and
            // `mover` itself refuses positions past the slots.
            if (e.ranura_sel > static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max())) {
              return ef::Ninguno{};
            }
            // Signed arithmetic makes a left move of the first slot -1, which the next check
            // rejects, instead of a huge unsigned position.
            const std::int64_t destino = static_cast<std::int64_t>(e.ranura_sel) + x.desplazamiento;
            if (destino < 0 || destino > std::numeric_limits<std::int32_t>::max()) return ef::Ninguno{};
            // The selection follows the slot only when the move took place.
            if (progresion.mover(e.ranura_sel, static_cast<std::size_t>(destino))) {
              e.ranura_sel = static_cast<std::uint64_t>(destino);
            }
            return ef::Ninguno{};
          },
          [&](const a::Compases& x) -> Efecto {
            if (Ranura* r = seleccionada(e)) r->compases = base::fclamp(r->compases + x.paso, 0.5f, 8.0f);
            return ef::Ninguno{};
          },
          [&](const a::Octava& x) -> Efecto {
            if (Ranura* r = seleccionada(e)) {
              // Widened to 64 bits before the step is added, then held within 1 to 7, so narrowing
              // back to 32 bits loses nothing.
              r->octava = static_cast<std::int32_t>(std::clamp<std::int64_t>(std::int64_t{r->octava} + x.paso, 1, 7));
            }
            return ef::OirRanura{e.ranura_sel};
          },
          [&](const a::Inversion& x) -> Efecto {
            if (Ranura* r = seleccionada(e)) {
              const std::size_t n = r->acorde.voice_count();
              // The highest inversion is one less than the number of voices: a three-voice chord
              // allows 0, 1 and 2. A chord with one voice or none stays at 0.
              const std::int64_t tope = n <= 1 ? 0 : static_cast<std::int64_t>(n - 1);
              r->inversion =
                  static_cast<std::uint8_t>(std::clamp<std::int64_t>(std::int64_t{r->inversion} + x.paso, 0, tope));
            }
            return ef::OirRanura{e.ranura_sel};
          },
          [&](const a::CiclarRitmo&) -> Efecto {
            // Cycles from following the song through each pattern and back. With three patterns
            // the order is none, 0, 1, 2, none. patron_sel moves along so that the editor shows
            // the slot's pattern, but it stays on the last one when the slot returns to the
            // song's.
            Ranura* r = seleccionada(e);
            if (!r) {
              e.patron_sel = 0;
            } else if (!r->patron) {
              r->patron = 0;
              e.patron_sel = 0;
            } else if (*r->patron < ultimo_patron(e.banco)) {
              r->patron = *r->patron + 1;
              e.patron_sel = *r->patron;
            } else {
              r->patron.reset();  // past the last pattern the slot follows the song again
            }
            return ef::Ninguno{};
          },
          [&](const a::RitmoDeCancion&) -> Efecto {
            ajustes.patron = e.patron_sel;
            return ef::Ninguno{};
          },
          [&](const a::ElegirRitmo& x) -> Efecto {
            e.patron_sel = std::min(x.indice, ultimo_patron(e.banco));
            return ef::Ninguno{};
          },
          [&](const a::NuevoRitmo&) -> Efecto {
            e.patron_sel = e.banco.agregar(pt::Patron::vacio("Mi ritmo", 8));
            return ef::Ninguno{};
          },
          [&](const a::CiclarPaso& x) -> Efecto {
            // The step is checked against the pattern that patron_editable returns, since that is
            // the one about to change.
            if (pt::Patron* p = patron_editable(e); p && x.paso < p->pasos.size()) {
              auto& golpe = p->pasos[x.paso].golpe;
              golpe = siguiente_golpe(golpe);
            }
            return ef::Ninguno{};
          },
          [&](const a::Pasos& x) -> Efecto {
            if (pt::Patron* p = patron_editable(e)) p->redimensionar(x.pasos);
            return ef::Ninguno{};
          },
          [&](const a::Rotar& x) -> Efecto {
            if (pt::Patron* p = patron_editable(e)) p->rotar(x.pasos);
            return ef::Ninguno{};
          },
          [&](const a::Limpiar&) -> Efecto {
            if (pt::Patron* p = patron_editable(e)) {
              // Resets the strokes alone; the number of steps and the strum width stay.
              for (pt::Paso& paso : p->pasos) paso.golpe = pt::Silencio{};
            }
            return ef::Ninguno{};
          },
          [&](const a::HacerMio&) -> Efecto {
            // Called just for its copy on edit; the returned pointer is not needed.
            patron_editable(e);
            return ef::Ninguno{};
          },
          [&](const a::Rasgueo& x) -> Efecto {
            if (pt::Patron* p = patron_editable(e))
              p->ancho_rasgueo = base::fclamp(p->ancho_rasgueo + x.paso, 0.0f, 0.9f);
            return ef::Ninguno{};
          },
          [&](const a::Tempo& x) -> Efecto {
            ajustes.bpm = base::fclamp(ajustes.bpm + x.paso, 30.0f, 240.0f);
            return ef::Ninguno{};
          },
          [&](const a::Metrica& x) -> Efecto {
            // The render divides bars by this; the panel only ever sends 3 and 4.
            if (std::isfinite(x.beats_por_compas) && x.beats_por_compas > 0.0f)
              ajustes.beats_por_compas = x.beats_por_compas;
            return ef::Ninguno{};
          },
          [&](const a::Swing& x) -> Efecto {
            ajustes.swing = base::fclamp(ajustes.swing + x.paso, 0.0f, 0.45f);
            return ef::Ninguno{};
          },
          [&](const a::Bajo&) -> Efecto {
            ajustes.bajo = !ajustes.bajo;
            return ef::Ninguno{};
          },
          [&](const a::Bateria&) -> Efecto {
            ajustes.bateria = !ajustes.bateria;
            return ef::Ninguno{};
          },
          [&](const a::Transponer& x) -> Efecto {
            progresion.transponer(x.semitonos);
            const std::int64_t tonica = melvo_core::pitch::class_value(paleta.tonica);
            // The remainder keeps the sign of its left side, so 12 is added and the remainder
            // taken again. Tonic 1 moved by -2 gives -1, then 11.
            const std::int64_t nueva = ((tonica + x.semitonos) % 12 + 12) % 12;
            paleta.tonica = melvo_core::pitch::class_from_semitones(static_cast<unsigned>(nueva));
            return ef::Ninguno{};
          },
          [&](const a::Repetir&) -> Efecto {
            progresion.repetir(2);
            return ef::Ninguno{};
          },
          [&](const a::Tocar&) -> Efecto { return ef::TocarProgresion{}; },
          [&](const a::AlPianoRoll&) -> Efecto { return ef::Renderizar{}; },
      },
      accion);
}

std::optional<ms::Score> blip_de_ranura(std::span<const Ranura> ranuras, std::uint64_t i) {
  if (i >= ranuras.size()) return std::nullopt;
  const auto voces = melvo_acordes::render::voces_de(ranuras[i]);
  // A slot without voices gives no score at all rather than one with an empty track.
  if (voces.empty()) return std::nullopt;
  ms::Track track;
  track.name = "Acordes";
  for (std::size_t k = 0; k < voces.size(); ++k) {
    // Each voice is placed 0.03 after the one before, at 0, 0.03, 0.06 and so on, which spreads
    // the chord slightly.
    track.add(ms::ScoreNote::make(voces[k].value, static_cast<float>(k) * 0.03f, 1.0f, 96));
  }
  ms::Score score;
  // The preview has its own fixed tempo, independent of ajustes.bpm.
  score.tempo_bpm = 120.0f;
  score.add_track(std::move(track));
  return score;
}

}  // namespace melvo_app_vistral::acordes
