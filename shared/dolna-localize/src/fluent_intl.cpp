/*
 * Checks and compares numbers held as text, and turns them into localized text or plural
 * categories through ICU. The digits stay text until ICU reads them, apart from a shortcut for
 * whole numbers in plural selection. One rule settles how many fraction digits are shown, and both
 * formatting and plural choice follow it, so the category fits the number as displayed. Each Intl
 * loads its plural rules once and caches formatters under a mutex, which lets several threads
 * share it.
 */
#include "fluent_intl.hpp"

#include <algorithm>
#include <charconv>
#include <map>
#include <mutex>
#include <tuple>

#include <unicode/locid.h>
#include <unicode/numberformatter.h>
#include <unicode/plurrule.h>

namespace dolna_localize::fluent {
namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Formatters kept per locale; more distinct option sets than this are built per call.
constexpr std::size_t kMaxCachedFormatters = 64;

UNumberGroupingStrategy icu_grouping(Grouping g) {
  switch (g) {
    case Grouping::Off: return UNUM_GROUPING_OFF;
    case Grouping::Always: return UNUM_GROUPING_ON_ALIGNED;
    case Grouping::Min2: return UNUM_GROUPING_MIN2;
    case Grouping::Auto: break;
  }
  return UNUM_GROUPING_AUTO;
}

}  // namespace

// Without options "2.5" gives 1 to 3 digits and "1.2345" gives exactly 4. Written "1.50" with a
// given maximum of 1 has its minimum lowered from 2 to 1.
Precision precision_of(const NumberOptions& o) {
  int min = o.min_fraction.value_or(o.written_fraction);
  int max = o.max_fraction.value_or(std::max(min, 3));
  if (!o.min_fraction && min > max) min = max;
  // Raises the maximum to a larger given minimum, so the range is ordered whatever the options
  // say.
  return {min, std::max(min, max)};
}

// A point needs digits on both sides: "-5" and "0.5" pass, while "5.", ".5", "+5" and "1e3" do
// not.
bool is_number_text(std::string_view t) {
  std::size_t i = 0;
  if (i < t.size() && t[i] == '-') ++i;
  const std::size_t int_start = i;
  while (i < t.size() && is_digit(t[i])) ++i;
  if (i == int_start) return false;
  if (i == t.size()) return true;
  if (t[i] != '.') return false;
  const std::size_t frac_start = ++i;
  while (i < t.size() && is_digit(t[i])) ++i;
  return i > frac_start && i == t.size();
}

int fraction_digits(std::string_view t) {
  const auto dot = t.find('.');
  // The cap is applied before the cast, so a very long text cannot overflow int.
  return dot == std::string_view::npos ? 0 : static_cast<int>(std::min<std::size_t>(t.size() - dot - 1, 1000));
}

// Works on the text alone, so long numbers lose no digits to rounding: "-007.250" gives "-7.25".
std::string canonical_number(std::string_view t) {
  bool negative = false;
  if (!t.empty() && t.front() == '-') {
    negative = true;
    t.remove_prefix(1);
  }
  std::string_view whole = t.substr(0, t.find('.'));
  std::string_view fraction = whole.size() < t.size() ? t.substr(whole.size() + 1) : std::string_view{};
  while (whole.size() > 1 && whole.front() == '0') whole.remove_prefix(1);
  while (!fraction.empty() && fraction.back() == '0') fraction.remove_suffix(1);
  std::string out;
  if (negative && !(whole == "0" && fraction.empty())) out.push_back('-');
  out += whole;
  if (!fraction.empty()) {
    out.push_back('.');
    out += fraction;
  }
  return out;
}

struct Intl::Impl {
  icu::Locale locale;
  std::once_flag rules_once;
  std::unique_ptr<icu::PluralRules> rules;
  // Guards formatters only; the plural rules have their own once_flag.
  std::mutex mutex;
  std::map<std::tuple<int, int, int>, icu::number::LocalizedNumberFormatter> formatters;

  const icu::PluralRules* plural_rules() {
    std::call_once(rules_once, [&] {
      UErrorCode status = U_ZERO_ERROR;
      rules.reset(icu::PluralRules::forLocale(locale, status));
      // A failure is final: the pointer stays null, and plural_category answers "other" from then
      // on.
      if (U_FAILURE(status)) rules.reset();
    });
    return rules.get();
  }

