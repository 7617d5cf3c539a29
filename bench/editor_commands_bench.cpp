// Editor command latency on a large score: 10 000 commands (with the undo snapshot and compare of
// each one, drags and undo/redo mixed in) applied to a 16-track score with 5 000 notes and a
// recorded clip. The goal is under 1 ms per command (median) and memory that does not grow with
// the clip's length.
//
// Besides the Google Benchmark cases, the binary has a whole-process mode to time and measure
// from outside:
//   editor_commands_bench --run MINUTES   builds the score with a clip of that many minutes (0: no
//                                         clip), applies the 10 000 commands and prints the
//                                         median, 99th percentile and largest command time and
//                                         the resident memory the history added.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include <melvo_editor_core/editor.hpp>

namespace {

using melvo_core::score::AutomationLane;
using melvo_core::score::Score;
using melvo_core::score::ScoreNote;
using melvo_core::score::Track;
using melvo_editor_core::EditCommand;
using melvo_editor_core::EditorState;
namespace cmd = melvo_editor_core::cmd;

constexpr int kTracks = 16;
constexpr int kNotes = 5000;
constexpr int kSteps = 10000;
constexpr std::uint32_t kRate = 44100;

Score big_score(int clip_minutes) {
  std::mt19937 rng(4242);
  std::uniform_real_distribution<float> unit(0.0f, 1.0f);
  Score s;
  s.tempo_bpm = 112.0f;
  s.key = melvo_core::scale::Scale::major(melvo_core::pitch::PitchClass::G);
  s.master_reverb = melvo_core::score::ReverbParams{0.5f, 0.5f, 0.25f};
  for (int k = 0; k < kTracks; ++k) {
    Track t;
    t.name = "pista " + std::to_string(k);
    t.instrument = melvo_core::instrument::Patch{};
    float beat = 0;
    for (int n = 0; n < kNotes / kTracks + (k < kNotes % kTracks ? 1 : 0); ++n) {
      beat += 0.25f * static_cast<float>(1 + rng() % 4);
      t.notes.push_back(ScoreNote{static_cast<std::uint8_t>(36 + rng() % 60), beat, 0.25f + unit(rng),
                                  static_cast<std::uint8_t>(40 + rng() % 87)});
    }
    AutomationLane lane;
    for (int p = 0; p < 16; ++p) lane.points.push_back({static_cast<float>(p * 16), unit(rng)});
    t.volume_automation = lane;
    s.tracks.push_back(std::move(t));
  }
  if (clip_minutes > 0) {
    std::vector<float> samples(static_cast<std::size_t>(clip_minutes) * 60 * kRate);
    for (std::size_t i = 0; i < samples.size(); ++i) samples[i] = 0.5f * std::sin(static_cast<float>(i) * 0.0627f);
    melvo_core::audio_clip::AudioClip clip;
    clip.samples = std::move(samples);
    clip.sample_rate = kRate;
    s.tracks[0].audio = std::move(clip);
  }
  return s;
}

// One step of the session: a command, or a drag boundary, or undo/redo.
struct Step {
  enum Kind { Command, BeginDrag, EndDrag, Undo, Redo } kind = Command;
  EditCommand command;
};

// A seeded, mostly score-changing mix: note edits on selected notes, a pointer drag every so
// often, mix, tempo, key, effects, automation, wave edits, clipboard, and some undo and redo.
std::vector<Step> session() {
  std::mt19937 rng(77);
  auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
  auto track = [&] { return static_cast<std::size_t>(pick(kTracks)); };
  std::vector<Step> steps;
  steps.reserve(kSteps);
  auto push = [&](EditCommand c) { steps.push_back(Step{Step::Command, std::move(c)}); };
  while (steps.size() < kSteps) {
    push(cmd::SelectNote{track(), static_cast<std::size_t>(pick(kNotes / kTracks))});
    switch (pick(20)) {
      case 0: push(cmd::MoveSelected{0.5f * static_cast<float>(pick(5) - 2), pick(5) - 2}); break;
      case 1: push(cmd::ResizeSelected{pick(2) ? 0.25f : -0.25f}); break;
      case 2: push(cmd::NudgeVelocity{pick(21) - 10}); break;
      case 3: push(cmd::AddNote{static_cast<std::uint8_t>(40 + pick(50)), static_cast<float>(pick(400))}); break;
      case 4: push(cmd::DeleteSelected{}); break;
      case 5: push(cmd::NudgeTrackVolume{track(), pick(2) ? 0.05f : -0.05f}); break;
      case 6: push(cmd::NudgeTrackPan{track(), pick(2) ? 0.1f : -0.1f}); break;
      case 7: push(cmd::ToggleTrackMute{track()}); break;
      case 8: push(cmd::NudgeTempo{static_cast<float>(pick(9) - 4)}); break;
      case 9: push(pick(2) ? EditCommand{cmd::CycleKeyRoot{}} : EditCommand{cmd::CycleKeyMode{}}); break;
      case 10: push(pick(2) ? EditCommand{cmd::ToggleDelay{}} : EditCommand{cmd::CycleDelayTime{}}); break;
      case 11: push(cmd::CycleReverbRoom{}); break;
      case 12:
        push(cmd::InsertAutomationPoint{pick(2) == 0, static_cast<float>(pick(256)), 0.1f * pick(10), track()});
        break;
      case 13:
        push(cmd::MoveAutomationPoint{true, static_cast<float>(pick(256)), 0.1f * pick(10), track(),
                                      static_cast<std::size_t>(pick(16))});
        break;
      case 14: push(cmd::AddWaveOp{0, melvo_core::score::Gain{1.0f * pick(64), 1.0f * pick(64), 0.5f}}); break;
      case 15:
        push(cmd::Copy{});
        push(cmd::Paste{static_cast<float>(pick(400))});
        break;
      case 16: push(cmd::DuplicateSelected{}); break;
      case 17:
        steps.push_back(Step{Step::BeginDrag, {}});
        for (int i = 0; i < 10; ++i) {
          push(cmd::DragSelected{static_cast<std::uint8_t>(50 + i), static_cast<float>(pick(400))});
        }
        steps.push_back(Step{Step::EndDrag, {}});
        break;
      case 18:
        steps.push_back(Step{Step::Undo, {}});
        steps.push_back(Step{Step::Undo, {}});
        steps.push_back(Step{Step::Redo, {}});
        break;
      default: push(cmd::SetSnap{static_cast<std::uint8_t>(pick(6))}); break;
    }
  }
  steps.resize(kSteps);
  return steps;
}

void run_step(EditorState& st, const Step& s) {
  switch (s.kind) {
    case Step::Command: benchmark::DoNotOptimize(st.apply(s.command)); break;
    case Step::BeginDrag: st.begin_drag(); break;
    case Step::EndDrag: benchmark::DoNotOptimize(st.end_drag()); break;
    case Step::Undo: benchmark::DoNotOptimize(st.undo()); break;
    case Step::Redo: benchmark::DoNotOptimize(st.redo()); break;
  }
}

long resident_kib() {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
  }
  return 0;
}

