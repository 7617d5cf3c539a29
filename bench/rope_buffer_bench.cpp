// The rope buffer on a 100 MB text (mixed ASCII and multi-byte characters, lines of about 60
// characters, LF and CR LF breaks), each figure beside the same work on a plain std::string:
// building, copying the text out, memory after building, single-character inserts and deletes at
// random offsets, the five conversions at random positions, and the replay of a seeded typing
// trace of 260 000 edits (runs of typed characters at a moving caret, backspaces, jumps, pastes).
//
//   rope_buffer_bench --run [MB]   prints every figure (median, 99th percentile) once; the
//                                  default is 100 MB
//   rope_buffer_bench [gbench options]   the same work as Google Benchmark cases
//
// Whole-process modes, to time loading a file into the buffer against reading it alone:
//   rope_buffer_bench --fixture FILE [MB]  writes the sample text (default 100 MB) to FILE
//   rope_buffer_bench --load FILE          reads FILE into a buffer in one pass (Buffer::from_file)
//   rope_buffer_bench --read FILE          reads FILE whole into memory, nothing more
//   rope_buffer_bench --load-via-string FILE   reads FILE whole, then builds the buffer from it
// Each prints the bytes it holds (the buffer also its lines), so both are seen to do their work.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <random>
#include <span>
#include <string>
#include <vector>

#include <base/fs.hpp>
#include <vistral_widget_text_editor_core/buffer.hpp>

#include "editor_text_sample.hpp"

namespace {

using vistral_widget_text_editor_core::buffer::Buffer;
using Clock = std::chrono::steady_clock;

std::size_t heap_in_use() {
  const struct mallinfo2 mi = mallinfo2();
  return mi.uordblks + mi.hblkhd;
}

struct Edit {
  std::size_t pos;
  std::size_t del;
  std::string ins;
};

// Typing as traces recorded from real editing look: mostly single characters typed at a caret
// that then moves on, backspace runs, a jump now and then, and a few pastes.
std::vector<Edit> make_trace(std::size_t n) {
  std::mt19937_64 rng(260000);
  std::vector<Edit> out;
  out.reserve(n);
  std::size_t len = 0, caret = 0;
  static const char* const typed[] = {"e", "a", "o", " ", "s", "n", "r", "t", "l", "d", "ñ", "é", ".", "\n", "c", "u"};
  while (out.size() < n) {
    const unsigned r = static_cast<unsigned>(rng() % 100);
    if (r < 3 && len > 0) {
      caret = rng() % (len + 1);  // a jump
    } else if (r < 13 && caret > 0) {
      const std::size_t run = 1 + rng() % 6;
      for (std::size_t k = 0; k < run && caret > 0 && out.size() < n; ++k) {
        out.push_back({caret - 1, 1, {}});
        --caret;
        --len;
      }
    } else if (r < 14) {
      std::string paste;
      const std::size_t k = 10 + rng() % 200;
      for (std::size_t i = 0; i < k; ++i) paste += typed[rng() % 16];
      std::size_t chars = 0;
      for (unsigned char c : paste) chars += (c & 0xC0) != 0x80;
      out.push_back({caret, 0, paste});
      caret += chars;
      len += chars;
    } else {
      const std::size_t run = 1 + rng() % 12;
      for (std::size_t k = 0; k < run && out.size() < n; ++k) {
        out.push_back({caret, 0, typed[rng() % 16]});
        ++caret;
        ++len;
      }
    }
  }
  return out;
}

std::size_t replay_rope(const std::vector<Edit>& trace) {
  Buffer b;
  for (const Edit& e : trace) {
    if (e.del) b.erase(e.pos, e.pos + e.del);
    if (!e.ins.empty()) b.insert(e.pos, e.ins);
  }
  return b.len_chars();
}

// The same trace on a std::string, with character offsets turned into bytes by scanning.
std::size_t byte_of(const std::string& s, std::size_t c) {
  std::size_t i = 0;
  for (; i < s.size(); ++i)
    if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80 && c-- == 0) break;
  return i;
}
std::size_t replay_string(const std::vector<Edit>& trace) {
  std::string s;
  for (const Edit& e : trace) {
    const std::size_t at = byte_of(s, e.pos);
    if (e.del) s.erase(at, byte_of(s, e.pos + e.del) - at);
    if (!e.ins.empty()) s.insert(at, e.ins);
  }
  return s.size();
}

