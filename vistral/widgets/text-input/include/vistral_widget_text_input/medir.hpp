#pragma once
// Typographic metrics of a text field and the measuring its pointer mapping and scrolling rest
// on. Every width comes from laying the text out on one line; a per-thread typesetter does the
// measuring (`MEASURE_TS`), and the painters measure with the typesetter of their paint pass.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace vistral_text {
class Typesetter;
}  // namespace vistral_text

namespace vistral_widget_text_input {

// Sizes in logical pixels.
struct Metricas {
  std::optional<std::string> family;  // none: the typesetter's default family
  float size = 13.0F;
  float line_height = 19.0F;
  float pad_left = 8.0F;
  float pad_right = 6.0F;
  float pad_top = 5.0F;

  // A monospaced field ("Liberation Mono") at a size, its line height 1.4 × size rounded to the
  // nearest pixel (halves away from zero), the default paddings.
  static Metricas mono(float size);
  // The metrics zoomed (the zoom kept within 0.5 .. 3): size and line height scaled, the line
  // height rounded as above; family and paddings unchanged.
  static Metricas con_zoom(const Metricas& m, float zoom);

  friend bool operator==(const Metricas&, const Metricas&) = default;
};

// Pixels from a single-line field's outer edge to its text (the 1-px border and the 10-px
// padding), and both sides together. Fixed: they do not follow a field's metrics.
inline constexpr float kTextOffset = 11.0F;
inline constexpr float kTextInset = 22.0F;

// The typesetter of the calling thread that measuring uses, created on the thread's first use.
vistral_text::Typesetter& MEASURE_TS();

// Width of the text laid out on one line at the metrics' size and family, line height 1.2,
// weight 400. Trailing white space does not count (the layout's width leaves it out).
float medir_crudo(std::string_view text, const Metricas& m);
// Width of the first n characters; a trailing white-space character counts (measured as the
// prefix followed by "0", less the width of "0"). n past the end means the whole text.
float prefix_width_m(std::string_view text, std::size_t n, const Metricas& m);
float prefix_width(std::string_view text, std::size_t n);
// The character boundary nearest to x, the text starting `pad` pixels from x's origin: a point
// left of a character's middle lands before it. O(log n) prefix measurements.
std::size_t col_from_x_pad_m(std::string_view text, float x, float pad, const Metricas& m);
// Width of the text at size 13 in the default family, laid out by the given typesetter.
float ancho_con_ts(vistral_text::Typesetter& ts, std::string_view text);
// Width of the text at the metrics' size and family, laid out by the given typesetter.
float medir_con(vistral_text::Typesetter& ts, std::string_view text, const Metricas& m);
// prefix_width_m measured by the given typesetter (a trailing white-space character counts).
float measure_prefix(vistral_text::Typesetter& ts, std::string_view text, std::size_t n, const Metricas& m);
// Byte length of the first n characters (all of the text when it has fewer); a byte that starts
// no valid sequence counts as one character.
std::size_t prefix_bytes(std::string_view text, std::size_t n);
// Characters of the text, counted the same way.
std::size_t char_count(std::string_view text);

}  // namespace vistral_widget_text_input
