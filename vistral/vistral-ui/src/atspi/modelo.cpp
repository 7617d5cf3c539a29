// Roles, states, snapshots and their differences in AT-SPI's terms.
#include "atspi/modelo.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>

namespace vistral_ui::a11y::atspi {

namespace {

// Indexed by NodeRole: the toolkit's 32 roles, the generic container and the window.
constexpr std::array<std::uint32_t, 34> kRoles = {
    rol::kPushButton,         // Button
    rol::kEntry,              // TextInput
    rol::kHeading,            // Heading
    rol::kCheckBox,           // CheckBox
    rol::kLabel,              // Label
    rol::kLink,               // Link
    rol::kMenuItem,           // MenuItem
    rol::kPageTab,            // Tab
    rol::kImage,              // Image
    rol::kSlider,             // Slider
    rol::kGrouping,           // Group
    rol::kPageTabList,        // TabList
    rol::kToolBar,            // Toolbar
    rol::kMenuBar,            // MenuBar
    rol::kMenu,               // Menu
    rol::kList,               // List
    rol::kListItem,           // ListItem
    rol::kTree,               // Tree
    rol::kTreeItem,           // TreeItem
    rol::kTable,              // Table
    rol::kTableRow,           // Row
    rol::kTableCell,          // Cell
    rol::kTableColumnHeader,  // ColumnHeader
    rol::kProgressBar,        // ProgressIndicator
    rol::kAlert,              // Alert
    rol::kStatusBar,          // Status
    rol::kToolTip,            // Tooltip
    rol::kToggleButton,       // Switch: AT-SPI 2.46 has no switch role of its own
    rol::kDialog,             // Dialog
    rol::kText,               // MultilineTextInput
    rol::kTerminal,           // Terminal
    rol::kSeparator,          // Splitter: the bar between two panes
    rol::kPanel,              // GenericContainer
    rol::kFrame,              // Window
};

// Pairs one role number with the name handed to clients. The names are views of string literals,
// so they stay valid for the whole program.
struct NombreRol {
  std::uint32_t rol;
  std::string_view nombre;
};
// Searched linearly by number, so the order of the rows is free. A role added to kRoles needs a
// row here as well, or its name is answered as "unknown".
constexpr std::array<NombreRol, 36> kNombresRol = {{
    {rol::kAlert, "alert"},
    {rol::kCheckBox, "check box"},
    {rol::kDialog, "dialog"},
    {rol::kFrame, "frame"},
    {rol::kImage, "image"},
    {rol::kLabel, "label"},
    {rol::kList, "list"},
    {rol::kListItem, "list item"},
    {rol::kMenu, "menu"},
    {rol::kMenuBar, "menu bar"},
    {rol::kMenuItem, "menu item"},
    {rol::kPageTab, "page tab"},
    {rol::kPageTabList, "page tab list"},
    {rol::kPanel, "panel"},
    {rol::kProgressBar, "progress bar"},
    {rol::kPushButton, "push button"},
    {rol::kSeparator, "separator"},
    {rol::kSlider, "slider"},
    {rol::kStatusBar, "status bar"},
    {rol::kTable, "table"},
    {rol::kTableCell, "table cell"},
    {rol::kTableColumnHeader, "table column header"},
    {rol::kTerminal, "terminal"},
    {rol::kText, "text"},
    {rol::kToggleButton, "toggle button"},
    {rol::kToolBar, "tool bar"},
    {rol::kToolTip, "tool tip"},
    {rol::kTree, "tree"},
    {rol::kApplication, "application"},
    {rol::kEntry, "entry"},
    {rol::kHeading, "heading"},
    {rol::kLink, "link"},
    {rol::kTableRow, "table row"},
    {rol::kTreeItem, "tree item"},
    {rol::kGrouping, "grouping"},
    {0, "invalid"},
}};

// Pairs a state with the detail text of its state-changed event.
struct NombreEstado {
  Estado estado;
  std::string_view nombre;
};
// The one list of published states: nombre_estado takes its names from it and kEstadosPublicados
// its order. A state missing here could be set in a mask, but diferencias would never report that
// it changed.
constexpr std::array<NombreEstado, 19> kEstados = {{
    {Estado::Active, "active"},
    {Estado::Checked, "checked"},
    {Estado::Collapsed, "collapsed"},
    {Estado::Editable, "editable"},
    {Estado::Enabled, "enabled"},
    {Estado::Expandable, "expandable"},
    {Estado::Expanded, "expanded"},
    {Estado::Focusable, "focusable"},
    {Estado::Focused, "focused"},
    {Estado::MultiLine, "multi-line"},
    {Estado::Pressed, "pressed"},
    {Estado::Resizable, "resizable"},
    {Estado::Sensitive, "sensitive"},
    {Estado::Showing, "showing"},
    {Estado::SingleLine, "single-line"},
    {Estado::Visible, "visible"},
    {Estado::Required, "required"},
    {Estado::Checkable, "checkable"},
    {Estado::ReadOnly, "read-only"},
}};

// Derived from kEstados at compile time, so the two cannot drift apart. diferencias walks this
// order, which fixes the order of the state events of one node.
constexpr std::array<Estado, 19> kEstadosPublicados = [] {
  std::array<Estado, 19> out{};
  for (std::size_t i = 0; i < kEstados.size(); ++i) out[i] = kEstados[i].estado;
  return out;
}();

// The condition for offering the Value interface. The bridge applies the same test when it answers
// which interfaces a node has, so both must change together or mismo_objeto misses an interface
// that came or went.
bool tiene_valor(const Node& n) { return n.role == NodeRole::Slider && n.value.has_value(); }

// Half-open on the right and bottom: of two boxes spanning 0 to 50 and 50 to 100, x = 50 belongs
// to the second only. A node without bounds holds no point.
bool contiene(const std::optional<Bounds>& b, double x, double y) {
  return b && x >= b->x0 && x < b->x1 && y >= b->y0 && y < b->y1;
}

// Membership in a child list; lists of the toolkit's trees are ascending, others are sorted first.
class Conjunto {
 public:
  // Refers to the caller's list without copying when it is sorted, so that list must outlive this
  // object. Only an unsorted list costs a copy.
  explicit Conjunto(const std::vector<NodeId>& ids) : ids_(&ids) {
    if (!std::is_sorted(ids.begin(), ids.end())) {
      copia_ = ids;
      std::sort(copia_.begin(), copia_.end());
      ids_ = &copia_;
    }
  }
  // Binary search, which is why the constructor insists on ascending order.
  bool tiene(NodeId id) const { return std::binary_search(ids_->begin(), ids_->end(), id); }

