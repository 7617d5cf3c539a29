/*
 * Turns scores and their parts into a compact binary form and back. encode_score sizes a buffer
 * with size_hint and hands it to a Writer, which the encode overloads fill field by field, down
 * through tracks, notes, clips and lanes. Decoding takes the same path with a Reader: a failed
 * read is returned at once as the error of the whole call, and no partial score comes back. The
 * calls pass values without names, so an encoder and its decoder must go through the same fields
 * in the same order; a change to one needs the same change in the other.
 */
#include "melvo_core/codec.hpp"

#include <bit>
#include <cstddef>
#include <cstring>
#include <type_traits>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#include <tmmintrin.h>
#endif

namespace melvo_core::codec {

using audio_clip::AudioClip;
using instrument::Patch;
using scale::Scale;
using score::AutomationLane;
using score::Score;
using score::ScoreNote;
using score::Track;
using score::WaveOp;

namespace {

// Smallest encodings, used to bound counts before allocating.
constexpr std::size_t kMinNote = 10;
constexpr std::size_t kMinSection = 5;   // empty name + f32
constexpr std::size_t kMinWaveOp = 9;    // index + two f32
constexpr std::size_t kMinPoint = 8;
// One byte for each of the name's length, the note count and the view, three for the flags and
// five for the option tags make 11; volume and pan add 8.
constexpr std::size_t kMinTrack = 19;    // empty name, no notes, every option absent

// Evaluates expr once, then either leaves the calling function with its error or moves the value
// into dst. The do/while makes it a single statement, which the bare if before the factor in
// decode_op relies on.
#define MC_TRY(dst, expr)                                \
  do {                                                   \
    auto mc_r_ = (expr);                                 \
    if (!mc_r_) return std::unexpected(mc_r_.error());   \
    dst = std::move(*mc_r_);                             \
  } while (0)

// Writes the presence tag, then the value through f when there is one. An empty option is the tag
// alone, and decode_opt reads that back as an empty option.
template <class T, class F>
void encode_opt(Writer& w, const std::optional<T>& o, F&& f) {
  w.option_tag(o.has_value());
  if (o) f(*o);
}

// Declared early because encode_lane calls it before its definition further down.
void put_f32(std::uint8_t* p, float v);

// A lane's points are written as one block of 8 bytes each, not as two writes per point.
void encode_lane(Writer& w, const AutomationLane& l) {
  w.count(l.points.size());
  // The block is filled through p before anything else is written to w, as a later write could
  // move the buffer. Three points make 24 bytes, with the beats at 0, 8 and 16 and each value four
  // bytes after its beat.
  std::uint8_t* p = w.extend(l.points.size() * kMinPoint);
  for (const auto& point : l.points) {
    put_f32(p, point.beat);
    put_f32(p + 4, point.value);
    p += kMinPoint;
  }
}

// The index goes first because it tells decode_op which op to build and whether a third float
// follows: a Gain is index 1, from, to and factor, while the other ops stop after to.
void encode_op(Writer& w, const WaveOp& op) {
  w.variant(static_cast<std::uint32_t>(op.index()));
  std::visit(
      [&](const auto& o) {
        w.f32(o.from);
        w.f32(o.to);
        if constexpr (std::is_same_v<std::decay_t<decltype(o)>, score::Gain>) w.f32(o.factor);
      },
      op);
}

// f runs only after a tag that says a value follows, and its error is passed on as it is. Callers
// name T themselves, since it cannot be deduced from f.
template <class T, class F>
Result<std::optional<T>> decode_opt(Reader& r, F&& f) {
  auto tag = r.option_tag();
  if (!tag) return std::unexpected(tag.error());
  if (!*tag) return std::optional<T>{};
  auto v = f(r);
  if (!v) return std::unexpected(v.error());
  return std::optional<T>(std::move(*v));
}

// min_item is the least number of bytes one item takes. It lets r.count bound the count by the
// input before reserve asks for memory, so that a few bytes cannot claim a huge list. The first
// bad item drops the whole list.
template <class T, class F>
Result<std::vector<T>> decode_list(Reader& r, std::size_t min_item, F&& f) {
  auto n = r.count(min_item);
  if (!n) return std::unexpected(n.error());
  std::vector<T> out;
  out.reserve(*n);
  for (std::size_t i = 0; i < *n; ++i) {
    auto v = f(r);
    if (!v) return std::unexpected(v.error());
    out.push_back(std::move(*v));
  }
  return out;
}

// Reads the ten bytes that both encode_note and the encode overload for a single note write, so
// those two layouts must stay the same.
Result<ScoreNote> decode_note(Reader& r) {
  ScoreNote n;
  MC_TRY(n.pitch, r.u8());
  MC_TRY(n.start, r.f32());
  MC_TRY(n.duration, r.f32());
  MC_TRY(n.velocity, r.u8());
  return n;
}

Result<score::SectionMarker> decode_section(Reader& r) {
  score::SectionMarker s;
  MC_TRY(s.name, r.text());
  MC_TRY(s.start_beat, r.f32());
  return s;
}

Result<WaveOp> decode_op(Reader& r) {
  std::uint32_t idx = 0;
  float from = 0, to = 0, factor = 1;
  // 3 is the index of the last of the four ops; a fifth alternative would need it raised, along
  // with a new case below.
  MC_TRY(idx, r.variant(3));
  MC_TRY(from, r.f32());
  MC_TRY(to, r.f32());
  // The factor is in the bytes for index 1 alone. Reading it for another op would eat the first
  // four bytes of whatever follows.
  if (idx == 1) MC_TRY(factor, r.f32());
  switch (idx) {
    case 0: return WaveOp(score::Silence{from, to});
    case 1: return WaveOp(score::Gain{from, to, factor});
    case 2: return WaveOp(score::FadeIn{from, to});
    default: return WaveOp(score::FadeOut{from, to});
  }
}

Result<score::AutomationPoint> decode_point(Reader& r) {
  score::AutomationPoint p;
  MC_TRY(p.beat, r.f32());
  MC_TRY(p.value, r.f32());
  return p;
}

Result<AutomationLane> decode_lane(Reader& r) {
  AutomationLane l;
  MC_TRY(l.points, decode_list<score::AutomationPoint>(r, kMinPoint, decode_point));
  return l;
}

Result<score::WaveLayer> decode_wave(Reader& r) {
  score::WaveLayer w;
  MC_TRY(w.ops, decode_list<WaveOp>(r, kMinWaveOp, decode_op));
  return w;
}

Result<Scale> decode_scale(Reader& r) {
  Scale s;
  std::uint32_t root = 0;
  // The twelve pitch classes run from 0 to 11, and the bound is applied before the cast to
  // PitchClass.
  MC_TRY(root, r.variant(11));
  s.root = static_cast<pitch::PitchClass>(root);
  MC_TRY(s.intervals, r.bytes());
  return s;
}

// Serves both DelayParams and ReverbParams. T{a, b, c} fills the members in their order of
// declaration, so T must declare them in the order encode writes them: time_beats, feedback, mix
// for a delay.
template <class T>
Result<T> decode_triple(Reader& r) {
  T t;
  float a = 0, b = 0, c = 0;
  MC_TRY(a, r.f32());
  MC_TRY(b, r.f32());
  MC_TRY(c, r.f32());
  t = T{a, b, c};
  return t;
}

Result<AudioClip> decode_clip(Reader& r) {
  AudioClip c;
  MC_TRY(c.hash, decode_opt<std::string>(r, [](Reader& rr) { return rr.text(); }));
  MC_TRY(c.sample_rate, r.u32());
  MC_TRY(c.start_beat, r.f32());
  MC_TRY(c.pitch_semitones, r.f32());
  MC_TRY(c.formant_semitones, r.f32());
  return c;
}

Result<Patch> decode_patch(Reader& r) {
  Patch p;
  std::uint32_t wave = 0;
  MC_TRY(p.name, r.text());
  MC_TRY(wave, r.variant(3));
  p.wave = static_cast<instrument::Wave>(wave);
  MC_TRY(p.attack, r.f32());
  MC_TRY(p.decay, r.f32());
  MC_TRY(p.sustain, r.f32());
  MC_TRY(p.release, r.f32());
  MC_TRY(p.cutoff_hz, r.f32());
  MC_TRY(p.detune_cents, r.f32());
  MC_TRY(p.gain, r.f32());
  return p;
}

// Stores v little-endian: 1.0f has the bits 0x3F800000 and becomes 00 00 80 3F. Both branches give
// these bytes; the first is a plain copy where memory already has that order.
void put_f32(std::uint8_t* p, float v) {
  const auto bits = std::bit_cast<std::uint32_t>(v);
  if constexpr (std::endian::native == std::endian::little) {
    std::memcpy(p, &bits, 4);
  } else {
    p[0] = static_cast<std::uint8_t>(bits);
    p[1] = static_cast<std::uint8_t>(bits >> 8);
    p[2] = static_cast<std::uint8_t>(bits >> 16);
    p[3] = static_cast<std::uint8_t>(bits >> 24);
  }
}

// Notes are most of a score's bytes; they are written as one block of 10 bytes each.
void encode_note(std::uint8_t* p, const ScoreNote& n) {
  // Offsets 0, 1, 5 and 9 leave no gaps, so the two floats sit unaligned; put_f32 copies bytes and
  // has no need of alignment.
  p[0] = n.pitch;
  put_f32(p + 1, n.start);
  put_f32(p + 5, n.duration);
  p[9] = n.velocity;
}

// A note's record is its pitch, then the bytes of start, duration and velocity as they lie in
// memory (little-endian, no padding between them): so each note is one 16-byte move of the
// struct shifted by three bytes, with the pitch put before it. Each move writes six bytes past
// the record, which the next note's move overwrites; the last note is written byte by byte.
#if defined(__SSE2__) && defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
constexpr bool kPackedNotes = sizeof(ScoreNote) == 16 && offsetof(ScoreNote, start) == 4 &&
                              offsetof(ScoreNote, duration) == 8 && offsetof(ScoreNote, velocity) == 12;
#else
// Without SSE2, or with another byte order, the notes go through encode_note one by one.
constexpr bool kPackedNotes = false;
#endif

#if defined(__SSE2__) && (defined(__GNUC__) || defined(__clang__))
#define MELVO_CODEC_SSSE3 1
// With SSSE3 one byte shuffle puts the pitch before the other fields, so a note is one load, one
// shuffle and one store.
// Returns the notes written, all but the last (whose store would reach past the block).
__attribute__((target("ssse3"))) std::size_t encode_notes_ssse3(std::uint8_t* p, const ScoreNote* n, std::size_t count) {
  // Byte 0 is the pitch, 4 to 7 the start, 8 to 11 the duration and 12 the velocity. The padding
  // at 1 to 3 is skipped, and -1 puts zeros in the six spare bytes. The map fits the layout that
  // kPackedNotes tests, so the call must stay under that check.
  const __m128i record = _mm_setr_epi8(0, 4, 5, 6, 7, 8, 9, 10, 11, 12, -1, -1, -1, -1, -1, -1);
  std::size_t i = 0;
  // Written as i + 1 < count so that a count of 0 ends at once, where count - 1 would wrap around.
  // Three notes have a block of 30 bytes: the stores at 0 and 10 end by 26, but one at 20 would
  // end at 36.
  for (; i + 1 < count; ++i) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(n + i));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p + i * kMinNote), _mm_shuffle_epi8(v, record));
  }
  return i;
}
#endif

