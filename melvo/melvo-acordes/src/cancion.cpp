/*
 * Converts a chord song to and from its JSON file and connects it to the pattern bank and the
 * renderer. Writing builds one value tree in a_valor while an Escritor notes the first float that
 * cannot be stored, and a_texto turns the tree into text. Reading parses the text, then de_valor
 * descends through one leer_ function per record; those with named fields share recorrer, which
 * accepts objects and arrays alike. The first error ends the reading and travels up unchanged. The
 * key lists, name tables and switch cases depend on each other by position, so a change to one has
 * to be made in the others.
 */
#include "melvo_acordes/cancion.hpp"

#include <cmath>
#include <functional>
#include <optional>
#include <type_traits>
#include <unordered_set>

#include <melvo_genesis/brief.hpp>

namespace melvo_acordes::cancion {

namespace bj = base::json;
using bj::Error;
using bj::Result;
using bj::Value;
using patron::Paso;
using patron::Patron;
using progresion::Progresion;
using progresion::Ranura;
using render::Ajustes;

Cancion Cancion::de_arranque(const paleta::Paleta& paleta) {
  Cancion c;
  c.paleta = paleta;
  // Preset 0 holds the degrees 0, 4, 5, 3, so a C major palette without sevenths starts with C, G,
  // Am, F. Name, settings and the empty pattern list keep their defaults.
  c.progresion = Progresion::cadencia(paleta, 0);
  return c;
}

// Each call builds a new bank from copies. Edits made to it reach the song only when it is handed
// to absorber_propios.
banco::Banco Cancion::banco() const { return banco::Banco::con_propios(propios); }

void Cancion::absorber_propios(const banco::Banco& banco) { propios = banco.propios(); }

melvo_core::score::Score Cancion::score() const { return render::render(progresion, banco(), ajustes); }

namespace {

// The position of a name is the enumerator's value, used for writing and for the cast in
// leer_enum. kGolpeNombres follows the case numbers in leer_golpe in the same way.
constexpr std::string_view kTipoNombres[] = {"Mayor", "Menor"};
constexpr std::string_view kDireccionNombres[] = {"Abajo", "Arriba"};
constexpr std::string_view kGolpeNombres[] = {"Silencio", "Rasgueo", "Voz", "Fundamental"};

// ---- writing ------------------------------------------------------------------------------------

// Builds the document and remembers the path of the first float the file cannot hold.
class Escritor {
 public:
  Value num(const std::string& campo, float x) {
    // A later bad float does not replace the first path. The value is returned even when it is not
    // finite, so the tree can be finished; a_valor discards that tree once it sees the error.
    if (!error_ && !std::isfinite(x)) error_ = WriteError{campo};
    return Value(x);
  }
  std::optional<WriteError> error() const { return error_; }

