#pragma once
// The chord song as a whole and its file "acordes.melvocancion.json". The song keeps only the
// user's patterns; the working bank is always the factory patterns followed by them, so pattern
// indices 0 to 10 name the factory patterns.
#include <string>
#include <string_view>
#include <vector>

#include <base/json.hpp>
#include <melvo_core/json.hpp>
#include <melvo_core/score.hpp>

#include "melvo_acordes/banco.hpp"
#include "melvo_acordes/paleta.hpp"
#include "melvo_acordes/patron.hpp"
#include "melvo_acordes/progresion.hpp"
#include "melvo_acordes/render.hpp"

namespace melvo_acordes::cancion {

inline constexpr std::string_view kArchivo = "acordes.melvocancion.json";
inline constexpr std::string_view kSinTitulo = "Sin t\u00edtulo";

struct Cancion {
  std::string nombre{kSinTitulo};
  paleta::Paleta paleta;
  progresion::Progresion progresion;
  render::Ajustes ajustes;
  std::vector<patron::Patron> propios;

  // The starting song of a palette: cadence preset 0 through it, new-song settings.
  static Cancion de_arranque(const paleta::Paleta& paleta);

  // The factory patterns followed by copies of `propios`.
  banco::Banco banco() const;
  // `propios` becomes copies of the bank's user patterns.
  void absorber_propios(const banco::Banco& banco);
  // render(progresion, banco(), ajustes).
  melvo_core::score::Score score() const;

  bool operator==(const Cancion&) const = default;
};

using melvo_core::json::WriteError;
using melvo_core::json::WriteResult;

// The song as a JSON value in the file's key order. A NaN or infinite float cannot be stored
// (the reader would refuse it), so the write is refused naming the field.
WriteResult<base::json::Value> a_valor(const Cancion& cancion);
// The whole file text: two-space indent, no newline after the last brace.
WriteResult<std::string> a_texto(const Cancion& cancion);

// Reads a song from its JSON value / its file text. Types are checked, values are not. Errors
// carry the position at which reading stopped.
base::json::Result<Cancion> de_valor(const base::json::Value& v);
base::json::Result<Cancion> de_texto(std::string_view texto);

}  // namespace melvo_acordes::cancion
