#include "melvo_synth/effects.hpp"

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <utility>

#include <base/num.hpp>

namespace melvo_synth::effects {

namespace mc = melvo_core;

CombFilter CombFilter::make(std::size_t length, float feedback, float damping) {
  CombFilter c;
  c.buffer.assign(std::max<std::size_t>(length, 1), 0.0f);
  c.feedback = feedback;
  c.damping = damping;
  return c;
}

AllPass AllPass::make(std::size_t length) {
  AllPass a;
  a.buffer.assign(std::max<std::size_t>(length, 1), 0.0f);
  return a;
}

std::size_t scaled_delay(std::size_t length_at_44100, std::uint32_t sample_rate) noexcept {
  const float scaled = static_cast<float>(sample_rate) * static_cast<float>(length_at_44100) / 44100.0f;
  return std::max<std::size_t>(base::round_cast<std::size_t>(scaled), 1);
}

float reverb_feedback(float room_size) noexcept {
  return room_size > 1.0f ? 0.98f : 0.28f * base::fmax(room_size, 0.0f) + 0.7f;
}

float reverb_damping(float damping) noexcept { return damping > 1.0f ? 1.0f : base::fmax(damping, 0.0f); }

namespace {

// The line length of the delay: an echo that would come after the end is never heard, so a line
// longer than the buffer only costs memory; with d = frames the position never wraps, exactly as
// with any longer line.
std::size_t delay_frames(std::uint32_t rate, std::size_t frames, float seconds_per_beat,
                         const mc::score::DelayParams& params) {
  const float delay = static_cast<float>(rate) * (seconds_per_beat * params.time_beats);
  return std::min(base::round_cast<std::size_t>(delay), frames);
}

}  // namespace

void apply_master_delay(audio::AudioBuffer& buffer, float seconds_per_beat, const mc::score::DelayParams& params) {
  const std::size_t n = std::max<std::size_t>(buffer.channels, 1);
  // Every channel has its own line and nothing crosses channels, so one channel at a time gives
  // the same samples as frame by frame.
  for (std::size_t c = 0; c < n; ++c)
    apply_master_delay_channel(buffer.samples, buffer.channels, buffer.sample_rate, c, seconds_per_beat, params);
}

void apply_master_delay_channel(std::span<float> samples, std::uint16_t channels, std::uint32_t sample_rate,
                                std::size_t channel, float seconds_per_beat, const mc::score::DelayParams& params) {
  const std::size_t n = std::max<std::size_t>(channels, 1);
  const std::size_t frames = samples.size() / n;
  const std::size_t d = delay_frames(sample_rate, frames, seconds_per_beat, params);
  if (d == 0 || params.mix <= 0.0f || channel >= n) return;
  const float fb = base::fclamp(params.feedback, 0.0f, 0.95f);
  const float wet = base::fmin(params.mix, 1.0f);
  const float dry = 1.0f - wet;
  std::vector<float> line(d, 0.0f);
  float* s = samples.data() + channel;
  std::size_t p = 0;
  for (std::size_t k = 0; k < frames; ++k) {
    const float x = s[k * n];
    const float y = line[p];
    s[k * n] = dry * x + wet * y;
    line[p] = x + y * fb;
    if (++p == d) p = 0;
  }
}

void apply_master_reverb(audio::AudioBuffer& buffer, const mc::score::ReverbParams& params) {
  const std::size_t n = std::max<std::size_t>(buffer.channels, 1);
  // Every channel has its own filters and nothing crosses channels, so one channel at a time gives
  // the same samples as frame by frame.
  for (std::size_t c = 0; c < n; ++c) apply_master_reverb_channel(buffer.samples, buffer.channels, buffer.sample_rate, c, params);
}

namespace {

// One channel's reverb filters for a buffer of `frames` frames. A filter whose line is at least as
// long as the buffer outputs only its zeroed line, whatever the length; capping at the frame count
// keeps the result and bounds the memory.
struct MasterReverbFilters {
  std::array<CombFilter, 4> combs;
  std::array<AllPass, 2> passes;
};

MasterReverbFilters master_reverb_filters(const mc::score::ReverbParams& params, std::uint32_t sample_rate,
                                          std::size_t frames) {
  const float feedback = reverb_feedback(params.room_size);
  const float damping = reverb_damping(params.damping);
  auto length = [&](std::size_t at_44100) { return std::min(scaled_delay(at_44100, sample_rate), frames); };
  return {{CombFilter::make(length(kCombLengths[0]), feedback, damping),
           CombFilter::make(length(kCombLengths[1]), feedback, damping),
           CombFilter::make(length(kCombLengths[2]), feedback, damping),
           CombFilter::make(length(kCombLengths[3]), feedback, damping)},
          {AllPass::make(length(kAllPassLengths[0])), AllPass::make(length(kAllPassLengths[1]))}};
}

// One sample through a channel's reverb: the four combs side by side, then the two all-passes.
inline float master_reverb_sample(CombFilter* combs, AllPass* passes, float x) {
  float sum = combs[0].process(x);
  sum += combs[1].process(x);
  sum += combs[2].process(x);
  sum += combs[3].process(x);
  float y = sum * 0.25f;
  y = passes[0].process(y);
  return passes[1].process(y);
}

// A comb's state held in locals over a run of samples, then saved: the same arithmetic as
// CombFilter::process, but a filter's own float state in memory could be any sample written, so
// the compiler reads it back after every write, which puts a store and a load on the chain of
// multiplications and additions each sample waits on. Combs run through these take a fraction
// of the time.
struct LocalComb {
  float* line;
  std::size_t size;
  std::size_t index;
  float feedback;
  float damping;
  float store;

