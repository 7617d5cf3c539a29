// The code editor's highlighting: a first highlight of a 350 KB Rust or Python file, the
// editor state's highlight after typing one character (incremental reparse), a cache hit, find over
// 100 MB, and the hand tokenizers over 350 KB files of their languages.
// Pass --dump=DIR to write the generated files (for comparing against other highlighters).
#include <benchmark/benchmark.h>

#include <cstring>
#include <fstream>
#include <random>
#include <string>
#include <string_view>

#include "vistral_widget_text_editor/state.hpp"
#include "vistral_widget_text_editor_core/buffer.hpp"
#include "vistral_widget_text_editor_core/find.hpp"
#include "vistral_widget_text_editor_core/highlight.hpp"
#include "vistral_widget_text_editor_core/sintaxis.hpp"

namespace {

namespace hl = vistral_widget_text_editor_core::highlight;
namespace sx = vistral_widget_text_editor_core::sintaxis;
using hl::Language;

// About 350 KB from a language's own line shapes (seeded). The shapes are shorter than 35 bytes a
// line, so the file has more than 10 000 lines: more lines for the same bytes, never fewer.
std::string generate(Language lang) {
  // A floor, not an exact size: the loop below stops after the first whole line that brings the
  // text to this many bytes, so the result runs over by less than one line.
  constexpr std::size_t kBytes = 350 * 1000;
  // Rust and Python files are valid programs, as an editor mostly holds them.
  static const char* const rust[] = {
      "/// Documented item number {}", "#[derive(Debug, Clone, PartialEq)]", "struct Point{} { x: f64, y: f64 }",
      "fn compute_{}(x: i32) -> i32 {", "    let value = x * 2 + 17; // twice", "    let s = \"text with \\n\";",
      "    println!(\"{} {}\", s, value);", "    if value > 10 { return 0; }", "    value + x", "}"};
  // The order of the shapes matters here, since they are emitted in turn: the decorator must come
  // right before its def, and the deeper lines after it form the method's body.
  static const char* const python[] = {
      "class Thing{}(Base):", "    \"\"\"Docstring line.\"\"\"", "    @decorator",
      "    def compute(self, x, y=1):", "        value = x * 2 + 17  # twice", "        print(f\"{x} and {y!r}\")",
      "        items = [1, 2.5, 'str', True]", "        for i in range(10): pass",
      "        return None if value > 10 else x", ""};
  // From here on the shapes are samples of each language's tokens rather than a whole program; the
  // brace opened by the for line, for one, has no shape that closes it.
  static const char* const c[] = {
      "#include <stdio.h>", "int compute_{}(int x) {", "    int value = x * 2 + 17; // twice",
      "    printf(\"%d\\n\", value);", "    if (value > 0x1F) return NULL;", "}", "/* block comment {} */",
      "static const char *name = \"abc\";", "    for (int i = 0; i < n; ++i) {", "typedef struct point point_t;"};
  static const char* const js[] = {
      "function compute_{}(x, y) {", "  const value = x * 2 + 17; // twice", "  console.log(`t ${x}`);",
      "  if (value > 10) return null;", "}", "/* block comment {} */", "class Thing{} extends Base {",
      "  let $el = document.query('#a');", "  await fetch(\"/api\", { a: 1 });", "export default Thing;"};
  static const char* const sql[] = {
      "SELECT id, name FROM users_{}", "WHERE age > 21 AND name LIKE 'a%'", "ORDER BY name DESC LIMIT 10;",
      "-- comment line {}", "INSERT INTO t (a, b) VALUES (1, 'x');", "CREATE TABLE t{} (id INTEGER);",
      "UPDATE t SET a = a + 1 WHERE b;", "/* block {} */", "JOIN orders o ON o.uid = u.id", "GROUP BY k HAVING n > 2;"};
  static const char* const json[] = {
      "{", "  \"name_{}\": \"value text\",", "  \"count\": 12345,", "  \"ok\": true, \"none\": null,",
      "  \"list\": [1, 2, 3, 4.5],", "  \"nested\": { \"k{}\": \"v\" },", "  \"esc\": \"a\\\"b\",", "},"};
  static const char* const yaml[] = {
      "key_{}: value text", "  nested: yes  # comment", "- item: 12.5", "- - deep", "anchor: &a{} x",
      "alias: *a", "url: http://example.org", "quoted: \"a\\\"b\"", "---", "date: 2024-01-01"};
  static const char* const css[] = {
      ".card-{} > a:hover {", "  color: #ff00aa;", "  margin: 10px 5% 0 auto;", "}", "/* comment {} */",
      "@media (max-width: 600px) {", "  font: bold 12px 'Sans';", "#main .item{} { padding: 0 }", "  // line"};
  static const char* const html[] = {
      "<div class=\"row-{}\" id='x'>", "  <p>Text &amp; more text</p>", "  <a href=\"/p{}\">link</a>",
      "<!-- comment {} -->", "  <img src=\"a.png\" alt=\"\" />", "</div>", "<br/>", "  plain text content"};
  // Both fence lines belong to one cycle, so a code block opened by the first is closed two lines
  // later and the shapes after it are read as ordinary text again.
  static const char* const md[] = {
      "# Heading {}", "Some **bold** and _em_ text.", "- list item with `code`", "1. ordered [link](http://x)",
      "> a quote line {}", "```", "let x = {};", "```", "| a | b |", "plain paragraph text"};
  // The lists differ in length, so each travels as a pointer with its count. The arrays are
  // static, which keeps the pointer valid after pick returns.
  struct Shapes {
    const char* const* v;
    std::size_t n;
  };
  auto pick = [&]() -> Shapes {
    switch (lang) {
      case Language::Rust: return {rust, std::size(rust)};
      case Language::Python: return {python, std::size(python)};
      case Language::C: return {c, std::size(c)};
      case Language::Js: return {js, std::size(js)};
      case Language::Sql: return {sql, std::size(sql)};
      case Language::Json: return {json, std::size(json)};
      case Language::Yaml: return {yaml, std::size(yaml)};
      case Language::Css: return {css, std::size(css)};
      case Language::Html: return {html, std::size(html)};
      // Markdown, and also whatever language has no case of its own above.
      default: return {md, std::size(md)};
    }
  };
  const Shapes s = pick();
  // A new generator with a fixed seed on each call: the same language gives the same bytes in
  // every benchmark, every run and every dumped file.
  std::mt19937 rng(7);
  std::string out;
  for (std::size_t i = 0; out.size() < kBytes; ++i) {
    std::string line = s.v[i % s.n];
    // Only the first {} of a line becomes a number, from 0 to 999, so that names vary between
    // cycles; a shape without one is copied as it is.
    if (const auto at = line.find("{}"); at != std::string::npos)
      line.replace(at, 2, std::to_string(rng() % 1000));
    out += line;
    out += '\n';
  }
  return out;
}

void BM_FirstHighlight(benchmark::State& st) {
  const auto lang = static_cast<Language>(st.range(0));
  const std::string text = generate(lang);
  for (auto _ : st) {
    // Inside the timed loop on purpose of the measurement: each round has to parse from nothing,
    // or the rounds after the first could start from a tree already built.
    hl::invalidate_tree_cache(lang);
    benchmark::DoNotOptimize(hl::Highlighter::highlight(lang, text));
  }
  // Built after the loop, so counting the lines costs the measurement nothing.
  st.SetLabel(std::string(hl::language::rotulo(lang)) + " " + std::to_string(text.size() / 1000) + " KB, " +
             std::to_string(hl::iterate_lines(text).size()) + " lines");
}
BENCHMARK(BM_FirstHighlight)->Arg(static_cast<int>(Language::Rust))->Arg(static_cast<int>(Language::Python))
    ->Unit(benchmark::kMillisecond);

// One character typed inside a word in the middle of the file (and taken out again on the next
// round, so the file stays the valid program it was), then the state's highlight.
void BM_HighlightAfterOneCharacter(benchmark::State& st) {
  const auto lang = static_cast<Language>(st.range(0));
  vistral_widget_text_editor::state::EditorState s;
  s.set_text(generate(lang));
  // The first full highlight is paid here, untimed, so that the rounds start from a state that
  // already has one.
  benchmark::DoNotOptimize(s.highlighted_spans(lang));
  std::size_t round = 0;
  for (auto _ : st) {
    // Finding the place and making the edit stay out of the measured time; only the highlight
    // after them counts.
    st.PauseTiming();
    // Fifty starting lines, 5000 to 5490, each used for two rounds running: rounds 0 and 1 start
    // at 5000, rounds 2 and 3 at 5010, and round 100 is back at 5000. The generated files must
    // stay longer than this, which their 10 000 lines and more ensure.
    std::size_t line = 5000 + 10 * (round / 2 % 50);
    while (s.line(line)->find("value =") == std::string::npos) ++line;
    // Between the a and the l of the word. For a line with "value" at offset 8 this gives 10; the
    // text before it is ASCII, so bytes and characters count the same.
    const std::size_t col = s.line(line)->find("value") + 2;
    s.set_caret_at(line, col);
    // The increment flips the parity that the next line tests: round 0 selects nothing and then
    // types x, while round 1 selects one character and the edit replaces it.
    if (round++ % 2 == 1) s.extend_selection_to(line, col + 1);
    s.apply_edit_all_co(round % 2 == 1 ? "x" : "", false);
    ++s.version;  // what the key handlers do after an edit
    st.ResumeTiming();
    benchmark::DoNotOptimize(s.highlighted_spans(lang));
  }
  st.SetLabel(std::string(hl::language::rotulo(lang)));
}
// Each repetition calls the function again and so builds a fresh editor state; only the statistics
// over the five are reported.
BENCHMARK(BM_HighlightAfterOneCharacter)->Arg(static_cast<int>(Language::Rust))
    ->Arg(static_cast<int>(Language::Python))->Unit(benchmark::kMillisecond)->Repetitions(5)
    ->ReportAggregatesOnly(true);

void BM_CacheHit(benchmark::State& st) {
  vistral_widget_text_editor::state::EditorState s;
  s.set_text(generate(Language::Rust));
  // Fills the cache before timing. Neither text nor version changes afterwards, so the loop
  // measures repeated requests for the same spans.
  benchmark::DoNotOptimize(s.highlighted_spans(Language::Rust));
  for (auto _ : st) benchmark::DoNotOptimize(s.highlighted_spans(Language::Rust));
}
BENCHMARK(BM_CacheHit)->Unit(benchmark::kNanosecond);

// 100 MB of words with "tempo" among them.
void BM_FindAll(benchmark::State& st) {
  // Static, because the library may call this function several times while it settles the
  // iteration count, and both arguments search the same text.
  static const auto buf = [] {
    static const char* const words[] = {"la", "canción", "Tempo", "melodía", "ritmo", "tempo", "pista", "score"};
    std::mt19937 rng(11);
    std::string t;
    t.reserve(100u << 20);
    // Counts the bytes of words only, not the spaces. A line ends after the word that takes it
    // past 60, so no word is split: 58 and then "tempo" makes 63 and breaks.
    std::size_t col = 0;
    while (t.size() < (100u << 20)) {
      const char* w = words[rng() % std::size(words)];
      t += w;
      col += std::strlen(w);
      if (col > 60) {
        t += '\n';
        col = 0;
      } else {
        t += ' ';
      }
    }
    return vistral_widget_text_editor_core::buffer::Buffer::from_str(t);
  }();
  // Argument 1 asks for exact case and 0 for either case. "Tempo" and "tempo" are two of eight
  // equally likely words, so the second should find about twice as many.
  const vistral_widget_text_editor_core::find::FindQuery q{"tempo", st.range(0) != 0};
  std::size_t n = 0;
  for (auto _ : st) n = vistral_widget_text_editor_core::find::all_matches(buf, q).size();
  st.SetLabel(std::string(st.range(0) ? "case-sensitive" : "case-insensitive") + ", " + std::to_string(n) + " matches");
}
BENCHMARK(BM_FindAll)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

// Unlike BM_FirstHighlight, nothing is invalidated between rounds.
void BM_Tokenize(benchmark::State& st) {
  const auto lang = static_cast<Language>(st.range(0));
  const std::string text = generate(lang);
  for (auto _ : st) benchmark::DoNotOptimize(hl::Highlighter::highlight(lang, text));
  st.SetLabel(std::string(hl::language::rotulo(lang)) + " " + std::to_string(text.size() / 1000) + " KB, " +
             std::to_string(hl::iterate_lines(text).size()) + " lines");
}
BENCHMARK(BM_Tokenize)
    ->Arg(static_cast<int>(Language::C))->Arg(static_cast<int>(Language::Js))->Arg(static_cast<int>(Language::Sql))
    ->Arg(static_cast<int>(Language::Json))->Arg(static_cast<int>(Language::Yaml))
    ->Arg(static_cast<int>(Language::Css))->Arg(static_cast<int>(Language::Html))
    ->Arg(static_cast<int>(Language::Markdown))->Unit(benchmark::kMillisecond);

}  // namespace

// Written out instead of BENCHMARK_MAIN so that --dump is handled before the library reads the
// arguments. The first --dump found writes all ten files and ends the program without running a
// benchmark.
int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (std::strncmp(argv[i], "--dump=", 7) != 0) continue;
    // The directory must already exist, since opening a file for writing does not create it.
    const std::string dir = argv[i] + 7;
    const std::pair<Language, const char*> files[] = {
        {Language::Rust, "a.rs"},   {Language::Python, "a.py"}, {Language::C, "a.c"},     {Language::Js, "a.js"},
        {Language::Sql, "a.sql"},   {Language::Json, "a.json"}, {Language::Yaml, "a.yaml"}, {Language::Css, "a.css"},
        {Language::Html, "a.html"}, {Language::Markdown, "a.md"}};
    // Binary mode keeps the newlines as generated on every platform. Each stream is a temporary,
    // closed at the end of its own statement.
    for (const auto& [lang, name] : files) std::ofstream(dir + "/" + name, std::ios::binary) << generate(lang);
    return 0;
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  return 0;
}
