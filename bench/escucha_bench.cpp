// Listening on 60 s of audio: hummed melody to notes, and full deduction (tempo, chords, groove).
//
// Besides the Google Benchmark cases, the binary has whole-process modes to time against command
// line peers on the same WAV files:
//   escucha_bench --fixtures DIR   writes DIR/hum60.wav (60 s of a synthetic hummed melody, mono
//                                  16-bit 44100 Hz), DIR/hum60.truth (one "start end midi" line per
//                                  hummed note, seconds) and DIR/band60.wav (60 s of chords with
//                                  kick, snare and hat at 100 BPM)
//   escucha_bench --notas FILE     prints one "onset offset midi" line (seconds) per note found
//                                  (compare: aubionotes FILE, aubiopitch -p yin FILE)
//   escucha_bench --deducir FILE   prints the deduced tempo, chords and drum loop
//                                  (compare: aubiotempo FILE)
//   escucha_bench --exactitud TRUTH NOTES_FILE [pitch|midi-first]
//                                  share of 10 ms frames inside hummed notes whose reported pitch
//                                  lies within one semitone of the truth. NOTES_FILE holds
//                                  "onset offset midi" lines (this binary), "midi onset offset"
//                                  lines with `midi-first` (aubionotes) or "time hz" lines with
//                                  `pitch` (aubiopitch)
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <melvo_escucha/deducir.hpp>
#include <melvo_escucha/pitch_track.hpp>