  explicit LocalComb(CombFilter& f)
      : line(f.buffer.data()), size(f.buffer.size()), index(f.index), feedback(f.feedback), damping(f.damping),
        store(f.filter_store) {}
  void save(CombFilter& f) const {
    f.index = index;
    f.filter_store = store;
  }
  float process(float x) noexcept {
    const float y = line[index];
    store = damping * store + (1.0f - damping) * y;
    line[index] = x + store * feedback;
    if (++index == size) index = 0;
    return y;
  }
};

}  // namespace

void apply_master_reverb_channel(std::span<float> samples, std::uint16_t channels, std::uint32_t sample_rate,
                                 std::size_t channel, const mc::score::ReverbParams& params) {
  if (params.mix <= 0.0f) return;
  const float wet = base::fmin(params.mix, 1.0f);
  const float dry = 1.0f - wet;
  const std::size_t n = std::max<std::size_t>(channels, 1);
  const std::size_t frames = samples.size() / n;
  if (frames == 0 || channel >= n) return;
  auto [combs, passes] = master_reverb_filters(params, sample_rate, frames);
  float* s = samples.data() + channel;
  for (std::size_t k = 0; k < frames; ++k) {
    const float x = s[k * n];
    s[k * n] = x * dry + master_reverb_sample(combs.data(), passes.data(), x) * wet;
  }
}

namespace {

// Frames of one piece of the chain: long enough that handing pieces to threads costs little
// beside the filters, short enough that the combs' outputs of two pieces stay in the caches.
constexpr std::size_t kChainPiece = std::size_t{1} << 15;
// Pieces whose combs' outputs are held at once: the combs may run this far ahead of the all-passes.
constexpr std::size_t kChainRing = 4;

// How far a stage has come: pieces done, waited on by the stages after it. Each on a cache line of
// its own, as every filter below: state written every sample by one thread must not share a line
// with another thread's, or the threads spend their time passing the line back and forth.
struct alignas(64) ChainProgress {
  std::atomic<std::size_t> done{0};
  void publish(std::size_t n) {
    done.store(n, std::memory_order_release);
    done.notify_all();
  }
  // A piece takes a fraction of a millisecond: the wait spins a while before it sleeps, since a
  // sleeping thread may wake far later than that on a busy machine.
  void await(std::size_t n) const {
    for (int spin = 0; spin < 200; ++spin) {
      if (done.load(std::memory_order_acquire) >= n) return;
      __builtin_ia32_pause();
    }
    for (std::size_t v = done.load(std::memory_order_acquire); v < n; v = done.load(std::memory_order_acquire))
      done.wait(v, std::memory_order_acquire);
  }
};

// The delay over both channels at once: the line holds the two channels' lines interleaved, and
// within one pass of the line no sample depends on another, so each stretch up to the line's end
// is one loop the compiler vectorises.
struct ChainDelay {
  bool on = false;
  float fb = 0.0f;
  float wet = 0.0f;
  float dry = 0.0f;
  std::size_t d = 0;
  std::size_t p = 0;
  std::vector<float> line;

