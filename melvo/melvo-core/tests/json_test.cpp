/*
 * Checks the JSON form of scores and chords: the exact text written, the forms accepted on
 * reading, and the wording and position of errors. score_to_text and score_from_text each have a
 * direct path, and the value tree (parse or build a base::json value, then convert) serves as the
 * reference for their bytes, scores and errors. Error tests take full_score, change one field and
 * expect that field's path in the error. Samples are never written, so round trips clear them in
 * the expected score before comparing.
 */
#include "melvo_core/json.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstring>
#include <cmath>
#include <random>
#include <limits>
#include <string>

namespace {

using namespace melvo_core;
using melvo_core::json::score_from_text;
using melvo_core::json::score_to_text;
using score::Score;
using score::ScoreNote;
using score::Track;

// What bajo_score must print as: two-space indents, whole floats with .0, absent options as null,
// no newline at the end. A wave op is an object whose single key names its kind. The comparison is
// byte for byte, so field order and spacing here are part of the file format.
constexpr const char* kBajo = R"({
  "tempo_bpm": 120.0,
  "key": null,
  "master_delay": null,
  "master_reverb": null,
  "sections": [],
  "tracks": [
    {
      "name": "bajo",
      "notes": [
        {
          "pitch": 36,
          "start": 0.0,
          "duration": 2.0,
          "velocity": 110
        }
      ],
      "view": "Midi",
      "visible": true,
      "wave": {
        "ops": [
          {
            "Gain": {
              "from": 0.0,
              "to": 4.0,
              "factor": 0.5
            }
          }
        ]
      },
      "audio": null,
      "instrument": null,
      "volume": 1.0,
      "mute": false,
      "solo": false,
      "pan": 0.0,
      "volume_automation": null,
      "pan_automation": null
    }
  ]
})";

// The score that kBajo spells out. Whatever is not set here has to come from the defaults, such as
// volume 1.0 and view Midi.
Score bajo_score() {
  Score s;
  Track t;
  t.name = "bajo";
  t.notes.push_back(ScoreNote{36, 0.0f, 2.0f, 110});
  t.wave = score::WaveLayer{{score::Gain{0.0f, 4.0f, 0.5f}}};
  s.tracks.push_back(t);
  return s;
}

// A score that uses every record and value form.
Score full_score() {
  // Other tests reach into this score by position: notes[1], ops[1] as a Gain, points[1],
  // sections[1] and a second track. Taking one of these away would make their cases index past the
  // end or name another field.
  Score s;
  s.tempo_bpm = 97.5f;
  s.key = scale::Scale::major(pitch::PitchClass::Fs);
  s.master_delay = score::DelayParams{0.75f, 0.3f, 0.25f};
  s.master_reverb = score::ReverbParams{0.8f, 0.5f, 0.1f};
  // The quotes, newline, tab and control byte force escapes when written; ñ needs none.
  s.sections = {{"verso \"1\"\n\t\x01", 0.0f}, {"coro ñ", 16.0f}};
  Track a;
  a.name = "voz";
  a.notes = {ScoreNote{64, 3.0f, 0.1f, 200}, ScoreNote{60, 1.0f, -1.0f, 0}};  // out of order on purpose
  a.view = score::TrackView::Onda;
  a.visible = false;
  a.wave = score::WaveLayer{{score::Silence{1, 2}, score::Gain{0, 4, 0.5f}, score::FadeIn{0, 1}, score::FadeOut{7, 8}}};
  audio_clip::AudioClip clip;
  // Filled in so that a writer or reader that kept samples would be noticed in the round trip.
  clip.samples = {0.1f, -0.2f};
  clip.hash = std::string(64, 'a');
  clip.sample_rate = 48000;
  clip.start_beat = 2.5f;
  clip.pitch_semitones = -3.0f;
  clip.formant_semitones = 1e-7f;
  a.audio = clip;
  a.instrument = instrument::Patch{};
  a.instrument->wave = instrument::Wave::Triangle;
  a.volume = 0.9f;
  a.mute = true;
  a.solo = true;
  a.pan = -3.0f;
  a.volume_automation = score::AutomationLane{{{0, 1}, {4, 0.5f}}};
  // Present but without points, which must not come back as an absent lane.
  a.pan_automation = score::AutomationLane{};
  s.tracks.push_back(a);
  s.tracks.push_back(Track{});
  return s;
}

TEST(ScoreJson, ExampleScoreIsWrittenByteForByte) {
  auto text = score_to_text(bajo_score());
  ASSERT_TRUE(text.has_value());
  EXPECT_EQ(*text, kBajo);
  auto back = score_from_text(kBajo);
  ASSERT_TRUE(back.has_value()) << back.error().to_string();
  EXPECT_EQ(*back, bajo_score());
}

TEST(ScoreJson, RoundTripKeepsEveryFieldButSamples) {
  Score s = full_score();
  auto text = score_to_text(s);
  ASSERT_TRUE(text.has_value());
  auto back = score_from_text(*text);
  ASSERT_TRUE(back.has_value()) << back.error().to_string();
  // Samples and backups are not in the file.
  s.tracks[0].audio->samples = {};
  EXPECT_EQ(*back, s);
  EXPECT_TRUE(back->tracks[0].audio->samples.empty());
  EXPECT_EQ(back->tracks[0].notes[0].start, 3.0f);  // file order kept
  EXPECT_EQ(back->tracks[0].notes[0].velocity, 200);
  // Writing the read score again gives the same text.
  EXPECT_EQ(score_to_text(*back).value(), *text);
}

