#include "base/fatal.hpp"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace base {

void fatal(std::string_view message) {
  std::string line(message);
  line += '\n';
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
  // _Exit: other threads may still hold locks that static destructors would need.
  std::_Exit(101);
}

}  // namespace base
