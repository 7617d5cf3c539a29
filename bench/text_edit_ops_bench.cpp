// Cursor moves and edit operations on a 1 MB and a 100 MB text: the median time of one call of
// each, at random cursors (half of them with a selection over a few lines), for both sizes side by
// side; the cost should not grow with the text. Each operation is undone after it is timed, so
// every call sees the same text. Then 10 000 undo records are undone and redone.
//
//   text_edit_ops_bench --run     prints the table once
//   text_edit_ops_bench [gbench options]   a few of the same as Google Benchmark cases
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include <vistral_widget_text_editor_core/bracket.hpp>
#include <vistral_widget_text_editor_core/buffer.hpp>
#include <vistral_widget_text_editor_core/ops.hpp>
#include <vistral_widget_text_editor_core/undo.hpp>

#include "editor_text_sample.hpp"

namespace {

using vistral_widget_text_editor_core::Pos;
using vistral_widget_text_editor_core::buffer::Buffer;
using vistral_widget_text_editor_core::cursor::Cursor;
using vistral_widget_text_editor_core::ops::EditDelta;
namespace ops = vistral_widget_text_editor_core::ops;
using Clock = std::chrono::steady_clock;

// The same seed on the same text gives the same cursors, so runs can be compared. The text needs
// more than 4 lines, or the modulo below has no valid range.
std::vector<Cursor> random_cursors(const Buffer& b, std::size_t n, std::uint64_t seed) {
  std::mt19937_64 rng(seed);
  std::vector<Cursor> out;
  for (std::size_t i = 0; i < n; ++i) {
    Cursor c;
    const std::size_t line = 1 + rng() % (b.len_lines() - 4);
    c.set_caret(b, line, rng() % 40);
    if (rng() % 2) c.anchor = Pos{line + rng() % 3, rng() % 30};
    out.push_back(c);
  }
  return out;
}

using MoveFn = std::function<void(const Buffer&, Cursor&)>;
using OpFn = std::function<std::optional<EditDelta>(Buffer&, Cursor&)>;

// Built once and walked by run(), one table row per entry in this order. The entries whose point
// is a returned value pass it to DoNotOptimize, since nothing else would use it.
const std::vector<std::pair<const char*, MoveFn>>& moves() {
  static const std::vector<std::pair<const char*, MoveFn>> m = {
      {"move_left", [](const Buffer& b, Cursor& c) { c.move_left(b, false); }},
      {"move_right", [](const Buffer& b, Cursor& c) { c.move_right(b, true); }},
      {"move_up", [](const Buffer& b, Cursor& c) { c.move_up(b, false); }},
      {"move_down", [](const Buffer& b, Cursor& c) { c.move_down(b, true); }},
      {"move_home", [](const Buffer& b, Cursor& c) { c.move_home(b, false); }},
      {"move_end", [](const Buffer& b, Cursor& c) { c.move_end(b, false); }},
      {"move_doc_end", [](const Buffer& b, Cursor& c) { c.move_doc_end(b, false); }},
      {"move_page_up", [](const Buffer& b, Cursor& c) { c.move_page_up(b, 12, false); }},
      {"move_page_down", [](const Buffer& b, Cursor& c) { c.move_page_down(b, 12, false); }},
      {"move_word_left", [](const Buffer& b, Cursor& c) { c.move_word_left(b, false); }},
      {"move_word_right", [](const Buffer& b, Cursor& c) { c.move_word_right(b, false); }},
      {"set_caret", [](const Buffer& b, Cursor& c) { c.set_caret(b, c.caret.line + 1, 20); }},
      {"selection_range", [](const Buffer& b, Cursor& c) { benchmark::DoNotOptimize(c.selection_range(b)); }},
      {"select_word", [](const Buffer& b, Cursor& c) { c.select_word(b, c.caret.line, c.caret.col); }},
      {"select_paragraph", [](const Buffer& b, Cursor& c) { c.select_paragraph(b, c.caret.line, 0); }},
      {"find_bracket_pair", [](const Buffer& b, Cursor& c) {
         benchmark::DoNotOptimize(vistral_widget_text_editor_core::bracket::find_bracket_pair(b, c));
       }},
  };
  return m;
}

// Operations that return a plain EditDelta are wrapped in an optional so that all entries fit
// OpFn. An empty result means there is no delta, and the caller then has nothing to undo.
const std::vector<std::pair<const char*, OpFn>>& operations() {
  static const std::vector<std::pair<const char*, OpFn>> o = {
      {"replace_selection", [](Buffer& b, Cursor& c) { return std::optional(ops::replace_selection(b, c, "é")); }},
      {"delete_backward", [](Buffer& b, Cursor& c) { return ops::delete_backward(b, c); }},
      {"delete_forward", [](Buffer& b, Cursor& c) { return ops::delete_forward(b, c); }},
      {"delete_word_backward", [](Buffer& b, Cursor& c) { return ops::delete_word_backward(b, c); }},
      {"delete_word_forward", [](Buffer& b, Cursor& c) { return ops::delete_word_forward(b, c); }},
      {"insert_newline_auto_indent",
       [](Buffer& b, Cursor& c) { return std::optional(ops::insert_newline_auto_indent(b, c)); }},
      {"indent_or_insert_tab",
       [](Buffer& b, Cursor& c) { return std::optional(ops::indent_or_insert_tab(b, c, true, 2)); }},
      {"dedent", [](Buffer& b, Cursor& c) { return ops::dedent(b, c, true, 2); }},
      {"toggle_line_comment", [](Buffer& b, Cursor& c) { return ops::toggle_line_comment(b, c, "//"); }},
      {"duplicate_line", [](Buffer& b, Cursor& c) { return std::optional(ops::duplicate_line(b, c)); }},
      {"move_line_up", [](Buffer& b, Cursor& c) { return ops::move_line_up(b, c); }},
      {"move_line_down", [](Buffer& b, Cursor& c) { return ops::move_line_down(b, c); }},
  };
  return o;
}

// Sorts the caller's vector in place and needs at least one sample. An even count takes the upper
// of the two middle values: element 2000 of 4000. The division turns nanoseconds into
// microseconds.
double median_us(std::vector<double>& ns) {
  std::sort(ns.begin(), ns.end());
  return ns[ns.size() / 2] / 1000.0;
}

// The sample text with a blank line after every tenth line, so that paragraphs are short as in
// prose and code (select_paragraph walks its paragraph).
std::string text_with_paragraphs(std::size_t bytes) {
  const std::string t = editor_text_sample(bytes);
  std::string out;
  // One extra newline per ten lines fits in this reserve when lines average 50 bytes or more (10 x
  // 50 = 500); with shorter lines the string merely grows again.
  out.reserve(t.size() + t.size() / 500);
  std::size_t lines = 0;
  for (char c : t) {
    out += c;
    // Counts only the newlines of the sample, not the added ones, so the blank lines do not shift
    // the spacing.
    if (c == '\n' && ++lines % 10 == 0) out += '\n';
  }
  return out;
}

struct Sizes {
  Buffer small, large;
};

// Measures the moves, then the operations, then the undo stack. The stack stage must stay last:
// its edits are still in both buffers when it ends, and any row after it would measure changed
// texts.
int run() {
  constexpr std::size_t kSamples = 4000;
  Sizes s{Buffer::from_str(text_with_paragraphs(1u << 20)), Buffer::from_str(text_with_paragraphs(100u << 20))};
  std::printf("texts: %zu and %zu lines\n", s.small.len_lines(), s.large.len_lines());
  // Shows the line counts before the long measurements start, even when the output is buffered.
  std::fflush(stdout);
  std::printf("%-28s %10s %10s %7s\n", "median per call (us)", "1 MB", "100 MB", "ratio");
  // One call per random cursor on each text; `call` times what it must and returns nanoseconds.
  auto row = [&](const char* name, std::uint64_t seed, const std::function<double(Buffer&, Cursor)>& call) {
    double med[2];
    int k = 0;
    // Small text first: med[0] is the 1 MB median and med[1] the 100 MB one.
    for (Buffer* b : {&s.small, &s.large}) {
      std::vector<double> ns;
      // The cursors are all drawn before the first call, against the unedited text, so `call` must
      // leave the text as it found it. Each call gets its own copy of the cursor.
      for (const Cursor& c : random_cursors(*b, kSamples, seed)) ns.push_back(call(*b, c));
      med[k++] = median_us(ns);
    }
    // The ratio is large over small: medians of 0.50 and 0.55 us print 1.10, and a value near 1
    // means the cost does not grow with the text.
    std::printf("%-28s %10.2f %10.2f %7.2f\n", name, med[0], med[1], med[1] / med[0]);
  };
  auto since = [](Clock::time_point t0) { return std::chrono::duration<double, std::nano>(Clock::now() - t0).count(); };
  for (const auto& [name, fn] : moves()) {
    // A MoveFn takes the buffer as const, so there is no edit to undo. The fixed seed gives every
    // move the same cursors on a given text.
    row(name, 11, [&](Buffer& b, Cursor c) {
      const auto t0 = Clock::now();
      fn(b, c);
      return since(t0);
    });
  }
  for (const auto& [name, fn] : operations()) {
    row(name, 12, [&](Buffer& b, Cursor c) {
      const auto t0 = Clock::now();
      const auto d = fn(b, c);
      // Read before the undo, which therefore stays out of the figure.
      const double ns = since(t0);
      if (d) d->undo(b, c);
      return ns;
    });
  }
  for (Buffer* b : {&s.small, &s.large}) {
    // The capacity equals the number of cursors drawn below, one pushed record for each; change
    // both together.
    auto stack = vistral_widget_text_editor_core::undo::UndoStack::with_capacity(10000);
    const auto cursors = random_cursors(*b, 10000, 13);
    // Declared outside the loop because the undo and redo calls further down go on using it after
    // the last edit.
    Cursor c;
    for (Cursor at : cursors) {
      c = at;
      // Unlike in the table rows, the edits stay in the text, so each one is made on the result of
      // those before it.
      stack.push(ops::replace_selection(*b, c, "x"));
    }
    // One untimed round first: it maps the memory the two lists grow into.
    while (stack.undo(*b, c)) {
    }
    // Redoing everything brings back the state after the pushes, so the timed round starts with
    // all records on the undo side.
    while (stack.redo(*b, c)) {
    }
    // One interval covers both directions. The counts come from the calls that succeeded, so the
    // printed line shows how many records were really replayed.
    const auto t0 = Clock::now();
    int undone = 0, redone = 0;
    while (stack.undo(*b, c)) ++undone;
    while (stack.redo(*b, c)) ++redone;
    const double ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
    std::printf("%d undos and %d redos on %zu lines: %.2f ms\n", undone, redone, b->len_lines(), ms);
  }
  return 0;
}

// Built on the first call, so --run never pays for it. The cases below share this one buffer, and
// any case that edits it must undo its edit, or the later ones see another text.
Buffer& large() {
  static Buffer b = Buffer::from_str(text_with_paragraphs(100u << 20));
  return b;
}

void BM_MoveDown(benchmark::State& st) {
  // Also builds the large text if no earlier case has, which keeps that cost outside the timed
  // loop.
  const auto cursors = random_cursors(large(), 4096, 1);
  std::size_t i = 0;
  for (auto _ : st) {
    // Works on a copy, so the list stays as drawn when the index wraps after 4096 iterations.
    Cursor c = cursors[i++ % cursors.size()];
    c.move_down(large(), false);
    benchmark::DoNotOptimize(c);
  }
}
void BM_TypeAndUndo(benchmark::State& st) {
  const auto cursors = random_cursors(large(), 4096, 2);
  std::size_t i = 0;
  for (auto _ : st) {
    Cursor c = cursors[i++ % cursors.size()];
    const EditDelta d = ops::replace_selection(large(), c, "x");
    // Timed together with the edit, unlike in run(), where the undo is left out.
    d.undo(large(), c);
  }
}
void BM_ToggleComment(benchmark::State& st) {
  const auto cursors = random_cursors(large(), 4096, 3);
  std::size_t i = 0;
  for (auto _ : st) {
    Cursor c = cursors[i++ % cursors.size()];
    // When toggling returns no delta, the iteration times the toggle alone.
    if (auto d = ops::toggle_line_comment(large(), c, "//")) d->undo(large(), c);
  }
}
BENCHMARK(BM_MoveDown);
BENCHMARK(BM_TypeAndUndo);
BENCHMARK(BM_ToggleComment);

}  // namespace

int main(int argc, char** argv) {
  // Tested before Initialize, so the table mode runs without Google Benchmark's argument handling;
  // --run must be the first argument.
  if (argc >= 2 && std::strcmp(argv[1], "--run") == 0) return run();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
