// The encoded streams of recorded scenes.
#include <gtest/gtest.h>

#include <bit>

#include "raster_support.hpp"
#include "vistral_raster/huella.hpp"

using namespace vistral_raster;

namespace {
// Records small scenes and checks the streams and counters they leave in their `Encoding`. Some
// tests spell out the expected tags, data words and counts; others record the same drawing along
// two routes and require equal streams or an equal `huella_escena`. The order of recording
// matters, since a transform or style is written only when it changes and patches point into the
// draw data by offset. One test records nothing and checks instead how images are created and told
// apart.
const Affine kId{};
// The streams keep floats as raw 32-bit words, so a word must be reinterpreted, not converted. The
// tests compare the results exactly, which works because the chosen values have exact float forms.
float f(std::uint32_t w) { return std::bit_cast<float>(w); }
}  // namespace

TEST(SceneEncoding, FillOfARect) {
  Scene s;
  s.fill(FillRule::EvenOdd, Affine::translate(2, 3), Color{0.25f, 0.5f, 0.75f, 1.0f}, std::nullopt, Rect{0, 0, 4, 5});
  const Encoding& e = s.encoding();
  // The transform and the style come ahead of the outline they apply to, and a path-end tag
  // follows the close.
  EXPECT_EQ(e.path_tags, (std::vector<std::uint8_t>{path_tag::kTransform, path_tag::kStyle, path_tag::kMoveTo,
                                                    path_tag::kLineTo, path_tag::kLineTo, path_tag::kLineTo,
                                                    path_tag::kClose, path_tag::kPathEnd}));
  // Four points of two words each; the close adds no data. Word 2 is the x of the second point,
  // the corner (4, 0).
  ASSERT_EQ(e.path_data.size(), 8u);
  EXPECT_EQ(f(e.path_data[2]), 4.0f);
  EXPECT_EQ(e.draw_tags, (std::vector<std::uint32_t>{draw_tag::kColor}));
  EXPECT_EQ(f(e.draw_data[1]), 0.5f);
  ASSERT_EQ(e.transforms.size(), 1u);
  EXPECT_EQ(e.transforms[0].m, (std::array<float, 6>{1, 0, 0, 1, 2, 3}));
  ASSERT_EQ(e.styles.size(), 1u);
  EXPECT_EQ(e.styles[0].flags, style_word::kEvenOdd);
  EXPECT_EQ(e.counters.paths, 1u);
  // Three line-tos and the closing edge make four segments; the move-to counts for none.
  EXPECT_EQ(e.counters.path_segments, 4u);
}

TEST(SceneEncoding, TransformsAndStylesOnlyWhenTheyChange) {
  Scene s;
  for (int i = 0; i < 3; ++i) s.fill(FillRule::NonZero, kId, Color{}, std::nullopt, Rect{0, 0, 1, 1});
  // Three fills with the same transform and rule share one entry in each stream. The stroke below
  // keeps the transform, so only the style list grows, from 1 to 2.
  EXPECT_EQ(s.encoding().transforms.size(), 1u);
  EXPECT_EQ(s.encoding().styles.size(), 1u);
  s.stroke(Stroke{.width = 2}, kId, Color{}, std::nullopt, Line{});
  EXPECT_EQ(s.encoding().transforms.size(), 1u);
  ASSERT_EQ(s.encoding().styles.size(), 2u);
  // Masked, because the style word may carry other bits beside the stroke flag.
  EXPECT_EQ(s.encoding().styles[1].flags & style_word::kStroke, style_word::kStroke);
  EXPECT_EQ(f(s.encoding().styles[1].width_bits), 2.0f);
}

