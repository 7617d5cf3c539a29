/*
 * Converts scores, and smaller pieces such as notes, scales and chords, to and from JSON. A score
 * has a quick path and a full one in both directions. Saving appends text through TextWriter; if a
 * value cannot be written, score_to_text builds the value tree instead, whose error names the
 * field. Loading tries DirectReader first; if that gives up, score_from_text parses a tree, and
 * the read_ functions give the score or the error. The paths must agree on keys, order, defaults
 * and limits, so a change to a record has to be made on both, for writing and for reading.
 */
#include "melvo_core/json.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <optional>
#include <utility>

#include <base/fmt.hpp>
#include <base/unicode.hpp>

namespace melvo_core::json {

namespace bj = base::json;
using audio_clip::AudioClip;
using chord::Chord;
using chord::ChordQuality;
using instrument::Patch;
using instrument::Wave;
using pitch::PitchClass;
using scale::Scale;
using score::AutomationLane;
using score::AutomationPoint;
using score::DelayParams;
using score::ReverbParams;
using score::Score;
using score::ScoreNote;
using score::SectionMarker;
using score::Track;
using score::TrackView;
using score::WaveLayer;
using score::WaveOp;

// A bad track name gives: invalid data: text that is not UTF-8 in name, with the field between
// backquotes. Whatever is not NotUtf8 is worded as a non-finite number, so a new kind of problem
// needs its own text here.
std::string WriteError::to_string() const {
  const char* what = problem == Problem::NotUtf8 ? "text that is not UTF-8" : "non-finite number (NaN or infinity)";
  return std::string("invalid data: ") + what + " in `" + field + "`";
}

// Puts one more step in front of the field path as an error travels outward: the prefix key and
// the inner field root give key.root. An empty inner field, as text_value reports it, leaves the
// prefix alone, without a trailing dot.
WriteError nested(std::string_view prefix, WriteError inner) {
  std::string field(prefix);
  if (!inner.field.empty()) {
    field += '.';
    field += inner.field;
  }
  return WriteError{std::move(field), inner.problem};
}

namespace {

// Writing indexes these name tables by the enum's number, and reading casts the position of the
// name found back to the enum. Their order must therefore be that of the enums, and for
// kWaveOpNames that of the WaveOp alternatives.
constexpr std::string_view kPitchClassNames[] = {"C", "Cs", "D", "Ds", "E", "F",
                                                 "Fs", "G", "Gs", "A", "As", "B"};
constexpr std::string_view kQualityNames[] = {
    "Major", "Minor", "Diminished", "Augmented", "Major7", "Minor7", "Dominant7", "Sus2", "Sus4",
    "Power5", "Sixth", "MinorSixth", "Add9", "Diminished7", "HalfDiminished", "Dominant9", "Minor9"};
constexpr std::string_view kViewNames[] = {"Midi", "Onda"};
constexpr std::string_view kWaveNames[] = {"Sine", "Square", "Saw", "Triangle"};
constexpr std::string_view kWaveOpNames[] = {"Silence", "Gain", "FadeIn", "FadeOut"};

// A quality added without a name stops the build here, before quality_name could index past the
// table.
static_assert(std::size(kQualityNames) == chord::kQualityCount);

// ---- writing ----------------------------------------------------------------------------------

WriteResult<Value> text_value(const std::string& s) {
  // The field is left empty because a bare string does not know its key; a caller that does can
  // add it with nested.
  if (!base::is_valid_utf8(s)) return std::unexpected(WriteError{"", WriteError::Problem::NotUtf8});
  return Value(s);
}

// The order of the members is also the one in TextWriter::note, as both must give the same text.
WriteResult<Value> note_value(const ScoreNote& n) {
  return ObjectBuilder()
      .put("pitch", Value(static_cast<unsigned>(n.pitch)))
      .num("start", n.start)
      .num("duration", n.duration)
      .put("velocity", Value(static_cast<unsigned>(n.velocity)))
      .done();
}

WriteResult<Value> section_value(const SectionMarker& s) {
  return ObjectBuilder().text("name", s.name).num("start_beat", s.start_beat).done();
}

// An op becomes an object with one key, its kind: a Gain is the key Gain over an inner object with
// from, to and factor. The inner fields are gathered first, and fields.done() hands put either
// that object or its error.
WriteResult<Value> wave_op_value(const WaveOp& op) {
  ObjectBuilder fields;
  std::visit(
      [&](const auto& o) {
        fields.num("from", o.from).num("to", o.to);
        if constexpr (std::is_same_v<std::decay_t<decltype(o)>, score::Gain>) fields.num("factor", o.factor);
      },
      op);
  return ObjectBuilder().put(std::string(kWaveOpNames[op.index()]).c_str(), fields.done()).done();
}

WriteResult<Value> wave_layer_value(const WaveLayer& w) { return ObjectBuilder().list("ops", w.ops, wave_op_value).done(); }

WriteResult<Value> point_value(const AutomationPoint& p) {
  return ObjectBuilder().num("beat", p.beat).num("value", p.value).done();
}

WriteResult<Value> lane_value(const AutomationLane& l) {
  return ObjectBuilder().list("points", l.points, point_value).done();
}

WriteResult<Value> clip_value(const AudioClip& c) {
  return ObjectBuilder()
      .opt("hash", c.hash, text_value)
      .put("sample_rate", Value(static_cast<std::uint64_t>(c.sample_rate)))
      .num("start_beat", c.start_beat)
      .num("pitch_semitones", c.pitch_semitones)
      .num("formant_semitones", c.formant_semitones)
      .done();
}

// The remainder by 4 keeps the index inside kWaveNames for a wave number outside the enum: 5 is
// written as Square. write_track does the same, so the two paths agree.
WriteResult<Value> patch_value(const Patch& p) {
  return ObjectBuilder()
      .text("name", p.name)
      .put("wave", Value(kWaveNames[static_cast<std::size_t>(p.wave) % 4]))
      .num("attack", p.attack)
      .num("decay", p.decay)
      .num("sustain", p.sustain)
      .num("release", p.release)
      .num("cutoff_hz", p.cutoff_hz)
      .num("detune_cents", p.detune_cents)
      .num("gain", p.gain)
      .done();
}

WriteResult<Value> scale_value(const Scale& s) {
  // Neither the root nor the intervals have a value that cannot be written, so the array is built
  // directly, without collecting errors.
  Value intervals = Value::array();
  for (std::uint8_t i : s.intervals) intervals.push(Value(static_cast<unsigned>(i)));
  return ObjectBuilder().put("root", pitch_class_to_value(s.root)).put("intervals", std::move(intervals)).done();
}

WriteResult<Value> delay_value(const DelayParams& d) {
  return ObjectBuilder().num("time_beats", d.time_beats).num("feedback", d.feedback).num("mix", d.mix).done();
}

WriteResult<Value> reverb_value(const ReverbParams& r) {
  return ObjectBuilder().num("room_size", r.room_size).num("damping", r.damping).num("mix", r.mix).done();
}

// The keys and their order have to match write_track, since the direct text is meant to equal the
// printed tree byte for byte.
WriteResult<Value> track_value(const Track& t) {
  return ObjectBuilder()
      .text("name", t.name)
      .list("notes", t.notes.vector(), note_value)
      .put("view", Value(kViewNames[static_cast<std::size_t>(t.view) % 2]))
      .put("visible", Value(t.visible))
      .opt("wave", t.wave, wave_layer_value)
      .opt("audio", t.audio, clip_value)
      .opt("instrument", t.instrument, patch_value)
      .num("volume", t.volume)
      .put("mute", Value(t.mute))
      .put("solo", Value(t.solo))
      .num("pan", t.pan)
      .opt("volume_automation", t.volume_automation, lane_value)
      .opt("pan_automation", t.pan_automation, lane_value)
      .done();
}

// ---- direct text writer -------------------------------------------------------------------------
//
// Auto-save writes the whole score on every change, so the text is appended straight into one
// string instead of building a value tree first. The bytes match what the tree would print; when a
// value cannot be written the caller redoes the work through the tree, which names the field.

// Appends into a string kept longer than its text (`used_` bytes are written), so each piece is
// a plain copy into room already there instead of a checked append.
class TextWriter {
 public:
  // Sets the string's length at once and not just its capacity, so that at() points at bytes that
  // belong to the string.
  explicit TextWriter(std::size_t reserve) { grow(reserve); }