  icu::number::LocalizedNumberFormatter make(const Precision& p, Grouping g) const {
    return icu::number::NumberFormatter::withLocale(locale)
        .precision(icu::number::Precision::minMaxFraction(p.min, p.max))
        .roundingMode(UNUM_ROUND_HALFUP)  // halves away from zero, as Fluent's reference formatter does
        .grouping(icu_grouping(g));
  }

  // A formatter for these options: from the cache (stable in the map, and ICU's formatters may
  // be used from several threads), or built into `scratch` once the cache is full.
  const icu::number::LocalizedNumberFormatter& formatter(const NumberOptions& o,
                                                         std::optional<icu::number::LocalizedNumberFormatter>& scratch) {
    const Precision p = precision_of(o);
    // Keyed by the resulting digit range, so a written "1.5" and a "1" with a given minimum of 1
    // share one formatter.
    const auto key = std::make_tuple(p.min, p.max, static_cast<int>(o.grouping));
    std::lock_guard lock(mutex);
    if (auto it = formatters.find(key); it != formatters.end()) return it->second;
    if (formatters.size() < kMaxCachedFormatters) return formatters.emplace(key, make(p, o.grouping)).first->second;
    // Lives in the caller's optional, which must outlast the use of the returned reference.
    scratch.emplace(make(p, o.grouping));
    return *scratch;
  }
};

Intl::Intl(std::string_view locale) : impl_(std::make_unique<Impl>()) {
  std::string tag(locale);
  // Language tags use hyphens, so "es_PE" is read as "es-PE". A tag that ICU rejects leads to the
  // root locale instead of an error.
  std::replace(tag.begin(), tag.end(), '_', '-');
  UErrorCode status = U_ZERO_ERROR;
  impl_->locale = icu::Locale::forLanguageTag(tag, status);
  if (U_FAILURE(status) || impl_->locale.isBogus()) impl_->locale = icu::Locale::getRoot();
}

Intl::~Intl() = default;

std::optional<std::string> Intl::format(std::string_view number, const NumberOptions& options) const {
  std::optional<icu::number::LocalizedNumberFormatter> scratch;
  const auto& f = impl_->formatter(options, scratch);
  UErrorCode status = U_ZERO_ERROR;
  const auto formatted = f.formatDecimal(icu::StringPiece(number.data(), static_cast<int32_t>(number.size())), status);
  const icu::UnicodeString text = formatted.toString(status);
  // One check covers both calls above, as ICU functions leave an already failed status in place.
  if (U_FAILURE(status)) return std::nullopt;
  std::string out;
  text.toUTF8String(out);
  return out;
}

std::string Intl::plural_category(std::string_view number, const NumberOptions& options) const {
  const icu::PluralRules* rules = impl_->plural_rules();
  if (!rules) return "other";
  std::string out;
  // Whole numbers shown without fraction digits select from their value alone, which is much
  // cheaper than formatting them first.
  if (number.find('.') == std::string_view::npos && precision_of(options).min == 0 && number.size() <= 16) {
    double value = 0;
    const auto [end, ec] = std::from_chars(number.data(), number.data() + number.size(), value);
    // A text not read to its very end falls through to the formatting below.
    if (ec == std::errc{} && end == number.data() + number.size()) {
      rules->select(value).toUTF8String(out);
      return out;
    }
  }
  std::optional<icu::number::LocalizedNumberFormatter> scratch;
  const auto& f = impl_->formatter(options, scratch);
  UErrorCode status = U_ZERO_ERROR;
  const auto formatted = f.formatDecimal(icu::StringPiece(number.data(), static_cast<int32_t>(number.size())), status);
  // The rules see the digits as formatted: "1" with minimumFractionDigits 2 becomes "1.00", which
  // in English is "other" and not "one".
  const icu::UnicodeString category = rules->select(formatted, status);
  if (U_FAILURE(status)) return "other";
  category.toUTF8String(out);
  return out;
}

}  // namespace dolna_localize::fluent
