// Frames drawn only where they changed: the target then holds, byte for byte, what drawing the
// frame's scene whole gives; frames whose change is large or near what Cairo cannot draw through
// a clip alike are drawn whole.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "vistral_hal/raster.hpp"
#include "vistral_ui/eventloop.hpp"
#include "vistral_ui/runtime.hpp"
#include "vistral_ui_testing/harness.hpp"
#include "vistral_ui_testing/scene.hpp"

namespace {

namespace ui = vistral_ui;
namespace vc = vistral_compositor;
namespace vr = vistral_raster;
using namespace vistral_ui_testing;

const vc::Color kNote{0.35F, 0.6F, 0.95F, 1.0F};
const vc::Color kLabel{0.1F, 0.1F, 0.1F, 1.0F};

class PartialFrame : public ::testing::Test {
 protected:
  void SetUp() override { reset_fake_app(); }
  void TearDown() override { reset_fake_app(); }
};

// A grid of rounded, bordered "notes" with labels; the one the counter names sits a row lower.
// `extra` goes over them.
FakeView roll(const FakeState& s, std::vector<FakeView> extra) {
  std::vector<FakeView> kids;
  for (int i = 0; i < 24; ++i) {
    const float x = 40.0F + static_cast<float>(i % 8) * 110.0F;
    float y = 60.0F + static_cast<float>(i / 8) * 150.0F;
    if (i == s.counter % 24) y += 12.0F;
    kids.push_back(FakeView::make()
                       .style(at(x, y, 90.0F, 24.0F))
                       .background(kNote)
                       .radius(4.0)
                       .border(1.0, kLabel)
                       .children(FakeView::make().style(fill()).text("C#" + std::to_string(i), 12.0F, kLabel)));
  }
  for (auto& v : extra) kids.push_back(std::move(v));
  return FakeView::make().style(fill()).background(scene::kBackground).children(std::move(kids));
}

// The window target's texels against the frame's scene drawn whole by a fresh renderer.
::testing::AssertionResult target_is_whole_repaint(Harness& h) {
  auto& st = h.state();
  const vr::TextureView view = vistral_hal::raster_view(st.surface->target_view());
  const std::uint32_t w = st.surface->configuration().width;
  const std::uint32_t hgt = st.surface->configuration().height;
  auto renderer = vr::Renderer::create();
  if (!renderer) return ::testing::AssertionFailure() << "no renderer";
  vr::Texture whole = vr::Texture::create(w, hgt);
  if (!renderer->render_to_view(st.scene, whole.view(), w, hgt, vr::BaseColor{0, 0, 0, 1}))
    return ::testing::AssertionFailure() << "the whole repaint failed";
  for (std::uint32_t y = 0; y < hgt; ++y) {
    const std::uint8_t* got = view.data + static_cast<std::size_t>(y) * view.stride;
    const std::uint8_t* want = whole.pixels.data() + static_cast<std::size_t>(y) * whole.stride;
    for (std::uint32_t x = 0; x < w * 4; ++x)
      if (got[x] != want[x]) return ::testing::AssertionFailure() << "texel (" << x / 4 << ", " << y << ") differs";
  }
  return ::testing::AssertionSuccess();
}

TEST_F(PartialFrame, MovedNotesAreDrawnInPartAndMatchAWholeRepaint) {
  script().view = [](const FakeState& s) { return roll(s, {}); };
  Harness h;
  ASSERT_TRUE(h.settle());
  const auto partial = ui::eventloop::PARCIALES.load();
  const auto pixels = ui::eventloop::PIXELES_PARCIALES.load();
  for (int i = 0; i < 6; ++i) {
    h.post(FakeMsg{"move", 1 + i});
    ASSERT_TRUE(h.settle());
    ASSERT_TRUE(target_is_whole_repaint(h)) << "after move " << i;
  }
  EXPECT_EQ(ui::eventloop::PARCIALES.load(), partial + 6);
  // Two notes' places each time (where one left and where the other came), with their borders.
  const auto drawn = (ui::eventloop::PIXELES_PARCIALES.load() - pixels) / 6;
  EXPECT_GT(drawn, 2u * 90 * 24);
  EXPECT_LT(drawn, 4u * 100 * 40);
  const Image last = h.presented();
  EXPECT_EQ(save_png(last, frames_folder() / "partial-frame-notes-moved.png"), "");
  // The moved note (21: third row, sixth column) is a row lower; the note beside it is not.
  EXPECT_TRUE(near(last.at(40 + 5 * 110 + 80, 60 + 300 + 12 + 18), scene::pixel_of(kNote)));
  EXPECT_TRUE(near(last.at(40 + 4 * 110 + 80, 60 + 300 + 18), scene::pixel_of(kNote)));
  EXPECT_TRUE(near(last.at(40 + 4 * 110 + 80, 60 + 300 + 12 + 18), scene::pixel_of(scene::kBackground)));
}

TEST_F(PartialFrame, LargeOrUnsafeChangesAreDrawnWhole) {
  struct Case {
    std::string name;
    std::function<std::vector<FakeView>(std::int64_t counter)> extra;
  };
  const std::vector<Case> cases = {
      {"a change over most of the window",
       [](std::int64_t c) {
         std::vector<FakeView> out;
         out.push_back(FakeView::make().style(at(0, 0, 1000, 560)).background(
             c == 0 ? vc::Color{0.2F, 0.2F, 0.2F, 0.5F} : vc::Color{0.3F, 0.2F, 0.2F, 0.5F}));
         return out;
       }},
      {"a change beside a shadow",
       [](std::int64_t c) {
         std::vector<FakeView> out;
         out.push_back(FakeView::make()
                           .style(at(300, 300, 80, 40))
                           .background(c == 0 ? kNote : kLabel)
                           .shadow(vc::Shadow{vc::Color{0, 0, 0, 0.5F}, 6.0, 0.0, 2.0}));
         return out;
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    reset_fake_app();
    script().view = [&c](const FakeState& s) { return roll(FakeState{0, {}, {}}, c.extra(s.counter)); };
    Harness h;
    ASSERT_TRUE(h.settle());
    const auto partial = ui::eventloop::PARCIALES.load();
    h.post(FakeMsg{"move", 1});
    ASSERT_TRUE(h.settle());
    EXPECT_EQ(ui::eventloop::PARCIALES.load(), partial);
    EXPECT_TRUE(target_is_whole_repaint(h));
  }
}

}  // namespace
