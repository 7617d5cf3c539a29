#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "vistral_text/typesetter.hpp"

namespace vt = vistral_text;

namespace {

vt::Layout lay(vt::Typesetter& ts, std::string_view text, float size = 14.0f,
               vt::TextAlign align = vt::TextAlign::Start, float letter = 0.0f) {
  return ts.layout(text, size, std::nullopt, align, 1.2f, false, std::nullopt, 400.0f, false, false,
                   letter, 0.0f);
}

}  // namespace

TEST(TextShapeCache, HitReturnsTheSameLayout) {
  vt::Typesetter ts;
  const auto a = lay(ts, "label");
  EXPECT_EQ(ts.shape_cache().hot().size(), 1u);
  const auto b = lay(ts, "label");
  EXPECT_EQ(ts.shape_cache().hot().size(), 1u);
  EXPECT_TRUE(a.shares_data_with(b));
  EXPECT_EQ(a.width(), b.width());
}

TEST(TextShapeCache, RotatesAfter512AndPromotesFromCold) {
  vt::Typesetter ts;
  std::vector<vt::Layout> first;
  for (int i = 0; i < 512; ++i) first.push_back(lay(ts, "label " + std::to_string(i)));
  EXPECT_EQ(ts.shape_cache().hot().size(), 512u);
  EXPECT_TRUE(ts.shape_cache().cold().empty());
  EXPECT_EQ(ts.shape_cache().rotations(), 0u);

  lay(ts, "label 512");  // the 513th distinct layout rotates
  EXPECT_EQ(ts.shape_cache().rotations(), 1u);
  EXPECT_EQ(ts.shape_cache().hot().size(), 1u);
  EXPECT_EQ(ts.shape_cache().cold().size(), 512u);

  const auto again = lay(ts, "label 0");
  EXPECT_TRUE(again.shares_data_with(first[0])) << "found in cold and returned unchanged";
  EXPECT_EQ(ts.shape_cache().hot().size(), 2u);
  EXPECT_EQ(ts.shape_cache().cold().size(), 511u);
  EXPECT_EQ(ts.shape_cache().rotations(), 1u);
  // Now in hot: found there next time.
  EXPECT_TRUE(lay(ts, "label 0").shares_data_with(first[0]));
  EXPECT_EQ(ts.shape_cache().cold().size(), 511u);
}

TEST(TextShapeCache, PromotionsMayPushHotPastCapacity) {
  vt::Typesetter ts;
  for (int i = 0; i < 1024; ++i) lay(ts, "w" + std::to_string(i));
  EXPECT_EQ(ts.shape_cache().rotations(), 1u);
  // Everything of the previous generation comes back into hot without a rotation.
  for (int i = 0; i < 512; ++i) lay(ts, "w" + std::to_string(i));
  EXPECT_EQ(ts.shape_cache().hot().size(), 1024u);
  EXPECT_TRUE(ts.shape_cache().cold().empty());
  EXPECT_EQ(ts.shape_cache().rotations(), 1u);
  // The next miss finds hot full and rotates.
  lay(ts, "fresh");
  EXPECT_EQ(ts.shape_cache().rotations(), 2u);
  EXPECT_EQ(ts.shape_cache().hot().size(), 1u);
}

TEST(TextShapeCache, KeysCompareFloatsByBits) {
  vt::Typesetter ts;
  lay(ts, "x", 12.0f);
  lay(ts, "x", 12.000001f);
  EXPECT_EQ(ts.shape_cache().hot().size(), 2u);
  lay(ts, "x", 12.0f, vt::TextAlign::Center);
  EXPECT_EQ(ts.shape_cache().hot().size(), 3u);
  lay(ts, "x", 12.0f, vt::TextAlign::Start, 0.0f);
  EXPECT_EQ(ts.shape_cache().hot().size(), 3u);
  lay(ts, "x", 12.0f, vt::TextAlign::Start, -0.0f);
  EXPECT_EQ(ts.shape_cache().hot().size(), 4u);
  const float nan = std::numeric_limits<float>::quiet_NaN();
  lay(ts, "x", 12.0f, vt::TextAlign::Start, nan);
  lay(ts, "x", 12.0f, vt::TextAlign::Start, nan);
  EXPECT_EQ(ts.shape_cache().hot().size(), 5u) << "a NaN matches the identical NaN";
}

