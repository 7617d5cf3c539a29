#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <random>
#include <string>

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

namespace {

// Asks for `n` distinct labels in the same order, as a view's measure and paint passes do every
// frame, and returns how many of them had to be built (not found in either generation).
std::size_t cyclic_round(vt::Typesetter& ts, int n) {
  std::size_t built = 0;
  for (int i = 0; i < n; ++i) {
    const std::string text = "etiqueta " + std::to_string(i);
    const auto& c = ts.shape_cache();
    const auto held = c.hot().size() + c.cold().size();
    const auto rotations = c.rotations();
    lay(ts, text);
    // A promotion moves one entry from cold to hot; a build adds one or rotates.
    if (c.rotations() != rotations || c.hot().size() + c.cold().size() != held) ++built;
  }
  return built;
}

}  // namespace

TEST(TextShapeCache, GrowsWhileASetOfLabelsLargerThanTwoGenerationsComesBack) {
  vt::Typesetter ts;
  // 3 000 labels cycled: with two fixed generations of 512 every one of them is rebuilt every
  // round. The cache grows until a round builds nothing.
  ASSERT_EQ(cyclic_round(ts, 3000), 3000u);
  std::size_t last = 3000;
  for (int round = 0; round < 6 && last != 0; ++round) last = cyclic_round(ts, 3000);
  EXPECT_EQ(last, 0u) << "capacity " << ts.shape_cache().capacity();
  EXPECT_GE(ts.shape_cache().capacity(), 2048u);
  EXPECT_LE(ts.shape_cache().capacity(), vt::ShapeCache::kMaxCapacity);
  const std::size_t rotations = ts.shape_cache().rotations();
  EXPECT_EQ(cyclic_round(ts, 3000), 0u);
  EXPECT_EQ(ts.shape_cache().rotations(), rotations) << "a settled working set rotates nothing";

  // Texts never asked for again shrink it back generation by generation.
  for (int i = 0; i < 40000 && ts.shape_cache().capacity() > vt::ShapeCache::kCapacity; ++i)
    lay(ts, "única " + std::to_string(i));
  EXPECT_EQ(ts.shape_cache().capacity(), vt::ShapeCache::kCapacity);
}

TEST(TextShapeCache, StaysBoundedUnderAnyWorkingSet) {
  vt::Typesetter ts;
  // Far more labels than the largest two generations: growth stops at the bound and the memory
  // stays bounded by two generations plus promotions.
  for (int round = 0; round < 3; ++round) {
    for (int i = 0; i < 20000; ++i) {
      lay(ts, std::to_string(i));
      ASSERT_LE(ts.shape_cache().capacity(), vt::ShapeCache::kMaxCapacity);
      ASSERT_LE(ts.shape_cache().hot().size() + ts.shape_cache().cold().size(),
                3 * vt::ShapeCache::kMaxCapacity);
    }
  }
}

TEST(TextShapeCache, AdaptiveCacheAnswersAsAnUnboundedOne) {
  // Random requests over pools of several sizes (growing, shrinking). Every answer is compared
  // with the layout of the same key built once by a second typesetter whose cache is emptied
  // before each build, kept in an unbounded map.
  std::uint64_t state = 0x243F6A8885A308D3ULL;
  const auto next = [&] {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    return state;
  };
  vt::Typesetter ts;
  vt::Typesetter fresh;
  std::map<std::pair<int, int>, std::pair<float, float>> unbounded;
  for (int step = 0; step < 12000; ++step) {
    const int pool = step < 4000 ? 200 : step < 8000 ? 2500 : 900;
    const int id = static_cast<int>(next() % static_cast<std::uint64_t>(pool));
    const int size = 10 + static_cast<int>(next() % 3);
    const std::string text = std::string(static_cast<std::size_t>(1 + id % 23), 'm') + "·" +
                             std::to_string(id);
    const auto l = lay(ts, text, static_cast<float>(size));
    auto it = unbounded.find({id, size});
    if (it == unbounded.end()) {
      fresh.font_context_mut();
      const auto r = lay(fresh, text, static_cast<float>(size));
      it = unbounded.emplace(std::pair{id, size}, std::pair{r.width(), r.height()}).first;
    }
    ASSERT_EQ(it->second.first, l.width()) << step << " " << text;
    ASSERT_EQ(it->second.second, l.height()) << step << " " << text;
  }
  EXPECT_GT(ts.shape_cache().rotations(), 0u);
}