 private:
  // Points either at the caller's list or at this object's own copia_. Use the object where it was
  // built: a copy of it would still point into the first one.
  const std::vector<NodeId>* ids_;
  std::vector<NodeId> copia_;
};

}  // namespace

// A role value past the end of the table is answered as a panel instead of reading out of bounds.
std::uint32_t rol_atspi(NodeRole role) {
  const auto i = static_cast<std::size_t>(role);
  return i < kRoles.size() ? kRoles[i] : rol::kPanel;
}

// Number 0, which the bridge uses for an object it does not find, has its own row and gives
// "invalid"; a number without a row gives "unknown".
std::string_view nombre_rol_atspi(std::uint32_t r) {
  for (const auto& n : kNombresRol)
    if (n.rol == r) return n.nombre;
  return "unknown";
}

std::string_view nombre_estado(Estado e) {
  for (const auto& n : kEstados)
    if (n.estado == e) return n.nombre;
  return "invalid";
}

std::span<const Estado> estados_publicados() { return kEstadosPublicados; }

// Works from the node and the focused id alone, so two snapshots of an unchanged node give equal
// masks and diferencias can compare them bit by bit.
Estados estados_de(NodeId id, const Node& node, NodeId focus) {
  Estados s = 0;
  if (!node.disabled) s |= bit(Estado::Enabled) | bit(Estado::Sensitive);
  if (node.focus) s |= bit(Estado::Focusable);
  // Focus on the window node itself means that no widget has it, so no Focused bit is set and
  // diferencias announces no focus there.
  if (id == focus && id != kWindowId) s |= bit(Estado::Focused);
  // Needs a rectangle with area: one from x0 = 10 to x1 = 10 counts as neither showing nor
  // visible, like a node with no bounds at all.
  if (node.bounds && node.bounds->x1 > node.bounds->x0 && node.bounds->y1 > node.bounds->y0)
    s |= bit(Estado::Showing) | bit(Estado::Visible);
  // Toggled has three cases: absent gives no bit, false on a check box gives Checkable alone, true
  // adds Checked. On other roles, such as a button, true gives Pressed and false leaves no trace.
  if (node.toggled) {
    switch (node.role) {
      case NodeRole::CheckBox:
      case NodeRole::Switch:
      case NodeRole::MenuItem:
        s |= bit(Estado::Checkable);
        if (*node.toggled) s |= bit(Estado::Checked);
        break;
      default:
        if (*node.toggled) s |= bit(Estado::Pressed);
        break;
    }
  }
  if (node.expanded) s |= bit(Estado::Expandable) | bit(*node.expanded ? Estado::Expanded : Estado::Collapsed);
  if (node.read_only) s |= bit(Estado::ReadOnly);
  if (node.required) s |= bit(Estado::Required);
  if (node.role == NodeRole::TextInput || node.role == NodeRole::MultilineTextInput) {
    // A text field that is read-only or disabled keeps its line-mode bit but loses Editable.
    if (!node.read_only && !node.disabled) s |= bit(Estado::Editable);
    s |= bit(node.role == NodeRole::TextInput ? Estado::SingleLine : Estado::MultiLine);
  }
  // The window node stands for the one window this runtime draws and publishes.
  if (node.role == NodeRole::Window) s |= bit(Estado::Active) | bit(Estado::Resizable);
  return s;
}

std::optional<double> valor_numerico(std::string_view texto) {
  while (!texto.empty() && (texto.front() == ' ' || texto.front() == '+')) texto.remove_prefix(1);
  // from_chars reads the longest numeric prefix and ignores the locale: "+120 BPM" loses its plus
  // sign above, parses as 120 and stops at the space. Text such as "Off" has no prefix and gives
  // nothing.
  double v = 0.0;
  const auto [ptr, ec] = std::from_chars(texto.data(), texto.data() + texto.size(), v);
  // from_chars also accepts words such as "inf" and "nan", hence the finite check; a number too
  // large for a double comes back as an error in ec.
  if (ec != std::errc{} || ptr == texto.data() || !std::isfinite(v)) return std::nullopt;
  return v;
}

// The order of the steps matters: index first, since buscar needs it, then the root, the window's
// bounds, the parents, and the states last, because they depend on the bounds.
Instantanea::Instantanea(TreeUpdate update) : update_(std::move(update)) {
  const auto& nodes = update_.nodes;
  entradas_.reserve(nodes.size());
  indice_.reserve(nodes.size());
  for (std::size_t i = 0; i < nodes.size(); ++i) {
    // Stores a pointer into update_.nodes, so that vector must not grow or shrink from here on.
    // The parent stays the application until some node lists this one as a child.
    entradas_.push_back(Entrada{nodes[i].first, &nodes[i].second, kAplicacion, 0, 0});
    indice_.emplace_back(nodes[i].first, static_cast<std::uint32_t>(i));
  }
  // The lookups are binary searches over this index. entradas_ keeps the update's order, so the
  // index carries each node's position there.
  if (!std::is_sorted(indice_.begin(), indice_.end())) std::sort(indice_.begin(), indice_.end());
  // An update without tree information takes its first node as the root. If the root named is not
  // among the nodes, raiz_ becomes 0 and the application shows no children.
  if (!nodes.empty()) raiz_ = update_.tree ? update_.tree->root : nodes.front().first;
  if (buscar(raiz_) == nullptr) raiz_ = 0;
  // The window node has no rectangle of its own: it spans what it shows.
  if (raiz_ != 0) {
    // Writes into the node that the entry already points at, so the entry sees the new bounds.
    // Children at (0,0)-(100,40) and (20,40)-(200,300) give a window of (0,0)-(200,300); those
    // without bounds are left out.
    Node& ventana = update_.nodes[indice_de(raiz_)].second;
    if (!ventana.bounds) {
      for (const NodeId c : ventana.children) {
        const Entrada* h = buscar(c);
        if (h == nullptr || !h->node->bounds) continue;
        const Bounds& b = *h->node->bounds;
        if (!ventana.bounds) {
          ventana.bounds = b;
        } else {
          ventana.bounds->x0 = std::min(ventana.bounds->x0, b.x0);
          ventana.bounds->y0 = std::min(ventana.bounds->y0, b.y0);
          ventana.bounds->x1 = std::max(ventana.bounds->x1, b.x1);
          ventana.bounds->y1 = std::max(ventana.bounds->y1, b.y1);
        }
      }
    }
  }
  for (const Entrada& e : entradas_) {
    std::int32_t k = 0;
    for (const NodeId c : e.node->children) {
      const auto it = std::lower_bound(indice_.begin(), indice_.end(), std::pair<NodeId, std::uint32_t>{c, 0});
      // Children the tree does not hold are passed over, and the root keeps the application as its
      // parent even if a node lists it. A node listed twice keeps the last parent and position
      // seen.
      if (it != indice_.end() && it->first == c && c != raiz_) {
        entradas_[it->second].parent = e.id;
        entradas_[it->second].index = k;
      }
      ++k;
    }
  }
  focus_ = update_.focus;
  for (Entrada& e : entradas_) e.estados = estados_de(e.id, *e.node, focus_);
}

// Precondition: the id is in the index. There is no check here, unlike in buscar; the constructor
// calls it only after buscar has found the root.
std::size_t Instantanea::indice_de(NodeId id) const {
  const auto it = std::lower_bound(indice_.begin(), indice_.end(), std::pair<NodeId, std::uint32_t>{id, 0});
  return it->second;
}

const Instantanea::Entrada* Instantanea::buscar(NodeId id) const {
  // Pairs compare by id first, so searching for {id, 0} lands on the first entry with that id, or
  // on the next larger id when there is none.
  const auto it = std::lower_bound(indice_.begin(), indice_.end(), std::pair<NodeId, std::uint32_t>{id, 0});
  if (it == indice_.end() || it->first != id) return nullptr;
  return &entradas_[it->second];
}

std::vector<NodeId> Instantanea::hijos(NodeId id) const {
  if (id == kAplicacion) return raiz_ != 0 ? std::vector<NodeId>{raiz_} : std::vector<NodeId>{};
  const Entrada* e = buscar(id);
  if (e == nullptr) return {};
  // Only children the tree holds: a client is never handed an object it cannot ask about.
  std::vector<NodeId> out;
  out.reserve(e->node->children.size());
  for (const NodeId c : e->node->children)
    if (buscar(c) != nullptr) out.push_back(c);
  return out;
}

std::size_t Instantanea::cantidad_hijos(NodeId id) const {
  if (id == kAplicacion) return raiz_ != 0 ? 1 : 0;
  const Entrada* e = buscar(id);
  // Counts the filtered list, so a client that asks for each index below the count gets a child
  // every time.
  return e == nullptr ? 0 : hijos(id).size();
}

std::optional<NodeId> Instantanea::en_punto(NodeId desde, double x, double y) const {
  const Entrada* e = buscar(desde == kAplicacion ? raiz_ : desde);
  // A point outside the starting node ends the search at once, even if some descendant reaches
  // beyond its parent's box.
  if (e == nullptr || !contiene(e->node->bounds, x, y)) return std::nullopt;
  for (;;) {
    // Later siblings are painted over earlier ones: the last child holding the point wins.
    const Entrada* dentro = nullptr;
    const auto& children = e->node->children;
    // Walks the siblings from last to first and stops at the first hit. A child without bounds is
    // skipped together with everything below it.
    for (auto it = children.rbegin(); it != children.rend() && dentro == nullptr; ++it) {
      const Entrada* c = buscar(*it);
      if (c != nullptr && contiene(c->node->bounds, x, y)) dentro = c;
    }
    if (dentro == nullptr) return e->id;
    e = dentro;
  }
}

// Compares what decides an object's role and interfaces. A slider whose value text disappears
// loses Value and counts as another object; a node that swaps click for focus keeps Action and
// stays the same.
bool mismo_objeto(const Node& a, const Node& b) {
  return rol_atspi(a.role) == rol_atspi(b.role) && (a.click || a.focus) == (b.click || b.focus) &&
         tiene_valor(a) == tiene_valor(b);
}

std::vector<Evento> diferencias(const Instantanea* antes, const Instantanea& despues) {
  using T = Evento::Tipo;
  std::vector<Evento> out;
  const auto raiz_despues = despues.hijos(kAplicacion);
  const auto raiz_antes = antes != nullptr ? antes->hijos(kAplicacion) : std::vector<NodeId>{};
  // First tree: the window is added and activated, and the focus follows last. Nothing else is
  // reported, since a client has no older state to correct.
  if (antes == nullptr) {
    for (std::size_t k = 0; k < raiz_despues.size(); ++k)
      out.push_back({T::ChildrenChanged, kAplicacion, "add", static_cast<std::int32_t>(k), 0,
                     Evento::Referencia{raiz_despues[k]}});
    for (const NodeId w : raiz_despues) out.push_back({T::WindowActivate, w, "", 0, 0, std::string()});
    const auto* f = despues.buscar(despues.focus());
    if (f != nullptr && (f->estados & bit(Estado::Focused)) != 0)
      out.push_back({T::StateChanged, f->id, "focused", 1, 0, std::int32_t{0}});
    return out;
  }

  // Objects that are gone, or whose id now names an object of another kind: clients drop what
  // they keep of them (their interfaces above all, which clients never ask twice).
  const auto reemplazado = [&](const Instantanea::Entrada& e) {
    // An id that `antes` lacks is a new node, not a replaced one; it reaches clients through its
    // parent's "add" alone.
    const auto* p = antes->buscar(e.id);
    return p != nullptr && !mismo_objeto(*p->node, *e.node);
  };
  // Cache removals go out before any child event, so a client has dropped the old object by the
  // time the same id is added again.
  for (const auto& p : antes->entradas()) {
    const auto* e = despues.buscar(p.id);
    if (e == nullptr || !mismo_objeto(*p.node, *e->node))
      out.push_back({T::CacheRemove, p.id, "", 0, 0, Evento::Referencia{p.id}});
  }

  if (raiz_antes != raiz_despues) {
    // Removes from the back so that the indices still to come stay right: dropping positions 1 and
    // 2 sends 2, then 1. Additions run forward for the same reason.
    for (std::size_t k = raiz_antes.size(); k-- > 0;)
      out.push_back({T::ChildrenChanged, kAplicacion, "remove", static_cast<std::int32_t>(k), 0,
                     Evento::Referencia{raiz_antes[k]}});
    for (std::size_t k = 0; k < raiz_despues.size(); ++k)
      out.push_back({T::ChildrenChanged, kAplicacion, "add", static_cast<std::int32_t>(k), 0,
                     Evento::Referencia{raiz_despues[k]}});
  }

  for (const auto& e : despues.entradas()) {
    const auto* p = antes->buscar(e.id);
    // A new node has nothing to compare; clients ask for its properties when they meet it.
    if (p == nullptr) continue;
    const Node& a = *p->node;
    const Node& b = *e.node;
    // A replaced child left its parent's list when it was dropped: it comes back as an addition.
    bool hay_reemplazo = false;
    for (const NodeId c : b.children) {
      const auto* h = despues.buscar(c);
      hay_reemplazo = hay_reemplazo || (h != nullptr && reemplazado(*h));
    }
    // The lists may be equal while a child changed kind, so both conditions are needed. A list
    // that only changed its order enters here and produces no event, as each id is in both sets.
    if (a.children != b.children || hay_reemplazo) {
      const Conjunto en_a(a.children);
      const Conjunto en_b(b.children);
      for (std::size_t k = a.children.size(); k-- > 0;)
        if (!en_b.tiene(a.children[k]))
          out.push_back({T::ChildrenChanged, e.id, "remove", static_cast<std::int32_t>(k), 0,
                         Evento::Referencia{a.children[k]}});
      for (std::size_t k = 0; k < b.children.size(); ++k) {
        const auto* h = despues.buscar(b.children[k]);
        if (!en_a.tiene(b.children[k]) || (h != nullptr && reemplazado(*h)))
          out.push_back({T::ChildrenChanged, e.id, "add", static_cast<std::int32_t>(k), 0,
                         Evento::Referencia{b.children[k]}});
      }
    }
    if (reemplazado(e)) continue;  // a new object: clients ask it afresh
    if (a.label != b.label)
      out.push_back({T::PropertyChange, e.id, "accessible-name", 0, 0, b.label.value_or(std::string())});
    if (a.description != b.description)
      out.push_back({T::PropertyChange, e.id, "accessible-description", 0, 0, b.description.value_or(std::string())});
    if (p->parent != e.parent)
      out.push_back({T::PropertyChange, e.id, "accessible-parent", 0, 0, Evento::Referencia{e.parent}});
  }

  constexpr Estados kFoco = bit(Estado::Focused);
  for (const auto& e : despues.entradas()) {
    const auto* p = antes->buscar(e.id);
    if (p == nullptr || reemplazado(e)) continue;
    // XOR leaves just the bits that differ. Focus is masked out because its loss and gain are sent
    // as a pair at the end.
    const Estados cambio = (p->estados ^ e.estados) & ~kFoco;
    if (cambio == 0) continue;
    for (const Estado s : estados_publicados())
      if ((cambio & bit(s)) != 0)
        out.push_back({T::StateChanged, e.id, std::string(nombre_estado(s)), (e.estados & bit(s)) != 0 ? 1 : 0, 0,
                       std::int32_t{0}});
  }

  // Gives 0 when the focused id is not in the tree or is the window, so moving focus from the
  // window to a button yields one gain and no loss.
  const auto enfocado = [](const Instantanea& t) -> NodeId {
    const auto* f = t.buscar(t.focus());
    return f != nullptr && (f->estados & kFoco) != 0 ? f->id : 0;
  };
  const NodeId foco_antes = enfocado(*antes);
  const NodeId foco_despues = enfocado(despues);
  if (foco_antes != foco_despues) {
    const auto* sigue = foco_antes != 0 ? despues.buscar(foco_antes) : nullptr;
    // No loss is sent for an object that is gone or replaced: clients were already told to drop
    // it.
    if (sigue != nullptr && !reemplazado(*sigue))
      out.push_back({T::StateChanged, foco_antes, "focused", 0, 0, std::int32_t{0}});
    if (foco_despues != 0) out.push_back({T::StateChanged, foco_despues, "focused", 1, 0, std::int32_t{0}});
  }
  return out;
}

}  // namespace vistral_ui::a11y::atspi
