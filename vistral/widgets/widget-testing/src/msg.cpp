/*
 * Prints a message for test output: the number appears even when zero, an empty text is omitted.
 */
#include "vistral_widget_testing/msg.hpp"

#include <ostream>

namespace vistral_widget_testing {

std::ostream& operator<<(std::ostream& os, const Msg& m) {
  os << m.tag << '(' << m.number;
  if (!m.text.empty()) os << ", \"" << m.text << '"';
  return os << ')';
}

}  // namespace vistral_widget_testing
