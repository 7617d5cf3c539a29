// Lanes past the ones a window can show are stood for by one spacer: what is laid out, painted
// and hit in the window must be exactly what the overview with every lane built gives, on random
// songs (notes, waveform tracks, sections, mutes, the active track) and window heights.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include <melvo_app_vistral/appmodel.hpp>
#include <melvo_app_vistral/overview_view.hpp>
#include <melvo_core/score.hpp>
#include <vistral_compositor/render/hit.hpp>
#include <vistral_widget_testing/paint.hpp>
#include <vistral_widget_testing/raster.hpp>

#include "igual_msg.hpp"
#include "paint_views_prueba.hpp"

namespace {

namespace ov = melvo_app_vistral::overview;
namespace ms = melvo_core::score;
namespace vwt = vistral_widget_testing;
namespace hit = vistral_compositor::render::hit;
using melvo_app_vistral::appmodel::Model;
using paint_views_prueba::theme;

Model random_song(std::uint64_t seed, std::size_t tracks) {
  std::mt19937_64 rng(seed);
  const auto below = [&](int n) { return static_cast<int>(rng() % static_cast<std::uint64_t>(n)); };
  Model state;
  ms::Score& score = state.editor.score;
  for (std::size_t i = 0; i < tracks; ++i) {
    ms::Track t;
    t.name = "pista " + std::to_string(i);
    const int notes = below(4) == 0 ? 0 : below(12);
    for (int k = 0; k < notes; ++k) {
      ms::ScoreNote n;
      n.pitch = static_cast<std::uint8_t>(40 + below(40));
      n.start = static_cast<float>(below(64)) * 0.5f;
      n.duration = 0.25f + static_cast<float>(below(8)) * 0.25f;
      t.add(n);
    }
    t.mute = below(5) == 0;
    t.solo = below(9) == 0;
    if (below(6) == 0) {
      t.view = ms::TrackView::Onda;
      std::vector<float> peaks(1600);
      for (std::size_t p = 0; p < peaks.size(); ++p) peaks[p] = static_cast<float>((p * 7 + i) % 100) / 100.0f;
      state.onda_peaks[i] = std::move(peaks);
    }
    score.add_track(std::move(t));
  }
  if (below(2) == 0) score.sections = {{"intro", 0.0f}, {"verso", 8.0f}, {"coro", 20.0f}};
  state.editor.active_track = static_cast<std::size_t>(below(static_cast<int>(tracks)));
  return state;
}

struct Shown {
  vwt::LaidOut laid;
  vwt::SmallRaster raster;
};

Shown show(ov::View view, float w, float h) {
  vwt::LaidOut laid = vwt::lay_out(std::move(view), w, h);
  const vistral_raster::Scene scene = vwt::paint_frame(laid);
  vwt::SmallRaster raster(scene, static_cast<std::uint32_t>(w), static_cast<std::uint32_t>(h));
  return Shown{std::move(laid), std::move(raster)};
}

// Everything the window shows and takes from a press, compared; `built` lanes stand before the
// spacer, so their nodes come in the same order in both lists.
void expect_same_window(const Shown& all, const Shown& cut, float w, float h, const std::string& what) {
  const auto& a = all.raster;
  const auto& b = cut.raster;
  std::size_t differing = 0;
  for (std::uint32_t y = 0; y < a.height(); ++y)
    for (std::uint32_t x = 0; x < a.width(); ++x) differing += a.at(x, y) != b.at(x, y) ? 1 : 0;
  if (differing != 0) {
    a.save_png(what + "-all");
    b.save_png(what + "-cut");
  }
  ASSERT_EQ(differing, 0u) << what;
  const auto& an = all.laid.mounted.nodes;
  const auto& bn = cut.laid.mounted.nodes;
  for (float y = 0.5f; y < h; y += 13.0f) {
    for (float x = 0.5f; x < w; x += 17.0f) {
      for (const hit::Pred p : {hit::Pred::Click, hit::Pred::Hover, hit::Pred::TakesPointer}) {
        const auto ia = hit::hit_test_pred(an, all.laid.layout, x, y, p);
        const auto ib = hit::hit_test_pred(bn, cut.laid.layout, x, y, p);
        ASSERT_EQ(ia, ib) << what << " at " << x << "," << y;
        if (ia && an[*ia].on_click) {
          ASSERT_TRUE(bn[*ib].on_click.has_value());
          const auto* ma = an[*ia].on_click->get<melvo_app_vistral::msg::Msg>();
          const auto* mb = bn[*ib].on_click->get<melvo_app_vistral::msg::Msg>();
          ASSERT_TRUE(ma != nullptr && mb != nullptr && prueba_app::igual(*ma, *mb)) << what;
        }
      }
    }
  }
}

TEST(OverviewLanes, LanesBeyondTheWindowStoodForByASpacerShowAndHitTheSame) {
  const float w = 700.0f;
  for (std::uint64_t seed = 1; seed <= 6; ++seed) {
    const std::size_t tracks = 30 + seed * 7;
    const Model state = random_song(seed, tracks);
    for (const float h : {300.0f, 640.0f}) {
      // The first lane past the cut starts below the window: 12 lanes of 62 px are 744 px.
      const std::size_t cut = 12 + seed % 3;
      const std::string what = "seed" + std::to_string(seed) + "-h" + std::to_string(static_cast<int>(h));
      const Shown all = show(ov::body_lanes(state, theme(), tracks), w, h);
      const Shown part = show(ov::body_lanes(state, theme(), cut), w, h);
      expect_same_window(all, part, w, h, what);
      // The lanes built are laid out where they were, node for node.
      const std::size_t before_spacer = [&] {
        const auto& nodes = part.laid.mounted.nodes;
        std::size_t i = 0;
        while (i < nodes.size() && i < all.laid.mounted.nodes.size() &&
               part.laid.rects[i] == all.laid.rects[i])
          ++i;
        return i;
      }();
      EXPECT_GT(before_spacer, cut * 10) << what;
      // The new-track row after the spacer lies where it lay after the last lane, far below.
      const auto& ra = all.laid.rects;
      const auto& rb = part.laid.rects;
      ASSERT_GE(rb.size(), 3u);
      for (std::size_t k = 1; k <= 3; ++k) EXPECT_EQ(ra[ra.size() - k], rb[rb.size() - k]) << what << " " << k;
      EXPECT_GT(rb.back().y, static_cast<float>(tracks) * 56.0f) << what;
      if (seed == 1 && h == 640.0f) part.raster.save_png("overview-cut");
    }
  }
}

TEST(OverviewLanes, TheBodyBuildsEveryLaneAWindowCanShow) {
  // 320 tracks: the body cuts after its own number of lanes; the window sees the same.
  const Model state = random_song(99, 320);
  const Shown all = show(ov::body_lanes(state, theme(), 320), 600.0f, 500.0f);
  const Shown cut = show(ov::body(state, theme()), 600.0f, 500.0f);
  expect_same_window(all, cut, 600.0f, 500.0f, "body");
  EXPECT_LT(cut.laid.mounted.nodes.size(), all.laid.mounted.nodes.size());
  // Fewer tracks than that: nothing is cut.
  const Model few = random_song(7, 40);
  EXPECT_EQ(vwt::lay_out(ov::body(few, theme()), 600.0f, 500.0f).mounted.nodes.size(),
            vwt::lay_out(ov::body_lanes(few, theme(), 40), 600.0f, 500.0f).mounted.nodes.size());
}

}  // namespace
