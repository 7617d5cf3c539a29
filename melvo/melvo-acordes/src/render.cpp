/*
 * Renders a progression into a score with a chord track and optional bass and drums. render
 * converts slot starts and lengths from bars to beats, then passes them with the slot's voices to
 * the chord and bass helpers, which write through poner. One step budget is shared by the chord
 * strokes of all slots. Drums are generated separately for the whole length, not slot by slot.
 */
#include "melvo_acordes/render.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <type_traits>

#include <base/num.hpp>
#include <melvo_genesis/rhythm.hpp>
#include <melvo_genesis/rng.hpp>

namespace melvo_acordes::render {

using melvo_core::score::ScoreNote;
using melvo_core::score::Track;
using patron::Direccion;
using patron::Fundamental;
using patron::Patron;
using patron::Rasgueo;
using patron::Silencio;
using patron::Voz;

namespace {

constexpr float kEpsilon = std::numeric_limits<float>::epsilon();  // 1.1920929e-7
// Floor for stroke lengths, in beats, so a cut or delayed note keeps some duration.
constexpr float kMinLargo = 0.05f;

std::uint8_t velocidad_menos(std::uint8_t v, std::uint64_t k) {
  // Takes 3 off per position in the strum: 96 at k = 2 gives 90. Limiting k and clamping the
  // result keep the narrowing cast within 1 to 127.
  const std::int64_t x = std::int64_t{v} - 3 * static_cast<std::int64_t>(std::min<std::uint64_t>(k, 1000));
  return static_cast<std::uint8_t>(std::clamp<std::int64_t>(x, 1, 127));
}

// Adds a note unless its start is not finite or lies at or past the end of what is rendered; a
// note reaching past that end is cut there.
void poner(Track& track, Pitch pitch, float start, float largo, std::uint8_t velocidad) {
  if (!std::isfinite(start) || !(start < kMaxBeats)) return;
  const float duracion = base::fmin(largo, kMaxBeats - start);
  track.add(ScoreNote::make(pitch.value, start, duracion, velocidad));
}

// The slot's own pattern wins over the one in the settings, and an index outside the bank selects
// pattern 0. An empty bank gives nullptr, which leaves the slot without strokes but still lets the
// bass play.
const Patron* patron_de(const progresion::Ranura& r, const banco::Banco& banco, const Ajustes& a) {
  if (banco.patrones.empty()) return nullptr;
  const std::uint64_t indice = r.patron.value_or(a.patron);
  return &banco.patrones[indice < banco.patrones.size() ? static_cast<std::size_t>(indice) : 0];
}

// The chord strokes of one slot starting at O and ending at X (already cut to kMaxBeats).
void acordes_de_ranura(Track& track, const Patron& pat, const std::vector<Pitch>& v, float F, float s,
                       float O, float P, float X, std::uint64_t& presupuesto) {
  const std::size_t n = v.size();
  const std::size_t Q = pat.pasos.size();
  // A pattern without steps plays like one silent step.
  if (n == 0 || Q == 0) return;
  const float R = F / static_cast<float>(Q);
  // A pattern spans one bar, so R is a bar divided by its steps. With F = 4, 8 steps and P = 6, R
  // is 0.5 and N is 12, which plays the pattern one and a half times. Very short slots still get
  // one step.
  const std::uint64_t N = std::max<std::uint64_t>(base::round_cast<std::uint64_t>(P / R), 1);
  const float W = s * R;
  const float D = base::fmax(pat.ancho_rasgueo, 0.0f) * R;

  for (std::uint64_t l = 0; l < N && presupuesto > 0; ++l) {
    // Silent steps are charged too, which bounds the loop's work and not just the note count.
    --presupuesto;
    const patron::Paso& paso = pat.pasos[static_cast<std::size_t>(l % Q)];
    if (std::holds_alternative<Silencio>(paso.golpe)) continue;
    float t = static_cast<float>(l) * R + O;
    if (l % 2 == 1) t += W;
    // Breaking is enough because swing delays odd steps by less than half a step, so later strokes
    // cannot start earlier than this one.
    if (!(t < X)) break;
    // Ends the stroke at the slot's end, except that the minimum length may carry it slightly
    // past.
    const float d = base::fmax(base::fmin(paso.largo * R, X - t), kMinLargo);
    std::visit(
        [&](const auto& g) {
          using G = std::decay_t<decltype(g)>;
          if constexpr (std::is_same_v<G, Rasgueo>) {
            for (std::size_t k = 0; k < n; ++k) {
              // j is the place in the strum order. The voices are sorted low to high, so Arriba
              // gives the highest one j = 0, while a down stroke begins at the lowest.
              const std::size_t j = g.direccion == Direccion::Arriba ? n - 1 - k : k;
              const float tk = t + static_cast<float>(j) * D;
              // Skips instead of breaking: in an up stroke j falls as k grows, so the next voices
              // start earlier and may still fit.
              if (!(tk < X)) continue;
              // Later voices get shorter, so the strummed notes end together at t + d unless the
              // minimum length applies.
              poner(track, v[k], tk, base::fmax(t + d - tk, kMinLargo), velocidad_menos(paso.velocidad, j));
            }
          } else if constexpr (std::is_same_v<G, Voz>) {
            // Wraps voices the chord lacks: index 4 on a three-note chord plays v[1].
            poner(track, v[g.voz % n], t, d, paso.velocidad);
          } else if constexpr (std::is_same_v<G, Fundamental>) {
            poner(track, v[0], t, d, paso.velocidad);
          }
        },
        paso.golpe);
  }
}

void bajo_de_ranura(Track& track, const progresion::Ranura& r, const std::vector<Pitch>& v, float F, float O,
                    float P) {
  std::optional<Pitch> p;
  // Widened to 64 bits because subtracting 2 from the lowest 32-bit octave would overflow.
  const std::int64_t octava = std::int64_t{r.octava} - 2;
  if (octava >= std::numeric_limits<std::int32_t>::min()) {
    p = Pitch::from_class_octave(r.acorde.root, static_cast<std::int32_t>(octava));
  }
  if (!p) {
    if (v.empty()) return;
    // Without a valid pitch two octaves down, the lowest chord voice serves as the bass.
    p = v[0];
  }
  // A slot of at least one bar plays the root, then the fifth from its midpoint: for F = 4 and P =
  // 4, two beats each. Shorter slots hold the root.
  if (P >= F) {
    poner(track, *p, O, base::fmin(P / 2.0f, F / 2.0f), 96);
    // Seven semitones up is the fifth; past 127, the top MIDI note, the root repeats.
    const Pitch quinta = p->value + 7 > 127 ? *p : Pitch{static_cast<std::uint8_t>(p->value + 7)};
    poner(track, quinta, O + P / 2.0f, P - P / 2.0f, 84);
  } else {
    poner(track, *p, O, P, 96);
  }
}

}  // namespace

std::vector<Pitch> voces_de(const progresion::Ranura& ranura) {
  std::vector<Pitch> v = ranura.acorde.voicing(ranura.octava);
  // At most four inversions are applied, each raising the front note an octave: 60 64 67 becomes
  // 64 67 72.
  const unsigned k = std::min<unsigned>(ranura.inversion, 4);
  for (unsigned i = 0; i < k && !v.empty(); ++i) {
    const Pitch e = v.front();
    if (e.value + 12 > 127) break;
    v.erase(v.begin());
    v.push_back(Pitch{static_cast<std::uint8_t>(e.value + 12)});
  }
  // Needed because a raised note can land below a wide chord's top: 60 64 67 74 becomes 64 67 74
  // 72 before sorting. Strum order and the v[0] fallback rely on ascending pitches.
  std::sort(v.begin(), v.end());
  return v;
}

Score render(const progresion::Progresion& progresion, const banco::Banco& banco, const Ajustes& ajustes) {
  Score score;
  score.tempo_bpm = std::isfinite(ajustes.bpm) ? base::fmax(ajustes.bpm, 1.0f) : 100.0f;

  const float F = base::fmax(ajustes.beats_por_compas, 1.0f);
  // Staying under 0.5 keeps a swung step ahead of the one after it.
  const float s = base::fclamp(ajustes.swing, 0.0f, 0.49f);
  const std::vector<float> inicios = progresion.inicios();

  Track acordes;
  acordes.name = "Acordes";
  Track bajo;
  bajo.name = "Bajo";
  std::uint64_t presupuesto = kMaxPasos;

  for (std::size_t i = 0; i < progresion.ranuras.size(); ++i) {
    const progresion::Ranura& r = progresion.ranuras[i];
    const float O = inicios[i] * F;
    // The floor keeps P positive for slots with a zero or negative length.
    const float P = base::fmax(r.compases, 0.05f) * F;
    // Nothing of a slot that starts nowhere or after the end of what is rendered.
    if (!std::isfinite(O) || !(O < kMaxBeats)) continue;
    const float X = base::fmin(O + P, kMaxBeats);
    const std::vector<Pitch> v = voces_de(r);
    if (const Patron* pat = patron_de(r, banco, ajustes)) {
      acordes_de_ranura(acordes, *pat, v, F, s, O, P, X, presupuesto);
    }
    if (ajustes.bajo) bajo_de_ranura(bajo, r, v, F, O, P);
  }

  score.add_track(std::move(acordes));
  // The chord track goes in even when empty, the bass just when it has notes.
  if (ajustes.bajo && !bajo.notes.empty()) score.add_track(std::move(bajo));

  // Drums are added just for four-beat bars, compared with a tolerance because F is a float.
  if (ajustes.bateria && std::fabs(F - 4.0f) < kEpsilon) {
    const float total = std::ceil(progresion.compases());
    std::uint64_t c = base::sat_cast<std::uint64_t>(base::fmax(total, 1.0f));
    // A part bar counts as whole, so 3.5 bars ask for 4. The cap then keeps the count within
    // kMaxBeats at four beats per bar.
    c = std::min<std::uint64_t>(c, static_cast<std::uint64_t>(kMaxBeats / 4.0f));
    melvo_genesis::brief::Brief b;
    b.bars = c;
    b.seed = 1;
    b.tempo_bpm = ajustes.bpm;
    b.root = melvo_core::pitch::PitchClass::C;
    b.mood = melvo_genesis::brief::Mood::Bright;
    b.style = ajustes.estilo;
    b.parts = melvo_genesis::brief::Parts{true, true, true, true};
    b.scale = melvo_genesis::brief::ScaleKind::Major;
    // semilla reaches the drums through this generator; b.seed stays at 1.
    melvo_genesis::rng::Rng generador(ajustes.semilla);
    Track drums = melvo_genesis::rhythm::drum_section(b, c, 0, 1.0f, false, false, false, generador);
    if (!drums.notes.empty()) score.add_track(std::move(drums));
  }
  return score;
}

}  // namespace melvo_acordes::render
