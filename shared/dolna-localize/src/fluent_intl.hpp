#pragma once
// Numbers of the Fluent formatter: the number text rules, and ICU's number formats and plural
// rules for one locale behind a small interface (no ICU header leaves fluent_intl.cpp).
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace dolna_localize::fluent {

enum class Grouping { Auto, Off, Always, Min2 };

struct NumberOptions {
  std::optional<int> min_fraction;  // minimumFractionDigits given to NUMBER
  std::optional<int> max_fraction;  // maximumFractionDigits given to NUMBER
  int written_fraction = 0;         // fraction digits as written in the literal or argument
  Grouping grouping = Grouping::Auto;
  bool operator==(const NumberOptions&) const = default;
};

// Fraction digits shown: at least the minimum (given, else as written), at most the maximum
// (given, else the larger of the minimum and 3). A minimum that only comes from the written form
// yields to a smaller given maximum.
struct Precision {
  int min;
  int max;
};
Precision precision_of(const NumberOptions& options);

// "-"? digits ("." digits)?, the form of a Fluent number literal.
bool is_number_text(std::string_view text);
// Digits after the decimal point of a number text.
int fraction_digits(std::string_view text);
// One text per value: no leading zeros in the integer part, no trailing zeros in the fraction,
// no sign on zero ("01.50" -> "1.5", "-0.0" -> "0").
std::string canonical_number(std::string_view text);

// Number formats and plural rules of one locale. Safe to use from many threads at once.
class Intl {
 public:
  explicit Intl(std::string_view locale);
  ~Intl();
  Intl(const Intl&) = delete;
  Intl& operator=(const Intl&) = delete;

  // The number text formatted for the locale; nullopt when ICU refuses it.
  std::optional<std::string> format(std::string_view number, const NumberOptions& options) const;
  // The CLDR plural category ("zero", "one", "two", "few", "many", "other") of the number as the
  // options format it.
  std::string plural_category(std::string_view number, const NumberOptions& options) const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace dolna_localize::fluent
