/*
 * Obtains a reference digest from the external b3sum program under a thirty-second timeout,
 * joining its output lines; a failed run discards whatever was printed.
 */
#include "format_support.hpp"

#include <chrono>

#include "base/process.hpp"

namespace format_test {

std::string b3sum(std::span<const std::uint8_t> bytes) {
  base::process::Command cmd;
  cmd.program = "b3sum";
  cmd.args = {"--no-names"};
  cmd.stdin_data.assign(bytes.begin(), bytes.end());
  cmd.timeout = std::chrono::seconds(30);
  std::string out;
  auto r = base::process::run(cmd, [&](std::string_view line) { out += line; });
  if (!r || !r->success()) return {};
  return out;
}

}  // namespace format_test
