// The left side panel: project teeth, the versions list with its history graph, the tracks list,
// the search filter and the layout-options popup.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <melvo_app_vistral/chrome_panels.hpp>
#include <melvo_proyecto/proyecto.hpp>
#include <vistral_raster/scene.hpp>
#include <vistral_widget_testing/inspect.hpp>
#include <vistral_widget_testing/paint.hpp>
#include <vistral_widget_testing/raster.hpp>

#include "paint_views_prueba.hpp"
#include "panels_prueba.hpp"

namespace {

namespace pr = melvo_app_vistral::proyecto;
namespace ms = melvo_core::score;
namespace cmd = melvo_editor_core::cmd;
namespace rsm = vistral_widget_rag_sidebar::state::msg;
using melvo_app_vistral::appmodel::Model;
using melvo_app_vistral::msg::Msg;
using melvo_proyecto::Proyecto;
using paint_views_prueba::got;
using paint_views_prueba::premul;
using paint_views_prueba::theme;
using panels_prueba::click;
using panels_prueba::shows;
using panels_prueba::texts;
using vistral_widget_testing::Node;
using vistral_widget_testing::SmallRaster;

ms::Score score_of(std::vector<std::string> names) {
  ms::Score s;
  for (auto& n : names) {
    ms::Track t;
    t.name = std::move(n);
    s.add_track(std::move(t));
  }
  return s;
}

// A project with one sealed version per message, each on a different tempo.
Proyecto with_versions(std::string name, const std::vector<std::string>& messages) {
  Proyecto p = Proyecto::nuevo(std::move(name), score_of({"bajo"}));
  float tempo = 90.0f;
  for (const std::string& m : messages) {
    ms::Score s = p.score;
    s.tempo_bpm = tempo;
    tempo += 1.0f;
    p.set_score(std::move(s));
    EXPECT_TRUE(p.push("yo", m, 1).has_value());
  }
  return p;
}

// Projects `names`, the first active with the versions given, the drawer open.
Model state_with(std::vector<std::string> names, const std::vector<std::string>& versions = {},
                 std::vector<std::string> tracks = {"Bajo", "Voz lead", "batería"}) {
  Model state;
  for (std::size_t i = 0; i < names.size(); ++i) {
    state.proyectos.push_back(i == 0 ? with_versions(names[i], versions) : Proyecto::nuevo(names[i], ms::Score{}));
  }
  state.active_proyecto = 0;
  state.editor.score = score_of(std::move(tracks));
  state.editor.active_track = 1;
  state.left_panel.open = 0;
  state.left_panel.last = 0;
  return state;
}

// The version rows' buttons, newest first: each shows the version's message and, for the head,
// "  (actual)" after it.
std::vector<Node> version_buttons(const Node& root) {
  return root.all([](const Node& n) {
    return n.has(vistral_widget_testing::Handler::Click) && got<Msg::RestoreVersion>(n.click<Msg>()).has_value();
  });
}

// What a version button reads: its texts one after the other.
std::string reads(const Node& button) {
  std::string out;
  for (const std::string& t : texts(button)) out += t;
  return out;
}

std::vector<std::string> version_labels(const Node& root) {
  std::vector<std::string> out;
  for (const Node& b : version_buttons(root)) out.push_back(reads(b));
  return out;
}

Node version_button(const Node& root, std::string_view label) {
  for (const Node& b : version_buttons(root))
    if (reads(b) == label) return b;
  throw vistral_widget_testing::InspectError("no version button reads \"" + std::string(label) + "\"");
}

TEST(LeftPanelTeeth, TextsOfTheTeeth) {
  struct Case {
    std::string name;
    std::size_t index;
    std::string want;
  };
  const std::vector<Case> cases = {
      {"", 0, "1"},          {"", 4, "5"},      {"élan", 0, "É"}, {"beat", 2, "B"},
      {"ßonido", 0, "SS"},   {"Ñandú", 1, "Ñ"}, {"7 notas", 0, "7"},
  };
  for (const Case& c : cases) EXPECT_EQ(pr::tooth_text(c.name, c.index), c.want) << c.name;
}

TEST(LeftPanelTeeth, OneToothPerProjectAndPicksSelectTheProject) {
  Model state = state_with({"élan", "", "tercero"});
  const auto view = pr::left_sidebar(state, theme());
  const Node root(view);
  // The rail draws each tooth's icon: the texts are there, and every tooth carries its name.
  EXPECT_TRUE(shows(root, "É"));
  EXPECT_TRUE(shows(root, "2"));
  EXPECT_TRUE(shows(root, "T"));
  for (std::size_t i = 0; i < 3; ++i) {
    const std::string name = state.proyectos[i].nombre;
    const auto teeth = root.all([&](const Node& n) {
      return n.label() == name && n.has(vistral_widget_testing::Handler::Click) &&
             n.has(vistral_widget_testing::Handler::DoubleTap);
    });
    ASSERT_EQ(teeth.size(), 1u) << i;
    const auto m = teeth[0].click<Msg>();
    // Picking a tooth, the open one included, switches the project and never reaches the panel.
    ASSERT_TRUE(got<Msg::SelectProyecto>(m).has_value()) << i;
    EXPECT_EQ(got<Msg::SelectProyecto>(m)->index, i);
    EXPECT_FALSE(got<Msg::LeftPanel>(m).has_value());
    // Every other panel message reaches the panel unchanged.
    EXPECT_EQ(got<Msg::LeftPanel>(teeth[0].double_tap<Msg>()), (Msg::LeftPanel{rsm::ToggleFixed{}}));
  }
  const auto add = root.all_with_label("Abrir proyecto nuevo");
  ASSERT_EQ(add.size(), 1u);
  EXPECT_EQ(add[0].text(), "\uFF0B");
  EXPECT_TRUE(got<Msg::NewProyecto>(add[0].click<Msg>()).has_value());
}

TEST(LeftPanelDrawer, OutOfRangeProjectLeavesTheDrawerEmptyButTheRailWhole) {
  Model state = state_with({"uno", "dos"}, {"versión 1"});
  state.active_proyecto = 7;
  const auto view = pr::left_sidebar(state, theme());
  const Node root(view);
  EXPECT_FALSE(shows(root, "\u25BE Versiones"));
  EXPECT_FALSE(shows(root, "\u25BE Pistas"));
  EXPECT_TRUE(shows(root, "U"));
  EXPECT_TRUE(shows(root, "D"));
  EXPECT_EQ(root.all_with_label("Abrir proyecto nuevo").size(), 1u);
}

TEST(LeftPanelDrawer, ClosedSectionsShowOnlyTheirHeaders) {
  Model state = state_with({"uno"}, {"versión 1"});
  state.versions_open = false;
  state.tracks_open = false;
  const auto view = pr::left_sidebar(state, theme());
  const Node root(view);
  EXPECT_TRUE(shows(root, "\u25B8 Versiones"));
  EXPECT_TRUE(shows(root, "\u25B8 Pistas"));
  EXPECT_FALSE(shows(root, "＋ guardar versión"));
  EXPECT_TRUE(version_labels(root).empty());
  EXPECT_FALSE(shows(root, "sin versiones — «guardar versión» sella la primera"));
  EXPECT_FALSE(shows(root, "ver · mute · nombre = abrir"));
  EXPECT_FALSE(shows(root, "+ pista nueva"));
  EXPECT_TRUE(got<Msg::ToggleVersionsSection>(click(root, "\u25B8 Versiones")).has_value());
  EXPECT_TRUE(got<Msg::ToggleTracksSection>(click(root, "\u25B8 Pistas")).has_value());
}

TEST(LeftPanelDrawer, NotesForNoVersions) {
  struct Case {
    std::vector<std::string> versions;
    std::string search;
    bool highlight;
    std::string note;  // empty: no note
  };
  const std::vector<Case> cases = {
      {{}, "", false, "sin versiones — «guardar versión» sella la primera"},
      {{}, "xyz", true, "sin versiones que coincidan"},
      {{"versión 1"}, "xyz", true, "sin versiones que coincidan"},
      // Blanks are no query, yet the drawer is marked as searching.
      {{}, "   ", true, "sin versiones — «guardar versión» sella la primera"},
      {{"versión 1"}, "  ", true, ""},
  };
  for (const Case& c : cases) {
    Model state = state_with({"uno"}, c.versions);
    state.left_panel.search = c.search;
    const auto view = pr::left_sidebar(state, theme());
    const Node root(view);
    const bool any_note = shows(root, "sin versiones que coincidan") ||
                          shows(root, "sin versiones — «guardar versión» sella la primera");
    if (c.note.empty()) {
      EXPECT_FALSE(any_note) << c.search;
    } else {
      EXPECT_TRUE(shows(root, c.note)) << c.search;
      const Node note = root.with_text(c.note);
      EXPECT_EQ(note.text_spec()->size, 10.0F);
      EXPECT_EQ(note.text_spec()->colour, theme().colors[10]);
    }
    EXPECT_EQ(pr::drawer_highlight(state), c.highlight) << c.search;
    EXPECT_TRUE(got<Msg::SealVersion>(click(root, "＋ guardar versión")).has_value());
  }
}

TEST(LeftPanelDrawer, VersionsNewestFirstWithTheHeadMarked) {
  Model state = state_with({"uno"}, {"versión 1", "versión 2", "versión 3"});
  const auto view = pr::left_sidebar(state, theme());
  const Node root(view);
  EXPECT_EQ(version_labels(root),
            (std::vector<std::string>{"versión 3  (actual)", "versión 2", "versión 1"}));
  const Node head = version_button(root, "versión 3  (actual)");
  for (const Node& t : head.all([](const Node& n) { return n.text().has_value(); }))
    EXPECT_EQ(t.text_spec()->colour, theme().colors[9]) << *t.text();
  EXPECT_EQ(root.with_text("versión 2").text_spec()->colour, theme().colors[10]);
  // A screen reader reads the whole row, the head's mark with it.
  EXPECT_EQ(head.label(), "versión 3  (actual)");
  EXPECT_EQ(version_button(root, "versión 2").label(), "versión 2");
  // A click restores that version.
  const auto history = state.proyectos[0].historia();
  EXPECT_EQ(got<Msg::RestoreVersion>(click(root, "versión 2"))->id, history[1].first);
  EXPECT_EQ(got<Msg::RestoreVersion>(head.click<Msg>())->id, history[2].first);

  // The list holds one 30-px row per version.
  const auto rows = root.all([](const Node& n) {
    return n.style().size.height == vistral_layout::flex::Dimension::length(90.0F);
  });
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].child_count(), 3u);
  EXPECT_EQ(rows[0].style().flex_shrink, 0.0F);
}

