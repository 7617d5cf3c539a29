#include "vistral_hal/aviso.hpp"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <string>
#include <unistd.h>

namespace vistral_hal::aviso {

std::atomic<bool> ENMUDECIDO{false};

void ignorar_sigpipe() { std::signal(SIGPIPE, SIG_IGN); }

namespace {
// Runs when the program starts, before any warning can be written.
const bool sigpipe_ignorado = (ignorar_sigpipe(), true);
}  // namespace

bool enmudecido() { return ENMUDECIDO.load(std::memory_order_relaxed); }

void escribir(std::string_view message) {
  if (ENMUDECIDO.load(std::memory_order_relaxed)) return;
  (void)sigpipe_ignorado;
  std::string line;
  line.reserve(message.size() + 1);
  line.append(message);
  line.push_back('\n');

  flockfile(stderr);
  std::fflush(stderr);  // whatever the stream holds goes first, so the order of lines is kept
  const int fd = fileno(stderr);
  std::size_t done = 0;
  int error = 0;
  while (done < line.size()) {
    const ssize_t n = ::write(fd, line.data() + done, line.size() - done);
    if (n > 0) {
      done += static_cast<std::size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    error = n < 0 ? errno : EIO;
    break;
  }
  funlockfile(stderr);
  if (error == EPIPE) ENMUDECIDO.store(true, std::memory_order_seq_cst);
}

}  // namespace vistral_hal::aviso