namespace {

using melvo_core::audio_clip::AudioClip;

constexpr std::uint32_t kRate = 44100;
constexpr float kTempo = 120.0f;  // beats → seconds: × 0.5

struct Note {
  double start;
  double end;
  int midi;
};

// A seeded hummed line: notes of 0.2–0.6 s, mostly small steps inside MIDI 48..76, short breaths
// between some of them; fundamental with two weaker harmonics and 10 ms fades.
std::vector<float> hummed_melody(double seconds, std::vector<Note>* truth) {
  std::uint64_t state = 0x2545F4914F6CDD1Dull;
  const auto next = [&] {
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    return static_cast<double>(state >> 11) / 9007199254740992.0;
  };
  std::vector<float> out(static_cast<std::size_t>(seconds * kRate), 0.0f);
  double t = 0.1;
  int midi = 60;
  while (true) {
    const double len = 0.2 + 0.4 * next();
    if (t + len > seconds - 0.1) break;
    const double r = next();
    midi += r < 0.7 ? static_cast<int>(next() * 5.0) - 2 : static_cast<int>(next() * 13.0) - 6;
    midi = std::clamp(midi, 48, 76);
    const double hz = 440.0 * std::pow(2.0, (midi - 69) / 12.0);
    const auto begin = static_cast<std::size_t>(t * kRate);
    const auto count = static_cast<std::size_t>(len * kRate);
    const double fade = 0.01 * kRate;
    for (std::size_t i = 0; i < count; ++i) {
      const double ph = 2.0 * M_PI * hz * static_cast<double>(i) / kRate;
      const double env = std::min({1.0, static_cast<double>(i) / fade,
                                   static_cast<double>(count - i) / fade});
      out[begin + i] = static_cast<float>(0.3 * env *
                                          (std::sin(ph) + 0.3 * std::sin(2 * ph) + 0.1 * std::sin(3 * ph)));
    }
    if (truth) truth->push_back({t, t + len, midi});
    t += len + (next() < 0.3 ? 0.05 + 0.1 * next() : 0.0);
  }
  return out;
}

// Chords changing every bar under kick, snare and hat bursts, 100 BPM.
std::vector<float> band(double seconds) {
  std::vector<float> out(static_cast<std::size_t>(seconds * kRate), 0.0f);
  const double beat = 0.6;
  const int roots[4] = {48, 55, 57, 53};
  for (std::size_t i = 0; i < out.size(); ++i) {
    const double t = static_cast<double>(i) / kRate;
    const int bar = static_cast<int>(t / (4 * beat));
    const int root = roots[bar % 4];
    const bool minor = bar % 4 == 2;
    double v = 0.0;
    for (const int iv : {0, minor ? 3 : 4, 7}) {
      v += std::sin(2.0 * M_PI * 440.0 * std::pow(2.0, (root + iv - 69) / 12.0) * t);
    }
    out[i] = static_cast<float>(0.05 * v);
  }
  std::uint32_t noise = 1;
  for (double bt = 0.0; bt < seconds; bt += beat / 2) {
    const int eighth = static_cast<int>(std::lround(bt / (beat / 2))) % 8;
    const auto start = static_cast<std::size_t>(bt * kRate);
    for (std::size_t i = 0; i < static_cast<std::size_t>(0.15 * kRate) && start + i < out.size(); ++i) {
      const double s = static_cast<double>(i) / kRate;
      double v = 0.0;
      if (eighth == 0 || eighth == 4) v += 0.7 * std::exp(-s / 0.04) * std::sin(2.0 * M_PI * 50.0 * s);
      if (eighth == 2 || eighth == 6) v += 0.5 * std::exp(-s / 0.02) * std::sin(2.0 * M_PI * 800.0 * s);
      noise = noise * 1664525u + 1013904223u;
      v += 0.3 * std::exp(-s / 0.005) * (static_cast<double>(noise >> 8) / 8388608.0 - 1.0);
      out[start + i] += static_cast<float>(v);
    }
  }
  return out;
}

bool write_wav(const std::string& path, const std::vector<float>& x) {
  std::ofstream f(path, std::ios::binary);
  const auto u32 = [&](std::uint32_t v) { f.write(reinterpret_cast<const char*>(&v), 4); };
  const auto u16 = [&](std::uint16_t v) { f.write(reinterpret_cast<const char*>(&v), 2); };
  const auto data = static_cast<std::uint32_t>(x.size() * 2);
  f.write("RIFF", 4);
  u32(36 + data);
  f.write("WAVEfmt ", 8);
  u32(16);
  u16(1);
  u16(1);
  u32(kRate);
  u32(kRate * 2);
  u16(2);
  u16(16);
  f.write("data", 4);
  u32(data);
  for (const float v : x) {
    const auto s = static_cast<std::int16_t>(std::lround(std::clamp(v, -1.0f, 1.0f) * 32767.0f));
    f.write(reinterpret_cast<const char*>(&s), 2);
  }
  return static_cast<bool>(f);
}

// Mono 16-bit PCM, as written above.
bool read_wav(const std::string& path, AudioClip& clip) {
  std::ifstream f(path, std::ios::binary);
  std::vector<char> bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  if (bytes.size() < 44 || std::memcmp(bytes.data(), "RIFF", 4) != 0) return false;
  std::uint32_t rate = 0;
  std::memcpy(&rate, bytes.data() + 24, 4);
  std::size_t pos = 12;
  while (pos + 8 <= bytes.size()) {
    std::uint32_t size = 0;
    std::memcpy(&size, bytes.data() + pos + 4, 4);
    if (std::memcmp(bytes.data() + pos, "data", 4) == 0) {
      const std::size_t count = std::min<std::size_t>(size, bytes.size() - pos - 8) / 2;
      std::vector<float> x(count);
      for (std::size_t i = 0; i < count; ++i) {
        std::int16_t s = 0;
        std::memcpy(&s, bytes.data() + pos + 8 + 2 * i, 2);
        x[i] = static_cast<float>(s) / 32768.0f;
      }
      clip.samples = melvo_core::audio_clip::Samples(std::move(x));
      clip.sample_rate = rate;
      return true;
    }
    pos += 8 + size;
  }
  return false;
}

int fixtures(const std::string& dir) {
  // Like the other benchmarks, a folder that does not exist yet is made; a failure says why.
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  if (ec) {
    std::fprintf(stderr, "escucha_bench: cannot create %s: %s\n", dir.c_str(), ec.message().c_str());
    return 1;
  }
  std::vector<Note> truth;
  const auto hum = hummed_melody(60.0, &truth);
  if (!write_wav(dir + "/hum60.wav", hum) || !write_wav(dir + "/band60.wav", band(60.0))) {
    std::fprintf(stderr, "escucha_bench: cannot write the fixtures into %s\n", dir.c_str());
    return 1;
  }
  std::ofstream t(dir + "/hum60.truth");
  for (const Note& n : truth) t << n.start << ' ' << n.end << ' ' << n.midi << '\n';
  if (!t) {
    std::fprintf(stderr, "escucha_bench: cannot write %s/hum60.truth\n", dir.c_str());
    return 1;
  }
  return 0;
}

int notas(const std::string& path) {
  AudioClip clip;
  if (!read_wav(path, clip)) return 1;
  for (const auto& n : melvo_escucha::pitch_track::tararear_a_notas(clip, kTempo)) {
    std::printf("%.3f %.3f %d\n", n.start * 0.5, (n.start + n.duration) * 0.5, n.pitch);
  }
  return 0;
}

int deducir(const std::string& path) {
  AudioClip clip;
  if (!read_wav(path, clip)) return 1;
  const auto d = melvo_escucha::deducir::deducir(melvo_escucha::pieza::Audio{clip});
  std::printf("tempo %.2f\n", d.tempo);
  for (const auto& a : d.acordes) {
    std::printf("%.1f %d %d\n", a.beat, static_cast<int>(a.raiz), static_cast<int>(a.calidad));
  }
  const auto lane = [](const char* name, const std::vector<bool>& v) {
    std::printf("%s ", name);
    for (const bool b : v) std::putchar(b ? 'x' : '.');
    std::putchar('\n');
  };
  lane("kick ", d.ritmo.kick);
  lane("snare", d.ritmo.snare);
  lane("hat  ", d.ritmo.hat);
  return 0;
}

int exactitud(const std::string& truth_path, const std::string& found_path, bool pitch_lines,
              bool midi_first) {
  std::vector<Note> truth;
  {
    std::ifstream f(truth_path);
    Note n{};
    while (f >> n.start >> n.end >> n.midi) truth.push_back(n);
  }
  // Reported pitch per 10 ms frame (NaN where nothing is reported).
  std::vector<double> reported(6100, std::nan(""));
  std::ifstream f(found_path);
  std::string line;
  std::vector<std::pair<double, double>> pitch_points;
  while (std::getline(f, line)) {
    std::istringstream in(line);
    if (pitch_lines) {
      double t = 0, hz = 0;
      if (in >> t >> hz) pitch_points.emplace_back(t, hz);
    } else {
      double a = 0, b = 0, m = 0;
      if (!(in >> a >> b >> m)) continue;
      // aubionotes writes "midi onset offset"; this binary "onset offset midi".
      if (midi_first) {
        const double midi = a;
        a = b;
        b = m;
        m = midi;
      }
      for (std::size_t k = static_cast<std::size_t>(std::max(0.0, std::ceil(a * 100))); k < reported.size() && k * 0.01 < b; ++k) {
        reported[k] = m;
      }
    }
  }
  if (pitch_lines) {
    for (std::size_t i = 0; i < pitch_points.size(); ++i) {
      const auto [t, hz] = pitch_points[i];
      const double t_next = i + 1 < pitch_points.size() ? pitch_points[i + 1].first : t + 0.01;
      if (hz <= 0) continue;
      const double m = 69.0 + 12.0 * std::log2(hz / 440.0);
      for (auto k = static_cast<std::size_t>(std::ceil(t * 100)); k < reported.size() && k * 0.01 < t_next; ++k) {
        reported[k] = m;
      }
    }
  }
  std::size_t voiced = 0, right = 0;
  for (const Note& n : truth) {
    for (auto k = static_cast<std::size_t>(std::ceil(n.start * 100)); k * 0.01 < n.end && k < reported.size(); ++k) {
      ++voiced;
      if (!std::isnan(reported[k]) && std::fabs(reported[k] - n.midi) <= 1.0) ++right;
    }
  }
  std::printf("%zu of %zu voiced frames within a semitone: %.1f %%\n", right, voiced,
              voiced ? 100.0 * static_cast<double>(right) / static_cast<double>(voiced) : 0.0);
  return 0;
}

void BM_TararearANotas60s(benchmark::State& state) {
  AudioClip clip;
  clip.samples = melvo_core::audio_clip::Samples(hummed_melody(60.0, nullptr));
  clip.sample_rate = kRate;
  std::size_t notes = 0;
  for (auto _ : state) {
    const auto n = melvo_escucha::pitch_track::tararear_a_notas(clip, kTempo);
    notes = n.size();
    benchmark::DoNotOptimize(n);
  }
  state.counters["notes"] = static_cast<double>(notes);
}
BENCHMARK(BM_TararearANotas60s)->Unit(benchmark::kMillisecond);

void BM_Deducir60s(benchmark::State& state) {
  AudioClip clip;
  clip.samples = melvo_core::audio_clip::Samples(band(60.0));
  clip.sample_rate = kRate;
  for (auto _ : state) {
    const auto d = melvo_escucha::deducir::deducir(melvo_escucha::pieza::Audio{clip});
    benchmark::DoNotOptimize(d);
  }
}
BENCHMARK(BM_Deducir60s)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 3 && std::strcmp(argv[1], "--fixtures") == 0) return fixtures(argv[2]);
  if (argc >= 3 && std::strcmp(argv[1], "--notas") == 0) return notas(argv[2]);
  if (argc >= 3 && std::strcmp(argv[1], "--deducir") == 0) return deducir(argv[2]);
  if (argc >= 4 && std::strcmp(argv[1], "--exactitud") == 0) {
    const std::string form = argc >= 5 ? argv[4] : "";
    return exactitud(argv[2], argv[3], form == "pitch", form == "midi-first");
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
