#include "base/fmt.hpp"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <system_error>

namespace base {
namespace {

template <class F>
std::string non_finite(F x) {
  if (std::isnan(x)) return "NaN";
  return x < 0 ? "-inf" : "inf";
}

template <class F>
std::string shortest_fixed(F x) {
  if (!std::isfinite(x)) return non_finite(x);
  char buf[400];
  auto r = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::fixed);
  return std::string(buf, r.ptr);
}

// Shortest digits, then plain notation for decimal exponents in [-5, 16) and exponent notation
// ("1e16", "1.5e-7") outside, integral plain values keeping one decimal ("120.0").
template <class F>
std::string json_number(F x) {
  if (!std::isfinite(x)) return "null";
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::scientific);
  std::string sci(buf, r.ptr);
  const auto epos = sci.find('e');
  const int exp10 = std::stoi(sci.substr(epos + 1));
  if (exp10 >= -5 && exp10 < 16) {
    std::string s = shortest_fixed(x);
    if (s.find('.') == std::string::npos) s += ".0";
    return s;
  }
  std::string mantissa = sci.substr(0, epos);
  return mantissa + "e" + std::to_string(exp10);
}

}  // namespace

std::string fmt_shortest(float x) { return shortest_fixed(x); }
std::string fmt_shortest(double x) { return shortest_fixed(x); }

std::string fmt_fixed(double x, int decimals) {
  if (!std::isfinite(x)) return non_finite(x);
  if (decimals < 0) decimals = 0;
  const int n = std::snprintf(nullptr, 0, "%.*f", decimals, x);
  std::string out(static_cast<std::size_t>(n) + 1, '\0');
  std::snprintf(out.data(), out.size(), "%.*f", decimals, x);
  out.resize(static_cast<std::size_t>(n));
  return out;
}

std::string fmt_json(float x) { return json_number(x); }
std::string fmt_json(double x) { return json_number(x); }

}  // namespace base