TEST(ScoreJson, StringsAndNumbersUseTheFileForms) {
  Score s;
  s.tempo_bpm = 0.1f;
  s.sections = {{std::string("a\"b\\c\b\t\n\f\r\x1f\x7f é"), 1e20f}};
  auto text = score_to_text(s).value();
  // 0.1f is not exactly 0.1, so the writer has to pick the shortest digits that read back to the
  // same float instead of printing its full expansion.
  EXPECT_NE(text.find(R"("tempo_bpm": 0.1,)"), std::string::npos) << text;
  EXPECT_NE(text.find("\"name\": \"a\\\"b\\\\c\\b\\t\\n\\f\\r\\u001f\x7f é\""), std::string::npos) << text;
  EXPECT_EQ(text.back(), '}');
  auto back = score_from_text(text).value();
  EXPECT_EQ(back.sections[0].start_beat, 1e20f);
}

TEST(ScoreJson, MinimalTrackTakesDefaults) {
  // 120 without a decimal point is accepted for a float. The reverse does not hold: ReaderErrors
  // has 60.0 refused as a pitch.
  auto s = score_from_text(R"({"tempo_bpm": 120, "tracks": [{"name": "x", "notes": []}]})");
  ASSERT_TRUE(s.has_value()) << s.error().to_string();
  EXPECT_EQ(s->tempo_bpm, 120.0f);
  EXPECT_TRUE(s->sections.empty());
  EXPECT_FALSE(s->key || s->master_delay || s->master_reverb);
  const Track& t = s->tracks.at(0);
  EXPECT_EQ(t.view, score::TrackView::Midi);
  EXPECT_TRUE(t.visible);
  EXPECT_EQ(t.volume, 1.0f);
  EXPECT_EQ(t.pan, 0.0f);
  EXPECT_FALSE(t.mute || t.solo);
  EXPECT_FALSE(t.wave || t.audio || t.instrument || t.volume_automation || t.pan_automation);
}

TEST(ScoreJson, ArrayFormOfRecords) {
  // Elements stand for fields in file order: tempo, key, delay, reverb, sections, tracks, and
  // within a track name, notes, view. The track array may stop after three because the remaining
  // fields have defaults; [1, null] in ReaderErrors fails because it ends before the tracks.
  auto s = score_from_text(R"([90, null, null, null, [["A", 4]], [["t", [[60, 1, 2.5, 100]], {"Onda": null}]]])");
  ASSERT_TRUE(s.has_value()) << s.error().to_string();
  EXPECT_EQ(s->tempo_bpm, 90.0f);
  EXPECT_EQ(s->sections.at(0).name, "A");
  EXPECT_EQ(s->tracks.at(0).notes.at(0), (ScoreNote{60, 1.0f, 2.5f, 100}));
  EXPECT_EQ(s->tracks[0].view, score::TrackView::Onda);
  EXPECT_TRUE(s->tracks[0].visible);
  // A clip given as an array may leave off its trailing shifts.
  auto c = score_from_text(R"({"tempo_bpm":1,"tracks":[{"name":"c","notes":[],"audio":[null,44100,1.5]}]})");
  ASSERT_TRUE(c.has_value()) << c.error().to_string();
  EXPECT_EQ(c->tracks[0].audio->sample_rate, 44100u);
  EXPECT_EQ(c->tracks[0].audio->pitch_semitones, 0.0f);
}

TEST(ScoreJson, ValueFormsAccepted) {
  // Pitch 255 and velocity 200 pass, so these fields are limited by the size of a byte and not by
  // the MIDI maximum of 127, and a start may be negative. An unknown member is skipped with all
  // that is nested in it, and the key may follow the tracks.
  auto s = score_from_text(R"({"tempo_bpm": 1.2e2, "tracks": [{"name": "x", "notes": [{"pitch": 255, "start": -1,
      "duration": 1E-3, "velocity": 200}], "view": {"Onda": null}, "unknown": {"a": [1, [2, {"b": null}]]},
      "wave": {"ops": [{"Silence": {"from": 1.0, "to": 2.0}}]},
      "instrument": {"name": "p", "wave": "Saw", "attack": 0, "decay": 0, "sustain": 1, "release": 0,
                     "cutoff_hz": 100, "detune_cents": 0, "gain": 1},
      "audio": {"hash": "h", "sample_rate": 4294967295, "start_beat": 0}}],
      "key": {"root": "Gs", "intervals": [0, 3]}})");
  ASSERT_TRUE(s.has_value()) << s.error().to_string();
  EXPECT_EQ(s->tempo_bpm, 120.0f);
  const Track& t = s->tracks[0];
  EXPECT_EQ(t.notes[0], (ScoreNote{255, -1.0f, 0.001f, 200}));
  EXPECT_EQ(t.view, score::TrackView::Onda);
  EXPECT_EQ(t.wave->ops.at(0), score::WaveOp(score::Silence{1.0f, 2.0f}));
  EXPECT_EQ(t.instrument->wave, instrument::Wave::Saw);
  EXPECT_EQ(t.audio->sample_rate, 4294967295u);
  EXPECT_EQ(s->key->root, pitch::PitchClass::Gs);
}

struct BadCase {
  const char* name;
  const char* text;
  const char* message;  // part of the error text; empty: any error
};