  bool ok() const { return ok_; }
  // Cuts the string back to the bytes written and gives it away, so this is the last call on a
  // writer. Ask ok() first: after a non-finite number the text holds null in its place.
  std::string take() {
    out_.resize(used_);
    return std::move(out_);
  }

  // The four calls share one state: begin raises level_ and sets first_, end lowers the level
  // again. Inside an object key() has to come before a value, inside an array item(), because
  // those two write the comma and the line start.
  void begin_object() { begin('{'); }
  void end_object() { end('}'); }
  void begin_array() { begin('['); }
  void end_array() { end(']'); }

  // Keys are the file's own ASCII names, which need no escaping.
  TextWriter& key(std::string_view k) {
    // The 4 is for two quotes, the colon and the space. It is asked for together with the line
    // start, so the copies below need no check of their own.
    next(k.size() + 4);
    char* o = at();
    *o++ = '"';
    o = std::copy(k.begin(), k.end(), o);
    *o++ = '"';
    *o++ = ':';
    *o++ = ' ';
    used_ = static_cast<std::size_t>(o - out_.data());
    return *this;
  }
  // Writes the comma and the line start for an array element and returns the writer, so that the
  // element can follow in the same expression.
  TextWriter& item() {
    next(0);
    return *this;
  }

  // A bad number does not stop the run: null goes in so that the text stays well formed for the
  // calls after it, ok_ records the failure, and write_score_text drops the text at the end.
  void num(float x) {
    if (!std::isfinite(x)) {
      ok_ = false;
      put("null");
      return;
    }
    // fmt_json_to is not told where the string ends, so the room has to be made first. The end
    // pointer it returns gives the new used_.
    room(base::kJsonNumberRoom);
    used_ = static_cast<std::size_t>(base::fmt_json_to(at(), x) - out_.data());
  }
  void uint(std::uint64_t x) {
    // The largest 64-bit number, 18446744073709551615, has 20 digits, so to_chars cannot run out
    // of the 24 bytes.
    room(24);
    used_ = static_cast<std::size_t>(std::to_chars(at(), at() + 24, x).ptr - out_.data());
  }
  void boolean(bool b) { put(b ? "true" : "false"); }
  void null() { put("null"); }
  // Names are few and short: escaped apart, then copied in.
  void name(std::string_view s) {
    std::string quoted;
    bj::write_string(quoted, s);
    put(quoted);
  }
  void text(const std::string& s) {
    // The string is still written when it is not UTF-8; the cleared flag is enough to have the
    // text dropped later.
    if (!base::is_valid_utf8(s)) ok_ = false;
    name(s);
  }

  // A note is most of a score's text: its object is written with one check for room, in the
  // same bytes as begin_object, four members and end_object.
  void note(const ScoreNote& n) {
    // Sent through the general calls, since num() is what clears ok_; the quick path below does
    // not test its numbers.
    if (!std::isfinite(n.start) || !std::isfinite(n.duration)) {
      begin_object();
      key("pitch").uint(n.pitch);
      num("start", n.start);
      num("duration", n.duration);
      key("velocity").uint(n.velocity);
      end_object();
      return;
    }
    // Members stand one level deeper than the braces. In a score the note is met at level_ 4 (root
    // object, tracks array, track object, notes array), so its members get 10 spaces and its
    // closing brace 8.
    const std::size_t indent = (level_ + 1) * 2;
    // Five lines follow the opening brace, four members and the closing one. Each is given its
    // indent, the kBlank bytes that blank() may store beyond it, and 16 for key, newline and
    // comma, where the longest key text takes 12. Then come two floats and two integers of up to 3
    // digits. A new member means raising these counts.
    room(5 * (indent + kBlank + 16) + 2 * base::kJsonNumberRoom + 2 * 4);
    char* o = at();
    *o++ = '{';
    o = member(o, indent, "\"pitch\": ");
    o = std::to_chars(o, o + 4, n.pitch).ptr;
    *o++ = ',';
    o = member(o, indent, "\"start\": ");
    o = base::fmt_json_to(o, n.start);
    *o++ = ',';
    o = member(o, indent, "\"duration\": ");
    o = base::fmt_json_to(o, n.duration);
    *o++ = ',';
    o = member(o, indent, "\"velocity\": ");
    o = std::to_chars(o, o + 4, n.velocity).ptr;
    *o++ = '\n';
    o = blank(o, level_ * 2);
    *o++ = '}';
    used_ = static_cast<std::size_t>(o - out_.data());
    // Leaves the state that end_object would: level_ as it was, and first_ false so that the next
    // note gets its comma.
    first_ = false;
  }

  void num(std::string_view k, float x) { key(k).num(x); }
  void text(std::string_view k, const std::string& s) { key(k).text(s); }

 private:
  // The pointer is good until a room() call has to grow the string, so it is fetched after that
  // call and not before.
  char* at() { return out_.data() + used_; }
  // Indentation as one fixed-size copy (a few vector stores, where a fill of the exact length is
  // a library call per line); needs kBlank bytes of room, of which `n` are kept.
  static constexpr std::size_t kBlank = 32;
  static char* blank(char* o, std::size_t n) {
    static constexpr char kSpaces[kBlank + 1] = "                                ";
    // More than 32 spaces, which is deeper than 16 levels, would not be covered by the fixed copy.
    if (n > kBlank) return std::fill_n(o, n, ' ');
    // Stores 32 bytes even for n = 4. The 28 behind the returned pointer are overwritten by the
    // text that follows or lie past used_.
    std::memcpy(o, kSpaces, kBlank);
    return o + n;
  }
  template <std::size_t N>
  static char* member(char* o, std::size_t indent, const char (&k)[N]) {
    *o++ = '\n';
    o = blank(o, indent);
    // N counts the literal's closing zero, which must not get into the text.
    std::memcpy(o, k, N - 1);
    return o + (N - 1);
  }
  void room(std::size_t n) {
    // Doubling keeps regrowths few, and used_ + n wins when one piece needs more than that: 100
    // bytes with 90 used and 200 wanted become 290.
    if (used_ + n > out_.size()) grow(std::max(2 * out_.size(), used_ + n));
  }
  // Longer without writing the new room: every byte of it is written before `take` keeps it.
  void grow(std::size_t size) {
    // resize_and_overwrite keeps the bytes that were there before; returning n makes the whole new
    // length count as the string's.
    out_.resize_and_overwrite(size, [](char*, std::size_t n) { return n; });
  }
  void put(std::string_view s) {
    room(s.size());
    std::copy(s.begin(), s.end(), at());
    used_ += s.size();
  }
  void begin(char c) {
    room(1);
    out_[used_++] = c;
    ++level_;
    // Until a first member arrives, this keeps next() from writing a comma and end() from starting
    // a new line.
    first_ = true;
  }
  void end(char c) {
    // The level drops before the newline, so the closing bracket lines up with the line that
    // opened it. A container that got no members still has first_ set and closes on the spot, as
    // [] or {}.
    --level_;
    if (!first_) newline(1);
    room(1);
    out_[used_++] = c;
    // For the container around it this one was a member, so whatever comes next there needs a
    // comma.
    first_ = false;
  }
  // The separator and line start of the next member or item, with `more` bytes of room after it.
  void next(std::size_t more) {
    if (!first_) {
      room(1);
      out_[used_++] = ',';
    }
    first_ = false;
    newline(more);
  }
  void newline(std::size_t more) {
    // One newline and two spaces for each open container: at level_ 2 that is 5 bytes.
    const std::size_t n = 1 + level_ * 2;
    // blank() may store kBlank bytes from o + 1 even for a small indent, so they are added on top
    // of n. The extra bytes in more are what the caller writes next without asking again.
    room(n + kBlank + more);
    char* o = at();
    *o = '\n';
    blank(o + 1, n - 1);
    used_ += n;
  }

