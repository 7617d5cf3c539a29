// Rendering a real song for the player, straight through the mixdown as the application's render
// thread calls it: keep_on_rolling.mid from Debian's openttd-openmsx (11 tracks, 338 beats, 195 s),
// read as the application reads a MIDI file, with oscillators and with the TimGM6mb bank. A played
// buffer is held as the player holds it and given back when playback stops, so the next press
// writes into its pages.
//
//   play_render_bench [--rate R] [--reps N] [--file F] [--engine osc|sf] times
//       medians of N presses: from nothing kept, after one track's notes were transposed, with
//       nothing changed; oscillators and the bank
//   play_render_bench [--rate R] [--file F] peak osc|sf
//       three presses with an edit between them, the last buffer held: the process's peak resident
//       memory (run one engine per process)
//   play_render_bench [--rate R] [--file F] long osc|sf MINUTES
//       the song repeated to MINUTES: one press from nothing and one after an edit, their time, the
//       peak resident memory against two song buffers plus 200 MiB, and a stop half way
//   play_render_bench [--rate R] [--file F] cancel osc|sf
//       stops requested at several moments of a press from nothing: how long the render takes to
//       return after the request, and whether the next press is the fresh render
//   play_render_bench [--rate R] [--file F] ui osc|sf
//       a thread of the process's normal priority that wakes every 16 ms and works 2 ms, as a
//       window draws, during presses from nothing: how late it woke at worst
//   play_render_bench [--rate R] [--file F] wav osc|sf PATH
//       the song's WAV export, as the application writes it (to compare the files of two builds)
//   play_render_bench [--rate R] [--file F] deviation
//       the oscillators' play buffer against the export's samples, in dBFS
//   play_render_bench [--file F] info
//
// Run it under `taskset -c 6,7` for the two-core figures.
#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include <melvo_app/gm.hpp>
#include <melvo_synth/audio.hpp>
#include <melvo_synth/mixdown.hpp>
#include <melvo_synth/parallel.hpp>
#include <melvo_synth/renderer.hpp>
#include <melvo_synth/soundfont.hpp>
#include <melvo_synth/soundfont_multi.hpp>
#include <melvo_synth/wav.hpp>

#include "score_or_midi.hpp"

namespace {

namespace md = melvo_synth::mixdown;
using melvo_core::score::Score;
using melvo_synth::soundfont_multi::MultiProgramRenderer;
using Clock = std::chrono::steady_clock;

constexpr const char* kSong = "/usr/share/games/openttd/baseset/openmsx/keep_on_rolling.mid";
constexpr const char* kBank = "/usr/share/sounds/sf2/TimGM6mb.sf2";

struct Options {
  std::uint32_t rate = 48000;
  int reps = 5;
  std::string file = kSong;
  std::string engine;  // "osc" or "sf": that engine only
};

double ms_since(Clock::time_point t0) {
  return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0.0 : v.size() % 2 ? v[v.size() / 2] : 0.5 * (v[v.size() / 2 - 1] + v[v.size() / 2]);
}

double peak_mib() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return static_cast<double>(u.ru_maxrss) / 1024.0;
}

double rss_mib() {
  std::FILE* f = std::fopen("/proc/self/statm", "r");
  if (f == nullptr) return 0.0;
  long pages = 0;
  long resident = 0;
  if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
  std::fclose(f);
  return static_cast<double>(resident) * 4096.0 / 1048576.0;
}

std::optional<Score> load(const std::string& file) {
  if (!std::filesystem::exists(file)) {
    std::fprintf(stderr,
                 "%s is missing: install Debian's openttd-openmsx (apt-get install openttd-openmsx), or name another "
                 "MIDI file with --file\n",
                 file.c_str());
    return std::nullopt;
  }
  auto loaded = bench_files::load_score_or_midi(file);
  if (auto* s = std::get_if<Score>(&loaded)) return std::move(*s);
  std::fprintf(stderr, "%s could not be read as a song\n", file.c_str());
  return std::nullopt;
}

