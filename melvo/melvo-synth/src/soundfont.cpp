#include "melvo_synth/soundfont.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <atomic>
#include <map>
#include <mutex>
#include <string>
#include <system_error>
#include <utility>

#include <fluidsynth.h>
#include <fmt/format.h>

#include <base/fmt.hpp>
#include <base/fs.hpp>
#include <base/log.hpp>
#include <base/num.hpp>

#include "melvo_synth/effects.hpp"
#include "melvo_synth/wav.hpp"
#include "soundfont_plan.hpp"

// Read by LeakSanitizer in sanitized builds (tests and fuzz targets) and ignored otherwise. The
// synthesiser's bank loader (fluid_synth_sfload) loses 48 bytes, and the preset lists hanging off
// them, on some malformed banks; that memory is neither ours to free nor reachable from our code.
// The library is built without frame pointers, so the report's stacks end at its first frame and
// never show the function's name: the suppression names the library that allocated the memory.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfluidsynth.so\n"; }

namespace melvo_synth::soundfont {

namespace mc = melvo_core;

// ---- the synthesiser's own messages ----------------------------------------------------------
//
// FluidSynth prints to standard error by default. Its messages go to the log facade instead, and
// the errors of a load are collected on the loading thread so the failure can carry them.

namespace {

thread_local std::string* t_errors = nullptr;
thread_local bool t_quiet = false;  // warnings are expected and dropped

void fluid_log(int level, const char* message, void*) {
  if (t_quiet && level >= FLUID_WARN) return;
  const char* text = message != nullptr ? message : "";
  if ((level == FLUID_PANIC || level == FLUID_ERR) && t_errors != nullptr && t_errors->empty()) *t_errors = text;
  const base::log::Level l = level <= FLUID_ERR ? base::log::Level::Error
                             : level == FLUID_WARN ? base::log::Level::Warn
                                                   : base::log::Level::Debug;
  base::log::write(l, "melvo-synth", text);
}

void route_fluid_log() {
  static std::once_flag once;
  std::call_once(once, [] {
    for (int level = 0; level < LAST_LOG_LEVEL; ++level) fluid_set_log_function(level, fluid_log, nullptr);
  });
}

// Collects the first error FluidSynth reports on this thread while alive.
class ErrorScope {
 public:
  ErrorScope() : previous_(t_errors) { t_errors = &text_; }
  ~ErrorScope() { t_errors = previous_; }
  ErrorScope(const ErrorScope&) = delete;
  ErrorScope& operator=(const ErrorScope&) = delete;
  const std::string& text() const { return text_; }

 private:
  std::string text_;
  std::string* previous_;
};

struct SynthDeleter {
  void operator()(fluid_synth_t* s) const { delete_fluid_synth(s); }
};
struct SettingsDeleter {
  void operator()(fluid_settings_t* s) const { delete_fluid_settings(s); }
};

// One synthesiser with its settings: block of 64 frames (the synthesiser's fixed block), 16 MIDI
// channels and 64 voices per block of channels, built-in reverb and chorus on, one thread for
// repeatable output.
struct Synth {
  std::unique_ptr<fluid_settings_t, SettingsDeleter> settings;
  std::unique_ptr<fluid_synth_t, SynthDeleter> synth;  // declared last, deleted first
  int font_id = -1;
};

Synth make_synth(double rate, int blocks = 1) {
  route_fluid_log();
  Synth s;
  s.settings.reset(new_fluid_settings());
  if (!s.settings) return s;
  fluid_settings_t* st = s.settings.get();
  fluid_settings_setnum(st, "synth.sample-rate", rate);
  fluid_settings_setint(st, "synth.midi-channels", 16 * blocks);
  fluid_settings_setint(st, "synth.polyphony", detail::kVoicesPerBlock * blocks);
  fluid_settings_setint(st, "synth.reverb.active", 1);
  fluid_settings_setint(st, "synth.chorus.active", 1);
  fluid_settings_setint(st, "synth.cpu-cores", 1);
  fluid_settings_setint(st, "synth.lock-memory", 0);
  fluid_settings_setint(st, "synth.dynamic-sample-loading", 0);
  fluid_settings_setint(st, "synth.threadsafe-api", 0);
  s.synth.reset(new_fluid_synth(st));
  return s;
}

std::uint32_t u32le(const unsigned char* p) {
  return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
         static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

}  // namespace

// ---- the bank --------------------------------------------------------------------------------

struct SoundFont::Impl {
  int fd = -1;
  // The synthesiser opens the bank through this name, so every render reads the file that was
  // loaded even after the path has been reused.
  std::string open_name;
  // Synthesisers holding a load of the bank that no render borrows at the moment; the first one is
  // the load that checked the file. A render's synthesisers play the bank lent by one of them, so
  // the bank is parsed once and not again for every render (a load walks over every sample of the
  // bank). One load is lent to one render at a time: the synthesiser counts the voices using each
  // sample of a load without a lock, so two renders on two threads never share one; a render that
  // finds none idle loads the bank once more (its samples come from the synthesiser's shared
  // sample cache) and gives that load back for later renders.
  mutable std::mutex lend_mutex;
  mutable std::vector<std::unique_ptr<Synth>> idle;