  void run(float* s, std::size_t n) {
    while (n > 0) {
      const std::size_t m = std::min(n, d - p);
      float* __restrict x = s;
      float* __restrict l = line.data() + 2 * p;
      for (std::size_t i = 0; i < 2 * m; ++i) {
        const float in = x[i];
        const float y = l[i];
        x[i] = dry * in + wet * y;
        l[i] = in + y * fb;
      }
      s += 2 * m;
      n -= m;
      p += m;
      if (p == d) p = 0;
    }
  }
};

// A group of combs over `n` samples of one channel (x[0], x[2], …), the outputs of comb j into
// y[j]: LocalComb::process on every sample, operation for operation, in runs over which no comb's
// line wraps. Within such a run every slot of a line is read once and then written once, so the
// reads and the writes are loops of their own that take the whole run at a time, and only each
// comb's store, one multiplication and one addition a sample, is left in order: the group's
// stores go side by side. Run sample by sample, a thread's every sample waited on the loads,
// stores and index of every comb in turn.
template <std::size_t G>
void run_combs(const std::array<CombFilter*, G>& f, const float* x, const std::array<float*, G>& y, std::size_t n) {
  constexpr std::size_t kRun = 512;
  float* line[G];
  std::size_t size[G];
  std::size_t at[G];
  float feedback[G];
  float damping[G];
  float undamped[G];
  float store[G];
  for (std::size_t j = 0; j < G; ++j) {
    line[j] = f[j]->buffer.data();
    size[j] = f[j]->buffer.size();
    at[j] = f[j]->index;
    feedback[j] = f[j]->feedback;
    damping[j] = f[j]->damping;
    undamped[j] = 1.0f - f[j]->damping;
    store[j] = f[j]->filter_store;
  }
  float stores[G][kRun];
  for (std::size_t k = 0; k < n;) {
    std::size_t m = std::min(n - k, kRun);
    for (std::size_t j = 0; j < G; ++j) m = std::min(m, size[j] - at[j]);
    for (std::size_t j = 0; j < G; ++j) std::memcpy(y[j] + k, line[j] + at[j], m * sizeof(float));
    for (std::size_t i = 0; i < m; ++i) {
      for (std::size_t j = 0; j < G; ++j) {
        store[j] = damping[j] * store[j] + undamped[j] * y[j][k + i];
        stores[j][i] = store[j];
      }
    }
    for (std::size_t j = 0; j < G; ++j) {
      float* __restrict l = line[j] + at[j];
      const float* __restrict st = stores[j];
      const float* __restrict in = x + 2 * k;
      const float fb = feedback[j];
      for (std::size_t i = 0; i < m; ++i) l[i] = in[2 * i] + st[i] * fb;
      at[j] += m;
      if (at[j] == size[j]) at[j] = 0;
    }
    k += m;
  }
  for (std::size_t j = 0; j < G; ++j) {
    f[j]->index = at[j];
    f[j]->filter_store = store[j];
  }
}

// A channel's combs' outputs `y` averaged, through its two all-passes and mixed with the dry
// samples x[0], x[2], … in place, over `n` samples; returns the largest magnitude written. As
// master_reverb_sample and the dry and wet mix, operation for operation, in runs over which neither
// line wraps: no sample depends on another there (a line's slot is read and written once a run),
// so each step takes the whole run at once. The largest magnitude is the same kept four ways.
float run_passes(AllPass& p0, AllPass& p1, const std::array<const float*, 4>& y, float* x, std::size_t n, float dry,
                 float wet) {
  constexpr std::size_t kRun = 512;
  float* line0 = p0.buffer.data();
  float* line1 = p1.buffer.data();
  const std::size_t size0 = p0.buffer.size();
  const std::size_t size1 = p1.buffer.size();
  std::size_t at0 = p0.index;
  std::size_t at1 = p1.index;
  float u[kRun];
  typedef float Lanes __attribute__((vector_size(16)));
  typedef std::int32_t Mask __attribute__((vector_size(16)));
  const Lanes dry4 = {dry, dry, dry, dry};
  const Lanes wet4 = {wet, wet, wet, wet};
  const Mask magnitude = {0x7FFFFFFF, 0x7FFFFFFF, 0x7FFFFFFF, 0x7FFFFFFF};
  Lanes pk = {0.0f, 0.0f, 0.0f, 0.0f};
  for (std::size_t k = 0; k < n;) {
    const std::size_t m = std::min({n - k, kRun, size0 - at0, size1 - at1});
    for (std::size_t i = 0; i < m; ++i) {
      float sum = y[0][k + i];
      sum += y[1][k + i];
      sum += y[2][k + i];
      sum += y[3][k + i];
      u[i] = sum * 0.25f;
    }
    for (float* __restrict l : {line0 + at0, line1 + at1}) {
      float* __restrict v = u;
      for (std::size_t i = 0; i < m; ++i) {
        const float in = v[i];
        const float was = l[i];
        l[i] = in + was * 0.5f;
        v[i] = was - in;
      }
    }
    float* out = x + 2 * k;
    // Four samples a step, the magnitudes kept in the four lanes of `pk` (lane i % 4 of the run,
    // as one at a time): the compiler left the loop one sample at a time.
    std::size_t i = 0;
    for (; i + 4 <= m; i += 4) {
      const Lanes d = {out[2 * i], out[2 * i + 2], out[2 * i + 4], out[2 * i + 6]};
      Lanes w;
      std::memcpy(&w, u + i, sizeof w);
      const Lanes o = d * dry4 + w * wet4;
      for (std::size_t j = 0; j < 4; ++j) out[2 * (i + j)] = o[j];
      const Lanes a = reinterpret_cast<Lanes>(reinterpret_cast<Mask>(o) & magnitude);
      const Mask larger = a > pk;
      pk = reinterpret_cast<Lanes>((larger & reinterpret_cast<Mask>(a)) | (~larger & reinterpret_cast<Mask>(pk)));
    }
    for (; i < m; ++i) {
      const float o = out[2 * i] * dry + u[i] * wet;
      out[2 * i] = o;
      const float a = std::fabs(o);
      const float p = pk[i % 4];
      pk[i % 4] = a > p ? a : p;
    }
    at0 += m;
    if (at0 == size0) at0 = 0;
    at1 += m;
    if (at1 == size1) at1 = 0;
    k += m;
  }
  p0.index = at0;
  p1.index = at1;
  float peak = 0.0f;
  for (std::size_t j = 0; j < 4; ++j) peak = pk[j] > peak ? pk[j] : peak;
  return peak;
}

// A channel's combs go to one group each, two or four to a group, as there are threads for them:
// each comb's chain is latency-bound, so one thread runs two or four of them at about the cost of
// one.
std::size_t chain_combs_per_task(std::size_t width, std::size_t prepares) noexcept {
  const std::size_t fixed = prepares + 1 + 2;
  return width >= fixed + 8 ? 1 : width >= fixed + 4 ? 2 : 4;
}

// The stages of a chain with the reverb: the delay, the comb groups, each channel's all-passes.
std::size_t chain_stages(std::size_t width, std::size_t prepares) noexcept {
  return 1 + 2 * (4 / chain_combs_per_task(width, prepares)) + 2;
}

}  // namespace

bool master_chain_finishes_beside(std::size_t frames, const mc::score::ReverbParams* reverb, std::size_t width,
                                  std::size_t prepares) noexcept {
  const bool wet_reverb = reverb != nullptr && reverb->mix > 0.0f && frames > 0;
  return wet_reverb && width >= 2 && width >= prepares + chain_stages(width, prepares);
}

float apply_master_chain(std::span<float> stereo, std::uint32_t sample_rate, float seconds_per_beat,
                         const mc::score::DelayParams* delay, const mc::score::ReverbParams* reverb,
                         const ChainRunner& run, std::size_t width,
                         const std::function<void(std::size_t, std::size_t)>& before, std::size_t prepares,
                         const std::function<void(std::size_t, std::size_t, std::size_t)>& prepare,
                         std::stop_token stop) {
  if (!prepare) prepares = 0;
  // Asked at every piece of every stage: a stopped stage still passes its pieces on, so no stage
  // waits for one that will never come.
  const auto halted = [&stop] { return stop.stop_requested(); };
  const std::size_t frames = stereo.size() / 2;
  float* s = stereo.data();
  ChainDelay echo;
  if (delay != nullptr) {
    echo.d = delay_frames(sample_rate, frames, seconds_per_beat, *delay);
    echo.on = echo.d > 0 && delay->mix > 0.0f;
    if (echo.on) {
      echo.fb = base::fclamp(delay->feedback, 0.0f, 0.95f);
      echo.wet = base::fmin(delay->mix, 1.0f);
      echo.dry = 1.0f - echo.wet;
      echo.line.assign(2 * echo.d, 0.0f);
    }
  }
  const bool wet_reverb = reverb != nullptr && reverb->mix > 0.0f && frames > 0;
  float dry = 0.0f;
  float wet = 0.0f;
  struct alignas(64) OwnComb {
    CombFilter f;
  };
  struct alignas(64) OwnPass {
    AllPass f;
  };
  std::array<std::array<OwnComb, 4>, 2> combs;
  std::array<std::array<OwnPass, 2>, 2> passes;
  if (wet_reverb) {
    wet = base::fmin(reverb->mix, 1.0f);
    dry = 1.0f - wet;
    for (std::size_t c = 0; c < 2; ++c) {
      auto filters = master_reverb_filters(*reverb, sample_rate, frames);
      for (std::size_t j = 0; j < 4; ++j) combs[c][j].f = std::move(filters.combs[j]);
      for (std::size_t j = 0; j < 2; ++j) passes[c][j].f = std::move(filters.passes[j]);
    }
  }

  const std::size_t pieces = (frames + kChainPiece - 1) / kChainPiece;
  // The combs' outputs of the pieces in the ring, by piece, channel and comb.
  std::vector<float> outs(wet_reverb ? kChainRing * 2 * 4 * kChainPiece : 0);
  auto comb_out = [&](std::size_t piece, std::size_t c, std::size_t j) {
    return outs.data() + (((piece % kChainRing) * 2 + c) * 4 + j) * kChainPiece;
  };
  auto span_of = [&](std::size_t piece) {
    const std::size_t from = piece * kChainPiece;
    return std::pair{from, std::min(frames, from + kChainPiece)};
  };
  const std::size_t per_task = chain_combs_per_task(width, prepares);
  const std::size_t comb_tasks = 2 * (4 / per_task);

  auto stage_a = [&](std::size_t piece, bool add) {
    if (halted()) return;
    const auto [from, to] = span_of(piece);
    if (add && before) before(from, to);
    if (echo.on) echo.run(s + 2 * from, to - from);
  };
  auto stage_b = [&](std::size_t piece, std::size_t task) {
    if (halted()) return;
    const auto [from, to] = span_of(piece);
    const std::size_t c = task / (4 / per_task);
    const std::size_t first = (task % (4 / per_task)) * per_task;
    const float* x = s + 2 * from + c;
    const std::size_t n = to - from;
    float* y[4] = {};
    for (std::size_t j = 0; j < per_task; ++j) y[j] = comb_out(piece, c, first + j);
    auto* f = &combs[c][first];
    if (per_task == 4) {
      run_combs<4>({&f[0].f, &f[1].f, &f[2].f, &f[3].f}, x, {y[0], y[1], y[2], y[3]}, n);
    } else if (per_task == 2) {
      run_combs<2>({&f[0].f, &f[1].f}, x, {y[0], y[1]}, n);
    } else {
      run_combs<1>({&f[0].f}, x, {y[0]}, n);
    }
  };
  std::vector<std::array<float, 2>> channel_peaks(pieces, {0.0f, 0.0f});
  auto stage_c = [&](std::size_t piece, std::size_t c) {
    if (halted()) return;
    const auto [from, to] = span_of(piece);
    float* x = s + 2 * from + c;
    const float* y0 = comb_out(piece, c, 0);
    const float* y1 = comb_out(piece, c, 1);
    const float* y2 = comb_out(piece, c, 2);
    const float* y3 = comb_out(piece, c, 3);
    AllPass& p0 = passes[c][0].f;
    AllPass& p1 = passes[c][1].f;
    channel_peaks[piece][c] = run_passes(p0, p1, {y0, y1, y2, y3}, x, to - from, dry, wet);
  };

  // Which stages each thread runs, piece after piece: the delay (A), a group of combs (B) or a
  // channel's all-passes (C). With threads to spare every stage has its own; with fewer, stages
  // share a thread, down to two: the delay with every comb, and the all-passes.
  enum class Role : std::uint8_t { A, B, C };
  struct Step {
    Role role;
    std::size_t index;  // the comb group or the channel
  };
  std::vector<std::vector<Step>> layout;
  bool prepare_apart = prepares > 0;  // the parts are finished before the chain starts
  if (wet_reverb && width >= 2) {
    const std::size_t stages = chain_stages(width, prepares);
    if (master_chain_finishes_beside(frames, reverb, width, prepares)) {
      prepare_apart = false;
      layout.push_back({{Role::A, 0}});
      for (std::size_t g = 0; g < comb_tasks; ++g) layout.push_back({{Role::B, g}});
      for (std::size_t c = 0; c < 2; ++c) layout.push_back({{Role::C, c}});
    } else if (width >= stages) {
      layout.push_back({{Role::A, 0}});
      for (std::size_t g = 0; g < comb_tasks; ++g) layout.push_back({{Role::B, g}});
      for (std::size_t c = 0; c < 2; ++c) layout.push_back({{Role::C, c}});
    } else if (width >= 4) {
      layout = {{{Role::A, 0}}, {{Role::B, 0}}, {{Role::B, 1}}, {{Role::C, 0}, {Role::C, 1}}};
    } else if (width == 3) {
      layout = {{{Role::A, 0}}, {{Role::B, 0}, {Role::B, 1}}, {{Role::C, 0}, {Role::C, 1}}};
    } else {
      layout = {{{Role::A, 0}, {Role::B, 0}, {Role::B, 1}}, {{Role::C, 0}, {Role::C, 1}}};
    }
  }
  if (!layout.empty()) {
    // Each thread runs through all pieces, each stage waiting only for the pieces it needs: the
    // delay for the parts' finishing, a group of combs for the delay and for room in the ring, a
    // channel's all-passes for its combs. Every thread has a task (count ≤ width), so none waits
    // for a stage that cannot run.
    if (prepare_apart) {
      run(prepares, [&](std::size_t k) {
        for (std::size_t t = 0; t < pieces && !halted(); ++t) {
          const auto [from, to] = span_of(t);
          prepare(k, from, to);
        }
      });
    }
    const std::size_t inline_prepares = prepare_apart ? 0 : prepares;
    std::vector<ChainProgress> prepared(inline_prepares);
    ChainProgress delayed;
    std::array<ChainProgress, 8> combed;
    std::array<ChainProgress, 2> passed;
    const std::size_t per_channel = comb_tasks / 2;
    // The mix's parts are added by the threads of the all-passes, the lightest stage, pieces taken
    // in turn, a few pieces ahead of the all-passes: added on the delay's thread, they made it the
    // slowest stage, and every stage waits for the slowest. adders[j] is the layout thread that
    // adds pieces j, j + n, … (n adders); added[j] how many of those are in.
    std::vector<std::size_t> adders;
    if (before)
      for (std::size_t l = 0; l < layout.size(); ++l)
        if (std::any_of(layout[l].begin(), layout[l].end(), [](const Step& st) { return st.role == Role::C; }))
          adders.push_back(l);
    const std::size_t n_adders = adders.size();
    std::array<ChainProgress, 2> added;
    constexpr std::size_t kAddAhead = kChainRing + 2;
    const auto add_piece = [&](std::size_t t) {
      for (const ChainProgress& p : prepared) p.await(t + 1);
      const auto [from, to] = span_of(t);
      if (!halted()) before(from, to);
      added[t % n_adders].publish(t / n_adders + 1);
    };
    run(inline_prepares + layout.size(), [&](std::size_t i) {
      if (i < inline_prepares) {
        for (std::size_t t = 0; t < pieces; ++t) {
          const auto [from, to] = span_of(t);
          if (!halted()) prepare(i, from, to);
          prepared[i].publish(t + 1);
        }
        return;
      }
      const std::vector<Step>& steps = layout[i - inline_prepares];
      const auto adder = std::find(adders.begin(), adders.end(), i - inline_prepares);
      const bool adds = adder != adders.end();
      const std::size_t own = adds ? static_cast<std::size_t>(adder - adders.begin()) : 0;
      if (adds)
        for (std::size_t t = own; t < std::min(pieces, kAddAhead); t += n_adders) add_piece(t);
      for (std::size_t t = 0; t < pieces; ++t) {
        if (adds && t + kAddAhead < pieces && (t + kAddAhead) % n_adders == own) add_piece(t + kAddAhead);
        for (const Step& st : steps) {
          switch (st.role) {
            case Role::A:
              if (n_adders > 0) {
                added[t % n_adders].await(t / n_adders + 1);
              } else {
                for (const ChainProgress& p : prepared) p.await(t + 1);
              }
              stage_a(t, n_adders == 0);
              delayed.publish(t + 1);
              break;
            case Role::B: {
              const std::size_t c = st.index / per_channel;
              delayed.await(t + 1);
              if (t >= kChainRing) passed[c].await(t + 1 - kChainRing);
              stage_b(t, st.index);
              combed[st.index].publish(t + 1);
              break;
            }
            case Role::C:
              for (std::size_t k = 0; k < per_channel; ++k) combed[st.index * per_channel + k].await(t + 1);
              stage_c(t, st.index);
              passed[st.index].publish(t + 1);
              break;
          }
        }
      }
    });
  } else {
    // No reverb, or too few threads for a task per stage: the parts are finished side by side,
    // then one pass goes through the pieces, each added, delayed, reverberated channel after
    // channel and measured while it is in the cache. (Two threads on the two channels of one
    // interleaved list would write to the same cache lines all the time.)
    run(prepares, [&](std::size_t k) {
      for (std::size_t t = 0; t < pieces && !halted(); ++t) {
        const auto [from, to] = span_of(t);
        prepare(k, from, to);
      }
    });
    MasterStream stream(sample_rate, frames, seconds_per_beat, delay, reverb);
    float peak = 0.0f;
    for (std::size_t t = 0; t < pieces && !halted(); ++t) {
      const auto [from, to] = span_of(t);
      if (before) before(from, to);
      stream.run(std::span<float>(s + 2 * from, 2 * (to - from)));
      const float p = audio::peak_of({s + 2 * from, 2 * (to - from)});
      peak = p > peak ? p : peak;
    }
    return peak;
  }
  float peak = 0.0f;
  for (std::size_t t = 0; t < pieces; ++t) {
    const auto& p = channel_peaks[t];
    const float piece_peak = p[1] > p[0] ? p[1] : p[0];
    peak = piece_peak > peak ? piece_peak : peak;
  }
  return peak;
}

MasterStream::MasterStream(std::uint32_t sample_rate, std::size_t frames, float seconds_per_beat,
                           const mc::score::DelayParams* delay, const mc::score::ReverbParams* reverb) {
  if (delay != nullptr) {
    const std::size_t d = delay_frames(sample_rate, frames, seconds_per_beat, *delay);
    echo_ = d > 0 && delay->mix > 0.0f;
    if (echo_) {
      echo_fb_ = base::fclamp(delay->feedback, 0.0f, 0.95f);
      echo_wet_ = base::fmin(delay->mix, 1.0f);
      echo_dry_ = 1.0f - echo_wet_;
      line_.assign(2 * d, 0.0f);
    }
  }
  reverb_ = reverb != nullptr && reverb->mix > 0.0f && frames > 0;
  if (reverb_) {
    wet_ = base::fmin(reverb->mix, 1.0f);
    dry_ = 1.0f - wet_;
    for (std::size_t c = 0; c < 2; ++c) {
      auto filters = master_reverb_filters(*reverb, sample_rate, frames);
      for (std::size_t j = 0; j < 4; ++j) combs_[c][j] = std::move(filters.combs[j]);
      for (std::size_t j = 0; j < 2; ++j) passes_[c][j] = std::move(filters.passes[j]);
    }
  }
}

namespace {

// One channel's reverb over a stretch of m frames of an interleaved stereo list that takes none of
// its filters past the end of its line (see MasterStream::run): keeps the input in `x` and writes
// the output in place.
void reverb_outputs(float* __restrict io, float* __restrict x, std::size_t m, float dry, float wet,
                    const float* __restrict l0, const float* __restrict l1, const float* __restrict l2,
                    const float* __restrict l3, float* __restrict a0, float* __restrict a1) {
  for (std::size_t k = 0; k < m; ++k) {
    const float v = io[2 * k];
    x[k] = v;
    float sum = l0[k];
    sum += l1[k];
    sum += l2[k];
    sum += l3[k];
    float y = sum * 0.25f;
    const float p0 = a0[k];
    a0[k] = y + p0 * 0.5f;
    y = p0 - y;
    const float p1 = a1[k];
    a1[k] = y + p1 * 0.5f;
    y = p1 - y;
    io[2 * k] = v * dry + y * wet;
  }
}

// The combs' feedback over a stretch of m frames that takes no comb past the end of its line: a
// channel's four combs are the four lanes of a vector, each lane doing its comb's operations in
// their order, and both channels run side by side. Lines are read and written four frames at a
// time, turned between a comb's frames and a frame's combs.
typedef float Lanes __attribute__((vector_size(16)));

inline void transpose(Lanes& a, Lanes& b, Lanes& c, Lanes& d) noexcept {
  const Lanes ab_lo = __builtin_shufflevector(a, b, 0, 4, 1, 5);
  const Lanes ab_hi = __builtin_shufflevector(a, b, 2, 6, 3, 7);
  const Lanes cd_lo = __builtin_shufflevector(c, d, 0, 4, 1, 5);
  const Lanes cd_hi = __builtin_shufflevector(c, d, 2, 6, 3, 7);
  a = __builtin_shufflevector(ab_lo, cd_lo, 0, 1, 4, 5);
  b = __builtin_shufflevector(ab_lo, cd_lo, 2, 3, 6, 7);
  c = __builtin_shufflevector(ab_hi, cd_hi, 0, 1, 4, 5);
  d = __builtin_shufflevector(ab_hi, cd_hi, 2, 3, 6, 7);
}

struct CombLanes {
  float* line[4];
  Lanes store, damping, undamped, feedback;

