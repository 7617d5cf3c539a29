#pragma once
// The chord-song panel's own state and messages: the song being built, the pattern bank it edits,
// the selected slot and pattern and the free palette's chord quality; `aplicar` applies one panel
// action and says what the application has to do next (audition a slot, play the progression,
// render the song). Everything here is pure and runs on the UI thread.
#include <array>
#include <cstdint>
#include <melvo_acordes/banco.hpp>
#include <melvo_acordes/cancion.hpp>
#include <melvo_acordes/paleta.hpp>
#include <melvo_acordes/progresion.hpp>
#include <melvo_core/chord.hpp>
#include <melvo_core/score.hpp>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>

namespace melvo_app_vistral::acordes {

using melvo_acordes::banco::Banco;
using melvo_acordes::cancion::Cancion;
using melvo_acordes::paleta::Paleta;
using melvo_acordes::progresion::Ranura;
using melvo_core::chord::ChordQuality;

// ---- the panel's chord qualities -------------------------------------------------------------

struct PosicionCualidad {
  std::string_view etiqueta;
  ChordQuality calidad;
};

// The free palette's qualities by position: 0–8 form the first row of the panel, 9–16 the second.
inline constexpr std::array<PosicionCualidad, 17> CUALIDADES = {{
    {"may", ChordQuality::Major},
    {"m", ChordQuality::Minor},
    {"7", ChordQuality::Dominant7},
    {"m7", ChordQuality::Minor7},
    {"maj7", ChordQuality::Major7},
    {"sus2", ChordQuality::Sus2},
    {"sus4", ChordQuality::Sus4},
    {"6", ChordQuality::Sixth},
    {"m6", ChordQuality::MinorSixth},
    {"add9", ChordQuality::Add9},
    {"9", ChordQuality::Dominant9},
    {"m9", ChordQuality::Minor9},
    {"5", ChordQuality::Power5},
    {"dim", ChordQuality::Diminished},
    {"dim7", ChordQuality::Diminished7},
    {"m7b5", ChordQuality::HalfDiminished},
    {"aug", ChordQuality::Augmented},
}};

// The quality's short label in the panel ("may", "m", "7" …).
std::string_view etiqueta_cualidad(ChordQuality calidad);

// The Roman numeral of a degree of the palette, styled by the palette's own chord on it.
std::string grado_romano(const Paleta& paleta, std::uint64_t grado);

// A slot length in bars: the whole number when within 0.01 of one ("2" for 2.004), else one
// decimal ("1.5").
std::string fmt_compases(float compases);

// ---- state -----------------------------------------------------------------------------------

struct Estado {
  Cancion cancion;
  Banco banco;                   // factory patterns, then the user's own while the panel is open
  std::uint64_t ranura_sel = 0;  // may lie past the slots: no slot selected
  std::uint64_t patron_sel = 0;  // index into `banco`
  std::uint64_t cualidad = 0;    // position in CUALIDADES
  bool paleta_libre = false;

  // The starting song: cadence preset 0 in C major without sevenths.
  Estado();
  // The state for a song (read from the chord-song file or a starting song): its bank, slot 0,
  // the song's default pattern limited to the bank's last index, quality 0, diatonic palette.
  explicit Estado(Cancion cancion);

  // "C mayor · Rasgueo pop · 100 bpm · C G Am F": the status line while the panel is open.
  std::string resumen() const;

