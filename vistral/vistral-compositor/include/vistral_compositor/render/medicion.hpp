#pragma once
// Measuring leaves for the layout engine: text leaves with the typesetter, image-like leaves
// from their intrinsic size, everything else as empty.
#include <optional>

#include "vistral_compositor/mounted.hpp"
#include "vistral_layout/layout.hpp"
#include "vistral_text/typesetter.hpp"

namespace vistral_compositor::render::medicion {

using vistral_layout::flex::AvailableSpace;
using vistral_layout::flex::Size;

// The size of a text leaf: wrapped at the known width plus one pixel (slack against rounding),
// else at a definite available width, unbounded under max-content or `no_wrap`. The width
// leaves trailing whitespace out when the text was wrapped and counts it when it was not.
Size<float> measure_text_node(vistral_text::Typesetter& typesetter, const TextMeasure& record,
                              std::optional<float> known_width, AvailableSpace available_width);

// The size of a leaf with an intrinsic size: the known width, else by the available width
// (max-content the natural width, min-content 0, a definite width caps it); the known height,
// else the height that keeps the aspect ratio.
Size<float> measure_intrinsic(const IntrinsicSize& natural, Size<std::optional<float>> known,
                              AvailableSpace available_width);

// The measure callback handed to `LayoutTree::compute_with_measure_reciclando`. It borrows the
// typesetter and the two tables of one mounted tree, which must outlive the layout pass.
class MeasureCallback {
 public:
  MeasureCallback(vistral_text::Typesetter& typesetter, const TextMeasureMap& text_measures,
                  const IntrinsicSizeMap& intrinsic_sizes)
      : typesetter_(&typesetter), texts_(&text_measures), intrinsics_(&intrinsic_sizes) {}
  MeasureCallback(vistral_text::Typesetter& typesetter, const Mounted& mounted)
      : MeasureCallback(typesetter, mounted.text_measures, mounted.intrinsic_sizes) {}

  Size<float> operator()(Size<std::optional<float>> known, Size<AvailableSpace> available,
                         vistral_layout::NodeId id, const void* context,
                         const vistral_layout::Style& style) const;

 private:
  vistral_text::Typesetter* typesetter_;
  const TextMeasureMap* texts_;
  const IntrinsicSizeMap* intrinsics_;
};

}  // namespace vistral_compositor::render::medicion
