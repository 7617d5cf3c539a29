#pragma once
// The toolkit's one warning writer: every diagnostic line of the toolkit goes through it.
#include <atomic>
#include <string_view>

namespace vistral_hal::aviso {

// Set once a warning found standard error to be a broken pipe; never cleared.
extern std::atomic<bool> ENMUDECIDO;

// Writes `message` and a line feed to standard error as one write, holding the stream's lock so
// lines of different threads never interleave. After the first broken-pipe failure every later
// warning of the process is dropped; other write failures are ignored and mute nothing.
void escribir(std::string_view message);

// Whether warnings are muted.
bool enmudecido();

// Makes sure SIGPIPE is ignored, so a closed standard error turns into a failed write instead of
// ending the process. It already runs when the program starts; calling it again is harmless.
void ignorar_sigpipe();

}  // namespace vistral_hal::aviso