TEST(TextShapeCache, KeyEqualityCoversEveryField) {
  vt::ShapeKey base;
  base.text = "t";
  base.size = 12.0f;
  const auto differs = [&](auto change) {
    vt::ShapeKey k = base;
    change(k);
    return !(k == base);
  };
  EXPECT_TRUE(base == base);
  EXPECT_TRUE(differs([](auto& k) { k.text = "u"; }));
  EXPECT_TRUE(differs([](auto& k) { k.max_width = 10.0f; }));
  EXPECT_TRUE(differs([](auto& k) { k.line_height = 1.5f; }));
  EXPECT_TRUE(differs([](auto& k) { k.italic = true; }));
  EXPECT_TRUE(differs([](auto& k) { k.family = std::string("Inter"); }));
  EXPECT_TRUE(differs([](auto& k) { k.family = std::string(); }));
  EXPECT_TRUE(differs([](auto& k) { k.weight = 700.0f; }));
  EXPECT_TRUE(differs([](auto& k) { k.underline = true; }));
  EXPECT_TRUE(differs([](auto& k) { k.strikethrough = true; }));
  EXPECT_TRUE(differs([](auto& k) { k.word_spacing = 1.0f; }));
  EXPECT_TRUE(differs([](auto& k) { k.overflow_wrap_anywhere = true; }));
  EXPECT_TRUE(differs([](auto& k) { k.features = "\"tnum\""; }));
  EXPECT_TRUE(differs([](auto& k) { k.variations = "\"wght\" 500"; }));
  EXPECT_TRUE(differs([](auto& k) { k.width = 90.0f; }));
  // Equal keys hash equally under one seed.
  vt::ShapeKeyHash h{42};
  vt::ShapeKey copy = base;
  EXPECT_EQ(h(copy), h(base));
}

TEST(TextShapeCache, FontContextMutEmptiesBothGenerations) {
  vt::Typesetter ts;
  for (int i = 0; i < 600; ++i) lay(ts, "k" + std::to_string(i));
  ASSERT_FALSE(ts.shape_cache().cold().empty());
  const auto before = lay(ts, "k599");
  ts.font_context_mut();
  EXPECT_TRUE(ts.shape_cache().hot().empty());
  EXPECT_TRUE(ts.shape_cache().cold().empty());
  const auto after = lay(ts, "k599");
  EXPECT_FALSE(after.shares_data_with(before));
  EXPECT_EQ(after.width(), before.width());
}

TEST(TextShapeCache, ClampTrialsGoThroughTheCache) {
  vt::Typesetter ts;
  const std::string text = "a\nb\nc\nd";
  ts.layout_clamped(text, 14.0f, std::nullopt, vt::TextAlign::Start, 1.2f, false, std::nullopt,
                    400.0f, 2, true, false, false, 0.0f, 0.0f, false, "", "", 100.0f);
  // The full text and the trial "a\nb…".
  EXPECT_EQ(ts.shape_cache().hot().size(), 2u);
  // Rich layouts are never cached.
  ts.layout_spans(text, 14.0f, vt::RunBrush{}, 400.0f, 1.2f, false, std::nullopt, false, false, {},
                  std::nullopt, vt::TextAlign::Start);
  ts.layout_runs(text, 14.0f, vt::RunBrush{}, {}, vt::TextAlign::Start, 1.2f, 400.0f, false, false,
                 std::nullopt);
  EXPECT_EQ(ts.shape_cache().hot().size(), 2u);
}
