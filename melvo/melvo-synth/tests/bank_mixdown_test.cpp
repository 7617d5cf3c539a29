// Through a SoundFont bank, the mixdown of a score without clips or waveform edits is the render
// of one synthesiser per 225 tracks, bit for bit: checked against that render written out here
// straight on the synthesiser's library, as it was made before stems, for scores of 1 to 230
// tracks with programs, lanes, solos and mutes, clicks and a count-in, on one and on many threads
// and after edits.
#include <gtest/gtest.h>

#include <fluidsynth.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <melvo_synth/effects.hpp>
#include <melvo_synth/metronome.hpp>
#include <melvo_synth/mixdown.hpp>
#include <melvo_synth/renderer.hpp>
#include <melvo_synth/soundfont.hpp>
#include <melvo_synth/soundfont_multi.hpp>

#include "../src/soundfont_plan.hpp"
#include "synth_support.hpp"

namespace {

namespace ms = melvo_core::score;
namespace md = melvo_synth::mixdown;
namespace sd = melvo_synth::soundfont::detail;
using melvo_synth::audio::AudioBuffer;
using melvo_synth::soundfont_multi::MultiProgramRenderer;

// The reference render loads this file itself by path, so bank() has to hold the same font, or the
// bits could not match.
constexpr const char* kBankPath = "/usr/share/sounds/sf2/TimGM6mb.sf2";

// The tests assert this handle before they build a renderer on it, so a bank that did not load
// ends the test there.
const melvo_synth::soundfont::SharedSoundFont& bank() { return synth_test::timgm6mb(); }

// ---- the render before stems ------------------------------------------------------------------
//
// The plan's synthesisers one after the other, each a fresh synthesiser that loads the bank itself
// (past 225 tracks all of them borrow one load), adding its output into one mix; a synthesiser
// that receives no more events is synthesised until its output stops changing and filled in from
// there; then the master delay and reverb and the scaling of a mix that clips.

struct RefSynth {
  fluid_settings_t* settings = nullptr;
  fluid_synth_t* synth = nullptr;
  int font = -1;
  // The settings are filled in before new_fluid_synth, which sizes the synthesiser from them. Each
  // block is 16 MIDI channels: two blocks give channels 0 to 31 and twice the voices of one.
  RefSynth(double rate, int blocks) {
    settings = new_fluid_settings();
    fluid_settings_setnum(settings, "synth.sample-rate", rate);
    fluid_settings_setint(settings, "synth.midi-channels", 16 * blocks);
    // The voice limit decides when a new note takes over a sounding voice, so a different limit
    // would change the samples of a dense score.
    fluid_settings_setint(settings, "synth.polyphony", sd::kVoicesPerBlock * blocks);
    fluid_settings_setint(settings, "synth.reverb.active", 1);
    fluid_settings_setint(settings, "synth.chorus.active", 1);
    fluid_settings_setint(settings, "synth.cpu-cores", 1);
    fluid_settings_setint(settings, "synth.lock-memory", 0);
    fluid_settings_setint(settings, "synth.dynamic-sample-loading", 0);
    // Without the API's own locking a synthesiser must stay on one thread; here the thread that
    // creates it also plays and deletes it.
    fluid_settings_setint(settings, "synth.threadsafe-api", 0);
    synth = new_fluid_synth(settings);
  }
  // The synthesiser goes first, because it still refers to its settings while it is being deleted.
  ~RefSynth() {
    delete_fluid_synth(synth);
    delete_fluid_settings(settings);
  }
  // Both pointers are owned, so a copy would delete them a second time.
  RefSynth(const RefSynth&) = delete;
  RefSynth& operator=(const RefSynth&) = delete;
};

// Besides the shared mix, this keeps the last block synthesised in `left` and `right`; ref_write
// reads it back to see whether the output has stopped changing.
struct RefOut {
  std::vector<float>& mix;
  std::array<float, 4096> left{};
  std::array<float, 4096> right{};
  // Synthesises `n` frames, at most the 4096 the two arrays hold, and adds them from frame `c` on.
  // The mix is interleaved, so frame 10 goes to samples 20 and 21, and adding keeps what earlier
  // synthesisers left there.
  void add(fluid_synth_t* s, std::uint64_t c, std::size_t n) {
    fluid_synth_write_float(s, static_cast<int>(n), left.data(), 0, 1, right.data(), 0, 1);
    for (std::size_t i = 0; i < n; ++i) {
      mix[2 * (c + i)] += left[i];
      mix[2 * (c + i) + 1] += right[i];
    }
  }
};

// Advances the synthesiser over frames `c` up to but not including `m`. With `tail` set it may
// stop early, once no voice is active and `settle` frames in a row have repeated one value. At
// 44100 with a settle of 44100, that takes eleven more full blocks after the one that ended
// without voices, since 10 × 4096 = 40960 is too few and 11 × 4096 = 45056 is enough.
void ref_write(fluid_synth_t* s, RefOut& out, std::uint64_t c, std::uint64_t m, bool tail, std::uint64_t settle) {
  bool quiet = false;
  std::uint64_t still = 0;
  std::uint32_t hl = 0;
  std::uint32_t hr = 0;
  for (std::size_t n = 0; c < m; c += n) {
    n = static_cast<std::size_t>(std::min<std::uint64_t>(4096, m - c));
    out.add(s, c, n);
    if (!tail) continue;
    for (std::size_t i = 0; i < n; ++i) {
      // Bits are compared instead of floats, so a change from 0.0 to -0.0 counts as a change.
      const auto l = std::bit_cast<std::uint32_t>(out.left[i]);
      const auto r = std::bit_cast<std::uint32_t>(out.right[i]);
      if (quiet && l == hl && r == hr) {
        ++still;
      } else {
        still = 0;
        hl = l;
        hr = r;
      }
    }
    // Voices are counted only after a whole block, and equal frames count only from the next block
    // on. `quiet` is not cleared again, which holds because a tail is written after the last event
    // sent, when no note can start.
    if (!quiet && fluid_synth_get_active_voice_count(s) == 0) {
      quiet = true;
      still = 0;
    }
    if (quiet && still >= settle) {
      // The current block is already in the mix, so filling starts at c + n. The settled value
      // need not be zero, so it is added to every remaining frame instead of being skipped.
      for (std::uint64_t f = c + n; f < m; ++f) {
        out.mix[2 * f] += std::bit_cast<float>(hl);
        out.mix[2 * f + 1] += std::bit_cast<float>(hr);
      }
      return;
    }
  }
}

// Takes the events and channel setup from the library's own plan_multi and redoes the steps after
// it: find each synthesiser's span, set up its channels, alternate events with synthesis, then
// finish the whole mix. Agreement with the renderer therefore speaks for the synthesis, not for
// the plan.
AudioBuffer previous_render(const ms::Score& score, const MultiProgramRenderer& r) {
  const sd::Plan plan = sd::plan_multi(score, r.track_programs, r.default_program, r.sample_rate, r.tail_seconds);
  const std::uint32_t rate = plan.sample_rate;  // the table keeps to rates the synthesiser runs at
  const std::uint64_t total = plan.total_frames;
  std::vector<float> mix(2 * total, 0.0f);
  std::vector<bool> busy(plan.synths, false);
  std::vector<std::uint64_t> first(plan.synths, UINT64_MAX);
  std::vector<std::uint64_t> last(plan.synths, 0);
  std::vector<int> blocks(plan.synths, 1);
  // The first synthesiser runs from frame 0 even if it has no events, while others without events
  // are skipped. The minimum below cannot raise its start again.
  busy[0] = true;
  first[0] = 0;
  for (const sd::TimedEvent& e : plan.events) {
    busy[e.synth] = true;
    first[e.synth] = std::min(first[e.synth], e.frame);
    last[e.synth] = std::max(last[e.synth], e.frame);
  }
  // Enough blocks for the highest channel used: channel 15 needs one block, channel 16 needs two.
  for (const sd::ChannelSetup& c : plan.setup) blocks[c.synth] = std::max(blocks[c.synth], c.channel / 16 + 1);
  // Declared outside the loop so that the lent font outlives each synthesiser that borrows it. The
  // lender itself plays nothing.
  std::unique_ptr<RefSynth> lender;
  fluid_sfont_t* lent = nullptr;
  if (plan.synths > 1) {
    lender = std::make_unique<RefSynth>(rate, 1);
    const int id = fluid_synth_sfload(lender->synth, kBankPath, 1);
    lent = fluid_synth_get_sfont_by_id(lender->synth, id);
  }
  RefOut into{mix};
  for (std::uint32_t g = 0; g < plan.synths; ++g) {
    if (!busy[g]) continue;
    const std::uint64_t from = std::min(total, first[g]);
    // A lone synthesiser runs to the end of the song; one of several stops `tail_frames` after its
    // last event, or at the end of the song if that comes first.
    const std::uint64_t to = plan.synths == 1 ? total : std::min(total, last[g] + plan.tail_frames);
    RefSynth s(rate, blocks[g]);
    s.font = lent != nullptr ? fluid_synth_add_sfont(s.synth, lent) : fluid_synth_sfload(s.synth, kBankPath, 1);
    // Setup follows the font, because a program change looks its preset up in the fonts already
    // loaded. Controllers 7 and 10 are MIDI channel volume and pan; channels without the flag keep
    // the synthesiser's defaults.
    for (const sd::ChannelSetup& c : plan.setup) {
      if (c.synth != g) continue;
      fluid_synth_program_change(s.synth, c.channel, c.program);
      if (c.controllers) {
        fluid_synth_cc(s.synth, c.channel, 7, c.volume);
        fluid_synth_cc(s.synth, c.channel, 10, c.pan);
      }
    }
    std::uint64_t cursor = from;
    // The list mixes events of all synthesisers and must be in frame order for each of them, as
    // the first one at or past `to` ends the loop. Events on one frame are sent in list order with
    // no audio between them.
    for (const sd::TimedEvent& e : plan.events) {
      if (e.synth != g) continue;
      if (e.frame >= to) break;
      if (cursor < e.frame) {
        ref_write(s.synth, into, cursor, e.frame, false, 0);
        cursor = e.frame;
      }
      switch (e.kind) {
        case sd::EventKind::NoteOn: fluid_synth_noteon(s.synth, e.channel, e.data1, e.data2); break;
        case sd::EventKind::NoteOff: fluid_synth_noteoff(s.synth, e.channel, e.data1); break;
        case sd::EventKind::Control: fluid_synth_cc(s.synth, e.channel, e.data1, e.data2); break;
      }
    }
    // Settling is asked for only here, with one second of unchanged frames as the limit.
    ref_write(s.synth, into, cursor, to, true, rate);
    // Deleting a synthesiser also unloads the fonts it still holds, so the borrowed one is taken
    // out before `s` is destroyed.
    if (lent != nullptr) fluid_synth_remove_sfont(s.synth, lent);
  }
  AudioBuffer out{std::move(mix), rate, 2};
  const float spb = melvo_synth::renderer::seconds_per_beat(score.tempo_bpm);
  // The order matters to the bits: echoes pass through the reverb, and the peak is measured only
  // after both effects have changed it.
  if (score.master_delay) melvo_synth::effects::apply_master_delay(out, spb, *score.master_delay);
  if (score.master_reverb) melvo_synth::effects::apply_master_reverb(out, *score.master_reverb);
  out.normalize_if_clipping();
  return out;
}

// ---- scores ---------------------------------------------------------------------------------------

ms::ScoreNote note(int pitch, float start, float duration, int velocity = 100) {
  return ms::ScoreNote::make(static_cast<std::uint8_t>(pitch), start, duration, static_cast<std::uint8_t>(velocity));
}

// `tracks` tracks over `bars` bars, notes overlapping within and across tracks so voices are taken,
// ended and taken again on the same slots.
ms::Score band(int tracks, int bars, float tempo = 132.0f) {
  ms::Score s;
  s.tempo_bpm = tempo;
  for (int t = 0; t < tracks; ++t) {
    ms::Track track;
    track.name = "t" + std::to_string(t);
    track.volume = 0.35f + 0.05f * static_cast<float>(t % 7);
    track.pan = static_cast<float>(t % 5) * 0.4f - 0.8f;
    for (int b = 0; b < bars; ++b) {
      const float b0 = static_cast<float>(4 * b);
      // Two to five notes a bar. For t = 3, b = 2 there are three, 4/3 of a beat apart; the one
      // with i = 1 has pitch 40 + 28 = 68, length 0.7 and velocity 60 + 46 = 106.
      const int count = 2 + (t + b) % 4;
      for (int i = 0; i < count; ++i)
        track.add(note(40 + (t * 5 + b * 3 + i * 7) % 48, b0 + static_cast<float>(i) * (4.0f / static_cast<float>(count)) +
                                                               0.125f * static_cast<float>(t % 3),
                       0.3f + 0.4f * static_cast<float>((i + t) % 3), 60 + (t * 11 + i * 13) % 60));
    }
    s.tracks.push_back(track);
  }
  return s;
}

// Programs step by 13 modulo 120, so they differ between any two of the first 120 tracks: track 0
// gets 5, track 9 gets 122 % 120 = 2.
MultiProgramRenderer programs(const ms::Score& s, std::uint32_t rate) {
  MultiProgramRenderer r(bank(), rate);
  r.tail_seconds = 0.75f;
  for (std::size_t i = 0; i < s.tracks.size(); ++i)
    r = std::move(r).with_track_program(i, static_cast<std::uint8_t>((i * 13 + 5) % 120));
  return r;
}

// Only even tracks get lanes, so automated and fixed volume and pan meet in one render.
ms::Score with_lanes(ms::Score s) {
  for (std::size_t i = 0; i < s.tracks.size(); i += 2) {
    s.tracks[i].volume_automation = ms::AutomationLane{};
    s.tracks[i].volume_automation->add_point(0.0f, 0.2f);
    s.tracks[i].volume_automation->add_point(8.0f, 1.0f);
    s.tracks[i].pan_automation = ms::AutomationLane{};
    s.tracks[i].pan_automation->add_point(2.0f, -1.0f);
    s.tracks[i].pan_automation->add_point(10.0f, 1.0f);
  }
  return s;
}

ms::Score with_effects(ms::Score s) {
  s.master_delay = ms::DelayParams{0.5f, 0.45f, 0.3f};
  s.master_reverb = ms::ReverbParams{0.7f, 0.3f, 0.3f};
  return s;
}

// Needs at least one track. With more than two, tracks 0 and 2 are soloed and track 1 is muted as
// well, so solo and mute are both present.
ms::Score soloed(ms::Score s) {
  s.tracks[0].solo = true;
  if (s.tracks.size() > 2) {
    s.tracks[2].solo = true;
    s.tracks[1].mute = true;
  }
  return s;
}

// Mutes tracks 1, 4, 7 and so on: five of 16.
ms::Score muted(ms::Score s) {
  for (std::size_t i = 1; i < s.tracks.size(); i += 3) s.tracks[i].mute = true;
  return s;
}

// Loud enough that the mix is scaled down.
ms::Score loud(ms::Score s) {
  for (ms::Track& t : s.tracks) t.volume = 1.2f;
  return s;
}

struct Case {
  std::string name;
  ms::Score score;
  std::uint32_t rate;
};

std::vector<Case> table() {
  return {
      {"1 track", band(1, 6), 44100},
      {"4 tracks", band(4, 6), 48000},
      {"4 tracks with master effects", with_effects(band(4, 6)), 44100},
      {"4 tracks with lanes", with_lanes(band(4, 6)), 44100},
      {"4 tracks soloed", soloed(band(4, 6)), 48000},
      {"16 tracks", band(16, 4), 44100},
      {"16 tracks muted, lanes, effects", with_effects(with_lanes(muted(band(16, 4)))), 22050},
      {"17 tracks, two blocks of channels", band(17, 4), 48000},
      {"17 tracks, loud enough to clip", loud(band(17, 4)), 44100},
      {"40 tracks soloed", soloed(band(40, 3)), 44100},
      {"230 tracks, two synthesisers", with_effects(band(230, 2, 180.0f)), 22050},
  };
}

// The sizes are compared first, so memcmp cannot read past the shorter list. Unlike ==, it tells
// 0.0 from -0.0 and accepts a NaN with equal bits.
bool same_bits(const AudioBuffer& a, const AudioBuffer& b) {
  return a.sample_rate == b.sample_rate && a.channels == b.channels && a.samples.size() == b.samples.size() &&
         std::memcmp(a.samples.data(), b.samples.data(), a.samples.size() * sizeof(float)) == 0;
}

TEST(BankMixdown, IsThePreviousRenderBitForBitOnAnyNumberOfThreads) {
  ASSERT_TRUE(bank());
  for (const Case& c : table()) {
    SCOPED_TRACE(c.name);
    const MultiProgramRenderer r = programs(c.score, c.rate);
    const AudioBuffer before = previous_render(c.score, r);
    // Two silent renders would match as well, so the reference has to be audible.
    ASSERT_GT(before.peak(), 0.001f);
    // The renderer's own one-pass render is that render too.
    EXPECT_TRUE(same_bits(r.render(c.score), before));
    for (std::size_t threads : {1u, 3u, 8u}) {
      // A new mixdown for each thread count, so its first render cannot draw on stems kept from
      // another count.
      md::Mixdown m({threads, md::Mixdown::kDefaultCacheBytes});
      EXPECT_TRUE(same_bits(m.render(c.score, &r, c.rate), before)) << threads << " threads";
      // Again, from the stems kept.
      EXPECT_TRUE(same_bits(m.render(c.score, &r, c.rate), before)) << threads << " threads, kept";
      // The count covers the latest render only, so 0 shows that the second one made no stem.
      EXPECT_EQ(m.stats().rendered, 0u);
    }
  }
}

TEST(BankMixdown, ClicksAndCountInGoAroundThePreviousRender) {
  ASSERT_TRUE(bank());
  const ms::Score s = with_effects(band(5, 4));
  const MultiProgramRenderer r = programs(s, 44100);
  melvo_synth::metronome::ClickParams click;
  click.envelope = melvo_synth::renderer::Envelope{0.001f, 0.04f, 0.0f, 0.08f};
  click.beat_hz = 1500.0f;
  click.accent_hz = 2000.0f;
  click.gain = 0.35f;
  click.beats_per_bar = 3;
  const float spb = melvo_synth::renderer::seconds_per_beat(s.tempo_bpm);
  // One mixdown serves all four combinations, so clicks that got into the stems it keeps would be
  // heard in a later one.
  md::Mixdown m({4, md::Mixdown::kDefaultCacheBytes});
  for (const bool metronome : {false, true}) {
    for (const bool count_in : {false, true}) {
      // The player's song: every track through a synthesiser of its own.
      AudioBuffer expected = md::Mixdown().render_play(s, &r, 44100, md::Playback{}).buffer;
      // Clicks go in while frame 0 is still the song's first beat; the count-in is put in front
      // afterwards and moves song and clicks together.
      if (metronome) melvo_synth::metronome::mix_clicks(expected.samples, 44100, 2, spb, click, 0, std::nullopt);
      // Taken before the buffer is moved, so the growth in frames is the count-in's length, and 0
      // without one.
      const std::size_t before = expected.frames();
      if (count_in) expected = melvo_synth::metronome::prepend_count_in(std::move(expected), spb, 3, click);
      const md::PlayBuffer played = m.render_play(s, &r, 44100, md::Playback{metronome, count_in, click});
      EXPECT_TRUE(same_bits(played.buffer, expected)) << metronome << count_in;
      EXPECT_EQ(played.count_in_frames, expected.frames() - before);
    }
  }
}

TEST(BankMixdown, AnEditRendersItsSynthesiserAgainAndOnlyThat) {
  ASSERT_TRUE(bank());
  ms::Score s = band(230, 2, 180.0f);
  MultiProgramRenderer r = programs(s, 22050);
  md::Mixdown m({4, md::Mixdown::kDefaultCacheBytes});
  m.render(s, &r, 22050);
  EXPECT_EQ(m.stats().rendered, 2u) << "one stem per synthesiser";
  struct Edit {
    const char* what;
    void (*apply)(ms::Score&, MultiProgramRenderer&);
    std::size_t rendered;
  };
  // The edits add up, each applied to the score and renderer the previous ones left. Tracks 0 to
  // 224 are on the first synthesiser and 225 to 229 on the second. A name or a master effect
  // leaves the stems valid, while a new tempo moves the notes of both.
  const Edit edits[] = {
      {"a note on the first synthesiser", [](ms::Score& x, MultiProgramRenderer&) { x.tracks[3].notes[1].pitch += 2; }, 1},
      {"a note on the second", [](ms::Score& x, MultiProgramRenderer&) { x.tracks[228].notes[0].velocity = 30; }, 1},
      {"a program", [](ms::Score&, MultiProgramRenderer& b) { b = std::move(b).with_track_program(226, 33); }, 1},
      {"a mute", [](ms::Score& x, MultiProgramRenderer&) { x.tracks[10].mute = true; }, 1},
      {"a volume lane", [](ms::Score& x, MultiProgramRenderer&) {
         x.tracks[5].volume_automation = ms::AutomationLane{};
         x.tracks[5].volume_automation->add_point(0.0f, 0.1f);
       }, 1},
      {"a name", [](ms::Score& x, MultiProgramRenderer&) { x.tracks[7].name = "otro"; }, 0},
      {"the master reverb", [](ms::Score& x, MultiProgramRenderer&) { x.master_reverb = ms::ReverbParams{0.5f, 0.5f, 0.2f}; }, 0},
      {"the tempo", [](ms::Score& x, MultiProgramRenderer&) { x.tempo_bpm = 150.0f; }, 2},
  };
  for (const Edit& e : edits) {
    e.apply(s, r);
    const AudioBuffer after = m.render(s, &r, 22050);
    EXPECT_EQ(m.stats().rendered, e.rendered) << e.what;
    // The reference is made again from the edited score, so a stale stem would show even where the
    // count is right.
    EXPECT_TRUE(same_bits(after, previous_render(s, r))) << e.what;
  }
}

TEST(BankMixdown, ALentBankSoundsAsTheBankLoadedAnew) {
  // Renders borrow the bank's loads; two renders at once on two threads each get their own.
  ASSERT_TRUE(bank());
  const ms::Score s = band(6, 3);
  const MultiProgramRenderer r = programs(s, 48000);
  const AudioBuffer before = previous_render(s, r);
  // Sized before the threads start, so each one writes its own element and the list does not move.
  std::vector<AudioBuffer> got(4);
  {
    // The end of this block joins the threads, so the comparison below reads finished buffers.
    std::vector<std::jthread> threads;
    for (std::size_t i = 0; i < got.size(); ++i) threads.emplace_back([&, i] { got[i] = r.render(s); });
  }
  for (const AudioBuffer& b : got) EXPECT_TRUE(same_bits(b, before));
}

}  // namespace

TEST(BankMixdown, ASongWhoseStemsWouldTakeHalfTheCacheRendersInOnePass) {
  ASSERT_TRUE(bank());
  const ms::Score s = with_effects(band(4, 6));
  const MultiProgramRenderer r = programs(s, 44100);
  const AudioBuffer before = previous_render(s, r);
  // Four tracks fit one synthesiser, whose stem is as long as the mix: two floats, 8 bytes, a
  // frame.
  const std::size_t stem = before.samples.size() * sizeof(float);
  // Room for the stem, but not for twice it: one pass, nothing kept.
  md::Mixdown tight({3, stem + stem / 2});
  EXPECT_TRUE(same_bits(tight.render(s, &r, 44100), before));
  EXPECT_EQ(tight.stats().rendered, 0u);
  EXPECT_EQ(tight.stats().entries, 0u);
  // Room for twice it: the synthesiser's stem, kept.
  md::Mixdown roomy({3, 2 * stem});
  // Exactly twice the stem is already enough, so the limit itself counts as room.
  EXPECT_TRUE(same_bits(roomy.render(s, &r, 44100), before));
  EXPECT_EQ(roomy.stats().rendered, 1u);
  EXPECT_EQ(roomy.stats().entries, 1u);
}
