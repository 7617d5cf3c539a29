#pragma once
#include <string_view>

namespace base {
// An unrecoverable stop: writes the message on standard error and ends the process with code 101.
[[noreturn]] void fatal(std::string_view message);
}  // namespace base
