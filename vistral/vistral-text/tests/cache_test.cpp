#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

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

namespace {

// Keys from a pool of texts; `hash` is what the tables are handed for it. A narrow hash makes
// unequal keys share hashes and home slots, so probing past them and over taken-out entries is
// exercised as much as finding.
vt::ShapeKey pool_key(int id) {
  vt::ShapeKey k;
  k.text = "clave " + std::to_string(id) + std::string(static_cast<std::size_t>(id % 19), 'x');
  k.size = 12.0f;
  return k;
}

// The generations as they were kept before the open-addressed table: node-based maps, each
// remembering the order its entries came in (the order a growing rotation keeps them in).
struct Generation {
  std::unordered_map<vt::ShapeKey, vt::Layout, vt::ShapeKeyHash, vt::ShapeKeyEqual> map;
  std::vector<vt::ShapeKey> order;
  void put(vt::ShapeKey k, vt::Layout l) {
    if (map.insert_or_assign(k, std::move(l)).second) order.push_back(std::move(k));
  }
  void drop() {
    map.clear();
    order.clear();
  }
};

struct ReferenceCache {
  Generation hot;
  Generation cold;
  std::size_t capacity = vt::ShapeCache::kCapacity;
  std::size_t rotations = 0;
  std::size_t misses = 0;
  std::unordered_set<std::uint64_t> dropped;
  std::size_t returns = 0;

  std::optional<vt::Layout> get(const vt::ShapeKey& k) {
    if (auto it = hot.map.find(k); it != hot.map.end()) return it->second;
    auto it = cold.map.find(k);
    if (it == cold.map.end()) {
      ++misses;
      return std::nullopt;
    }
    vt::Layout l = it->second;
    cold.map.erase(it);
    hot.put(k, l);
    return l;
  }
  void insert(const vt::ShapeKey& k, vt::Layout l) {
    if (!dropped.empty() && dropped.erase(vt::ShapeKeyHash{0}(k)) != 0) ++returns;
    if (hot.map.size() >= capacity) rotate();
    hot.put(k, std::move(l));
  }
  void rotate() {
    const std::size_t before = capacity;
    if (returns >= capacity / 4) {
      capacity = std::min(capacity * 2, vt::ShapeCache::kMaxCapacity);
    } else if (returns == 0 && capacity > vt::ShapeCache::kCapacity) {
      capacity /= 2;
    }
    returns = 0;
    if (capacity > before) {
      for (const vt::ShapeKey& k : cold.order) {
        if (hot.map.size() >= capacity) break;
        auto it = cold.map.find(k);
        if (it == cold.map.end()) continue;  // promoted
        if (!hot.map.contains(k)) hot.put(k, it->second);
        cold.map.erase(it);
      }
    }
    if (dropped.size() + cold.map.size() > 4 * vt::ShapeCache::kMaxCapacity) dropped.clear();
    for (const auto& [k, l] : cold.map) dropped.insert(vt::ShapeKeyHash{0}(k));
    cold = std::move(hot);
    hot.drop();
    ++rotations;
  }
  void clear() {
    hot.drop();
    cold.drop();
    dropped.clear();
    returns = 0;
  }
};

}  // namespace

