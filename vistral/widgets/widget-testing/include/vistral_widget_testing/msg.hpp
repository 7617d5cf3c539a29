#pragma once
// The message type widget tests build views with: a tag naming the event, plus the number or
// text a message builder carried (an index, an amount, a command name). Plain values, compared
// whole.
#include <iosfwd>
#include <string>
#include <utility>

namespace vistral_widget_testing {

struct Msg {
  std::string tag;
  double number = 0.0;
  std::string text;

  Msg() = default;
  explicit Msg(std::string t, double n = 0.0, std::string s = {})
      : tag(std::move(t)), number(n), text(std::move(s)) {}
  bool operator==(const Msg&) const = default;
};

// Msg("pick", 2) prints as pick(2); Msg("cmd", 0, "abrir") as cmd(0, "abrir").
std::ostream& operator<<(std::ostream& os, const Msg& m);

}  // namespace vistral_widget_testing