TEST(SceneEncoding, LayersCountClipsAndIgnoreStrayPops) {
  Scene s;
  // A pop with no layer open must write nothing; a stray draw tag here would unbalance the clips.
  s.pop_layer();
  EXPECT_TRUE(s.encoding().draw_tags.empty());
  s.push_layer({Mix::Screen, Compose::Xor}, 0.5f, kId, Rect{0, 0, 1, 1});
  EXPECT_EQ(s.encoding().counters.open_clips, 1u);
  // The first draw word of a layer packs the blend: the mix in the low bits and the compose mode
  // from bit 8 up.
  EXPECT_EQ(s.encoding().draw_data[0], static_cast<std::uint32_t>(Mix::Screen) |
                                           (static_cast<std::uint32_t>(Compose::Xor) << 8));
  s.push_luminance_mask_layer(1.0f, kId, Rect{});
  s.pop_layer();
  s.pop_layer();
  // Two layers are open at this point, so the third pop finds none. Two pushes and two effective
  // pops give 4 clips, and the open count stops at 0 instead of wrapping below it.
  s.pop_layer();
  EXPECT_EQ(s.encoding().counters.clips, 4u);
  EXPECT_EQ(s.encoding().counters.open_clips, 0u);
  EXPECT_NE(s.encoding().counters.flags & scene_flag::kLuminanceMask, 0u);
}

TEST(SceneEncoding, AppendShiftsIndicesAndTransforms) {
  const Image img = *Image::create(1, 1, ImageFormat::Rgba8, ImageAlphaType::Alpha, {0, 0, 0, 255});
  // The fragment holds three patches in order: the gradient's ramp, the image and the glyph run.
  // The receiving scene already has one ramp patch with two stops, so after the append the
  // fragment's patches sit at 1, 2 and 3 and its ramp's stops start at 2.
  Scene frag;
  frag.fill(FillRule::NonZero, Affine::translate(1, 0), Gradient{LinearGradient{{0, 0}, {1, 0}}, Extend::Pad,
                                                                {{0.0f, Color{}}, {1.0f, Color{1, 1, 1, 1}}}},
            std::nullopt, Rect{0, 0, 1, 1});
  frag.draw_image(ImageBrush{img}, kId);
  frag.draw_glyphs(GlyphRun{.font = raster_test::dejavu(), .transform = Affine::translate(0, 5), .glyphs = {{1, 0, 0}}});
  Scene s;
  s.fill(FillRule::NonZero, kId, Gradient{LinearGradient{{0, 0}, {1, 0}}, Extend::Pad,
                                          {{0.0f, Color{}}, {1.0f, Color{1, 1, 1, 1}}}},
         std::nullopt, Rect{0, 0, 1, 1});
  s.append(frag, Affine::translate(100, 0));
  const Encoding& e = s.encoding();
  ASSERT_EQ(e.resources.patches.size(), 4u);
  const auto& ramp = std::get<RampPatch>(e.resources.patches[1]);
  EXPECT_EQ(ramp.stops_start, 2u);
  // Two shifts must agree here: the offset is moved past the receiver's draw data, and the word
  // found there is moved past its patches, from 0 to 1.
  EXPECT_EQ(e.draw_data[ramp.draw_data_offset], 1u);  // its own patch index, moved
  const auto& ip = std::get<ImagePatch>(e.resources.patches[2]);
  EXPECT_EQ(e.draw_data[ip.draw_data_offset], 2u);
  // The receiver had no glyph runs, so the run index stays 0 although the patch itself moved to 3.
  // Each index shifts by the length of its own list.
  EXPECT_EQ(std::get<GlyphRunPatch>(e.resources.patches[3]).run_index, 0u);
  // Entry 0 is the receiver's identity. The fragment's translation by 1 is combined with the
  // append's 100, giving 101.
  EXPECT_EQ(e.transforms[1].m[4], 101.0f);
  // A glyph run carries its own transform outside the transform stream, so append must adjust it
  // as well: (0, 5) becomes (100, 5).
  EXPECT_EQ(e.resources.glyph_runs[0].transform.m[4], 100.0f);
  EXPECT_EQ(e.resources.glyph_runs[0].transform.m[5], 5.0f);
  // One path from the receiver and two from the fragment, its fill and its image. The glyph run
  // adds none to this count.
  EXPECT_EQ(e.counters.paths, 3u);
  // Appending without a transform keeps the fragment's coordinates.
  Scene plain;
  plain.append(frag);
  EXPECT_EQ(huella::huella_escena(plain), huella::huella_escena(frag));
}

