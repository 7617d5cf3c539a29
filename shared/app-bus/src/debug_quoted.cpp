/*
 * Renders raw bytes as one printable quoted line, decoding one code point per step and escaping
 * quotes, backslashes, control characters and bytes that do not decode.
 */
#include <fmt/format.h>

#include "base/unicode.hpp"
#include "internal.hpp"

namespace app_bus {

std::string debug_quoted(std::string_view bytes) {
  std::string out = "\"";
  std::size_t pos = 0;
  while (pos < bytes.size()) {
    const std::size_t start = pos;
    const auto cp = base::next_code_point(bytes, pos);
    if (!cp) {
      // Only one byte is consumed after a failed decode, so decoding resumes at the very next byte
      // and valid text after it survives.
      out += fmt::format("\\x{:02x}", static_cast<unsigned char>(bytes[pos]));
      ++pos;
      continue;
    }
    switch (*cp) {
      case U'"': out += "\\\""; break;
      case U'\\': out += "\\\\"; break;
      case U'\n': out += "\\n"; break;
      case U'\r': out += "\\r"; break;
      case U'\t': out += "\\t"; break;
      case U'\0': out += "\\0"; break;
      default:
        // Besides the codes below 0x20, this takes DEL and the C1 controls, 0x7f to 0x9f.
        if (*cp < 0x20 || (*cp >= 0x7f && *cp < 0xa0)) {
          out += fmt::format("\\u{{{:x}}}", static_cast<std::uint32_t>(*cp));
        } else {
          out.append(bytes.substr(start, pos - start));
        }
    }
  }
  out += '"';
  return out;
}

}  // namespace app_bus