  // Its size is the room at hand and not the length of the text; used_ is that length and stays at
  // or below the size.
  std::string out_;
  std::size_t used_ = 0;
  // How many containers are open at the moment, which sets the indent.
  std::size_t level_ = 0;
  bool first_ = true;
  // Once false it stays false, as nothing in the class sets it back.
  bool ok_ = true;
};


void write_section(TextWriter& w, const SectionMarker& s) {
  w.begin_object();
  w.text("name", s.name);
  w.num("start_beat", s.start_beat);
  w.end_object();
}

// Two objects are open at once, the outer with the kind as its one key and the inner with the
// fields, hence the two end_object calls at the bottom.
void write_wave_op(TextWriter& w, const WaveOp& op) {
  w.begin_object();
  w.key(kWaveOpNames[op.index()]);
  w.begin_object();
  std::visit(
      [&](const auto& o) {
        w.num("from", o.from);
        w.num("to", o.to);
        if constexpr (std::is_same_v<std::decay_t<decltype(o)>, score::Gain>) w.num("factor", o.factor);
      },
      op);
  w.end_object();
  w.end_object();
}

void write_lane(TextWriter& w, const AutomationLane& l) {
  w.begin_object();
  w.key("points").begin_array();
  for (const AutomationPoint& p : l.points) {
    w.item().begin_object();
    w.num("beat", p.beat);
    w.num("value", p.value);
    w.end_object();
  }
  w.end_array();
  w.end_object();
}

template <class T, class F>
void write_opt(TextWriter& w, std::string_view k, const std::optional<T>& o, F&& write) {
  // The key is written in either case, so an absent option shows up as null and not as a missing
  // key.
  w.key(k);
  if (o) {
    write(w, *o);
  } else {
    w.null();
  }
}

void write_track(TextWriter& w, const Track& t) {
  w.begin_object();
  w.text("name", t.name);
  w.key("notes").begin_array();
  // item() gives the comma and the line start, then note() writes the whole object with its single
  // check for room.
  for (const ScoreNote& n : t.notes) w.item().note(n);
  w.end_array();
  w.key("view").name(kViewNames[static_cast<std::size_t>(t.view) % 2]);
  w.key("visible").boolean(t.visible);
  write_opt(w, "wave", t.wave, [](TextWriter& tw, const WaveLayer& layer) {
    tw.begin_object();
    tw.key("ops").begin_array();
    for (const WaveOp& op : layer.ops) write_wave_op(tw.item(), op);
    tw.end_array();
    tw.end_object();
  });
  write_opt(w, "audio", t.audio, [](TextWriter& tw, const AudioClip& c) {
    tw.begin_object();
    write_opt(tw, "hash", c.hash, [](TextWriter& tw, const std::string& h) { tw.text(h); });
    tw.key("sample_rate").uint(c.sample_rate);
    tw.num("start_beat", c.start_beat);
    tw.num("pitch_semitones", c.pitch_semitones);
    tw.num("formant_semitones", c.formant_semitones);
    tw.end_object();
  });
  write_opt(w, "instrument", t.instrument, [](TextWriter& tw, const Patch& p) {
    tw.begin_object();
    tw.text("name", p.name);
    tw.key("wave").name(kWaveNames[static_cast<std::size_t>(p.wave) % 4]);
    tw.num("attack", p.attack);
    tw.num("decay", p.decay);
    tw.num("sustain", p.sustain);
    tw.num("release", p.release);
    tw.num("cutoff_hz", p.cutoff_hz);
    tw.num("detune_cents", p.detune_cents);
    tw.num("gain", p.gain);
    tw.end_object();
  });
  w.num("volume", t.volume);
  w.key("mute").boolean(t.mute);
  w.key("solo").boolean(t.solo);
  w.num("pan", t.pan);
  write_opt(w, "volume_automation", t.volume_automation, write_lane);
  write_opt(w, "pan_automation", t.pan_automation, write_lane);
  w.end_object();
}

// Roughly the bytes a note takes at its depth, so the string grows once for most scores.
constexpr std::size_t kBytesPerNote = 140;

// A guess for the first allocation. Long lanes, many ops or names that need escaping can exceed
// it, and TextWriter then grows.
std::size_t estimate_text_size(const Score& s) {
  std::size_t n = 1024 + s.sections.size() * 96;
  // At a note's usual depth its keys, braces, commas, newlines and spaces come to 110 bytes, so
  // kBytesPerNote leaves 30 for the four numbers.
  for (const Track& t : s.tracks) n += 1024 + t.notes.size() * kBytesPerNote + t.name.size();
  return n;
}

// The score's text, or nothing when a value cannot be written.
std::optional<std::string> write_score_text(const Score& s) {
  TextWriter w(estimate_text_size(s));
  w.begin_object();
  w.num("tempo_bpm", s.tempo_bpm);
  write_opt(w, "key", s.key, [](TextWriter& tw, const Scale& k) {
    tw.begin_object();
    tw.key("root").name(kPitchClassNames[pitch::class_value(k.root) % 12]);
    tw.key("intervals").begin_array();
    for (std::uint8_t i : k.intervals) tw.item().uint(i);
    tw.end_array();
    tw.end_object();
  });
  write_opt(w, "master_delay", s.master_delay, [](TextWriter& tw, const DelayParams& d) {
    tw.begin_object();
    tw.num("time_beats", d.time_beats);
    tw.num("feedback", d.feedback);
    tw.num("mix", d.mix);
    tw.end_object();
  });
  write_opt(w, "master_reverb", s.master_reverb, [](TextWriter& tw, const ReverbParams& r) {
    tw.begin_object();
    tw.num("room_size", r.room_size);
    tw.num("damping", r.damping);
    tw.num("mix", r.mix);
    tw.end_object();
  });
  w.key("sections").begin_array();
  for (const SectionMarker& m : s.sections) write_section(w.item(), m);
  w.end_array();
  w.key("tracks").begin_array();
  for (const Track& t : s.tracks) write_track(w.item(), t);
  w.end_array();
  w.end_object();
  // Asked once at the end, since a bad value anywhere above clears the flag without stopping the
  // writer.
  if (!w.ok()) return std::nullopt;
  return w.take();
}

// ---- reading ----------------------------------------------------------------------------------

#define MJ_TRY(dst, expr)                                        \
  do {                                                           \
    auto mj_r_ = (expr);                                         \
    if (!mj_r_) return std::unexpected(std::move(mj_r_.error())); \
    dst = std::move(*mj_r_);                                     \
  } while (0)

// A number that becomes infinite as a 32-bit float (1e308) would load, and then every save of the
// score would fail on it; it is refused here instead, and the caller names its field.
constexpr std::string_view kOutOfRange = "invalid value: floating point `";

Result<float> read_f32(const Value& v) {
  // The kind is checked first, so a string gives a type error, while 1e308, infinite as a float,
  // gives the range error with the number quoted as the file has it.
  if (!v.is_number()) return std::unexpected(bj::invalid_type(v, "f32"));
  const float x = v.to_f32();
  if (!std::isfinite(x)) {
    // FloatOutOfRange is the mark with_field_path looks for; with another problem code the message
    // would stay without its field path.
    return std::unexpected(bj::error_at(v, std::string(kOutOfRange) + v.number_text() + "` out of range for f32",
                                        bj::Problem::FloatOutOfRange, v.number_text()));
  }
  return x;
}

// A track's volume, a point of its volume lane and a Gain edit's factor are linear gains; the
// editor keeps them within 1.5. Above this a few of them together leave the float range, and the
// sound would be samples that are not numbers, so a file holding one is refused like 1e308.
constexpr float kMaxGain = 1000.0f;

Result<float> read_gain(const Value& v) {
  // A failed read is passed on as it is. Of the good ones 1000 itself passes and 1000.5 does not.
  // The message below spells the limit out, so it has to follow kMaxGain.
  auto x = read_f32(v);
  if (x && *x > kMaxGain) {
    // Worded in the window as any number too large is, and given its field path the same way.
    return std::unexpected(bj::error_at(v, std::string(kOutOfRange) + v.number_text() + "` above 1000 for a gain",
                                        bj::Problem::FloatOutOfRange, v.number_text()));
  }
  return x;
}

// Appends to `path` the field path of the number that ends at `end` inside `v`
// ("tracks[0].notes[2].start"); false when there is none.
bool path_to_number(const Value& v, bj::Position end, std::string& path) {
  // The search goes depth first with one shared string: each try appends its step, and a try that
  // finds nothing is cut back to this length before the next.
  const std::size_t mark = path.size();
  // Two numbers in one text cannot end at the same place, so the end position is enough to tell
  // which one failed.
  if (v.is_number()) return v.end() == end;
  if (v.is_object()) {
    for (const auto& [key, member] : v.members()) {
      // The dot goes between steps and not in front: tempo_bpm has none, key.root has one. An
      // array index follows its key directly.
      if (!path.empty()) path += '.';
      path += key;
      if (path_to_number(member, end, path)) return true;
      path.resize(mark);
    }
  } else if (v.is_array()) {
    for (std::size_t i = 0; i < v.items().size(); ++i) {
      path += '[' + std::to_string(i) + ']';
      if (path_to_number(v.items()[i], end, path)) return true;
      path.resize(mark);
    }
  }
  return false;
}

// A read of `root` that failed on an out-of-range number gets the number's field path.
template <class T>
Result<T> with_field_path(const Value& root, Result<T> r) {
  // The tree is searched only after such a failure, so a good file does not pay for it. Other
  // errors, and a position that matches no number, come back unchanged.
  if (!r && r.error().problem == bj::Problem::FloatOutOfRange) {
    std::string path;
    if (path_to_number(root, r.error().pos, path)) {
      // The message takes its copy here, before the path is moved into context.
      r.error().message += " in `" + path + "`";
      r.error().context = std::move(path);
    }
  }
  return r;
}

// Opens a record and refuses any key given twice, also one the record does not have.
Result<bj::Record> open_record(const Value& v, std::span<const std::string_view> keys, std::string_view what) {
  auto r = bj::Record::open(v, keys, what);
  if (!r) return r;
  // A record given as an array has no keys to compare.
  if (v.is_object()) {
    const auto& members = v.members();
    // An unknown key is compared with the members before it, so a repeat is reported at the later
    // value. Starting at 1 misses nothing, as the first member has none before it.
    for (std::size_t i = 1; i < members.size(); ++i) {
      bool known = false;
      for (std::string_view k : keys) known = known || k == members[i].first;
      if (known) continue;  // known keys were checked by Record::open
      for (std::size_t j = 0; j < i; ++j) {
        if (members[j].first == members[i].first) {
          return std::unexpected(bj::duplicate_field(members[i].first, members[i].second.start()));
        }
      }
    }
  }
  return r;
}

// Relies on names standing in the order of E's values: Saw is at index 2 of kWaveNames and becomes
// the Wave with the value 2.
template <class E, std::size_t N>
Result<E> read_enum(const Value& v, const std::string_view (&names)[N]) {
  auto idx = bj::get_unit_variant(v, names);
  if (!idx) return std::unexpected(idx.error());
  return static_cast<E>(*idx);
}

template <class T, class F>
Result<std::optional<T>> read_opt_field(const bj::Record& r, std::size_t i, F&& read) {
  // A missing key and a null both give an empty option, so a file may leave out what the writer
  // puts down as null.
  const Value* v = r.get(i);
  if (v == nullptr) return std::optional<T>{};
  return bj::get_nullable<T>(*v, read);
}

Result<ScoreNote> read_note(const Value& v) {
  static constexpr std::string_view keys[] = {"pitch", "start", "duration", "velocity"};
  auto r = open_record(v, keys, "struct ScoreNote");
  if (!r) return std::unexpected(r.error());
  ScoreNote n;
  // The numbers given to field() are positions in keys, so the two lists change together. Members
  // are read in this order whatever their order in the text, and the first bad one is the error
  // reported.
  MJ_TRY(n.pitch, r->field(0, bj::get_u8));
  MJ_TRY(n.start, r->field(1, read_f32));
  MJ_TRY(n.duration, r->field(2, read_f32));
  MJ_TRY(n.velocity, r->field(3, bj::get_u8));
  return n;
}

Result<SectionMarker> read_section(const Value& v) {
  static constexpr std::string_view keys[] = {"name", "start_beat"};
  auto r = open_record(v, keys, "struct SectionMarker");
  if (!r) return std::unexpected(r.error());
  SectionMarker s;
  MJ_TRY(s.name, r->field(0, bj::get_string));
  MJ_TRY(s.start_beat, r->field(1, read_f32));
  return s;
}

Result<WaveOp> read_wave_op(const Value& v) {
  // var carries the position of the op's name in kWaveOpNames and a pointer to the value under
  // that name.
  auto var = bj::get_variant(v, kWaveOpNames);
  if (!var) return std::unexpected(var.error());
  static constexpr std::string_view two[] = {"from", "to"};
  static constexpr std::string_view three[] = {"from", "to", "factor"};
  // Index 1 is Gain, in kWaveOpNames and among the WaveOp alternatives alike.
  const bool gain = var->index == 1;
  auto r = gain ? open_record(*var->payload, three, "struct variant WaveOp::Gain")
                : open_record(*var->payload, two, "struct variant");
  if (!r) return std::unexpected(r.error());
  float from = 0, to = 0, factor = 1;
  MJ_TRY(from, r->field(0, read_f32));
  MJ_TRY(to, r->field(1, read_f32));
  // For the other ops factor keeps its 1, and the switch does not use it.
  if (gain) MJ_TRY(factor, r->field(2, read_gain));
  switch (var->index) {
    case 0: return WaveOp(score::Silence{from, to});
    case 1: return WaveOp(score::Gain{from, to, factor});
    case 2: return WaveOp(score::FadeIn{from, to});
    default: return WaveOp(score::FadeOut{from, to});
  }
}

Result<WaveLayer> read_wave_layer(const Value& v) {
  static constexpr std::string_view keys[] = {"ops"};
  auto r = open_record(v, keys, "struct WaveLayer");
  if (!r) return std::unexpected(r.error());
  WaveLayer w;
  MJ_TRY(w.ops, r->field(0, [](const Value& x) { return bj::get_list<WaveOp>(x, read_wave_op); }));
  return w;
}

// A point whose value `read_value` reads (a gain in a volume lane, any number in a pan lane).
template <Result<float> (*read_value)(const Value&)>
Result<AutomationPoint> read_point(const Value& v) {
  static constexpr std::string_view keys[] = {"beat", "value"};
  auto r = open_record(v, keys, "struct AutomationPoint");
  if (!r) return std::unexpected(r.error());
  AutomationPoint p;
  MJ_TRY(p.beat, r->field(0, read_f32));
  MJ_TRY(p.value, r->field(1, read_value));
  return p;
}

// read_value is a template argument and not a parameter, so the lambda below needs no capture and
// read_point<read_value> can be passed on as a plain function. read_track picks read_gain for the
// volume and read_f32 for the pan.
template <Result<float> (*read_value)(const Value&)>
Result<AutomationLane> read_lane(const Value& v) {
  static constexpr std::string_view keys[] = {"points"};
  auto r = open_record(v, keys, "struct AutomationLane");
  if (!r) return std::unexpected(r.error());
  AutomationLane l;
  MJ_TRY(l.points,
         r->field(0, [](const Value& x) { return bj::get_list<AutomationPoint>(x, read_point<read_value>); }));
  return l;
}

Result<DelayParams> read_delay(const Value& v) {
  static constexpr std::string_view keys[] = {"time_beats", "feedback", "mix"};
  auto r = open_record(v, keys, "struct DelayParams");
  if (!r) return std::unexpected(r.error());
  DelayParams d;
  MJ_TRY(d.time_beats, r->field(0, read_f32));
  MJ_TRY(d.feedback, r->field(1, read_f32));
  MJ_TRY(d.mix, r->field(2, read_f32));
  return d;
}

Result<ReverbParams> read_reverb(const Value& v) {
  static constexpr std::string_view keys[] = {"room_size", "damping", "mix"};
  auto r = open_record(v, keys, "struct ReverbParams");
  if (!r) return std::unexpected(r.error());
  ReverbParams d;
  MJ_TRY(d.room_size, r->field(0, read_f32));
  MJ_TRY(d.damping, r->field(1, read_f32));
  MJ_TRY(d.mix, r->field(2, read_f32));
  return d;
}

Result<Scale> read_scale(const Value& v) {
  static constexpr std::string_view keys[] = {"root", "intervals"};
  auto r = open_record(v, keys, "struct Scale");
  if (!r) return std::unexpected(r.error());
  Scale s;
  MJ_TRY(s.root, r->field(0, pitch_class_from_value));
  MJ_TRY(s.intervals, r->field(1, [](const Value& x) { return bj::get_list<std::uint8_t>(x, bj::get_u8); }));
  return s;
}

Result<AudioClip> read_clip(const Value& v) {
  static constexpr std::string_view keys[] = {"hash", "sample_rate", "start_beat", "pitch_semitones",
                                              "formant_semitones"};
  auto r = open_record(v, keys, "struct AudioClip");
  if (!r) return std::unexpected(r.error());
  AudioClip c;
  // The hash may be missing or null. The two semitone keys may be missing too and then count as 0,
  // while the sample rate and the start are required.
  MJ_TRY(c.hash, read_opt_field<std::string>(*r, 0, bj::get_string));
  MJ_TRY(c.sample_rate, r->field(1, bj::get_u32));
  MJ_TRY(c.start_beat, r->field(2, read_f32));
  MJ_TRY(c.pitch_semitones, r->optional(3, read_f32, 0.0f));
  MJ_TRY(c.formant_semitones, r->optional(4, read_f32, 0.0f));
  return c;
}

Result<Patch> read_patch(const Value& v) {
  static constexpr std::string_view keys[] = {"name",    "wave",      "attack",       "decay", "sustain",
                                              "release", "cutoff_hz", "detune_cents", "gain"};
  auto r = open_record(v, keys, "struct Patch");
  if (!r) return std::unexpected(r.error());
  Patch p;
  // The nine keys are all required. Numbers are kept as the file gives them, finite but not
  // limited; the ranges are in Patch::sanitized.
  MJ_TRY(p.name, r->field(0, bj::get_string));
  MJ_TRY(p.wave, r->field(1, [](const Value& x) { return read_enum<Wave>(x, kWaveNames); }));
  MJ_TRY(p.attack, r->field(2, read_f32));
  MJ_TRY(p.decay, r->field(3, read_f32));
  MJ_TRY(p.sustain, r->field(4, read_f32));
  MJ_TRY(p.release, r->field(5, read_f32));
  MJ_TRY(p.cutoff_hz, r->field(6, read_f32));
  MJ_TRY(p.detune_cents, r->field(7, read_f32));
  MJ_TRY(p.gain, r->field(8, read_f32));
  return p;
}

Result<Track> read_track(const Value& v) {
  static constexpr std::string_view keys[] = {"name",       "notes", "view", "visible", "wave",
                                              "audio",      "instrument", "volume", "mute", "solo",
                                              "pan",        "volume_automation", "pan_automation"};
  auto r = open_record(v, keys, "struct Track");
  if (!r) return std::unexpected(r.error());
  Track t;
  // Only the name and the notes are required. The defaults written out below have to equal those
  // Track starts with, because DirectReader leaves a missing member at its starting value and both
  // readers must give the same track.
  MJ_TRY(t.name, r->field(0, bj::get_string));
  MJ_TRY(t.notes, r->field(1, [](const Value& x) { return bj::get_list<ScoreNote>(x, read_note); }));
  MJ_TRY(t.view, r->optional(2, [](const Value& x) { return read_enum<TrackView>(x, kViewNames); }, TrackView::Midi));
  MJ_TRY(t.visible, r->optional(3, bj::get_bool, true));
  MJ_TRY(t.wave, read_opt_field<WaveLayer>(*r, 4, read_wave_layer));
  MJ_TRY(t.audio, read_opt_field<AudioClip>(*r, 5, read_clip));
  MJ_TRY(t.instrument, read_opt_field<Patch>(*r, 6, read_patch));
  // The volume and its lane go through read_gain, the pan and its lane through read_f32;
  // DirectReader::track makes the same split.
  MJ_TRY(t.volume, r->optional(7, read_gain, 1.0f));
  MJ_TRY(t.mute, r->optional(8, bj::get_bool, false));
  MJ_TRY(t.solo, r->optional(9, bj::get_bool, false));
  MJ_TRY(t.pan, r->optional(10, read_f32, 0.0f));
  MJ_TRY(t.volume_automation, read_opt_field<AutomationLane>(*r, 11, read_lane<read_gain>));
  MJ_TRY(t.pan_automation, read_opt_field<AutomationLane>(*r, 12, read_lane<read_f32>));
  return t;
}

// ---- direct reader -------------------------------------------------------------------------------
//
// A score file as the writer lays it out is read straight into the records, without a value tree
// (whose nodes cost several times the text's size in memory). It takes records given as objects
// with known keys, in any order, and whitespace anywhere JSON allows it; anything else (records
// as arrays, unknown keys, escapes in strings, names given as one-key objects) and every error
// makes it give up, and the tree reader reads the text again: that one alone words the errors and
// takes every form. So the direct reader never accepts what the tree reader refuses, and gives the
// same records for what both accept.
class DirectReader {
 public:
  // Keeps pointers into text and works with views of it, so text has to outlive the reader.
  explicit DirectReader(std::string_view text) : p_(text.data()), end_(text.data() + text.size()) {}

