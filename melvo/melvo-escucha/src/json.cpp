/*
 * Converts the listening results and their context to JSON values and back. Each writer chains
 * fields on an object builder, while each reader opens a record against a fixed key list, fills a
 * default-built struct and stops at the first error. Larger types reuse the converters of the
 * types they contain, so a change to the chord or loop format also changes the documents that
 * embed them. Key names must match between a writer and its reader.
 */
#include "melvo_escucha/json.hpp"

#include <cmath>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace melvo_escucha::json {

namespace bj = base::json;
namespace mj = melvo_core::json;

namespace {

// Looping by plain bool turns the proxy objects of std::vector<bool> into real booleans before
// Value sees them.
Value bools(const std::vector<bool>& lane) {
  Value arr = Value::array();
  for (const bool b : lane) arr.push(Value(b));
  return arr;
}

// Evaluates expr once, then either moves its value into target or returns the error from the
// enclosing function. It therefore fits only functions whose return type can be built from
// std::unexpected of that error, and fields read earlier are discarded with the local struct.
#define ESCUCHA_TRY(target, expr)                             \
  do {                                                        \
    auto escucha_r_ = (expr);                                 \
    if (!escucha_r_) return std::unexpected(escucha_r_.error()); \
    target = std::move(*escucha_r_);                          \
  } while (false)

Result<std::vector<bool>> read_bools(const Value& v) {
  return bj::get_list<bool>(v, bj::get_bool);
}

}  // namespace

WriteResult<Value> contexto_to_value(const Contexto& c) {
  mj::ObjectBuilder b;
  if (c.tempo) {
    b.num("tempo", *c.tempo);
  } else {
    // An unset tempo is written as an explicit null, so the key is present either way and the
    // reader maps null back to unset.
    b.put("tempo", Value(nullptr));
  }
  return b.put("pasos_por_compas", Value(c.pasos_por_compas))
      .num("beats_por_acorde", c.beats_por_acorde)
      .done();
}

Result<Contexto> contexto_from_value(const Value& v) {
  // The numbers passed to get and field below are positions in this array, so reordering the keys
  // means renumbering those calls too. The other readers work the same way.
  static constexpr std::string_view keys[] = {"tempo", "pasos_por_compas", "beats_por_acorde"};
  auto r = bj::Record::open(v, keys, "struct Contexto");
  if (!r) return std::unexpected(r.error());
  Contexto c;
  // Tempo goes through get instead of field, so a null pointer here leaves the default in place
  // instead of producing an error.
  if (const Value* t = r->get(0); t != nullptr) {
    ESCUCHA_TRY(c.tempo, bj::get_nullable<float>(*t, bj::get_f32));
  }
  ESCUCHA_TRY(c.pasos_por_compas, r->field(1, bj::get_u32));
  ESCUCHA_TRY(c.beats_por_acorde, r->field(2, bj::get_f32));
  return c;
}

WriteResult<Value> acorde_to_value(const AcordeEnTiempo& a) {
  return mj::ObjectBuilder()
      .num("beat", a.beat)
      .put("raiz", mj::pitch_class_to_value(a.raiz))
      .put("calidad", mj::quality_to_value(a.calidad))
      .done();
}

Result<AcordeEnTiempo> acorde_from_value(const Value& v) {
  static constexpr std::string_view keys[] = {"beat", "raiz", "calidad"};
  auto r = bj::Record::open(v, keys, "struct AcordeEnTiempo");
  if (!r) return std::unexpected(r.error());
  AcordeEnTiempo a;
  ESCUCHA_TRY(a.beat, r->field(0, bj::get_f32));
  ESCUCHA_TRY(a.raiz, r->field(1, mj::pitch_class_from_value));
  ESCUCHA_TRY(a.calidad, r->field(2, mj::quality_from_value));
  return a;
}

WriteResult<Value> loop_to_value(const LoopRitmo& l) {
  return mj::ObjectBuilder()
      .put("kick", bools(l.kick))
      .put("snare", bools(l.snare))
      .put("hat", bools(l.hat))
      .put("pasos_por_compas", Value(l.pasos_por_compas))
      .put("compases", Value(l.compases))
      .num("tempo", l.tempo)
      .done();
}

// Lane lengths are not compared with pasos_por_compas * compases here, which is why
// LoopRitmo::a_track checks each index against the lane's own size.
Result<LoopRitmo> loop_from_value(const Value& v) {
  static constexpr std::string_view keys[] = {"kick", "snare", "hat", "pasos_por_compas", "compases", "tempo"};
  auto r = bj::Record::open(v, keys, "struct LoopRitmo");
  if (!r) return std::unexpected(r.error());
  LoopRitmo l;
  ESCUCHA_TRY(l.kick, r->field(0, read_bools));
  ESCUCHA_TRY(l.snare, r->field(1, read_bools));
  ESCUCHA_TRY(l.hat, r->field(2, read_bools));
  ESCUCHA_TRY(l.pasos_por_compas, r->field(3, bj::get_u32));
  ESCUCHA_TRY(l.compases, r->field(4, bj::get_u32));
  ESCUCHA_TRY(l.tempo, r->field(5, bj::get_f32));
  return l;
}

WriteResult<Value> deduccion_to_value(const Deduccion& d) {
  return mj::ObjectBuilder()
      .list("acordes", d.acordes, acorde_to_value)
      .put("ritmo", loop_to_value(d.ritmo))
      .num("tempo", d.tempo)
      .done();
}

Result<Deduccion> deduccion_from_value(const Value& v) {
  static constexpr std::string_view keys[] = {"acordes", "ritmo", "tempo"};
  auto r = bj::Record::open(v, keys, "struct Deduccion");
  if (!r) return std::unexpected(r.error());
  Deduccion d;
  // The lambda fixes the element reader, because field expects a reader that takes just the value.
  ESCUCHA_TRY(d.acordes, r->field(0, [](const Value& x) {
    return bj::get_list<AcordeEnTiempo>(x, acorde_from_value);
  }));
  ESCUCHA_TRY(d.ritmo, r->field(1, loop_from_value));
  ESCUCHA_TRY(d.tempo, r->field(2, bj::get_f32));
  return d;
}

// Chords share acorde_to_value with Deduccion, while notes and scale use the core library's
// format.
WriteResult<Value> continuacion_to_value(const Continuacion& c) {
  return mj::ObjectBuilder()
      .put("escala", mj::scale_to_value(c.escala))
      .num("tempo", c.tempo)
      .num("offset", c.offset)
      .list("melodia", c.melodia, mj::note_to_value)
      .list("acordes", c.acordes, acorde_to_value)
      .done();
}

Result<Continuacion> continuacion_from_value(const Value& v) {
  static constexpr std::string_view keys[] = {"escala", "tempo", "offset", "melodia", "acordes"};
  auto r = bj::Record::open(v, keys, "struct Continuacion");
  if (!r) return std::unexpected(r.error());
  Continuacion c;
  ESCUCHA_TRY(c.escala, r->field(0, mj::scale_from_value));
  ESCUCHA_TRY(c.tempo, r->field(1, bj::get_f32));
  ESCUCHA_TRY(c.offset, r->field(2, bj::get_f32));
  ESCUCHA_TRY(c.melodia, r->field(3, [](const Value& x) { return bj::get_list<ScoreNote>(x, mj::note_from_value); }));
  ESCUCHA_TRY(c.acordes, r->field(4, [](const Value& x) {
    return bj::get_list<AcordeEnTiempo>(x, acorde_from_value);
  }));
  return c;
}

}  // namespace melvo_escucha::json