TEST(ScoreJson, ReaderErrors) {
  const BadCase cases[] = {
      {"no tracks", R"({"tempo_bpm": 120})", "missing field `tracks` at line 1 column 18"},
      {"no tempo", "{\n  \"tracks\": []\n}", "missing field `tempo_bpm` at line 3 column 1"},
      {"no notes", R"({"tempo_bpm":1,"tracks":[{"name":"x"}]})", "missing field `notes`"},
      {"duplicate", R"({"tempo_bpm":1,"tempo_bpm":2,"tracks":[]})", "duplicate field `tempo_bpm`"},
      {"duplicate unknown", R"({"tempo_bpm":1,"x":1,"x":2,"tracks":[]})", "duplicate field `x`"},
      {"duplicate in note", R"({"tempo_bpm":1,"tracks":[{"name":"x","notes":[{"pitch":1,"pitch":1}]}]})",
       "duplicate field `pitch`"},
      {"pitch as float", R"({"tempo_bpm":1,"tracks":[{"name":"x","notes":[[60.0,0,1,1]]}]})", ""},
      {"velocity 300", R"({"tempo_bpm":1,"tracks":[{"name":"x","notes":[[60,0,1,300]]}]})", ""},
      {"negative pitch", R"({"tempo_bpm":1,"tracks":[{"name":"x","notes":[[-1,0,1,3]]}]})", ""},
      {"null tempo", R"({"tempo_bpm":null,"tracks":[]})", ""},
      {"string tempo", R"({"tempo_bpm":"120","tracks":[]})", ""},
      {"lower-case view", R"({"tempo_bpm":1,"tracks":[{"name":"x","notes":[],"view":"onda"}]})", "unknown variant"},
      {"bare wave op", R"({"tempo_bpm":1,"tracks":[{"name":"x","notes":[],"wave":{"ops":["Silence"]}}]})", ""},
      {"gain without factor",
       R"({"tempo_bpm":1,"tracks":[{"name":"x","notes":[],"wave":{"ops":[{"Gain":{"from":0,"to":1}}]}}]})",
       "missing field `factor`"},
      {"array too long", R"([1, null, null, null, [], [], 7])", ""},
      {"array too short", R"([1, null])", ""},
      {"sample rate too big",
       R"({"tempo_bpm":1,"tracks":[{"name":"x","notes":[],"audio":{"sample_rate":4294967296,"start_beat":0}}]})", ""},
      {"visible as number", R"({"tempo_bpm":1,"tracks":[{"name":"x","notes":[],"visible":1}]})", ""},
      {"bom", "\xEF\xBB\xBF{\"tempo_bpm\":1,\"tracks\":[]}", ""},
      {"trailing", R"({"tempo_bpm":1,"tracks":[]} x)", ""},
      {"two values", R"({"tempo_bpm":1,"tracks":[]}{})", ""},
      {"malformed", R"({"tempo_bpm":1,"tracks":[)", ""},
      {"not an object", R"("score")", ""},
  };
  for (const auto& c : cases) {
    auto r = score_from_text(c.text);
    ASSERT_FALSE(r.has_value()) << c.name;
    const std::string msg = r.error().to_string();
    EXPECT_NE(msg.find(c.message), std::string::npos) << c.name << ": " << msg;
    // Cases that fix no wording must still say where reading failed.
    EXPECT_NE(msg.find("line"), std::string::npos) << c.name << ": " << msg;
  }
}

// JSON has no number for NaN or infinity, so the writer returns an error instead of text. The
// error's `field` is the path from the score to the value, with array indexes and, inside a wave
// op, the kind of op.
TEST(ScoreJson, NonFiniteFloatsRefuseTheWriteNamingTheField) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  struct {
    void (*spoil)(Score&, float);
    const char* field;
  } cases[] = {
      {[](Score& s, float x) { s.tempo_bpm = x; }, "tempo_bpm"},
      {[](Score& s, float x) { s.tracks[0].notes[1].start = x; }, "tracks[0].notes[1].start"},
      {[](Score& s, float x) { s.tracks[0].wave->ops[1] = score::Gain{0, 1, x}; }, "tracks[0].wave.ops[1].Gain.factor"},
      {[](Score& s, float x) { s.tracks[0].audio->formant_semitones = x; }, "tracks[0].audio.formant_semitones"},
      {[](Score& s, float x) { s.tracks[0].volume_automation->points[1].value = x; },
       "tracks[0].volume_automation.points[1].value"},
      {[](Score& s, float x) { s.master_reverb->mix = x; }, "master_reverb.mix"},
      {[](Score& s, float x) { s.sections[1].start_beat = x; }, "sections[1].start_beat"},
      {[](Score& s, float x) { s.tracks[0].instrument->gain = x; }, "tracks[0].instrument.gain"},
      {[](Score& s, float x) { s.tracks[1].pan = x; }, "tracks[1].pan"},
  };
  for (const auto& c : cases) {
    for (float bad : {nan, inf, -inf}) {
      // spoil changes the score in place, so each value starts from a fresh one and the error can
      // come from the spoiled field alone.
      Score s = full_score();
      c.spoil(s, bad);
      auto r = score_to_text(s);
      ASSERT_FALSE(r.has_value()) << c.field;
      EXPECT_EQ(r.error().field, c.field);
      EXPECT_NE(r.error().to_string().find(std::string("`") + c.field + "`"), std::string::npos);
    }
  }
}

// 12345.5 is exact in binary, so it prints with these digits and no others. Its text is seven
// characters long, which Marked::with relies on.
constexpr float kMark = 12345.5f;  // written as "12345.5", found nowhere else in the text

// Pairs a setter with the path that an error about the same field has to name; the two must be
// changed together.
struct MarkedField {
  void (*mark)(Score&);  // sets the field to kMark
  const char* field;
};

// The text of full_score() with the field marked, where the mark's number stands in it, and the
// text with `number` in its place.
struct Marked {
  std::string text;
  std::size_t at = 0;
  // Works on a copy, so one Marked serves all the numbers tried on a field. 7 is the length of
  // "12345.5"; the new number may have another length, which shifts the text after it but leaves
  // `at` valid.
  std::string with(std::string_view number) const {
    std::string out = text;
    out.replace(at, 7, number);
    return out;
  }
};
// Sends the mark through the real writer, so its position follows the file layout instead of a
// hand-made text. The second search makes sure the mark occurs once; with two, `with` could change
// the wrong number. This also works for gains, although 12345.5 is more than the reader takes for
// them, as the limit of 1000 is applied on reading.
Marked marked(const MarkedField& c) {
  Score s = full_score();
  c.mark(s);
  Marked m{score_to_text(s).value()};
  m.at = m.text.find("12345.5");
  EXPECT_NE(m.at, std::string::npos) << c.field;
  EXPECT_EQ(m.text.find("12345.5", m.at + 1), std::string::npos) << c.field;
  return m;
}

