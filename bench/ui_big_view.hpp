#pragma once
// The fake application's 2 000-node view the runtime's benchmarks share: 600 text leaves, 300
// bordered rounded boxes (10 with shadows), one painter of 200 path segments, and plain cells for
// the rest. An extra subtree of `extra_nodes` nodes may take the place of as many plain cells, on
// top of everything else. Also the fake application with an update that does nothing, and the
// benchmarks' main on SDL's dummy driver.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "vistral_raster/geometry.hpp"
#include "vistral_ui/app.hpp"
#include "vistral_ui_testing/fake_app.hpp"
#include "vistral_ui_testing/support.hpp"

namespace ui_bench {

inline vistral_ui_testing::FakeView big_view(std::int64_t counter,
                                             std::optional<vistral_ui_testing::FakeView> extra = std::nullopt,
                                             std::size_t extra_nodes = 0) {
  namespace vc = vistral_compositor;
  using vistral_ui_testing::at;
  using vistral_ui_testing::FakeView;
  std::vector<FakeView> kids;
  kids.reserve(2000);
  int n = 0;
  const auto cell = [&n](float w, float h) {
    const int col = n % 40;
    const int row = (n / 40) % 40;
    ++n;
    return at(static_cast<float>(col) * 30.0F, static_cast<float>(row) * 16.0F, w, h);
  };
  for (int i = 0; i < 600; ++i)
    kids.push_back(FakeView::make().style(cell(28, 14)).text(std::string(1, 't').append(std::to_string((i + counter) % 1000)), 10.0F,
                                                             vc::Color{0.9F, 0.9F, 0.9F, 1.0F}));
  for (int i = 0; i < 300; ++i) {
    auto box = FakeView::make()
                   .style(cell(26, 12))
                   .background(vc::Color{0.2F, 0.3F, 0.5F, 1.0F})
                   .radius(4.0)
                   .border(1.0, vc::Color{0.5F, 0.8F, 0.5F, 1.0F});
    if (i % 30 == 0) box = std::move(box).shadow(vc::Shadow{vc::Color{0, 0, 0, 0.5F}, 4.0, 0.0, 2.0, 0.0});
    kids.push_back(std::move(box));
  }
  kids.push_back(FakeView::make().style(at(0, 0, 1200, 640)).paint_with(
      [](vistral_raster::Scene& scene, vistral_text::Typesetter&, vistral_layout::Rect r) {
        vistral_raster::BezPath path;
        path.move_to({r.x, r.y + 300.0});
        for (int i = 1; i <= 200; ++i)
          path.line_to({r.x + i * 6.0, r.y + 300.0 + ((i % 2) != 0 ? 40.0 : -40.0)});
        scene.stroke(vistral_raster::Stroke{}, vistral_raster::Affine::identity(),
                     vistral_raster::Color{1, 0.8F, 0.2F, 1}, std::nullopt, path);
      }));
  const std::size_t plain_end = 1999 - (extra ? extra_nodes : 0);
  while (kids.size() < plain_end)
    kids.push_back(FakeView::make().style(cell(20, 10)).background(vc::Color{0.15F, 0.15F, 0.2F, 1.0F}));
  if (extra) kids.push_back(std::move(*extra));
  return FakeView::make().style(vistral_ui_testing::fill()).background(vc::Color{0.1F, 0.1F, 0.12F, 1.0F}).children(
      std::move(kids));
}

// The fake application with an update that does nothing, so only the runtime's own work is timed.
inline const vistral_ui::AppTable& idle_update_app() {
  static const vistral_ui::AppTable table = [] {
    vistral_ui::AppTable t = vistral_ui::app_table<vistral_ui_testing::FakeApp>();
    t.update = [](vistral_ui::AnyState&, vistral_compositor::AnyMsg&&, const vistral_ui::HandleCore&) {};
    return t;
  }();
  return table;
}

// Frames are not paced to a display unless the caller asks for it.
inline int run_benchmarks(int argc, char** argv) {
  ::setenv("SDL_VIDEODRIVER", "dummy", 1);
  ::setenv("VISTRAL_PRESENT_MODE", "immediate", 0);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}

}  // namespace ui_bench