// Fills one block in stages that share n and p, each stage going on from the note where the one
// before stopped. With no notes, none of the loops runs.
void encode_notes(Writer& w, const std::vector<ScoreNote>& notes) {
  std::uint8_t* p = w.extend(notes.size() * kMinNote);
  // Plain pointers, so that the bytes written are not taken to change the vector.
  const ScoreNote* n = notes.data();
  const ScoreNote* const end = n + notes.size();
#if defined(__SSE2__)
  if constexpr (kPackedNotes) {
#if MELVO_CODEC_SSSE3
    // Asked of the processor once and kept, as the build may target plain SSE2 while the machine
    // it runs on has SSSE3.
    static const bool ssse3 = __builtin_cpu_supports("ssse3");
    if (ssse3) {
      const std::size_t done = encode_notes_ssse3(p, n, notes.size());
      n += done;
      p += done * kMinNote;
    }
#endif
    // Does for the notes still left what the shuffle does above. The shift puts a padding byte at
    // p[0], so the pitch has to be stored after the move.
    for (; end - n > 1; ++n, p += kMinNote) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(n));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(p), _mm_srli_si128(v, 3));
      p[0] = n->pitch;
    }
  }
#endif
  // Takes the last note after a packed stage, or the whole list when there was none.
  for (; n < end; ++n, p += kMinNote) encode_note(p, *n);
}