double ms_since(Clock::time_point t0) {
  return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

struct Stats {
  double median_us, p99_us;
};
Stats stats(std::vector<double>& ns) {
  std::sort(ns.begin(), ns.end());
  return {ns[ns.size() / 2] / 1000.0, ns[ns.size() * 99 / 100] / 1000.0};
}

template <class F>
Stats sample(int n, F&& f) {
  std::vector<double> ns;
  ns.reserve(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) {
    const auto t0 = Clock::now();
    f(i);
    ns.push_back(std::chrono::duration<double, std::nano>(Clock::now() - t0).count());
  }
  return stats(ns);
}

int run(std::size_t mb) {
  // Freed memory stays with the allocator, so the second round of building and copying runs on
  // pages that are already mapped: on a machine where first-touch page faults are slow, the first
  // round measures those faults as much as the work (the std::string peer pays them too).
  mallopt(M_MMAP_MAX, 0);
  mallopt(M_TRIM_THRESHOLD, -1);
  const std::string text = editor_text_sample(mb << 20);
  std::printf("text: %zu bytes\n", text.size());

  std::optional<Buffer> b;
  for (const char* round : {"first touch", "warm"}) {
    b.reset();
    const std::size_t heap0 = heap_in_use();
    auto t0 = Clock::now();
    b.emplace(Buffer::from_str(text));
    const double build_ms = ms_since(t0);
    const std::size_t heap1 = heap_in_use();
    t0 = Clock::now();
    std::string copy(text);
    const double string_build_ms = ms_since(t0);
    benchmark::DoNotOptimize(copy.data());
    copy = std::string();
    t0 = Clock::now();
    std::string out = b->text();
    const double text_ms = ms_since(t0);
    benchmark::DoNotOptimize(out.data());
    out = std::string();
    t0 = Clock::now();
    std::string out2(text);
    const double string_text_ms = ms_since(t0);
    benchmark::DoNotOptimize(out2.data());
    out2 = std::string();
    std::printf("[%s] build: %8.1f ms   std::string copy %6.1f ms   ratio %.2f   (%zu chars, %zu lines)\n", round,
                build_ms, string_build_ms, build_ms / string_build_ms, b->len_chars(), b->len_lines());
    std::printf("[%s] text(): %7.1f ms   std::string copy %6.1f ms   ratio %.2f\n", round, text_ms, string_text_ms,
                text_ms / string_text_ms);
    if (heap1 > heap0)
      std::printf("[%s] memory after build: %.3f x the text's bytes\n", round,
                  static_cast<double>(heap1 - heap0) / static_cast<double>(text.size()));
  }
  Buffer& buf = *b;
  auto t0 = Clock::now();
  std::mt19937_64 rng(99);
  const std::size_t n = buf.len_chars();
  std::vector<std::size_t> at(20000);
  for (auto& a : at) a = rng() % n;
  const Stats ins = sample(20000, [&](int i) { buf.insert(at[static_cast<std::size_t>(i)], "é"); });
  const Stats del = sample(20000, [&](int i) {
    const std::size_t p = at[static_cast<std::size_t>(i)];
    buf.erase(p, p + 1);
  });
  std::string s = text;
  const Stats sins = sample(200, [&](int i) { s.insert(at[static_cast<std::size_t>(i)], "é"); });
  const Stats sdel = sample(200, [&](int i) { s.erase(at[static_cast<std::size_t>(i)], 2); });
  s = std::string();
  std::printf("insert 1 char:    median %6.2f us  p99 %6.2f us   std::string median %8.1f us  ratio %.4f\n",
              ins.median_us, ins.p99_us, sins.median_us, ins.median_us / sins.median_us);
  std::printf("delete 1 char:    median %6.2f us  p99 %6.2f us   std::string median %8.1f us  ratio %.4f\n",
              del.median_us, del.p99_us, sdel.median_us, del.median_us / sdel.median_us);

  const std::size_t lines = buf.len_lines();
  std::vector<std::size_t> pos(20000), ln(20000);
  for (auto& p : pos) p = rng() % n;
  for (auto& l : ln) l = rng() % lines;
  std::size_t sink = 0;
  auto conv = [&](const char* name, auto&& f) {
    const Stats st = sample(20000, [&](int i) { sink += f(static_cast<std::size_t>(i)); });
    // The string peer scans from the start; a few samples are enough.
    const Stats ss = sample(20, [&](int i) { sink += byte_of(text, pos[static_cast<std::size_t>(i)]); });
    std::printf("%-17s median %6.2f us  p99 %6.2f us   std::string scan median %8.1f us\n", name, st.median_us,
                st.p99_us, ss.median_us);
  };
  conv("char_to_byte:", [&](std::size_t i) { return buf.char_to_byte(pos[i]); });
  conv("char_to_line:", [&](std::size_t i) { return buf.char_to_line(pos[i]); });
  conv("line_to_byte:", [&](std::size_t i) { return buf.line_to_byte(ln[i]); });
  conv("offset_to_pos:", [&](std::size_t i) { return buf.offset_to_pos(pos[i]).col; });
  conv("pos_to_offset:", [&](std::size_t i) { return buf.pos_to_offset(ln[i], 30); });
  benchmark::DoNotOptimize(sink);

  const std::vector<Edit> trace = make_trace(260000);
  double best = 1e30;
  for (int k = 0; k < 5; ++k) {
    t0 = Clock::now();
    benchmark::DoNotOptimize(replay_rope(trace));
    best = std::min(best, ms_since(t0));
  }
  t0 = Clock::now();
  benchmark::DoNotOptimize(replay_string(trace));
  const double string_trace_ms = ms_since(t0);
  std::printf("typing trace:     %zu edits in %.1f ms = %.1f M edits/s   std::string %.1f ms  ratio %.2f\n",
              trace.size(), best, static_cast<double>(trace.size()) / best / 1000.0, string_trace_ms,
              best / string_trace_ms);
  return 0;
}

// --- Google Benchmark cases ----------------------------------------------------------------------

const std::string& bench_text() {
  static const std::string t = editor_text_sample(100u << 20);
  return t;
}
Buffer& bench_buffer() {
  static Buffer b = Buffer::from_str(bench_text());
  return b;
}

void BM_Build(benchmark::State& st) {
  for (auto _ : st) benchmark::DoNotOptimize(Buffer::from_str(bench_text()).len_lines());
}
void BM_BuildString(benchmark::State& st) {
  for (auto _ : st) benchmark::DoNotOptimize(std::string(bench_text()).size());
}
void BM_Text(benchmark::State& st) {
  for (auto _ : st) benchmark::DoNotOptimize(bench_buffer().text().size());
}
void BM_InsertDelete(benchmark::State& st) {
  Buffer& b = bench_buffer();
  std::mt19937_64 rng(5);
  for (auto _ : st) {
    const std::size_t p = rng() % b.len_chars();
    b.insert(p, "x");
    b.erase(p, p + 1);
  }
}
void BM_CharToLine(benchmark::State& st) {
  Buffer& b = bench_buffer();
  std::mt19937_64 rng(6);
  for (auto _ : st) benchmark::DoNotOptimize(b.char_to_line(rng() % b.len_chars()));
}
void BM_PosToOffset(benchmark::State& st) {
  Buffer& b = bench_buffer();
  std::mt19937_64 rng(7);
  for (auto _ : st) benchmark::DoNotOptimize(b.pos_to_offset(rng() % b.len_lines(), 20));
}
void BM_TypingTrace(benchmark::State& st) {
  static const std::vector<Edit> trace = make_trace(260000);
  for (auto _ : st) benchmark::DoNotOptimize(replay_rope(trace));
  st.SetItemsProcessed(static_cast<std::int64_t>(st.iterations() * trace.size()));
}
BENCHMARK(BM_Build)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BuildString)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Text)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_InsertDelete);
BENCHMARK(BM_CharToLine);
BENCHMARK(BM_PosToOffset);
BENCHMARK(BM_TypingTrace)->Unit(benchmark::kMillisecond);

}  // namespace