  ~Impl() {
    idle.clear();
    if (fd >= 0) ::close(fd);
  }
};

std::string LoadError::to_string() const {
  if (const auto* io = std::get_if<Io>(&kind)) return "no se pudo abrir el SoundFont: " + io->error.to_string();
  return "SoundFont inválido: " + std::get<Invalid>(kind).error;
}

SoundFont::SoundFont(std::filesystem::path path, std::unique_ptr<Impl> impl)
    : path_(std::move(path)), impl_(std::move(impl)) {}

SoundFont::~SoundFont() = default;

std::expected<std::shared_ptr<const SoundFont>, LoadError> SoundFont::load(const std::filesystem::path& path) {
  auto os_error = [](int e) {
    return std::unexpected(LoadError{LoadError::Io{IoError::os(std::error_code(e, std::generic_category()))}});
  };
  auto invalid = [](std::string text) { return std::unexpected(LoadError{LoadError::Invalid{std::move(text)}}); };

  auto impl = std::make_unique<Impl>();
  // Checked before the synthesiser sees the path: a pipe would block its open, a device would be
  // read without end. A bank is one RIFF file, so it is never larger than 4 GiB and 8 bytes.
  auto file = base::open_for_reading(path, std::uint64_t{0xFFFFFFFF} + 8);
  if (!file) return std::unexpected(LoadError{LoadError::Io{IoError::os(file.error())}});
  impl->fd = file->fd.release();

  // The synthesiser's own first checks, done here so a file that is plainly no bank never reaches
  // its other loaders, which print to standard error on their own.
  std::array<unsigned char, 12> head{};
  const ssize_t got = ::pread(impl->fd, head.data(), head.size(), 0);
  if (got < 0) return os_error(errno);
  struct stat st{};
  if (::fstat(impl->fd, &st) != 0) return os_error(errno);
  if (got < 12 || std::memcmp(head.data(), "RIFF", 4) != 0) return invalid("Not a RIFF file");
  if (std::memcmp(head.data() + 8, "sfbk", 4) != 0) return invalid("Not a SoundFont file");
  if (static_cast<std::uint64_t>(u32le(head.data() + 4)) + 8 != static_cast<std::uint64_t>(st.st_size))
    return invalid("SoundFont file size mismatch");
  // The three lists a bank is made of, in order and inside the file.
  std::uint64_t at = 12;
  for (const char* list : {"INFO", "sdta", "pdta"}) {
    std::array<unsigned char, 12> chunk{};
    const ssize_t n = ::pread(impl->fd, chunk.data(), chunk.size(), static_cast<off_t>(at));
    if (n < 0) return os_error(errno);
    if (n < 12 || std::memcmp(chunk.data(), "LIST", 4) != 0 || std::memcmp(chunk.data() + 8, list, 4) != 0)
      return invalid("Invalid chunk id in level 0 parse");
    at += 8 + static_cast<std::uint64_t>(u32le(chunk.data() + 4));
    if (at > static_cast<std::uint64_t>(st.st_size)) return invalid("Unexpected end of file");
  }

  impl->open_name = fmt::format("/proc/self/fd/{}", impl->fd);
  auto keeper = std::make_unique<Synth>(make_synth(44100.0));
  if (!keeper->synth) return invalid("no se pudo crear el sintetizador");
  {
    ErrorScope errors;
    keeper->font_id = fluid_synth_sfload(keeper->synth.get(), impl->open_name.c_str(), 1);
    if (keeper->font_id == FLUID_FAILED)
      return invalid(errors.text().empty() ? std::string("Failed to load SoundFont") : errors.text());
  }
  impl->idle.push_back(std::move(keeper));
  return std::shared_ptr<const SoundFont>(new SoundFont(path, std::move(impl)));
}

std::uint8_t channel_for_track(std::size_t track_index) noexcept {
  const auto c = static_cast<std::uint8_t>(track_index % 15);
  return c >= 9 ? static_cast<std::uint8_t>(c + 1) : c;
}

// ---- planning --------------------------------------------------------------------------------

namespace detail {

std::uint8_t volume_controller(float volume) noexcept {
  const std::int32_t v = base::round_cast<std::int32_t>(base::fmax(volume, 0.0f) * 100.0f);
  return static_cast<std::uint8_t>(std::clamp(v, 0, 127));
}

std::uint8_t pan_controller(float pan) noexcept {
  const std::int32_t v = base::round_cast<std::int32_t>((base::fclamp(pan, -1.0f, 1.0f) + 1.0f) * 0.5f * 127.0f);
  return static_cast<std::uint8_t>(std::clamp(v, 0, 127));
}

namespace {

struct NoteFrames {
  std::uint64_t on = 0;
  std::uint64_t off = 0;
  std::uint64_t pre = 0;
};

NoteFrames note_frames(const mc::score::ScoreNote& n, float spb, float r) {
  NoteFrames f;
  f.on = base::sat_cast<std::uint64_t>((spb * n.start) * r);
  f.off = base::sat_cast<std::uint64_t>(((n.start + n.duration) * spb) * r);
  if (f.off <= f.on) f.off = f.on == UINT64_MAX ? f.on : f.on + 1;
  f.pre = f.on == 0 ? 0 : f.on - 1;
  return f;
}

// Keys and velocities above 127 are taken as 127, as the MIDI export does.
std::uint8_t midi7(std::uint8_t v) { return std::min<std::uint8_t>(v, 127); }

void push_note(std::vector<TimedEvent>& out, const NoteFrames& f, const mc::score::ScoreNote& n, std::uint8_t channel,
               std::uint32_t synth) {
  out.push_back({f.on, EventKind::NoteOn, channel, midi7(n.pitch), midi7(n.velocity), synth});
  out.push_back({f.off, EventKind::NoteOff, channel, midi7(n.pitch), 0, synth});
}

void finish(Plan& plan, float r, float tail_seconds) {
  std::stable_sort(plan.events.begin(), plan.events.end(),
                   [](const TimedEvent& a, const TimedEvent& b) { return a.frame < b.frame; });
  const std::uint64_t last = plan.events.empty() ? 0 : plan.events.back().frame;
  const std::uint64_t tail = base::sat_cast<std::uint64_t>(std::ceil(r * tail_seconds));
  plan.tail_frames = tail;
  const std::uint64_t total = last > UINT64_MAX - tail ? UINT64_MAX : last + tail;
  plan.total_frames = std::min<std::uint64_t>(total, renderer::max_render_frames(plan.sample_rate));
}

}  // namespace

std::uint32_t synth_for_track(std::size_t track_index) noexcept {
  return static_cast<std::uint32_t>(track_index / kTracksPerSynth);
}

std::uint8_t synth_channel_for_track(std::size_t track_index) noexcept {
  const std::size_t block = track_index / kTracksPerBlock % kBlocksPerSynth;
  return static_cast<std::uint8_t>(16 * block + channel_for_track(track_index));
}

Plan plan_multi(const mc::score::Score& score, std::span<const std::uint8_t> track_programs,
                std::uint8_t default_program, std::uint32_t sample_rate, float tail_seconds) {
  Plan plan;
  plan.sample_rate = sample_rate;
  const std::size_t n = score.tracks.size();
  plan.synths = static_cast<std::uint32_t>(std::max<std::size_t>(1, (n + kTracksPerSynth - 1) / kTracksPerSynth));
  // Asked once: whether any track is soloed is a walk over every track, and ten thousand tracks
  // asking it each would make the plan quadratic.
  const bool solo = score.has_solo();
  const auto audible = [&](std::size_t i) { return !score.tracks[i].mute && (!solo || score.tracks[i].solo); };
  for (std::size_t i = 0; i < n; ++i) {
    const mc::score::Track& t = score.tracks[i];
    ChannelSetup s;
    s.synth = synth_for_track(i);
    s.channel = synth_channel_for_track(i);
    s.program = i < track_programs.size() ? track_programs[i] : default_program;
    s.controllers = true;
    s.volume = audible(i) ? volume_controller(t.volume) : 0;
    s.pan = pan_controller(t.pan);
    plan.setup.push_back(s);
  }

  const float spb = renderer::seconds_per_beat(score.tempo_bpm);
  const float r = static_cast<float>(sample_rate);
  // Past one synthesiser's tracks the notes sounding at once are limited as the oscillators limit
  // them: a note starting while kMaxVoices sound ends the oldest there, and a note ended at its
  // own start is not played. Tens of thousands of tracks each holding a note would otherwise keep
  // as many voices running through the whole render. One synthesiser's worth of tracks is played
  // as it always was.
  std::vector<NoteFrames> frames;
  std::vector<bool> played;
  if (plan.synths > 1) {
    struct Start {
      std::uint64_t on;
      std::size_t note;
    };
    std::vector<Start> starts;
    for (std::size_t i = 0; i < n; ++i) {
      if (!audible(i)) continue;
      for (const mc::score::ScoreNote& note : score.tracks[i].notes) {
        starts.push_back({0, frames.size()});
        frames.push_back(note_frames(note, spb, r));
        starts.back().on = frames.back().on;
      }
    }
    std::stable_sort(starts.begin(), starts.end(), [](const Start& a, const Start& b) { return a.on < b.on; });
    played.assign(frames.size(), true);
    std::vector<std::size_t> sounding;  // oldest first
    for (const Start& st : starts) {
      std::erase_if(sounding, [&](std::size_t k) { return frames[k].off <= st.on; });
      if (sounding.size() >= renderer::kMaxVoices) {
        NoteFrames& oldest = frames[sounding.front()];
        oldest.off = st.on;
        if (oldest.off <= oldest.on) played[sounding.front()] = false;
        sounding.erase(sounding.begin());
      }
      sounding.push_back(st.note);
    }
  }
  std::size_t k = 0;
  for (std::size_t i = 0; i < n; ++i) {
    if (!audible(i)) continue;
    const mc::score::Track& t = score.tracks[i];
    const std::uint8_t channel = synth_channel_for_track(i);
    const std::uint32_t synth = synth_for_track(i);
    const bool volume_lane = t.volume_automation && !t.volume_automation->points.empty();
    const bool pan_lane = t.pan_automation && !t.pan_automation->points.empty();
    for (const mc::score::ScoreNote& note : t.notes) {
      const std::size_t at = k++;
      if (!played.empty() && !played[at]) continue;
      const NoteFrames f = frames.empty() ? note_frames(note, spb, r) : frames[at];
      if (volume_lane)
        plan.events.push_back({f.pre, EventKind::Control, channel, 7, volume_controller(t.volume_at(note.start)), synth});
      if (pan_lane)
        plan.events.push_back({f.pre, EventKind::Control, channel, 10, pan_controller(t.pan_at(note.start)), synth});
      push_note(plan.events, f, note, channel, synth);
    }
  }
  finish(plan, r, tail_seconds);
  return plan;
}

Plan plan_single(const mc::score::Score& score, std::uint8_t program, std::uint32_t sample_rate, float tail_seconds) {
  Plan plan;
  plan.sample_rate = sample_rate;
  plan.setup.push_back(ChannelSetup{0, 0, program, false, 0, 0});
  const float spb = renderer::seconds_per_beat(score.tempo_bpm);
  const float r = static_cast<float>(sample_rate);
  for (const mc::score::Track& t : score.tracks)
    for (const mc::score::ScoreNote& note : t.notes) push_note(plan.events, note_frames(note, spb, r), note, 0, 0);
  finish(plan, r, tail_seconds);
  return plan;
}

std::string debug_float(float x) {
  std::string s = base::fmt_shortest(x);
  if (std::isfinite(x) && s.find('.') == std::string::npos) s += ".0";
  return s;
}

// ---- rendering -------------------------------------------------------------------------------

namespace {

constexpr std::size_t kChunk = 4096;

// Frame f of the output rate `from` as a frame of the synthesiser's rate `to`.
std::uint64_t rescale(std::uint64_t f, std::uint32_t from, std::uint32_t to) {
  if (from == to || from == 0) return f;
  return static_cast<std::uint64_t>(static_cast<unsigned __int128>(f) * to / from);
}

// The constant stretches that settled synthesisers add to the end of a shared mix, added late.
// Synthesisers of a render run one after another into one mix, and each that settles early would
// otherwise add its resting pair to every frame up to its end: held notes ending half an hour on
// cost a pass over the whole song per synthesiser. Kept instead as stretches of pairs in the order
// of the synthesisers, and added once at the end, each frame receiving its pairs in that order;
// frames a later synthesiser is about to play into first receive what is owed them, so every frame
// sees the very additions, in the very order, that adding at once would have made.
class LateFills {
 public:
  explicit LateFills(float* mix) : mix_(mix) {}