  explicit CombLanes(CombFilter* f) noexcept
      : line{f[0].buffer.data() + f[0].index, f[1].buffer.data() + f[1].index, f[2].buffer.data() + f[2].index,
             f[3].buffer.data() + f[3].index},
        store{f[0].filter_store, f[1].filter_store, f[2].filter_store, f[3].filter_store},
        damping{f[0].damping, f[1].damping, f[2].damping, f[3].damping},
        undamped{1.0f - f[0].damping, 1.0f - f[1].damping, 1.0f - f[2].damping, 1.0f - f[3].damping},
        feedback{f[0].feedback, f[1].feedback, f[2].feedback, f[3].feedback} {}
  void save(CombFilter* f) const noexcept {
    for (int j = 0; j < 4; ++j) f[j].filter_store = store[j];
  }
  // One frame: y holds the four combs' outputs, x the input; returns what goes into the lines.
  Lanes step(Lanes y, float x) noexcept {
    store = damping * store + undamped * y;
    return x + store * feedback;
  }
  void four(const float* x, std::size_t k) noexcept {
    Lanes v[4];
    for (int j = 0; j < 4; ++j) std::memcpy(&v[j], line[j] + k, sizeof(Lanes));
    transpose(v[0], v[1], v[2], v[3]);
    for (int i = 0; i < 4; ++i) v[i] = step(v[i], x[k + i]);
    transpose(v[0], v[1], v[2], v[3]);
    for (int j = 0; j < 4; ++j) std::memcpy(line[j] + k, &v[j], sizeof(Lanes));
  }
  void one(const float* x, std::size_t k) noexcept {
    const Lanes w = step(Lanes{line[0][k], line[1][k], line[2][k], line[3][k]}, x[k]);
    for (int j = 0; j < 4; ++j) line[j][k] = w[j];
  }
};

void comb_feedback(CombFilter* left, CombFilter* right, const float* x_left, const float* x_right,
                   std::size_t m) noexcept {
  CombLanes l(left);
  CombLanes r(right);
  std::size_t k = 0;
  for (; k + 4 <= m; k += 4) {
    l.four(x_left, k);
    r.four(x_right, k);
  }
  for (; k < m; ++k) {
    l.one(x_left, k);
    r.one(x_right, k);
  }
  l.save(left);
  r.save(right);
}

}  // namespace

void MasterStream::run(std::span<float> stereo) {
  const std::size_t n = stereo.size() / 2;
  if (echo_) {
    ChainDelay d{true, echo_fb_, echo_wet_, echo_dry_, line_.size() / 2, echo_at_, {}};
    d.line.swap(line_);
    d.run(stereo.data(), n);
    d.line.swap(line_);
    echo_at_ = d.p;
  }
  if (!reverb_) return;
  // Within a stretch that takes no filter past the end of its line, a comb's output is what its
  // line held before the stretch and an all-pass reads only places the stretch has not written:
  // every output sample is known before any comb runs, and is computed sample by sample across the
  // stretch, each with its own operations in their order. What is left is the combs' feedback, one
  // chain per comb, which runs for all eight combs side by side instead of one channel's four after
  // the other's.
  constexpr std::size_t kStretch = 256;
  alignas(64) float in[2][kStretch];
  const float dry = dry_;
  const float wet = wet_;
  float* s = stereo.data();
  for (std::size_t done = 0; done < n;) {
    std::size_t m = std::min(kStretch, n - done);
    for (std::size_t c = 0; c < 2; ++c) {
      for (const CombFilter& f : combs_[c]) m = std::min(m, f.buffer.size() - f.index);
      for (const AllPass& f : passes_[c]) m = std::min(m, f.buffer.size() - f.index);
    }
    for (std::size_t c = 0; c < 2; ++c) {
      const CombFilter* f = combs_[c];
      reverb_outputs(s + c, in[c], m, dry, wet, f[0].buffer.data() + f[0].index, f[1].buffer.data() + f[1].index,
                     f[2].buffer.data() + f[2].index, f[3].buffer.data() + f[3].index,
                     passes_[c][0].buffer.data() + passes_[c][0].index,
                     passes_[c][1].buffer.data() + passes_[c][1].index);
    }
    for (std::size_t c = 0; c < 2; ++c)
      for (AllPass& f : passes_[c])
        if ((f.index += m) == f.buffer.size()) f.index = 0;
    comb_feedback(combs_[0], combs_[1], in[0], in[1], m);
    for (std::size_t c = 0; c < 2; ++c)
      for (CombFilter& f : combs_[c])
        if ((f.index += m) == f.buffer.size()) f.index = 0;
    s += 2 * m;
    done += m;
  }
}

}  // namespace melvo_synth::effects