int write_fixture(const char* path, std::size_t mb) {
  const std::string text = editor_text_sample(mb << 20);
  if (!base::write_file(path, std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()))) return 1;
  std::printf("%s: %zu bytes\n", path, text.size());
  return 0;
}

int load_file(const char* path) {
  auto b = Buffer::from_file(path);
  if (!b) {
    std::fprintf(stderr, "%s: %s\n", path, b.error().message().c_str());
    return 1;
  }
  std::printf("%zu bytes, %zu lines\n", b->len_bytes(), b->len_lines());
  // The time is the loading's: an editor keeps its buffer, so the program ends without taking
  // the rope apart leaf by leaf (the reading peer ends the same way).
  std::fflush(stdout);
  std::_Exit(0);
}

// The way before the one-pass load: the whole file into a string, then the rope from the string.
int load_via_string(const char* path) {
  auto text = base::read_file(path);
  if (!text) {
    std::fprintf(stderr, "%s: %s\n", path, text.error().message().c_str());
    return 1;
  }
  const Buffer b = Buffer::from_str(*text);
  std::printf("%zu bytes, %zu lines\n", b.len_bytes(), b.len_lines());
  std::fflush(stdout);
  std::_Exit(0);
}

int read_file(const char* path) {
  auto text = base::read_file(path);
  if (!text) {
    std::fprintf(stderr, "%s: %s\n", path, text.error().message().c_str());
    return 1;
  }
  // Nothing more than the read: the peer's time is the reading alone.
  std::printf("%zu bytes\n", text->size());
  std::fflush(stdout);
  std::_Exit(0);
}

int main(int argc, char** argv) {
  if (argc >= 3 && std::strcmp(argv[1], "--fixture") == 0)
    return write_fixture(argv[2], argc >= 4 ? static_cast<std::size_t>(std::atoi(argv[3])) : 100);
  if (argc == 3 && std::strcmp(argv[1], "--load") == 0) return load_file(argv[2]);
  if (argc == 3 && std::strcmp(argv[1], "--read") == 0) return read_file(argv[2]);
  if (argc == 3 && std::strcmp(argv[1], "--load-via-string") == 0) return load_via_string(argv[2]);
  if (argc >= 2 && std::strcmp(argv[1], "--run") == 0)
    return run(argc >= 3 ? static_cast<std::size_t>(std::atoi(argv[2])) : 100);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