  // A reader serves for one score, since p_ is not set back. After false, s may be half filled and
  // has to be thrown away.
  bool score(Score& s) {
    enum : unsigned { kTempo = 1, kKey = 2, kDelay = 4, kReverb = 8, kSections = 16, kTracks = 32 };
    // The lambda finds the key, reads its value straight into the score and answers with the key's
    // bit; fields() collects the bits and stops at a 0.
    const std::optional<unsigned> seen = fields([&](std::string_view k) {
      if (k == "tempo_bpm") return bit_if(f32(s.tempo_bpm), kTempo);
      if (k == "key") return bit_if(nullable(s.key, [&](Scale& x) { return scale(x); }), kKey);
      if (k == "master_delay") {
        return bit_if(nullable(s.master_delay,
                               [&](DelayParams& d) {
                                 return record3(d.time_beats, d.feedback, d.mix, "time_beats", "feedback", "mix");
                               }),
                      kDelay);
      }
      if (k == "master_reverb") {
        return bit_if(nullable(s.master_reverb,
                               [&](ReverbParams& r) {
                                 return record3(r.room_size, r.damping, r.mix, "room_size", "damping", "mix");
                               }),
                      kReverb);
      }
      if (k == "sections") return bit_if(list(s.sections, [&](SectionMarker& m) { return section(m); }), kSections);
      if (k == "tracks") return bit_if(list(s.tracks, [&](Track& t) { return track(t); }), kTracks);
      return 0u;
    });
    // tempo_bpm and tracks must be there, 1 + 32 in the mask; the other keys may be missing, as in
    // read_score.
    if (!seen || (*seen & (kTempo | kTracks)) != (kTempo | kTracks)) return false;
    ws();
    // Text left over after the score makes the read fail, so that the tree parser decides what to
    // say about it.
    return p_ == end_;
  }

