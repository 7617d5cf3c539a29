// The accessibility tree of a mounted frame, the click of an assistive tool, and the adapter
// factory.
#include "vistral_ui/a11y.hpp"

#include <array>
#include <mutex>

#include "atspi/puente.hpp"

namespace vistral_ui::a11y {

namespace vc = vistral_compositor;

namespace {

// Indexed by the numeric value of NodeRole, so the order must match the enum: GenericContainer is
// entry 32 and Window entry 33.
constexpr std::array<std::string_view, 34> kNombres = {
    "Button", "TextInput", "Heading", "CheckBox", "Label", "Link", "MenuItem", "Tab", "Image",
    "Slider", "Group", "TabList", "Toolbar", "MenuBar", "Menu", "List", "ListItem", "Tree",
    "TreeItem", "Table", "Row", "Cell", "ColumnHeader", "ProgressIndicator", "Alert", "Status",
    "Tooltip", "Switch", "Dialog", "MultilineTextInput", "Terminal", "Splitter", "GenericContainer",
    "Window",
};

bool has_click(const vc::MountedNode& n) { return n.on_click.has_value() || n.rare().on_click_at != nullptr; }

bool has_role(const vc::MountedNode& n) { return n.semantics && n.semantics->role != vc::Role::None; }

std::mutex FABRICA_MUTEX;
// Built on first use, so a factory can be installed even during static initialisation. Callers
// hold FABRICA_MUTEX while they touch the reference.
AdapterFactory& fabrica() {
  static AdapterFactory f;
  return f;
}

}  // namespace

NodeRole rol_de(std::uint8_t role) {
  // The 33 entries: the toolkit's roles map one to one, None (32) to a generic container.
  if (role >= static_cast<std::uint8_t>(NodeRole::GenericContainer)) return NodeRole::GenericContainer;
  // Only values below 32 reach this cast, so a mounted node can't take the Window role, which
  // build_tree sets itself.
  return static_cast<NodeRole>(role);
}

std::string_view nombre_rol(NodeRole role) { return kNombres.at(static_cast<std::size_t>(role)); }

void apply_semantics(Node& node, const vc::SemanticsSpec& s) {
  if (s.label) node.label = *s.label;
  if (s.description) node.description = *s.description;
  if (s.value) node.value = *s.value;
  // Both states share `toggled`; `checked` wins when a node carries both.
  if (s.checked) node.toggled = *s.checked;
  else if (s.pressed) node.toggled = *s.pressed;
  if (s.expanded) node.expanded = *s.expanded;
  if (s.disabled.value_or(false)) node.disabled = true;
  if (s.read_only.value_or(false)) node.read_only = true;
  if (s.required.value_or(false)) node.required = true;
}

// Relies on nodes being stored parent first: the descendants of `index` are the entries from index
// + 1 up to its `end`. For a wrapper at 2 with end 6, a lone plain clickable at 4 gives 4.
std::optional<std::size_t> click_target(std::span<const vc::MountedNode> nodes, std::size_t index) {
  if (index >= nodes.size()) return std::nullopt;
  const vc::MountedNode& n = nodes[index];
  if (has_click(n)) return index;
  if (!has_role(n)) return std::nullopt;
  // An accessible wrapper around one plain clickable child acts as that child. Descendants with
  // a role of their own are controls of their own: passed over, their insides still looked at.
  std::optional<std::size_t> found;
  const std::size_t end = std::min(n.end, nodes.size());
  for (std::size_t j = index + 1; j < end; ++j) {
    if (has_role(nodes[j]) || !has_click(nodes[j])) continue;
    // Two candidates make the click ambiguous, so the wrapper gets no target rather than the first
    // one.
    if (found) return std::nullopt;
    found = j;
  }
  return found;
}

std::optional<vc::AnyMsg> mensaje_click(std::span<const vc::MountedNode> nodes,
                                        const vistral_layout::ComputedLayout& layout, std::size_t index) {
  const auto target = click_target(nodes, index);
  if (!target) return std::nullopt;
  const vc::MountedNode& n = nodes[*target];
  if (const auto& at = n.rare().on_click_at) {
    const auto r = layout.get(n.layout_id);
    if (!r) return std::nullopt;
    // An assistive click has no pointer position, so the handler gets the node's centre: an 80 by
    // 30 node receives (40, 15, 80, 30).
    return (*at)(r->width / 2.0F, r->height / 2.0F, r->width, r->height);
  }
  if (n.on_click) return *n.on_click;
  return std::nullopt;
}

// Node i gets the id i + kPrimerNodo, and child lists and focus use the same offset. These ids
// follow positions in `nodes`, so they mean something only for that mounted tree.
TreeUpdate build_tree(std::span<const vc::MountedNode> nodes, const vistral_layout::ComputedLayout& layout,
                      std::optional<std::size_t> focused, std::string_view window_label, TreeId tree_id) {
  TreeUpdate out;
  out.nodes.reserve(nodes.size() + 1);
  Node window;
  window.role = NodeRole::Window;
  window.label = std::string(window_label);
  // Only the first node hangs from the window; the others are reached through their ancestors'
  // child lists.
  if (!nodes.empty()) window.children.push_back(kPrimerNodo);
  out.nodes.emplace_back(kWindowId, std::move(window));

  for (std::size_t i = 0; i < nodes.size(); ++i) {
    const vc::MountedNode& m = nodes[i];
    Node node;
    node.role = m.semantics ? rol_de(static_cast<std::uint8_t>(m.semantics->role)) : NodeRole::GenericContainer;
    if (const auto r = layout.get(m.layout_id)) {
      node.bounds = Bounds{r->x, r->y, static_cast<double>(r->x) + r->width, static_cast<double>(r->y) + r->height};
    }
    if (m.semantics) {
      apply_semantics(node, *m.semantics);
      if (!node.label) {
        if (m.text) node.label = m.text->content;
        else if (m.rare().tooltip) node.label = *m.rare().tooltip;
      }
    } else if (m.text) {
      node.label = m.text->content;
    }
    node.focus = m.rare().focus_id.has_value();
    // Agrees with click_target, so a wrapper offers a click only when exactly one target would
    // receive it.
    node.click = has_click(m) || (has_role(m) && click_target(nodes, i).has_value());
    const std::size_t end = std::min(m.end, nodes.size());
    // Jumping to each child's `end` skips its descendants: if node 0 ends at 6 and node 1 at 4,
    // the children of 0 are 1 and 4. The max with j + 1 keeps the loop advancing whatever `end`
    // holds.
    for (std::size_t j = i + 1; j < end; j = std::max(nodes[j].end, j + 1)) node.children.push_back(j + kPrimerNodo);
    out.nodes.emplace_back(i + kPrimerNodo, std::move(node));
  }
  out.tree = Tree{};
  out.tree_id = tree_id;
  // A missing or out-of-range focus index falls back to the window, so the focus always names a
  // node in the update.
  out.focus = focused && *focused < nodes.size() ? *focused + kPrimerNodo : kWindowId;
  return out;
}

void set_adapter_factory(AdapterFactory factory) {
  const std::lock_guard lock(FABRICA_MUTEX);
  fabrica() = std::move(factory);
}

std::unique_ptr<Adapter> crear_adaptador(platform::Proxy proxy) {
  AdapterFactory f;
  {
    // The factory is copied under the lock and called after its release, so it may itself call
    // set_adapter_factory without deadlocking.
    const std::lock_guard lock(FABRICA_MUTEX);
    f = fabrica();
  }
  // An installed factory replaces the default entirely: if it returns null, the result is a
  // NullAdapter and the default is not tried. Callers therefore never receive null.
  if (f) {
    if (auto adapter = f(std::move(proxy))) return adapter;
  } else if (auto adapter = atspi::adaptador_por_defecto(std::move(proxy))) {
    return adapter;
  }
  return std::make_unique<NullAdapter>();
}

std::unique_ptr<Adapter> adaptador_atspi(platform::Proxy proxy) {
  auto entorno = atspi::Entorno::del_proceso();
  if (!atspi::puede_haber_bus(entorno)) return nullptr;
  return atspi::crear_adaptador_atspi(std::move(proxy), std::move(entorno));
}

}  // namespace vistral_ui::a11y
