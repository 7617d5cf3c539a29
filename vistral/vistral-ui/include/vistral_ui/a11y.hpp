#pragma once
// The accessibility tree: the mounted tree of the last drawn frame as the node tree an assistive
// tool reads, and the adapter that publishes it. On a desktop with an accessibility bus a window
// gets the AT-SPI bridge, active only while an assistive client listens; elsewhere the null
// adapter (never active, so nothing is built or published); tests may set a recording adapter.
// Requests of a bridge reach the runtime as UserEvent::Accessibility through the proxy its
// adapter was given.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "vistral_compositor/any_msg.hpp"
#include "vistral_compositor/mounted.hpp"
#include "vistral_layout/layout.hpp"
#include "vistral_ui/proxy.hpp"
#include "vistral_ui/user_event.hpp"

namespace vistral_ui::a11y {

using NodeId = std::uint64_t;
// The window is node 1; mounted node i is node i + 1000.
inline constexpr NodeId kWindowId = 1;
inline constexpr NodeId kPrimerNodo = 1000;

// The bridge's roles: the toolkit's 32 roles by name and value, then the two of its own.
enum class NodeRole : std::uint8_t {
  Button, TextInput, Heading, CheckBox, Label, Link, MenuItem, Tab, Image, Slider, Group, TabList, Toolbar,
  MenuBar, Menu, List, ListItem, Tree, TreeItem, Table, Row, Cell, ColumnHeader, ProgressIndicator, Alert,
  Status, Tooltip, Switch, Dialog, MultilineTextInput, Terminal, Splitter,
  GenericContainer,
  Window,
};
// The role of a toolkit role value; 32 and anything beyond is a generic container.
NodeRole rol_de(std::uint8_t role);
std::string_view nombre_rol(NodeRole role);

struct Bounds {
  double x0 = 0.0;
  double y0 = 0.0;
  double x1 = 0.0;
  double y1 = 0.0;
  bool operator==(const Bounds&) const = default;
};

struct Node {
  NodeRole role = NodeRole::GenericContainer;
  std::optional<Bounds> bounds;
  std::optional<std::string> label;
  std::optional<std::string> description;
  std::optional<std::string> value;
  std::optional<bool> toggled;
  std::optional<bool> expanded;
  bool disabled = false;
  bool read_only = false;
  bool required = false;
  bool click = false;  // supports the click action
  bool focus = false;  // supports the focus action
  std::vector<NodeId> children;
};

struct TreeId {
  std::uint64_t value = 0;
  static constexpr TreeId root() { return TreeId{0}; }
  bool operator==(const TreeId&) const = default;
};

struct Tree {
  NodeId root = kWindowId;
  std::optional<std::string> toolkit_name;
  std::optional<std::string> toolkit_version;
};

struct TreeUpdate {
  std::vector<std::pair<NodeId, Node>> nodes;  // the window first, then the mounted nodes in order
  std::optional<Tree> tree;
  TreeId tree_id;
  NodeId focus = kWindowId;
};

// The published tree of a mounted list and its layout.
TreeUpdate build_tree(std::span<const vistral_compositor::MountedNode> nodes,
                      const vistral_layout::ComputedLayout& layout, std::optional<std::size_t> focused,
                      std::string_view window_label, TreeId tree_id);
// Sets the label, description, value, toggled and expanded states and the flags a view declared.
void apply_semantics(Node& node, const vistral_compositor::SemanticsSpec& semantics);
// The node whose click handler an accessibility click on node `index` runs.
std::optional<std::size_t> click_target(std::span<const vistral_compositor::MountedNode> nodes, std::size_t index);
// The message of an accessibility click on node `index`: its target's positional handler at the
// node's centre, else the target's click message.
std::optional<vistral_compositor::AnyMsg> mensaje_click(std::span<const vistral_compositor::MountedNode> nodes,
                                                        const vistral_layout::ComputedLayout& layout,
                                                        std::size_t index);

// Events an adapter hands back from an update, raised once the adapter is no longer borrowed.
class QueuedEvents {
 public:
  QueuedEvents() = default;
  explicit QueuedEvents(std::function<void()> raise) : raise_(std::move(raise)) {}
  void raise() {
    if (raise_) std::exchange(raise_, nullptr)();
  }

 private:
  std::function<void()> raise_;
};

// The accessibility bridge's adapter of one window.
class Adapter {
 public:
  virtual ~Adapter() = default;
  // Runs `build` and publishes its tree only while an assistive client listens.
  virtual std::optional<QueuedEvents> update_if_active(const std::function<TreeUpdate()>& build) = 0;
  // Where the window's top-left corner is on the screen, told whenever the window moves and
  // before a tree is built: extents in screen coordinates follow it without a new tree.
  virtual void window_origin(std::int32_t x, std::int32_t y) {
    (void)x;
    (void)y;
  }
};

// Never active: nothing is built, nothing is published.
class NullAdapter final : public Adapter {
 public:
  std::optional<QueuedEvents> update_if_active(const std::function<TreeUpdate()>&) override { return std::nullopt; }
};

// How a window's adapter is made (given a proxy of the event loop for the bridge's requests).
using AdapterFactory = std::function<std::unique_ptr<Adapter>(platform::Proxy proxy)>;
// Replaces the factory of the windows created from now on; an empty one restores the default
// (the AT-SPI bridge where an accessibility bus can be there, else the null adapter).
void set_adapter_factory(AdapterFactory factory);
std::unique_ptr<Adapter> crear_adaptador(platform::Proxy proxy);
// The AT-SPI bridge over the buses this process's environment names, whatever the window's video
// driver (the default leaves off-screen windows out); null when no bus can be there.
std::unique_ptr<Adapter> adaptador_atspi(platform::Proxy proxy);

}  // namespace vistral_ui::a11y

namespace vistral_ui {
class Runtime;
struct RuntimeState;
}  // namespace vistral_ui

namespace vistral_ui::eventloop {
// Publishes the tree of the last drawn frame while the window's adapter is active.
void push_a11y_tree(RuntimeState& state);
// A request of the bridge: initial tree, action (click, focus) or deactivation.
void manejar_a11y(Runtime& runtime, a11y::BridgeEvent event);
}  // namespace vistral_ui::eventloop
