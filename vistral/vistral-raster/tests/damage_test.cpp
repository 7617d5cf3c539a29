// Drawing only where two scenes differ, onto the picture of the first: the texels must be those of
// drawing the second whole, byte for byte, for every kind of item, clip, transform and layer.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <variant>
#include <vector>

#include "raster_support.hpp"

using namespace vistral_raster;

namespace damage_property {

// The generator's coordinates are written for this size. It has 6912 pixels, so the limit of half
// the surface checked below is 3456.
constexpr std::uint32_t kW = 96;
constexpr std::uint32_t kH = 72;

// One item of a scene: a fill, a stroke, a glyph run or a blurred shape; a group is a layer with
// the items it holds.
struct Node {
  // Not all fields count for every kind: paint reads only run for text, and for a group it uses
  // shape as the clip. A Text node must have run set, because it is dereferenced without a check.
  enum class Kind { Fill, Stroke, Text, Blur, Group } kind = Kind::Fill;
  Affine transform;
  Shape shape = Rect{0, 0, 1, 1};
  Brush brush = Color{};
  std::optional<Affine> brush_transform;
  FillRule rule = FillRule::NonZero;
  Stroke stroke;
  std::optional<GlyphRun> run;
  // Group.
  BlendMode blend;
  float alpha = 1.0F;
  bool mask = false;
  std::vector<Node> children;
};

// Makes random scenes and edits from a single engine, so the seed fixes the sequence. One more or
// one fewer draw changes every case after it. The standard does not fix the real distribution's
// algorithm or the order of function arguments, so another toolchain may see other cases.
class Gen {
 public:
  explicit Gen(std::uint32_t seed) : rng_(seed) {}

  // n must be positive, since it is the divisor.
  int pick(int n) { return static_cast<int>(rng_() % static_cast<std::uint32_t>(n)); }
  // True about once in the given number of calls.
  bool chance(int in) { return pick(in) == 0; }
  double real(double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(rng_); }
  double coord(double lo, double hi) {
    // Whole, half and free coordinates: pixel-aligned items are the common ones.
    const double v = real(lo, hi);
    switch (pick(3)) {
      case 0: return std::floor(v);
      case 1: return std::floor(v) + 0.5;
      default: return v;
    }
  }

  Color colour() {
    const float a = chance(3) ? 1.0F : static_cast<float>(real(0.05, 1.0));
    return {static_cast<float>(real(0, 1)), static_cast<float>(real(0, 1)), static_cast<float>(real(0, 1)), a};
  }

  Affine transform() {
    // Three of the seven outcomes fall to the identity.
    switch (pick(7)) {
      case 0: return Affine::translate(coord(-10, 10), coord(-10, 10));
      case 1: return Affine::translate(coord(0, 40), coord(0, 30)) * Affine::scale(real(0.5, 2.0));
      // Turns about (48, 36), the middle of the surface, so that items are not swung out of it by
      // the rotation alone.
      case 2: return Affine::translate(48, 36) * Affine::rotate(real(-1.0, 1.0)) * Affine::translate(-48, -36);
      case 3: return Affine::translate(20, 10) * Affine::skew(real(-0.4, 0.4), 0.0);
      default: return Affine::identity();
    }
  }

  Shape shape() {
    // Positions begin at -8 and may end beyond the far edges, so some items are cut by the
    // surface.
    const double x = coord(-8, 90), y = coord(-8, 66), w = coord(1, 20), h = coord(1, 14);
    switch (pick(7)) {
      case 0: return RoundedRect{Rect{x, y, x + w, y + h}, RoundedRectRadii::all(real(0, 8))};
      case 1: return Circle{Point{x, y}, real(1, 10)};
      case 2: return Ellipse{Point{x, y}, real(1, 10), real(1, 6), real(0, 3)};
      case 3: return Line{Point{x, y}, Point{x + w, y + h}};
      case 4: {
        BezPath p;
        p.move_to({x, y});
        p.curve_to({x + w, y - h}, {x - w, y + 2 * h}, {x + w, y + h});
        p.quad_to({x + 2 * w, y}, {x + w / 2, y - h / 2});
        // About a third of the paths stay open.
        if (!chance(3)) p.close_path();
        return p;
      }
      default: return Rect{x, y, x + w, y + h};
    }
  }