// A number that overflows its 32-bit float would load as infinity, and then no save could write
// the score back: the reader refuses it, naming the field and where reading stopped.
TEST(ScoreJson, NumbersThatOverflowAFloatAreRefusedNamingTheField) {
  const MarkedField cases[] = {
      {[](Score& s) { s.tempo_bpm = kMark; }, "tempo_bpm"},
      {[](Score& s) { s.tracks[0].notes[1].start = kMark; }, "tracks[0].notes[1].start"},
      {[](Score& s) { s.tracks[0].notes[0].duration = kMark; }, "tracks[0].notes[0].duration"},
      {[](Score& s) { s.tracks[0].wave->ops[1] = score::Gain{0, 1, kMark}; }, "tracks[0].wave.ops[1].Gain.factor"},
      {[](Score& s) { s.tracks[0].audio->formant_semitones = kMark; }, "tracks[0].audio.formant_semitones"},
      {[](Score& s) { s.tracks[0].volume_automation->points[1].value = kMark; },
       "tracks[0].volume_automation.points[1].value"},
      {[](Score& s) { s.master_delay->time_beats = kMark; }, "master_delay.time_beats"},
      {[](Score& s) { s.master_reverb->mix = kMark; }, "master_reverb.mix"},
      {[](Score& s) { s.sections[1].start_beat = kMark; }, "sections[1].start_beat"},
      {[](Score& s) { s.tracks[0].instrument->gain = kMark; }, "tracks[0].instrument.gain"},
      {[](Score& s) { s.tracks[1].pan = kMark; }, "tracks[1].pan"},
      {[](Score& s) { s.tracks[1].volume = kMark; }, "tracks[1].volume"},
  };
  for (const auto& c : cases) {
    const Marked good = marked(c);
    const std::size_t at = good.at;
    // 340282356779733661637539395458142568448 is 2^128 - 2^103, exactly halfway between the
    // largest float and 2^128. Ties round to even, which here means infinity, so it is the
    // smallest magnitude to be refused. The integer one below it is in the list of accepted
    // numbers further down and rounds to the largest float.
    for (const char* big : {"1e308", "-1e308", "3.5e38", "1e39", "-340282356779733661637539395458142568448",
                            "1e99999"}) {
      SCOPED_TRACE(std::string(c.field) + " = " + big);
      const std::string text = good.with(big);
      auto r = score_from_text(text);
      ASSERT_FALSE(r.has_value());
      // Reading stops at the number's last character.
      const std::size_t line_start = text.rfind('\n', at) + 1;
      const std::size_t line = static_cast<std::size_t>(std::count(text.begin(), text.begin() + at, '\n')) + 1;
      const std::size_t column = at - line_start + std::strlen(big);
      // tracks[1].volume and the Gain factor get this wording too, so for numbers outside the
      // float range the range check wins over the gain limit of 1000.
      EXPECT_EQ(r.error().to_string(), std::string("invalid value: floating point `") + big +
                                           "` out of range for f32 in `" + c.field + "` at line " +
                                           std::to_string(line) + " column " + std::to_string(column));
    }
  }
  // The largest float and numbers that only lose precision or underflow still read.
  for (const char* fine : {"3.4028234e38", "-3.4028235e38", "340282356779733661637539395458142568447", "1e-50",
                           "-1e-400", "0.0000000000000000000000000000000000000000000001"}) {
    // -3.4028235e38 lies just beyond the largest float in size but short of the halfway point, so
    // it rounds back to it. 1e-50 is too small for a float and -1e-400 even for a double. Only
    // finiteness is asked of the result, not a particular value.
    SCOPED_TRACE(fine);
    auto r = score_from_text(std::string(R"({"tempo_bpm": )") + fine + R"(, "tracks": []})");
    ASSERT_TRUE(r.has_value()) << r.error().to_string();
    EXPECT_TRUE(std::isfinite(r->tempo_bpm));
  }
}

// A volume, a volume lane's point or a Gain edit's factor far beyond any mix (a few of them
// together leave the float range) is refused as an overflow is, naming the field; up to 1000, and
// any negative gain (heard as silence), reads. Through both readers: the direct one gives up on
// such a number and the value tree's words the error.
TEST(ScoreJson, GainsBeyondAThousandAreRefusedNamingTheField) {
  const MarkedField cases[] = {
      {[](Score& s) { s.tracks[1].volume = kMark; }, "tracks[1].volume"},
      {[](Score& s) { s.tracks[0].volume_automation->points[1].value = kMark; },
       "tracks[0].volume_automation.points[1].value"},
      {[](Score& s) { s.tracks[0].wave->ops[1] = score::Gain{0, 1, kMark}; }, "tracks[0].wave.ops[1].Gain.factor"},
  };
  for (const auto& c : cases) {
    const Marked good = marked(c);
    // Floats near 1000 are about 0.00006 apart, so 1000.0001 is still above the limit once
    // rounded. 3.4e38 fits in a float, so it is this limit that refuses it and not the range
    // check.
    for (const char* big : {"1000.0001", "3.4e38", "12345.5", "1e4"}) {
      SCOPED_TRACE(std::string(c.field) + " = " + big);
      auto r = score_from_text(good.with(big));
      ASSERT_FALSE(r.has_value());
      EXPECT_NE(r.error().to_string().find(std::string("invalid value: floating point `") + big +
                                           "` above 1000 for a gain in `" + c.field + "` at line "),
                std::string::npos)
          << r.error().to_string();
    }
    // The limit itself is accepted, and there is no lower one: -3.4e38 reads.
    for (const char* fine : {"1000", "999.5", "-3.4e38", "0"}) {
      SCOPED_TRACE(std::string(c.field) + " = " + fine);
      auto r = score_from_text(good.with(fine));
      ASSERT_TRUE(r.has_value()) << r.error().to_string();
    }
  }
  // A pan lane's values are positions, clamped where they are used: any finite one reads.
  Score s = full_score();
  s.tracks[0].pan_automation = score::AutomationLane{{{0.0f, 3.0e38f}}};
  EXPECT_TRUE(score_from_text(score_to_text(s).value()).has_value());
}