// An upper bound of the encoded size, so the buffer grows once.
std::size_t size_hint(const Score& s) {
  // The 13 per op is a Gain, one index byte and three floats. The result goes to reserve alone, so
  // a figure that is too low would cost a regrowth and not change the bytes.
  std::size_t n = 64;
  for (const auto& m : s.sections) n += m.name.size() + 16;
  for (const auto& t : s.tracks) {
    n += 128 + t.name.size() + t.notes.size() * kMinNote;
    if (t.wave) n += t.wave->ops.size() * 13;
    if (t.audio && t.audio->hash) n += t.audio->hash->size();
    if (t.instrument) n += t.instrument->name.size();
    if (t.volume_automation) n += t.volume_automation->points.size() * kMinPoint;
    if (t.pan_automation) n += t.pan_automation->points.size() * kMinPoint;
  }
  return n;
}

}  // namespace

// Gives the same ten bytes as encode_note, through separate writes, for a note on its own.
void encode(Writer& w, const ScoreNote& n) {
  w.u8(n.pitch);
  w.f32(n.start);
  w.f32(n.duration);
  w.u8(n.velocity);
}

void encode(Writer& w, const Scale& s) {
  w.variant(pitch::class_value(s.root));
  w.bytes(s.intervals);
}

void encode(Writer& w, const AudioClip& c) {
  encode_opt(w, c.hash, [&](const std::string& h) { w.text(h); });
  w.u32(c.sample_rate);
  w.f32(c.start_beat);
  w.f32(c.pitch_semitones);
  w.f32(c.formant_semitones);
}