TEST(TextShapeCache, AnswersAsTheNodeBasedGenerationsDid) {
  // Lookups over pools that grow past two of the largest generations and shrink again, in
  // random order and cycled in one order as a view's frames ask (which has promotions push hot
  // past its capacity and growing rotations keep only part of the older generation), each miss followed by its insertion as the typesetter does, now and then a key inserted
  // straight into hot whether held or not, and a rare clear. Every answer (found or not, and
  // which layout), both generations' sizes and the counters match the reference after each step.
  std::mt19937 rng(2027);
  vt::ShapeCache cache;
  ReferenceCache ref;
  const int pools[] = {300, 3000, 1500, 5000, 12000, 20000, 9000, 700, 1000000};
  std::size_t hits = 0;
  std::size_t largest = 0;
  for (int phase = 0; phase < 9; ++phase) {
    const int pool = pools[phase];
    const bool cycled = phase % 2 == 1;
    for (int step = 0; step < 40000; ++step) {
      const int id = cycled ? step % pool : static_cast<int>(rng() % static_cast<unsigned>(pool));
      const vt::ShapeKey k = pool_key(id);
      const unsigned what = rng() % 2000;
      if (what == 0) {
        cache.clear();
        ref.clear();
      } else if (what < 20) {
        vt::Layout l;
        cache.insert(k, l);
        ref.insert(k, l);
      } else {
        const std::optional<vt::Layout> got = cache.get(k);
        const std::optional<vt::Layout> want = ref.get(k);
        ASSERT_EQ(got.has_value(), want.has_value()) << phase << " " << step;
        if (got) {
          ASSERT_TRUE(got->shares_data_with(*want)) << phase << " " << step;
          ++hits;
        } else {
          vt::Layout l;
          cache.insert(k, l);
          ref.insert(k, l);
        }
      }
      ASSERT_EQ(cache.hot().size(), ref.hot.map.size()) << phase << " " << step;
      ASSERT_EQ(cache.cold().size(), ref.cold.map.size()) << phase << " " << step;
      ASSERT_EQ(cache.capacity(), ref.capacity) << phase << " " << step;
      ASSERT_EQ(cache.rotations(), ref.rotations) << phase << " " << step;
      ASSERT_EQ(cache.misses(), ref.misses) << phase << " " << step;
      largest = std::max(largest, ref.capacity);
    }
  }
  EXPECT_GT(hits, 40000u);
  EXPECT_GE(largest, 4 * vt::ShapeCache::kCapacity) << "the cycled pools grow it";
  EXPECT_EQ(ref.capacity, vt::ShapeCache::kCapacity) << "texts never asked again shrink it back";
  EXPECT_GT(ref.rotations, 20u);
}

TEST(TextShapeCache, TableHoldsWhatAMapHolds) {
  // Two tables under random inserts, lookups, moves from one to the other, partial drains and
  // clears, against two std::unordered_maps. Hashes are narrowed to 16 values so that probes run
  // long and pass over entries moved out.
  std::mt19937 rng(99);
  vt::ShapeTable tables[2] = {vt::ShapeTable(1), vt::ShapeTable(0xABCDEF)};
  std::unordered_map<int, vt::Layout> maps[2];
  const auto hash = [](int id) { return static_cast<std::uint64_t>(id % 16) * 0x9E3779B97F4A7C15ULL; };
  for (int step = 0; step < 60000; ++step) {
    const int t = static_cast<int>(rng() % 2);
    const int id = static_cast<int>(rng() % 400);
    const vt::ShapeKey k = pool_key(id);
    const unsigned what = rng() % 1000;
    if (what < 300) {
      vt::Layout l;
      tables[t].insert_or_assign(k, hash(id), l);
      maps[t].insert_or_assign(id, l);
    } else if (what < 700) {
      const vt::Layout* got = tables[t].find(vt::lookup_key(k), hash(id));
      auto it = maps[t].find(id);
      ASSERT_EQ(got != nullptr, it != maps[t].end()) << step;
      if (got) {
        ASSERT_TRUE(got->shares_data_with(it->second)) << step;
      }
    } else if (what < 990) {
      // Moves only to a table without the key, as promotion does.
      if (maps[1 - t].contains(id)) continue;
      const vt::Layout* moved = tables[t].move_to(tables[1 - t], vt::lookup_key(k), hash(id));
      auto it = maps[t].find(id);
      ASSERT_EQ(moved != nullptr, it != maps[t].end()) << step;
      if (moved) {
        ASSERT_TRUE(moved->shares_data_with(it->second)) << step;
        maps[1 - t].emplace(id, it->second);
        maps[t].erase(it);
      }
    } else if (what < 996) {
      // Drains up to a few entries into the other table, skipping keys it holds.
      std::size_t room = rng() % 40;
      tables[t].drain_while([&](vt::ShapeKey&& key, std::uint64_t h, vt::Layout&& l) {
        if (room == 0) return false;
        --room;
        const int moved_id = std::stoi(key.text.substr(6));
        EXPECT_EQ(h, hash(moved_id));
        EXPECT_TRUE(maps[t].at(moved_id).shares_data_with(l));
        maps[t].erase(moved_id);
        if (!maps[1 - t].contains(moved_id)) {
          maps[1 - t].emplace(moved_id, l);
          tables[1 - t].insert_new(std::move(key), h, std::move(l));
        }
        return true;
      });
    } else {
      tables[t].clear(rng());
      maps[t].clear();
    }
    ASSERT_EQ(tables[t].size(), maps[t].size()) << step;
    ASSERT_EQ(tables[1 - t].size(), maps[1 - t].size()) << step;
  }
  // Every entry is visited once, with its hash.
  for (int t = 0; t < 2; ++t) {
    std::size_t seen = 0;
    tables[t].for_each([&](const vt::ShapeKey& key, std::uint64_t h, const vt::Layout& l) {
      const int id = std::stoi(key.text.substr(6));
      EXPECT_EQ(h, hash(id));
      EXPECT_TRUE(maps[t].at(id).shares_data_with(l));
      ++seen;
    });
    EXPECT_EQ(seen, maps[t].size());
  }
}