TEST(ScoreJson, OverflowInArrayFormsAndLoneNotesNamesThePathAsWritten) {
  auto r = score_from_text(R"({"tempo_bpm": 1, "tracks": [["x", [[60, 0, 1, 9], [61, 1e308, 1, 9]]]]})");
  ASSERT_FALSE(r.has_value());
  // In array form the path uses indexes in place of names: track 0, its element 1 (the notes),
  // note 1, element 1 (the start). Column 60 is the last character of 1e308.
  EXPECT_EQ(r.error().to_string(),
            "invalid value: floating point `1e308` out of range for f32 in `tracks[0][1][1][1]` at line 1 column 60");
  auto doc = base::json::parse(R"({"pitch": 60, "start": 0, "duration": 2e50, "velocity": 9})");
  ASSERT_TRUE(doc.has_value());
  auto n = json::note_from_value(*doc);
  ASSERT_FALSE(n.has_value());
  // A note read by itself is the root of the path, so the field stands alone, without tracks or
  // notes before it.
  EXPECT_EQ(n.error().message, "invalid value: floating point `2e50` out of range for f32 in `duration`");
  // Other errors keep their texts.
  auto other = score_from_text(R"({"tempo_bpm": 1, "tracks": [{"name": "x", "notes": [{"pitch": 60.5}]}]})");
  ASSERT_FALSE(other.has_value());
  // A path in backquotes belongs to refused floats; a wrong type, such as 60.5 for a pitch, is
  // reported without one.
  EXPECT_EQ(other.error().message.find(" in `"), std::string::npos) << other.error().message;
}

// Four ways for bytes not to be UTF-8, each in a different text field: FF occurs in no sequence,
// C3 starts a pair that never ends, ED A0 80 encodes a surrogate, and 80 continues a sequence that
// never began.
TEST(ScoreJson, TextThatIsNotUtf8RefusesTheWrite) {
  struct {
    void (*spoil)(Score&);
    const char* field;
  } cases[] = {
      {[](Score& s) { s.tracks[0].name = "a\xFF"; }, "tracks[0].name"},
      {[](Score& s) { s.sections[0].name = "\xC3"; }, "sections[0].name"},
      {[](Score& s) { s.tracks[0].audio->hash = "\xED\xA0\x80"; }, "tracks[0].audio.hash"},
      {[](Score& s) { s.tracks[0].instrument->name = "\x80"; }, "tracks[0].instrument.name"},
  };
  for (const auto& c : cases) {
    Score s = full_score();
    c.spoil(s);
    auto r = score_to_text(s);
    ASSERT_FALSE(r.has_value()) << c.field;
    EXPECT_EQ(r.error().field, c.field);
    EXPECT_EQ(r.error().to_string(), std::string("invalid data: text that is not UTF-8 in `") + c.field + "`");
  }
}

TEST(ChordJson, NamesAndForms) {
  EXPECT_EQ(json::quality_name(chord::ChordQuality::Major), "Major");
  EXPECT_EQ(json::quality_name(chord::ChordQuality::Minor9), "Minor9");
  EXPECT_EQ(json::quality_name(chord::ChordQuality::HalfDiminished), "HalfDiminished");
  EXPECT_EQ(json::pitch_class_name(pitch::PitchClass::As), "As");
  // Goes through every quality with every pitch class, so a name missing from either direction, or
  // shared by two values, would fail to come back as the same chord.
  for (auto q : chord::kAllQualities) {
    for (auto pc : pitch::kAllPitchClasses) {
      chord::Chord c{pc, q};
      auto text = base::json::write(json::chord_to_value(c));
      auto back = json::chord_from_value(base::json::parse(text).value());
      ASSERT_TRUE(back.has_value()) << text;
      EXPECT_EQ(*back, c);
    }
  }
  EXPECT_EQ(base::json::write(json::chord_to_value({pitch::PitchClass::Cs, chord::ChordQuality::Dominant7})),
            R"({"root":"Cs","quality":"Dominant7"})");
  // A variant that carries no data may be its name or an object with that name and null, the same
  // two forms the reader takes for a track's view.
  auto obj_form = json::quality_from_value(base::json::parse(R"({"Sus4": null})").value());
  EXPECT_EQ(obj_form.value(), chord::ChordQuality::Sus4);
  EXPECT_FALSE(json::quality_from_value(base::json::parse(R"("major")").value()).has_value());
  auto missing = json::chord_from_value(base::json::parse(R"({"root": "C"})").value());
  ASSERT_FALSE(missing.has_value());
  EXPECT_NE(missing.error().to_string().find("missing field `quality`"), std::string::npos);
}

// The text writer appends straight into a string; the value tree is the reference for its bytes.
std::string tree_text(const Score& s) {
  // Pretty printing is needed because score_to_text indents its output. The call to value()
  // expects a score that can be written, so callers pass finite floats and valid text.
  return base::json::write(json::score_to_value(s).value(), {.pretty = true});
}

// Equal texts, or where they part (a plain string comparison of megabytes would print a diff
// that takes minutes to work out).
testing::AssertionResult same_text(const std::string& got, const std::string& want) {
  if (got == want) return testing::AssertionSuccess();
  // With both ends given, mismatch stops at the end of the shorter text. If one text is the
  // beginning of the other, they part at the shorter one's length.
  const std::size_t at =
      static_cast<std::size_t>(std::mismatch(got.begin(), got.end(), want.begin(), want.end()).first - got.begin());
  // Starts up to 40 bytes before the difference without wrapping below zero: at 100 gives 60, at
  // 10 gives 0. The result is never beyond the end of either text, so substr cannot throw.
  const std::size_t from = at > 40 ? at - 40 : 0;
  return testing::AssertionFailure() << "texts of " << got.size() << " and " << want.size()
                                     << " bytes part at byte " << at << ":\n got: " << got.substr(from, 80)
                                     << "\nwant: " << want.substr(from, 80);
}