// The renderer the application loads for the song: the bank, one program per track name.
std::optional<MultiProgramRenderer> bank_for(const Score& s, std::uint32_t rate) {
  auto bank = melvo_synth::soundfont::SoundFont::load(kBank);
  if (!bank) {
    std::fprintf(stderr, "%s: %s (Debian's timgm6mb-soundfont)\n", kBank, bank.error().to_string().c_str());
    return std::nullopt;
  }
  MultiProgramRenderer r(std::move(*bank), rate);
  r.tail_seconds = 2.0f;
  for (std::size_t j = 0; j < s.tracks.size(); ++j)
    r = std::move(r).with_track_program(j, melvo_app::gm::gm_program_for_track_name(s.tracks[j].name));
  return r;
}

// The application's playback click, metronome off, no count-in.
md::Playback playback() {
  md::Playback p;
  p.click.envelope = melvo_synth::renderer::Envelope{0.001f, 0.04f, 0.0f, 0.08f};
  p.click.beat_hz = 1500.0f;
  p.click.accent_hz = 2000.0f;
  p.click.gain = 0.35f;
  p.click.beats_per_bar = 4;
  return p;
}

// The track with the most notes: the edit that costs a stem render the most.
std::size_t busiest(const Score& s) {
  std::size_t best = 0;
  for (std::size_t i = 0; i < s.tracks.size(); ++i)
    if (s.tracks[i].notes.size() > s.tracks[best].notes.size()) best = i;
  return best;
}

// Transposes a track by one semitone, up while it can: a pitch set never rendered before.
void edit(Score& s, std::size_t track, int& step) {
  ++step;
  for (auto& n : s.tracks[track].notes) n.pitch = static_cast<std::uint8_t>(n.pitch < 120 ? n.pitch + 1 : 20);
}

// The player: holds the last buffer, gives it back when playback stops.
struct Player {
  std::vector<float> held;
  void play(std::vector<float> samples) {
    stop();
    held = std::move(samples);
  }
  void stop() {
    if (!held.empty()) melvo_synth::audio::give_back_samples(std::move(held));
    held = {};
  }
};

void forget() {
  md::shared().clear();
  melvo_synth::audio::drop_spare();
}

struct Press {
  double ms = 0.0;
  bool done = false;
};

Press press(Player& player, const Score& s, const MultiProgramRenderer* bank, std::uint32_t rate,
            std::stop_token stop = {}) {
  player.stop();
  const auto t0 = Clock::now();
  auto out = md::shared().render_play(s, bank, rate, playback(), md::Control{stop, {}});
  Press p{ms_since(t0), out.has_value()};
  if (out) player.play(std::move(out->buffer.samples));
  return p;
}

Score repeated(const Score& one, int minutes) {
  const float spb = melvo_synth::renderer::seconds_per_beat(one.tempo_bpm);
  const float beats = one.duration_beats();
  const float song_seconds = beats * spb;
  const int copies = std::max(1, static_cast<int>(std::floor(minutes * 60.0f / song_seconds)));
  Score s = one;
  for (int c = 1; c < copies; ++c)
    for (std::size_t t = 0; t < s.tracks.size(); ++t)
      for (auto n : one.tracks[t].notes) {
        n.start += beats * static_cast<float>(c);
        s.tracks[t].notes.push_back(n);
      }
  return s;
}