// A gradient with one stop or with none has nothing to interpolate, so it is encoded as a plain
// colour and must leave no ramp patch behind.
TEST(SceneEncoding, DegenerateGradientsAreSolid) {
  Scene s;
  s.fill(FillRule::NonZero, kId, Gradient{LinearGradient{}, Extend::Pad, {{0.3f, Color{0, 1, 0, 1}}}}, std::nullopt,
         Rect{0, 0, 1, 1});
  s.fill(FillRule::NonZero, kId, Gradient{}, std::nullopt, Rect{0, 0, 1, 1});
  EXPECT_EQ(s.encoding().draw_tags, (std::vector<std::uint32_t>{draw_tag::kColor, draw_tag::kColor}));
  EXPECT_TRUE(s.encoding().resources.patches.empty());
}

TEST(Images, CreationChecksTheBytes) {
  // 2·2 pixels of 4 bytes need 16, so 15 is refused. A zero width is refused on its own account,
  // even though an empty buffer would match its size.
  EXPECT_FALSE(Image::create(2, 2, ImageFormat::Rgba8, ImageAlphaType::Alpha, std::vector<std::uint8_t>(15)).has_value());
  EXPECT_FALSE(Image::create(0, 2, ImageFormat::Rgba8, ImageAlphaType::Alpha, {}).has_value());
  auto err = Image::create(2, 2, ImageFormat::Rgba8, ImageAlphaType::Alpha, std::vector<std::uint8_t>(3));
  EXPECT_EQ(err.error().to_string(), "image of 2×2 needs 16 bytes, got 3");
  auto a = Image::create(2, 2, ImageFormat::Rgba8, ImageAlphaType::Alpha, std::vector<std::uint8_t>(16));
  auto b = Image::create(2, 2, ImageFormat::Rgba8, ImageAlphaType::Alpha, std::vector<std::uint8_t>(16));
  ASSERT_TRUE(a && b);
  // Identity belongs to the creation, not to the contents: two images with the same size and bytes
  // get different ids and compare unequal.
  EXPECT_NE(a->id(), b->id());
  EXPECT_FALSE(*a == *b);
}

TEST(SceneEncoding, AppendingASceneToItselfDoublesIt) {
  Scene s;
  s.fill(FillRule::NonZero, kId, Color{}, std::nullopt, Rect{0, 0, 1, 1});
  s.draw_glyphs(GlyphRun{.font = raster_test::dejavu(), .glyphs = {{1, 0, 0}}});
  // Taken as a number before the append, since the encoding it is read from is the one that grows.
  const std::size_t tags = s.encoding().draw_tags.size();
  // Source and target are the same streams. An append that read them while pushing could walk into
  // its own additions or use storage that has been reallocated.
  s.append(s, Affine::translate(5, 0));
  EXPECT_EQ(s.encoding().draw_tags.size(), 2 * tags);
  EXPECT_EQ(s.encoding().resources.glyph_runs.size(), 2u);
  EXPECT_EQ(s.encoding().resources.glyph_runs[1].transform.m[4], 5.0f);
}

