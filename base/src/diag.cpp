/*
 * Sends one line to standard error with write(2), text and newline joined in one buffer, resuming
 * after partial or interrupted writes and dropping the rest on other errors.
 */
#include "base/diag.hpp"

#include <unistd.h>

#include <cerrno>
#include <string>

namespace base {

void stderr_line(std::string_view line) {
  std::string text;
  text.reserve(line.size() + 1);
  text.append(line);
  text += '\n';
  const char* p = text.data();
  std::size_t left = text.size();
  while (left > 0) {
    const ssize_t w = ::write(STDERR_FILENO, p, left);
    if (w < 0) {
      if (errno == EINTR) continue;
      return;
    }
    p += w;
    left -= static_cast<std::size_t>(w);
  }
}

}  // namespace base
