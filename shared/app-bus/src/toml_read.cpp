// Reading the library's records from TOML, field by field. The only file that includes toml++,
// which is large: it is compiled once.
#include <toml++/toml.h>

#include <fmt/format.h>

#include "app_bus/app_file.hpp"
#include "app_bus/menu.hpp"
#include "base/unicode.hpp"

namespace app_bus {
namespace {

// Turns TOML text into app files and menus, or into one RecordError that says what went wrong.
// Each from_toml hands its text and a reader to read_document, which checks the encoding, parses,
// and passes the root table on. A reader wraps its node in a Fields, pulls the fields in turn and
// ends with finish, which picks between the filled record and the first fault. Nested tables go
// through readers of the same shape, so a fault in a menu item climbs unchanged through its menu
// to the caller. Keys that no reader asks for are ignored.
std::string_view type_name(toml::node_type t) {
  switch (t) {
    case toml::node_type::table: return "a table";
    case toml::node_type::array: return "an array";
    case toml::node_type::string: return "a string";
    case toml::node_type::integer: return "an integer";
    case toml::node_type::floating_point: return "a float";
    case toml::node_type::boolean: return "a boolean";
    case toml::node_type::date: return "a date";
    case toml::node_type::time: return "a time";
    case toml::node_type::date_time: return "a date-time";
    case toml::node_type::none: break;
  }
  return "nothing";
}

// The fields of one record. The first fault is kept and later reads return defaults, so a
// reader reads every field in order and looks at `error` once at the end.
class Fields {
 public:
  Fields(const toml::node& node, std::string_view record) : record_(record) {
    table_ = node.as_table();
    if (!table_) fail_type(node, "", "a table");
  }

  std::string text(std::string_view key) {
    const toml::node* n = need(key);
    if (!n) return {};
    // An empty string in the document is a valid value too, so only `error` tells it from a fault.
    return string_of(*n, key).value_or(std::string{});
  }

  // Absence is no fault here, but a wrong type is: `icon = 5` returns nullopt and also sets
  // `error`, so the record is still refused.
  std::optional<std::string> opt_text(std::string_view key) {
    const toml::node* n = find(key);
    if (!n) return std::nullopt;
    return string_of(*n, key);
  }

  bool flag(std::string_view key) {
    const toml::node* n = need(key);
    if (!n) return false;
    if (const auto* b = n->as_boolean()) return b->get();
    fail_type(*n, key, "a boolean");
    return false;
  }

  // An array of strings; absent means empty unless `required`.
  std::vector<std::string> texts(std::string_view key, bool required) {
    const toml::node* n = required ? need(key) : find(key);
    std::vector<std::string> out;
    if (!n) return out;
    const toml::array* arr = n->as_array();
    if (!arr) {
      fail_type(*n, key, "an array of strings");
      return out;
    }
    for (const toml::node& item : *arr) {
      const auto* s = item.as_string();
      if (!s) {
        fail_type(item, key, "an array of strings");
        // One bad item discards the strings gathered before it.
        return {};
      }
      out.push_back(s->get());
    }
    return out;
  }

  // A required nested record, read by `read` (which reports faults under its own record name).
  template <class T, class Read>
  T record(std::string_view key, Read read) {
    const toml::node* n = need(key);
    if (!n) return T{};
    // The nested reader keeps its own Fields, so its fault comes back as a value and has to be
    // copied into this one, or the outer record would pass with a default inside.
    auto r = read(*n);
    if (!r) {
      fail(r.error());
      return T{};
    }
    return std::move(*r);
  }

  // A required array of nested records.
  template <class T, class Read>
  std::vector<T> records(std::string_view key, Read read) {
    const toml::node* n = need(key);
    std::vector<T> out;
    if (!n) return out;
    const toml::array* arr = n->as_array();
    if (!arr) {
      fail_type(*n, key, "an array of tables");
      return out;
    }
    // Items are read in document order and the first bad one ends the loop, so later faults in the
    // array go unreported.
    for (const toml::node& item : *arr) {
      auto r = read(item);
      if (!r) {
        fail(r.error());
        return {};
      }
      out.push_back(std::move(*r));
    }
    return out;
  }

  std::optional<RecordError> error;

 private:
  // After a fault every lookup comes back empty. That makes the remaining reads cheap no-ops, and
  // it means the order of calls in a reader decides which of several faults is reported.
  const toml::node* find(std::string_view key) const { return (error || !table_) ? nullptr : table_->get(key); }

  const toml::node* need(std::string_view key) {
    const toml::node* n = find(key);
    // A null caused by an earlier fault is not a missing field; the test on `error` tells the two
    // apart.
    if (!n && !error) fail(RecordError{fmt::format("{}: missing field `{}`", record_, key)});
    return n;
  }

