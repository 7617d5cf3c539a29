/*
 * Drives a small page of views through repeated frames and checks which layout nodes a re-mount
 * recycles, which it dirties and what is laid out again. A typical test runs one whole frame,
 * mounts a view with one difference, reads the dirty marks, and only then lays out, since the
 * layout pass clears them. Several tests compare the rectangles with those of a new Pipeline given
 * the same view, so a stale cached layout shows up as a difference. The others check storage
 * reuse, child counts and measure signatures through direct calls.
 */
#include "vistral_compositor/render/retenido.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "retained_support.hpp"
#include "vistral_compositor/render/montaje.hpp"

namespace {

using namespace paint_test;
using retained_test::Pipeline;
using vc::render::retenido::measure_sig_of;
using vc::render::retenido::mount_incremental_reciclando;
using vc::render::retenido::view_child_counts;
using vistral_layout::Style;
using vistral_layout::flex::FlexDirection;
using vistral_layout::flex::LengthPercentage;

Style column() {
  Style s = fixed(400, 300);
  s.flex_direction = FlexDirection::Column;
  return s;
}

Style padded(float p) {
  Style s;
  s.padding = {LengthPercentage::length(p), LengthPercentage::length(p),
               LengthPercentage::length(p), LengthPercentage::length(p)};
  return s;
}

V label(std::string s) { return V::make().text_aligned(std::move(s), 14, kBlack, vistral_text::TextAlign::Start); }

// 0 root, 1 panel, 2 "alpha", 3 "beta", 4 panel, 5 rich text (or plain "rich"), 6 "gamma".
// Text leaves have no fixed size, so their cached layouts show what is dirty.
struct Page {
  // Edits the text of "alpha" before the mount; left empty, the text stays as label made it.
  std::function<void(vc::TextSpec&)> alpha;
  // Edits a default style, which "beta" is then given.
  std::function<void(Style&)> beta_style;
  bool rich = false;
};

// Whatever the options, the result has the same seven views in the same order. Two pages therefore
// always match in shape, and a test that mounts one after the other can expect recycling and keep
// using the same indices.
V page(const Page& p = {}) {
  V alpha = label("alpha");
  if (p.alpha) p.alpha(*alpha.node.text);
  Style beta_style;
  if (p.beta_style) p.beta_style(beta_style);
  V rich = label("rich");
  // A text with spans has no measure signature (see MeasureSignatures), so nothing can show that
  // its size is unchanged from one frame to the next.
  if (p.rich) rich.node.text->spans = std::vector<vistral_text::TextSpan>{{{0, 2}, 20.0F}};
  return V::make().style(column()).children(
      V::make().style(padded(4)).background(kBlue).children(
          std::move(alpha), label("beta").style(beta_style)),
      V::make().style(padded(4)).children(std::move(rich), label("gamma")));
}

// Gives pre-order indices, as in the page's numbering above. It is useful between mount and
// lay_out: after a whole frame the marks are gone and the list is empty.
std::vector<std::size_t> dirty_nodes(const Pipeline& p) {
  std::vector<std::size_t> out;
  for (std::size_t i = 0; i < p.nodes().size(); ++i) {
    if (p.dirty(i)) out.push_back(i);
  }
  return out;
}

TEST(RetainedLayout, IdenticalFramesRecycleEveryNodeAndChangeNothing) {
  Pipeline p;
  p.frame(page());
  // The first mount has no retained record to compare with, so it cannot recycle.
  EXPECT_FALSE(p.recycled);
  ASSERT_EQ(dirty_nodes(p), std::vector<std::size_t>{});
  const auto ids = p.ids();
  const auto changes = p.tree.engine().changes();

  p.mount(page());
  EXPECT_TRUE(p.recycled);
  EXPECT_EQ(p.ids(), ids);
  EXPECT_EQ(p.retained->ids, ids);
  EXPECT_EQ(p.tree.engine().changes(), changes) << "an unchanged frame must touch no layout node";
  // Read after the mount but before lay_out, which moves the table into the layout call and takes
  // it back. An equal version afterwards means that nothing was written to it on the way.
  const auto table_version = p.layout->rects.version();
  p.lay_out();
  EXPECT_EQ(p.layout->rects.version(), table_version) << "the last table is handed back as it is";
}

TEST(RetainedLayout, RichTextLeavesAreDirtiedEveryFrame) {
  Pipeline p;
  // Both frames get the same page, so the dirty nodes below come from the spans alone and not from
  // a difference between the views.
  p.frame(page({.rich = true}));
  p.mount(page({.rich = true}));
  EXPECT_TRUE(p.recycled);
  // The rich leaf and, through the engine, its ancestors.
  EXPECT_EQ(dirty_nodes(p), (std::vector<std::size_t>{0, 4, 5}));
  p.lay_out();
  // The engine lays out again the rich leaf's panel, not the other one.
  EXPECT_TRUE(p.tree.engine().laid_out_last_pass(p.id(4)));
  EXPECT_FALSE(p.tree.engine().laid_out_last_pass(p.id(1)));
}

TEST(RetainedLayout, WhatChangesAMeasuredSizeDirtiesTheLeafAndNothingElseDoes) {
  struct Case {
    const char* name;
    std::function<void(vc::TextSpec&)> change;
    // Whether the change may alter the measured size. A change to paint alone, such as the colour,
    // must leave every node clean.
    bool dirties;
  };
  const Case cases[] = {
      {"one character", [](vc::TextSpec& t) { t.content = "alphb"; }, true},
      {"size", [](vc::TextSpec& t) { t.size = 15; }, true},
      {"weight", [](vc::TextSpec& t) { t.weight = 700; }, true},
      {"family", [](vc::TextSpec& t) { t.family = "Liberation Mono"; }, true},
      {"no wrap", [](vc::TextSpec& t) { t.no_wrap = true; }, true},
      {"max lines", [](vc::TextSpec& t) { t.max_lines = 1; }, true},
      {"letter spacing", [](vc::TextSpec& t) { t.letter_spacing = 1; }, true},
      {"colour", [](vc::TextSpec& t) { t.colour = kRed; }, false},
      {"underline", [](vc::TextSpec& t) { t.underline = true; }, false},
      {"strikethrough", [](vc::TextSpec& t) { t.strikethrough = true; }, false},
  };
  for (const Case& c : cases) {
    Pipeline p;
    p.frame(page());
    // Taken after the first frame, so the comparisons below count just the passes that the second
    // lay_out runs.
    const auto passes = p.tree.engine().pass();
    p.mount(page({.alpha = c.change}));
    ASSERT_TRUE(p.recycled) << c.name;
    // The change is made to "alpha", node 2; its panel 1 and the root 0 are dirtied with it as its
    // ancestors, while "beta" and the second panel stay clean.
    const std::vector<std::size_t> want_dirty =
        c.dirties ? std::vector<std::size_t>{0, 1, 2} : std::vector<std::size_t>{};
    EXPECT_EQ(dirty_nodes(p), want_dirty) << c.name;
    p.lay_out();
    // A pass runs only when the leaf was dirtied, and lays out its panel again, not the other.
    if (c.dirties) {
      EXPECT_EQ(p.tree.engine().pass(), passes + 1) << c.name;
      EXPECT_TRUE(p.tree.engine().laid_out_last_pass(p.id(1))) << c.name;
      EXPECT_FALSE(p.tree.engine().laid_out_last_pass(p.id(4))) << c.name;
    } else {
      EXPECT_EQ(p.tree.engine().pass(), passes) << c.name;
    }
    // The new attributes are what the node carries, dirty or not.
    vc::TextSpec want = *label("alpha").node.text;
    // The same edit applied to an unmounted label gives the expected attributes, so the table
    // needs no column for them.
    c.change(want);
    EXPECT_EQ(p.nodes()[2].text->content, want.content) << c.name;
    EXPECT_EQ(p.nodes()[2].text->colour, want.colour) << c.name;
    EXPECT_EQ(p.nodes()[2].text->underline, want.underline) << c.name;
    // Measure records are kept by layout id, and a recycled node keeps its id. The record must
    // therefore be overwritten in place, or the leaf would be measured with the old size.
    EXPECT_EQ(p.mounted->text_measures.at(p.id(2)).size, want.size) << c.name;
    Pipeline fresh;
    fresh.frame(page({.alpha = c.change}));
    for (std::size_t i = 0; i < p.nodes().size(); ++i) {
      EXPECT_EQ(*p.rect(i), *fresh.rect(i)) << c.name << ", node " << i;
    }
  }
}

TEST(RetainedLayout, AChangedStyleDirtiesItsNode) {
  Pipeline p;
  p.frame(page());
  // No text differs here, so the measure signatures are equal and only a comparison of styles can
  // notice the margin.
  p.mount(page({.beta_style = [](Style& s) { s.margin.left = vistral_layout::flex::Dimension::length(7); }}));
  EXPECT_TRUE(p.recycled);
  EXPECT_EQ(dirty_nodes(p), (std::vector<std::size_t>{0, 1, 3}));
  p.lay_out();
  // Laid out again, beta moves by its new margin.
  Pipeline fresh;
  fresh.frame(page({.beta_style = [](Style& s) { s.margin.left = vistral_layout::flex::Dimension::length(7); }}));
  EXPECT_EQ(*p.rect(3), *fresh.rect(3));
}

TEST(RetainedLayout, AddingOrRemovingAnyViewMountsAfresh) {
  struct Case {
    const char* name;
    std::function<V()> next;
  };
  const Case cases[] = {
      {"a leaf added", [] {
         V v = page();
         v.node.children[1].children.push_back(label("delta").node);
         return v;
       }},
      {"a leaf removed", [] {
         V v = page();
         v.node.children[0].children.pop_back();
         return v;
       }},
      {"a leaf moved to the other panel", [] {
         V v = page();
         // The page still has seven views after the move, so a comparison of totals would miss it.
         // The child counts do change, from 2, 2, 0, 0, 2, 0, 0 to 2, 1, 0, 3, 0, 0, 0.
         v.node.children[1].children.push_back(std::move(v.node.children[0].children.back()));
         v.node.children[0].children.pop_back();
         return v;
       }},
      {"a view turned into a memo placeholder", [] {
         V v = page();
         // The panel keeps its two children in the view, but a placeholder counts as a leaf, so
         // the counts shorten to 2, 2, 0, 0, 0.
         v.node.children[1].rare_mut().memo = vc::MemoNode{1, 1, nullptr};
         return v;
       }},
  };
  for (const Case& c : cases) {
    Pipeline p;
    p.frame(page());
    // Saved before the next frame, after which p.id(0) names the new root.
    const auto old_root = p.id(0);
    p.frame(c.next());
    EXPECT_FALSE(p.recycled) << c.name;
    EXPECT_FALSE(p.tree.engine().contains(old_root)) << c.name << ": the tree was not cleared";
    EXPECT_EQ(p.retained->ids, p.ids()) << c.name;
    Pipeline fresh;
    fresh.frame(c.next());
    ASSERT_EQ(p.nodes().size(), fresh.nodes().size()) << c.name;
    for (std::size_t i = 0; i < p.nodes().size(); ++i) {
      EXPECT_EQ(*p.rect(i), *fresh.rect(i)) << c.name << ", node " << i;
    }
  }
}

TEST(RetainedLayout, WithoutARetainedRecordTheMountIsFreshButReusesThePreviousStorage) {
  Pipeline p;
  p.frame(page());
  vc::Mounted previous = std::move(*p.mounted);
  // Moving a vector keeps its buffer, so this pointer still identifies the storage once it has
  // been handed to the mount. Finding it again in the result proves that the nodes were written
  // into the old buffer without a reallocation.
  const auto* storage = previous.nodes.data();
  auto r = mount_incremental_reciclando(p.tree, page(), std::nullopt, std::move(previous));
  EXPECT_FALSE(r.recycled);
  EXPECT_EQ(r.mounted.nodes.data(), storage);
  // Pre-order counts of the page: the root has 2 panels, and each panel's 2 is followed by the 0s
  // of its two leaves.
  EXPECT_EQ(r.retained.child_counts, (std::vector<std::size_t>{2, 2, 0, 0, 2, 0, 0}));
  EXPECT_EQ(r.retained.root, r.mounted.root);
}

TEST(RetainedLayout, TheNodeListShrinksWhenFarTooLarge) {
  struct Case {
    std::size_t capacity;
    std::size_t want;  // for 7 nodes
  };
  // With 7 nodes the limit is four times the count: a capacity of 28 is kept, while 29 is already
  // too large and drops to 14, twice the count.
  const Case cases[] = {{100, 14}, {29, 14}, {28, 28}, {7, 7}};
  for (const Case& c : cases) {
    vistral_layout::LayoutTree tree;
    vc::Mounted previous;
    // The standard promises at least this capacity, not exactly this one. The 28 and 7 cases count
    // on a library whose reserve allocates just what it is asked for.
    previous.nodes.reserve(c.capacity);
    auto r = mount_incremental_reciclando(tree, page(), std::nullopt, std::move(previous));
    EXPECT_EQ(r.mounted.nodes.size(), 7U);
    EXPECT_EQ(r.mounted.nodes.capacity(), c.want) << c.capacity;
  }
}

TEST(RetainedLayout, ALeafWhoseIntrinsicSizeChangesIsMeasuredAgain) {
  // Node 0 is the root, 1 a wrapper, 2 the sized leaf and 3 the label. Leaving the size out keeps
  // all four views, so the shape matches and the mount still recycles.
  auto view = [](float w, bool with_size) {
    V img = V::make();
    if (with_size) img = std::move(img).intrinsic_size(w, 50);
    return V::make().style(column()).children(V::make().children(std::move(img)), label("x"));
  };
  Pipeline p;
  p.frame(view(200, true));
  EXPECT_EQ(p.rect(2)->width, 200.0F);
  p.mount(view(120, true));
  EXPECT_TRUE(p.recycled);
  EXPECT_EQ(dirty_nodes(p), (std::vector<std::size_t>{0, 1, 2}));
  p.lay_out();
  EXPECT_EQ(p.rect(2)->width, 120.0F);
  // The size taken away: the record goes, the leaf measures empty.
  p.frame(view(120, false));
  EXPECT_TRUE(p.recycled);
  EXPECT_TRUE(p.mounted->intrinsic_sizes.empty());
  EXPECT_EQ(p.rect(2)->width, 0.0F);
}

TEST(RetainedLayout, ALeafThatLosesItsTextLosesItsMeasureRecord) {
  auto view = [](bool text) {
    return V::make().style(column()).children(V::make().children(text ? label("words") : V::make()),
                                             label("x"));
  };
  Pipeline p;
  p.frame(view(true));
  EXPECT_GT(p.rect(2)->width, 0.0F);
  p.frame(view(false));
  EXPECT_TRUE(p.recycled);
  // The record that remains belongs to the label "x", node 3.
  EXPECT_EQ(p.mounted->text_measures.size(), 1U);
  EXPECT_FALSE(p.mounted->text_measures.contains(p.id(2)));
  EXPECT_EQ(p.rect(2)->width, 0.0F);
  // The text coming back must be measured anew; a cached layout from the previous frame would
  // leave the leaf at width 0.
  p.frame(view(true));
  EXPECT_GT(p.rect(2)->width, 0.0F);
}

TEST(RetainedLayout, ChildCountsArePreOrderWithPlaceholdersAsLeaves) {
  V v = V::make().children(
      V::make().children(V::make(), V::make(), V::make()),
      V::make().memo(1, 1, [] { return V::make(); }).children(V::make(), V::make()),
      V::make().children(V::make().children(V::make())));
  // The 99 already in the list must survive, which shows that the counts are appended and the
  // caller's list is not cleared.
  std::vector<std::size_t> counts{99};
  view_child_counts(v.node, counts);
  // After the 99 come the root's 3, the first child's 3 with its three leaves, a single 0 for the
  // placeholder, whose two children are skipped, and then 1, 1, 0 for the nested chain.
  EXPECT_EQ(counts, (std::vector<std::size_t>{99, 3, 3, 0, 0, 0, 0, 1, 1, 0}));
}

TEST(RetainedLayout, MeasureSignatures) {
  // Each call mounts one label as the root of its own tree, so equal signatures cannot depend on a
  // shared tree or on the node's history.
  auto sig = [](std::function<void(vc::TextSpec&)> change) {
    V v = label("hello world");
    if (change) change(*v.node.text);
    vistral_layout::LayoutTree tree;
    vc::Mounted m = vc::render::montaje::mount(tree, std::move(v));
    return measure_sig_of(m.nodes[0]);
  };
  const auto base = sig(nullptr);
  ASSERT_TRUE(base.has_value());
  EXPECT_EQ(base, sig(nullptr)) << "deterministic";
  // Zero and no value are different answers: a node without text has the signature 0, which can
  // match that of the next frame, while nullopt is reserved for texts with spans.
  EXPECT_EQ(measure_sig_of(vc::MountedNode{}), 0U);
  EXPECT_EQ(sig([](vc::TextSpec& t) { t.runs = std::vector<vistral_text::ColorRun>{}; }), 0U);
  // Even an empty list of spans takes the signature away: it is the presence of the list that
  // counts, not its content.
  EXPECT_EQ(sig([](vc::TextSpec& t) { t.spans = std::vector<vistral_text::TextSpan>{}; }),
            std::nullopt);
  struct Case {
    const char* name;
    std::function<void(vc::TextSpec&)> change;
    // Whether the signature must equal that of the unchanged label. The content case swaps one
    // letter and keeps the length, so a signature built on length alone would fail it.
    bool same;
  };
  const Case cases[] = {
      {"content", [](vc::TextSpec& t) { t.content = "hello worle"; }, false},
      {"size", [](vc::TextSpec& t) { t.size = 14.5F; }, false},
      {"weight", [](vc::TextSpec& t) { t.weight = 500; }, false},
      {"line height", [](vc::TextSpec& t) { t.line_height = 1.3F; }, false},
      {"align", [](vc::TextSpec& t) { t.align = vistral_text::TextAlign::End; }, false},
      {"italic", [](vc::TextSpec& t) { t.italic = true; }, false},
      {"ellipsis", [](vc::TextSpec& t) { t.ellipsis = true; }, false},
      {"max lines", [](vc::TextSpec& t) { t.max_lines = 2; }, false},
      {"family", [](vc::TextSpec& t) { t.family = "DejaVu Sans"; }, false},
      {"letter spacing", [](vc::TextSpec& t) { t.letter_spacing = 0.5F; }, false},
      {"word spacing", [](vc::TextSpec& t) { t.word_spacing = 0.5F; }, false},
      {"no wrap", [](vc::TextSpec& t) { t.no_wrap = true; }, false},
      {"break anywhere", [](vc::TextSpec& t) { t.break_anywhere = true; }, false},
      {"path label", [](vc::TextSpec& t) { t.path_label = true; }, false},
      {"features", [](vc::TextSpec& t) { t.font_features = "tnum"; }, false},
      {"variations", [](vc::TextSpec& t) { t.font_variations = "wght=500"; }, false},
      {"width", [](vc::TextSpec& t) { t.width = 90; }, false},
      {"colour", [](vc::TextSpec& t) { t.colour = kRed; }, true},
      {"underline", [](vc::TextSpec& t) { t.underline = true; }, true},
      {"strikethrough", [](vc::TextSpec& t) { t.strikethrough = true; }, true},
  };
  for (const Case& c : cases) EXPECT_EQ(sig(c.change) == base, c.same) << c.name;
}

}  // namespace