TEST(ScoreJson, TextMatchesTheValueTreeOnALargeRandomScore) {
  // The fixed seed makes a failure repeatable. The engine's numbers are set by the standard but
  // those of the distributions are not, so another standard library may build a different score.
  std::mt19937 rng(52);
  auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  // Floats of every print form: plain, integral, tiny and huge exponents, negative zero,
  // subnormal, the largest float and random bit patterns.
  const float edges[] = {0.0f, -0.0f, 1.0f, 0.1f, 0.25f, 120.0f, 1e-5f, 9.99e-6f, 1e-6f, 1.5e-7f,
                         1e15f, 1e16f, 123456789e8f, -3.0e20f, std::numeric_limits<float>::denorm_min(),
                         std::numeric_limits<float>::min(), std::numeric_limits<float>::max(), 16777216.0f,
                         0.3333333f, -1234.5678f};
  // Chooses evenly among four sources: the table above, raw 32-bit patterns, quarters from 0 to
  // 1000, and the range -10 to 10. Raw patterns that are NaN or infinite are replaced by 2.5, as
  // one of them would make the writer refuse the whole score.
  auto any_float = [&]() -> float {
    switch (pick(0, 3)) {
      case 0: return edges[pick(0, static_cast<int>(std::size(edges)) - 1)];
      case 1: {
        float f = std::bit_cast<float>(static_cast<std::uint32_t>(rng()));
        return std::isfinite(f) ? f : 2.5f;
      }
      case 2: return static_cast<float>(pick(0, 4000)) / 4.0f;
      default: return std::uniform_real_distribution<float>(-10.0f, 10.0f)(rng);
    }
  };
  const std::string names[] = {"", "bajo", "voz \"lead\"\\ \n\t\x01\x1f", "coro ñ 🎵", std::string(200, 'x')};
  auto any_name = [&] { return names[pick(0, static_cast<int>(std::size(names)) - 1)]; };

  // Starting from full_score guarantees a key, whose intervals are cleared below, and a clip in
  // tracks[0] for other tracks to copy.
  Score s = full_score();
  s.tempo_bpm = any_float();
  for (int i = 0; i < 20; ++i) s.sections.push_back({any_name(), any_float()});
  for (int t = 0; t < 16; ++t) {
    Track tr;
    tr.name = any_name();
    for (int n = 0; n < 1500; ++n) {
      // Inside braces the draws happen from left to right, so the same seed fills the same fields.
      tr.notes.push_back(ScoreNote{static_cast<std::uint8_t>(pick(0, 255)), any_float(), any_float(),
                                   static_cast<std::uint8_t>(pick(0, 255))});
    }
    tr.view = pick(0, 1) ? score::TrackView::Onda : score::TrackView::Midi;
    tr.visible = pick(0, 1) != 0;
    // Gains read back only up to 1000; every print form still comes through the other fields.
    const auto any_gain = [&] { return std::fmin(any_float(), 1000.0f); };
    if (pick(0, 1)) tr.wave = score::WaveLayer{{score::Gain{any_float(), any_float(), any_gain()}, score::FadeOut{}}};
    if (pick(0, 1)) tr.audio = s.tracks[0].audio;
    if (pick(0, 1)) {
      tr.instrument = instrument::Patch{};
      // The cast needs Wave's values to run from 0 to 3, as WaveOrder in instrument_test.cpp
      // requires.
      tr.instrument->wave = static_cast<instrument::Wave>(pick(0, 3));
      tr.instrument->cutoff_hz = any_float();
    }
    tr.volume = any_gain();
    tr.pan = any_float();
    if (pick(0, 1)) tr.pan_automation = score::AutomationLane{{{any_float(), any_float()}}};
    s.tracks.push_back(std::move(tr));
  }
  s.key->intervals.clear();  // an empty list prints as []

  auto text = score_to_text(s);
  ASSERT_TRUE(text.has_value()) << text.error().to_string();
  // The texts are compared as well as the scores because float equality takes -0.0 and 0.0 for the
  // same value, while the printed sign tells them apart.
  EXPECT_TRUE(same_text(*text, tree_text(s)));
  auto back = score_from_text(*text);
  ASSERT_TRUE(back.has_value()) << back.error().to_string();
  for (Track& t : s.tracks) {
    if (t.audio) t.audio->samples = {};  // samples live beside the file, not in it
  }
  EXPECT_EQ(*back, s);

  for (const Score& small : {bajo_score(), full_score(), Score{}}) EXPECT_EQ(score_to_text(small).value(), tree_text(small));
}

// Notes are written in one go apart from the other members: scores of many notes in uneven
// tracks, and an error in a late track, must come out as from the value tree.
TEST(ScoreJson, LargeScoresWithUnevenTracksMatchTheTreeAndNameTheirErrors) {
  const std::vector<std::vector<int>> layouts = {
      {0, 0, 0, 4000},              // all the notes in the last track
      {6000, 1, 2, 3, 0, 5, 7, 9},  // one heavy track first
      {2000, 2000},                 // exactly two runs
      {500, 500, 500, 500, 500, 500, 500, 500, 500, 500},
  };
  for (const auto& layout : layouts) {
    Score s = bajo_score();
    // Drops the bass track so that the layout alone decides the tracks and their indexes.
    s.tracks.clear();
    int k = 0;
    for (int count : layout) {
      Track t;
      t.name = "pista " + std::to_string(k++);
      for (int n = 0; n < count; ++n)
        t.notes.push_back(ScoreNote{static_cast<std::uint8_t>(n % 128), n * 0.25f, 0.5f + n % 3, 90});
      s.tracks.push_back(std::move(t));
    }
    const std::string label = "layout of " + std::to_string(layout.size()) + " tracks";
    EXPECT_TRUE(same_text(score_to_text(s).value(), tree_text(s))) << label;

    // Every layout ends with a track that has notes, which back() needs, and has at least two
    // tracks, which tracks[1] needs below. The error has to carry indexes counted over the whole
    // score: the first layout expects tracks[3].notes[3999].duration.
    const std::size_t last = s.tracks.size() - 1;
    Score nan_at_end = s;
    nan_at_end.tracks[last].notes.back().duration = std::numeric_limits<float>::quiet_NaN();
    auto r = score_to_text(nan_at_end);
    ASSERT_FALSE(r.has_value()) << label;
    EXPECT_EQ(r.error().field, "tracks[" + std::to_string(last) + "].notes[" +
                                   std::to_string(nan_at_end.tracks[last].notes.size() - 1) + "].duration")
        << label;

    // Here the fault is in a name, not a note, and sits in an early track: in the second layout it
    // comes right after the one with 6000 notes. The path must still be that of the track.
    Score bad_name = s;
    bad_name.tracks[1].name = "\xC3";
    auto n = score_to_text(bad_name);
    ASSERT_FALSE(n.has_value()) << label;
    EXPECT_EQ(n.error().field, "tracks[1].name") << label;
  }
}

}  // namespace

