#include "kept_sum.hpp"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <mutex>
#include <span>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "soundfont_plan.hpp"
#include "tally.hpp"

namespace melvo_synth::kept_sum {

namespace ms = melvo_core::score;
namespace rn = renderer;
namespace sd = soundfont::detail;

namespace {

// Frames of the sum handed to one task, and written under one lock by the bank's synthesisers.
constexpr std::size_t kStretchFrames = std::size_t{1} << 16;

// One contribution to render: an old version taken out at the scale it went in with, or a new one
// added.
struct Job {
  ms::Score one;  // the track alone, heard
  std::uint8_t program = 0;
  bool out = false;
  float scale = 1.0f;  // for an old version: its one-track scale-down
  float peak = 0.0f;
};

// A track alone in a score of its tempo, heard.
ms::Score heard_alone(float tempo_bpm, ms::Track track) {
  track.mute = false;
  track.solo = false;
  ms::Score one;
  one.tempo_bpm = tempo_bpm;
  one.add_track(std::move(track));
  return one;
}

// Which kept parts no audible track has any more (`gone`) and which tracks of `now` are not in the
// sum (`added`); each matched track takes its part's peak and its copy of the track, alike in all
// the sound depends on. Two tracks alike are two parts alike.
void match(std::vector<Part>& kept, std::vector<Part>& now, std::vector<std::size_t>& gone,
           std::vector<std::size_t>& added) {
  std::unordered_multimap<std::string_view, std::size_t> by_key;
  for (std::size_t p = 0; p < kept.size(); ++p) by_key.emplace(kept[p].key, p);
  std::vector<bool> taken(kept.size(), false);
  for (std::size_t k = 0; k < now.size(); ++k) {
    const auto it = by_key.find(now[k].key);
    if (it == by_key.end()) {
      added.push_back(k);
      continue;
    }
    taken[it->second] = true;
    now[k].peak = kept[it->second].peak;
    now[k].track = std::move(kept[it->second].track);
    by_key.erase(it);
  }
  for (std::size_t p = 0; p < taken.size(); ++p)
    if (!taken[p]) gone.push_back(p);
}

// The oscillators' contributions: pieces of time side by side, each holding every job's frames of
// it where the job's track may sound, and only those: a job touches the pieces and frames of its
// track's span, whatever the song's length.
void add_oscillators(std::uint32_t* words, std::size_t frames, std::vector<Job>& jobs, const Steer& steer) {
  constexpr std::size_t kPiece = rn::OscRenderer::kPlayPieceFrames;
  const std::size_t pieces = (frames + kPiece - 1) / kPiece;
  std::vector<rn::OscRenderer::PlayPieces> planned(jobs.size());
  steer.pool.run(jobs.size(), [&](std::size_t j) { planned[j] = steer.osc.play_pieces(jobs[j].one, frames); });
  // Where each job may sound, side by side: every piece asks every job (a list of the jobs of each
  // piece would hold tens of millions of entries for tens of thousands of tracks each as long as a
  // song of minutes), and the largest magnitude each finds, as the bits of a float of at least +0,
  // whose order is that of the numbers.
  std::vector<std::pair<std::size_t, std::size_t>> spans(jobs.size());
  for (std::size_t j = 0; j < jobs.size(); ++j) spans[j] = {planned[j].first, planned[j].end};
  std::vector<std::atomic<std::uint32_t>> peaks(jobs.size());
  std::atomic<std::size_t> done{0};
  steer.pool.run(pieces, [&](std::size_t c) {
    const std::size_t from = c * kPiece;
    const std::size_t to = std::min(frames, from + kPiece);
    // Each window of a job is added into the sum as soon as it is made, while it is in the cache.
    std::vector<float> window;
    for (std::size_t j = 0; j < jobs.size(); ++j) {
      const auto [first, end] = spans[j];
      if (!(first < end && first < to && end > from)) continue;
      if (steer.stop.stop_requested()) return;
      if (window.empty()) window.resize(2 * rn::OscRenderer::kPlayWindowFrames);
      float peak = 0.0f;
      planned[j].render(c, window.data(), [&](std::size_t a, std::size_t b) {
        peak = std::max(peak, play_sum::add_quantised(words + 2 * a, window.data(), 2 * (b - a), 1.0f, jobs[j].out));
      });
      const std::uint32_t bits = std::bit_cast<std::uint32_t>(peak);
      std::uint32_t seen = peaks[j].load(std::memory_order_relaxed);
      while (seen < bits && !peaks[j].compare_exchange_weak(seen, bits, std::memory_order_relaxed)) {
      }
    }
    if (steer.progress)
      steer.progress(0.85f * static_cast<float>(done.fetch_add(1) + 1) / static_cast<float>(pieces));
  });
  for (std::size_t j = 0; j < jobs.size(); ++j) jobs[j].peak = std::bit_cast<float>(peaks[j].load());
}

// The bank's contributions: a synthesiser per track, its output added block by block as it comes
// (no stem is held); a new version that clips is rendered once more to scale it down as a one-track
// render. Tracks add into the same frames from several threads: each stretch of the sum is written
// under its own lock (the order of the additions does not change the sum).
void add_bank(std::uint32_t* words, std::size_t frames, std::vector<Job>& jobs, const Setting& setting,
              const Steer& steer) {
  const std::stop_token& halt = steer.stop;
  std::vector<std::mutex> stretches((frames + kStretchFrames - 1) / kStretchFrames);
  // Every track's synthesiser counts alike, by the frames it has made of its own.
  tally::Tally tally(steer.progress, 0.0f, 0.85f);
  tally.weigh(std::vector<double>(jobs.size(), 1.0));
  steer.pool.run(jobs.size(), [&](std::size_t j) {
    Job& job = jobs[j];
    if (halt.stop_requested()) return;
    soundfont_multi::MultiProgramRenderer tr = *setting.bank;
    tr.sample_rate = setting.rate;
    tr = std::move(tr).with_track_program(0, job.program);
    const sd::Plan plan = sd::plan_multi(job.one, tr.track_programs, tr.default_program, setting.rate, tr.tail_seconds);
    const std::vector<sd::SynthRun> runs = sd::synth_runs(plan);
    const auto pass = [&](const std::function<void(std::uint32_t*, const float*, std::size_t)>& add,
                          const rn::Advance& advanced) {
      for (std::uint32_t g = 0; g < plan.synths; ++g) {
        const sd::SynthRun& run = runs[g];
        if (!run.busy) continue;
        std::size_t at = static_cast<std::size_t>(run.from);
        const sd::Emit emit = [&](std::span<float> block) {
          const std::size_t n = std::min(block.size() / 2, frames > at ? frames - at : 0);
          for (std::size_t k = 0; k < n;) {
            const std::size_t c = (at + k) / kStretchFrames;
            const std::size_t m = std::min(n - k, (c + 1) * kStretchFrames - (at + k));
            std::lock_guard<std::mutex> lock(stretches[c]);
            add(words + 2 * (at + k), block.data() + 2 * k, 2 * m);
            k += m;
          }
          at += block.size() / 2;
        };
        sd::play_synth(*tr.soundfont, plan, g, run, {}, true, &emit, halt, advanced);
      }
    };
    float peak = 0.0f;
    pass([&](std::uint32_t* w, const float* x, std::size_t n) {
      peak = std::max(peak, play_sum::add_quantised(w, x, n, job.scale, job.out));
    }, tally.hook(j));
    job.peak = peak;
    if (!job.out && peak > 1.0f && std::isfinite(peak) && !halt.stop_requested()) {
      const float k = 1.0f / peak;
      pass([&](std::uint32_t* w, const float* x, std::size_t n) { play_sum::add_rescaled(w, x, n, k); }, {});
    }
    tally.finish(j);
  });
}

}  // namespace

Made KeptSum::update(const Setting& setting, const ms::Score& score, const std::vector<std::size_t>& audible,
                     std::vector<Part> now, bool keep, const Steer& steer, std::size_t* rendered) {
  if (!keep) sum_.reset();
  const bool bank = setting.bank != nullptr;
  const void* font = bank ? static_cast<const void*>(setting.bank->soundfont.get()) : nullptr;
  const auto spb_bits = std::bit_cast<std::uint32_t>(rn::seconds_per_beat(setting.tempo_bpm));
  const std::size_t frames = setting.frames;
  const bool same = sum_ && sum_->bank == bank && sum_->rate == setting.rate && sum_->spb_bits == spb_bits &&
                    sum_->frames == frames && sum_->font == font;

  std::vector<std::size_t> gone;   // kept parts no track has any more
  std::vector<std::size_t> added;  // positions in `now` to render
  if (same) match(sum_->parts, now, gone, added);
  // An update renders every changed track twice: past about half the tracks, anew is cheaper.
  if (!same || gone.size() + added.size() > now.size()) {
    gone.clear();
    added.resize(now.size());
    for (std::size_t k = 0; k < now.size(); ++k) added[k] = k;
    if (sum_ && frames <= sum_->room && sum_->room / 2 <= frames) {
      // The old sum's pages, cleared side by side, rather than fresh ones cleared by the kernel: an
      // edit that makes the song a little longer or shorter finds room in the list it had.
      std::uint32_t* w = sum_->words.get();
      steer.pool.run((frames + kStretchFrames - 1) / kStretchFrames, [&](std::size_t c) {
        const std::size_t from = c * kStretchFrames;
        std::fill(w + 2 * from, w + 2 * std::min(frames, from + kStretchFrames), 0u);
      });
    } else {
      sum_.reset();  // its memory goes before the new sum's is taken
      sum_.emplace();
      // Room for a song that grows by a quarter: the pages past its end cost nothing until it does.
      sum_->room = frames + frames / 4;
      sum_->words = play_sum::zeroed_words(2 * frames, 2 * sum_->room);
    }
    sum_->bank = bank;
    sum_->rate = setting.rate;
    sum_->spb_bits = spb_bits;
    sum_->frames = frames;
    sum_->font = font;
    sum_->parts.clear();
  }

  std::vector<Job> jobs;
  jobs.reserve(gone.size() + added.size());
  for (std::size_t p : gone) {
    Part& part = sum_->parts[p];
    jobs.push_back(Job{heard_alone(score.tempo_bpm, std::move(part.track)), part.program, true,
                       bank && part.peak > 1.0f ? 1.0f / part.peak : 1.0f, 0.0f});
  }
  for (std::size_t k : added) {
    const std::size_t i = audible[k];
    jobs.push_back(Job{heard_alone(score.tempo_bpm, score.tracks[i]),
                       bank ? setting.bank->program_for_track(i) : std::uint8_t{0}, false, 1.0f, 0.0f});
  }
  if (rendered != nullptr) *rendered = jobs.size();
  if (!jobs.empty()) {
    if (bank)
      add_bank(sum_->words.get(), frames, jobs, setting, steer);
    else
      add_oscillators(sum_->words.get(), frames, jobs, steer);
  }
  // Half updated: dropped, the next render makes it anew.
  if (steer.stop.stop_requested()) {
    sum_.reset();
    return Made::Stopped;
  }
  for (std::size_t k = 0; k < added.size(); ++k) {
    Job& job = jobs[gone.size() + k];
    now[added[k]].peak = job.peak;
    // The copy the job rendered, rather than a second one: heard, which the sound does not depend on.
    now[added[k]].track = std::move(job.one.tracks.front());
  }
  for (std::size_t k = 0; k < now.size(); ++k)
    now[k].program = bank ? setting.bank->program_for_track(audible[k]) : std::uint8_t{0};
  sum_->parts = std::move(now);
  // Wrapped past what an int32 holds, or a sample out of bounds: no sum.
  double peaks = 0.0;
  for (const Part& p : sum_->parts)
    peaks += bank && p.peak > 1.0f && std::isfinite(p.peak) ? 1.0 : static_cast<double>(p.peak);
  if (!(peaks < play_sum::kSumPeakLimit)) {
    sum_.reset();
    return Made::Unsafe;
  }
  return Made::Ready;
}

}  // namespace melvo_synth::kept_sum