TEST(LeftPanelDrawer, ASingleHeadVersionIsFirstAndLast) {
  Model state = state_with({"uno"}, {"versión 1"});
  const auto view = pr::left_sidebar(state, theme());
  const Node root(view);
  EXPECT_EQ(version_labels(root), (std::vector<std::string>{"versión 1  (actual)"}));
  // Its graph cell draws only the head's square: the line runs from the node to itself.
  const auto cells = root.all([](const Node& n) {
    return n.has_painter() && n.style().size.width == vistral_layout::flex::Dimension::length(22.0F) &&
           n.style().size.height == vistral_layout::flex::Dimension::length(30.0F);
  });
  ASSERT_EQ(cells.size(), 1u);
  SmallRaster r(vistral_widget_testing::run_painter(cells[0], {0, 0, 22, 30}), 22, 30);
  const auto box = r.ink_bounds(8);
  ASSERT_TRUE(box.has_value());
  EXPECT_EQ(*box, (vistral_widget_testing::PixelBox{6, 10, 16, 20}));
}

TEST(LeftPanelDrawer, RestoringAnOlderVersionKeepsTheNewerOnesListed) {
  Model state = state_with({"uno"}, {"versión 1", "versión 2", "versión 3"});
  const auto first = state.proyectos[0].historia().front().first;
  ASSERT_TRUE(state.proyectos[0].checkout(first));
  const auto view = pr::left_sidebar(state, theme());
  const Node root(view);
  const auto labels = version_labels(root);
  ASSERT_EQ(labels.size(), 3u);
  EXPECT_EQ(std::count(labels.begin(), labels.end(), "versión 1  (actual)"), 1);
  EXPECT_EQ(std::count(labels.begin(), labels.end(), "versión 2"), 1);
  EXPECT_EQ(std::count(labels.begin(), labels.end(), "versión 3"), 1);
}

