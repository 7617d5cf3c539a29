#pragma once
// Text forms of floating-point numbers as the program's messages and files write them.
#include <cstddef>
#include <string>

namespace base {

// "{}" form: the shortest decimal text that reads back to the same value, never in exponent
// notation, without a trailing ".0" for integral values: 1.0 -> "1", 0.1f -> "0.1",
// -0.0 -> "-0", 1e20f -> "100000000000000000000". NaN -> "NaN", infinities -> "inf" / "-inf".
std::string fmt_shortest(float x);
std::string fmt_shortest(double x);

// "{:.N}" form: fixed notation with N decimals, rounding the exact binary value with ties to
// even like printf (2.5 with N=0 -> "2", 0.125 with N=2 -> "0.12"). NaN -> "NaN", infinities
// -> "inf" / "-inf"; -0.0 keeps its sign ("-0.0").
std::string fmt_fixed(double x, int decimals);

// JSON number form: the shortest text that reads back to the same value, with at least one
// digit after the point for integral values in plain notation ("120.0", "0.9"), exponent
// notation for very large or small magnitudes ("1e16", "1.5e-7"). Meant for finite values;
// non-finite values give "null".
std::string fmt_json(float x);
std::string fmt_json(double x);

// The same form of a finite value written at `out`, which has room for kJsonNumberRoom
// characters; returns the end. For writers that append many numbers without a string each.
inline constexpr std::size_t kJsonNumberRoom = 32;
char* fmt_json_to(char* out, float x);
char* fmt_json_to(char* out, double x);

}  // namespace base