void encode(Writer& w, const Patch& p) {
  w.text(p.name);
  w.variant(static_cast<std::uint32_t>(p.wave));
  w.f32(p.attack);
  w.f32(p.decay);
  w.f32(p.sustain);
  w.f32(p.release);
  w.f32(p.cutoff_hz);
  w.f32(p.detune_cents);
  w.f32(p.gain);
}

void encode(Writer& w, const Track& t) {
  w.text(t.name);
  // The count stands before the block because encode_notes writes nothing but the records;
  // decode_list reads the two together.
  w.count(t.notes.size());
  encode_notes(w, t.notes);
  w.variant(static_cast<std::uint32_t>(t.view));
  w.boolean(t.visible);
  encode_opt(w, t.wave, [&](const score::WaveLayer& l) {
    w.count(l.ops.size());
    for (const auto& op : l.ops) encode_op(w, op);
  });
  encode_opt(w, t.audio, [&](const AudioClip& c) { encode(w, c); });
  encode_opt(w, t.instrument, [&](const Patch& p) { encode(w, p); });
  w.f32(t.volume);
  w.boolean(t.mute);
  w.boolean(t.solo);
  w.f32(t.pan);
  encode_opt(w, t.volume_automation, [&](const AutomationLane& l) { encode_lane(w, l); });
  encode_opt(w, t.pan_automation, [&](const AutomationLane& l) { encode_lane(w, l); });
}

void encode(Writer& w, const Score& s) {
  w.f32(s.tempo_bpm);
  encode_opt(w, s.key, [&](const Scale& k) { encode(w, k); });
  encode_opt(w, s.master_delay, [&](const score::DelayParams& d) {
    w.f32(d.time_beats);
    w.f32(d.feedback);
    w.f32(d.mix);
  });
  encode_opt(w, s.master_reverb, [&](const score::ReverbParams& d) {
    w.f32(d.room_size);
    w.f32(d.damping);
    w.f32(d.mix);
  });
  w.count(s.sections.size());
  for (const auto& m : s.sections) {
    w.text(m.name);
    w.f32(m.start_beat);
  }
  w.count(s.tracks.size());
  for (const auto& t : s.tracks) encode(w, t);
}

std::vector<std::uint8_t> encode_score(const Score& s) {
  std::vector<std::uint8_t> out;
  // This changes the capacity and not the size, so out is still empty when the Writer gets it.
  out.reserve(size_hint(s));
  Writer w(out);
  encode(w, s);
  return out;
}

Result<Track> decode_track(Reader& r) {
  Track t;
  std::uint32_t view = 0;
  MC_TRY(t.name, r.text());
  MC_TRY(t.notes, decode_list<ScoreNote>(r, kMinNote, decode_note));
  // Checked against 1, the last of the two views, before the cast to TrackView.
  MC_TRY(view, r.variant(1));
  t.view = static_cast<score::TrackView>(view);
  MC_TRY(t.visible, r.boolean());
  MC_TRY(t.wave, decode_opt<score::WaveLayer>(r, decode_wave));
  MC_TRY(t.audio, decode_opt<AudioClip>(r, decode_clip));
  MC_TRY(t.instrument, decode_opt<Patch>(r, decode_patch));
  MC_TRY(t.volume, r.f32());
  MC_TRY(t.mute, r.boolean());
  MC_TRY(t.solo, r.boolean());
  MC_TRY(t.pan, r.f32());
  MC_TRY(t.volume_automation, decode_opt<AutomationLane>(r, decode_lane));
  MC_TRY(t.pan_automation, decode_opt<AutomationLane>(r, decode_lane));
  return t;
}

// Leaves r just behind the score, so a caller whose data goes on can keep reading from it.
Result<Score> decode_score(Reader& r) {
  Score s;
  MC_TRY(s.tempo_bpm, r.f32());
  MC_TRY(s.key, decode_opt<Scale>(r, decode_scale));
  MC_TRY(s.master_delay, decode_opt<score::DelayParams>(r, decode_triple<score::DelayParams>));
  MC_TRY(s.master_reverb, decode_opt<score::ReverbParams>(r, decode_triple<score::ReverbParams>));
  MC_TRY(s.sections, decode_list<score::SectionMarker>(r, kMinSection, decode_section));
  MC_TRY(s.tracks, decode_list<Track>(r, kMinTrack, decode_track));
  return s;
}

Result<Score> decode_score(std::span<const std::uint8_t> bytes) {
  Reader r(bytes);
  return decode_score(r);
}

}  // namespace melvo_core::codec