int times(const Options& o, const Score& s) {
  const std::size_t track = busiest(s);
  std::printf("rate %u, %zu processors, edited track %zu (%zu notes), %d presses each\n", o.rate,
              melvo_synth::parallel::processors(), track, s.tracks[track].notes.size(), o.reps);
  for (const bool sf : {false, true}) {
    if (!o.engine.empty() && (o.engine == "sf") != sf) continue;
    std::optional<MultiProgramRenderer> bank;
    if (sf && !(bank = bank_for(s, o.rate))) return 1;
    const MultiProgramRenderer* b = bank ? &*bank : nullptr;
    Player player;
    std::vector<double> first, edited, same;
    Score song = s;
    int step = 0;
    for (int r = 0; r < o.reps; ++r) {
      player.stop();
      forget();
      first.push_back(press(player, song, b, o.rate).ms);
    }
    for (int r = 0; r < o.reps; ++r) {
      edit(song, track, step);
      edited.push_back(press(player, song, b, o.rate).ms);
    }
    for (int r = 0; r < o.reps; ++r) same.push_back(press(player, song, b, o.rate).ms);
    const auto st = md::shared().stats();
    std::printf("%-4s first %8.1f ms   edited %7.1f ms   unchanged %6.1f ms   (kept %zu stems, %.1f MiB; sum %.1f MiB)\n",
                sf ? "sf" : "osc", median(first), median(edited), median(same), st.entries,
                static_cast<double>(st.bytes) / 1048576.0, static_cast<double>(st.sum_bytes) / 1048576.0);
    player.stop();
    forget();
  }
  return 0;
}

int peak(const Options& o, const Score& s, bool sf) {
  std::optional<MultiProgramRenderer> bank;
  if (sf && !(bank = bank_for(s, o.rate))) return 1;
  const MultiProgramRenderer* b = bank ? &*bank : nullptr;
  const double before = rss_mib();
  Player player;
  Score song = s;
  int step = 0;
  std::vector<double> ms;
  for (int k = 0; k < 3; ++k) {
    if (k > 0) edit(song, busiest(song), step);
    ms.push_back(press(player, song, b, o.rate).ms);
  }
  const double buffer = static_cast<double>(player.held.size() * sizeof(float)) / 1048576.0;
  std::printf("%s: resident before %.1f MiB, after three presses %.1f MiB, peak %.1f MiB (song buffer %.1f MiB); "
              "presses %.0f / %.0f / %.0f ms\n",
              sf ? "sf" : "osc", before, rss_mib(), peak_mib(), buffer, ms[0], ms[1], ms[2]);
  return 0;
}

int long_song(const Options& o, const Score& one, bool sf, int minutes) {
  const Score s = repeated(one, minutes);
  std::optional<MultiProgramRenderer> bank;
  if (sf && !(bank = bank_for(s, o.rate))) return 1;
  const MultiProgramRenderer* b = bank ? &*bank : nullptr;
  const double before = rss_mib();
  Player player;
  const Press first = press(player, s, b, o.rate);
  const double buffer = static_cast<double>(player.held.size() * sizeof(float)) / 1048576.0;
  const double seconds = static_cast<double>(player.held.size() / 2) / o.rate;
  Score edited = s;
  int step = 0;
  edit(edited, busiest(edited), step);
  const Press again = press(player, edited, b, o.rate);
  // A stop half way through a press from nothing.
  player.stop();
  forget();
  std::stop_source source;
  double returned = 0.0;
  std::jthread stopper([&] {
    std::this_thread::sleep_for(std::chrono::duration<double, std::milli>(first.ms / 2));
    const auto t0 = Clock::now();
    source.request_stop();
    while (returned == 0.0) std::this_thread::sleep_for(std::chrono::microseconds(200));
    returned = ms_since(t0);
  });
  const auto t0 = Clock::now();
  auto out = md::shared().render_play(s, b, o.rate, playback(), md::Control{source.get_token(), {}});
  returned = std::max(ms_since(t0), 1e-9);
  stopper.join();
  std::printf("%s %d min (%.0f s): first press %.0f ms, after an edit %.0f ms; resident before %.1f MiB, peak %.1f "
              "MiB, bound (two song buffers + 200 MiB) %.1f MiB; a stop half way returned %s\n",
              sf ? "sf" : "osc", minutes, seconds, first.ms, again.ms,
              before, peak_mib(), before + 2 * buffer + 200.0, out ? "a buffer (not stopped)" : "nothing, as asked");
  return 0;
}

