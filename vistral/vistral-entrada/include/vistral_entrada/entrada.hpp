#pragma once
// The key and input-method events the runtime hands to the application and the widgets: plain
// values, copied whole.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <variant>

namespace vistral_entrada {

// Named keys, in this order (the numbers are part of the contract with applications).
enum class TeclaNombrada : std::uint8_t {
  Enter,
  Escape,
  Backspace,
  Tab,
  Space,
  Delete,
  Insert,
  Home,
  End,
  PageUp,
  PageDown,
  ArrowUp,
  ArrowDown,
  ArrowLeft,
  ArrowRight,
  Shift,
  Control,
  Alt,
  Meta,
  CapsLock,
  F1,
  F2,
  F3,
  F4,
  F5,
  F6,
  F7,
  F8,
  F9,
  F10,
  F11,
  F12,
  Other,  // any other named key, and any key the platform cannot name
};
static_assert(static_cast<int>(TeclaNombrada::CapsLock) == 19 &&
              static_cast<int>(TeclaNombrada::F1) == 20 && static_cast<int>(TeclaNombrada::F12) == 31 &&
              static_cast<int>(TeclaNombrada::Other) == 32);

struct Nombrada {
  TeclaNombrada tecla = TeclaNombrada::Other;
  friend bool operator==(const Nombrada&, const Nombrada&) = default;
};
// The character (or characters) the key produces under the current layout.
struct Caracter {
  std::string texto;
  friend bool operator==(const Caracter&, const Caracter&) = default;
};
using Tecla = std::variant<Nombrada, Caracter>;

struct Modifiers {
  bool shift = false;
  bool ctrl = false;
  bool alt = false;
  bool meta = false;  // the Super (Windows or Command) key
  friend bool operator==(const Modifiers&, const Modifiers&) = default;
};

struct KeyEvent {
  Tecla key;
  std::optional<std::string> text;  // what the key inserts, when the platform reports it
  Modifiers modifiers;
  bool released = false;
  bool repeat = false;  // the platform's own repeat or the runtime's software repeat
  friend bool operator==(const KeyEvent&, const KeyEvent&) = default;
};

// Input-method events, in this order. The runtime never produces one; text inputs pass them on.
struct ImeEnabled {
  friend bool operator==(const ImeEnabled&, const ImeEnabled&) = default;
};
struct ImePreedit {
  std::string text;
  std::optional<std::pair<std::size_t, std::size_t>> cursor;  // a range inside the text
  friend bool operator==(const ImePreedit&, const ImePreedit&) = default;
};
struct ImeCommit {
  std::string text;
  friend bool operator==(const ImeCommit&, const ImeCommit&) = default;
};
struct ImeDisabled {
  friend bool operator==(const ImeDisabled&, const ImeDisabled&) = default;
};
using ImeEvent = std::variant<ImeEnabled, ImePreedit, ImeCommit, ImeDisabled>;

}  // namespace vistral_entrada