  std::optional<std::string> string_of(const toml::node& n, std::string_view key) {
    if (const auto* s = n.as_string()) return s->get();
    fail_type(n, key, "a string");
    return std::nullopt;
  }

  void fail_type(const toml::node& n, std::string_view key, std::string_view expected) {
    // The line is where the value itself starts, counted from 1 by toml++.
    const auto line = n.source().begin.line;
    std::string where = key.empty() ? std::string{} : fmt::format(" for field `{}`", key);
    fail(RecordError{fmt::format("{}: invalid type{}: {}, expected {} (line {})", record_, where,
                                 type_name(n.type()), expected, line)});
  }

  void fail(RecordError e) {
    if (!error) error = std::move(e);
  }

  // A view, not a copy: the name must outlive this object, which the string literals passed by the
  // readers do.
  std::string_view record_;
  const toml::table* table_ = nullptr;
};

template <class T>
std::expected<T, RecordError> finish(Fields& f, T value) {
  // Moves the fault out, so `f` is spent afterwards. The partly filled value is dropped with its
  // defaults.
  if (f.error) return std::unexpected(std::move(*f.error));
  return value;
}

// No field is required, so an empty [launch] table reads without a fault; whether exec, action or
// wasm is present is not checked here.
std::expected<LaunchFile, RecordError> read_launch(const toml::node& node) {
  Fields f(node, "struct LaunchFile");
  LaunchFile l;
  l.exec = f.opt_text("exec");
  l.args = f.texts("args", false);
  l.action = f.opt_text("action");
  l.wasm = f.opt_text("wasm");
  l.grant = f.opt_text("grant");
  return finish(f, std::move(l));
}

std::expected<AppFile, RecordError> read_app_file(const toml::node& node) {
  Fields f(node, "struct AppFile");
  AppFile a;
  a.id = f.text("id");
  a.label = f.text("label");
  a.icon = f.opt_text("icon");
  a.category = f.opt_text("category");
  a.handles = f.texts("handles", false);
  a.launch = f.record<LaunchFile>("launch", read_launch);
  return finish(f, std::move(a));
}

std::expected<MenuItem, RecordError> read_menu_item(const toml::node& node) {
  Fields f(node, "struct MenuItem");
  MenuItem m;
  m.label = f.text("label");
  m.command = f.text("command");
  m.shortcut = f.opt_text("shortcut");
  m.icon = f.opt_text("icon");
  // Both flags are required, with no default: an item that leaves out `enabled` or `separator` is
  // a fault.
  m.enabled = f.flag("enabled");
  m.separator = f.flag("separator");
  return finish(f, std::move(m));
}

std::expected<Menu, RecordError> read_menu(const toml::node& node) {
  Fields f(node, "struct Menu");
  Menu m;
  m.title = f.text("title");
  // `items = []` gives a menu without items, while leaving the key out is a fault.
  m.items = f.records<MenuItem>("items", read_menu_item);
  return finish(f, std::move(m));
}

std::expected<AppMenu, RecordError> read_app_menu(const toml::node& node) {
  Fields f(node, "struct AppMenu");
  AppMenu m;
  m.menus = f.records<Menu>("menus", read_menu);
  return finish(f, std::move(m));
}

// Parses the document and reads the record from its root table.
template <class Read>
auto read_document(std::string_view text, Read read) -> decltype(read(std::declval<const toml::node&>())) {
  // Checked before parsing, so bad bytes get this fixed message and the parser is given only valid
  // UTF-8.
  if (!base::is_valid_utf8(text)) return std::unexpected(RecordError{"the text is not valid UTF-8"});
  // A result that is tested and has error() is what toml++ returns when built with TOML_EXCEPTIONS
  // set to 0; with exceptions on, parse returns a plain table and this code would not compile.
  toml::parse_result parsed = toml::parse(text);
  if (!parsed) {
    const auto& e = parsed.error();
    return std::unexpected(RecordError{fmt::format("TOML parse error at line {}, column {}: {}",
                                                   e.source().begin.line, e.source().begin.column,
                                                   e.description())});
  }
  // The nodes live inside `parsed`, which ends with this call. The readers copy the strings they
  // keep, so the record does not point back into it.
  return read(parsed.table());
}

}  // namespace

std::expected<AppFile, RecordError> AppFile::from_toml(std::string_view text) {
  return read_document(text, read_app_file);
}

std::expected<MenuItem, RecordError> MenuItem::from_toml(std::string_view text) {
  return read_document(text, read_menu_item);
}

std::expected<Menu, RecordError> Menu::from_toml(std::string_view text) { return read_document(text, read_menu); }

std::expected<AppMenu, RecordError> AppMenu::from_toml(std::string_view text) {
  return read_document(text, read_app_menu);
}

}  // namespace app_bus
