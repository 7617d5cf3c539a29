#pragma once
// A byte string read as a script of keys, input-method events, clicks and drags on an editor
// state, with the checks that must hold after every step: every caret and anchor in the text, the
// version grown by exactly the number of results 0, no break or control character in a
// single-line field, and at the end undo all the way back to the starting text. Used by the
// property test and the fuzz target alike; a failed check is reported through `fail`.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "vistral_widget_text_editor/state.hpp"

namespace editor_test {

namespace st = vistral_widget_text_editor::state;
namespace en = vistral_widget_text_editor::entrada;

class KeyScript {
 public:
  KeyScript(const std::uint8_t* data, std::size_t size) : p_(data), n_(size) {}

  // Runs the script on a state made from its first bytes; `fail` gets a description of the first
  // broken rule and the run stops there.
  void run(const std::function<void(const std::string&)>& fail) {
    fail_ = &fail;
    st::EditorOptions o;
    o.single_line = byte() % 3 == 0;
    o.auto_pairs = byte() % 4 != 0;
    st::EditorState s = st::EditorState::with_options(o);
    s.undo = st::UndoStack::with_capacity(1u << 20);
    std::string start = text(byte() % 48);
    if (o.single_line) start = "single line";
    s.set_text(start);
    if (byte() % 5 == 0) s.set_guard_lines({byte() % 6u, byte() % 6u});
    if (byte() % 4 == 0) {
      s.set_ajuste(true);
      const float cols = static_cast<float>(8 + byte() % 20);
      s.preparar_ajuste(20.0f + 7.2f * cols, {});
    }
    vistral_widget_text_editor_core::clipboard::MemClipboard mem;
    std::uint64_t edits = 0;
    const std::uint64_t version0 = s.version;
    std::chrono::steady_clock::time_point now{};
    int steps = 0;
    while (pos_ < n_ && steps++ < 400 && ok_) {
      const unsigned op = byte() % 10;
      int result = -1;
      if (op < 4) {
        const en::KeyEvent e = key();
        last_ = describe(e);
        result = mem_or_null(s, mem, e);
      } else if (op < 6) {
        const en::ImeEvent e = ime();
        last_ = "input-method event " + std::to_string(e.index());
        result = s.apply_ime_event(e);
      } else if (op == 6) {
        last_ = "click";
        now += std::chrono::milliseconds(byte() * 4);
        const std::size_t line = byte() % 8, col = byte() % 12;
        s.register_click_at(line, col, now);
      } else if (op == 7) {
        last_ = "drag";
        // Bytes are read one statement at a time, so a script means the same whatever order a
        // compiler gives to function arguments.
        const auto x = static_cast<float>(byte()), y = static_cast<float>(byte());
        const auto dx = static_cast<float>(static_cast<std::int8_t>(byte()));
        const auto dy = static_cast<float>(static_cast<std::int8_t>(byte()));
        s.pointer_drag({}, x, y, dx, dy);
      } else if (op == 8) {
        last_ = "extend";
        const std::size_t line = byte() % 8, col = byte() % 12;
        s.extend_selection_to(line, col);
      } else {
        last_ = "clipboard and cursor";
        mem.text = text(byte() % 12);
        if (byte() % 2) {
          const std::size_t line = byte() % 8, col = byte() % 12;
          s.add_cursor_at(line, col);
        }
      }
      if (result == st::EditorState::kEdited) ++edits;
      check(s, version0 + edits);
    }
    // Undo everything: the text it started from.
    while (ok_ && s.apply_key(key_event(en::Caracter{"z"}, {false, true, false, false}, std::nullopt)) == 0) {
    }
    if (ok_ && s.text() != start) report("undoing everything does not give the starting text");
  }

 private:
  std::uint8_t byte() { return pos_ < n_ ? p_[pos_++] : 0; }

  std::string text(std::size_t len) {
    static const std::string_view pieces[] = {"a",  "b",  "z", " ", "\t", "\n", "\r\n", "\r", "\f",
                                              "\u2028", "\u0085", "é", "😀", "(", ")", "[", "]", "{",
                                              "}",  "\"", "'", "`", "_",  "1",  "/",    {"\0", 1}, "\x1b",
                                              "\x7f", "\u0090", "  "};
    constexpr std::size_t kPieces = sizeof(pieces) / sizeof(pieces[0]);
    std::string out;
    for (std::size_t i = 0; i < len; ++i) out += pieces[byte() % kPieces];
    return out;
  }

