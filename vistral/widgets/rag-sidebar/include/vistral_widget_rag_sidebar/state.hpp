#pragma once
// The docking side panel's state: which tooth of the rail is open, the drawer's search text and
// width, and the layout flags. The caller keeps the record in its own state; the panel's views
// only read it and emit RagSidebarMsg values, which the caller applies with `update`.
#include <cstdint>
#include <optional>
#include <string>
#include <variant>

namespace vistral_widget_rag_sidebar::state {

// A tooth is named by the caller's own 64-bit key; the record holds ids, never tooth data.
using ToothId = std::uint64_t;

inline constexpr float kMinWidth = 150.0f;
inline constexpr float kMaxWidth = 680.0f;

// The position of each alternative in RagSidebarMsg is the message's number (SelectTooth 0 …
// Dismiss 12). A layout choice carries its option as a bool: the pair's second option is true.
namespace msg {
struct SelectTooth {  // 0: a click on a tooth
  ToothId id = 0;
  bool operator==(const SelectTooth&) const = default;
};
struct SetRailOutside {  // 1: "Rail" Adentro / Afuera
  bool value = false;
  bool operator==(const SetRailOutside&) const = default;
};
struct SetFixed {  // 2: "Espacio" Flota / Fijo
  bool value = false;
  bool operator==(const SetFixed&) const = default;
};
struct ToggleFixed {  // 3: a double click on a tooth
  bool operator==(const ToggleFixed&) const = default;
};
struct SetAutoHide {  // 4: "Ocultar" Nunca / Autoesconde
  bool value = false;
  bool operator==(const SetAutoHide&) const = default;
};
struct SetTwoStep {  // 5: "Dientes" Un paso / Dos pasos
  bool value = false;
  bool operator==(const SetTwoStep&) const = default;
};
struct SetGlass {  // 6: "Fondo" Sólido / Vidrio
  bool value = false;
  bool operator==(const SetGlass&) const = default;
};
struct Resize {  // 7: the divider dragged by `delta` pixels
  float delta = 0.0f;
  bool operator==(const Resize&) const = default;
};
struct ToggleLayoutOptions {  // 8
  bool operator==(const ToggleLayoutOptions&) const = default;
};
struct SetSearchFocus {  // 9
  bool value = false;
  bool operator==(const SetSearchFocus&) const = default;
};
struct SetSearch {  // 10
  std::string text;
  bool operator==(const SetSearch&) const = default;
};
struct SetHover {  // 11: pointer enter (true) and leave (false)
  bool value = false;
  bool operator==(const SetHover&) const = default;
};
struct Dismiss {  // 12: releases the panel
  bool operator==(const Dismiss&) const = default;
};
}  // namespace msg

using RagSidebarMsg =
    std::variant<msg::SelectTooth, msg::SetRailOutside, msg::SetFixed, msg::ToggleFixed, msg::SetAutoHide,
                 msg::SetTwoStep, msg::SetGlass, msg::Resize, msg::ToggleLayoutOptions, msg::SetSearchFocus,
                 msg::SetSearch, msg::SetHover, msg::Dismiss>;
static_assert(std::variant_size_v<RagSidebarMsg> == 13);

// What the panel shows, decided from the record alone.
enum class Shape : std::uint8_t {
  Hidden,  // auto-hiding, not hovered and closed: a 5-px strip along the edge
  Rail,    // closed: the rail with its options button
  Open,    // a tooth is open: rail, drawer and resize divider
};

struct RagSidebarState {
  std::optional<ToothId> open;  // the tooth whose drawer is shown
  std::optional<ToothId> last;  // the tooth selected last (two-step selection, hover re-opening)
  std::string search;           // as typed; the caller trims it before use
  float width = 244.0f;         // drawer width in pixels, always within 150 … 680
  bool rail_outside = false;    // the rail on the window-edge side of the drawer
  bool fixed = false;           // the panel takes its own room instead of floating
  bool auto_hide = false;       // shrinks to an edge strip when not in use
  bool two_step = false;        // a closed drawer opens on the second click of a tooth
  bool glass = false;           // kept and offered in the layout options; nothing draws it
  bool options_open = false;    // the layout-options card is shown
  bool search_focus = false;    // the search field holds the keyboard
  bool hovered = false;         // the pointer is over the panel

  // Applies one message in place.
  void update(const RagSidebarMsg& message);

  Shape shape() const;

  bool operator==(const RagSidebarState&) const = default;
};

}  // namespace vistral_widget_rag_sidebar::state