 private:
  // The next character to read. It moves forward only, so a read that failed halfway cannot be
  // tried again in another way.
  const char* p_;
  const char* end_;
  bool ok_ = true;  // false once a record ended badly

  void ws() {
    while (p_ < end_ && (*p_ == ' ' || *p_ == '\n' || *p_ == '\r' || *p_ == '\t')) ++p_;
  }
  bool peek(char c) {
    // Whitespace is skipped even when the answer is false, which changes nothing for the next
    // call, as that would skip it too.
    ws();
    return p_ < end_ && *p_ == c;
  }
  bool eat(char c) {
    if (!peek(c)) return false;
    ++p_;
    return true;
  }
  bool word(std::string_view w) {
    ws();
    // The length is tested first so that memcmp stays inside the text. What follows the word is
    // not looked at: after truex it is the x that fails, when the caller wants a comma or a
    // bracket.
    if (static_cast<std::size_t>(end_ - p_) < w.size() || std::memcmp(p_, w.data(), w.size()) != 0) return false;
    p_ += w.size();
    return true;
  }
  static bool once(unsigned& seen, unsigned bit) {
    if (bit == 0 || (seen & bit)) return false;  // an unknown key, or a key given twice
    seen |= bit;
    return true;
  }
  // The keys of the object that starts here: `field(key)` reads the key's value and gives the key's
  // bit, or 0 for a key the record does not have or a value it cannot read. A key given twice ends
  // the read. The bits of the keys read, or nothing when the object is not one of the record's.
  template <class F>
  std::optional<unsigned> fields(F&& field) {
    if (!object_start()) return std::nullopt;
    unsigned seen = 0;
    std::string_view k;
    // first_key and next_key give false both at the closing brace and at an error; ok_ tells the
    // two apart, hence the test after the loop.
    for (bool more = first_key(k); more; more = next_key(k)) {
      // field(k) has to take exactly the value, as next_key expects a comma or the brace right
      // behind it. A repeated key is noticed after its value was read over the first one, which
      // does no harm because the whole read ends there.
      if (!once(seen, field(k))) return std::nullopt;
    }
    if (!ok_) return std::nullopt;
    // An empty object gives 0 and not nothing; the callers turn it down when they check the bits
    // of their required keys.
    return seen;
  }
  static unsigned bit_if(bool ok, unsigned bit) { return ok ? bit : 0; }

