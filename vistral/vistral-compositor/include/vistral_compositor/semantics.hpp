#pragma once
// Accessibility data a view may carry; the accessibility tree reads it from the mounted nodes.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace vistral_compositor::semantics {

// The toolkit's own roles; each maps to the accessibility bridge's role of the same name.
// None (32), like a node without semantics, is a generic container.
enum class Role : std::uint8_t {
  Button = 0,
  TextInput = 1,
  Heading = 2,
  CheckBox = 3,
  Label = 4,
  Link = 5,
  MenuItem = 6,
  Tab = 7,
  Image = 8,
  Slider = 9,
  Group = 10,
  TabList = 11,
  Toolbar = 12,
  MenuBar = 13,
  Menu = 14,
  List = 15,
  ListItem = 16,
  Tree = 17,
  TreeItem = 18,
  Table = 19,
  Row = 20,
  Cell = 21,
  ColumnHeader = 22,
  ProgressIndicator = 23,
  Alert = 24,
  Status = 25,
  Tooltip = 26,
  Switch = 27,
  Dialog = 28,
  MultilineTextInput = 29,
  Terminal = 30,
  Splitter = 31,
  None = 32,
};

struct SemanticsSpec {
  // Shared and immutable: mounted copies and the accessibility tree hold the same text.
  std::shared_ptr<const std::string> label;
  std::shared_ptr<const std::string> description;
  std::shared_ptr<const std::string> value;
  Role role = Role::None;
  // The toggled state is `checked` when set, else `pressed`.
  std::optional<bool> checked;
  std::optional<bool> pressed;
  std::optional<bool> expanded;
  // Unset reads as false.
  std::optional<bool> disabled;
  std::optional<bool> read_only;
  std::optional<bool> required;
};

}  // namespace vistral_compositor::semantics

namespace vistral_compositor {
using semantics::Role;
}  // namespace vistral_compositor