namespace reader_agreement {

namespace bj = base::json;

// The value tree's reading of a text: what score_from_text falls back to.
bj::Result<Score> tree_read(const std::string& text) {
  // An error from parsing and one from converting come back as the same type, so agree can compare
  // their texts without knowing which step failed.
  auto doc = bj::parse(text);
  if (!doc) return std::unexpected(doc.error());
  return json::score_from_value(*doc);
}

// Both readings agree: both fail with the same text, or both give the same score. `read`, if
// given, is told whether the text was read.
testing::AssertionResult agree(const std::string& text, bool* read = nullptr) {
  // When the direct reader gives up, score_from_text also ends in the tree's reading and the two
  // agree. What this brings out is a direct reader that accepts text the tree refuses, or that
  // takes other values from it.
  const auto got = score_from_text(text);
  const auto want = tree_read(text);
  if (read) *read = got.has_value();
  if (got.has_value() != want.has_value()) {
    return testing::AssertionFailure() << (got ? "read, but the tree refuses: " + want.error().to_string()
                                               : "refused, but the tree reads it: " + got.error().to_string());
  }
  if (!got) {
    // The texts include line and column, so the position of an error has to match and not just its
    // kind.
    if (got.error().to_string() == want.error().to_string()) return testing::AssertionSuccess();
    return testing::AssertionFailure() << got.error().to_string() << " vs " << want.error().to_string();
  }
  if (*got == *want) return testing::AssertionSuccess();
  return testing::AssertionFailure() << "different scores";
}

// full_score without escapes in its names, as most files are.
Score plain_score() {
  Score s = full_score();
  // The other names need no escapes: ñ in the second section is written as it is.
  s.sections[0].name = "verso 1";
  return s;
}

// Every object's members in reverse order, written compactly or pretty.
void reverse_members(bj::Value& v) {
  if (v.is_object()) {
    // Only members are reversed. An array's order is data, as for notes or intervals, so its
    // elements are visited but stay where they are.
    std::reverse(v.members().begin(), v.members().end());
    for (auto& m : v.members()) reverse_members(m.second);
  } else if (v.is_array()) {
    for (auto& i : v.items()) reverse_members(i);
  }
}

std::string replace_all(std::string s, const std::string& from, const std::string& to) {
  // Searching resumes after the inserted text, so a replacement may contain what it replaces:
  // turning \n into \r\n would otherwise find the same \n again and never end.
  for (std::size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size())) s.replace(at, from.size(), to);
  return s;
}

