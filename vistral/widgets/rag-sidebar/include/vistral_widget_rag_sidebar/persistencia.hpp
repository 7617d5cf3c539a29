#pragma once
// The side panels' drawer widths across runs: one small text file per application,
// <config>/soramund/<application>/sidebar-anchos.conf, one "key=width" line per panel. Nothing
// here reports a failure: without a location or a readable file the panels keep their widths.
//
// Lines end in "\n" (a "\r" before it belongs to the line end). Spaces and tabs around a line, its
// key and its value do not count; a line beginning with "#" is a comment; the first "=" splits
// key and value; lines without "=" are kept by every write and ignored by the reader. The first
// valid line of a key wins; widths are kept within 150 … 680 on both reading and writing.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "vistral_widget_rag_sidebar/state.hpp"

namespace vistral_widget_rag_sidebar::persistencia {

inline constexpr std::string_view kArchivo = "sidebar-anchos.conf";

// base/soramund/<aplicacion>/sidebar-anchos.conf, base being the per-user configuration folder
// (XDG_CONFIG_HOME when it is an absolute path, else HOME/.config); none without either.
std::optional<std::filesystem::path> ruta(std::string_view aplicacion);

// The saved width of a panel; none without a path, a readable UTF-8 file of at most 16 KiB or a
// valid entry.
std::optional<float> ancho(std::string_view aplicacion, std::string_view clave);

// Saves one panel's width, keeping every other line of the file. A file that exists but cannot
// be read, is not UTF-8 or is over 16 KiB is left alone rather than replaced.
void guardar_ancho(std::string_view aplicacion, std::string_view clave, float ancho);

// Applies the message and saves the width when the message changed it.
void update_persistente(state::RagSidebarState& estado, const state::RagSidebarMsg& mensaje,
                        std::string_view aplicacion, std::string_view clave);

// Sets the saved width, when there is one.
void restaurar(state::RagSidebarState& estado, std::string_view aplicacion, std::string_view clave);

// The file's text rules on their own (no file involved).
// The width of `clave` in a file's text, clamped; none without a valid entry.
std::optional<float> ancho_en_texto(std::string_view texto, std::string_view clave);
// The text after writing `clave`'s width (clamped): its first line replaced, later ones dropped,
// other lines kept with "\n" line ends, the entry appended when the key had no line.
std::string texto_con_ancho(std::string_view texto, std::string_view clave, float ancho);

}  // namespace vistral_widget_rag_sidebar::persistencia
