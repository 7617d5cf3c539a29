#pragma once
// The text of an editor: a rope with clamping access. Every position a caller passes is brought
// into range, so no argument can make an operation fail. Text that is not valid UTF-8 is decoded
// lossily on the way in (each bad sequence becomes U+FFFD).
#include <cstddef>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <string_view>
#include <utility>
#include <vector>

#include "vistral_widget_text_editor_core/nucleo.hpp"
#include "vistral_widget_text_editor_core/pos.hpp"

namespace vistral_widget_text_editor_core::buffer {

struct WordPrefix {
  std::size_t start_col = 0;
  std::string text;
  friend bool operator==(const WordPrefix&, const WordPrefix&) = default;
};

class Buffer {
 public:
  Buffer() = default;
  // A buffer over this rope (tests give one with small leaves).
  explicit Buffer(nucleo::Nucleo rope) : rope_(std::move(rope)) {}
  static Buffer from_str(std::string_view text);
  // A file's text, read and cut into the rope's leaves in one pass: a large file is never held
  // whole beside its rope. The file is opened as one from outside (never waiting on it; anything
  // but a regular file refused), and bad UTF-8 is decoded lossily as by from_str.
  static std::expected<Buffer, std::error_code> from_file(const std::filesystem::path& path);
  // The same from an open descriptor, read to its end `block` bytes at a time, into leaves of at
  // most `leaf_max` bytes (tests give small sizes, so that characters and CR LF pairs straddle
  // reads and leaves).
  static constexpr std::size_t kReadBlock = 128 * 1024;
  static std::expected<Buffer, std::error_code> from_fd(int fd, std::size_t block = kReadBlock,
                                                        std::size_t leaf_max = nucleo::Nucleo::kMaxLeafBytes);

  void set_text(std::string_view text);
  void replace_all(std::string_view text) { set_text(text); }

  std::string text() const { return rope_.text(); }
  // Characters [min(start, len), max(min(end, len), that)).
  std::string slice(std::size_t start, std::size_t end) const;
  // The line with its break; empty past the last line.
  std::string line(std::size_t line) const;
  std::optional<char32_t> char_at(std::size_t offset) const;
  void insert(std::size_t offset, std::string_view text);
  // Removes [start, min(end, len)); nothing when start is not below that end.
  void erase(std::size_t start, std::size_t end);

  std::size_t len_chars() const { return rope_.len_chars(); }
  std::size_t len_bytes() const { return rope_.len_bytes(); }
  std::size_t len_lines() const { return rope_.len_lines(); }
  bool is_empty() const { return rope_.len_chars() == 0; }
  // Line lengths count every character but a final line feed: the CR of CR LF counts, and so does
  // any other break character.
  std::vector<std::size_t> line_lens() const { return rope_.line_lens(); }
  std::size_t line_len_chars(std::size_t line) const;
  // A line's length without its whole break; carets never go past it. 0 past the last line.
  std::size_t line_len_without_break(std::size_t line) const;

  std::size_t char_to_byte(std::size_t offset) const;
  std::size_t char_to_line(std::size_t offset) const;
  std::size_t line_to_byte(std::size_t line) const;
  Pos offset_to_pos(std::size_t offset) const;
  std::size_t pos_to_offset(std::size_t line, std::size_t col) const;
  std::size_t pos_to_offset(Pos p) const { return pos_to_offset(p.line, p.col); }
  // The run of word characters (letters, numbers, "_") that ends at the column.
  WordPrefix current_word_prefix(std::size_t line, std::size_t col) const;

  // The rope itself, for callers that clamp their own positions.
  nucleo::Nucleo& rope() { return rope_; }
  const nucleo::Nucleo& rope() const { return rope_; }

 private:
  nucleo::Nucleo rope_;
};

// Word characters of the editing core: Unicode letters and numbers, and the underscore.
bool is_word_char(char32_t c);

}  // namespace vistral_widget_text_editor_core::buffer