TEST(LeftPanelDrawer, SearchFiltersVersionsAndTracksInAnyCase) {
  Model state = state_with({"uno"}, {"xabcx", "otra", "ABCdario"}, {"ritmo abc", "Voz", "xABCx"});
  state.left_panel.search = "  ABC ";
  const auto view = pr::left_sidebar(state, theme());
  const Node root(view);
  EXPECT_NO_THROW(version_button(root, "ABCdario  (actual)"));
  EXPECT_TRUE(shows(root, "xabcx"));
  EXPECT_FALSE(shows(root, "otra"));
  EXPECT_TRUE(shows(root, "  ritmo abc"));
  EXPECT_TRUE(shows(root, "  xABCx"));
  EXPECT_FALSE(shows(root, "\u25B6 Voz"));
  // The filtered rows keep their track's index in keys and messages.
  const auto rows = root.all([](const Node& n) { return n.enter_exit().has_value(); });
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].enter_exit()->key, pr::kTrackRowAnimKey + 0);
  EXPECT_EQ(rows[1].enter_exit()->key, pr::kTrackRowAnimKey + 2);
  EXPECT_EQ(got<Msg::OpenTrack>(click(rows[1], "  xABCx"))->track, 2u);
}

TEST(LeftPanelDrawer, TrackRowsCarryTogglesNameAndAnimation) {
  Model state = state_with({"uno"}, {}, {"Bajo", "Voz lead", "batería"});
  state.editor.score.tracks[0].visible = false;
  state.editor.score.tracks[2].mute = true;
  const auto view = pr::left_sidebar(state, theme());
  const Node root(view);
  EXPECT_TRUE(shows(root, "ver · mute · nombre = abrir"));
  const auto rows = root.all([](const Node& n) { return n.enter_exit().has_value(); });
  ASSERT_EQ(rows.size(), 3u);
  for (std::size_t i = 0; i < 3; ++i) {
    const Node row = rows[i];
    EXPECT_EQ(row.enter_exit()->key, 0xC300000u + i);
    EXPECT_EQ(row.enter_exit()->duration, std::chrono::milliseconds(160));
    EXPECT_EQ(row.style().size.height, vistral_layout::flex::Dimension::length(28.0F));
    ASSERT_EQ(row.child_count(), 3u);
    const bool visible = state.editor.score.tracks[i].visible;
    const bool muted = state.editor.score.tracks[i].mute;
    const Node ver = row.child(0);
    EXPECT_TRUE(shows(ver, visible ? "\u2713ver" : "ver"));
    EXPECT_EQ(ver.child(0).background(), theme().colors[visible ? 15 : 5]);
    EXPECT_EQ(std::get<cmd::ToggleTrackVisible>(got<Msg::Edit>(ver.child(0).click<Msg>())->command).track, i);
    const Node mute = row.child(1);
    EXPECT_TRUE(shows(mute, muted ? "\u2713mute" : "mute"));
    EXPECT_EQ(mute.child(0).background(), theme().colors[muted ? 15 : 5]);
    EXPECT_EQ(std::get<cmd::ToggleTrackMute>(got<Msg::Edit>(mute.child(0).click<Msg>())->command).track, i);
    const Node name = row.child(2).child(0);
    EXPECT_EQ(name.background(), theme().colors[i == 1 ? 7 : 5]);
    EXPECT_EQ(got<Msg::OpenTrack>(name.click<Msg>())->track, i);
  }
  EXPECT_TRUE(shows(rows[1], "\u25B6 Voz lead"));
  EXPECT_TRUE(shows(rows[0], "  Bajo"));
  EXPECT_TRUE(std::holds_alternative<cmd::NewTrack>(got<Msg::Edit>(click(root, "+ pista nueva"))->command));
}