  Image image() {
    // Built once and then handed out again, because Image::create gives a new identity each time:
    // all image brushes from one generator carry the same image.
    if (!image_) {
      std::vector<std::uint8_t> px(8 * 6 * 4);
      for (auto& b : px) b = static_cast<std::uint8_t>(rng_());
      // The 8 × 6 × 4 = 192 bytes match what create asks for, so the result can be dereferenced.
      image_ = std::make_shared<Image>(*Image::create(8, 6, ImageFormat::Rgba8, ImageAlphaType::Alpha, std::move(px)));
    }
    return *image_;
  }

  Brush brush() {
    // Ten of the fourteen outcomes are solid colours; each gradient and the image brush gets one.
    switch (pick(14)) {
      case 0: {
        Gradient g;
        g.kind = LinearGradient{{coord(0, 96), coord(0, 72)}, {coord(0, 96), coord(0, 72)}};
        g.extend = static_cast<Extend>(pick(3));
        // The middle stop lies between 0.2 and 0.8, which keeps the offsets rising.
        g.stops = {{0.0F, colour()}, {static_cast<float>(real(0.2, 0.8)), colour()}, {1.0F, colour()}};
        return g;
      }
      case 1: {
        Gradient g;
        g.kind = RadialGradient{{coord(0, 96), coord(0, 72)}, 2.0F, {coord(0, 96), coord(0, 72)},
                                static_cast<float>(real(10, 50))};
        g.stops = {{0.0F, colour()}, {1.0F, colour()}};
        return g;
      }
      case 2: {
        Gradient g;
        g.kind = SweepGradient{{coord(0, 96), coord(0, 72)}, 0.0F, static_cast<float>(real(1, 6.28))};
        g.extend = static_cast<Extend>(pick(3));
        g.stops = {{0.0F, colour()}, {1.0F, colour()}};
        return g;
      }
      case 3: {
        ImageBrush b{image()};
        b.x_extend = static_cast<Extend>(pick(3));
        b.quality = static_cast<ImageQuality>(pick(3));
        b.alpha = chance(2) ? 1.0F : static_cast<float>(real(0.2, 0.9));
        return b;
      }
      default: return colour();
    }
  }

  GlyphRun run() {
    GlyphRun r{raster_test::dejavu()};
    r.font_size = static_cast<float>(real(6, 16));
    r.transform = chance(3) ? transform() : Affine::identity();
    if (chance(6)) r.glyph_transform = Affine::skew(0.3, 0.0);
    r.hint = chance(2);
    r.brush = chance(4) ? brush() : Brush{colour()};
    if (chance(6)) r.style = Stroke{real(0.5, 2.0)};
    // Comes after font_size is set, because the glyph spacing depends on it.
    text(r);
    return r;
  }

  // Replaces the glyphs and leaves the font, size and brush alone, so edit can use it to change a
  // text in place.
  void text(GlyphRun& r) {
    static const char32_t kLetters[] = U"AgjWy.fQ|";
    float x = static_cast<float>(coord(-10, 80));
    const float y = static_cast<float>(coord(5, 75));
    r.glyphs.clear();
    for (int n = 1 + pick(6); n > 0; --n) {
      // The 9 is the number of characters in kLetters and has to change with it.
      r.glyphs.push_back({raster_test::dejavu_glyph(kLetters[pick(9)]), x, y});
      // A fixed advance instead of the font's own: at size 10 the glyphs are 6 units apart.
      x += r.font_size * 0.6F;
    }
  }

  Stroke stroke() {
    Stroke s;
    s.width = chance(4) ? 1.0 : real(0.3, 7.0);
    s.join = static_cast<Join>(pick(3));
    // Half the strokes have a limit of 4. Without dashes those are encoded with no extra
    // parameters, so both encodings occur.
    s.miter_limit = chance(2) ? 4.0 : real(1.0, 10.0);
    s.start_cap = static_cast<Cap>(pick(3));
    s.end_cap = chance(2) ? s.start_cap : static_cast<Cap>(pick(3));
    if (chance(4)) {
      s.dash_pattern = {real(1, 6), real(1, 4)};
      s.dash_offset = real(0, 3);
    }
    return s;
  }

