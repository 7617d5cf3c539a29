#include "vistral_ui_testing/scene.hpp"

#include <cmath>

namespace vistral_ui_testing::scene {

namespace {
vistral_layout::Style place(const Box& b) { return at(b.x, b.y, b.w, b.h); }
}  // namespace

FakeView standard_view() {
  return FakeView::make()
      .style(fill())
      .background(kBackground)
      .children(FakeView::make().style(place(kFilled)).background(kFilledColour),
                FakeView::make()
                    .style(place(kRounded))
                    .background(kRoundedFill)
                    .radius(kRoundedRadius)
                    .border(kBorderWidth, kBorderColour),
                FakeView::make().style(place(kLabel)).text(kLabelText, kLabelSize, kLabelColour));
}

Rgba pixel_of(const vistral_compositor::Color& c) {
  const auto byte = [](float v) { return static_cast<std::uint8_t>(std::lround(std::fmin(std::fmax(v, 0.0F), 1.0F) * 255.0F)); };
  return {byte(c.r), byte(c.g), byte(c.b), byte(c.a)};
}

}  // namespace vistral_ui_testing::scene