  // A string without escapes or control characters, valid UTF-8.
  bool raw_string(std::string_view& out) {
    if (!eat('"')) return false;
    const char* b = p_;
    // Remembers whether a byte of 0x80 or more has occurred, so that plain ASCII text skips the
    // UTF-8 check.
    bool ascii = true;
    while (p_ < end_) {
      const auto c = static_cast<unsigned char>(*p_);
      if (c == '"') break;
      // An escape would need decoding, while out is a view of the raw text, so it is left to the
      // tree reader. JSON does not allow raw control characters in a string.
      if (c == '\\' || c < 0x20) return false;
      ascii = ascii && c < 0x80;
      ++p_;
    }
    // The text ended before a closing quote came.
    if (p_ == end_) return false;
    out = std::string_view(b, static_cast<std::size_t>(p_ - b));
    ++p_;
    return ascii || base::is_valid_utf8(out);
  }
  bool text(std::string& out) {
    std::string_view v;
    if (!raw_string(v)) return false;
    out.assign(v);
    return true;
  }
  // Turns a string into the enum value at the same position in names. A name not in the table
  // gives false, so that the tree reader words the error.
  template <class E, std::size_t N>
  bool name(E& out, const std::string_view (&names)[N]) {
    std::string_view v;
    if (!raw_string(v)) return false;
    for (std::size_t i = 0; i < N; ++i) {
      if (names[i] == v) {
        out = static_cast<E>(i);
        return true;
      }
    }
    return false;
  }

  // "{" then the first key; false at "}" (an empty object) with ok_ kept.
  bool object_start() { return eat('{'); }
  bool first_key(std::string_view& k) {
    if (eat('}')) return false;
    return key(k);
  }
  bool next_key(std::string_view& k) {
    // After a comma a key must come: with a comma right before the closing brace, key() finds no
    // quote and clears ok_.
    if (eat(',')) return key(k);
    if (!eat('}')) ok_ = false;
    return false;
  }
  bool key(std::string_view& k) {
    if (!raw_string(k) || !eat(':')) {
      ok_ = false;
      return false;
    }
    return true;
  }