  Node node(int depth) {
    Node n;
    // Groups are the outcomes 10 and 11, possible only at depths 0 and 1. That ends the recursion
    // at two nested layers.
    const int k = pick(depth < 2 ? 12 : 10);
    if (k >= 10) {
      n.kind = Node::Kind::Group;
      n.transform = transform();
      // One clip in three is a large rectangle, so that a good part of the children stays visible.
      n.shape = chance(3) ? Shape{Rect{coord(0, 30), coord(0, 20), coord(50, 96), coord(40, 72)}} : shape();
      n.alpha = chance(2) ? 1.0F : static_cast<float>(real(0.2, 0.95));
      // Starts at 1, since 0 would leave the mix as it is.
      if (chance(4)) n.blend.mix = static_cast<Mix>(1 + pick(15));
      if (chance(5)) n.blend.compose = static_cast<Compose>(pick(14));
      n.mask = chance(12);
      for (int c = 1 + pick(4); c > 0; --c) n.children.push_back(node(depth + 1));
      return n;
    }
    n.transform = transform();
    n.shape = shape();
    n.brush = brush();
    // Left out for solid colours, where the encoder ignores it.
    if (!std::holds_alternative<Color>(n.brush) && chance(3)) n.brush_transform = Affine::scale(real(0.5, 2));
    n.rule = chance(3) ? FillRule::EvenOdd : FillRule::NonZero;
    // Out of ten, four are fills, three strokes and two texts; the last is a blur one time in
    // three and otherwise a fill.
    if (k < 4) {
      n.kind = Node::Kind::Fill;
    } else if (k < 7) {
      n.kind = Node::Kind::Stroke;
      n.stroke = stroke();
    } else if (k < 9) {
      n.kind = Node::Kind::Text;
      n.run = run();
    } else {
      n.kind = chance(3) ? Node::Kind::Blur : Node::Kind::Fill;
    }
    return n;
  }

  std::vector<Node> scene() {
    std::vector<Node> out;
    for (int c = 1 + pick(14); c > 0; --c) out.push_back(node(0));
    return out;
  }

  // One random list of nodes somewhere in the tree (the top level or a group's children).
  std::vector<Node>& some_list(std::vector<Node>& top) {
    // Pointers into the tree; they hold because nothing is inserted or removed before the choice
    // is made.
    std::vector<std::vector<Node>*> lists{&top};
    const std::function<void(std::vector<Node>&)> walk = [&](std::vector<Node>& l) {
      for (Node& n : l)
        if (n.kind == Node::Kind::Group) {
          lists.push_back(&n.children);
          walk(n.children);
        }
    };
    walk(top);
    return *lists[static_cast<std::size_t>(pick(static_cast<int>(lists.size())))];
  }

  // Moves, recolours, adds, removes or reorders one item, or changes a text; returns the kind.
  int edit(std::vector<Node>& top) {
    std::vector<Node>& list = some_list(top);
    // An empty list can only be added to; the other edits index into it.
    const int kind = list.empty() ? 2 : pick(6);
    const std::size_t at = list.empty() ? 0 : static_cast<std::size_t>(pick(static_cast<int>(list.size())));
    switch (kind) {
      case 0: {  // move
        Node& n = list[at];
        // Applied on the outside, so the shift is in surface units whatever the item's own
        // transform. For a group it moves only the clip, as the children carry their own
        // transforms.
        n.transform = Affine::translate(chance(2) ? 1.0 : coord(-6, 6), chance(2) ? 0.0 : coord(-6, 6)) * n.transform;
        // Text is drawn by the run's transform and not the node's, so the run has to move as well.
        if (n.kind == Node::Kind::Text) n.run->transform = Affine::translate(0, 1) * n.run->transform;
        break;
      }
      case 1: {  // recolour
        Node& n = list[at];
        if (n.kind == Node::Kind::Text) n.run->brush = colour();
        else if (n.kind == Node::Kind::Group) n.alpha = static_cast<float>(real(0.1, 1.0));
        else n.brush = colour();
        break;
      }
      case 2:  // add
        list.insert(list.begin() + static_cast<std::ptrdiff_t>(list.empty() ? 0 : pick(static_cast<int>(list.size()) + 1)),
                    node(2));
        break;
      case 3:  // remove
        list.erase(list.begin() + static_cast<std::ptrdiff_t>(at));
        break;
      case 4:  // reorder
        // Swaps with the next item, the last with the first. A list of one stays as it is, and the
        // edit then changes nothing.
        if (list.size() > 1) std::swap(list[at], list[(at + 1) % list.size()]);
        break;
      default: {  // text
        // Takes the first text in the list, not the item chosen above; without one, the chosen
        // item moves down by one.
        for (Node& n : list)
          if (n.kind == Node::Kind::Text) {
            text(*n.run);
            return kind;
          }
        list[at].transform = Affine::translate(0, 1) * list[at].transform;
        break;
      }
    }
    return kind;
  }