TEST(SceneEncoding, EveryShapeIsEncodedAsItsElements) {
  // Rectangles, lines and paths take a shorter way into the streams than the other shapes: each
  // must come out as the same elements, in points and counts.
  BezPath path;
  path.move_to({1, 2});
  path.quad_to({3, 4}, {5, 6});
  path.curve_to({7, 8}, {9, 10}, {11, 12});
  path.line_to({13, 14});
  path.close_path();
  const std::vector<Shape> shapes = {Rect{1.5, 2.5, 7.25, 9.75}, Line{{-1, 2}, {30, 40.5}}, path,
                                     Circle{{5, 5}, 3}, RoundedRect{Rect{0, 0, 10, 6}, RoundedRectRadii::all(2)}};
  for (std::size_t i = 0; i < shapes.size(); ++i) {
    Scene direct;
    direct.fill(FillRule::NonZero, kId, Color{}, std::nullopt, shapes[i]);
    // Replays the shape's elements into a path of its own, so both scenes describe one outline and
    // differ only in the route by which it is encoded.
    BezPath as_path;
    for (const PathEl& el : shape_elements(shapes[i])) {
      switch (el.kind) {
        case PathEl::Kind::MoveTo: as_path.move_to(el.p[0]); break;
        case PathEl::Kind::LineTo: as_path.line_to(el.p[0]); break;
        case PathEl::Kind::QuadTo: as_path.quad_to(el.p[0], el.p[1]); break;
        case PathEl::Kind::CurveTo: as_path.curve_to(el.p[0], el.p[1], el.p[2]); break;
        case PathEl::Kind::ClosePath: as_path.close_path(); break;
      }
    }
    Scene via_elements;
    via_elements.fill(FillRule::NonZero, kId, Color{}, std::nullopt, as_path);
    EXPECT_EQ(direct.encoding().path_tags, via_elements.encoding().path_tags) << "shape " << i;
    EXPECT_EQ(direct.encoding().path_data, via_elements.encoding().path_data) << "shape " << i;
    EXPECT_EQ(direct.encoding().counters.path_segments, via_elements.encoding().counters.path_segments) << i;
  }
  Scene s;
  s.fill(FillRule::NonZero, kId, Color{}, std::nullopt, path);
  // The quad, the cubic, the line and the closing edge count one each, whatever their degree.
  EXPECT_EQ(s.encoding().counters.path_segments, 4u);
}

TEST(SceneEncoding, AResetSceneRecordsAsAFreshOne) {
  // Leaves its layer open on purpose: after two runs two clips are open, and `reset` has to bring
  // that count back to 0 along with emptying the streams.
  const auto draw = [](Scene& s) {
    s.fill(FillRule::EvenOdd, Affine::translate(2, 3), Color{0.25f, 0.5f, 0.75f, 1.0f}, std::nullopt,
           Rect{0, 0, 4, 5});
    s.stroke(Stroke{.width = 2}, kId, Color{1, 0, 0, 1}, std::nullopt, Line{{0, 0}, {8, 8}});
    s.push_layer(BlendMode{}, 0.5f, kId, Circle{{4, 4}, 4});
    s.fill(FillRule::NonZero, kId, Color{0, 1, 0, 1}, std::nullopt, Rect{1, 1, 2, 2});
  };
  Scene used;
  draw(used);
  draw(used);
  used.reset();
  EXPECT_TRUE(used.encoding().path_tags.empty());
  EXPECT_EQ(used.encoding().counters.open_clips, 0u);
  // The same recording after the reset must match a new scene stream by stream, so nothing
  // remembered from the earlier runs may leak into it.
  draw(used);
  Scene fresh;
  draw(fresh);
  EXPECT_EQ(used.encoding().path_tags, fresh.encoding().path_tags);
  EXPECT_EQ(used.encoding().path_data, fresh.encoding().path_data);
  EXPECT_EQ(used.encoding().draw_tags, fresh.encoding().draw_tags);
  EXPECT_EQ(used.encoding().draw_data, fresh.encoding().draw_data);
  EXPECT_EQ(used.encoding().transforms, fresh.encoding().transforms);
  EXPECT_EQ(used.encoding().styles, fresh.encoding().styles);
  EXPECT_EQ(used.encoding().counters.clips, fresh.encoding().counters.clips);
  EXPECT_EQ(used.encoding().counters.open_clips, fresh.encoding().counters.open_clips);
  EXPECT_EQ(huella::huella_escena(used), huella::huella_escena(fresh));
}
