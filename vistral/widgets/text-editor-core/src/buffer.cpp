#include "vistral_widget_text_editor_core/buffer.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "base/fs.hpp"
#include "base/unicode.hpp"
#include "utf8_scan.hpp"

namespace vistral_widget_text_editor_core::buffer {

namespace {
// Text from outside is decoded lossily, so the rope's counts always agree with its bytes.
std::string_view checked(std::string_view text, std::string& holder) {
  if (detail::valid_utf8(text)) return text;
  holder = base::from_utf8_lossy(text);
  return holder;
}
}  // namespace

bool is_word_char(char32_t c) { return c == U'_' || base::is_alphanumeric(c); }

Buffer Buffer::from_str(std::string_view text) {
  Buffer b;
  b.set_text(text);
  return b;
}

namespace {
// Bytes at the end of a read that may begin a character the next read completes: from the last
// byte that is not a continuation byte, when it leads a sequence. A decoder always stands at a
// sequence's start on such a byte, so decoding on both sides of the cut gives what decoding the
// whole would.
std::size_t unfinished_tail(const char* p, std::size_t n) {
  for (std::size_t k = 1; k <= 3 && k <= n; ++k) {
    const auto b = static_cast<unsigned char>(p[n - k]);
    if ((b & 0xC0) == 0x80) continue;
    return b >= 0xC0 ? k : 0;
  }
  return 0;
}
}  // namespace

std::expected<Buffer, std::error_code> Buffer::from_file(const std::filesystem::path& path) {
  auto file = base::open_for_reading(path, base::kNoSizeLimit);
  if (!file) return std::unexpected(file.error());
  return from_fd(file->fd.get());
}

std::expected<Buffer, std::error_code> Buffer::from_fd(int fd, std::size_t block, std::size_t leaf_max) {
  block = std::max<std::size_t>(block, 1);
  struct stat st {};
  const std::size_t hint =
      ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) ? static_cast<std::size_t>(st.st_size) : std::size_t{0};
  nucleo::Nucleo::Builder builder(hint, leaf_max);
  // Read after what the builder left at the front (at most a leaf and a cut-short character), so
  // the text goes from this buffer straight into leaves.
  std::string room;
  room.resize_and_overwrite(block + leaf_max + 8, [](char*, std::size_t n) { return n; });
  std::string fixed;
  std::size_t carried = 0;
  std::size_t checked = 0;  // the front of the carried bytes: whole characters already found valid
  for (;;) {
    const ssize_t got = ::read(fd, room.data() + carried, block);
    if (got < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(std::error_code(errno, std::system_category()));
    }
    const std::size_t have = carried + static_cast<std::size_t>(got);
    const std::size_t keep = got == 0 ? 0 : unfinished_tail(room.data(), have);
    const std::string_view piece(room.data(), have - keep);
    std::size_t used = piece.size();
    if (detail::valid_utf8(piece.substr(checked))) {
      if (got == 0) {
        builder.append(piece);
      } else {
        used = builder.append_leaves(piece);
      }
    } else {
      fixed = base::from_utf8_lossy(piece);
      builder.append(fixed);
    }
    if (got == 0) break;
    carried = have - used;
    checked = piece.size() - used;
    std::memmove(room.data(), room.data() + used, carried);
  }
  Buffer b;
  b.rope_ = builder.finish();
  return b;
}

void Buffer::set_text(std::string_view text) {
  std::string holder;
  const std::string_view t = checked(text, holder);
  rope_.build(t);
}

std::string Buffer::slice(std::size_t start, std::size_t end) const {
  const std::size_t n = len_chars();
  const std::size_t s = std::min(start, n);
  const std::size_t e = std::max(std::min(end, n), s);
  return rope_.slice(s, e);
}

std::string Buffer::line(std::size_t line) const {
  return line < len_lines() ? rope_.line_string(line) : std::string();
}

std::optional<char32_t> Buffer::char_at(std::size_t offset) const {
  if (offset >= len_chars()) return std::nullopt;
  return rope_.char_at(offset);
}

void Buffer::insert(std::size_t offset, std::string_view text) {
  std::string holder;
  rope_.insert_valid(std::min(offset, len_chars()), checked(text, holder));
}

void Buffer::erase(std::size_t start, std::size_t end) {
  const std::size_t e = std::min(end, len_chars());
  if (start < e) rope_.remove(start, e);
}

std::size_t Buffer::line_len_chars(std::size_t line) const {
  return line < len_lines() ? rope_.line_len_chars(line) : 0;
}

std::size_t Buffer::line_len_without_break(std::size_t line) const {
  return line < len_lines() ? rope_.line_len_without_break(line) : 0;
}

std::size_t Buffer::char_to_byte(std::size_t offset) const { return rope_.char_to_byte(std::min(offset, len_chars())); }

std::size_t Buffer::char_to_line(std::size_t offset) const { return rope_.char_to_line(std::min(offset, len_chars())); }

std::size_t Buffer::line_to_byte(std::size_t line) const { return rope_.line_to_byte(std::min(line, len_lines())); }

Pos Buffer::offset_to_pos(std::size_t offset) const {
  return rope_.char_to_pos(std::min(offset, len_chars()));
}

std::size_t Buffer::pos_to_offset(std::size_t line, std::size_t col) const {
  const auto span = rope_.line_span(std::min(line, len_lines() - 1));
  return span.start + std::min(col, span.ends_lf ? span.len - 1 : span.len);
}

WordPrefix Buffer::current_word_prefix(std::size_t line, std::size_t col) const {
  std::u32string chars = base::to_u32(this->line(line));
  std::erase(chars, U'\n');
  const std::size_t n = std::min(col, chars.size());
  std::size_t start = n;
  while (start > 0 && is_word_char(chars[start - 1])) --start;
  return {start, base::to_utf8(std::u32string_view(chars).substr(start, n - start))};
}

}  // namespace vistral_widget_text_editor_core::buffer