// A row of a one-lane history: a line from a child above, down to a parent below, or both.
pr::FilaGrafo fila_lineal(bool first, bool last) {
  pr::FilaGrafo f;
  f.arriba = !first;
  f.abajo = !last;
  return f;
}

TEST(LeftPanelPainter, HistoryGraphRows) {
  const auto accent = theme().colors[15];
  const auto accent8 = premul(0x6E, 0x8C, 0xDC, 255);
  const auto node_grey = premul(180, 184, 200, 255);
  struct Case {
    const char* name;
    bool first, last, head;
  };
  const Case cases[] = {{"middle", false, false, false}, {"newest-head", true, false, true}, {"oldest", false, true, false}};
  for (const Case& c : cases) {
    vistral_raster::Scene scene;
    pr::paint_history_graph(scene, {0, 0, 22, 30}, fila_lineal(c.first, c.last), c.head, accent);
    SmallRaster r(scene, 22, 30);
    // The node's square at (11, 15).
    EXPECT_TRUE(r.texel_near(11, 15, c.head ? accent8 : node_grey, 3)) << c.name;
    // The head's square is 10 px across, the others 7.
    EXPECT_EQ(r.inked(6, 15, 8), c.head) << c.name;
    EXPECT_TRUE(r.inked(7, 15, 8)) << c.name;
    // The line reaches the top unless this is the newest row, the bottom unless the oldest.
    EXPECT_EQ(r.inked(11, 1, 8), !c.first) << c.name;
    EXPECT_EQ(r.inked(11, 28, 8), !c.last) << c.name;
    // Nothing outside the cell's centre column and the square.
    EXPECT_TRUE(r.ink_only_inside({5, 0, 17, 30}, 8)) << c.name;
    r.save_png(c.name, 8);
  }
}