  // The number's text by the JSON grammar, exactly as the tree reader takes it.
  bool number_text(const char*& b) {
    ws();
    // b marks the start and p_ ends just past the number, so the callers convert the characters
    // between the two.
    b = p_;
    const auto digit = [&] { return p_ < end_ && *p_ >= '0' && *p_ <= '9'; };
    if (p_ < end_ && *p_ == '-') ++p_;
    if (p_ < end_ && *p_ == '0') {
      ++p_;
      // A leading zero may not be followed by a digit: 0 and 0.5 pass, 01 does not.
      if (digit()) return false;
    } else if (digit()) {
      while (digit()) ++p_;
    } else {
      return false;
    }
    if (p_ < end_ && *p_ == '.') {
      ++p_;
      // At least one digit has to follow the point, and below it the exponent too: 1. and 1e+ are
      // refused.
      if (!digit()) return false;
      while (digit()) ++p_;
    }
    if (p_ < end_ && (*p_ == 'e' || *p_ == 'E')) {
      ++p_;
      if (p_ < end_ && (*p_ == '+' || *p_ == '-')) ++p_;
      if (!digit()) return false;
      while (digit()) ++p_;
    }
    return true;
  }
  // Out-of-range numbers (overflow and underflow alike) are left to the tree reader.
  bool f32(float& out) {
    const char* b;
    if (!number_text(b)) return false;
    // from_chars does not depend on the locale. It is given exactly the number's characters and
    // has to use them up; a result outside the range is reported in ec.
    const auto r = std::from_chars(b, p_, out);
    return r.ec == std::errc{} && r.ptr == p_ && std::isfinite(out);
  }
  // And so are gains above kMaxGain.
  bool gain(float& out) { return f32(out) && out <= kMaxGain; }
  template <class U>
  bool uint(U& out) {
    const char* b;
    if (!number_text(b)) return false;
    std::uint64_t v = 0;
    for (const char* q = b; q < p_; ++q) {
      if (*q < '0' || *q > '9') return false;  // a sign, a fraction or an exponent
      v = v * 10 + static_cast<std::uint64_t>(*q - '0');
      // Tested after each digit, so v cannot overflow on a long number: read into 8 bits, 256 goes
      // 2, 25, 256 and is refused at the last step.
      if (v > std::numeric_limits<U>::max()) return false;
    }
    out = static_cast<U>(v);
    return true;
  }
  bool boolean(bool& out) {
    // The comma expression stores the value and then yields true, which says that the read worked
    // and not what was read.
    if (word("true")) return out = true, true;
    if (word("false")) return out = false, true;
    return false;
  }

  template <class T, class F>
  bool nullable(std::optional<T>& out, F&& read) {
    // null can be tried first because the values read here are objects and strings, which start
    // with a brace or a quote.
    if (word("null")) {
      out.reset();
      return true;
    }
    // The value is built in place with its defaults and then read into, so members that the text
    // leaves out keep them.
    out.emplace();
    return read(*out);
  }
  template <class T, class F>
  bool list(std::vector<T>& out, F&& read) {
    out.clear();
    if (!eat('[')) return false;
    if (eat(']')) return true;
    do {
      // The element is added first and filled in place, so nothing is moved in afterwards. Another
      // element must follow a comma, so a list that ends in one fails here.
      if (!read(out.emplace_back())) return false;
    } while (eat(','));
    return eat(']');
  }

  // A record of three required numbers.
  bool record3(float& a, float& b, float& c, std::string_view ka, std::string_view kb, std::string_view kc) {
    const std::optional<unsigned> seen = fields([&](std::string_view k) {
      if (k == ka) return bit_if(f32(a), 1);
      if (k == kb) return bit_if(f32(b), 2);
      if (k == kc) return bit_if(f32(c), 4);
      return 0u;
    });
    // 7 is 1 + 2 + 4, the three keys seen; a read that ended early gives an empty optional, which
    // compares unequal too.
    return seen == 7;
  }

  bool scale(Scale& s) {
    const std::optional<unsigned> seen = fields([&](std::string_view k) {
      if (k == "root") return bit_if(name(s.root, kPitchClassNames), 1);
      if (k == "intervals") return bit_if(list(s.intervals, [&](std::uint8_t& i) { return uint(i); }), 2);
      return 0u;
    });
    return seen == 3;
  }

  bool section(SectionMarker& m) {
    const std::optional<unsigned> seen = fields([&](std::string_view k) {
      if (k == "name") return bit_if(text(m.name), 1);
      if (k == "start_beat") return bit_if(f32(m.start_beat), 2);
      return 0u;
    });
    return seen == 3;
  }

  bool note(ScoreNote& n) {
    const std::optional<unsigned> seen = fields([&](std::string_view k) {
      if (k == "pitch") return bit_if(uint(n.pitch), 1);
      if (k == "start") return bit_if(f32(n.start), 2);
      if (k == "duration") return bit_if(f32(n.duration), 4);
      if (k == "velocity") return bit_if(uint(n.velocity), 8);
      return 0u;
    });
    // 15 is 1 + 2 + 4 + 8: a note has no optional key.
    return seen == 15;
  }

  bool wave_op(WaveOp& op) {
    // fields() does not fit the outer object, because its one key is the op's kind, which decides
    // what keys the inner object may have.
    if (!object_start()) return false;
    std::string_view k;
    if (!first_key(k)) return false;
    // One past the last index stands for a kind that was not found.
    std::size_t variant = std::size(kWaveOpNames);
    for (std::size_t i = 0; i < std::size(kWaveOpNames); ++i) {
      if (kWaveOpNames[i] == k) variant = i;
    }
    if (variant == std::size(kWaveOpNames)) return false;
    const bool gain = variant == 1;
    float from = 0, to = 0, factor = 1;
    const std::optional<unsigned> seen = fields([&](std::string_view key) {
      if (key == "from") return bit_if(f32(from), 1);
      if (key == "to") return bit_if(f32(to), 2);
      // this-> is needed because the local gain hides the method. In the other ops factor counts
      // as an unknown key, and the text goes to the tree reader.
      if (gain && key == "factor") return bit_if(this->gain(factor), 4);
      return 0u;
    });
    // A Gain needs 1 + 2 + 4, the other ops 1 + 2.
    if (seen != (gain ? 7u : 3u)) return false;
    // The call also takes the outer object's closing brace, which would otherwise be left for the
    // list of ops to trip over.
    if (next_key(k) || !ok_) return false;  // the variant's object holds one key
    switch (variant) {
      case 0: op = score::Silence{from, to}; break;
      case 1: op = score::Gain{from, to, factor}; break;
      case 2: op = score::FadeIn{from, to}; break;
      default: op = score::FadeOut{from, to}; break;
    }
    return true;
  }

  // A record whose one key holds a list.
  template <class T, class F>
  bool one_list(std::string_view name, std::vector<T>& out, F&& read) {
    if (!object_start()) return false;
    unsigned seen = 0;
    std::string_view k;
    for (bool more = first_key(k); more; more = next_key(k)) {
      if (k != name || !list(out, read) || !once(seen, 1)) return false;
    }
    // ok_ is tested as well because the loop also stops at a malformed key, with points or ops
    // perhaps already seen.
    return ok_ && seen == 1;
  }
  // `gains`: a volume lane, whose values are gains.
  bool lane(AutomationLane& l, bool gains) {
    return one_list("points", l.points, [&](AutomationPoint& pt) {
      const std::optional<unsigned> seen = fields([&](std::string_view k) {
        if (k == "beat") return bit_if(f32(pt.beat), 1);
        if (k == "value") return bit_if(gains ? gain(pt.value) : f32(pt.value), 2);
        return 0u;
      });
      return seen == 3;
    });
  }

  bool clip(AudioClip& c) {
    const std::optional<unsigned> seen = fields([&](std::string_view k) {
      if (k == "hash") return bit_if(nullable(c.hash, [&](std::string& h) { return text(h); }), 1);
      if (k == "sample_rate") return bit_if(uint(c.sample_rate), 2);
      if (k == "start_beat") return bit_if(f32(c.start_beat), 4);
      if (k == "pitch_semitones") return bit_if(f32(c.pitch_semitones), 8);
      if (k == "formant_semitones") return bit_if(f32(c.formant_semitones), 16);
      return 0u;
    });
    // 6 is sample_rate and start_beat. A missing hash or semitone value keeps what AudioClip
    // starts with, which must equal the defaults in read_clip.
    return seen && (*seen & 6) == 6;
  }

