// The left side panel: projects on the rail, versions and tracks in the drawer.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include <base/unicode.hpp>
#include <dolna_localize/localize.hpp>
#include <vistral_widget_button/button.hpp>
#include <vistral_widget_rag_sidebar/drawer.hpp>
#include <vistral_widget_rag_sidebar/unified.hpp>

#include "chrome_comun.hpp"
#include "melvo_app_vistral/chrome_panels.hpp"
#include "melvo_app_vistral/genesis_bloques.hpp"
#include "melvo_app_vistral/paint.hpp"

namespace melvo_app_vistral::proyecto {

namespace cmd = melvo_editor_core::cmd;
namespace rs = vistral_widget_rag_sidebar;
using msg::Msg;
using vistral_theme::Theme;
using namespace estilo;
using namespace chrome::comun;

// Both sections of the drawer match against this form of the search text, so the text compared
// with it must be lowercased too. A search of spaces alone trims to empty, which drawer_body
// treats as no filter.
std::string search_query(std::string_view search) { return base::to_lower(base::trim(search)); }

// The rail mark for a project: its first character in upper case, or its position counted from one
// when the name is empty, so an unnamed project at index 0 shows "1".
std::string tooth_text(std::string_view name, std::size_t index) {
  std::size_t pos = 0;
  if (name.empty()) return std::to_string(index + 1);
  std::string first;
  if (const auto cp = base::next_code_point(name, pos)) {
    // next_code_point has moved pos past the first character, so this takes all of its bytes.
    // Cutting a fixed single byte would split a letter such as "á", which takes two in UTF-8.
    first.assign(name.substr(0, pos));
  } else {
    // Not valid UTF-8 at its start: show the replacement character rather than a broken byte.
    first = base::from_utf8_lossy(name.substr(0, 1));
  }
  return base::to_upper(first);
}

// The triangle is part of the button's text: it points down when the section is open and right
// when closed. The caller passes the toggle message; nothing here remembers the state.
Vista section_header(std::string_view label, bool open, Msg message, const Theme& theme) {
  const auto& c = theme.colors;
  std::string text = open ? "\u25BE " : "\u25B8 ";
  text += label;
  Style holder = fixed_h(sized(pct(1.0F), px(26.0F)));
  holder.margin.top = vistral_layout::flex::LengthPercentageAuto::length(6.0F);
  return Vista::make().style(holder).children(vistral_widget_button::button_styled<Msg>(
      text, vistral_widget_button::button_view_style(), vistral_text::TextAlign::Center,
      vistral_widget_button::ButtonPalette{c[2], c[6], c[9], 5.0}, std::move(message)));
}

Vista full_button(std::string_view label, const Theme& theme, Msg message) {
  const auto& c = theme.colors;
  return Vista::make()
      .style(fixed_h(sized(pct(1.0F), px(28.0F))))
      .children(vistral_widget_button::button_view<Msg>(
          label, vistral_widget_button::ButtonPalette{c[5], c[6], c[9], 5.0}, std::move(message)));
}

// A small toggle whose tick joins the label directly, as in "✓ver". The size is fixed, so turning
// it on or off does not shift the track name beside it.
Vista check(std::string_view label, bool on, const Theme& theme, Msg message) {
  const auto& c = theme.colors;
  std::string text = on ? "\u2713" : "";
  text += label;
  const vistral_widget_button::ButtonPalette palette =
      on ? vistral_widget_button::ButtonPalette{c[15], c[15], c[0], 5.0}
         : vistral_widget_button::ButtonPalette{c[5], c[6], c[10], 5.0};
  return Vista::make()
      .style(fixed(sized(px(46.0F), px(24.0F))))
      .children(vistral_widget_button::button_styled<Msg>(text, vistral_widget_button::button_view_style(),
                                                          vistral_text::TextAlign::Center, palette,
                                                          std::move(message)));
}

// Lays out the history graph from top to bottom, giving one FilaGrafo for each entry of filas, in
// the same order. A child must come before its parents in filas, because a lane is opened at the
// child and closed when the parent's row is reached. todas must also hold the versions left out of
// filas, since links are followed through them. Example: D and C both have parent B, shown as D,
// C, B. D takes lane 0, C takes lane 1 while lane 0 passes, and at B lane 1 joins lane 0, so
// carriles is 2 in all three rows.
std::vector<FilaGrafo> grafo_versiones(
    std::span<const std::pair<melvo_proyecto::Hash, melvo_proyecto::Commit>* const> filas,
    std::span<const std::pair<melvo_proyecto::Hash, melvo_proyecto::Commit>> todas) {
  using melvo_proyecto::Hash;
  // The map points into todas rather than copying commits, so it is good only while the caller's
  // list stays put, which holds for the length of this call.
  std::map<Hash, const melvo_proyecto::Commit*> commits;
  for (const auto& [id, c] : todas) commits.emplace(id, &c);
  std::set<Hash> mostradas;
  for (const auto* f : filas) mostradas.insert(f->first);
  // The nearest shown version from `p` back along first parents; none past the oldest.
  const auto mostrada_desde = [&](Hash p) -> std::optional<Hash> {
    std::set<Hash> vistas;
    while (!mostradas.contains(p)) {
      const auto it = commits.find(p);
      // The walk stops without a link at an id that todas lacks, at a commit with no parents, or
      // at one already visited. The last test ends the loop even if the parent links form a
      // circle. With A, B, C in a chain and B filtered out, C links straight to A.
      if (it == commits.end() || it->second->parents.empty() || !vistas.insert(p).second) return std::nullopt;
      p = it->second->parents.front();
    }
    return p;
  };

  std::vector<FilaGrafo> out;
  out.reserve(filas.size());
  std::vector<std::optional<Hash>> carriles;  // the version each lane's line goes down to
  std::size_t usados = 1;
  // Gives the leftmost empty lane, adding one at the right when none is empty. It does not mark
  // the lane as taken, so the caller must store a version in it before calling again, or the next
  // call returns the same index.
  const auto libre = [&] {
    const auto it = std::find(carriles.begin(), carriles.end(), std::nullopt);
    if (it != carriles.end()) return static_cast<std::size_t>(it - carriles.begin());
    carriles.emplace_back();
    return carriles.size() - 1;
  };
  for (const auto* f : filas) {
    FilaGrafo fila;
    // Lanes waiting for this version end here, and the other occupied lanes run straight through
    // the row. This is read before the row changes any lane, so it describes the row's top edge.
    std::vector<std::size_t> esperan;
    for (std::size_t k = 0; k < carriles.size(); ++k) {
      if (carriles[k] == f->first) {
        esperan.push_back(k);
      } else if (carriles[k]) {
        fila.pasan.push_back(k);
      }
    }
    if (esperan.empty()) {
      fila.carril = libre();
    } else {
      // When several children lead to this version, the node sits in the leftmost of their lanes
      // and the others slant into it. All of them are then freed, so a further parent of this same
      // row can reuse one.
      fila.carril = esperan.front();
      fila.arriba = true;
      fila.llegan.assign(esperan.begin() + 1, esperan.end());
      for (std::size_t k : esperan) carriles[k].reset();
    }
    carriles[fila.carril].reset();
    std::vector<Hash> padres;
    // Each parent is replaced by its nearest shown ancestor. Two parents may reach the same one
    // once the versions between are filtered out, and the duplicate test then keeps a single line
    // instead of two lanes to the same place.
    for (const Hash& p : f->second.parents) {
      const auto m = mostrada_desde(p);
      if (m && *m != f->first && std::find(padres.begin(), padres.end(), *m) == padres.end()) padres.push_back(*m);
    }
    for (std::size_t i = 0; i < padres.size(); ++i) {
      // The first parent keeps the node's own lane, so a plain chain stays a straight line. It has
      // to be stored before libre() is called for the others, which would otherwise be handed the
      // node's lane as empty.
      if (i == 0) {
        carriles[fila.carril] = padres[0];
        fila.abajo = true;
      } else {
        const std::size_t k = libre();
        carriles[k] = padres[i];
        fila.salen.push_back(k);
      }
    }
    // Measured before the empty lanes at the right are dropped, so a node without parents still
    // counts the lane it is drawn in.
    usados = std::max(usados, carriles.size());
    while (!carriles.empty() && !carriles.back()) carriles.pop_back();
    out.push_back(std::move(fila));
  }
  // The widest count is known only after the last row. Giving it to every row makes all graph
  // cells equally wide, so the version buttons line up.
  for (FilaGrafo& fila : out) fila.carriles = usados;
  return out;
}

// Leaves 11 at each side of the lane centres and 10 between them: one lane needs 22, three need
// 42. Zero is treated as one lane, because subtracting one from an unsigned zero would wrap to a
// huge number.
float ancho_grafo(std::size_t carriles) { return 22.0F + 10.0F * static_cast<float>(carriles > 0 ? carriles - 1 : 0); }

// Draws one row's slice of the graph. Lines run to the cell's top and bottom edges, so they join
// the neighbouring rows only while the rows are stacked without a gap. The node is painted last,
// to cover the line ends that meet at it.
void paint_history_graph(vistral_raster::Scene& scene, const vistral_layout::Rect& cell, const FilaGrafo& fila,
                         bool is_head, vistral_raster::Color accent) {
  // The 11 and 10 here must agree with ancho_grafo, or lanes would fall outside the cell. Lane 2
  // is centred at 31 in a cell 42 wide.
  const auto x_de = [&](std::size_t carril) { return static_cast<double>(cell.x) + 11.0 + 10.0 * static_cast<double>(carril); };
  const double top = static_cast<double>(cell.y);
  const double bottom = top + static_cast<double>(cell.height);
  const double nx = x_de(fila.carril);
  // Half of the 30 that commit_row gives each row; a different row height needs a change here as
  // well.
  const double ny = top + 15.0;
  const vistral_raster::Color linea = paint::rgba(110, 112, 130, 160);
  for (std::size_t k : fila.pasan) paint::stroke_line(scene, x_de(k), top, x_de(k), bottom, 1.4, linea);
  // The node's own lane: from a child above, down to the parent; a row with neither still draws
  // its node's point of the line, as a single version always did.
  paint::stroke_line(scene, nx, fila.arriba ? top : ny, nx, fila.abajo ? bottom : ny, 1.4, linea);
  for (std::size_t k : fila.llegan) paint::stroke_line(scene, x_de(k), top, nx, ny, 1.4, linea);
  for (std::size_t k : fila.salen) paint::stroke_line(scene, nx, ny, x_de(k), bottom, 1.4, linea);
  if (is_head) {
    // The head's square is opaque whatever alpha the theme's accent carries, so the lines beneath
    // do not show through.
    accent.a = 1.0F;
    paint::fill_rect(scene, nx - 5.0, ny - 5.0, nx + 5.0, ny + 5.0, accent);
  } else {
    paint::fill_rect(scene, nx - 3.5, ny - 3.5, nx + 3.5, ny + 3.5, paint::rgba(180, 184, 200, 255));
  }
}

namespace {

// A version's restore button, on one line whatever the drawer's width: a message too long for it
// ends in "…", and the head's "(actual)" stays whole after it. Screen readers get the whole text.
Vista version_button(std::string_view label, bool is_head, const std::array<std::uint8_t, 32>& id,
                     const Theme& theme) {
  const auto& c = theme.colors;
  constexpr std::string_view kActual = "  (actual)";
  std::string text(label);
  if (is_head) text += kActual;
  Vista button = vistral_widget_button::button_styled<Msg>(
      text, vistral_widget_button::button_view_style(), vistral_text::TextAlign::Center,
      vistral_widget_button::ButtonPalette{c[5], c[6], is_head ? c[9] : c[10], 5.0}, Msg{Msg::RestoreVersion{id}});
  // The button's own text becomes leaves of its row: the message gives way, the mark does not.
  vistral_compositor::TextSpec drawn = std::move(*button.node.text);
  button.node.text.reset();
  // Each leaf takes its size and colour from the text the button was built with, so the split text
  // looks as the single one would. The lambda holds drawn by reference and must not outlive this
  // function.
  const auto leaf = [&drawn](std::string content) {
    return genesis::one_line(
        Vista::make().text_aligned(std::move(content), drawn.size, drawn.colour, vistral_text::TextAlign::Center));
  };
  std::vector<Vista> parts;
  parts.push_back(leaf(std::string(label)));
  // Only the head gets a second leaf; its fixed style keeps it from shrinking, which leaves the
  // message as the part to be cut.
  if (is_head) parts.push_back(leaf(std::string(kActual)).style(fixed(Style{})));
  return std::move(button).children(std::move(parts));
}

}  // namespace

Vista commit_row(std::string_view label, bool is_head, const FilaGrafo& fila, const std::array<std::uint8_t, 32>& id,
                 const Theme& theme) {
  const auto& c = theme.colors;
  const vistral_raster::Color accent = quantised(c[15]);
  // The paint callback holds its own copies of fila, is_head and accent, because the vector of
  // rows is local to drawer_body and may be gone when the scene is painted.
  Vista graph = Vista::make()
                    .style(fixed(sized(px(ancho_grafo(fila.carriles)), px(30.0F))))
                    .paint_with([fila, is_head, accent](vistral_raster::Scene& scene, vistral_text::Typesetter&,
                                                        vistral_layout::Rect r) {
                      paint_history_graph(scene, r, fila, is_head, accent);
                    });
  Vista button = version_button(label, is_head, id, theme);
  return Vista::make()
      .style(centred_y(sized(pct(1.0F), px(30.0F))))
      .children(std::move(graph), Vista::make().style(grow_cell(30.0F)).children(std::move(button)));
}

namespace {

Vista note_row(std::string text, float height, const Theme& theme) {
  return Vista::make()
      .style(centred_y(fixed_h(sized(pct(1.0F), px(height)))))
      .children(Vista::make().text_aligned(std::move(text), 10.0F, theme.colors[10], vistral_text::TextAlign::Start));
}

// i is the track's index in the score, not its place in a filtered list. The open, visible and
// mute messages and the animation key all rest on it, so passing a row number would act on another
// track while a search is active.
Vista track_row(const melvo_core::score::Track& track, std::size_t i, bool active, const Theme& theme) {
  const auto& c = theme.colors;
  Vista name = Vista::make().style(grow_cell(26.0F)).children(vistral_widget_button::button_styled<Msg>(
      (active ? std::string("\u25B6 ") : std::string("  ")) + track.name, vistral_widget_button::button_view_style(),
      vistral_text::TextAlign::Center,
      vistral_widget_button::ButtonPalette{active ? c[7] : c[5], c[6], c[9], 5.0}, Msg{Msg::OpenTrack{i}}));
  return Vista::make()
      .style(centred_y(gap(fixed_h(sized(pct(1.0F), px(28.0F))), 3.0F)))
      .animated_enter(kTrackRowAnimKey + i, std::chrono::milliseconds(160))
      .children(check("ver", track.visible, theme, Msg{Msg::Edit{cmd::ToggleTrackVisible{i}}}),
                check("mute", track.mute, theme, Msg{Msg::Edit{cmd::ToggleTrackMute{i}}}), std::move(name));
}

Vista drawer_body(const appmodel::Model& state, const Theme& theme) {
  // An index past the end, which includes having no projects at all, gives an empty body. The
  // reference taken next relies on this check.
  if (state.active_proyecto >= state.proyectos.size()) return Vista::make().style(sized(pct(1.0F), pct(1.0F)));
  const melvo_proyecto::Proyecto& p = state.proyectos[state.active_proyecto];
  const std::string query = search_query(state.left_panel.search);
  std::vector<Vista> rows;
  // Sized once: each regrowth of a long list moves every built row.
  rows.reserve(7 + state.editor.score.tracks.size());
  rows.push_back(section_header("Versiones", state.versions_open, Msg{Msg::ToggleVersionsSection{}}, theme));
  if (state.versions_open) {
    rows.push_back(full_button(dolna_localize::t("melvo-save-version"), theme, Msg{Msg::SealVersion{}}));
    // Every version, also those a restore left ahead of the head, so restoring hides nothing.
    const auto versions = p.versiones();
    std::vector<const std::pair<melvo_proyecto::Hash, melvo_proyecto::Commit>*> shown;
    shown.reserve(versions.size());
    // Walking backwards puts the end of the list on top. The graph needs children above their
    // parents, so this relies on versiones() listing a parent before its child.
    for (auto it = versions.rbegin(); it != versions.rend(); ++it) {
      if (query.empty() || base::to_lower(it->second.message).find(query) != std::string::npos) shown.push_back(&*it);
    }
    if (!shown.empty()) {
      // Takes the full list besides the filtered one, so a shown version still links to its
      // nearest shown ancestor when the search hides those between.
      const std::vector<FilaGrafo> grafo = grafo_versiones(shown, versions);
      std::vector<Vista> list;
      list.reserve(shown.size());
      for (std::size_t k = 0; k < shown.size(); ++k) {
        const bool head = p.head && *p.head == shown[k]->first;
        list.push_back(commit_row(shown[k]->second.message, head, grafo[k], shown[k]->first, theme));
      }
      // The list's height is set from its row count, 30 for each, so five versions take 150. It
      // must follow the row height in commit_row.
      rows.push_back(Vista::make()
                         .style(column(fixed_h(sized(pct(1.0F), px(30.0F * static_cast<float>(shown.size()))))))
                         .children(std::move(list)));
    } else {
      // An empty query here means the project has no versions; otherwise there may be some and
      // none match, which calls for a different message.
      rows.push_back(note_row(dolna_localize::t(query.empty() ? "melvo-no-versions" : "melvo-no-matching-versions"),
                              20.0F, theme));
    }
  }
  rows.push_back(section_header("Pistas", state.tracks_open, Msg{Msg::ToggleTracksSection{}}, theme));
  if (state.tracks_open) {
    rows.push_back(note_row(dolna_localize::t("melvo-track-hint"), 16.0F, theme));
    const auto& tracks = state.editor.score.tracks;
    for (std::size_t i = 0; i < tracks.size(); ++i) {
      // Tracks that do not match are skipped while i keeps counting, so those left keep their real
      // index. The hint and the new-track button stay under any search.
      if (!query.empty() && base::to_lower(tracks[i].name).find(query) == std::string::npos) continue;
      rows.push_back(track_row(tracks[i], i, i == state.editor.active_track, theme));
    }
    rows.push_back(full_button(dolna_localize::t("melvo-new-track"), theme, Msg{Msg::Edit{cmd::NewTrack{}}}));
  }
  return Vista::make()
      .style(gap(pad(column(sized(pct(1.0F), pct(1.0F))), 8.0F, 8.0F, 8.0F, 8.0F), 4.0F))
      .children(std::move(rows));
}

// Turns the panel widget's messages into the application's. Picking a tooth becomes a project
// selection, its id being the index left_sidebar gave it; everything else is passed on unchanged
// to the left panel's own state. The options popup uses the same mapping.
Msg map_left(const rs::state::RagSidebarMsg& m) {
  if (const auto* pick = std::get_if<rs::state::msg::SelectTooth>(&m)) {
    return Msg{Msg::SelectProyecto{static_cast<std::size_t>(pick->id)}};
  }
  return Msg{Msg::LeftPanel{m}};
}

}  // namespace

bool drawer_highlight(const appmodel::Model& state) { return !state.left_panel.search.empty(); }

// Gives the sidebar widget its drawer body, one tooth for each project, the new-project action and
// the mapping back to Msg. Open state, width and search stay in state.left_panel, so the view can
// be rebuilt from the model alone.
Vista left_sidebar(const appmodel::Model& state, const Theme& theme) {
  rs::unified::RagSidebarSpec<Msg> panel;
  panel.body = drawer_body(state, theme);
  panel.teeth.reserve(state.proyectos.size());
  for (std::size_t i = 0; i < state.proyectos.size(); ++i) {
    std::string text = tooth_text(state.proyectos[i].nombre, i);
    // The index doubles as the tooth's id, which map_left reads back as the project to select. The
    // icon callback owns its text, since the local string ends with this pass of the loop.
    panel.teeth.push_back(rs::unified::RagTooth<Msg>::make(
        i, state.proyectos[i].nombre,
        vistral_widget_dock_rail::rail_icon<Msg>([text = std::move(text)](float size, vistral_raster::Color colour) {
          return Vista::make()
              .style(centred(fixed(sized(px(size), px(size)))))
              .children(Vista::make().text_aligned(text, 14.0F, colour, vistral_text::TextAlign::Center));
        })));
  }
  panel.action = rs::unified::RagEncia<Msg>{"\uFF0B", dolna_localize::t("melvo-open-new-project"), Msg{Msg::NewProyecto{}}};
  panel.on_msg = map_left;
  panel.rail_width = chrome::kRailWidth;
  panel.attention = drawer_highlight(state);
  return rs::unified::rag_sidebar_view<Msg>(state.left_panel, std::move(panel), 0, chrome::side_palette(theme));
}

std::optional<Vista> left_multiselect_overlay(const appmodel::Model& state, const Theme& theme, float top_y) {
  if (!state.left_panel.options_open) return std::nullopt;
  // Places the popup's left edge 238 before the panel's outer edge, but never under 50. With rail
  // and drawer 400 wide together it starts at 162; at 250 the sum gives 12, which is raised to 50.
  const float left = std::max(state.left_panel.width + chrome::kRailWidth - 238.0F, 50.0F);
  return layout_popup(state.left_panel, map_left, theme, left, top_y);
}

}  // namespace melvo_app_vistral::proyecto