 private:
  std::mt19937 rng_;
  std::shared_ptr<Image> image_;
};

// Draws the nodes in order, so later ones lie on top. Groups recurse between their push and pop,
// which leaves no layer open at the end.
void paint(Scene& s, const std::vector<Node>& nodes) {
  for (const Node& n : nodes) {
    switch (n.kind) {
      case Node::Kind::Fill: s.fill(n.rule, n.transform, n.brush, n.brush_transform, n.shape); break;
      case Node::Kind::Stroke: s.stroke(n.stroke, n.transform, n.brush, n.brush_transform, n.shape); break;
      case Node::Kind::Text: s.draw_glyphs(*n.run); break;
      case Node::Kind::Blur:
        // The rectangle is the same for all blurs, so they differ by transform and colour. A
        // gradient or image brush is replaced by the default colour.
        s.draw_blurred_rounded_rect(n.transform, Rect{20, 15, 60, 45}, std::get_if<Color>(&n.brush) ? std::get<Color>(n.brush) : Color{},
                                    4.0, 3.0);
        break;
      case Node::Kind::Group:
        if (n.mask) {
          // A mask has no blend modes of its own, so the node's are ignored here.
          s.push_luminance_mask_layer(n.alpha, n.transform, n.shape);
        } else {
          s.push_layer(n.blend, n.alpha, n.transform, n.shape);
        }
        paint(s, n.children);
        s.pop_layer();
        break;
    }
  }
}

Scene scene_of(const std::vector<Node>& nodes) {
  Scene s;
  paint(s, nodes);
  return s;
}

// Gives position and both values, channel by channel, for the first six differing texels, then the
// total. Both textures must be kW wide and equally large.
std::string first_difference(const Texture& a, const Texture& b) {
  std::string out;
  int count = 0;
  for (std::size_t i = 0; i < a.pixels.size(); i += 4)
    if (std::memcmp(&a.pixels[i], &b.pixels[i], 4) != 0) {
      const auto texel = static_cast<std::uint32_t>(i / 4);
      // The count goes up for every difference, also after the list is full.
      if (count++ < 6) {
        out += "(" + std::to_string(texel % kW) + ", " + std::to_string(texel / kW) + ") ";
        for (int k = 0; k < 4; ++k) out += std::to_string(a.pixels[i + k]) + "/" + std::to_string(b.pixels[i + k]) + " ";
      }
    }
  return out + " [" + std::to_string(count) + " texels]";
}

TEST(Damage, PartialRepaintIsTheWholeRepaint) {
  auto renderer = Renderer::create();
  ASSERT_TRUE(renderer.has_value());
  Gen gen(20261215);
  const BaseColor bases[] = {{0, 0, 0, 1}, {1, 1, 1, 1}, {0.2F, 0.4F, 0.6F, 0.5F}, {0, 0, 0, 0}};
  int partial = 0;
  int nothing = 0;
  constexpr int kCases = 1200;
  for (int i = 0; i < kCases; ++i) {
    std::vector<Node> nodes = gen.scene();
    const Scene before = scene_of(nodes);
    // Changes nodes in place, which is why the first scene had to be encoded before it.
    const int edit = gen.edit(nodes);
    const Scene after = scene_of(nodes);
    const BaseColor base = bases[i % 4];

    Texture kept = Texture::create(kW, kH);
    // This picture of the first scene is later painted over in part, while the one below is the
    // reference.
    ASSERT_TRUE(renderer->render_to_view(before, kept.view(), kW, kH, base).has_value());
    Texture whole = Texture::create(kW, kH);
    ASSERT_TRUE(renderer->render_to_view(after, whole.view(), kW, kH, base).has_value());

    const auto area = renderer->changed_area(before, after, kW, kH);
    // No value means that no partial repaint is offered, so there is nothing to compare. An empty
    // list is different: it says that nothing changed, and that is still checked.
    if (!area) continue;
    std::int64_t pixels = 0;
    for (std::size_t a = 0; a < area->size(); ++a) {
      const PixelRect& r = (*area)[a];
      ASSERT_TRUE(r.x0 >= 0 && r.y0 >= 0 && r.x1 <= int(kW) && r.y1 <= int(kH) && r.x0 < r.x1 && r.y0 < r.y1);
      for (std::size_t b = a + 1; b < area->size(); ++b) {
        const PixelRect& o = (*area)[b];
        // Two rectangles are apart if one ends before the other begins on either axis.
        ASSERT_TRUE(r.x1 <= o.x0 || o.x1 <= r.x0 || r.y1 <= o.y0 || o.y1 <= r.y0) << "rectangles overlap, case " << i;
      }
      pixels += r.area();
    }
    ASSERT_LE(pixels, std::int64_t{kW} * kH / 2);
    if (area->empty()) ++nothing;
    ++partial;
    ASSERT_TRUE(renderer->render_area_to_view(after, kept.view(), kW, kH, base, *area).has_value());
    // Compares the whole surface, so it catches a wrong texel inside the area as well as a change
    // the area left out.
    if (kept.pixels == whole.pixels) continue;
    FAIL() << "case " << i << " (edit " << edit << ", " << area->size() << " rectangles, first at "
           << ((*area).empty() ? std::string("-") : std::to_string((*area)[0].x0) + "," + std::to_string((*area)[0].y0) +
                                                        "-" + std::to_string((*area)[0].x1) + "," +
                                                        std::to_string((*area)[0].y1))
           << ") differs first at " << first_difference(kept, whole)
           << "; pictures: " << raster_test::save_png(kept, "partial").string() << ", "
           << raster_test::save_png(whole, "whole").string();
  }
  // Several hundred edits are drawn in part (the rest change more than half of this small
  // surface, a layer, or something near a gradient, image or blur); a few change nothing.
  EXPECT_GT(partial, kCases / 4);
  // At the least allowed number of partial cases, just over 300, fewer than about 75 may be empty;
  // otherwise the comparison would prove little.
  EXPECT_LT(nothing, partial / 4);
}

// What the area is for edits whose answer is known.
TEST(Damage, AreaOfKnownEdits) {
  auto renderer = Renderer::create();
  ASSERT_TRUE(renderer.has_value());
  const Color grey{0.5F, 0.5F, 0.5F, 1.0F};
  const Color red{1.0F, 0.0F, 0.0F, 1.0F};
  // Returns a painter that owns its list, so the cases can keep it after the arguments are gone.
  const auto rects = [](std::vector<std::pair<Rect, Color>> list) {
    return [list = std::move(list)](Scene& s) {
      for (const auto& [r, c] : list) s.fill(FillRule::NonZero, Affine{}, c, std::nullopt, r);
    };
  };
  const auto gradient = [](Scene& s) {
    Gradient g;
    g.kind = LinearGradient{{0, 0}, {10, 0}};
    g.stops = {{0.0F, Color{0, 0, 0, 1}}, {1.0F, Color{1, 1, 1, 1}}};
    s.fill(FillRule::NonZero, Affine{}, g, std::nullopt, Rect{40, 40, 50, 50});
  };
  struct Case {
    const char* name;
    std::function<void(Scene&)> before, after;
    // No value expects the whole surface to be drawn again, an empty list expects no change.
    std::optional<std::vector<PixelRect>> area;
  };
  // Covers the whole surface, so recolouring it changes far more than half.
  const auto background = rects({{Rect{0, 0, 96, 72}, grey}});
  // An area covers both the old and the new place. The rectangle moved from rows 10–20 to 11–21
  // spans (10, 10) to (20, 21), and a pixel on each side makes it (9, 9) to (21, 22).
  const std::vector<Case> cases = {
      {"same scene", rects({{Rect{10, 10, 20, 20}, red}}), rects({{Rect{10, 10, 20, 20}, red}}),
       std::vector<PixelRect>{}},
      // A pixel more on every side: Cairo may round an edge into the next pixel.
      {"rectangle moved down by one", rects({{Rect{10, 10, 20, 20}, red}}), rects({{Rect{10, 11, 20, 21}, red}}),
       std::vector<PixelRect>{{9, 9, 21, 22}}},
      {"far apart rectangles stay apart", rects({{Rect{2, 2, 4, 4}, red}, {Rect{80, 60, 82, 62}, red}}),
       rects({{Rect{2, 2, 4, 4}, grey}, {Rect{80, 60, 82, 62}, grey}}),
       std::vector<PixelRect>{{1, 1, 5, 5}, {79, 59, 83, 63}}},
      {"recoloured background", background, rects({{Rect{0, 0, 96, 72}, red}}), std::nullopt},
      {"layer clip changed",
       [](Scene& s) {
         s.push_layer(BlendMode{}, 1.0F, Affine{}, Rect{0, 0, 50, 50});
         s.pop_layer();
       },
       [](Scene& s) {
         // One unit wider than before, with nothing inside the layer in either scene.
         s.push_layer(BlendMode{}, 1.0F, Affine{}, Rect{0, 0, 51, 50});
         s.pop_layer();
       },
       std::nullopt},
      {"change next to a gradient",
       [&](Scene& s) {
         gradient(s);
         // Lies within the gradient's square from 40 to 50; the case further down uses 5 to 7,
         // well clear of it.
         s.fill(FillRule::NonZero, Affine{}, red, std::nullopt, Rect{45, 45, 47, 47});
       },
       [&](Scene& s) {
         gradient(s);
         s.fill(FillRule::NonZero, Affine{}, grey, std::nullopt, Rect{45, 45, 47, 47});
       },
       std::nullopt},
      {"change away from a gradient",
       [&](Scene& s) {
         gradient(s);
         s.fill(FillRule::NonZero, Affine{}, red, std::nullopt, Rect{5, 5, 7, 7});
       },
       [&](Scene& s) {
         gradient(s);
         s.fill(FillRule::NonZero, Affine{}, grey, std::nullopt, Rect{5, 5, 7, 7});
       },
       std::vector<PixelRect>{{4, 4, 8, 8}}},
      // The circle's edge would be cut by the rectangle's area: the area takes all of it.
      {"circle under a changed rectangle",
       [&](Scene& s) {
         // Spans 20 to 40 on both axes, which with the extra pixel gives the expected 19 to 41,
         // although only 25 to 27 is recoloured.
         s.fill(FillRule::NonZero, Affine{}, grey, std::nullopt, Circle{{30, 30}, 10});
         s.fill(FillRule::NonZero, Affine{}, red, std::nullopt, Rect{25, 25, 27, 27});
       },
       [&](Scene& s) {
         s.fill(FillRule::NonZero, Affine{}, grey, std::nullopt, Circle{{30, 30}, 10});
         s.fill(FillRule::NonZero, Affine{}, grey, std::nullopt, Rect{25, 25, 27, 27});
       },
       std::vector<PixelRect>{{19, 19, 41, 41}}},
  };
  for (const Case& c : cases) {
    Scene before, after;
    c.before(before);
    c.after(after);
    // Compares optional lists, so no value and an empty list are told apart, and the order of the
    // rectangles matters too.
    EXPECT_EQ(renderer->changed_area(before, after, kW, kH), c.area) << c.name;
  }
}

}  // namespace damage_property
