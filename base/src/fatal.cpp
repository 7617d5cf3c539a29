#include "base/fatal.hpp"

#include <cstdlib>

#include "base/diag.hpp"

namespace base {

void fatal(std::string_view message) {
  stderr_line(message);
  // _Exit: other threads may still hold locks that static destructors would need.
  std::_Exit(101);
}

}  // namespace base