  // Frames [a, b) are owed the pair (l, r), after what they are owed already.
  void owe(std::uint64_t a, std::uint64_t b, float l, float r) {
    if (a >= b) return;
    split(a);
    split(b);
    std::uint64_t c = a;
    auto it = owed_.lower_bound(a);
    while (c < b) {
      if (it == owed_.end() || it->first > c) {
        const std::uint64_t gap_end = it == owed_.end() ? b : std::min(b, it->first);
        it = owed_.emplace_hint(it, c, Stretch{gap_end, {}});
      }
      it->second.pairs.push_back({l, r});
      c = it->second.end;
      ++it;
    }
  }

  // Frames [a, b) get what they are owed, before anything else is added to them.
  void settle(std::uint64_t a, std::uint64_t b) {
    if (owed_.empty() || a >= b) return;
    split(a);
    split(b);
    for (auto it = owed_.lower_bound(a); it != owed_.end() && it->first < b;) {
      add(it->first, it->second);
      it = owed_.erase(it);
    }
  }

  // Every frame gets what it is owed.
  void settle_all() {
    for (const auto& [from, stretch] : owed_) add(from, stretch);
    owed_.clear();
  }

 private:
  struct Stretch {
    std::uint64_t end = 0;
    std::vector<std::array<float, 2>> pairs;  // in the order they were owed
  };

