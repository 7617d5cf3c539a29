/*
 * Shows the progress of a streamed answer as one line in a pill laid over the window. The overlay
 * passes the text so far through line, which keeps its newest end, so the pill follows the stream
 * without growing with it.
 */
#include "melvo_app_vistral/llmhud.hpp"

#include <base/unicode.hpp>

namespace melvo_app_vistral::llmhud {

namespace {
constexpr std::size_t kShown = 70;
}  // namespace

std::string line(std::string_view text) {
  // Counted in characters, not bytes: a streamed text is cut on a character boundary. Bytes that
  // are not UTF-8 show as U+FFFD.
  const std::u32string chars = base::to_u32(text);
  // With 100 characters, substr(30) leaves the last 70 behind an ellipsis; exactly 70 are shown
  // whole.
  const std::string kept = chars.size() > kShown
                               ? "\u2026" + base::to_utf8(std::u32string_view(chars).substr(chars.size() - kShown))
                               : base::to_utf8(chars);
  // Before any visible text arrives the label stands alone, without the trailing gap.
  if (base::trim(kept).empty()) return "IA generando\u2026";
  return "IA generando\u2026  " + kept;
}

genesis::Vista overlay(std::string_view text, const vistral_theme::Theme& theme) {
  using vistral_layout::flex::AlignItems;
  using vistral_layout::flex::Dimension;
  using vistral_layout::flex::LengthPercentage;

  vistral_layout::Style pill;
  pill.size.height = Dimension::length(34.0F);
  pill.padding.left = LengthPercentage::length(16.0F);
  pill.padding.right = LengthPercentage::length(16.0F);
  pill.align_items = AlignItems::Center;

  // The layer fills its parent; in a column, AlignItems::Center centres the pill horizontally, and
  // the padding sets it 56 from the top.
  vistral_layout::Style layer;
  layer.flex_direction = vistral_layout::flex::FlexDirection::Column;
  layer.size = {Dimension::percent(1.0F), Dimension::percent(1.0F)};
  layer.padding.top = LengthPercentage::length(56.0F);
  layer.align_items = AlignItems::Center;

  return genesis::Vista::make().style(layer).children(
      genesis::Vista::make()
          .style(pill)
          .radius(8.0)
          .background(theme.colors[1])
          .children(genesis::Vista::make().text_aligned(line(text), 12.0F, theme.colors[15],
                                                        vistral_text::TextAlign::Start)));
}

}  // namespace melvo_app_vistral::llmhud