  static en::KeyEvent key_event(en::Tecla k, en::Modifiers m, std::optional<std::string> t) {
    return en::KeyEvent{std::move(k), std::move(t), m, false, false};
  }

  en::KeyEvent key() {
    const std::uint8_t kind = byte();
    const std::uint8_t bits = byte();
    en::Modifiers m{(bits & 1) != 0, (bits & 6) == 2, (bits & 8) != 0, (bits & 6) == 4};
    en::KeyEvent e;
    if (kind % 3 == 0) {
      const auto k = static_cast<en::TeclaNombrada>(byte() % 33);
      e = key_event(en::Nombrada{k}, m, bits & 16 ? std::optional<std::string>(text(1)) : std::nullopt);
    } else {
      std::string t = text(1 + (bits >> 6));
      static const char* const command_keys[] = {"a", "c", "d", "v", "x", "y", "z", "/", "Z", "V", "q", "ab"};
      std::string k = m.ctrl || m.meta ? command_keys[byte() % 12] : t;
      e = key_event(en::Caracter{k}, m, std::move(t));
    }
    e.released = (bits & 32) != 0 && kind % 7 == 0;
    return e;
  }

  en::ImeEvent ime() {
    switch (byte() % 4) {
      case 0: return en::ImeEnabled{};
      case 1: return en::ImePreedit{text(byte() % 3), std::nullopt};
      case 2: return en::ImeCommit{text(byte() % 4)};
      default: return en::ImeDisabled{};
    }
  }

  int mem_or_null(st::EditorState& s, vistral_widget_text_editor_core::clipboard::MemClipboard& mem,
                  const en::KeyEvent& e) {
    return byte() % 4 == 0 ? s.apply_key(e) : s.apply_key_with_clipboard(e, mem);
  }

  static std::string describe(const en::KeyEvent& e) {
    std::string d = "key ";
    if (const auto* n = std::get_if<en::Nombrada>(&e.key)) {
      d += "named " + std::to_string(static_cast<int>(n->tecla));
    } else {
      d += "\"" + std::get<en::Caracter>(e.key).texto + "\"";
    }
    d += std::string(" mods ") + (e.modifiers.shift ? "s" : "") + (e.modifiers.ctrl ? "c" : "") +
         (e.modifiers.alt ? "a" : "") + (e.modifiers.meta ? "m" : "") + (e.released ? " released" : "");
    if (e.text) d += " text \"" + *e.text + "\"";
    return d;
  }

  void report(const std::string& what) {
    ok_ = false;
    (*fail_)(what + " (after " + last_ + ")");
  }

  void check(const st::EditorState& s, std::uint64_t want_version) {
    auto inside = [&](st::Pos p) {
      return p.line < s.buffer.len_lines() && p.col <= s.buffer.line_len_without_break(p.line);
    };
    for (const st::Cursor& c : s.all_cursors()) {
      if (!inside(c.caret) || (c.anchor && !inside(*c.anchor))) {
        report("a caret or anchor outside the text at byte " + std::to_string(pos_));
        return;
      }
    }
    if (s.version != want_version) {
      report("the version is " + std::to_string(s.version) + ", not " + std::to_string(want_version));
      return;
    }
    if (s.options.single_line) {
      const std::string t = s.text();
      for (std::size_t i = 0; i < t.size(); ++i) {
        const auto u = static_cast<unsigned char>(t[i]);
        const auto next = i + 1 < t.size() ? static_cast<unsigned char>(t[i + 1]) : 0;
        const bool c1 = u == 0xC2 && next >= 0x80 && next <= 0x9F;  // U+0080..U+009F, NEL among them
        const bool ls_ps = u == 0xE2 && next == 0x80 && i + 2 < t.size() && (static_cast<unsigned char>(t[i + 2]) & 0xFE) == 0xA8;
        if (u < 0x20 || u == 0x7F || c1 || ls_ps) {
          report("a break or control character in a single-line field at byte " + std::to_string(pos_) + ": \"" + t + "\"");
          return;
        }
      }
    }
  }

  const std::uint8_t* p_;
  std::size_t n_;
  std::size_t pos_ = 0;
  bool ok_ = true;
  std::string last_ = "the start";
  const std::function<void(const std::string&)>* fail_ = nullptr;
};

}  // namespace editor_test
