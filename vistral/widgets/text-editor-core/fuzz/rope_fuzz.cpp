// libFuzzer target: the input bytes are an edit script (inserts of raw bytes, which may not be
// UTF-8, deletes, replacements) run on a buffer with small leaves and on a plain model of the text;
// any difference in the text, its counts, its lines or the tree's invariants aborts.
// Run: scripts/fuzz rope_fuzz [seconds]
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "../tests/rope_model_support.hpp"
#include "base/unicode.hpp"
#include "vistral_widget_text_editor_core/buffer.hpp"

namespace {

using text_core_test::Model;
using vistral_widget_text_editor_core::Pos;
using vistral_widget_text_editor_core::buffer::Buffer;
using vistral_widget_text_editor_core::buffer::nucleo::Nucleo;

struct Reader {
  const std::uint8_t* p;
  std::size_t n;
  std::size_t at = 0;
  bool more() const { return at < n; }
  std::uint8_t byte() { return at < n ? p[at++] : 0; }
  std::size_t num() { return static_cast<std::size_t>(byte()) | static_cast<std::size_t>(byte()) << 8; }
  std::string_view bytes(std::size_t k) {
    k = std::min(k, n - at);
    std::string_view s(reinterpret_cast<const char*>(p + at), k);
    at += k;
    return s;
  }
};

void require(bool ok) {
  if (!ok) std::abort();
}

void compare(const Buffer& b, const Model& m) {
  require(!b.rope().check());
  require(b.text() == text_core_test::to_utf8(m.text));
  const auto starts = m.line_starts();
  require(b.len_chars() == m.text.size() && b.len_lines() == starts.size());
  std::vector<std::size_t> lens;
  for (std::size_t i = 0; i < starts.size(); ++i) {
    const std::u32string l = m.line(i, starts);
    lens.push_back(Model::len_chars_rule(l));
    require(b.line_len_without_break(i) == Model::len_without_break(l, i + 1 == starts.size()));
    require(b.offset_to_pos(starts[i]) == (Pos{i, 0}));
    require(b.pos_to_offset(i, 0) == starts[i]);
  }
  require(b.line_lens() == lens);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Reader r{data, size};
  Buffer b(Nucleo::with_leaf_limit(32 + r.byte() % 64));
  Model m;
  while (r.more()) {
    const std::uint8_t op = r.byte();
    if (op < 150) {
      const std::size_t at = r.num();
      const std::string_view raw = r.bytes(op % 24);
      b.insert(at, raw);
      m.text.insert(std::min(at, m.text.size()), base::to_u32(base::from_utf8_lossy(raw)));
    } else if (op < 250) {
      const std::size_t s = r.num(), e = r.num();
      b.erase(s, e);
      if (s < std::min(e, m.text.size())) m.text.erase(s, std::min(e, m.text.size()) - s);
    } else {
      const std::string_view raw = r.bytes(r.num() % 512);
      b.set_text(raw);
      m.text = base::to_u32(base::from_utf8_lossy(raw));
    }
    compare(b, m);
  }
  return 0;
}
