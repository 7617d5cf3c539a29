#pragma once
// The side panel's colours: the dock rail's own palette for its teeth, and the colours of the
// strip, the drawer, its search bar and the layout-options card. Read only.
#include "vistral_compositor/view.hpp"
#include "vistral_widget_dock_rail/dock_rail.hpp"
#include "vistral_widget_segmented/segmented.hpp"

namespace vistral_widget_rag_sidebar::unified {

using vistral_compositor::Color;

struct RagSidebarPalette {
  // The teeth; the panel also reads its selection_bg, hover_bg, active_fg and idle_fg.
  vistral_widget_dock_rail::DockRailPalette rail;
  Color body_bg;         // drawer body
  Color bar_bg;          // rail strip; the drawer's search bar and title header; the options card
  Color field_bg;        // search field
  Color field_focus_bg;  // search field while it holds the keyboard, and under the pointer
  Color button_bg;       // the drawer's trailing button
  Color button_hover;    // options buttons and gum buttons under the pointer
  Color button_open_bg;  // the trailing button while the layout options are open
  Color text;            // title and typed search text
  Color muted;           // placeholder, search icon, options dots, gum text, card titles
  Color line;            // separators, the hidden strip, borders of gums and of the card
  Color accent;          // divider and hidden strip under the pointer; options open
  vistral_widget_segmented::SegmentedPalette switches;  // the card's choices
};

}  // namespace vistral_widget_rag_sidebar::unified

namespace vistral_widget_rag_sidebar {
using unified::RagSidebarPalette;
}  // namespace vistral_widget_rag_sidebar
