#pragma once
// The two docking side panels of the main window and their layout-options popups:
//   - left (`proyecto::left_sidebar`): one tooth per project; the drawer lists the active
//     project's versions (newest first, with the history graph) and the score's tracks;
//   - right (`chrome::right_sidebar`): the track inspector, four teeth (instrument, effects, key,
//     automation) and the track list page.
// Both are rebuilt from the state on every view and keep nothing of their own beyond the panel
// records in the state; every control yields one application message.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <melvo_proyecto/proyecto.hpp>
#include <vistral_compositor/view.hpp>
#include <vistral_layout/layout.hpp>
#include <vistral_raster/paint.hpp>
#include <vistral_raster/scene.hpp>
#include <vistral_theme/theme.hpp>
#include <vistral_widget_rag_sidebar/palette.hpp>

#include "melvo_app_vistral/appmodel.hpp"
#include "melvo_app_vistral/msg.hpp"

namespace melvo_app_vistral {

namespace chrome {

using Vista = vistral_compositor::View<msg::Msg>;

// The side-panel palette both panels and both layout-option popups take from the theme (colours
// 1 … 10, 13 and 15).
vistral_widget_rag_sidebar::RagSidebarPalette side_palette(const vistral_theme::Theme& theme);

// Rail width of both panels, px.
inline constexpr float kRailWidth = 46.0f;

// ---- Right panel: the track inspector ----

// Right-panel tooth ids: 0 lists the tracks (a page without a tooth), 1 … 4 are the rail's.
inline constexpr std::uint64_t kPaginaPistas = 0;
inline constexpr std::uint64_t kPaginaInstrumento = 1;
inline constexpr std::uint64_t kPaginaEfectos = 2;
inline constexpr std::uint64_t kPaginaTonalidad = 3;
inline constexpr std::uint64_t kPaginaAutomacion = 4;

// True for an empty query; else whether the lower-cased name contains the lower-cased query.
bool track_matches(std::string_view name, std::string_view query);

// The right drawer's highlight: a trimmed search that is not empty, the track page open and some
// track name matching it.
bool drawer_highlight(const appmodel::Model& state);

// The whole right panel (side 1).
Vista right_sidebar(const appmodel::Model& state, const vistral_theme::Theme& theme);
// The drawer page of the open tooth; `search` is the raw search text.
Vista right_body(const appmodel::Model& state, const vistral_theme::Theme& theme, std::string_view search);

// A 24-px label (8 px top padding), size 11, colour 10.
Vista section_label(std::string_view text, const vistral_theme::Theme& theme);
// A 28-px row: the label growing, then a 44 × 24 switch yielding `message`.
Vista switch_row(std::string_view label, bool on, msg::Msg message, const vistral_theme::Theme& theme);
// A fixed `width` × 26 cell with the standard button, in the accent colours while active.
Vista mini_button(std::string_view label, float width, bool active, const vistral_theme::Theme& theme,
                  msg::Msg message);
// A growing 30-px cell with the standard button.
Vista mini_full_button(std::string_view label, const vistral_theme::Theme& theme, msg::Msg message);

// The right panel's layout-options popup while its flag is on; none otherwise. `right_x` is the
// right edge the panel stands against, `top_y` the popup's top.
std::optional<Vista> right_multiselect_overlay(const appmodel::Model& state, const vistral_theme::Theme& theme,
                                               float right_x, float top_y);

}  // namespace chrome

namespace proyecto {

using Vista = vistral_compositor::View<msg::Msg>;

// Key of track i's row enter animation in the left drawer: 0xC300000 + i.
inline constexpr std::uint64_t kTrackRowAnimKey = 0xC300000;

// The search query of a side panel: the text without leading and trailing whitespace, lower-cased.
std::string search_query(std::string_view search);
// A project's tooth text: the first character of the name in upper case, or the 1-based number
// for an empty name.
std::string tooth_text(std::string_view name, std::size_t index);

// The left drawer's highlight: any search text, blanks included.
bool drawer_highlight(const appmodel::Model& state);

// The whole left panel (side 0).
Vista left_sidebar(const appmodel::Model& state, const vistral_theme::Theme& theme);

// A collapsible section title: "▾ label" open, "▸ label" closed.
Vista section_header(std::string_view label, bool open, msg::Msg message, const vistral_theme::Theme& theme);
// A full-width 28-px action button.
Vista full_button(std::string_view label, const vistral_theme::Theme& theme, msg::Msg message);
// A 46 × 24 on/off toggle: "✓label" in the accent while on.
Vista check(std::string_view label, bool on, const vistral_theme::Theme& theme, msg::Msg message);
// One row of the history graph: the lane its version's node sits in and the lines that meet
// the row. Lanes are 10 px apart, lane 0 at the cell's x + 11.
struct FilaGrafo {
  std::size_t carril = 0;           // the node's lane
  bool arriba = false;              // a newer version (a child) joins the node from above in its lane
  bool abajo = false;               // the node's line goes down its lane to its parent
  std::vector<std::size_t> pasan;   // lanes whose lines cross the row without meeting the node
  std::vector<std::size_t> llegan;  // lanes of further children that end in the node from above
  std::vector<std::size_t> salen;   // lanes opened from the node down to its further parents
  std::size_t carriles = 1;         // lanes of the whole graph, the same on every row
  bool operator==(const FilaGrafo&) const = default;
};

// The graph of the rows shown, newest first, drawn from each version's stored parents, so that
// a branch shows as a branch. A parent that is not shown (the search hid it) is replaced by its
// nearest shown ancestor along first parents; `todas` are every version, to walk those.
std::vector<FilaGrafo> grafo_versiones(
    std::span<const std::pair<melvo_proyecto::Hash, melvo_proyecto::Commit>* const> filas,
    std::span<const std::pair<melvo_proyecto::Hash, melvo_proyecto::Commit>> todas);

// Width of the graph cell for that many lanes: 22 px for one, 10 more per further lane.
float ancho_grafo(std::size_t carriles);

// One version row: the history-graph cell and the label button restoring `id`.
Vista commit_row(std::string_view label, bool is_head, const FilaGrafo& fila, const std::array<std::uint8_t, 32>& id,
                 const vistral_theme::Theme& theme);

// The history graph of one version row in `cell`: the lines that meet or cross the row and the
// node's square in its lane, larger and in `accent` for the head.
void paint_history_graph(vistral_raster::Scene& scene, const vistral_layout::Rect& cell, const FilaGrafo& fila,
                         bool is_head, vistral_raster::Color accent);

// The left panel's layout-options popup while its flag is on; none otherwise.
std::optional<Vista> left_multiselect_overlay(const appmodel::Model& state, const vistral_theme::Theme& theme,
                                              float top_y);

}  // namespace proyecto

}  // namespace melvo_app_vistral
