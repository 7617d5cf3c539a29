#pragma once
// Character access by offset for scans that walk a short way from a point (word moves, word and
// bracket searches): characters are fetched from the rope in blocks, so a walk costs one lookup per
// block instead of one per character, and never copies the whole text.
#include <cstddef>
#include <string>

#include "base/unicode.hpp"
#include "vistral_widget_text_editor_core/buffer.hpp"

namespace vistral_widget_text_editor_core::detail {

class CharWindow {
 public:
  explicit CharWindow(const buffer::Buffer& b) : b_(b), n_(b.len_chars()) {}
  std::size_t size() const { return n_; }
  // The character at offset i (< size()).
  char32_t at(std::size_t i) {
    if (i < start_ || i >= start_ + chars_.size()) load(i);
    return chars_[i - start_];
  }

 private:
  static constexpr std::size_t kBlock = 256;
  void load(std::size_t i) {
    start_ = i / kBlock * kBlock;
    chars_ = base::to_u32(b_.rope().slice(start_, std::min(start_ + kBlock, n_)));
  }
  const buffer::Buffer& b_;
  std::size_t n_;
  std::size_t start_ = 0;
  std::u32string chars_;
};

}  // namespace vistral_widget_text_editor_core::detail
