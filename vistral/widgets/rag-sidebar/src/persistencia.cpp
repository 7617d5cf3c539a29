#include "vistral_widget_rag_sidebar/persistencia.hpp"

#include <base/env.hpp>
#include <base/fmt.hpp>
#include <base/fs.hpp>
#include <base/log.hpp>
#include <base/num.hpp>
#include <base/unicode.hpp>
#include <cmath>
#include <cstdint>
#include <string>
#include <system_error>

namespace vistral_widget_rag_sidebar::persistencia {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kLog = "vistral-rag-sidebar";
// A few short lines in practice; anything far larger at that path is not ours to read or rewrite.
constexpr std::uint64_t kMaxBytes = 16 * 1024;

std::string_view recortar(std::string_view s) {
  const auto primero = s.find_first_not_of(" \t");
  if (primero == std::string_view::npos) return {};
  const auto ultimo = s.find_last_not_of(" \t");
  return s.substr(primero, ultimo - primero + 1);
}

// Calls f(line) for every line: the text up to each "\n" (a "\r" right before it belongs to the
// line end), and the rest after the last "\n" when there is any.
template <typename F>
void cada_linea(std::string_view texto, F f) {
  while (!texto.empty()) {
    const auto fin = texto.find('\n');
    if (fin == std::string_view::npos) {
      f(texto);
      return;
    }
    std::string_view linea = texto.substr(0, fin);
    if (!linea.empty() && linea.back() == '\r') linea.remove_suffix(1);
    f(linea);
    texto.remove_prefix(fin + 1);
  }
}

// The key and value of an entry line (trimmed), none for comments and lines without "=".
struct Entrada {
  std::string_view clave;
  std::string_view valor;
};
std::optional<Entrada> entrada(std::string_view linea) {
  const std::string_view t = recortar(linea);
  if (t.empty() || t.front() == '#') return std::nullopt;
  const auto igual = t.find('=');
  if (igual == std::string_view::npos) return std::nullopt;
  return Entrada{recortar(t.substr(0, igual)), recortar(t.substr(igual + 1))};
}

float acotar(float ancho) { return base::fclamp(ancho, state::kMinWidth, state::kMaxWidth); }

}  // namespace

std::optional<float> ancho_en_texto(std::string_view texto, std::string_view clave) {
  std::optional<float> encontrado;
  cada_linea(texto, [&](std::string_view linea) {
    if (encontrado) return;
    const auto e = entrada(linea);
    if (!e || e->clave != clave) return;
    // Decimal text only: no hexadecimal, and the "inf"/"nan" words or an overflow are refused.
    const auto v = base::env::parse_f64(e->valor);
    if (!v || !std::isfinite(*v)) return;
    encontrado = static_cast<float>(base::fclamp(*v, double{state::kMinWidth}, double{state::kMaxWidth}));
  });
  return encontrado;
}

std::string texto_con_ancho(std::string_view texto, std::string_view clave, float ancho) {
  std::string linea_nueva(clave);
  linea_nueva += '=';
  linea_nueva += base::fmt_shortest(acotar(ancho));
  linea_nueva += '\n';

  std::string out;
  out.reserve(texto.size() + linea_nueva.size());
  bool escrita = false;
  cada_linea(texto, [&](std::string_view linea) {
    const auto e = entrada(linea);
    if (e && e->clave == clave) {  // the key's line, whatever its value
      if (!escrita) out += linea_nueva;
      escrita = true;
      return;
    }
    out += linea;
    out += '\n';
  });
  if (!escrita) out += linea_nueva;
  return out;
}

std::optional<fs::path> ruta(std::string_view aplicacion) {
  const auto base_dir = base::dirs::config_home();
  if (!base_dir) return std::nullopt;
  return *base_dir / "soramund" / fs::path(aplicacion) / fs::path(kArchivo);
}

std::optional<float> ancho(std::string_view aplicacion, std::string_view clave) {
  const auto path = ruta(aplicacion);
  if (!path) return std::nullopt;
  const auto texto = base::read_file(*path, kMaxBytes);
  if (!texto || !base::is_valid_utf8(*texto)) return std::nullopt;
  return ancho_en_texto(*texto, clave);
}

void guardar_ancho(std::string_view aplicacion, std::string_view clave, float ancho) {
  const auto path = ruta(aplicacion);
  if (!path) return;
  std::error_code ec;
  fs::create_directories(path->parent_path(), ec);

  std::string actual;
  if (auto texto = base::read_file(*path, kMaxBytes)) {
    if (!base::is_valid_utf8(*texto)) {
      // Rewriting it would keep only this key: the other panels' widths would be lost.
      base::log::debug(kLog, "widths file is not UTF-8; left as it is", {{"path", path->string()}});
      return;
    }
    actual = std::move(*texto);
  } else if (texto.error() != std::errc::no_such_file_or_directory) {
    base::log::debug(kLog, "widths file unreadable; left as it is",
                     {{"path", path->string()}, {"error", base::error_text(texto.error())}});
    return;
  }

  const auto escrito = base::write_atomic(*path, texto_con_ancho(actual, clave, ancho), "conf.tmp");
  if (!escrito) {
    base::log::debug(kLog, "widths file not written",
                     {{"path", path->string()}, {"error", base::error_text(escrito.error())}});
  }
}

void update_persistente(state::RagSidebarState& estado, const state::RagSidebarMsg& mensaje,
                        std::string_view aplicacion, std::string_view clave) {
  const float antes = estado.width;
  estado.update(mensaje);
  // A NaN on either side compares unequal, so it counts as a change.
  if (estado.width != antes) guardar_ancho(aplicacion, clave, estado.width);
}

void restaurar(state::RagSidebarState& estado, std::string_view aplicacion, std::string_view clave) {
  if (const auto w = ancho(aplicacion, clave)) estado.width = *w;
}

}  // namespace vistral_widget_rag_sidebar::persistencia
