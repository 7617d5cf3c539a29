#pragma once
// The published tree as AT-SPI sees it, without any D-Bus: roles and states in AT-SPI's numbers,
// an immutable snapshot indexed for the bridge's queries, and the events that tell a client what
// changed between two snapshots.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "vistral_ui/a11y.hpp"

namespace vistral_ui::a11y::atspi {

// AT-SPI's role numbers (AtspiRole) of the roles the bridge publishes.
namespace rol {
inline constexpr std::uint32_t kAlert = 2;
inline constexpr std::uint32_t kCheckBox = 7;
inline constexpr std::uint32_t kDialog = 16;
inline constexpr std::uint32_t kFrame = 23;
inline constexpr std::uint32_t kImage = 27;
inline constexpr std::uint32_t kLabel = 29;
inline constexpr std::uint32_t kList = 31;
inline constexpr std::uint32_t kListItem = 32;
inline constexpr std::uint32_t kMenu = 33;
inline constexpr std::uint32_t kMenuBar = 34;
inline constexpr std::uint32_t kMenuItem = 35;
inline constexpr std::uint32_t kPageTab = 37;
inline constexpr std::uint32_t kPageTabList = 38;
inline constexpr std::uint32_t kPanel = 39;
inline constexpr std::uint32_t kProgressBar = 42;
inline constexpr std::uint32_t kPushButton = 43;
inline constexpr std::uint32_t kSeparator = 50;
inline constexpr std::uint32_t kSlider = 51;
inline constexpr std::uint32_t kStatusBar = 54;
inline constexpr std::uint32_t kTable = 55;
inline constexpr std::uint32_t kTableCell = 56;
inline constexpr std::uint32_t kTableColumnHeader = 57;
inline constexpr std::uint32_t kTerminal = 60;
inline constexpr std::uint32_t kText = 61;
inline constexpr std::uint32_t kToggleButton = 62;
inline constexpr std::uint32_t kToolBar = 63;
inline constexpr std::uint32_t kToolTip = 64;
inline constexpr std::uint32_t kTree = 65;
inline constexpr std::uint32_t kApplication = 75;
inline constexpr std::uint32_t kEntry = 79;
inline constexpr std::uint32_t kHeading = 83;
inline constexpr std::uint32_t kLink = 88;
inline constexpr std::uint32_t kTableRow = 90;
inline constexpr std::uint32_t kTreeItem = 91;
inline constexpr std::uint32_t kGrouping = 99;
}  // namespace rol

// The AT-SPI role of a published role: the nearest one AT-SPI has.
std::uint32_t rol_atspi(NodeRole role);
// AT-SPI's own (unlocalised) name of one of its roles: "push button", "frame"…
std::string_view nombre_rol_atspi(std::uint32_t rol);

// AT-SPI's state numbers (AtspiStateType) of the states the bridge publishes; a state set is a
// 64-bit mask of them, sent as two 32-bit words.
enum class Estado : std::uint8_t {
  Active = 1,
  Checked = 4,
  Collapsed = 5,
  Editable = 7,
  Enabled = 8,
  Expandable = 9,
  Expanded = 10,
  Focusable = 11,
  Focused = 12,
  MultiLine = 17,
  Pressed = 20,
  Resizable = 21,
  Sensitive = 24,
  Showing = 25,
  SingleLine = 26,
  Visible = 30,
  Required = 33,
  Checkable = 41,
  ReadOnly = 43,
};
using Estados = std::uint64_t;
constexpr Estados bit(Estado e) { return Estados{1} << static_cast<unsigned>(e); }
// The name a state-changed event carries for it ("focused", "read-only"…).
std::string_view nombre_estado(Estado e);
// Every published state, in AT-SPI's order.
std::span<const Estado> estados_publicados();

// The pseudo-id of the application object (the root the registry embeds), which is not a node
// of the tree.
inline constexpr NodeId kAplicacion = 0;

// One published tree, indexed. Immutable once built; the bridge's thread answers from it.
class Instantanea {
 public:
  // Bounds stay in window coordinates: where the window is on the screen is not the tree's.
  explicit Instantanea(TreeUpdate update);
  // The application alone: no window yet.
  Instantanea() = default;
  // Entries point into the update: moves keep them valid, copies would not.
  Instantanea(const Instantanea&) = delete;
  Instantanea& operator=(const Instantanea&) = delete;
  Instantanea(Instantanea&&) noexcept = default;
  Instantanea& operator=(Instantanea&&) noexcept = default;

  struct Entrada {
    NodeId id = 0;
    const Node* node = nullptr;
    NodeId parent = kAplicacion;
    std::int32_t index = 0;  // in its parent
    Estados estados = 0;
  };

  // The entry of a node id (not the application), or null when this tree has no such node.
  const Entrada* buscar(NodeId id) const;
  // Children of a node id or of the application; empty for an unknown id.
  std::vector<NodeId> hijos(NodeId id) const;
  std::size_t cantidad_hijos(NodeId id) const;
  const std::vector<Entrada>& entradas() const { return entradas_; }
  NodeId focus() const { return focus_; }
  bool vacia() const { return entradas_.empty(); }
  // The deepest node whose bounds hold the window point, searched from `desde`.
  std::optional<NodeId> en_punto(NodeId desde, double x, double y) const;

 private:
  std::size_t indice_de(NodeId id) const;  // of a node known to be there

  TreeUpdate update_;
  std::vector<Entrada> entradas_;  // in the update's order
  std::vector<std::pair<NodeId, std::uint32_t>> indice_;  // sorted by id
  NodeId raiz_ = 0;  // the window node, 0 when there is none
  NodeId focus_ = 0;
};

// The state set of one published node.
Estados estados_de(NodeId id, const Node& node, NodeId focus);

// The numeric value of a slider's value text ("120 BPM" → 120), when it starts with a number.
std::optional<double> valor_numerico(std::string_view texto);

// One event to emit, from the object `source`.
struct Evento {
  // CacheRemove: the object at `source` is gone or another kind of object took its id.
  enum class Tipo : std::uint8_t { ChildrenChanged, PropertyChange, StateChanged, WindowActivate, CacheRemove };
  Tipo tipo = Tipo::StateChanged;
  NodeId source = kAplicacion;
  std::string detail;  // "add", "accessible-name", "focused"…
  std::int32_t detail1 = 0;
  std::int32_t detail2 = 0;
  struct Referencia {
    NodeId id = 0;
    bool operator==(const Referencia&) const = default;
  };
  std::variant<std::int32_t, std::string, Referencia> any_data = std::int32_t{0};
  bool operator==(const Evento&) const = default;
};

// Whether a node id still names the same kind of object: the same AT-SPI role and interfaces.
bool mismo_objeto(const Node& a, const Node& b);

// What a client that knew `antes` must hear to know `despues`, node ids being the identity:
// objects gone or replaced by another kind (which clients drop), children removed and added
// (a replaced child is added afresh), changed names, descriptions and parents, then changed
// states, a focus loss before the focus gain. With no `antes` (the first tree clients can see)
// the window appears, is activated and the focus is announced.
std::vector<Evento> diferencias(const Instantanea* antes, const Instantanea& despues);

}  // namespace vistral_ui::a11y::atspi