TEST(TextShapeCache, LookupRefsHashAndCompareAsOwnedKeys) {
  // Random keys from small pools of field values, so that equal pairs come up often. A lookup
  // ref and the key owning a copy of it must hash alike under every seed, and two refs must be
  // equal exactly when every field is, compared plainly.
  std::mt19937 rng(71);
  const auto pick = [&](std::size_t n) {
    return std::uniform_int_distribution<std::size_t>(0, n - 1)(rng);
  };
  const std::string texts[] = {"", "a", "nota 12", "compás largo de dieciséis", "a\n"};
  const std::optional<std::string> families[] = {std::nullopt, std::string(), std::string("Inter")};
  const std::string features[] = {"", "\"tnum\""};
  const float floats[] = {0.0f, -0.0f, 1.0f, 12.5f};
  const auto random_key = [&] {
    vt::ShapeKey k;
    k.text = texts[pick(5)];
    k.size = floats[pick(4)];
    if (pick(2) == 0) k.max_width = floats[pick(4)];
    k.align = static_cast<vt::TextAlign>(pick(4));
    k.line_height = floats[pick(4)];
    k.italic = pick(2) == 0;
    k.family = families[pick(3)];
    k.weight = floats[pick(4)];
    k.underline = pick(2) == 0;
    k.strikethrough = pick(2) == 0;
    k.letter_spacing = floats[pick(4)];
    k.word_spacing = floats[pick(4)];
    k.overflow_wrap_anywhere = pick(2) == 0;
    k.features = features[pick(2)];
    k.variations = features[pick(2)];
    k.width = floats[pick(4)];
    return k;
  };
  const auto bits = [](float f) { return std::bit_cast<std::uint32_t>(f); };
  const auto plain_equal = [&](const vt::ShapeKey& a, const vt::ShapeKey& b) {
    return a.text == b.text && bits(a.size) == bits(b.size) &&
           a.max_width.has_value() == b.max_width.has_value() &&
           (!a.max_width || bits(*a.max_width) == bits(*b.max_width)) && a.align == b.align &&
           bits(a.line_height) == bits(b.line_height) && a.italic == b.italic &&
           a.family == b.family && bits(a.weight) == bits(b.weight) &&
           a.underline == b.underline && a.strikethrough == b.strikethrough &&
           bits(a.letter_spacing) == bits(b.letter_spacing) &&
           bits(a.word_spacing) == bits(b.word_spacing) &&
           a.overflow_wrap_anywhere == b.overflow_wrap_anywhere && a.features == b.features &&
           a.variations == b.variations && bits(a.width) == bits(b.width);
  };
  const vt::ShapeKeyEqual equal;
  std::size_t equal_pairs = 0;
  for (int i = 0; i < 20000; ++i) {
    const vt::ShapeKey a = random_key();
    // Half the time a copy with one field possibly changed, so near misses are common.
    vt::ShapeKey b = pick(2) == 0 ? random_key() : a;
    if (pick(2) == 0) b.text = texts[pick(5)];
    const vt::ShapeKey owned = vt::owned_key(vt::lookup_key(a));
    ASSERT_TRUE(plain_equal(owned, a));
    const vt::ShapeKeyHash h{static_cast<std::uint64_t>(i) * 0x9E3779B97F4A7C15ULL};
    ASSERT_EQ(h(vt::lookup_key(a)), h(a));
    const bool want = plain_equal(a, b);
    ASSERT_EQ(equal(vt::lookup_key(a), b), want) << i;
    ASSERT_EQ(equal(a, vt::lookup_key(b)), want) << i;
    ASSERT_EQ(a == b, want) << i;
    if (want) {
      ++equal_pairs;
      ASSERT_EQ(h(vt::lookup_key(a)), h(vt::lookup_key(b)));
    }
  }
  EXPECT_GT(equal_pairs, 1000u);
}

TEST(TextShapeCache, GrowingKeepsTheGenerationItWouldHaveDropped) {
  vt::Typesetter ts;
  // The first round fills and drops generations of 512; the second finds its labels among the
  // dropped ones and grows. Once grown, the cache holds all 1 500 labels: the third round builds
  // none of them.
  ASSERT_EQ(cyclic_round(ts, 1500), 1500u);
  cyclic_round(ts, 1500);
  EXPECT_GT(ts.shape_cache().capacity(), vt::ShapeCache::kCapacity);
  EXPECT_EQ(cyclic_round(ts, 1500), 0u) << "capacity " << ts.shape_cache().capacity();
}
