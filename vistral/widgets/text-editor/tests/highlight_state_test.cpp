/*
 * Checks that the highlight an editor state keeps up to date across edits is the same as one
 * parsed from scratch. Random steps drive the state through its own key, caret, clipboard and
 * replace commands, and after a step the spans from highlighted_spans are compared with those of
 * fresh on the same text. The smaller tests use the run counter, the pending edits and the stored
 * syntax tree to pin down when a parse happens and what it consumes, and the last one covers the
 * replace commands that feed such edits.
 */
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "vistral_widget_text_editor/state.hpp"
#include "vistral_widget_text_editor_core/clipboard.hpp"

namespace {

namespace hl = vistral_widget_text_editor_core::highlight;
using hl::Highlighter;
using hl::Language;
using vistral_widget_text_editor::entrada::Caracter;
using vistral_widget_text_editor::entrada::KeyEvent;
using vistral_widget_text_editor::entrada::Modifiers;
using vistral_widget_text_editor::entrada::Nombrada;
using vistral_widget_text_editor::entrada::TeclaNombrada;
using vistral_widget_text_editor::state::EditorState;
using vistral_widget_text_editor_core::clipboard::MemClipboard;
using vistral_widget_text_editor_core::find::FindQuery;

// The highlight of a text by a parser that has no earlier tree.
hl::HighlightResult fresh(Language lang, const std::string& text) {
  // Without this the highlighter could start from a tree left by an earlier call, and the
  // comparison would no longer be with a parse from scratch.
  hl::invalidate_tree_cache(lang);
  return Highlighter::highlight(lang, text);
}

// A whole piece arrives as one key event, so even three quotes or a CR LF is a single step.
KeyEvent typed(const std::string& text) { return KeyEvent{Caracter{text}, text, Modifiers{}, false, false}; }
KeyEvent ctrl(const std::string& key, bool shift = false) {
  Modifiers m;
  m.ctrl = true;
  m.shift = shift;
  return KeyEvent{Caracter{key}, std::nullopt, m, false, false};
}
KeyEvent named(TeclaNombrada k) { return KeyEvent{Nombrada{k}, std::nullopt, Modifiers{}, false, false}; }

// Has constructs that an edit can open or close far away: a block comment over two lines, a raw
// string, a lifetime beside quotes. The é takes two bytes, so byte offsets and character columns
// differ.
const char* const kRustStart =
    "/// A point.\n#[derive(Debug)]\nstruct P<'a> { x: i32, n: &'a str }\n\nfn main() {\n"
    "    let s = \"é\\n\"; /* c\n  d */ let r = r#\"x\"#;\n    println!(\"{}\", s);\n}\n";
// The docstring runs over a line break, so an edit to one of its quotes changes the spans of other
// lines too.
const char* const kPythonStart =
    "@deco\nclass A(B):\n    \"\"\"Doc\n    more\"\"\"\n    def f(self, x=1):\n        return f\"{x!r}\" + 'é\\n'\n# end\n";

// Pieces typed or pasted: quotes, comment openers and closers, brackets, breaks of every kind.
const char* const kPieces[] = {"fn ", "let ", "\"", "'", "/*", "*/", "//", "#", "r#\"", "\"#", "\"\"\"", "(", ")",
                               "{", "}", "\n", "\r\n", "\u2028", "x", "é", "Ab", " ", "def ", ":", "\\", "!",
                               "<'a>", "f\"", "\t", "1.5", "@"};

// One random step through the editor's own commands; the state's highlight after it must equal
// a parse from scratch.
void random_step(EditorState& s, MemClipboard& clip, std::mt19937& rng) {
  auto piece = [&] { return std::string(kPieces[rng() % std::size(kPieces)]); };
  // The range takes in one line past the last, and the columns drawn below go up to 29, so
  // positions outside the text are tried as well.
  const auto line = [&] { return rng() % (s.line_count() + 1); };
  switch (rng() % 14) {
    case 0: case 1: case 2: s.apply_key_with_clipboard(typed(piece()), clip); break;
    case 3: s.apply_key_with_clipboard(named(TeclaNombrada::Backspace), clip); break;
    case 4: s.apply_key_with_clipboard(named(TeclaNombrada::Enter), clip); break;
    case 5: s.set_caret_at(line(), rng() % 30); break;
    case 6: s.extend_selection_to(line(), rng() % 30); break;
    case 7: s.apply_key_with_clipboard(ctrl("x"), clip); break;
    // The clipboard is filled right before the paste, so what is pasted never depends on an
    // earlier cut or on the other document sharing the clipboard.
    case 8: clip.text = piece() + piece() + piece(); s.apply_key_with_clipboard(ctrl("v"), clip); break;
    case 9: s.apply_key_with_clipboard(ctrl("z"), clip); break;
    case 10: s.apply_key_with_clipboard(ctrl("z", true), clip); break;
    case 11: s.reemplazar_todo(FindQuery{piece(), rng() % 2 == 0}, piece()); break;
    case 12: s.add_cursor_at(line(), rng() % 30); break;
    default: s.apply_key_with_clipboard(rng() % 2 ? named(TeclaNombrada::Tab) : ctrl("/"), clip); break;
  }
  // Dropping the extra cursors about once in eight steps lets a run go back to single-cursor edits
  // after case 12 has added some.
  if (rng() % 8 == 0) s.extra_cursors.clear();
}

TEST(HighlightState, IncrementalEqualsFresh) {
  for (const auto& [lang, start] : {std::pair{Language::Rust, kRustStart}, std::pair{Language::Python, kPythonStart}}) {
    // A fixed seed for each language, so the two runs take different steps.
    std::mt19937 rng(static_cast<unsigned>(lang) * 31 + 5);
    EditorState s;
    s.set_text(start);
    MemClipboard clip;
    for (int step = 0; step < 600; ++step) {
      random_step(s, clip, rng);
      const auto got = s.highlighted_spans(lang);
      // Stops at the first difference, as later steps build on the same state; the step and text
      // are printed to reproduce it.
      ASSERT_EQ(*got, fresh(lang, s.text())) << "step " << step << " text:\n" << s.text();
    }
  }
}

// A long text, so that most lines lie away from each edit and keep their spans.
std::string long_rust(std::size_t functions) {
  // Each function gives eight lines, the blank one included, with a block comment that crosses a
  // line break; 60 functions make 480 lines.
  std::string t;
  for (std::size_t i = 0; i < functions; ++i) {
    const std::string n = std::to_string(i);
    t += "/// Item " + n + "\n#[inline]\npub fn item_" + n + "(x: &str) -> Option<u32> {\n    let v = \"s" + n +
         "\"; // note\n    /* block\n       " + n + " */ x.len().checked_add(" + n + ")\n}\n\n";
  }
  return t;
}

TEST(HighlightState, LongTextKeepsUntouchedLinesAndStaysExact) {
  std::mt19937 rng(99);
  EditorState a, b;
  a.set_text(long_rust(60));
  b.set_text("def g():\n    pass\n");
  MemClipboard clip;
  for (int step = 0; step < 300; ++step) {
    // Two documents edited in turn: each gives what it gives alone.
    random_step(a, clip, rng);
    random_step(b, clip, rng);
    ASSERT_EQ(*a.highlighted_spans(Language::Rust), fresh(Language::Rust, a.text())) << "step " << step;
    ASSERT_EQ(*b.highlighted_spans(Language::Python), fresh(Language::Python, b.text())) << "step " << step;
  }
  // Two documents of one language.
  EditorState c;
  // The first document goes on from its 300 earlier steps. With both in Rust, a tree shared by
  // language instead of held by document would show up as wrong spans.
  c.set_text("fn c() { let q = 'q'; }\n");
  for (int step = 0; step < 200; ++step) {
    random_step(a, clip, rng);
    random_step(c, clip, rng);
    ASSERT_EQ(*a.highlighted_spans(Language::Rust), fresh(Language::Rust, a.text())) << "step " << step;
    ASSERT_EQ(*c.highlighted_spans(Language::Rust), fresh(Language::Rust, c.text())) << "step " << step;
  }
}

TEST(HighlightState, CachedPerVersionAndLanguage) {
  EditorState s;
  s.set_text("fn a() {}\n");
  const auto runs0 = hl::detail::highlight_runs();
  const auto first = s.highlighted_spans(Language::Rust);
  const auto again = s.highlighted_spans(Language::Rust);
  // Two requests at the same version and language cost one run; below, a new language and then an
  // edit cost one more each.
  EXPECT_EQ(hl::detail::highlight_runs(), runs0 + 1);
  EXPECT_EQ(first.get(), again.get());  // shared, not copied
  s.highlighted_spans(Language::Python);
  EXPECT_EQ(hl::detail::highlight_runs(), runs0 + 2);
  s.apply_key(typed("x"));
  const auto after = s.highlighted_spans(Language::Python);
  EXPECT_EQ(hl::detail::highlight_runs(), runs0 + 3);
  // Comes after the last count, so the parse made for the comparison cannot disturb it.
  EXPECT_EQ(*after, fresh(Language::Python, s.text()));
}

TEST(HighlightState, TextIsEmptyAndLeavesPendingEdits) {
  EditorState s;
  s.set_text("fn a() {}");
  s.apply_key(typed("x"));
  const auto pending = s.pending_edits.edits().size();
  // With nothing pending, the check that plain text leaves the edits alone would prove nothing.
  ASSERT_GT(pending, 0u);
  const auto runs0 = hl::detail::highlight_runs();
  EXPECT_TRUE(s.highlighted_spans(Language::Text)->empty());
  EXPECT_EQ(s.pending_edits.edits().size(), pending);
  EXPECT_EQ(hl::detail::highlight_runs(), runs0);
  s.highlighted_spans(Language::Rust);
  EXPECT_TRUE(s.pending_edits.edits().empty());
}

TEST(HighlightState, SetTextDropsTheDocumentsTree) {
  EditorState s;
  s.set_text("fn a() {}");
  s.highlighted_spans(Language::Rust);
  // Shows that there is a tree to lose before set_text is called.
  EXPECT_EQ(s.syntax_tree.language(), Language::Rust);
  s.set_text("x = 1");
  EXPECT_TRUE(s.syntax_tree.empty());
  EXPECT_EQ(*s.highlighted_spans(Language::Python), fresh(Language::Python, "x = 1"));
}

TEST(HighlightState, ReplaceAllIsOneUndoRecord) {
  EditorState s;
  s.set_text("a-a-a b");
  const auto v0 = s.version;
  EXPECT_EQ(s.reemplazar_todo(FindQuery{"", true}, "x"), 0u);
  EXPECT_EQ(s.reemplazar_todo(FindQuery{"zz", true}, "x"), 0u);
  EXPECT_EQ(s.version, v0);
  EXPECT_TRUE(s.undo.undo_list().empty());
  EXPECT_TRUE(s.pending_edits.edits().empty());

  s.set_caret_at(0, 0);
  s.add_cursor_at(0, 7);
  EXPECT_EQ(s.reemplazar_todo(FindQuery{"A", false}, "xyz"), 3u);
  EXPECT_EQ(s.text(), "xyz-xyz-xyz b");
  EXPECT_EQ(s.version, v0 + 1);
  EXPECT_EQ(s.undo.undo_list().size(), 1u);
  EXPECT_EQ(s.pending_edits.edits().size(), 1u);
  ASSERT_EQ(s.extra_cursors.size(), 1u);
  // Three replacements before the cursor each add two characters, so column 7 becomes 7 + 3 * 2 =
  // 13.
  EXPECT_EQ(s.extra_cursors[0].caret.col, 13u);  // still after the "b"
  s.apply_key(ctrl("z"));
  EXPECT_EQ(s.text(), "a-a-a b");

  EXPECT_FALSE(s.reemplazar_siguiente(FindQuery{"q", true}, "x"));
  EXPECT_FALSE(s.reemplazar_siguiente(FindQuery{"", true}, "x"));
  // The caret stands right before the second "a", so that match is taken and the first one is
  // passed over.
  s.set_caret_at(0, 2);
  EXPECT_TRUE(s.reemplazar_siguiente(FindQuery{"a", true}, "Q"));
  EXPECT_EQ(s.text(), "a-Q-a b");
  // The undone replace-all has left the undo list, so the one record is that of this replacement.
  EXPECT_EQ(s.undo.undo_list().size(), 1u);
}

}  // namespace