TEST(LeftPanelPainter, ConsecutiveRowsDrawOneLineFromNewestToOldest) {
  vistral_raster::Scene scene;
  for (int k = 0; k < 3; ++k) {
    pr::paint_history_graph(scene, {0, 30.0F * static_cast<float>(k), 22, 30}, fila_lineal(k == 0, k == 2), k == 0,
                            theme().colors[15]);
  }
  SmallRaster r(scene, 22, 90);
  r.save_png("three-rows", 6);
  for (std::uint32_t y = 15; y <= 75; ++y) EXPECT_TRUE(r.inked(11, y, 8)) << y;
  for (std::uint32_t y = 0; y < 10; ++y) EXPECT_FALSE(r.inked(11, y, 8)) << y;
  for (std::uint32_t y = 80; y < 90; ++y) EXPECT_FALSE(r.inked(11, y, 8)) << y;
}

// ---- the graph drawn from the stored parents ----

using Version = std::pair<melvo_proyecto::Hash, melvo_proyecto::Commit>;

// A version whose id is `n` in its first byte, with the parents given by their numbers.
Version version(std::uint8_t n, std::vector<std::uint8_t> parents) {
  Version v;
  v.first[0] = n;
  v.second.message = "versión " + std::to_string(n);
  for (std::uint8_t p : parents) {
    melvo_proyecto::Hash h{};
    h[0] = p;
    v.second.parents.push_back(h);
  }
  return v;
}

std::vector<pr::FilaGrafo> grafo(const std::vector<Version>& todas, const std::vector<std::uint8_t>& shown) {
  std::vector<const Version*> filas;
  for (std::uint8_t n : shown)
    for (const Version& v : todas)
      if (v.first[0] == n) filas.push_back(&v);
  return pr::grafo_versiones(filas, todas);
}