TEST(TextShapeCache, AMeasureIsTheExtentOfTheClampedLayout) {
  // Each case measured by a typesetter that builds it (a miss), finds it in the newer generation,
  // and promotes it from the older one after a rotation, against the layout a second typesetter
  // returns for the same arguments: same sizes and line count, and the same misses counted.
  struct Case {
    const char* text;
    std::optional<float> max_width;
    std::optional<std::size_t> max_lines;
    bool ellipsis;
  };
  const Case cases[] = {
      {"label", std::nullopt, std::nullopt, false},
      {"trailing spaces   ", std::nullopt, std::nullopt, false},
      {"trailing spaces   ", 60.0f, std::nullopt, false},
      {"a longer label that wraps at a narrow width", 70.0f, std::nullopt, false},
      {"a longer label that wraps at a narrow width", 70.0f, 2, true},
      {"a longer label that wraps at a narrow width", 70.0f, 2, false},
      {"a\nb\nc\nd", std::nullopt, 2, true},
      {"a\nb\nc\nd", std::nullopt, 9, true},
      {"a\nb\nc\nd", std::nullopt, 0, true},
      {"", 40.0f, 1, true},
  };
  vt::Typesetter measured;
  vt::Typesetter laid_out;
  const auto measure = [](vt::Typesetter& ts, const Case& c) {
    return ts.measure_clamped(c.text, 14.0f, c.max_width, vt::TextAlign::Start, 1.2f, false,
                              std::nullopt, 400.0f, c.max_lines, c.ellipsis, false, false, 0.0f,
                              0.0f, false, "", "", 100.0f);
  };
  const auto layout = [](vt::Typesetter& ts, const Case& c) {
    return vt::TextExtent::of(ts.layout_clamped(c.text, 14.0f, c.max_width, vt::TextAlign::Start,
                                                1.2f, false, std::nullopt, 400.0f, c.max_lines,
                                                c.ellipsis, false, false, 0.0f, 0.0f, false, "",
                                                "", 100.0f));
  };
  for (const char* round : {"built", "found", "promoted"}) {
    if (std::string_view(round) == "promoted") {
      for (vt::Typesetter* ts : {&measured, &laid_out}) {
        for (std::size_t i = 0; i < vt::ShapeCache::kCapacity; ++i) lay(*ts, "filler " + std::to_string(i));
        ASSERT_GE(ts->shape_cache().rotations(), 1u);
      }
    }
    for (const Case& c : cases) {
      const vt::TextExtent got = measure(measured, c);
      const vt::TextExtent want = layout(laid_out, c);
      EXPECT_EQ(got, want) << round << ": " << c.text;
      EXPECT_EQ(measured.shape_cache().misses(), laid_out.shape_cache().misses()) << round << ": " << c.text;
      EXPECT_EQ(measured.shape_cache().hot().size(), laid_out.shape_cache().hot().size()) << round;
    }
  }
  const vt::TextExtent clamped = measure(measured, cases[6]);
  EXPECT_EQ(clamped.lines, 2u) << "the clamp is measured, not the whole text";
  EXPECT_LT(clamped.height, measure(measured, cases[7]).height);
}
