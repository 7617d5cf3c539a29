#pragma once
// Environment variables. A variable whose value is not valid UTF-8 counts as unset everywhere.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace base::env {

// The value as text; nullopt when unset or not valid UTF-8.
std::optional<std::string> text(const char* name);

// Switch families. Each reads the variable when called; callers that must read once keep the
// result in a function-local static.
bool present(const char* name);       // set at all, even empty or "0"
bool not_zero(const char* name);      // set and not exactly "0" (empty counts as on)
bool frame_switch(const char* name);  // on unless exactly "0", "no" or "off"; unset is on

// Count switches: off (nullopt) when unset, invalid UTF-8, empty or exactly "0". Otherwise
// "+" or "-" alone gives `fallback`; one leading "+" is skipped and the rest must be decimal
// digits forming a 64-bit value, else `fallback`; a result below 2 gives `fallback`.
std::optional<std::uint64_t> count(const char* name, std::uint64_t fallback);
std::optional<std::uint64_t> parse_count(std::string_view value, std::uint64_t fallback);

// Strict float parsing: no surrounding blanks, optional sign, decimal digits with an optional
// point and exponent, or "inf" / "infinity" / "nan" in any case; no hexadecimal forms.
std::optional<double> parse_f64(std::string_view value);
// The variable through parse_f64, `fallback` when unset or unparsable.
double f64(const char* name, double fallback);

// Trimmed (White_Space) and ASCII-lower-cased value; nullopt when unset or not UTF-8.
std::optional<std::string> lowered(const char* name);

}  // namespace base::env
