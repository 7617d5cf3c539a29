/*
 * Reads environment variables as switches, counts, floating-point numbers and lowered text. Each
 * lookup by name goes through text(), so a value that fails the UTF-8 check counts as unset.
 * parse_count and parse_f64 hold the number rules and never touch the environment; count and f64
 * add the lookup and handle an unset name.
 */
#include "base/env.hpp"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>

#include "base/unicode.hpp"

namespace base::env {
namespace {

bool iequals_ascii(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

std::optional<std::string> text(const char* name) {
  const char* v = std::getenv(name);
  if (v == nullptr) return std::nullopt;
  std::string s(v);
  if (!is_valid_utf8(s)) return std::nullopt;
  return s;
}

bool present(const char* name) { return text(name).has_value(); }

// Unset gives false, but a set, empty value gives true, as does "00": only the exact text "0" is
// compared.
bool not_zero(const char* name) {
  auto v = text(name);
  return v && *v != "0";
}

// On by default: unset, empty or unknown values give true. The match is case-sensitive, so "OFF"
// leaves it on.
bool frame_switch(const char* name) {
  auto v = text(name);
  if (!v) return true;
  return !(*v == "0" || *v == "no" || *v == "off");
}

// An empty value or "0" gives nullopt; unusable text such as "abc", "-5" or "1" gives the
// fallback; "+8" gives 8.
std::optional<std::uint64_t> parse_count(std::string_view value, std::uint64_t fallback) {
  if (value.empty() || value == "0") return std::nullopt;
  if (value == "+" || value == "-") return fallback;
  std::string_view digits = value;
  // from_chars takes no leading plus, so it is dropped here.
  if (digits.front() == '+') digits.remove_prefix(1);
  for (char c : digits) {
    if (!is_digit(c)) return fallback;
  }
  std::uint64_t n = 0;
  auto r = std::from_chars(digits.data(), digits.data() + digits.size(), n);
  // Digits alone can still overflow 64 bits, which ends in the fallback.
  if (r.ec != std::errc{} || r.ptr != digits.data() + digits.size()) return fallback;
  // Besides "1", this catches zeros spelled otherwise, such as "00" or "+0".
  if (n < 2) return fallback;
  return n;
}

std::optional<std::uint64_t> count(const char* name, std::uint64_t fallback) {
  auto v = text(name);
  if (!v) return std::nullopt;
  return parse_count(*v, fallback);
}

std::optional<double> parse_f64(std::string_view value) {
  if (value.empty()) return std::nullopt;
  bool negative = false;
  std::string_view rest = value;
  if (rest.front() == '+' || rest.front() == '-') {
    negative = rest.front() == '-';
    rest.remove_prefix(1);
  }
  if (iequals_ascii(rest, "inf") || iequals_ascii(rest, "infinity")) {
    return negative ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
  }
  if (iequals_ascii(rest, "nan")) return std::numeric_limits<double>::quiet_NaN();
  // digits* [. digits*] [(e|E) [sign] digits+], with at least one digit before the exponent.
  std::size_t i = 0, mantissa_digits = 0;
  while (i < rest.size() && is_digit(rest[i])) ++i, ++mantissa_digits;
  if (i < rest.size() && rest[i] == '.') {
    ++i;
    while (i < rest.size() && is_digit(rest[i])) ++i, ++mantissa_digits;
  }
  // "5." and ".5" pass; "." and "e5" stop here.
  if (mantissa_digits == 0) return std::nullopt;
  if (i < rest.size() && (rest[i] == 'e' || rest[i] == 'E')) {
    ++i;
    if (i < rest.size() && (rest[i] == '+' || rest[i] == '-')) ++i;
    std::size_t exp_digits = 0;
    while (i < rest.size() && is_digit(rest[i])) ++i, ++exp_digits;
    if (exp_digits == 0) return std::nullopt;
  }
  if (i != rest.size()) return std::nullopt;
  double out = 0;
  auto r = std::from_chars(rest.data(), rest.data() + rest.size(), out);
  if (r.ec == std::errc::result_out_of_range) {
    // Magnitude beyond double: infinity for huge exponents, zero for tiny ones.
    const auto e = rest.find_first_of("eE");
    // The exponent's sign tells the two apart: "1e-400" becomes 0, "1e400" infinity.
    const bool tiny = e != std::string_view::npos && e + 1 < rest.size() && rest[e + 1] == '-';
    out = tiny ? 0.0 : std::numeric_limits<double>::infinity();
  } else if (r.ec != std::errc{} || r.ptr != rest.data() + rest.size()) {
    return std::nullopt;
  }
  // The sign was cut off before parsing, so it is put back here; "-0" gives negative zero.
  return negative ? -out : out;
}

double f64(const char* name, double fallback) {
  auto v = text(name);
  if (!v) return fallback;
  auto d = parse_f64(*v);
  return d ? *d : fallback;
}

std::optional<std::string> lowered(const char* name) {
  auto v = text(name);
  if (!v) return std::nullopt;
  return to_lower_ascii(trim(*v));
}

}  // namespace base::env
