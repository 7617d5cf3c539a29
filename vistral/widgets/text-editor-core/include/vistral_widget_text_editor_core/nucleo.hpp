#pragma once
// The rope beneath every buffer: a B-tree whose leaves hold pieces of UTF-8 text and whose inner
// nodes keep, per child, the byte, character and line-break counts of the child's subtree. Lookups
// by character, byte or line and edits descend once, so they cost time logarithmic in the text.
//
// Line breaks: LF, CR LF (one break), a lone CR, VT, FF, U+0085, U+2028 and U+2029. The two halves
// of a CR LF pair are always kept in one leaf, so every leaf's counts are exact on their own.
//
// Unlike Buffer, this layer does not clamp: an index out of range, a range whose end precedes its
// start or text that is not UTF-8 is a caller's bug and stops the program with a message naming
// the operation.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vistral_widget_text_editor_core/pos.hpp"

namespace vistral_widget_text_editor_core::buffer {
class Buffer;
}

namespace vistral_widget_text_editor_core::buffer::nucleo {

namespace detail {
struct Node;
struct Finger;
}  // namespace detail

class Nucleo {
 public:
  // Bytes a leaf holds at most.
  static constexpr std::size_t kMaxLeafBytes = 1016;

  Nucleo();
  static Nucleo from_str(std::string_view utf8);
  Nucleo(const Nucleo& other);
  Nucleo& operator=(const Nucleo& other);
  Nucleo(Nucleo&& other) noexcept;
  Nucleo& operator=(Nucleo&& other) noexcept;
  ~Nucleo();

  std::string text() const;
  // Characters [start, end).
  std::string slice(std::size_t start, std::size_t end) const;
  // Line `line` with its break.
  std::string line_string(std::size_t line) const;
  // Lines [first, last) with their breaks (last may equal len_lines()).
  std::string lines_string(std::size_t first, std::size_t last) const;
  void insert(std::size_t char_idx, std::string_view utf8);
  // Removes characters [start, end).
  void remove(std::size_t start, std::size_t end);
  char32_t char_at(std::size_t char_idx) const;

  std::size_t len_bytes() const { return bytes_; }
  std::size_t len_chars() const { return chars_; }
  std::size_t len_lines() const { return breaks_ + 1; }
  // Every line's length: its characters, less one when the last is a line feed.
  std::vector<std::size_t> line_lens() const;
  std::size_t line_len_chars(std::size_t line) const;
  // The line's characters without its whole break (CR LF counts as two).
  std::size_t line_len_without_break(std::size_t line) const;

  std::size_t char_to_byte(std::size_t char_idx) const;
  std::size_t char_to_line(std::size_t char_idx) const;
  // Start of a line; line == len_lines() gives the end of the text.
  std::size_t line_to_byte(std::size_t line) const;
  std::size_t line_to_char(std::size_t line) const;

  // Beyond the list above, two lookups that answer in one descent where the line lies in one leaf.
  // The (line, column) of a character:
  Pos char_to_pos(std::size_t char_idx) const;
  // Where a line starts, its characters with the break, the break's own characters (CR LF: 2, the
  // last line: 0) and whether its last character is a line feed.
  struct LineSpan {
    std::size_t start = 0;
    std::size_t len = 0;
    std::size_t break_chars = 0;
    bool ends_lf = false;
  };
  LineSpan line_span(std::size_t line) const;
  // Where a character stands for a reader that ends lines at line feeds only (a syntax parser):
  // its byte, the line feeds before it and the bytes since the last of them.
  struct LfPoint {
    std::size_t byte = 0;
    std::size_t row = 0;
    std::size_t column = 0;
  };
  LfPoint lf_point(std::size_t char_idx) const;
  std::size_t len_lfs() const { return lfs_; }

  // The text's pieces in order, without copying. The rope must not change while one is in use.
  class Chunks {
   public:
    std::optional<std::string_view> next();

   private:
    friend class Nucleo;
    static constexpr int kMaxDepth = 40;
    const detail::Node* nodes_[kMaxDepth] = {};
    std::uint8_t index_[kMaxDepth] = {};
    int depth_ = -1;  // -1: exhausted
    int height_ = 0;
  };
  Chunks chunks() const;

  // The lines in order, each with its break. The rope must not change while one is in use.
  class Lines {
   public:
    std::optional<std::string> next();

   private:
    friend class Nucleo;
    Chunks chunks_;
    std::string_view piece_;
    bool done_ = false;
  };
  Lines lines() const;

  // Builds a rope from text handed over piece by piece as it is read, cutting leaves as the pieces
  // come, so a large file is never held whole beside its rope. The pieces together must be valid
  // UTF-8; one may end inside a character or between the CR and the LF of a pair.
  class Builder {
   public:
    // `size_hint`: the bytes expected, to size the list of leaves once (0: unknown).
    explicit Builder(std::size_t size_hint = 0, std::size_t leaf_max = kMaxLeafBytes);
    Builder(const Builder&) = delete;
    Builder& operator=(const Builder&) = delete;
    ~Builder();
    void append(std::string_view piece);
    // As append, but the bytes that would wait for more text stay with the caller, who hands them
    // in again at the front of the next piece (so a reader keeps them in its own buffer and they
    // are not copied aside); returns the bytes used. Once text from an append waits, the whole
    // piece is used as by append. The last piece goes through append.
    std::size_t append_leaves(std::string_view piece);
    // The rope of everything appended; the builder is empty afterwards.
    Nucleo finish();

   private:
    struct State;
    std::unique_ptr<State> s_;
  };

  // Test support. `check` walks the whole tree: every count is the sum of its children's, every
  // leaf lies at the same depth, nodes are within their fill bounds and no CR LF pair is split
  // across leaves; it returns the first fault found.
  std::optional<std::string> check() const;
  int height() const { return height_; }
  // A rope whose leaves hold at most `max_leaf_bytes` (from 32 up to the normal size), so that
  // small texts span many leaves and levels.
  static Nucleo with_leaf_limit(std::size_t max_leaf_bytes);

 private:
  friend class vistral_widget_text_editor_core::buffer::Buffer;
  struct Totals {
    std::size_t bytes = 0, chars = 0, breaks = 0, lfs = 0;
  };
  // For callers that have checked the text already.
  static Nucleo from_valid(std::string_view utf8, std::size_t leaf_max);
  void insert_valid(std::size_t char_idx, std::string_view utf8);
  void build(std::string_view utf8);
  // Makes the leaves (in text order) the whole tree; defined and used in the implementation only.
  template <class Leaves>
  void adopt_leaves(Leaves& leaves);
  void clear();
  bool try_insert_fast(std::size_t c, std::string_view t, const Totals& tc);
  bool try_remove_fast(std::size_t a, std::size_t b);
  void insert_general(std::size_t c, std::string_view t, const Totals& tc);
  void remove_general(std::size_t a, std::size_t b);
  void fix_seam(std::size_t c);
  void locate(std::size_t c, bool left_bias);

  detail::Node* root_ = nullptr;
  std::size_t bytes_ = 0, chars_ = 0, breaks_ = 0, lfs_ = 0;
  int height_ = 0;  // 0: the root is a leaf
  std::size_t leaf_max_;
  std::uint64_t generation_ = 1;  // changes whenever the tree's shape does
  std::unique_ptr<detail::Finger> finger_;
};

}  // namespace vistral_widget_text_editor_core::buffer::nucleo
