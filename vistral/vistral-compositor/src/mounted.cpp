#include "vistral_compositor/mounted.hpp"

namespace vistral_compositor {

ViewRare& MountedNode::rare_mut() {
  if (!rare_ || rare_.use_count() > 1) {
    rare_ = std::make_shared<ViewRare>(rare());
  }
  // Only this node holds the record now, so changing it touches no other node.
  return const_cast<ViewRare&>(*rare_);
}

TextMeasure TextMeasure::of(const TextSpec& t) {
  TextMeasure m;
  m.max_lines = t.max_lines;
  m.content = t.content;
  m.font_features = t.font_features;
  m.font_variations = t.font_variations;
  m.family = t.family;
  m.spans = t.spans;
  m.size = t.size;
  m.line_height = t.line_height;
  m.weight = t.weight;
  m.letter_spacing = t.letter_spacing;
  m.word_spacing = t.word_spacing;
  m.width = t.width;
  m.italic = t.italic;
  m.ellipsis = t.ellipsis;
  m.underline = t.underline;
  m.strikethrough = t.strikethrough;
  m.no_wrap = t.no_wrap;
  m.break_anywhere = t.break_anywhere;
  m.align = t.align;
  return m;
}

}  // namespace vistral_compositor