pr::FilaGrafo fila(std::size_t carril, bool arriba, bool abajo, std::vector<std::size_t> pasan,
                   std::vector<std::size_t> llegan, std::vector<std::size_t> salen, std::size_t carriles) {
  return pr::FilaGrafo{carril, arriba, abajo, std::move(pasan), std::move(llegan), std::move(salen), carriles};
}

TEST(LeftPanelGraph, EachVersionIsJoinedToItsStoredParent) {
  // A straight history: one lane, as the line has always been drawn.
  const std::vector<Version> lineal = {version(1, {}), version(2, {1}), version(3, {2})};
  EXPECT_EQ(grafo(lineal, {3, 2, 1}), (std::vector<pr::FilaGrafo>{fila(0, false, true, {}, {}, {}, 1),
                                                                   fila(0, true, true, {}, {}, {}, 1),
                                                                   fila(0, true, false, {}, {}, {}, 1)}));
  // Seal 1 and 2, restore 1, edit, restore 2 (which seals 3 on 1 first): 3 and 2 are two branches
  // of 1. The line from 3 passes 2's row in lane 0 and ends in 1; 2 stands in lane 1 and joins 1.
  const std::vector<Version> rama = {version(1, {}), version(2, {1}), version(3, {1})};
  EXPECT_EQ(grafo(rama, {3, 2, 1}), (std::vector<pr::FilaGrafo>{fila(0, false, true, {}, {}, {}, 2),
                                                                 fila(1, false, true, {0}, {}, {}, 2),
                                                                 fila(0, true, false, {}, {1}, {}, 2)}));
  // A search that hides a version joins its child to the nearest shown ancestor.
  EXPECT_EQ(grafo(lineal, {3, 1}), (std::vector<pr::FilaGrafo>{fila(0, false, true, {}, {}, {}, 1),
                                                                fila(0, true, false, {}, {}, {}, 1)}));
  // Shown alone, a branch's tip has nothing to join.
  EXPECT_EQ(grafo(rama, {2}), (std::vector<pr::FilaGrafo>{fila(0, false, false, {}, {}, {}, 1)}));
  // A version with two parents opens a lane for the second.
  const std::vector<Version> mezcla = {version(1, {}), version(2, {1}), version(3, {1}), version(4, {3, 2})};
  EXPECT_EQ(grafo(mezcla, {4, 3, 2, 1}), (std::vector<pr::FilaGrafo>{fila(0, false, true, {}, {}, {1}, 2),
                                                                      fila(0, true, true, {1}, {}, {}, 2),
                                                                      fila(1, true, true, {0}, {}, {}, 2),
                                                                      fila(0, true, false, {}, {1}, {}, 2)}));
  // Parents that are not stored, and a cycle a damaged store might hold, end the walk.
  const std::vector<Version> rotos = {version(1, {9}), version(2, {3}), version(3, {2})};
  EXPECT_EQ(grafo(rotos, {1}), (std::vector<pr::FilaGrafo>{fila(0, false, false, {}, {}, {}, 1)}));
  EXPECT_EQ(grafo(rotos, {2}).size(), 1u);
}