TEST(ScoreJsonReaders, LayoutsKeyOrdersAndValueFormsReadAsTheTreeReadsThem) {
  std::vector<std::string> texts;
  // Each score yields five texts: as written, compact, with CRLF line ends and tabs, with white
  // space around it, and with members reversed. All of them hold the same data, so they exercise
  // the handling of layout and member order.
  for (const Score& s : {plain_score(), full_score(), bajo_score(), Score{}}) {
    const std::string pretty = score_to_text(s).value();
    bj::Value v = bj::parse(pretty).value();
    texts.push_back(pretty);
    texts.push_back(bj::write(v));
    texts.push_back(replace_all(replace_all(pretty, "\n", "\r\n"), "  ", "\t"));
    texts.push_back(" \n\t" + pretty + "\r\n ");
    // Reversed last, because the compact text above is made from the same value and should keep
    // the file's order.
    reverse_members(v);
    texts.push_back(bj::write(v, {.pretty = true}));
  }
  const std::string base = score_to_text(plain_score()).value();
  // Forms the tree takes that the file's own layout never has, and errors of every kind.
  const std::pair<std::string, std::string> edits[] = {
      {"\"tempo_bpm\": 97.5", "\"tempo_bpm\": 975e-1"},   {"\"tempo_bpm\": 97.5", "\"tempo_bpm\": 97.5E0"},
      {"\"tempo_bpm\": 97.5", "\"tempo_bpm\": -0"},       {"\"tempo_bpm\": 97.5", "\"tempo_bpm\": 1e-50"},
      {"\"tempo_bpm\": 97.5", "\"tempo_bpm\": 097.5"},    {"\"tempo_bpm\": 97.5", "\"tempo_bpm\": 97."},
      {"\"tempo_bpm\": 97.5", "\"tempo_bpm\": +97.5"},    {"\"tempo_bpm\": 97.5", "\"tempo_bpm\": 1e39"},
      {"\"pitch\": 64", "\"pitch\": 64.0"},               {"\"pitch\": 64", "\"pitch\": -0"},
      {"\"pitch\": 64", "\"pitch\": 256"},                {"\"pitch\": 64", "\"pitch\": 18446744073709551617"},
      {"\"pitch\": 64", "\"pitch\": 64, \"pitch\": 64"},  {"\"pitch\": 64", "\"pitch\": 64, \"extra\": [1, {}]"},
      {"\"view\": \"Onda\"", "\"view\": {\"Onda\": null}"}, {"\"view\": \"Onda\"", "\"view\": \"onda\""},
      {"\"visible\": false", "\"visible\": 0"},          {"\"visible\": false", "\"visible\": nul"},
      {"\"name\": \"voz\"", "\"name\": \"v\\u00f3z\""},  {"\"name\": \"voz\"", "\"name\": \"v\xC3z\""},
      {"\"name\": \"voz\"", "\"name\": \"v\tz\""},       {"\"name\": \"voz\"", "\"name\": \"vóz 🎵\""},
      {"\"master_delay\": {", "\"master_delay\": null, \"x\": {"}, {"\"sections\": [", "\"sections\": null, \"y\": ["},
      {"\"key\": {", "\"key\": null, \"z\": {"},          {"\"hash\": \"", "\"hash\": null, \"h\": \""},
      {"\"formant_semitones\"", "\"formant\""},           {"\"sample_rate\": 48000", "\"sample_rate\": 4294967296"},
      {"\"Silence\": {", "\"Silence\": {\"factor\": 2, "}, {"\"factor\": 0.5", "\"factor\": 0.5, \"factor\": 1"},
      {"\"Gain\": {", "\"Gain\": [0, 4, 0.5], \"q\": {"}, {"\"FadeIn\": {", "\"Fade\": {"},
      {"\"intervals\": [", "\"intervals\": [12.0, "},    {"\"root\": \"Fs\"", "\"root\": {\"Fs\": null}"},
      {"{", "\xEF\xBB\xBF{"},                             {"\"tracks\": [", "\"tracks\": [], \"tracks\": ["},
      {"\"volume\": 0.9", "\"volume\": 0.9,"},            {"\"mute\": true", "\"mute\": true }"},
  };
  // Each edit is applied alone to a copy, at the first place where its text occurs. Edits such as
  // null, "x": { keep the JSON well formed: the field becomes null, and its old object turns into
  // an unknown member to be skipped.
  for (const auto& [from, to] : edits) {
    const std::size_t at = base.find(from);
    // An edit that matches nothing would test nothing, so a change to full_score that removes its
    // text has to stop the test.
    ASSERT_NE(at, std::string::npos) << from;
    texts.push_back(std::string(base).replace(at, from.size(), to));
  }
  texts.push_back(base + " x");
  // Drops the closing brace, so the text ends inside the outermost object.
  texts.push_back(base.substr(0, base.size() - 1));
  for (const std::string& t : texts) EXPECT_TRUE(agree(t)) << t.substr(0, 200);
}

// Every one-byte change of a small score's text: deleting, doubling or replacing a byte with one
// that matters to JSON. Whatever the change makes of the text, both readings agree.
TEST(ScoreJsonReaders, EveryOneByteChangeReadsAsTheTreeReadsIt) {
  // Parsed and written again to get the compact form: without indents there are far fewer
  // positions, and each one costs some thirty variants read by both readers.
  const std::string base = bj::write(bj::parse(score_to_text(plain_score()).value()).value());
  const std::string bytes = "{}[],:\"\\ 0-1.eE+ntfalsu\x80\xC3\t\r\n";
  std::size_t both_read = 0;
  for (std::size_t i = 0; i < base.size(); ++i) {
    // Doubling a byte reaches errors that replacing does not always give, such as two commas in a
    // row or a leading zero.
    std::vector<std::string> variants{std::string(base).erase(i, 1), std::string(base).insert(i, 1, base[i])};
    for (char b : bytes) {
      // Putting the same byte back would only read the unchanged text again.
      if (b != base[i]) variants.push_back(std::string(base).replace(i, 1, 1, b));
    }
    for (const std::string& v : variants) {
      // Its own reading counts the texts read: reading each again for that took a third of
      // this test's time.
      bool read = false;
      const testing::AssertionResult same = agree(v, &read);
      if (!same) {
        ADD_FAILURE() << "change at byte " << i << ": " << same.message() << "\n" << v;
        // Gives up at the first disagreement, since one cause could show at a great many positions
        // and each report prints the whole text.
        return;
      }
      both_read += read;
    }
  }
  EXPECT_GT(both_read, 200u) << "the changes must leave many texts readable, or nothing is compared";
}

TEST(ScoreJsonReaders, LargeScoreReadsAsTheTreeReadsIt) {
  std::mt19937 rng(80);
  Score s = plain_score();
  for (int t = 0; t < 8; ++t) {
    Track tr;
    tr.name = "pista " + std::to_string(t);
    for (int n = 0; n < 2000; ++n) {
      const float f = std::bit_cast<float>(static_cast<std::uint32_t>(rng()));
      // Random bit patterns become 1.0 when not finite, as the writer would refuse them. Durations
      // are multiples of 0.125 below 500, which floats hold exactly.
      tr.notes.push_back(ScoreNote{static_cast<std::uint8_t>(rng()), std::isfinite(f) ? f : 1.0f,
                                   static_cast<float>(rng() % 4000) / 8.0f, static_cast<std::uint8_t>(rng())});
    }
    tr.instrument = instrument::Patch{};
    tr.volume_automation = score::AutomationLane{{{1.5f, 0.25f}, {2.0f, -0.0f}}};
    s.tracks.push_back(std::move(tr));
  }
  const std::string text = score_to_text(s).value();
  // agree also succeeds when both readers refuse the text with the same error, so the has_value
  // check below is needed to show that the score was read.
  EXPECT_TRUE(agree(text));
  auto back = score_from_text(text);
  ASSERT_TRUE(back.has_value());
  for (Track& t : s.tracks) {
    if (t.audio) t.audio->samples = {};
  }
  // Compared with the original as well, because agreement alone would hide a mistake that both
  // readers share.
  EXPECT_EQ(*back, s);
}

}  // namespace reader_agreement
