#pragma once
// Diagnostic lines on standard error.
#include <string_view>

namespace base {

// Writes `line` and a line feed in one write, so lines from several threads never interleave
// inside each other. A closed or broken standard error is ignored: a diagnostic is never worth
// failing over.
void stderr_line(std::string_view line);

}  // namespace base