 private:
  std::optional<WriteError> error_;
};

// Strokes without data become a bare string, the others an object with one key: a downward strum
// is {"Rasgueo": "Abajo"} and the third voice is {"Voz": 2}, counted from 0 although simbolo shows
// it from 1.
Value golpe_valor(const patron::Golpe& g) {
  return std::visit(
      [](const auto& x) -> Value {
        using G = std::decay_t<decltype(x)>;
        if constexpr (std::is_same_v<G, patron::Silencio>) {
          return Value("Silencio");
        } else if constexpr (std::is_same_v<G, patron::Rasgueo>) {
          // The remainder keeps the index inside the two-name table whatever the enum holds.
          return Value::object({{"Rasgueo", Value(kDireccionNombres[static_cast<std::size_t>(x.direccion) % 2])}});
        } else if constexpr (std::is_same_v<G, patron::Voz>) {
          return Value::object({{"Voz", Value(unsigned{x.voz})}});
        } else {
          return Value("Fundamental");
        }
      },
      g);
}

Value patron_valor(Escritor& e, const std::string& at, const Patron& p) {
  // The steps are converted before ancho_rasgueo, so if both a step length and the strum width are
  // not finite, the step is the field named, though the width stands earlier in the file.
  Value pasos = Value::array();
  pasos.items().reserve(p.pasos.size());
  for (std::size_t i = 0; i < p.pasos.size(); ++i) {
    const Paso& paso = p.pasos[i];
    pasos.push(Value::object({{"golpe", golpe_valor(paso.golpe)},
                              {"velocidad", Value(unsigned{paso.velocidad})},
                              {"largo", e.num(at + ".pasos[" + std::to_string(i) + "].largo", paso.largo)}}));
  }
  return Value::object({{"nombre", Value(p.nombre)},
                        {"ancho_rasgueo", e.num(at + ".ancho_rasgueo", p.ancho_rasgueo)},
                        {"pasos", std::move(pasos)}});
}

// ---- reading ------------------------------------------------------------------------------------

#define AC_TRY(dst, expr)                                           \
  do {                                                              \
    auto ac_r_ = (expr);                                            \
    if (!ac_r_) return std::unexpected(std::move(ac_r_.error()));   \
    dst = std::move(*ac_r_);                                        \
  } while (0)

using Lector = std::function<Result<void>(std::size_t, const Value&)>;

// Stores a successful result in a field, or passes the error on and leaves the field untouched. It
// lets each case of the record readers be a single line.
template <class T>
Result<void> en(T& dst, Result<T> r) {
  if (!r) return std::unexpected(std::move(r.error()));
  dst = std::move(*r);
  return {};
}

// Reads a record given as an object or as an array of its values in key order. Values are read
// in the order they stand in the text, so the first problem in the text is the one reported;
// missing keys are checked afterwards and the first in key order is named. Any key given twice is
// refused; keys the record does not have are skipped. An array must hold at least `en_array`
// values.
Result<void> recorrer(const Value& v, std::span<const std::string_view> claves, std::string_view tipo,
                      std::span<const bool> opcional, std::size_t en_array, const Lector& leer) {
  if (v.is_object()) {
    std::vector<bool> visto(claves.size(), false);
    // Holds every key met, known or not, so that a repeated unknown key is refused too; `visto`
    // covers the known ones alone.
    std::unordered_set<std::string_view> nombres;
    for (const auto& [clave, valor] : v.members()) {
      if (!nombres.insert(clave).second) {
        // The position given is that of the second value, where the repetition shows.
        return std::unexpected(Error{"duplicate field `" + clave + "`", valor.start()});
      }
      std::size_t i = 0;
      while (i < claves.size() && claves[i] != clave) ++i;
      // An index equal to the number of keys means that the search found nothing. The value is
      // passed over without a type check.
      if (i == claves.size()) continue;
      visto[i] = true;
      auto r = leer(i, valor);
      if (!r) return r;
    }
    // This runs after all present values were read, so a wrong type wins over a missing key. A
    // palette with just "septimas" is reported as lacking `tonica`, the first in key order.
    for (std::size_t i = 0; i < claves.size(); ++i) {
      if (!visto[i] && !opcional[i]) {
        return std::unexpected(bj::error_at(v, "missing field `" + std::string(claves[i]) + "`"));
      }
    }
    return {};
  }
  if (v.is_array()) {
    const auto& items = v.items();
    // The elements both sides have are read before the length is judged, so a bad element is
    // reported ahead of a wrong count. The minimum also keeps `leer` from getting an index without
    // a key.
    const std::size_t n = std::min(items.size(), claves.size());
    for (std::size_t i = 0; i < n; ++i) {
      auto r = leer(i, items[i]);
      if (!r) return r;
    }
    // `opcional` plays no part for arrays; the minimum length alone decides. A slot needs all five
    // values even though its pattern is optional in an object, while a song may stop after four.
    if (items.size() < en_array) {
      return std::unexpected(bj::error_at(v, "invalid length " + std::to_string(items.size()) + ", expected " +
                                                 std::string(tipo) + " with " + std::to_string(claves.size()) +
                                                 " elements"));
    }
    // Surplus array values are refused, unlike unknown keys of an object, since they have no name
    // by which to skip them.
    if (items.size() > claves.size()) {
      return std::unexpected(bj::error_at(
          v, "invalid length " + std::to_string(items.size()) + ", expected fewer elements in array"));
    }
    return {};
  }
  return std::unexpected(bj::invalid_type(v, tipo));
}

template <class E, std::size_t N>
Result<E> leer_enum(const Value& v, const std::string_view (&nombres)[N], std::string_view tipo) {
  // Other types are refused here so that the message names the expected enum through `tipo`.
  if (!v.is_string() && !v.is_object()) return std::unexpected(bj::invalid_type(v, tipo));
  auto i = bj::get_unit_variant(v, nombres);
  if (!i) return std::unexpected(i.error());
  // The index found in the name table becomes the enumerator, which is right only while the table
  // lists the names in the enum's order.
  return static_cast<E>(*i);
}

Result<melvo_core::chord::Chord> leer_acorde(const Value& v) {
  // The chord's own reader knows the record; only a short array is named here as the file does.
  if (v.is_array() && v.items().size() < 2) {
    // An array this short has one element at most. It is read first, so a bad pitch class is
    // reported rather than the length; a good one alone leads to "invalid length 1".
    for (const Value& x : v.items()) {
      auto r = melvo_core::json::pitch_class_from_value(x);
      if (!r) return std::unexpected(r.error());
    }
    return std::unexpected(bj::error_at(
        v, "invalid length " + std::to_string(v.items().size()) + ", expected struct Chord with 2 elements"));
  }
  return melvo_core::json::chord_from_value(v);
}

Result<paleta::Paleta> leer_paleta(const Value& v) {
  static constexpr std::string_view claves[] = {"tonica", "tipo", "septimas"};
  static constexpr bool opcional[] = {false, false, false};
  paleta::Paleta p;
  // The index passed to the lambda is the position in `claves`, both for an object in any key
  // order and for an array. Reordering the keys therefore means renumbering the cases, and it
  // changes the array form as well.
  auto r = recorrer(v, claves, "struct Paleta", opcional, 3, [&](std::size_t i, const Value& x) -> Result<void> {
    switch (i) {
      case 0: return en(p.tonica, melvo_core::json::pitch_class_from_value(x));
      case 1: return en(p.tipo, leer_enum<paleta::TipoTonalidad>(x, kTipoNombres, "enum TipoTonalidad"));
      default: return en(p.septimas, bj::get_bool(x));
    }
  });
  if (!r) return std::unexpected(r.error());
  return p;
}

Result<Ranura> leer_ranura(const Value& v) {
  static constexpr std::string_view claves[] = {"acorde", "compases", "patron", "octava", "inversion"};
  // The pattern may be left out of an object; the slot then keeps an empty optional and plays the
  // song's default pattern.
  static constexpr bool opcional[] = {false, false, true, false, false};
  Ranura s;
  auto r = recorrer(v, claves, "struct Ranura", opcional, 5, [&](std::size_t i, const Value& x) -> Result<void> {
    switch (i) {
      case 0: return en(s.acorde, leer_acorde(x));
      case 1: return en(s.compases, bj::get_f32(x));
      // a_valor writes null for a slot without its own pattern, so null has to be readable here as
      // well as a number. The number is not compared with the size of the bank.
      case 2: return en(s.patron, bj::get_nullable<std::uint64_t>(x, bj::get_u64));
      case 3: return en(s.octava, bj::get_i32(x));
      default: return en(s.inversion, bj::get_u8(x));
    }
  });
  if (!r) return std::unexpected(r.error());
  return s;
}

Result<Progresion> leer_progresion(const Value& v) {
  static constexpr std::string_view claves[] = {"ranuras"};
  static constexpr bool opcional[] = {false};
  Progresion p;
  // With one key the index carries no information and is ignored. The record is either {"ranuras":
  // [...]} or an array whose first value is the list of slots.
  auto r = recorrer(v, claves, "struct Progresion", opcional, 1, [&](std::size_t, const Value& x) -> Result<void> {
    return en(p.ranuras, bj::get_list<Ranura>(x, leer_ranura));
  });
  if (!r) return std::unexpected(r.error());
  return p;
}

Result<Ajustes> leer_ajustes(const Value& v) {
  static constexpr std::string_view claves[] = {"bpm",     "beats_por_compas", "patron", "bajo", "octava_bajo",
                                                "bateria", "estilo",           "semilla", "swing"};
  static constexpr bool opcional[] = {false, false, false, false, false, false, false, false, false};
  // The defaults set here do not survive a successful read: all nine keys are required, and each
  // case overwrites its field. A missing setting is an error, not a fallback.
  Ajustes a;
  auto r = recorrer(v, claves, "struct Ajustes", opcional, 9, [&](std::size_t i, const Value& x) -> Result<void> {
    switch (i) {
      case 0: return en(a.bpm, bj::get_f32(x));
      case 1: return en(a.beats_por_compas, bj::get_f32(x));
      case 2: return en(a.patron, bj::get_u64(x));
      case 3: return en(a.bajo, bj::get_bool(x));
      case 4: return en(a.octava_bajo, bj::get_i32(x));
      case 5: return en(a.bateria, bj::get_bool(x));
      case 6: return en(a.estilo, melvo_genesis::brief::style_from_json(x));
      case 7: return en(a.semilla, bj::get_u64(x));
      default: return en(a.swing, bj::get_f32(x));
    }
  });
  if (!r) return std::unexpected(r.error());
  return a;
}

Result<patron::Golpe> leer_golpe(const Value& v) {
  if (!v.is_string() && !v.is_object()) return std::unexpected(bj::invalid_type(v, "enum Golpe"));
  const Value* carga = nullptr;
  std::size_t i = 0;
  if (v.is_string()) {
    auto idx = bj::get_unit_variant(v, kGolpeNombres);
    if (!idx) return std::unexpected(idx.error());
    i = *idx;
    // A strum needs its direction and a voice its number, which a bare string cannot carry.
    // Leaving here also matters for the switch below, where cases 1 and 2 dereference `carga`,
    // still null on this path.
    if (i == 1 || i == 2) {
      return std::unexpected(bj::error_at(v, "invalid type: unit variant, expected newtype variant"));
    }
  } else {
    auto var = bj::get_variant(v, kGolpeNombres);
    if (!var) return std::unexpected(var.error());
    i = var->index;
    carga = var->payload;
  }
  switch (i) {
    case 0:
    case 3:
      // A stroke without data may also come as an object, provided its payload is null:
      // {"Silencio": null} reads the same as "Silencio".
      if (carga != nullptr && !carga->is_null()) return std::unexpected(bj::invalid_type(*carga, "unit variant"));
      if (i == 0) return patron::Golpe(patron::Silencio{});
      return patron::Golpe(patron::Fundamental{});
    case 1: {
      patron::Direccion d{};
      // AC_TRY returns from leer_golpe with the error when the direction cannot be read, so the
      // next line sees a valid one.
      AC_TRY(d, leer_enum<patron::Direccion>(*carga, kDireccionNombres, "enum Direccion"));
      return patron::Golpe(patron::Rasgueo{d});
    }
    // Reached for index 2, the voice. Any 8-bit number is kept, even one beyond the chord's
    // voices, because the wrap depends on the chord being played.
    default: {
      std::uint8_t voz = 0;
      AC_TRY(voz, bj::get_u8(*carga));
      return patron::Golpe(patron::Voz{voz});
    }
  }
}

Result<Paso> leer_paso(const Value& v) {
  static constexpr std::string_view claves[] = {"golpe", "velocidad", "largo"};
  static constexpr bool opcional[] = {false, false, false};
  Paso p;
  auto r = recorrer(v, claves, "struct Paso", opcional, 3, [&](std::size_t i, const Value& x) -> Result<void> {
    switch (i) {
      case 0: return en(p.golpe, leer_golpe(x));
      // The full 8-bit range is accepted: 0 or 200 stays as read, since the clamp to 1..127
      // belongs to set_velocidad, which is not used here.
      case 1: return en(p.velocidad, bj::get_u8(x));
      default: return en(p.largo, bj::get_f32(x));
    }
  });
  if (!r) return std::unexpected(r.error());
  return p;
}

Result<Patron> leer_patron(const Value& v) {
  static constexpr std::string_view claves[] = {"nombre", "ancho_rasgueo", "pasos"};
  static constexpr bool opcional[] = {false, false, false};
  // The fields are filled directly instead of through Patron::desde, which would turn an empty
  // step list into one silent step. An empty list thus stays empty and is written back as it was
  // read.
  Patron p;
  auto r = recorrer(v, claves, "struct Patron", opcional, 3, [&](std::size_t i, const Value& x) -> Result<void> {
    switch (i) {
      case 0: return en(p.nombre, bj::get_string(x));
      case 1: return en(p.ancho_rasgueo, bj::get_f32(x));
      default: return en(p.pasos, bj::get_list<Paso>(x, leer_paso));
    }
  });
  if (!r) return std::unexpected(r.error());
  return p;
}

}  // namespace

WriteResult<Value> a_valor(const Cancion& c) {
  // One Escritor serves the whole document. Slots, settings and user patterns are converted in
  // file order, so a bad slot length is reported before a bad tempo.
  Escritor e;
  Value ranuras = Value::array();
  ranuras.items().reserve(c.progresion.ranuras.size());
  for (std::size_t i = 0; i < c.progresion.ranuras.size(); ++i) {
    const Ranura& r = c.progresion.ranuras[i];
    // The path counts from 0: a NaN length in the second slot is reported as
    // "progresion.ranuras[1].compases".
    const std::string at = "progresion.ranuras[" + std::to_string(i) + "]";
    ranuras.push(Value::object({{"acorde", melvo_core::json::chord_to_value(r.acorde)},
                                {"compases", e.num(at + ".compases", r.compases)},
                                {"patron", r.patron ? Value(*r.patron) : Value(nullptr)},
                                {"octava", Value(r.octava)},
                                {"inversion", Value(unsigned{r.inversion})}}));
  }
  const Ajustes& a = c.ajustes;
  Value ajustes = Value::object({{"bpm", e.num("ajustes.bpm", a.bpm)},
                                 {"beats_por_compas", e.num("ajustes.beats_por_compas", a.beats_por_compas)},
                                 {"patron", Value(a.patron)},
                                 {"bajo", Value(a.bajo)},
                                 {"octava_bajo", Value(a.octava_bajo)},
                                 {"bateria", Value(a.bateria)},
                                 {"estilo", melvo_genesis::brief::style_to_json(a.estilo)},
                                 {"semilla", Value(a.semilla)},
                                 {"swing", e.num("ajustes.swing", a.swing)}});
  Value propios = Value::array();
  for (std::size_t i = 0; i < c.propios.size(); ++i) {
    propios.push(patron_valor(e, "propios[" + std::to_string(i) + "]", c.propios[i]));
  }
  // The keys stand in the same order as `claves` in de_valor, and so do those of the nested
  // records in their own readers; an array form is read by that order.
  Value doc = Value::object(
      {{"nombre", Value(c.nombre)},
       {"paleta", Value::object({{"tonica", melvo_core::json::pitch_class_to_value(c.paleta.tonica)},
                                 {"tipo", Value(kTipoNombres[static_cast<std::size_t>(c.paleta.tipo) % 2])},
                                 {"septimas", Value(c.paleta.septimas)}})},
       {"progresion", Value::object({{"ranuras", std::move(ranuras)}})},
       {"ajustes", std::move(ajustes)},
       {"propios", std::move(propios)}});
  // The check waits until every float has gone through `e`; testing earlier would miss those in
  // the user patterns.
  if (auto err = e.error()) return std::unexpected(std::move(*err));
  return doc;
}

WriteResult<std::string> a_texto(const Cancion& c) {
  auto v = a_valor(c);
  if (!v) return std::unexpected(std::move(v.error()));
  return bj::write(*v, bj::WriteOptions{.pretty = true});
}

Result<Cancion> de_valor(const Value& v) {
  static constexpr std::string_view claves[] = {"nombre", "paleta", "progresion", "ajustes", "propios"};
  // "propios" may be missing, which gives a song without user patterns. The minimum array length
  // of 4 below grants the same to the array form, and it works because the optional key is the
  // last one.
  static constexpr bool opcional[] = {false, false, false, false, true};
  Cancion c;
  auto r = recorrer(v, claves, "struct Cancion", opcional, 4, [&](std::size_t i, const Value& x) -> Result<void> {
    switch (i) {
      case 0: return en(c.nombre, bj::get_string(x));
      case 1: return en(c.paleta, leer_paleta(x));
      case 2: return en(c.progresion, leer_progresion(x));
      case 3: return en(c.ajustes, leer_ajustes(x));
      default: return en(c.propios, bj::get_list<Patron>(x, leer_patron));
    }
  });
  if (!r) return std::unexpected(r.error());
  return c;
}

Result<Cancion> de_texto(std::string_view texto) {
  // The whole text is parsed before any field is looked at, so a syntax error near the end is
  // reported ahead of a wrong type near the beginning.
  auto v = bj::parse(texto);
  if (!v) return std::unexpected(std::move(v.error()));
  return de_valor(*v);
}

}  // namespace melvo_acordes::cancion