  bool patch(Patch& p) {
    if (!object_start()) return false;
    static constexpr std::string_view keys[] = {"name",    "wave",      "attack",       "decay", "sustain",
                                                "release", "cutoff_hz", "detune_cents", "gain"};
    // Runs parallel to keys. The name and the wave are not floats, so their slots are null, and
    // the choice by i below handles them before nums is used.
    float* const nums[] = {nullptr, nullptr, &p.attack, &p.decay, &p.sustain, &p.release, &p.cutoff_hz,
                           &p.detune_cents, &p.gain};
    unsigned seen = 0;
    std::string_view k;
    for (bool more = first_key(k); more; more = next_key(k)) {
      std::size_t i = 0;
      while (i < std::size(keys) && keys[i] != k) ++i;
      if (i == std::size(keys)) return false;
      const bool ok = i == 0 ? text(p.name) : i == 1 ? name(p.wave, kWaveNames) : f32(*nums[i]);
      if (!ok || !once(seen, 1u << i)) return false;
    }
    // 0x1FF has the nine lowest bits set, one for each entry of keys.
    return ok_ && seen == 0x1FF;
  }

  bool track(Track& t) {
    const std::optional<unsigned> seen = fields([&](std::string_view k) {
      if (k == "name") return bit_if(text(t.name), 1);
      if (k == "notes") return bit_if(list(t.notes.own(), [&](ScoreNote& n) { return note(n); }), 2);
      if (k == "view") return bit_if(name(t.view, kViewNames), 4);
      if (k == "visible") return bit_if(boolean(t.visible), 8);
      if (k == "wave") {
        return bit_if(nullable(t.wave,
                               [&](WaveLayer& w) {
                                 return one_list("ops", w.ops, [&](WaveOp& op) { return wave_op(op); });
                               }),
                      16);
      }
      if (k == "audio") return bit_if(nullable(t.audio, [&](AudioClip& c) { return clip(c); }), 32);
      if (k == "instrument") return bit_if(nullable(t.instrument, [&](Patch& p) { return patch(p); }), 64);
      if (k == "volume") return bit_if(gain(t.volume), 128);
      if (k == "mute") return bit_if(boolean(t.mute), 256);
      if (k == "solo") return bit_if(boolean(t.solo), 512);
      if (k == "pan") return bit_if(f32(t.pan), 1024);
      // The flag is the whole difference between the two lanes: with true a value above kMaxGain
      // is refused, with false a finite number is enough.
      const auto read_gains = [&](AutomationLane& l) { return lane(l, true); };
      const auto read_pans = [&](AutomationLane& l) { return lane(l, false); };
      if (k == "volume_automation") return bit_if(nullable(t.volume_automation, read_gains), 2048);
      if (k == "pan_automation") return bit_if(nullable(t.pan_automation, read_pans), 4096);
      return 0u;
    });
    // 3 is the name and the notes, the two keys that read_track requires.
    return seen && (*seen & 3) == 3;
  }
};

}  // namespace

// ---- public -------------------------------------------------------------------------------------

std::string_view pitch_class_name(PitchClass c) noexcept { return kPitchClassNames[pitch::class_value(c) % 12]; }

// The remainder keeps a number outside the enum within the table, so the lookup cannot read past
// its end.
std::string_view quality_name(ChordQuality q) noexcept {
  return kQualityNames[static_cast<std::size_t>(q) % chord::kQualityCount];
}

Value pitch_class_to_value(PitchClass c) { return Value(pitch_class_name(c)); }

Result<PitchClass> pitch_class_from_value(const Value& v) { return read_enum<PitchClass>(v, kPitchClassNames); }

Value quality_to_value(ChordQuality q) { return Value(quality_name(q)); }

Result<ChordQuality> quality_from_value(const Value& v) { return read_enum<ChordQuality>(v, kQualityNames); }

Value chord_to_value(const Chord& c) {
  return Value::object({{"root", pitch_class_to_value(c.root)}, {"quality", quality_to_value(c.quality)}});
}

// Needs both keys and takes the names that chord_to_value writes, so a chord goes out and comes
// back the same.
Result<Chord> chord_from_value(const Value& v) {
  static constexpr std::string_view keys[] = {"root", "quality"};
  auto r = open_record(v, keys, "struct Chord");
  if (!r) return std::unexpected(r.error());
  Chord c;
  MJ_TRY(c.root, r->field(0, pitch_class_from_value));
  MJ_TRY(c.quality, r->field(1, quality_from_value));
  return c;
}

// The full path for saving. write_score_text follows its order of keys, so a new key goes into
// both at the same place.
WriteResult<Value> score_to_value(const Score& s) {
  return ObjectBuilder()
      .num("tempo_bpm", s.tempo_bpm)
      .opt("key", s.key, scale_value)
      .opt("master_delay", s.master_delay, delay_value)
      .opt("master_reverb", s.master_reverb, reverb_value)
      .list("sections", s.sections, section_value)
      .list("tracks", s.tracks, track_value)
      .done();
}

WriteResult<std::string> score_to_text(const Score& s) {
  // An empty result means that some value could not be written; the tree below then meets the same
  // value and says which field it is.
  if (auto text = write_score_text(s)) return std::move(*text);
  auto v = score_to_value(s);
  if (!v) return std::unexpected(std::move(v.error()));
  // The pretty form is the indented one that the direct writer reproduces, so the two texts agree
  // here as well.
  return bj::write(*v, {.pretty = true});
}

namespace {

Result<Score> read_score(const Value& v) {
  static constexpr std::string_view keys[] = {"tempo_bpm", "key", "master_delay", "master_reverb", "sections",
                                              "tracks"};
  auto r = open_record(v, keys, "struct Score");
  if (!r) return std::unexpected(r.error());
  Score s;
  // tempo_bpm and tracks are required, while missing sections count as an empty list.
  // DirectReader::score keeps the same rule with its mask.
  MJ_TRY(s.tempo_bpm, r->field(0, read_f32));
  MJ_TRY(s.key, read_opt_field<Scale>(*r, 1, read_scale));
  MJ_TRY(s.master_delay, read_opt_field<DelayParams>(*r, 2, read_delay));
  MJ_TRY(s.master_reverb, read_opt_field<ReverbParams>(*r, 3, read_reverb));
  MJ_TRY(s.sections, r->optional(4, [](const Value& x) { return bj::get_list<SectionMarker>(x, read_section); },
                                 std::vector<SectionMarker>{}));
  MJ_TRY(s.tracks, r->field(5, [](const Value& x) { return bj::get_list<Track>(x, read_track); }));
  return s;
}

}  // namespace

// v is passed twice because the error carries just the position of the bad number, and its path is
// found by searching the tree from the root.
Result<Score> score_from_value(const Value& v) { return with_field_path(v, read_score(v)); }

Result<Score> score_from_text(std::string_view text) {
  {
    // The inner block ends the half-filled score before the tree is built, so the two are not held
    // in memory together.
    Score s;
    if (DirectReader(text).score(s)) return s;
  }
  // Starts again from the beginning of the text: nothing the direct reader got is used, so the
  // score or the error comes from the tree alone.
  auto doc = bj::parse(text);
  if (!doc) return std::unexpected(doc.error());
  return score_from_value(*doc);
}

WriteResult<Value> note_to_value(const ScoreNote& n) { return note_value(n); }
// The path starts at the note itself, so a start that is too large is named start, without a track
// or note index before it.
Result<ScoreNote> note_from_value(const Value& v) { return with_field_path(v, read_note(v)); }
WriteResult<Value> scale_to_value(const Scale& s) { return scale_value(s); }
// A scale holds no floats, so there is no out-of-range float whose path would have to be found.
Result<Scale> scale_from_value(const Value& v) { return read_scale(v); }

}  // namespace melvo_core::json
