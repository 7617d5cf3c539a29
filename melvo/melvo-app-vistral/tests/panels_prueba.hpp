#pragma once
// What the side-panel and chord-panel tests share: the texts of a view in reading order and the
// control that shows a text, and the side panels as the program starts them.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <melvo_app_vistral/appmodel.hpp>
#include <melvo_app_vistral/msg.hpp>
#include <vistral_widget_testing/inspect.hpp>

namespace panels_prueba {

using vistral_widget_testing::Handler;
using vistral_widget_testing::Node;

// Every text of the tree, pre-order.
inline std::vector<std::string> texts(const Node& root) {
  std::vector<std::string> out;
  for (const Node& n : root.all([](const Node& x) { return x.text().has_value(); })) out.push_back(*n.text());
  return out;
}

inline bool shows(const Node& root, std::string_view text) { return !root.all_with_text(text).empty(); }

// The innermost node with a click handler that shows `text` itself or in its subtree; throws
// when there is none.
inline Node control(const Node& root, std::string_view text) {
  const std::vector<Node> found = root.all([text](const Node& n) { return n.has(Handler::Click) && shows(n, text); });
  if (found.empty()) throw vistral_widget_testing::InspectError("no control shows \"" + std::string(text) + "\"");
  return found.back();
}

inline std::optional<melvo_app_vistral::msg::Msg> click(const Node& root, std::string_view text) {
  return control(root, text).click<melvo_app_vistral::msg::Msg>();
}

// Both side panels docked, 244 px wide, as the program starts them, the left one open.
inline void paneles_al_arrancar(melvo_app_vistral::appmodel::Model& m) {
  for (auto* panel : {&m.left_panel, &m.right_panel}) {
    panel->width = 244.0f;
    panel->rail_outside = true;
    panel->fixed = true;
  }
  m.left_panel.open = 0;
  m.left_panel.last = 0;
}

}  // namespace panels_prueba