  // A stretch straddling frame f becomes two.
  void split(std::uint64_t f) {
    auto it = owed_.upper_bound(f);
    if (it == owed_.begin()) return;
    --it;
    if (it->first == f || it->second.end <= f) return;
    Stretch tail{it->second.end, it->second.pairs};
    it->second.end = f;
    owed_.emplace_hint(std::next(it), f, std::move(tail));
  }

  // A block of frames at a time, each pair over the whole block: each frame still receives the
  // pairs one by one, in order.
  void add(std::uint64_t from, const Stretch& s) const {
    constexpr std::uint64_t kBlock = 2048;
    for (std::uint64_t c = from; c < s.end; c += kBlock) {
      float* f = mix_ + 2 * c;
      const std::size_t n = 2 * static_cast<std::size_t>(std::min(kBlock, s.end - c));
      for (const auto& [l, r] : s.pairs)
        for (std::size_t i = 0; i < n; i += 2) {
          f[i] += l;
          f[i + 1] += r;
        }
    }
  }

  float* mix_;
  std::map<std::uint64_t, Stretch> owed_;  // disjoint stretches by their first frame
};

std::atomic<std::size_t> g_running{0};
std::atomic<std::uint64_t> g_synthesised{0};

// One synthesiser's output on its way into the interleaved mix, which holds frames from `origin`,
// or, with `emit`, handed on in order as the frames a zeroed mix would hold, a block at a time.
// With `late`, its resting pair is owed to the mix rather than added (see LateFills).
struct Output {
  float* mix;
  std::uint64_t origin = 0;
  const Emit* emit = nullptr;
  std::stop_token stop;
  LateFills* late = nullptr;
  const renderer::Advance* advanced = nullptr;
  std::uint64_t of = 0;  // the frames of the part, for `advanced`
  std::array<float, kChunk> left{};
  std::array<float, kChunk> right{};
  std::array<float, 2 * kChunk> block{};
  std::uint64_t computed = 0;  // frames the synthesiser was asked for