// Stops requested at several moments of presses from nothing: how long the render took to return.
int cancel(const Options& o, const Score& s, bool sf) {
  std::optional<MultiProgramRenderer> bank;
  if (sf && !(bank = bank_for(s, o.rate))) return 1;
  const MultiProgramRenderer* b = bank ? &*bank : nullptr;
  Player player;
  forget();
  const double whole = press(player, s, b, o.rate).ms;
  player.stop();
  std::vector<double> late;
  for (const double part : {0.02, 0.1, 0.3, 0.5, 0.7, 0.9, 0.97}) {
    forget();
    std::stop_source source;
    std::atomic<bool> returned{false};
    double after = 0.0;
    std::jthread stopper([&] {
      std::this_thread::sleep_for(std::chrono::duration<double, std::milli>(whole * part));
      const auto t0 = Clock::now();
      source.request_stop();
      while (!returned.load()) std::this_thread::sleep_for(std::chrono::microseconds(100));
      after = ms_since(t0);
    });
    auto out = md::shared().render_play(s, b, o.rate, playback(), md::Control{source.get_token(), {}});
    returned = true;
    stopper.join();
    late.push_back(after);
    std::printf("  stop at %3.0f %%: returned %6.1f ms later, %s\n", part * 100, after, out ? "with a buffer" : "stopped");
  }
  // A press after a stop gives the fresh render.
  Player again;
  const Press p = press(again, s, b, o.rate);
  std::vector<float> stopped_then = std::move(again.held);
  forget();
  Player fresh;
  press(fresh, s, b, o.rate);
  const bool same = stopped_then == fresh.held;
  std::printf("%s: a press takes %.0f ms; after a stop the render returned within %.1f ms at worst (median %.1f); "
              "the press after stops took %.0f ms and %s the fresh render\n",
              sf ? "sf" : "osc", whole, *std::max_element(late.begin(), late.end()), median(late), p.ms,
              same ? "gave" : "did NOT give");
  return 0;
}