TEST(LeftPanelGraph, ARestoreThatSealsFirstDrawsABranch) {
  // The store's own rule: a push after a checkout of an older version has that version as parent.
  Model state = state_with({"uno"}, {"versión 1", "versión 2"});
  Proyecto& p = state.proyectos[0];
  const auto v1 = p.historia()[0].first;
  const auto v2 = p.historia()[1].first;
  ASSERT_TRUE(p.checkout(v1));
  ms::Score editada = p.score;
  editada.tracks[0].add(ms::ScoreNote::make(60, 0.0f, 1.0f, 90));
  p.set_score(std::move(editada));
  const auto v3 = p.push("melvo", "versión 3 · antes de restaurar", 2);
  ASSERT_TRUE(v3.has_value());
  ASSERT_EQ(p.commit(*v3)->parents, std::vector<melvo_proyecto::Hash>{v1});
  ASSERT_TRUE(p.checkout(v2));

  const auto view = pr::left_sidebar(state, theme());
  const Node root(view);
  EXPECT_EQ(version_labels(root),
            (std::vector<std::string>{"versión 3 · antes de restaurar", "versión 2  (actual)", "versión 1"}));
  // Two lanes: every graph cell is 32 px wide.
  const auto cells = root.all([](const Node& n) {
    return n.has_painter() && n.style().size.height == vistral_layout::flex::Dimension::length(30.0F) &&
           n.style().size.width == vistral_layout::flex::Dimension::length(32.0F);
  });
  ASSERT_EQ(cells.size(), 3u);
  vistral_raster::Scene scene;
  for (std::size_t k = 0; k < 3; ++k) {
    vistral_widget_testing::run_painter(cells[k], scene, {0, 30.0F * static_cast<float>(k), 32, 30});
  }
  SmallRaster r(scene, 32, 90);
  r.save_png("branch", 6);
  // Version 3's node in lane 0 and its line down through version 2's row to version 1.
  EXPECT_TRUE(r.inked(11, 15, 8));
  for (std::uint32_t y = 15; y <= 75; ++y) EXPECT_TRUE(r.inked(11, y, 8)) << y;
  // Version 2 (the head) stands beside that line in lane 1, not on it.
  EXPECT_TRUE(r.texel_near(21, 45, premul(0x6E, 0x8C, 0xDC, 255), 3));
  EXPECT_FALSE(r.inked(6, 45, 8)) << "no node on lane 0 in version 2's row";
  EXPECT_FALSE(r.inked(21, 31, 8)) << "nothing above version 2: it is a branch's tip";
  // Its line joins version 1's node from the side.
  EXPECT_TRUE(r.inked(18, 64, 8));
  EXPECT_FALSE(r.inked(21, 80, 8)) << "lane 1 ends in version 1";
}

TEST(LeftPanelPopup, OnlyWhileTheFlagIsOnPlacedAndMapped) {
  Model state = state_with({"uno"});
  EXPECT_FALSE(pr::left_multiselect_overlay(state, theme(), 100.0F).has_value());
  state.left_panel.options_open = true;
  struct Case {
    float width;
    float left;
  };
  for (const Case c : {Case{244.0F, 52.0F}, Case{150.0F, 50.0F}, Case{680.0F, 488.0F}}) {
    state.left_panel.width = c.width;
    auto popup = pr::left_multiselect_overlay(state, theme(), 100.0F);
    ASSERT_TRUE(popup.has_value());
    const Node root(*popup);
    ASSERT_EQ(root.child_count(), 2u);
    const Node backdrop = root.child(0);
    EXPECT_EQ(backdrop.style().position, vistral_layout::flex::Position::Absolute);
    EXPECT_FALSE(backdrop.background().has_value());
    EXPECT_EQ(got<Msg::LeftPanel>(backdrop.click<Msg>()), (Msg::LeftPanel{rsm::ToggleLayoutOptions{}}));
    const Node holder = root.child(1);
    EXPECT_EQ(holder.style().inset.left, vistral_layout::flex::Dimension::length(c.left)) << c.width;
    EXPECT_EQ(holder.style().inset.top, vistral_layout::flex::Dimension::length(100.0F));
    for (const char* group : {"Rail", "Espacio", "Ocultar", "Dientes"}) EXPECT_TRUE(shows(holder, group)) << group;
    EXPECT_FALSE(shows(holder, "Fondo"));
    EXPECT_EQ(got<Msg::LeftPanel>(click(holder, "Afuera")), (Msg::LeftPanel{rsm::SetRailOutside{true}}));
    EXPECT_EQ(got<Msg::LeftPanel>(click(holder, "Dos pasos")), (Msg::LeftPanel{rsm::SetTwoStep{true}}));
  }
}

}  // namespace