struct Figures {
  double median_us = 0, p99_us = 0, max_us = 0, total_ms = 0;
  long history_kib = 0;
  std::size_t undo_depth = 0;
};

Figures run_session(const Score& score, const std::vector<Step>& steps) {
  EditorState st = EditorState::with_score(score);
  const long rss_before = resident_kib();
  std::vector<double> us;
  us.reserve(steps.size());
  const auto t0 = std::chrono::steady_clock::now();
  for (const Step& s : steps) {
    const auto a = std::chrono::steady_clock::now();
    run_step(st, s);
    us.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - a).count());
  }
  Figures f;
  f.total_ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
  f.history_kib = resident_kib() - rss_before;
  f.undo_depth = st.undo_stack.size();
  std::sort(us.begin(), us.end());
  f.median_us = us[us.size() / 2];
  f.p99_us = us[us.size() * 99 / 100];
  f.max_us = us.back();
  return f;
}

// One whole session of 10 000 steps per iteration; counters give the per-command distribution.
// Memory is measured by --run, one process per clip length: inside one process the allocator
// reuses what earlier sessions freed.
void BM_TenThousandCommands(benchmark::State& state) {
  const Score score = big_score(static_cast<int>(state.range(0)));
  const auto steps = session();
  Figures f;
  for (auto _ : state) f = run_session(score, steps);
  state.counters["median_us"] = f.median_us;
  state.counters["p99_us"] = f.p99_us;
  state.counters["max_us"] = f.max_us;
  state.counters["undo_depth"] = static_cast<double>(f.undo_depth);
}
BENCHMARK(BM_TenThousandCommands)->ArgName("clip_min")->Arg(0)->Arg(1)->Arg(5)->Unit(benchmark::kMillisecond)
    ->Iterations(3);

// A single score-changing command with its snapshot and compare, in a steady state where the
// history is full.
void BM_ApplyNudgeTempo(benchmark::State& state) {
  EditorState st = EditorState::with_score(big_score(static_cast<int>(state.range(0))));
  float sign = 1.0f;
  for (auto _ : state) {
    benchmark::DoNotOptimize(st.apply(cmd::NudgeTempo{sign}));
    sign = -sign;
  }
}
BENCHMARK(BM_ApplyNudgeTempo)->ArgName("clip_min")->Arg(0)->Arg(5)->Unit(benchmark::kMicrosecond);

int run_from_command_line(int minutes) {
  const Score score = big_score(minutes);
  const Figures f = run_session(score, session());
  std::printf("clip %d min: %d steps in %.1f ms; per command median %.1f us, p99 %.1f us, max %.1f us; "
              "history %.1f MiB (undo depth %zu)\n",
              minutes, kSteps, f.total_ms, f.median_us, f.p99_us, f.max_us, static_cast<double>(f.history_kib) / 1024.0,
              f.undo_depth);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "--run") == 0) return run_from_command_line(std::atoi(argv[2]));
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