// A thread of the process's normal priority wakes every 16 ms and works 2 ms, as a window that
// draws; during presses from nothing, how late it woke and how long its 2 ms took.
int ui(const Options& o, const Score& s, bool sf) {
  std::optional<MultiProgramRenderer> bank;
  if (sf && !(bank = bank_for(s, o.rate))) return 1;
  const MultiProgramRenderer* b = bank ? &*bank : nullptr;
  std::atomic<bool> rendering{true};
  double worst = 0.0;
  std::vector<double> frames;
  std::jthread window([&] {
    auto next = Clock::now();
    while (rendering.load()) {
      next += std::chrono::milliseconds(16);
      std::this_thread::sleep_until(next);
      const auto woke = Clock::now();
      while (std::chrono::duration<double, std::milli>(Clock::now() - woke).count() < 2.0) {
      }
      // From when it should have woken to the end of its work: 2 ms on an idle core.
      const double took = std::chrono::duration<double, std::milli>(Clock::now() - next).count();
      frames.push_back(took);
      worst = std::max(worst, took);
      if (Clock::now() > next + std::chrono::milliseconds(16)) next = Clock::now();
    }
  });
  Player player;
  std::vector<double> ms;
  for (int k = 0; k < o.reps; ++k) {
    player.stop();
    forget();
    ms.push_back(press(player, s, b, o.rate).ms);
  }
  rendering = false;
  window.join();
  std::sort(frames.begin(), frames.end());
  std::printf("%s: presses %.0f ms (median); the window's 2 ms of work every 16 ms took %.1f ms at worst, %.1f at the "
              "99th percentile, %.1f at the median (%zu frames)\n",
              sf ? "sf" : "osc", median(ms), worst, frames[frames.size() * 99 / 100], median(frames), frames.size());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--rate" && i + 1 < argc) {
      o.rate = static_cast<std::uint32_t>(std::atoi(argv[++i]));
    } else if (a == "--reps" && i + 1 < argc) {
      o.reps = std::max(1, std::atoi(argv[++i]));
    } else if (a == "--engine" && i + 1 < argc) {
      o.engine = argv[++i];
    } else if (a == "--file" && i + 1 < argc) {
      o.file = argv[++i];
    } else {
      args.push_back(a);
    }
  }
  if (args.empty()) args.push_back("times");
  const std::optional<Score> s = load(o.file);
  if (!s) return 2;
  const std::string& mode = args[0];
  const bool sf = args.size() > 1 && args[1] == "sf";
  if (mode == "info") {
    std::size_t notes = 0;
    for (const auto& t : s->tracks) notes += t.notes.size();
    double voice_seconds = 0.0;
    const float spb = melvo_synth::renderer::seconds_per_beat(s->tempo_bpm);
    for (const auto& t : s->tracks)
      for (const auto& n : t.notes) voice_seconds += n.duration * spb + 0.1;
    std::printf("%zu tracks, %zu notes, %.1f beats at %.1f bpm, %.0f s of oscillator voices\n", s->tracks.size(),
                notes, s->duration_beats(), s->tempo_bpm, voice_seconds);
    for (std::size_t i = 0; i < s->tracks.size(); ++i) {
      const auto& t = s->tracks[i];
      std::printf("  %2zu %-24s %5zu notes vol %.2f pan %+.2f program %u\n", i, t.name.c_str(), t.notes.size(),
                  t.volume, t.pan, melvo_app::gm::gm_program_for_track_name(t.name));
    }
    return 0;
  }
  if (mode == "tracks") {
    // Each track alone through its own synthesiser of the bank, as the per-track path renders it.
    auto bank = bank_for(*s, o.rate);
    if (!bank) return 1;
    for (std::size_t i = 0; i < s->tracks.size(); ++i) {
      Score one;
      one.tempo_bpm = s->tempo_bpm;
      one.add_track(s->tracks[i]);
      MultiProgramRenderer r = *bank;
      r = std::move(r).with_track_program(0, bank->program_for_track(i));
      const auto t0 = Clock::now();
      const auto out = r.render(one);
      std::printf("  track %2zu: %7.1f ms, %zu frames\n", i, ms_since(t0), out.frames());
    }
    return 0;
  }
  if (mode == "times") return times(o, *s);
  if (mode == "peak") return peak(o, *s, sf);
  if (mode == "cancel") return cancel(o, *s, sf);
  if (mode == "deviation") {
    // The oscillators' play buffer against the export's samples of the same song.
    const auto exact = md::shared().render(*s, nullptr, o.rate);
    forget();
    const auto play = md::shared().render_play(*s, nullptr, o.rate, playback(), md::Control{});
    double d = 0.0;
    for (std::size_t k = 0; k < std::min(exact.samples.size(), play->buffer.samples.size()); ++k)
      d = std::max(d, std::fabs(static_cast<double>(exact.samples[k]) - play->buffer.samples[k]));
    std::printf("osc at %u Hz: largest difference of the play buffer from the export's samples %.3g (%.1f dBFS), "
                "lengths %zu / %zu\n",
                o.rate, d, d > 0.0 ? 20.0 * std::log10(d) : -1000.0, play->buffer.samples.size(), exact.samples.size());
    return 0;
  }
  if (mode == "wav" && args.size() > 2) {
    // The WAV export of the song, as the application writes it, to compare files across builds.
    std::optional<MultiProgramRenderer> bank;
    if (sf && !(bank = bank_for(*s, o.rate))) return 1;
    const auto buffer = md::shared().render(*s, bank ? &*bank : nullptr, o.rate);
    return melvo_synth::wav::write_wav(buffer, args[2]) ? 0 : 1;
  }
  if (mode == "ui") return ui(o, *s, sf);
  if (mode == "long" && args.size() > 2) return long_song(o, *s, sf, std::atoi(args[2].c_str()));
  std::fprintf(stderr, "usage: see the comment at the top of play_render_bench.cpp\n");
  return 2;
}