  bool operator==(const Estado&) const = default;
};

// ---- actions ---------------------------------------------------------------------------------
// The position of each alternative in Accion is the action's number (Tonica 0 … AlPianoRoll 33).

namespace accion {
struct Tonica {  // 0
  std::uint8_t tonica = 0;
  bool operator==(const Tonica&) const = default;
};
struct Modo {              // 1
  std::uint64_t modo = 0;  // 1 menor, anything else mayor
  bool operator==(const Modo&) const = default;
};
struct Septimas {  // 2
  bool operator==(const Septimas&) const = default;
};
struct Cadencia {  // 3
  std::uint64_t indice = 0;
  bool operator==(const Cadencia&) const = default;
};
struct Grado {  // 4
  std::uint64_t grado = 0;
  bool operator==(const Grado&) const = default;
};
struct PaletaLibre {  // 5
  bool operator==(const PaletaLibre&) const = default;
};
struct Cualidad {  // 6
  std::uint64_t posicion = 0;
  bool operator==(const Cualidad&) const = default;
};
struct Raiz {  // 7
  std::uint64_t raiz = 0;
  bool operator==(const Raiz&) const = default;
};
struct Seleccionar {  // 8
  std::uint64_t ranura = 0;
  bool operator==(const Seleccionar&) const = default;
};
struct Quitar {  // 9
  bool operator==(const Quitar&) const = default;
};
struct Duplicar {  // 10
  bool operator==(const Duplicar&) const = default;
};
struct Mover {  // 11
  std::int32_t desplazamiento = 0;
  bool operator==(const Mover&) const = default;
};
struct Compases {  // 12
  float paso = 0.0f;
  bool operator==(const Compases&) const = default;
};
struct Octava {  // 13
  std::int32_t paso = 0;
  bool operator==(const Octava&) const = default;
};
struct Inversion {  // 14
  std::int32_t paso = 0;
  bool operator==(const Inversion&) const = default;
};
struct CiclarRitmo {  // 15
  bool operator==(const CiclarRitmo&) const = default;
};
struct RitmoDeCancion {  // 16
  bool operator==(const RitmoDeCancion&) const = default;
};
struct ElegirRitmo {  // 17
  std::uint64_t indice = 0;
  bool operator==(const ElegirRitmo&) const = default;
};
struct NuevoRitmo {  // 18
  bool operator==(const NuevoRitmo&) const = default;
};
struct CiclarPaso {  // 19
  std::uint64_t paso = 0;
  bool operator==(const CiclarPaso&) const = default;
};
struct Pasos {  // 20
  std::uint64_t pasos = 0;
  bool operator==(const Pasos&) const = default;
};
struct Rotar {  // 21
  std::int32_t pasos = 0;
  bool operator==(const Rotar&) const = default;
};
struct Limpiar {  // 22
  bool operator==(const Limpiar&) const = default;
};
struct HacerMio {  // 23
  bool operator==(const HacerMio&) const = default;
};
struct Rasgueo {  // 24
  float paso = 0.0f;
  bool operator==(const Rasgueo&) const = default;
};
struct Tempo {  // 25
  float paso = 0.0f;
  bool operator==(const Tempo&) const = default;
};
struct Metrica {  // 26
  float beats_por_compas = 4.0f;
  bool operator==(const Metrica&) const = default;
};
struct Swing {  // 27
  float paso = 0.0f;
  bool operator==(const Swing&) const = default;
};
struct Bajo {  // 28
  bool operator==(const Bajo&) const = default;
};
struct Bateria {  // 29
  bool operator==(const Bateria&) const = default;
};
struct Transponer {  // 30
  std::int32_t semitonos = 0;
  bool operator==(const Transponer&) const = default;
};
struct Repetir {  // 31
  bool operator==(const Repetir&) const = default;
};
struct Tocar {  // 32
  bool operator==(const Tocar&) const = default;
};
struct AlPianoRoll {  // 33
  bool operator==(const AlPianoRoll&) const = default;
};
}  // namespace accion

using Accion = std::variant<accion::Tonica, accion::Modo, accion::Septimas, accion::Cadencia, accion::Grado,
                            accion::PaletaLibre, accion::Cualidad, accion::Raiz, accion::Seleccionar, accion::Quitar,
                            accion::Duplicar, accion::Mover, accion::Compases, accion::Octava, accion::Inversion,
                            accion::CiclarRitmo, accion::RitmoDeCancion, accion::ElegirRitmo, accion::NuevoRitmo,
                            accion::CiclarPaso, accion::Pasos, accion::Rotar, accion::Limpiar, accion::HacerMio,
                            accion::Rasgueo, accion::Tempo, accion::Metrica, accion::Swing, accion::Bajo,
                            accion::Bateria, accion::Transponer, accion::Repetir, accion::Tocar, accion::AlPianoRoll>;
static_assert(std::variant_size_v<Accion> == 34);

// ---- what the application does after an action ----------------------------------------------

namespace efecto {
struct Ninguno {
  bool operator==(const Ninguno&) const = default;
};
struct OirRanura {  // audition this slot
  std::uint64_t ranura = 0;
  bool operator==(const OirRanura&) const = default;
};
struct TocarProgresion {  // start or stop the looped progression
  bool operator==(const TocarProgresion&) const = default;
};
struct Renderizar {  // render the song into a new project
  bool operator==(const Renderizar&) const = default;
};
}  // namespace efecto

using Efecto = std::variant<efecto::Ninguno, efecto::OirRanura, efecto::TocarProgresion, efecto::Renderizar>;

// Applies one action to the state. Every payload value is accepted: indices out of range edit
// nothing, and no step can leave a NaN in the song.
Efecto aplicar(Estado& estado, const Accion& accion);

// The audition of slot i: its voiced chord as notes 0.03 beats apart on a track "Acordes" at
// 120 BPM; none when i is not a slot or the voicing is empty.
std::optional<melvo_core::score::Score> blip_de_ranura(std::span<const Ranura> ranuras, std::uint64_t i);

}  // namespace melvo_app_vistral::acordes
