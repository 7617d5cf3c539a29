#include "vistral_widget_text_input/medir.hpp"

#include <cmath>
#include <memory>
#include <vector>

#include "base/num.hpp"
#include "base/unicode.hpp"
#include "cortes.hpp"
#include "medidor.hpp"
#include "vistral_text/typesetter.hpp"

namespace vistral_widget_text_input {

namespace detail {
namespace {
thread_local Medidor medidor = nullptr;
}  // namespace
Medidor medidor_instalado() { return medidor; }
void instalar_medidor(Medidor m) { medidor = m; }

Cortes::Cortes(std::string_view text, const Metricas& m) : text_(text), m_(&m) {
  if (medidor_instalado() == nullptr) cuts_.emplace(MEASURE_TS(), text, m.size, m.family);
}

float Cortes::ancho(std::size_t from, std::size_t to) {
  if (cuts_) return cuts_->width(from, to);
  return from < to ? medir_crudo(text_.substr(from, to - from), *m_) : 0.0F;
}

float Cortes::ancho_con_cola(std::size_t to, std::string_view cola) {
  if (cuts_) return cuts_->width_with_tail(to, cola);
  std::string joined(text_.substr(0, to));
  joined.append(cola);
  return medir_crudo(joined, *m_);
}

float Cortes::entero() { return cuts_ ? cuts_->whole_width() : medir_crudo(text_, *m_); }
}  // namespace detail

namespace {

// The code point at `pos` and the byte after it; a byte that starts no valid sequence is one
// character of its own.
char32_t step(std::string_view text, std::size_t& pos) {
  if (const auto cp = base::next_code_point(text, pos)) return *cp;
  ++pos;
  return U'\uFFFD';
}

float layout_width(vistral_text::Typesetter& ts, std::string_view text, float size,
                   const std::optional<std::string>& family) {
  if (text.empty()) return 0.0F;
  if (const detail::Medidor m = detail::medidor_instalado()) return m(text, size, family);
  return ts.layout(text, size, std::nullopt, vistral_text::TextAlign::Start, 1.2F, false, family, 400.0F, false,
                   false, 0.0F, 0.0F)
      .width();
}

// The digit that makes a trailing white-space character count: the layout's width leaves
// trailing white space out, a digit after it makes it count.
constexpr std::string_view kCounted = "0";

// A prefix ending in `last`, measured by `measure` with a trailing white-space character counted.
template <class Measure>
float prefix_measured(std::string_view prefix, char32_t last, const Measure& measure) {
  if (prefix.empty()) return 0.0F;
  if (!base::is_white_space(last)) return measure(prefix);
  std::string with_zero;
  with_zero.reserve(prefix.size() + 1);
  with_zero.append(prefix);
  with_zero.append(kCounted);
  return measure(with_zero) - measure(kCounted);
}

// The first n characters measured by `measure`.
template <class Measure>
float prefix_with(std::string_view text, std::size_t n, const Measure& measure) {
  std::size_t pos = 0;
  char32_t last = 0;
  for (std::size_t i = 0; i < n && pos < text.size(); ++i) last = step(text, pos);
  return prefix_measured(text.substr(0, pos), last, measure);
}

}  // namespace

Metricas Metricas::mono(float size) {
  Metricas m;
  m.family = "Liberation Mono";
  m.size = size;
  // In double: 1.4 × 12.5 is 17.5 there, a hair under it in float.
  m.line_height = static_cast<float>(base::round_half_away(1.4 * static_cast<double>(size)));
  return m;
}

Metricas Metricas::con_zoom(const Metricas& m, float zoom) {
  // A zoom nobody can read (NaN) leaves the metrics as they are.
  const double z = std::isnan(zoom) ? 1.0 : base::fclamp(static_cast<double>(zoom), 0.5, 3.0);
  Metricas out = m;
  out.size = static_cast<float>(static_cast<double>(m.size) * z);
  out.line_height = static_cast<float>(base::round_half_away(static_cast<double>(m.line_height) * z));
  return out;
}

vistral_text::Typesetter& MEASURE_TS() {
  thread_local std::unique_ptr<vistral_text::Typesetter> ts;
  if (!ts) ts = std::make_unique<vistral_text::Typesetter>();
  return *ts;
}

float medir_crudo(std::string_view text, const Metricas& m) {
  if (text.empty()) return 0.0F;
  if (const detail::Medidor f = detail::medidor_instalado()) return f(text, m.size, m.family);
  return layout_width(MEASURE_TS(), text, m.size, m.family);
}

float medir_con(vistral_text::Typesetter& ts, std::string_view text, const Metricas& m) {
  return layout_width(ts, text, m.size, m.family);
}

float ancho_con_ts(vistral_text::Typesetter& ts, std::string_view text) {
  return layout_width(ts, text, 13.0F, std::nullopt);
}

float prefix_width_m(std::string_view text, std::size_t n, const Metricas& m) {
  return prefix_with(text, n, [&m](std::string_view t) { return medir_crudo(t, m); });
}

float prefix_width(std::string_view text, std::size_t n) { return prefix_width_m(text, n, Metricas{}); }

float measure_prefix(vistral_text::Typesetter& ts, std::string_view text, std::size_t n, const Metricas& m) {
  return prefix_with(text, n, [&](std::string_view t) { return medir_con(ts, t, m); });
}

std::size_t prefix_bytes(std::string_view text, std::size_t n) {
  std::size_t pos = 0;
  for (std::size_t i = 0; i < n && pos < text.size(); ++i) step(text, pos);
  return pos;
}

std::size_t char_count(std::string_view text) {
  std::size_t n = 0;
  for (std::size_t pos = 0; pos < text.size(); ++n) step(text, pos);
  return n;
}

std::size_t col_from_x_pad_m(std::string_view text, float x, float pad, const Metricas& m) {
  // fmax drops a NaN: a point nobody can place lands at the start.
  const float xp = std::fmax(x - pad, 0.0F);
  if (!(xp > 0.0F) || text.empty()) return 0;
  // Byte offsets of the character boundaries, so each prefix is a cut of the text.
  std::vector<std::size_t> ends;
  ends.reserve(text.size() + 1);
  ends.push_back(0);
  std::vector<char32_t> chars;
  chars.reserve(text.size());
  for (std::size_t pos = 0; pos < text.size();) {
    chars.push_back(step(text, pos));
    ends.push_back(pos);
  }
  const std::size_t n = chars.size();
  // Prefixes are cuts of one text: shaped once, not once per probe.
  detail::Cortes cortes(text, m);
  const auto width = [&](std::size_t k) {
    if (base::is_white_space(chars[k - 1]))
      return cortes.ancho_con_cola(ends[k], kCounted) - medir_crudo(kCounted, m);
    return cortes.ancho(0, ends[k]);
  };
  // The smallest k in 1..n whose prefix is wider than x'; the width of k − 1 is the last one
  // found not wider (0 for the empty prefix).
  std::size_t lo = 1;
  std::size_t hi = n;
  std::optional<std::size_t> found;
  float w_found = 0.0F;
  float w_below = 0.0F;
  while (lo <= hi) {
    const std::size_t mid = lo + (hi - lo) / 2;
    const float w = width(mid);
    if (xp < w) {
      found = mid;
      w_found = w;
      hi = mid - 1;
    } else {
      w_below = w;
      lo = mid + 1;
    }
  }
  if (!found) return n;
  const std::size_t k = *found;
  if (k == 1) w_below = 0.0F;
  return xp < (w_below + w_found) * 0.5F ? k - 1 : k;
}

}  // namespace vistral_widget_text_input
