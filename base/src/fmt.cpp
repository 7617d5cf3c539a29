#include "base/fmt.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <system_error>

namespace base {
namespace {

template <class F>
std::string non_finite(F x) {
  if (std::isnan(x)) return "NaN";
  return x < 0 ? "-inf" : "inf";
}

// The shortest round-trip digits written out in plain notation. (to_chars' own fixed form
// prints every digit of large values: 1e20f would come out as 100000002004087734272.)
template <class F>
std::string shortest_fixed(F x) {
  if (!std::isfinite(x)) return non_finite(x);
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::scientific);
  std::string_view sci(buf, static_cast<std::size_t>(r.ptr - buf));
  std::string out;
  if (sci.front() == '-') {
    out += '-';
    sci.remove_prefix(1);
  }
  const auto epos = sci.find('e');
  int exp10 = 0;
  std::from_chars(sci.data() + epos + (sci[epos + 1] == '+' ? 2 : 1), sci.data() + sci.size(), exp10);
  std::string digits;
  for (char c : sci.substr(0, epos)) {
    if (c != '.') digits += c;
  }
  const int n = static_cast<int>(digits.size());
  if (exp10 >= n - 1) {
    out += digits;
    out.append(static_cast<std::size_t>(exp10 - (n - 1)), '0');
  } else if (exp10 >= 0) {
    out += digits.substr(0, static_cast<std::size_t>(exp10 + 1));
    out += '.';
    out += digits.substr(static_cast<std::size_t>(exp10 + 1));
  } else {
    out += "0.";
    out.append(static_cast<std::size_t>(-exp10 - 1), '0');
    out += digits;
  }
  return out;
}

// Shortest digits, then plain notation for decimal exponents in [-5, 16) and exponent notation
// ("1e16", "1.5e-7") outside, integral plain values keeping one decimal ("120.0").
// Multiples of 1/16 below 8192 in size (beats, lengths and levels as scores mostly hold them):
// their exact decimal expansion, at most four decimals ending in 5, is already the shortest one
// that reads back, since every shorter decimal lies at least 0.0005 away and neighbouring floats
// there are under 0.0005 apart. Written straight from the integer and sixteenths.
template <class F>
char* json_sixteenths_to(char* o, F x) {
  const auto m = static_cast<std::int32_t>(x * F(16));
  if (std::signbit(x)) *o++ = '-';
  const std::uint32_t a = static_cast<std::uint32_t>(m < 0 ? -m : m);
  o = std::to_chars(o, o + 8, a >> 4).ptr;
  *o++ = '.';
  std::uint32_t frac = (a & 15u) * 625u;  // ten-thousandths
  if (frac == 0) {
    *o++ = '0';
    return o;
  }
  char digits[4];
  for (int i = 3; i >= 0; --i, frac /= 10) digits[i] = static_cast<char>('0' + frac % 10);
  int n = 4;
  while (digits[n - 1] == '0') --n;
  return std::copy(digits, digits + n, o);
}

template <class F>
char* json_number_to(char* o, F x) {
  if (std::fabs(x) < F(8192) && x * F(16) == std::trunc(x * F(16))) return json_sixteenths_to(o, x);
  // Between these sizes plain notation is the form, and the library's shortest fixed form gives
  // it directly (above them it prints every digit of the exact value instead of the shortest).
  if (std::fabs(x) >= F(1e-5) && std::fabs(x) < F(1e7)) {
    char* end = std::to_chars(o, o + kJsonNumberRoom, x, std::chars_format::fixed).ptr;
    if (std::find(o, end, '.') == end) {
      *end++ = '.';
      *end++ = '0';
    }
    return end;
  }
  char sci[kJsonNumberRoom];
  const auto r = std::to_chars(sci, sci + sizeof sci, x, std::chars_format::scientific);
  const char* end = r.ptr;
  const char* e = sci;
  while (*e != 'e') ++e;
  int exp10 = 0;
  std::from_chars(e + (e[1] == '+' ? 2 : 1), end, exp10);
  if (exp10 < -5 || exp10 >= 16) {
    o = std::copy(static_cast<const char*>(sci), e, o);
    *o++ = 'e';
    return std::to_chars(o, o + 8, exp10).ptr;
  }
  const char* p = sci;
  if (*p == '-') *o++ = *p++;
  char digits[kJsonNumberRoom];
  int n = 0;
  for (; p != e; ++p) {
    if (*p != '.') digits[n++] = *p;
  }
  if (exp10 >= n - 1) {
    o = std::copy(digits, digits + n, o);
    o = std::fill_n(o, exp10 - (n - 1), '0');
    *o++ = '.';
    *o++ = '0';
  } else if (exp10 >= 0) {
    o = std::copy(digits, digits + exp10 + 1, o);
    *o++ = '.';
    o = std::copy(digits + exp10 + 1, digits + n, o);
  } else {
    *o++ = '0';
    *o++ = '.';
    o = std::fill_n(o, -exp10 - 1, '0');
    o = std::copy(digits, digits + n, o);
  }
  return o;
}

template <class F>
std::string json_number(F x) {
  if (!std::isfinite(x)) return "null";
  char buf[kJsonNumberRoom];
  return std::string(buf, json_number_to(buf, x));
}

}  // namespace

std::string fmt_shortest(float x) { return shortest_fixed(x); }
std::string fmt_shortest(double x) { return shortest_fixed(x); }

std::string fmt_fixed(double x, int decimals) {
  if (!std::isfinite(x)) return non_finite(x);
  if (decimals < 0) decimals = 0;
  const int n = std::snprintf(nullptr, 0, "%.*f", decimals, x);
  if (n <= 0) return {};
  std::string out(static_cast<std::size_t>(n), '\0');
  // Written into a buffer of the exact size with its terminator in the string's own spare byte.
  const int written = std::snprintf(out.data(), out.size() + 1, "%.*f", decimals, x);
  out.resize(static_cast<std::size_t>(std::clamp(written, 0, n)));
  return out;
}

std::string fmt_json(float x) { return json_number(x); }
std::string fmt_json(double x) { return json_number(x); }
char* fmt_json_to(char* out, float x) { return json_number_to(out, x); }
char* fmt_json_to(char* out, double x) { return json_number_to(out, x); }

}  // namespace base