  // Renders n ≤ kChunk frames from frame c into left and right and adds them into the mix.
  void add(fluid_synth_t* synth, std::uint64_t c, std::size_t n) {
    fluid_synth_write_float(synth, static_cast<int>(n), left.data(), 0, 1, right.data(), 0, 1);
    computed += n;
    g_synthesised.fetch_add(n, std::memory_order_relaxed);
    tell(n);
    if (emit != nullptr) {
      for (std::size_t i = 0; i < n; ++i) {
        block[2 * i] = 0.0f + left[i];
        block[2 * i + 1] = 0.0f + right[i];
      }
      (*emit)(std::span<float>(block.data(), 2 * n));
      return;
    }
    if (late != nullptr) late->settle(c, c + n);
    float* out = mix + 2 * (c - origin);
    for (std::size_t i = 0; i < n; ++i) {
      out[2 * i] += left[i];
      out[2 * i + 1] += right[i];
    }
  }

  void tell(std::uint64_t n) const {
    if (advanced != nullptr && *advanced) (*advanced)(static_cast<std::size_t>(n), static_cast<std::size_t>(of));
  }

  // Frames [c, m) that each hold the same pair.
  void fill(std::uint64_t c, std::uint64_t m, float l, float r) {
    if (m > c) tell(m - c);
    if (emit != nullptr) {
      for (std::size_t i = 0; i < kChunk; ++i) {
        block[2 * i] = 0.0f + l;
        block[2 * i + 1] = 0.0f + r;
      }
      while (c < m) {
        const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(kChunk, m - c));
        (*emit)(std::span<float>(block.data(), 2 * n));
        c += n;
      }
      return;
    }
    if (late != nullptr) {
      late->owe(c, m, l, r);
      return;
    }
    for (float* f = mix + 2 * (c - origin); f != mix + 2 * (m - origin); f += 2) {
      f[0] += l;
      f[1] += r;
    }
  }
};

std::size_t chunk(std::uint64_t c, std::uint64_t m) {
  return static_cast<std::size_t>(std::min<std::uint64_t>(kChunk, m - c));
}

// Renders frames [c, m) of one synthesiser into the mix.
void write_frames(fluid_synth_t* synth, Output& out, std::uint64_t c, std::uint64_t m) {
  for (std::size_t n = 0; c < m && !out.stop.stop_requested(); c += n) {
    n = chunk(c, m);
    out.add(synth, c, n);
  }
}

void send(fluid_synth_t* synth, const TimedEvent& e) {
  switch (e.kind) {
    case EventKind::NoteOn: fluid_synth_noteon(synth, e.channel, e.data1, e.data2); break;
    case EventKind::NoteOff: fluid_synth_noteoff(synth, e.channel, e.data1); break;
    case EventKind::Control: fluid_synth_cc(synth, e.channel, e.data1, e.data2); break;
  }
}

// An event of one synthesiser at the frame of its rate it is sent at.
using SynthEvent = std::pair<std::uint64_t, const TimedEvent*>;

// Renders frames [c, m) of a synthesiser that starts no more notes: `pending` are its remaining
// events (notes ending, controllers), sent at their frames. Once its last voice has ended, its
// reverb and chorus come to rest at a fixed point: the output stops changing, to the bit, and
// stays so for as long as nothing is played (the delay lines are far shorter than a second, and a
// quiet stretch of unchanged output never lasts more than a few hundredths of a second before it
// moves again); an event that ends a note or sets a controller of a synthesiser with no voice left
// changes nothing it plays. `settle_frames` of output without a single changed bit therefore give
// every later frame, and the rest of a long render is filled in instead of synthesised: a held
// note that has faded out, even one whose end lies half an hour away, or a render cut at its
// longest, costs only its sounding part.
void write_tail(fluid_synth_t* synth, Output& out, std::uint64_t c, std::uint64_t m, std::uint64_t settle_frames,
                std::span<const SynthEvent> pending) {
  bool quiet = false;
  std::uint64_t still = 0;  // frames since the output last changed, counted once no voice sounds
  std::uint32_t held_left = 0;
  std::uint32_t held_right = 0;
  std::size_t next = 0;
  for (std::size_t n = 0; c < m && !out.stop.stop_requested(); c += n) {
    for (; next < pending.size() && pending[next].first <= c; ++next) send(synth, *pending[next].second);
    n = chunk(c, next < pending.size() ? std::min(m, pending[next].first) : m);
    out.add(synth, c, n);
    for (std::size_t i = 0; i < n; ++i) {
      const auto l = std::bit_cast<std::uint32_t>(out.left[i]);
      const auto r = std::bit_cast<std::uint32_t>(out.right[i]);
      if (quiet && l == held_left && r == held_right) {
        ++still;
      } else {
        still = 0;
        held_left = l;
        held_right = r;
      }
    }
    // A voice only starts on a note, so once none sounds none will.
    if (!quiet && fluid_synth_get_active_voice_count(synth) == 0) {
      quiet = true;
      still = 0;
    }
    if (quiet && still >= settle_frames) {
      out.fill(c + n, m, std::bit_cast<float>(held_left), std::bit_cast<float>(held_right));
      return;
    }
  }
}

// A load of the bank borrowed from its idle loads for one synthesiser's run, given back at the end.
class BorrowedBank {
 public:
  explicit BorrowedBank(const SoundFont& bank) : impl_(bank.impl()) {
    {
      std::lock_guard<std::mutex> lock(impl_.lend_mutex);
      if (!impl_.idle.empty()) {
        owner_ = std::move(impl_.idle.back());
        impl_.idle.pop_back();
      }
    }
    if (!owner_) {
      owner_ = std::make_unique<Synth>(make_synth(44100.0));
      if (owner_->synth) owner_->font_id = fluid_synth_sfload(owner_->synth.get(), impl_.open_name.c_str(), 1);
    }
    if (owner_->synth && owner_->font_id != FLUID_FAILED)
      font_ = fluid_synth_get_sfont_by_id(owner_->synth.get(), owner_->font_id);
  }
  ~BorrowedBank() {
    if (font_ == nullptr) return;  // a load that failed is not kept
    std::lock_guard<std::mutex> lock(impl_.lend_mutex);
    impl_.idle.push_back(std::move(owner_));
  }
  BorrowedBank(const BorrowedBank&) = delete;
  BorrowedBank& operator=(const BorrowedBank&) = delete;

