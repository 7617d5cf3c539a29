// Views of the application nested deeper than the layout takes: the frame is not drawn, the
// window keeps its last picture, each kind of failure is said once, and the program goes on
// taking messages, input and its views as they come back.
#include <gtest/gtest.h>

#include <SDL.h>

#include <cstddef>
#include <string>
#include <vector>

#include "vistral_compositor/layout_builder.hpp"
#include "vistral_ui/eventloop.hpp"
#include "vistral_ui/runtime.hpp"
#include "vistral_ui_testing/child.hpp"
#include "vistral_ui_testing/harness.hpp"
#include "vistral_ui_testing/scene.hpp"

namespace {

namespace ui = vistral_ui;
namespace vc = vistral_compositor;
namespace pl = vistral_ui::platform;
using namespace vistral_ui_testing;

class DeepViewTest : public ::testing::Test {
 protected:
  void SetUp() override { reset_fake_app(); }
  void TearDown() override { reset_fake_app(); }
};

// `depth` views each filling the one around it, the innermost green and clickable.
FakeView nested(std::size_t depth) {
  FakeView v = FakeView::make().style(fill()).background({0.1F, 0.9F, 0.2F, 1.0F}).on_click(FakeMsg{"hondo", 0});
  for (std::size_t i = 1; i < depth; ++i) v = FakeView::make().style(fill()).children(std::move(v));
  return v;
}

std::vector<std::string> update_tags() {
  std::vector<std::string> out;
  for (const auto& m : record().updates) out.push_back(m.tag);
  return out;
}

// The standard frame's probes: the background and the filled box.
void expect_standard_picture(const Image& img, const char* when) {
  EXPECT_TRUE(near(img.at(5, 5), scene::pixel_of(scene::kBackground))) << when;
  EXPECT_TRUE(near(img.at(210, 170), scene::pixel_of(scene::kFilledColour))) << when;
}

// The runtime's own lines written on standard error while `f` runs (the watchdog's lines on slow
// views, which a deep view may bring, are left out).
template <class F>
std::vector<std::string> stderr_of(F&& f) {
  testing::internal::CaptureStderr();
  f();
  std::vector<std::string> out;
  for (auto& line : lines_of(testing::internal::GetCapturedStderr()))
    if (line.starts_with("vistral-ui")) out.push_back(std::move(line));
  return out;
}

TEST_F(DeepViewTest, AViewTooDeepToLayOutKeepsTheLastPictureAndTheProgramGoesOn) {
  // The state's counter picks the view: 0 the standard frame, else a chain that deep.
  script().view = [](const FakeState& s) {
    return s.counter == 0 ? scene::standard_view() : nested(static_cast<std::size_t>(s.counter));
  };
  Harness h;
  ASSERT_TRUE(h.settle());
  expect_standard_picture(h.presented(), "first frame");

  std::vector<std::string> warned;
  for (const std::int64_t depth : {5000, 50000}) {
    SCOPED_TRACE(depth);
    const auto lines = stderr_of([&] {
      h.post(FakeMsg{"hundir", depth});
      ASSERT_TRUE(h.settle());
      h.post(FakeMsg{"mas", 0});
      ASSERT_TRUE(h.settle());
      h.redraw();
      // A press finds nothing to hit, and the state stays as it was.
      h.runtime().window_event(h.loop(), h.state().window->id(), pl::ev::CursorMoved{210.0, 170.0});
      h.runtime().window_event(h.loop(), h.state().window->id(),
                               pl::ev::MouseInput{pl::ev::MouseButton::Left, true});
      h.runtime().window_event(h.loop(), h.state().window->id(),
                               pl::ev::MouseInput{pl::ev::MouseButton::Left, false});
      ASSERT_TRUE(h.settle());
    });
    warned.insert(warned.end(), lines.begin(), lines.end());
    const Image kept = h.presented();
    EXPECT_EQ(save_png(kept, frames_folder() / ("vista-profunda-" + std::to_string(depth) + ".png")), "");
    expect_standard_picture(kept, "the deep view was never drawn");
    EXPECT_FALSE(h.state().render_cache.has_value());
    // Back to the standard frame before the next depth.
    h.post(FakeMsg{"subir", -depth});
    ASSERT_TRUE(h.settle());
    EXPECT_EQ(h.state().model_ref().get<FakeState>().counter, 0);
    EXPECT_TRUE(h.state().render_cache.has_value());
  }
  // One line for the kind, not one per frame or per depth.
  ASSERT_EQ(warned.size(), 1u) << testing::PrintToString(warned);
  EXPECT_EQ(warned[0],
            "vistral-ui · layout: flex: the tree is deeper than 4096 levels; el cuadro no se dibuja y queda el último");
  EXPECT_EQ(update_tags(), (std::vector<std::string>{"hundir", "mas", "subir", "hundir", "mas", "subir"}));

  // And the window draws again: a new picture of the standard frame after a resize.
  SDL_SetWindowSize(h.state().window->sdl(), 800, 500);
  ASSERT_TRUE(h.settle());
  const Image resized = h.presented();
  EXPECT_EQ(resized.width, 800u);
  expect_standard_picture(resized, "after coming back");
}

// A memoised subtree, the overlay and the first pass of a size-dependent builder fail the same
// way, each kind said once however often it fails.
TEST_F(DeepViewTest, DeepMemoOverlayAndBuilderPassEachSayTheirKindOnce) {
  // The state's counter: 1 a memo whose content is too deep, 2 an overlay too deep, 3 a builder
  // too deep down the tree; 0 the standard frame.
  script().view = [](const FakeState& s) -> FakeView {
    if (s.counter == 1)
      return FakeView::make().style(fill()).children(
          FakeView::make().style(fill()).memo(7, 1, [] { return nested(5000); }));
    if (s.counter == 3) {
      FakeView v = FakeView::make().style(fill()).layout_builder([](float, float) { return FakeView::make(); });
      for (int i = 0; i < 5000; ++i) v = FakeView::make().style(fill()).children(std::move(v));
      return v;
    }
    return scene::standard_view();
  };
  script().overlay = [](const FakeState& s) -> std::optional<FakeView> {
    if (s.counter == 2) return nested(5000);
    return std::nullopt;
  };
  Harness h;
  ASSERT_TRUE(h.settle());
  const auto lines = stderr_of([&] {
    for (int round = 0; round < 2; ++round) {
      for (const std::int64_t kind : {1, 2, 3}) {
        SCOPED_TRACE(kind);
        h.post(FakeMsg{"a", kind});
        ASSERT_TRUE(h.settle());
        h.redraw();
        expect_standard_picture(h.presented(), "not drawn");
        EXPECT_FALSE(h.state().render_cache.has_value());
        h.post(FakeMsg{"b", -kind});
        ASSERT_TRUE(h.settle());
        EXPECT_TRUE(h.state().render_cache.has_value());
        expect_standard_picture(h.presented(), "drawn again");
      }
    }
  });
  const std::string tail = ": flex: the tree is deeper than 4096 levels; el cuadro no se dibuja y queda el último";
  EXPECT_EQ(lines, (std::vector<std::string>{"vistral-ui · layout memo" + tail, "vistral-ui · layout overlay" + tail,
                                             "vistral-ui · layout layout_builder pasada 1" + tail}));
  EXPECT_EQ(record().updates.size(), 12u);
}

}  // namespace
