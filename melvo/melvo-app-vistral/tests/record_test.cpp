/*
 * Checks the record view at three levels: the mapping between typed keys and MIDI pitches, the
 * painted keyboard, and the element tree with its header buttons. The mapping is called directly
 * with a key and an octave. The keyboard is painted into a scene, which is either checked for
 * being empty or turned into a small raster whose pixels are sampled at computed positions. The
 * body is built from a hand-filled model and read through nodes; clicks are checked by the message
 * they return, and no update is run.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <melvo_app_vistral/appmodel.hpp>
#include <melvo_app_vistral/record.hpp>
#include <vistral_raster/scene.hpp>
#include <vistral_widget_testing/inspect.hpp>
#include <vistral_widget_testing/paint.hpp>
#include <vistral_widget_testing/raster.hpp>

#include "paint_views_prueba.hpp"

namespace {

namespace rec = melvo_app_vistral::record;
using melvo_app_vistral::appmodel::KeyRecording;
using melvo_app_vistral::appmodel::Model;
using melvo_app_vistral::msg::Msg;
using vistral_widget_testing::Node;
using vistral_widget_testing::SmallRaster;

using paint_views_prueba::got;
using paint_views_prueba::premul;
using paint_views_prueba::theme;


TEST(RecordKeys, KeyToMidi) {
  struct Case {
    const char* key;
    std::int32_t octave;
    std::optional<std::uint8_t> want;
  };
  // The pitch is 12 × (octave + 1) plus the key's offset, so "z" (offset 0) at octave 4 gives 60
  // and "p" (28) gives 88. The result must lie in 0 … 127: at octave 8, "t" gives 108 + 19 = 127,
  // while "6" would be 128 and yields nothing, as does "z" at octave -2 (-12). Upper case counts
  // as lower case; empty, longer and unmapped names, such as a two-byte UTF-8 character, yield
  // nothing.
  for (const Case c : {Case{"z", 4, 60}, Case{"Z", 4, 60}, Case{"p", 4, 88}, Case{"s", 4, 61}, Case{"q", 4, 72},
                       Case{"zz", 4, std::nullopt}, Case{"", 4, std::nullopt}, Case{",", 4, std::nullopt},
                       Case{"z", -1, 0}, Case{"z", -2, std::nullopt}, Case{"z", 8, 108}, Case{"q", 8, 120},
                       Case{"t", 8, 127}, Case{"6", 8, std::nullopt}, Case{"u", 8, std::nullopt},
                       Case{"p", 8, std::nullopt}, Case{"\xC3\x9A", 4, std::nullopt}}) {
    EXPECT_EQ(rec::key_to_midi(c.key, c.octave), c.want) << '"' << c.key << "\" @" << c.octave;
  }
}

TEST(RecordKeys, LabelForMidiIsTheInverse) {
  EXPECT_EQ(rec::label_for_midi(60, 4), "z");
  EXPECT_EQ(rec::label_for_midi(88, 4), "p");
  EXPECT_EQ(rec::label_for_midi(89, 4), std::nullopt);
  EXPECT_EQ(rec::label_for_midi(59, 4), std::nullopt);
  // Keys in semitone order, so a key's position is its offset: z is 0, q is 12, p is 28. At octave
  // 8 the keys after "t" pass 127 and have no pitch, which is why the loop skips empty results.
  const std::string keys = "zsxdcvgbhnjmq2w3er5t6y7ui9o0p";
  for (std::int32_t octave = 0; octave <= 8; ++octave) {
    for (const char k : keys) {
      const auto pitch = rec::key_to_midi(std::string(1, k), octave);
      if (pitch) {
        EXPECT_EQ(rec::label_for_midi(*pitch, octave), std::string(1, k)) << k << " @" << octave;
      }
    }
  }
}

// Paints the keyboard from the origin with a fixed accent of 110, 140, 220; the lit colours
// expected below are derived from it.
vistral_raster::Scene keyboard(float w, float h, std::int32_t octave, std::vector<std::uint8_t> held) {
  vistral_raster::Scene scene;
  rec::paint_keyboard(scene, vistral_widget_testing::typesetter(), {0, 0, w, h}, octave, held, {110, 140, 220});
  return scene;
}

// The limit holds for each side on its own: 4 px in either width or height draws nothing, however
// long the other side is, and 5 × 5 already draws.
TEST(RecordKeyboard, SmallCanvasesDrawNothing) {
  EXPECT_TRUE(keyboard(300, 4, 4, {}).encoding().draw_tags.empty());
  EXPECT_TRUE(keyboard(4, 300, 4, {}).encoding().draw_tags.empty());
  EXPECT_FALSE(keyboard(5, 5, 4, {}).encoding().draw_tags.empty());
}

// The held pitches are C, C♯ and E at octave 4, so an unlit D lies between two lit white keys. The
// 15 white keys run from 60 to 84; pitches 86 and 87 can be typed at this octave but have no key
// in the drawing.
TEST(RecordKeyboard, KeysLightWhileHeld) {
  // 15 white keys of 20 px: width 24 + 300; keys 100 px high.
  const float w = 324.0f;
  const float h = 124.0f;
  const SmallRaster idle(keyboard(w, h, 4, {}), 324, 124);
  const SmallRaster held(keyboard(w, h, 4, {60, 61, 64}), 324, 124);
  held.save_png("held");
  // White key C (slot 0, x 12 … 31) low down, below its label and where no black key covers it.
  EXPECT_TRUE(idle.texel_near(20, 108, {228, 228, 234, 255}));
  // A lit white key is the accent at alpha 235, premultiplied; the tolerance of 3 absorbs
  // rounding.
  EXPECT_TRUE(held.texel_near(20, 108, premul(110, 140, 220, 235), 3));
  // D (slot 1) is not held; E (slot 2) is.
  EXPECT_TRUE(held.texel_near(40, 108, {228, 228, 234, 255}));
  EXPECT_TRUE(held.texel_near(60, 108, premul(110, 140, 220, 235), 3));
  // C♯: 12.4 px wide, centred on x = 32, 62 px high, in the accent × 0.8.
  EXPECT_TRUE(idle.texel_near(32, 30, {40, 42, 50, 255}));
  // 110, 140 and 220 times 0.8 give 88, 112 and 176, opaque.
  EXPECT_TRUE(held.texel_near(32, 30, {88, 112, 176, 255}, 3));
  EXPECT_TRUE(held.texel_near(40, 80, {228, 228, 234, 255}));  // D, below the black keys
  // The gap between white keys.
  EXPECT_FALSE(held.texel_near(31, 108, premul(110, 140, 220, 235), 3));

  // Pitches outside the drawn range (held at another octave) light nothing.
  EXPECT_EQ(keyboard(w, h, 4, {59, 86, 87, 100}).encoding().draw_data,
            keyboard(w, h, 4, {}).encoding().draw_data);
}

// The margins take 24 px of the height whatever it is, so 30 px leave keys of 6 px.
TEST(RecordKeyboard, ThirtyPixelsHighGivesSixPixelKeys) {
  const SmallRaster r(keyboard(324, 30, 4, {}), 324, 30);
  r.save_png("thirty");
  EXPECT_TRUE(r.texel_near(20, 14, {228, 228, 234, 255}));
  EXPECT_TRUE(r.texel_near(20, 16, {228, 228, 234, 255}));
  EXPECT_FALSE(r.inked(20, 20));  // below the 6 px keys (12 … 18)
  // The labels sit above the keys' tops.
  EXPECT_GT(r.ink_count_in({0, 0, 324, 11}), 0u);
}

TEST(RecordBody, HeaderButtonsAndCanvas) {
  Model none;
  const rec::View empty = rec::body(none, theme());
  EXPECT_EQ(Node(empty).child_count(), 0u);
  EXPECT_FALSE(Node(empty).text().has_value());

  Model state;
  // Emptied first so that the added track is surely index 0, the one the recording names.
  state.editor.score.tracks.clear();
  melvo_core::score::Track t;
  t.name = "piano";
  state.editor.score.add_track(t);
  KeyRecording k;
  k.track = 0;
  k.beat = 3.25f;
  k.count = 7;
  k.octave = 5;
  k.backing = false;
  // Two held notes against a count of 7: the header's number of notes comes from `count`, not from
  // this list.
  k.held = {{60, 0.0f}, {64, 1.0f}};
  state.key_rec = k;
  const rec::View v = rec::body(state, theme());
  const Node root(v);
  EXPECT_EQ(root.background(), theme().colors[0]);
  const Node header = root.child(0);
  EXPECT_EQ(header.background(), theme().colors[2]);
  EXPECT_NO_THROW(header.with_text(
      "\u25CF GRABANDO \u00B7 pista \u00ABpiano\u00BB \u00B7 beat 3.2 \u00B7 7 notas \u00B7 octava 5"));
  ASSERT_EQ(header.child_count(), 5u);
  // Each button sits in a wrapper: the inner node carries background and click, the wrapper the
  // width. Child 0 of the header is not a button, so indices start at 1.
  const auto button = [&](std::size_t i) { return header.child(i).child(0); };
  EXPECT_NO_THROW(button(1).with_text("fondo: no"));
  EXPECT_EQ(button(1).background(), theme().colors[5]);
  EXPECT_TRUE(got<Msg::ToggleBacking>(button(1).click<Msg>()).has_value());
  EXPECT_NO_THROW(button(2).with_text("oct \u2212"));
  EXPECT_EQ(got<Msg::RecordOctave>(button(2).click<Msg>())->step, -1);
  EXPECT_EQ(got<Msg::RecordOctave>(button(3).click<Msg>())->step, 1);
  // Stop is always highlighted.
  EXPECT_NO_THROW(button(4).with_text("\u25A0 Detener"));
  EXPECT_EQ(button(4).background(), theme().colors[15]);
  EXPECT_TRUE(got<Msg::ToggleKeyRecording>(button(4).click<Msg>()).has_value());
  EXPECT_EQ(header.child(4).style().size.width, vistral_layout::flex::Dimension::length(96.0F));

  const Node canvas = root.child(1);
  EXPECT_TRUE(canvas.has_painter());
  // The canvas only paints; it takes no pointer input of its own.
  EXPECT_TRUE(canvas.handlers().empty());
  EXPECT_EQ(canvas.background(), theme().colors[1]);

  // Backing on; a track index that names no track shows «».
  state.key_rec->backing = true;
  // The score has one track, so index 9 is out of range and the view must still build.
  state.key_rec->track = 9;
  const rec::View v2 = rec::body(state, theme());
  const Node root2(v2);
  EXPECT_NO_THROW(root2.child(0).child(1).child(0).with_text("fondo: s\u00ED"));
  EXPECT_EQ(root2.child(0).child(1).child(0).background(), theme().colors[15]);
  EXPECT_FALSE(root2.all([](const Node& n) {
                       const auto t = n.text();
                       return t && t->find("pista \u00AB\u00BB") != std::string::npos;
                     }).empty());

  // The whole view laid out: the keyboard fills what the header leaves.
  const auto laid = vistral_widget_testing::lay_out(rec::body(state, theme()), 800.0f, 300.0f);
  // 256 of the 300 px go to the keyboard, which leaves 44 for the header.
  EXPECT_FLOAT_EQ(laid.rect(root.child(1)).height, 256.0f);
  const SmallRaster frame(vistral_widget_testing::paint_frame(laid), 800, 300);
  frame.save_png("record-view");
}

}  // namespace