  fluid_sfont_t* font() const noexcept { return font_; }

 private:
  const SoundFont::Impl& impl_;
  std::unique_ptr<Synth> owner_;
  fluid_sfont_t* font_ = nullptr;
};

// A lent bank goes back before the borrowing synthesiser is deleted, which would otherwise delete
// it too. Taking it away resets every channel's program, and the warnings that no preset is left
// are expected.
struct Loan {
  fluid_synth_t* synth;
  fluid_sfont_t* font;
  Loan(fluid_synth_t* s, fluid_sfont_t* f) : synth(s), font(f) {}
  ~Loan() {
    if (synth == nullptr || font == nullptr) return;
    t_quiet = true;
    fluid_synth_remove_sfont(synth, font);
    t_quiet = false;
  }
  Loan(const Loan&) = delete;
  Loan& operator=(const Loan&) = delete;
};

}  // namespace

std::vector<float> resample(const std::vector<float>& in, std::uint32_t from, std::uint32_t to, std::size_t frames) {
  std::vector<float> out = audio::zeroed_samples(2 * frames);
  const std::size_t n = in.size() / 2;
  if (n == 0) return out;
  const double step = static_cast<double>(from) / static_cast<double>(to);
  for (std::size_t k = 0; k < frames; ++k) {
    const double pos = static_cast<double>(k) * step;
    const auto i = std::min(static_cast<std::size_t>(pos), n - 1);
    const std::size_t j = std::min(i + 1, n - 1);
    const auto frac = static_cast<float>(pos - static_cast<double>(i));
    for (std::size_t ch = 0; ch < 2; ++ch) {
      const float a = in[2 * i + ch];
      const float b = in[2 * j + ch];
      out[2 * k + ch] = a + (b - a) * frac;
    }
  }
  return out;
}

std::uint32_t synth_rate_for(std::uint32_t rate) noexcept { return std::clamp(rate, kMinSynthRate, kMaxSynthRate); }

std::uint64_t synth_frames(const Plan& plan) noexcept {
  const std::uint32_t rate = plan.sample_rate;
  const std::uint32_t synth_rate = synth_rate_for(rate);
  const std::uint64_t total = plan.total_frames;
  if (synth_rate == rate || rate == 0) return total;
  return static_cast<std::uint64_t>((static_cast<unsigned __int128>(total) * synth_rate + rate - 1) / rate);
}

std::vector<SynthRun> synth_runs(const Plan& plan) {
  const std::uint32_t rate = plan.sample_rate;
  const std::uint32_t synth_rate = synth_rate_for(rate);
  const std::uint64_t frames = synth_frames(plan);
  // Each synthesiser runs up to its last event plus the tail; synthesiser 0 from the start, the
  // others (only for scores of more than 225 tracks) from their first event. Below that one
  // synthesiser's last event is the render's, so it runs over the whole render as it always did.
  std::vector<SynthRun> runs(plan.synths);
  std::vector<std::uint64_t> first(plan.synths, UINT64_MAX);
  std::vector<std::uint64_t> last(plan.synths, 0);
  runs[0].busy = true;
  first[0] = 0;
  for (const TimedEvent& e : plan.events) {
    runs[e.synth].busy = true;
    first[e.synth] = std::min(first[e.synth], e.frame);
    last[e.synth] = std::max(last[e.synth], e.frame);
  }
  for (const ChannelSetup& c : plan.setup) runs[c.synth].blocks = std::max(runs[c.synth].blocks, c.channel / 16 + 1);
  for (std::uint32_t g = 0; g < plan.synths; ++g) {
    SynthRun& run = runs[g];
    if (!run.busy) continue;
    run.from = std::min(frames, rescale(first[g], rate, synth_rate));
    const std::uint64_t end = last[g] > UINT64_MAX - plan.tail_frames ? UINT64_MAX : last[g] + plan.tail_frames;
    run.to = plan.synths == 1 ? frames : std::min(frames, rescale(end, rate, synth_rate));
    run.to = std::max(run.to, run.from);
  }
  return runs;
}

namespace {

// Counts a synthesiser as running for as long as it lives.
struct Running {
  Running() noexcept { g_running.fetch_add(1); }
  ~Running() { g_running.fetch_sub(1); }
  Running(const Running&) = delete;
  Running& operator=(const Running&) = delete;
};

std::uint64_t run_synth(const SoundFont& bank, const Plan& plan, std::uint32_t g, const SynthRun& run,
                        std::span<float> out, bool settle, const Emit* emit, const std::stop_token& stop,
                        LateFills* late, const renderer::Advance* advanced) {
  const std::uint32_t rate = plan.sample_rate;
  const std::uint32_t synth_rate = synth_rate_for(rate);
  const std::uint64_t frames = synth_frames(plan);
  if (!run.busy || run.to <= run.from || (emit == nullptr && out.size() < 2 * (run.to - run.from))) return 0;
  const Running running;
  // Declared in this order so the loan ends first, then the synthesiser, then the borrowing.
  const BorrowedBank lent(bank);
  Synth s = make_synth(static_cast<double>(synth_rate), run.blocks);
  if (s.synth && lent.font() != nullptr) s.font_id = fluid_synth_add_sfont(s.synth.get(), lent.font());
  const Loan loan{s.synth && s.font_id != FLUID_FAILED ? s.synth.get() : nullptr, lent.font()};
  if (!s.synth || s.font_id == FLUID_FAILED) {
    // The bank was readable when it was loaded; without a synthesiser this part stays silent.
    base::log::error("melvo-synth", "SoundFont render without synthesiser", {{"bank", bank.path().string()}});
    return 0;
  }
  fluid_synth_t* synth = s.synth.get();
  for (const ChannelSetup& c : plan.setup) {
    if (c.synth != g) continue;
    fluid_synth_program_change(synth, c.channel, c.program);
    if (c.controllers) {
      fluid_synth_cc(synth, c.channel, 7, c.volume);
      fluid_synth_cc(synth, c.channel, 10, c.pan);
    }
  }
  Output into{out.data(), run.from, emit, stop, late, advanced, run.to - run.from};
  // The synthesiser's events at its rate; an event at or past the end of its part is never heard.
  std::vector<SynthEvent> mine;
  for (const TimedEvent& e : plan.events) {
    if (e.synth != g) continue;
    const std::uint64_t m = std::min(frames, rescale(e.frame, rate, synth_rate));
    if (m >= run.to) break;
    mine.emplace_back(m, &e);
  }
  // Settling, what follows its last note's start is its tail.
  std::size_t tail = mine.size();
  if (settle) {
    while (tail > 0 && mine[tail - 1].second->kind != EventKind::NoteOn) --tail;
  }
  std::uint64_t cursor = run.from;
  for (std::size_t k = 0; k < tail && !stop.stop_requested(); ++k) {
    const std::uint64_t m = mine[k].first;
    if (cursor < m) {
      write_frames(synth, into, cursor, m);
      cursor = m;
    }
    send(synth, *mine[k].second);
  }
  if (settle)
    write_tail(synth, into, cursor, run.to, synth_rate, std::span<const SynthEvent>(mine).subspan(tail));
  else
    write_frames(synth, into, cursor, run.to);
  return into.computed;
}

}  // namespace

std::uint64_t play_synth(const SoundFont& bank, const Plan& plan, std::uint32_t g, const SynthRun& run,
                         std::span<float> out, bool settle, const Emit* emit, const std::stop_token& stop,
                         const renderer::Advance& advanced) {
  return run_synth(bank, plan, g, run, out, settle, emit, stop, nullptr, &advanced);
}

std::size_t synths_running() noexcept { return g_running.load(); }
std::uint64_t frames_synthesised() noexcept { return g_synthesised.load(); }

std::uint64_t play_synths(const SoundFont& bank, const Plan& plan, std::span<float> mix, bool settle,
                          const std::stop_token& stop, const renderer::Advance& advanced) {
  std::uint64_t asked = 0;
  const std::vector<SynthRun> runs = synth_runs(plan);
  // Each synthesiser's frames told as frames of them all.
  std::uint64_t all = 0;
  for (const SynthRun& run : runs) all += run.busy ? run.to - run.from : 0;
  const renderer::Advance of_all = [&](std::size_t n, std::size_t) {
    if (advanced) advanced(n, static_cast<std::size_t>(all));
  };
  LateFills late(mix.data());
  for (std::uint32_t g = 0; g < plan.synths; ++g) {
    const SynthRun& run = runs[g];
    if (!run.busy) continue;
    asked += run_synth(bank, plan, g, run, mix.subspan(2 * run.from, 2 * static_cast<std::size_t>(run.to - run.from)),
                       settle, nullptr, stop, &late, &of_all);
  }
  // A stopped render is thrown away.
  if (!stop.stop_requested()) late.settle_all();
  return asked;
}

audio::AudioBuffer play_plan(const SoundFont& bank, const Plan& plan, bool settle, std::uint64_t* computed,
                             const std::stop_token& stop, const renderer::Advance& advanced) {
  const std::uint32_t rate = plan.sample_rate;
  const auto total = static_cast<std::size_t>(plan.total_frames);
  audio::AudioBuffer out{{}, rate, 2};
  if (total == 0) return out;
  const std::uint32_t synth_rate = synth_rate_for(rate);
  std::vector<float> mix = audio::zeroed_samples(2 * static_cast<std::size_t>(synth_frames(plan)));
  const std::uint64_t asked = play_synths(bank, plan, mix, settle, stop, advanced);
  if (computed != nullptr) *computed = asked;
  out.samples = synth_rate == rate ? std::move(mix) : resample(mix, synth_rate, rate, total);
  return out;
}

audio::AudioBuffer render_plan(const SoundFont* bank, const Plan& plan, const mc::score::Score& score,
                               const std::stop_token& stop, const renderer::Advance& advanced) {
  audio::AudioBuffer out = bank != nullptr
                               ? play_plan(*bank, plan, true, nullptr, stop, advanced)
                               : audio::AudioBuffer{audio::zeroed_samples(2 * plan.total_frames), plan.sample_rate, 2};
  if (stop.stop_requested()) return out;
  if (score.master_delay)
    effects::apply_master_delay(out, renderer::seconds_per_beat(score.tempo_bpm), *score.master_delay);
  if (score.master_reverb) effects::apply_master_reverb(out, *score.master_reverb);
  out.normalize_if_clipping();
  return out;
}

std::expected<void, IoError> write_plan_wav(const SoundFont* bank, const Plan& plan, const mc::score::Score& score,
                                            const std::filesystem::path& path) {
  const std::uint32_t rate = plan.sample_rate;
  if (bank == nullptr || plan.synths != 1 || synth_rate_for(rate) != rate || plan.total_frames == 0)
    return wav::write_wav(render_plan(bank, plan, score), path);
  const std::uint64_t total = plan.total_frames;
  auto spool = wav::WavSpool::create(path, 2 * total, rate, 2);
  if (!spool) return std::unexpected(spool.error());
  const float spb = renderer::seconds_per_beat(score.tempo_bpm);
  effects::MasterStream master(rate, static_cast<std::size_t>(total), spb,
                               score.master_delay ? &*score.master_delay : nullptr,
                               score.master_reverb ? &*score.master_reverb : nullptr);
  float peak = 0.0f;
  std::uint64_t written = 0;
  std::expected<void, IoError> status;
  const Emit emit = [&](std::span<float> frames) {
    master.run(frames);
    peak = audio::peak_of(frames, peak);
    written += frames.size() / 2;
    if (status) status = spool->append(frames);
  };
  const std::vector<SynthRun> runs = synth_runs(plan);
  play_synth(*bank, plan, 0, runs[0], {}, true, &emit);
  // A synthesiser that could not be made leaves its part silent.
  std::vector<float> silence(2 * kChunk, 0.0f);
  while (written < total) {
    const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(kChunk, total - written));
    emit(std::span<float>(silence.data(), 2 * n));
    std::fill(silence.begin(), silence.end(), 0.0f);
  }
  if (!status) return status;
  return spool->finish(peak);
}

}  // namespace detail

audio::AudioBuffer SoundFontRenderer::render(const mc::score::Score& score) const {
  return detail::render_plan(soundfont.get(), detail::plan_single(score, program, sample_rate, tail_seconds), score);
}

std::string SoundFontRenderer::debug_string() const {
  return fmt::format("SoundFontRenderer {{ sample_rate: {}, program: {}, tail_seconds: {}, .. }}", sample_rate,
                     program, detail::debug_float(tail_seconds));
}

}  // namespace melvo_synth::soundfont
