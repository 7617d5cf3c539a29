#pragma once
// JSON forms of the listening records, for callers that pass them around as text. Keys are the
// field names in declaration order; chords use the score file's pitch-class and quality names.
// Writing refuses NaN and infinite numbers (they would not read back); reading checks types only,
// takes objects (unknown keys skipped) or arrays of the values in key order, and names the
// expected record in its errors ("struct Deduccion").
#include <expected>

#include <base/json.hpp>
#include <melvo_core/json.hpp>

#include "melvo_escucha/types.hpp"

namespace melvo_escucha::json {

using base::json::Result;
using base::json::Value;
using melvo_core::json::WriteError;
template <class T>
using WriteResult = std::expected<T, WriteError>;

WriteResult<Value> contexto_to_value(const Contexto& c);
Result<Contexto> contexto_from_value(const Value& v);

WriteResult<Value> acorde_to_value(const AcordeEnTiempo& a);
Result<AcordeEnTiempo> acorde_from_value(const Value& v);

WriteResult<Value> loop_to_value(const LoopRitmo& l);
Result<LoopRitmo> loop_from_value(const Value& v);

WriteResult<Value> deduccion_to_value(const Deduccion& d);
Result<Deduccion> deduccion_from_value(const Value& v);

WriteResult<Value> continuacion_to_value(const Continuacion& c);
Result<Continuacion> continuacion_from_value(const Value& v);

}  // namespace melvo_escucha::json
