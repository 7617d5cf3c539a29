/*
 * Gives the layout engine the size of a leaf it cannot size from style alone: text, or content
 * with a natural size. The engine calls MeasureCallback with a node id, which is looked up among
 * the text measures and then among the intrinsic sizes; the matching function turns the known and
 * available widths into a size. Text is laid out by the typesetter passed in, and path labels are
 * shortened to one line instead of wrapped.
 */
#include "vistral_compositor/render/medicion.hpp"

#include <cmath>

#include "vistral_text/elide.hpp"

namespace vistral_compositor::render::medicion {

namespace {

// One line of the leaf's text, laid out with no width limit.
vistral_text::Layout one_line(vistral_text::Typesetter& typesetter, const TextMeasure& r, std::string_view text) {
  return typesetter.layout_inner(text, r.size, std::nullopt, vistral_text::TextAlign::Start, r.line_height,
                                 r.italic, r.family, r.weight, r.underline, r.strikethrough, r.letter_spacing,
                                 r.word_spacing, false, r.font_features, r.font_variations, r.width);
}

}  // namespace

// Candidates are measured with the same one-line layout that gives the label's final size, so the
// width tested and the width reported agree.
std::string shown_path_label(vistral_text::Typesetter& typesetter, const TextMeasure& r, float max_width) {
  return vistral_text::fit_label(r.content, max_width,
                                 [&](std::string_view s) { return one_line(typesetter, r, s).width(); });
}

Size<float> measure_text_node(vistral_text::Typesetter& typesetter, const TextMeasure& r,
                              std::optional<float> known_width, AvailableSpace available_width) {
  // Content with spans takes the general route below, since one_line lays out plain text in a
  // single style.
  if (r.path_label && !(r.spans && !r.spans->empty())) {
    // One line at any width: the path gives way rather than the line breaking, so the smallest
    // such label is hardly more than its ellipsis.
    std::optional<float> limit;
    if (known_width) {
      // The extra 1 absorbs rounding: at a known width of 80, a label measuring 80.4 is still
      // shown whole.
      limit = *known_width + 1.0F;
    } else if (available_width.kind == AvailableSpace::Kind::Definite) {
      limit = available_width.value;
    } else if (available_width.kind == AvailableSpace::Kind::MinContent) {
      limit = 0.0F;
    }
    const vistral_text::Layout line =
        one_line(typesetter, r, limit ? shown_path_label(typesetter, r, *limit) : r.content);
    return {line.width(), line.height()};
  }
  // Left unset, for no_wrap text or max-content sizing, this means no width limit.
  std::optional<float> max_width;
  if (!r.no_wrap) {
    if (known_width) {
      max_width = *known_width + 1.0F;
    } else if (available_width.kind == AvailableSpace::Kind::Definite) {
      max_width = available_width.value;
    } else if (available_width.kind == AvailableSpace::Kind::MinContent) {
      max_width = 0.0F;
    }
  }

  vistral_text::TextExtent extent;
  if (r.spans && !r.spans->empty()) {
    // Only the extent is kept, so the brush colour has no effect on the result.
    extent = vistral_text::TextExtent::of(
        typesetter.layout_spans(r.content, r.size, vistral_text::RunBrush{0.0F, 0.0F, 0.0F, 1.0F},
                                r.weight, r.line_height, r.italic, r.family, r.underline,
                                r.strikethrough, *r.spans, max_width, r.align));
  } else {
    // A frame of thousands of labels measures each from the shape cache's entry alone.
    extent = typesetter.measure_clamped(r.content, r.size, max_width, r.align, r.line_height,
                                        r.italic, r.family, r.weight, r.max_lines, r.ellipsis,
                                        r.underline, r.strikethrough, r.letter_spacing,
                                        r.word_spacing, r.break_anywhere, r.font_features,
                                        r.font_variations, r.width);
  }
  // no_wrap text reports its full width even in a narrower definite space, so it can overflow that
  // space.
  const float width = max_width ? extent.width : extent.full_width;
  return {width, extent.height};
}

Size<float> measure_intrinsic(const IntrinsicSize& natural, Size<std::optional<float>> known,
                              AvailableSpace available_width) {
  // Negative natural sizes count as zero, and so does NaN, because fmax returns its other operand.
  const float w0 = std::fmax(natural.width, 0.0F);
  const float h0 = std::fmax(natural.height, 0.0F);
  float width = 0.0F;
  if (known.width) {
    width = *known.width;
  } else {
    switch (available_width.kind) {
      case AvailableSpace::Kind::MaxContent:
        width = w0;
        break;
      case AvailableSpace::Kind::MinContent:
        width = 0.0F;
        break;
      case AvailableSpace::Kind::Definite:
        // Shrinks to the space but never grows past the natural width: 200 wide gives 120 in a
        // space of 120, and 200 in a space of 300.
        width = std::fmax(std::fmin(available_width.value, w0), 0.0F);
        break;
    }
  }
  float height = h0;
  if (known.height) {
    height = *known.height;
  } else if (w0 > 0.0F && h0 > 0.0F) {
    // Keeps the proportions: 200 × 100 at width 120 gives 100 * 120 / 200 = 60. A zero natural
    // width skips this, which avoids dividing by zero.
    height = h0 * width / w0;
  }
  return {width, height};
}

Size<float> MeasureCallback::operator()(Size<std::optional<float>> known,
                                        Size<AvailableSpace> available, vistral_layout::NodeId id,
                                        const void* /*context*/,
                                        const vistral_layout::Style& /*style*/) const {
  // Heights are not used for text: the layout engine applies a known height itself.
  if (const TextMeasure* t = texts_->find(id)) {
    // A node found in both tables is measured as text.
    return measure_text_node(*typesetter_, *t, known.width, available.width);
  }
  if (auto s = intrinsics_->find(id); s != intrinsics_->end()) {
    return measure_intrinsic(s->second, known, available.width);
  }
  return {0.0F, 0.0F};
}

}  // namespace vistral_compositor::render::medicion
