// The repaint cache: boundaries recorded once and replayed while their content hash holds.
#include "vistral_compositor/render/cache.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "paint_support.hpp"
#include "vistral_compositor/render/rango.hpp"

namespace vistral_compositor {
namespace {

using namespace paint_test;
using render::cache::boundary_hash;
using render::cache::paint_cached;
using render::cache::RepaintCache;
namespace vr = vistral_raster;

// The reference for cached scenes: the same frame painted without a cache. It passes
// OverRoot::Skip where paint() defaults to Paint, and cached scenes are expected to match this
// variant.
vr::Scene direct(const Frame& f, std::optional<std::size_t> hovered = std::nullopt) {
  return paint(f, hovered, std::nullopt, render::rango::OverRoot::Skip);
}

// Each call is one frame: the scene starts empty, while the cache belongs to the caller and
// carries entries and counters from call to call.
vr::Scene cached(const Frame& f, RepaintCache& cache, std::optional<std::size_t> hovered = std::nullopt) {
  vr::Scene scene;
  paint_cached(scene, f.nodes(), f.layout, typesetter(), hovered, std::nullopt, cache);
  return scene;
}

// Stricter than comparing pixels, as the encoded words themselves must agree. Glyph runs are
// compared by number, not by content. Tests that replay a recording compare pixels instead.
void expect_same_streams(const vr::Scene& a, const vr::Scene& b) {
  const vr::Encoding& x = a.encoding();
  const vr::Encoding& y = b.encoding();
  EXPECT_EQ(x.path_tags, y.path_tags);
  EXPECT_EQ(x.path_data, y.path_data);
  EXPECT_EQ(x.draw_tags, y.draw_tags);
  EXPECT_EQ(x.draw_data, y.draw_data);
  EXPECT_EQ(x.transforms, y.transforms);
  EXPECT_EQ(x.styles, y.styles);
  EXPECT_EQ(x.resources.glyph_runs.size(), y.resources.glyph_runs.size());
}

// A card: rounded, bordered, with a shadow, a title and a coloured badge.
V card(float x, float y, const std::string& title, std::optional<std::uint64_t> key) {
  // Makes four nodes, the card and its three children. As the first child of a root it therefore
  // fills indices 1 to 4, which is the range [1, 5) passed to boundary_hash below.
  V v = V::make()
            .style(at(x, y, 160, 90))
            .background(Color{0.95F, 0.95F, 0.98F, 1})
            .radius(8)
            .border(2, Color{0.3F, 0.3F, 0.5F, 1})
            .shadow({Color{0, 0, 0, 0.4F}, 3, 0, 2, 0})
            .children(V::make().style(at(10, 10, 140, 24)).text(title, 16, kBlack),
                      V::make().style(at(10, 50, 40, 20)).background(kRed).radius(10),
                      V::make().style(at(60, 50, 90, 20)).text("12 pistas", 12, kBlue));
  // Without a key the card looks the same but is no boundary, which lets a test put both kinds
  // side by side.
  if (key) v = std::move(v).repaint_boundary(*key);
  return v;
}

// With no boundary in the tree, the cached path must give the very streams of a direct painting,
// including how it treats the over-layer node.
TEST(RepaintCache, WithoutKeysItPaintsLikeARangeAndKeepsNothing) {
  Frame f = frame(root(400, 300).children(card(10, 10, "Bajo", std::nullopt), card(200, 10, "Voz", std::nullopt),
                                          V::make().style(at(10, 150, 50, 50)).over_layer(true).background(kRed)));
  RepaintCache cache;
  // No node of this frame has key 42, so painting must drop the entry.
  cache.entries[42];  // an entry of an earlier frame
  const vr::Scene c = cached(f, cache);
  expect_same_streams(c, direct(f));
  EXPECT_TRUE(cache.entries.empty());
  // Neither a hit nor a miss may be counted when there is no key to look up.
  EXPECT_EQ(cache.hits + cache.misses, 0U);
}

// One of the two cards has a key, so the first frame counts one miss and the second one hit. The
// counters add up over frames, which is why misses still reads 1 after the replay.
TEST(RepaintCache, AQuietBoundaryIsRecordedOnceThenReplayedWithTheSamePixels) {
  Frame f = frame(root(400, 200).children(card(10, 10, "Bajo", 7), card(200, 10, "Voz", std::nullopt)));
  RepaintCache cache;
  // Painted without the cache, this is the picture that both the recording frame and the replaying
  // frame must match exactly.
  const vr::Texture want = rasterise(direct(f), 400, 200);
  const vr::Texture first = rasterise(cached(f, cache), 400, 200);
  EXPECT_EQ(cache.misses, 1U);
  EXPECT_EQ(cache.hits, 0U);
  const vr::Texture second = rasterise(cached(f, cache), 400, 200);
  EXPECT_EQ(cache.misses, 1U);
  EXPECT_EQ(cache.hits, 1U);
  save_png(second, "final");
  EXPECT_TRUE(same_pixels(first, want));
  EXPECT_TRUE(same_pixels(second, want));
}

// The two frames differ only in the card's x, 10 against 110, and share one cache. The second must
// reuse the recording of the first and draw it shifted by 100 pixels.
TEST(RepaintCache, AMovedBoundaryIsReplayedAtItsNewPlace) {
  RepaintCache cache;
  Frame here = frame(root(400, 200).children(card(10, 10, "Bajo", 7)));
  Frame there = frame(root(400, 200).children(card(110, 10, "Bajo", 7)));
  // The last two arguments are the boundary's own place. Passing each frame its own place must
  // give equal hashes, otherwise a moved card would miss.
  EXPECT_EQ(boundary_hash(here.nodes(), here.layout, 1, 5, 10, 10),
            boundary_hash(there.nodes(), there.layout, 1, 5, 110, 10));
  const vr::Texture a = rasterise(cached(here, cache), 400, 200);
  const vr::Texture b = rasterise(cached(there, cache), 400, 200);
  EXPECT_EQ(cache.hits, 1U);
  EXPECT_EQ(cache.misses, 1U);
  save_png(b, "moved");
  EXPECT_TRUE(same_pixels(b, rasterise(direct(there), 400, 200)));
  // Samples every third pixel of the left half. The shifted x reaches 298 at most, which stays
  // inside the 400 pixels of the texture.
  for (std::uint32_t y = 0; y < 200; y += 3) {
    for (std::uint32_t x = 0; x < 200; x += 3) {
      if (a.at(x, y) != b.at(x + 100, y)) {
        ADD_FAILURE() << "(" << x << ", " << y << ") not moved by 100 px; pictures: "
                      << save_png(a, "before").string() << " " << save_png(b, "after").string();
        // Stops at the first difference, so that one wrong shift does not report thousands of
        // texels and save the pictures each time.
        return;
      }
    }
  }
}

// Node 0 is the root, 1 the boundary and 2 its red child, so hovering node 2 puts the hovered node
// inside the boundary.
TEST(RepaintCache, ABoundaryHoldingTheHoveredNodeIsPaintedDirectlyAndForgotten) {
  Frame f = frame(root(400, 200).children(
      V::make().style(at(10, 10, 100, 60)).background(kGreen).repaint_boundary(7).children(
          V::make().style(at(10, 10, 40, 20)).background(kRed).hover_background(kBlue))));
  RepaintCache cache;
  cached(f, cache);
  // Proves that there is an entry to forget; without it the empty cache checked later would show
  // nothing.
  ASSERT_TRUE(cache.entries.contains(7));
  const vr::Scene hovered = cached(f, cache, 2);
  // The hovered frame drops the entry and counts neither a hit nor a miss, so the single miss is
  // still that of the first frame.
  EXPECT_TRUE(cache.entries.empty());
  EXPECT_EQ(cache.misses, 1U);
  EXPECT_EQ(cache.hits, 0U);
  const auto fills = of_kind(ops(hovered), Op::Kind::Fill);
  // An assertion that ends the test, because fills[1] is read next. The first fill is the green
  // boundary, the second the child in its hover colour.
  ASSERT_EQ(fills.size(), 2U);
  EXPECT_EQ(fills[1].colour, kBlue);
}

TEST(RepaintCache, WhichKeyedNodesAreBoundaries) {
  // Draws nothing: a painter's mere presence is what has to keep its boundary out of the cache.
  const auto painter = [](vr::Scene&, vistral_text::Typesetter&, vistral_layout::Rect) {};
  // `recorded` lists the keys expected in the cache after two frames, in ascending order to match
  // the sorted keys below.
  struct Case {
    const char* name;
    std::function<V()> tree;
    std::vector<std::uint64_t> recorded;
  };
  const std::vector<Case> cases{
      {"a keyed node under an opacity node is none",
       [] {
         // The opacity sits on the parent and the key on the child; the next case has both on one
         // node and is recorded.
         return root(300, 200).children(V::make().style(at(0, 0, 200, 200)).alpha(0.5F).children(
             V::make().style(at(0, 0, 50, 50)).background(kRed).repaint_boundary(1)));
       },
       {}},
      {"a keyed node with its own opacity is one",
       [] { return root(300, 200).children(V::make().style(at(0, 0, 50, 50)).alpha(0.5F).background(kRed).repaint_boundary(1)); },
       {1}},
      {"nested keys: the outer one only",
       [] {
         // Key 2 gets no entry of its own, since its node lies within the boundary with key 1.
         return root(300, 200).children(V::make().style(at(0, 0, 200, 200)).background(kGreen).repaint_boundary(1).children(
             V::make().style(at(0, 0, 50, 50)).background(kRed).repaint_boundary(2)));
       },
       {1}},
      {"a painter inside keeps it painted directly",
       [&] {
         return root(300, 200).children(V::make().style(at(0, 0, 200, 200)).repaint_boundary(1).children(
             V::make().style(at(0, 0, 50, 50)).paint_with(painter)));
       },
       {}},
      {"so does a mask",
       [] {
         // The mask is one opaque white texel, so the case turns on having a mask and not on what
         // it hides.
         return root(300, 200).children(V::make().style(at(0, 0, 200, 200)).repaint_boundary(1).children(
             V::make().style(at(0, 0, 50, 50)).mask(image(1, 1, [](auto, auto) { return kWhite; }))));
       },
       {}},
      {"a sticky node sticking to the window keeps it painted directly",
       [] {
         return root(300, 200).children(V::make().style(at(0, 0, 200, 200)).repaint_boundary(1).children(
             V::make().style(at(0, 0, 50, 50)).sticky({0.0F, std::nullopt, std::nullopt, std::nullopt})));
       },
       {}},
      {"a sticky node inside the boundary's own viewport does not",
       [] {
         // Differs from the case before only in clip_children on the boundary, which gives the
         // sticky node a viewport inside the recorded subtree.
         return root(300, 200).children(V::make().style(at(0, 0, 200, 200)).clip_children(true).repaint_boundary(1).children(
             V::make().style(at(0, 0, 50, 50)).sticky({0.0F, std::nullopt, std::nullopt, std::nullopt})));
       },
       {1}},
      {"two boundaries side by side",
       [] {
         // Siblings do not exclude each other as nested keys do, so both are recorded.
         return root(300, 200).children(V::make().style(at(0, 0, 50, 50)).background(kRed).repaint_boundary(3),
                                        V::make().style(at(60, 0, 50, 50)).background(kBlue).repaint_boundary(4));
       },
       {3, 4}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Frame f = frame(c.tree());
    RepaintCache cache;
    // The first pass records and the second replays. Pixels are checked in both, as a faulty
    // recording could show up only when it is replayed.
    for (int n = 0; n < 2; ++n) {
      const vr::Scene scene = cached(f, cache);
      EXPECT_TRUE(same_pixels(rasterise(scene, 300, 200), rasterise(direct(f), 300, 200)));
    }
    std::vector<std::uint64_t> keys;
    for (const auto& [k, e] : cache.entries) keys.push_back(k);
    // Sorted so that the comparison does not depend on the order in which the cache yields its
    // entries.
    std::sort(keys.begin(), keys.end());
    EXPECT_EQ(keys, c.recorded);
    // Each recorded key misses once in the first pass and hits once in the second, so both
    // counters equal the number of keys; for an empty list both stay at zero.
    EXPECT_EQ(cache.misses, c.recorded.size());
    EXPECT_EQ(cache.hits, c.recorded.size());
  }
}

// A painter can draw something else each frame, so its boundary must not be replayed. Three frames
// have to make three calls; a replayed frame would leave the count lower.
TEST(RepaintCache, APainterInsideABoundaryRunsEveryFrame) {
  int calls = 0;
  Frame f = frame(root(300, 200).children(V::make().style(at(0, 0, 200, 200)).repaint_boundary(1).children(
      V::make().style(at(0, 0, 50, 50)).paint_with(
          [&calls](vr::Scene&, vistral_text::Typesetter&, vistral_layout::Rect) { ++calls; }))));
  RepaintCache cache;
  for (int n = 0; n < 3; ++n) cached(f, cache);
  EXPECT_EQ(calls, 3);
}

// A boundary around one node whose look a change may touch; the change must show.
TEST(RepaintCache, AChangeOfAnythingPaintingReadsIsAMissWithNewPixels) {
  // Builds a boundary with the fixed key 9 around one text leaf. `change` runs last, so it can
  // override any of the values set here.
  const auto keyed_text = [](const std::function<void(TextSpec&)>& change) {
    TextSpec t;
    t.content = "Acorde de Do";
    t.size = 18;
    t.colour = kBlack;
    t.align = vistral_text::TextAlign::Start;
    // The run covers the first six letters, "Acorde", in red; the rest keeps the black of the
    // text.
    t.runs = std::vector<vistral_text::ColorRun>{{0, 6, {1, 0, 0, 1}}};
    change(t);
    V leaf = V::make().style(at(5, 5, 190, 30));
    // Set on the node directly, because the text() calls used elsewhere here pass no more than
    // content, size and colour.
    leaf.node.text = std::move(t);
    return root(240, 100).children(V::make().style(at(10, 10, 200, 40)).repaint_boundary(9).children(std::move(leaf)));
  };
  // The red fill is 200 wide and the path decides how much of it shows: 100 or 150 pixels in the
  // case below. The clipped node lies inside the boundary, so the hash has to reach down to it.
  const auto keyed_clip = [](const char* path) {
    return root(240, 100).children(V::make().style(at(10, 10, 200, 40)).repaint_boundary(9).children(
        V::make().style(at(0, 0, 200, 40)).clip_children(true).clip_path(path, FillRule::NonZero).children(
            V::make().style(at(0, 0, 200, 40)).background(kRed))));
  };
  struct Case {
    const char* name;
    std::function<V()> before;
    std::function<V()> after;
  };
  const std::vector<Case> cases{
      {"a run's colour",
       [&] { return keyed_text([](TextSpec&) {}); },
       [&] { return keyed_text([](TextSpec& t) { (*t.runs)[0].brush = {0, 0, 1, 1}; }); }},
      {"the family",
       [&] { return keyed_text([](TextSpec&) {}); },
       [&] { return keyed_text([](TextSpec& t) { t.family = "Liberation Mono"; }); }},
      {"a clip path", [&] { return keyed_clip("M0 0 H100 V40 H0 Z"); }, [&] { return keyed_clip("M0 0 H150 V40 H0 Z"); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Both frames share one cache and one key, so a change the hash overlooked would count as a
    // hit and replay the old picture.
    RepaintCache cache;
    Frame before = frame(c.before(), 240, 100);
    Frame after = frame(c.after(), 240, 100);
    const vr::Texture a = rasterise(cached(before, cache), 240, 100);
    const vr::Texture b = rasterise(cached(after, cache), 240, 100);
    // The first miss records the old look; the second comes from the same key with another hash.
    EXPECT_EQ(cache.misses, 2U);
    EXPECT_EQ(cache.hits, 0U);
    // Shows that the change is visible at all. Without this, the comparison with the direct
    // painting could pass for a change that draws nothing new.
    EXPECT_FALSE(same_pixels(a, b)) << save_png(b, "after").string();
    EXPECT_TRUE(same_pixels(b, rasterise(direct(after), 240, 100)));
  }
}

// Applies each change alone to a fresh leaf and requires a hash unlike that of the plain leaf and
// unlike those of all earlier changes. An attribute left out of the hash would let the cache
// replay a stale picture.
TEST(BoundaryHash, EveryAttributePaintingReadsChangesIt) {
  const Color c1{0.2F, 0.3F, 0.4F, 1};
  const vr::ImageBrush img = image(2, 2, [](auto, auto) { return kRedPx; });
  const vr::ImageBrush img2 = image(2, 2, [](auto, auto) { return kRedPx; });  // same pixels, new image
  // Returns a change that gives the view a new text. The inner lambda captures `change` by value
  // because it outlives this call's parameter.
  const auto text = [](const std::function<void(TextSpec&)>& change) {
    return [change](V v) {
      TextSpec t;
      t.content = "hola";
      t.size = 14;
      t.colour = kBlack;
      change(t);
      v.node.text = std::move(t);
      return v;
    };
  };
  // Used both as a plain shadow and as an effect; the two have to hash differently despite equal
  // values.
  const Shadow shadow{kBlack, 2, 1, 1, 0};
  using Change = std::function<V(V)>;
  // The entry "text" leaves the basic text as it is, and the text entries after it alter one thing
  // each, so they must differ from it as well as from the bare leaf.
  const std::vector<std::pair<const char*, Change>> changes{
      {"background", [&](V v) { return std::move(v).background(c1); }},
      {"radius", [](V v) { return std::move(v).radius(3); }},
      {"corner radii", [](V v) { return std::move(v).corner_radii({1, 2, 3, 4}); }},
      {"border", [&](V v) { return std::move(v).border(1, c1); }},
      {"shadow", [&](V v) { return std::move(v).shadow(shadow); }},
      {"alpha", [](V v) { return std::move(v).alpha(0.5F); }},
      {"clip children", [](V v) { return std::move(v).clip_children(true); }},
      {"transform", [](V v) { return std::move(v).transform(Affine::scale(2)); }},
      {"translate fraction", [](V v) { return std::move(v).translate_fraction(0.5, 0); }},
      {"brush", [&](V v) { return std::move(v).brush(vr::Brush{c1}); }},
      {"gradient brush",
       [&](V v) {
         // Starts from the same colour c1 as the solid brush and the background, so the kind of
         // fill has to enter the hash along with the colour.
         return std::move(v).brush(vr::Gradient{vr::LinearGradient{{0, 0}, {1, 0}}, vr::Extend::Pad, {{0, c1}, {1, kRed}}});
       }},
      {"image", [&](V v) { return std::move(v).image(img); }},
      {"other image", [&](V v) { return std::move(v).image(img2); }},
      {"image fit", [](V v) { return std::move(v).image_fit(ImageFit::Cover); }},
      {"text", text([](TextSpec&) {})},
      {"text content", text([](TextSpec& t) { t.content = "hole"; })},
      {"text size", text([](TextSpec& t) { t.size = 15; })},
      {"text colour", text([](TextSpec& t) { t.colour = kRed; })},
      {"text weight", text([](TextSpec& t) { t.weight = 700; })},
      {"text line height", text([](TextSpec& t) { t.line_height = 1.5F; })},
      {"italic", text([](TextSpec& t) { t.italic = true; })},
      {"ellipsis", text([](TextSpec& t) { t.ellipsis = true; })},
      {"underline", text([](TextSpec& t) { t.underline = true; })},
      {"strikethrough", text([](TextSpec& t) { t.strikethrough = true; })},
      {"no wrap", text([](TextSpec& t) { t.no_wrap = true; })},
      {"break anywhere", text([](TextSpec& t) { t.break_anywhere = true; })},
      {"path label", text([](TextSpec& t) { t.path_label = true; })},
      {"align", text([](TextSpec& t) { t.align = vistral_text::TextAlign::End; })},
      {"runs", text([](TextSpec& t) { t.runs = std::vector<vistral_text::ColorRun>{{0, 2, {1, 0, 0, 1}}}; })},
      {"spans", text([](TextSpec& t) {
         // Weight 700 on the range 0 to 2 must not hash like weight 700 on the whole text, which
         // is an entry above.
         vistral_text::TextSpan s;
         s.range = {0, 2};
         s.weight = 700;
         t.spans = std::vector<vistral_text::TextSpan>{s};
       })},
      {"family", text([](TextSpec& t) { t.family = "Liberation Mono"; })},
      {"font width", text([](TextSpec& t) { t.width = 90; })},
      {"letter spacing", text([](TextSpec& t) { t.letter_spacing = 1; })},
      {"word spacing", text([](TextSpec& t) { t.word_spacing = 1; })},
      {"max lines", text([](TextSpec& t) { t.max_lines = 1; })},
      {"features", text([](TextSpec& t) { t.font_features = "smcp"; })},
      {"variations", text([](TextSpec& t) { t.font_variations = "wght=500"; })},
      {"effect shadow", [&](V v) { return std::move(v).effects({Effect::shadow(shadow)}); }},
      {"blend", [](V v) { return std::move(v).blend({vr::Mix::Screen, vr::Compose::SrcOver}); }},
      {"sticky", [](V v) { return std::move(v).sticky({1.0F, std::nullopt, std::nullopt, std::nullopt}); }},
      {"transform origin", [](V v) { return std::move(v).transform_origin({0, 0, 0, 0}); }},
      {"clip path", [](V v) { return std::move(v).clip_path("M0 0 H5 V5 Z", FillRule::NonZero); }},
      {"clip polygon", [](V v) { return std::move(v).clip_polygon({{0, 0, 0, 0}}, FillRule::NonZero); }},
      {"clip ellipse", [](V v) { return std::move(v).clip_ellipse({}); }},
      {"clip rect", [](V v) { return std::move(v).clip_rect({1, 0, 0, 0}); }},
      {"clip inset", [](V v) { return std::move(v).clip_inset({0, 1, 0, 0}); }},
      {"over layer", [](V v) { return std::move(v).over_layer(true); }},
      {"size", [](V v) {
         // One pixel taller than the plain leaf, 31 instead of 30, with nothing else changed.
         v.node.style = at(0, 0, 50, 31);
         return v;
       }},
  };
  // Wraps the leaf in a node at (10, 10) and hashes from index 1, the wrapper, to the end. The
  // leaf is thus hashed as a descendant, and the root is left out.
  const auto hash_of = [](V leaf) {
    Frame f = frame(root(100, 100).children(V::make().style(at(10, 10, 80, 80)).children(std::move(leaf))));
    return boundary_hash(f.nodes(), f.layout, 1, f.nodes().size(), 10, 10);
  };
  const auto plain = [] { return V::make().style(at(0, 0, 50, 30)); };
  const std::uint64_t base = hash_of(plain());
  // Two trees built separately must agree, so nothing that varies from one build to the next may
  // enter the hash.
  EXPECT_EQ(base, hash_of(plain()));
  std::vector<std::uint64_t> seen{base};
  for (const auto& [name, change] : changes) {
    SCOPED_TRACE(name);
    const std::uint64_t h = hash_of(change(plain()));
    // Compared with every hash seen so far and not just the base, so two attributes that feed the
    // hash alike are caught too.
    EXPECT_EQ(std::count(seen.begin(), seen.end(), h), 0);
    seen.push_back(h);
  }
  // Hover and pressed fills are not hashed: a subtree holding those nodes is never cached.
  EXPECT_EQ(hash_of(plain().hover_background(c1).pressed_background(c1)), base);
  // Nor is the subtree's place.
  Frame a = frame(root(300, 100).children(V::make().style(at(10, 10, 80, 80)).children(plain())));
  // Same wrapper size as in the frame before, but at (200, 0) instead of (10, 10).
  Frame b = frame(root(300, 100).children(V::make().style(at(200, 0, 80, 80)).children(plain())));
  EXPECT_EQ(boundary_hash(a.nodes(), a.layout, 1, 3, 10, 10), boundary_hash(b.nodes(), b.layout, 1, 3, 200, 0));
  // The shape of the subtree is.
  Frame nested = frame(root(300, 100).children(V::make().style(at(10, 10, 80, 80)).children(plain().children(V::make().style(at(0, 0, 5, 5))))));
  // Both trees list the same four nodes in the same order, and as the plain leaf sits at the
  // wrapper's origin, the small node lands in the same place. Only its parent differs, so equal
  // hashes would mean that the structure is ignored.
  Frame flat = frame(root(300, 100).children(
      V::make().style(at(10, 10, 80, 80)).children(plain(), V::make().style(at(0, 0, 5, 5)))));
  EXPECT_NE(boundary_hash(nested.nodes(), nested.layout, 1, 4, 10, 10),
            boundary_hash(flat.nodes(), flat.layout, 1, 4, 10, 10));
}

// Runs four frames over one cache: first painting, unchanged, scrolled, and scrolled again. Each
// of the first three is compared with a direct painting of the same frame.
TEST(RepaintCache, TheCachedAndTheDirectSceneOfAnApplicationLikeTreeShowTheSamePixels) {
  // Scrolling moves the cards but neither their container nor the title bar. The bar comes after
  // the cards and is painted over those that slide under it.
  const auto app = [](float scroll) {
    std::vector<V> rows;
    for (int i = 0; i < 6; ++i) {
      // Two columns and three rows, the row from integer division: i = 3 lands at x 190 and y 110
      // minus scroll. The keys 100 to 105 stay with their cards while they move.
      rows.push_back(card(10 + (i % 2) * 180.0F, 10 + (i / 2) * 100.0F - scroll, "Pista " + std::to_string(i + 1),
                          100 + static_cast<std::uint64_t>(i)));
    }
    return root(400, 300).background(Color{0.1F, 0.1F, 0.12F, 1}).children(
        V::make().style(at(0, 40, 380, 260)).children(std::move(rows)),
        V::make().style(at(0, 0, 400, 36)).background(kBlue).children(
            V::make().style(at(8, 4, 200, 28)).text("melvo · piano roll", 16, Color{1, 1, 1, 1})));
  };
  RepaintCache cache;
  // The first 0 records all six cards, the second replays them in place, and 25 replays them
  // shifted.
  for (float scroll : {0.0F, 0.0F, 25.0F}) {
    SCOPED_TRACE(scroll);
    Frame f = frame(app(scroll));
    const vr::Texture c = rasterise(cached(f, cache), 400, 300);
    const vr::Texture d = rasterise(direct(f), 400, 300);
    if (!same_pixels(c, d)) {
      ADD_FAILURE() << "cached " << save_png(c, "cached").string() << " direct " << save_png(d, "direct").string();
    }
  }
  save_png(rasterise(cached(frame(app(25)), cache), 400, 300), "final");
  // No card is recorded twice, not even after scrolling.
  EXPECT_EQ(cache.misses, 6U);
  // Six cards replayed in three frames: the second and third of the loop and the one painted for
  // the final picture.
  EXPECT_EQ(cache.hits, 6U * 3);
}

}  // namespace
}  // namespace vistral_compositor
