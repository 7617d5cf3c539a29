// Rust and Python through tree-sitter: parsing (incremental where a tree and its edits are at
// hand), the walk that turns leaves into spans, and documents' own trees.
#include "highlight_ts.hpp"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <utility>
#include <vector>

#include "highlight_dispatch.hpp"
#include "highlight_lines.hpp"

extern "C" const TSLanguage* tree_sitter_rust(void);
extern "C" const TSLanguage* tree_sitter_python(void);

namespace vistral_widget_text_editor_core::highlight {

namespace detail {

// One pool and one cache per thread, since a tree-sitter parser can't serve two threads at once.
// As a result, edits passed to apply_pending_edits help only a later highlight on the same thread.
thread_local ParserPool PARSER_POOL;
thread_local TreeCache TREE_CACHE;

namespace {

// Counts the parses in highlight_treesitter that reused a cached tree on this thread;
// highlight_document does not add to it.
thread_local std::uint64_t incremental = 0;

// Past this many kept stretches a cached tree is dropped: a fresh parse costs less than
// following so many scattered edits.
constexpr std::size_t kMaxKept = 4096;

// Shared by all threads, hence atomic. Null selects the built-in grammars.
std::atomic<GrammarSource> grammar_source{nullptr};

const TSLanguage* builtin_grammar(Language lang) {
  switch (lang) {
    case Language::Rust: return tree_sitter_rust();
    case Language::Python: return tree_sitter_python();
    default: return nullptr;
  }
}

std::size_t index(Language lang) { return static_cast<std::size_t>(lang) % kLanguageCount; }

// Tree-sitter holds byte offsets in 32 bits, so longer texts are not parsed.
constexpr std::size_t kMaxParseBytes = std::numeric_limits<std::uint32_t>::max();

// Byte ranges, closed at both ends so that a zero-width range still touches what lies at it.
class Ranges {
 public:
  static Ranges everything() {
    Ranges r;
    r.all_ = true;
    return r;
  }
  // A reversed pair becomes a zero-width range at its low end.
  void add(std::size_t lo, std::size_t hi) { v_.emplace_back(lo, std::max(lo, hi)); }
  // Must run after the last add and before hits, whose binary search needs sorted, separate
  // ranges. Ranges that merely touch are joined: 0-4, 4-9 and 12-15 become 0-9 and 12-15.
  void normalize() {
    std::sort(v_.begin(), v_.end());
    std::vector<std::pair<std::size_t, std::size_t>> merged;
    for (const auto& r : v_) {
      if (!merged.empty() && r.first <= merged.back().second) {
        merged.back().second = std::max(merged.back().second, r.second);
      } else {
        merged.push_back(r);
      }
    }
    v_ = std::move(merged);
  }
  bool hits(std::size_t a, std::size_t b) const {
    if (all_) return true;
    // Finds the first range ending at or after a; the query touches something exactly when that
    // range starts at or before b. With 0-9 and 12-15, the query 9-10 hits and 10-11 does not.
    const auto it = std::lower_bound(v_.begin(), v_.end(), a, [](const auto& r, std::size_t x) { return r.second < x; });
    return it != v_.end() && it->first <= b;
  }

 private:
  std::vector<std::pair<std::size_t, std::size_t>> v_;
  bool all_ = false;
};

// Nodes coloured whole, their children not visited: the 0.23 grammars keep comment bodies, raw
// string delimiters and the text around escapes in hidden or inner nodes that leaves never show.
std::optional<SpanKind> whole_node(Language lang, std::string_view type) {
  if (lang == Language::Rust) {
    if (type == "line_comment" || type == "block_comment") return SpanKind::Comment;
    if (type == "raw_string_literal") return SpanKind::String;
  } else if (lang == Language::Python && type == "string_content") {
    return SpanKind::String;
  }
  return std::nullopt;
}

bool char_boundary(std::string_view text, std::size_t b) {
  return b >= text.size() || (static_cast<unsigned char>(text[b]) & 0xC0) != 0x80;
}

// Walks the tree and adds the spans of every leaf (and whole node) that touches `want` to the
// lines marked in `lines` (all lines when null).
void walk(TSNode root, std::string_view text, const LineTable& lt, Language lang, Classifier classify,
          const Ranges& want, const std::vector<char>* lines, HighlightResult& raw) {
  const std::size_t n = text.size();
  auto emit = [&](std::size_t a, std::size_t b, SpanKind k) {
    if (b <= a) return;
    const std::size_t la = lt.line_of(a), lb = lt.line_of(b);
    for (std::size_t l = la; l <= lb; ++l) {
      if (lines && !(*lines)[l]) continue;
      const std::size_t s = l == la ? lt.column(l, a) : 0;
      const std::size_t e = l == lb ? lt.column(l, b) : lt.chars(l);
      if (s < e) raw[l].push_back({s, e, k});
    }
  };
  TSTreeCursor cur = ts_tree_cursor_new(root);
  // Pushed on each step down and popped on each step up, so the last entry is the current node's
  // parent. It holds bare pointers, which works because the grammar owns the kind names.
  std::vector<const char*> parents;  // kinds of the current node's ancestors
  for (;;) {
    const TSNode node = ts_tree_cursor_current_node(&cur);
    const std::size_t a = std::min<std::size_t>(ts_node_start_byte(node), n);
    const std::size_t b = std::min<std::size_t>(ts_node_end_byte(node), n);
    // A node that misses the wanted ranges is passed over with its whole subtree, which is what
    // makes a partial walk cheap.
    if (want.hits(std::min(a, b), b)) {
      const char* type = ts_node_type(node);
      if (const auto whole = whole_node(lang, type)) {
        emit(a, b, *whole);
      } else if (ts_node_child_count(node) == 0) {
        const std::string_view parent = parents.empty() ? std::string_view() : parents.back();
        const char* field = ts_tree_cursor_current_field_name(&cur);
        // A node whose ends cut through a character is classified with empty text, which the
        // capital-letter test answers with false.
        const std::string_view leaf =
            a <= b && char_boundary(text, a) && char_boundary(text, b) ? text.substr(a, b - a) : std::string_view();
        const auto kind = classify(type, parent, field ? std::optional<std::string_view>(field) : std::nullopt, leaf);
        if (kind) emit(a, b, *kind);
      } else if (ts_tree_cursor_goto_first_child(&cur)) {
        parents.push_back(type);
        continue;
      }
    }
    // Climbs until some ancestor has a next sibling. Failing to climb means the cursor is back at
    // the root and the walk is done.
    while (!ts_tree_cursor_goto_next_sibling(&cur)) {
      if (!ts_tree_cursor_goto_parent(&cur)) {
        ts_tree_cursor_delete(&cur);
        return;
      }
      parents.pop_back();
    }
  }
}

void finish_line(std::vector<Span>& spans, std::size_t len) {
  // fill_gaps needs spans ordered by start. Leaves normally arrive in that order, so the sort is
  // skipped then; being stable, it lets the span emitted first win among equal starts.
  if (!std::is_sorted(spans.begin(), spans.end(), [](const Span& x, const Span& y) { return x.start < y.start; }))
    std::stable_sort(spans.begin(), spans.end(), [](const Span& x, const Span& y) { return x.start < y.start; });
  spans = fill_gaps(spans, len);
}

TSInputEdit to_ts(const InputEdit& e) {
  auto u32 = [](std::size_t v) { return static_cast<std::uint32_t>(std::min(v, kMaxParseBytes)); };
  auto pt = [&](const Point& p) { return TSPoint{u32(p.row), u32(p.column)}; };
  return {u32(e.start_byte), u32(e.old_end_byte), u32(e.new_end_byte), pt(e.start_point), pt(e.old_end_point),
          pt(e.new_end_point)};
}

// Whether the edits, applied in order to a text of `from` bytes, are each in range and leave
// `to` bytes.
bool edits_lead_to(std::span<const InputEdit> edits, std::size_t from, std::size_t to) {
  std::size_t len = from;
  for (const InputEdit& e : edits) {
    // Tested before the subtractions below, which are unsigned and would wrap on reversed or
    // overlong ranges.
    if (e.start_byte > e.old_end_byte || e.start_byte > e.new_end_byte || e.old_end_byte > len) return false;
    const std::size_t added = e.new_end_byte - e.start_byte;
    if (added > kMaxParseBytes) return false;
    len = len - (e.old_end_byte - e.start_byte) + added;
    if (len > kMaxParseBytes) return false;
  }
  return len == to;
}

}  // namespace

// Parsers are made on first use and kept. If no grammar can be loaded, a parser without a language
// is kept instead: its parses return null, and the callers then fall back to plain lines without
// retrying the grammar each time.
TSParser* ParserPool::get(Language lang) {
  ParserPtr& p = parsers[index(lang)];
  if (!p) {
    p = make_ts_parser(lang);
    if (!p) p.reset(ts_parser_new());
  }
  return p.get();
}

// Null means that the language has no grammar or that tree-sitter refused it, as it does when the
// grammar's ABI version doesn't fit the library.
ParserPtr make_ts_parser(Language lang) {
  const GrammarSource source = grammar_source.load();
  const TSLanguage* grammar = source ? source(lang) : builtin_grammar(lang);
  if (!grammar) return nullptr;
  ParserPtr p(ts_parser_new());
  if (!ts_parser_set_language(p.get(), grammar)) return nullptr;
  return p;
}

// Any language but Python gets the Rust classifier, so callers must have narrowed the language to
// these two first.
Classifier classifier_of(Language lang) { return lang == Language::Python ? python_kind : rust_kind; }

void CachedTree::reset() {
  tree.reset();
  text.clear();
  kept.clear();
  length = 0;
}

void CachedTree::store(TreePtr parsed, std::string_view source) {
  tree = std::move(parsed);
  text.assign(source);
  // Right after a parse, the whole text is one stretch lying at the same place in both texts.
  kept.assign(1, Kept{0, 0, source.size()});
  length = source.size();
}

// Needs a tree, and edits in the order they were made, each in the coordinates left by the one
// before. Follows which stretches of the parsed text survive and where they now lie. With 10
// bytes, replacing 3-5 by 4 bytes leaves 3 bytes at 0 and 5 bytes at 7 that came from 5; the
// length becomes 12. On a bad edit the tree is dropped, so the next highlight parses afresh.
bool CachedTree::edit(std::span<const InputEdit> edits) {
  std::vector<Kept> next;
  for (const InputEdit& e : edits) {
    if (e.start_byte > e.old_end_byte || e.start_byte > e.new_end_byte || e.old_end_byte > length) {
      reset();
      return false;
    }
    const std::size_t removed = e.old_end_byte - e.start_byte;
    const std::size_t added = e.new_end_byte - e.start_byte;
    if (added > kMaxParseBytes || length - removed + added > kMaxParseBytes) {
      reset();
      return false;
    }
    // What lies before the edit stays; what lies after it moves by the change in length;
    // what it replaced is gone.
    next.clear();
    for (const Kept& k : kept) {
      const std::size_t end = k.at + k.length;
      if (k.at < e.start_byte) next.push_back({k.at, k.from, std::min(end, e.start_byte) - k.at});
      if (end > e.old_end_byte) {
        const std::size_t a = std::max(k.at, e.old_end_byte);
        next.push_back({a - e.old_end_byte + e.new_end_byte, k.from + (a - k.at), end - a});
      }
    }
    kept.swap(next);
    length = length - removed + added;
    if (kept.size() > kMaxKept) {
      reset();
      return false;
    }
    // The tree's own positions must move along with the stretches, or the next parse would reuse
    // nodes at the wrong offsets.
    const TSInputEdit te = to_ts(e);
    ts_tree_edit(tree.get(), &te);
  }
  return true;
}

// Checks the surviving stretches byte by byte against the new text. Bytes written by edits are not
// compared, since the edited tree already marks those places for parsing again. Without edits the
// one stretch is the whole text, so only an identical text matches.
bool CachedTree::describes(std::string_view source) const {
  if (!tree || source.size() != length) return false;
  const std::string_view parsed = text;
  return std::all_of(kept.begin(), kept.end(), [&](const Kept& k) {
    return source.substr(k.at, k.length) == parsed.substr(k.from, k.length);
  });
}

HighlightResult highlight_treesitter(Language lang, std::string_view text, Classifier classify) {
  if (text.size() > kMaxParseBytes) return plain_lines(text);
  TSParser* parser = PARSER_POOL.get(lang);
  CachedTree& cached = TREE_CACHE.trees[index(lang)];
  const TSTree* previous = cached.describes(text) ? cached.tree.get() : nullptr;
  if (previous) ++incremental;
  TreePtr tree(ts_parser_parse_string(parser, previous, text.data(), static_cast<std::uint32_t>(text.size())));
  if (!tree) return plain_lines(text);
  // The node points into the tree. Moving the handle into the cache leaves the tree where it is,
  // so root stays valid for the walk below.
  const TSNode root = ts_tree_root_node(tree.get());
  cached.store(std::move(tree), text);
  const LineTable lt(text);
  HighlightResult out(lt.size());
  walk(root, text, lt, lang, classify, Ranges::everything(), nullptr, out);
  for (std::size_t l = 0; l < out.size(); ++l) finish_line(out[l], lt.chars(l));
  return out;
}

// Parsers already made keep their old grammar until reset_parser_pool runs, and that clears only
// the calling thread's pool.
void set_grammar_source(GrammarSource source) { grammar_source.store(source); }
void reset_parser_pool() {
  for (auto& p : PARSER_POOL.parsers) p.reset();
}
// The cache keeps ownership; the pointer is good only until this thread next stores or resets the
// tree for that language.
const TSTree* cached_tree(Language lang) { return TREE_CACHE.trees[index(lang)].tree.get(); }
std::uint64_t incremental_parses() { return incremental; }

}  // namespace detail

void apply_pending_edits(Language lang, std::span<const InputEdit> edits) {
  if (edits.empty()) return;
  detail::CachedTree& cached = detail::TREE_CACHE.trees[detail::index(lang)];
  if (!cached.tree) return;
  cached.edit(edits);
}

void invalidate_tree_cache(Language lang) { detail::TREE_CACHE.trees[detail::index(lang)].reset(); }

// --- documents -----------------------------------------------------------------------------------

struct DocumentTree::Impl {
  detail::TreePtr tree;
  Language lang = Language::Text;
  std::size_t bytes = 0;  // the parsed text's length
  // Shared between copies of the document and with callers, so it is const and gets replaced
  // rather than changed.
  std::shared_ptr<const HighlightResult> last;
  // The parsed text's lines: start, where the break begins, end.
  std::vector<std::size_t> starts, content_ends, ends;

  Impl() = default;
  Impl(const Impl& o)
      : tree(o.tree ? ts_tree_copy(o.tree.get()) : nullptr),
        lang(o.lang),
        bytes(o.bytes),
        last(o.last),
        starts(o.starts),
        content_ends(o.content_ends),
        ends(o.ends) {}
  void clear() {
    tree.reset();
    last.reset();
    starts.clear();
    content_ends.clear();
    ends.clear();
    bytes = 0;
  }
};

DocumentTree::DocumentTree() : impl_(std::make_unique<Impl>()) {}
DocumentTree::DocumentTree(const DocumentTree& other) : impl_(std::make_unique<Impl>(*other.impl_)) {}
DocumentTree& DocumentTree::operator=(const DocumentTree& other) {
  if (this != &other) impl_ = std::make_unique<Impl>(*other.impl_);
  return *this;
}
// The source receives the new empty Impl, so it can still be used after the move.
DocumentTree::DocumentTree(DocumentTree&& other) noexcept : impl_(std::make_unique<Impl>()) {
  std::swap(impl_, other.impl_);
}
DocumentTree& DocumentTree::operator=(DocumentTree&& other) noexcept {
  // The source ends up holding the target's former tree rather than becoming empty.
  std::swap(impl_, other.impl_);
  return *this;
}
DocumentTree::~DocumentTree() = default;

bool DocumentTree::empty() const { return !impl_->tree; }
std::optional<Language> DocumentTree::language() const {
  return impl_->tree ? std::optional<Language>(impl_->lang) : std::nullopt;
}
void DocumentTree::reset() { impl_->clear(); }

std::shared_ptr<const HighlightResult> Highlighter::highlight_document(DocumentTree& doc, Language lang,
                                                                       std::string_view text,
                                                                       std::span<const InputEdit> edits, bool stale) {
  using namespace detail;
  count_run();
  DocumentTree::Impl& d = *doc.impl_;
  if ((lang != Language::Rust && lang != Language::Python) || text.size() > kMaxParseBytes) {
    d.clear();
    return std::make_shared<const HighlightResult>(dispatch(lang, text));
  }
  // An old tree is reused only for the same language and for edits that account for the new
  // length. The contents are not compared, so the caller must pass the edits that really happened,
  // or set stale.
  const bool fresh = !d.tree || d.lang != lang || stale || !edits_lead_to(edits, d.bytes, text.size());
  if (!fresh) {
    for (const InputEdit& e : edits) {
      const TSInputEdit te = to_ts(e);
      // The old tree has to be moved to the new text's positions before the parse and also before
      // the comparison of changed ranges below.
      ts_tree_edit(d.tree.get(), &te);
    }
  }
  TreePtr tree(ts_parser_parse_string(PARSER_POOL.get(lang), fresh ? nullptr : d.tree.get(), text.data(),
                                      static_cast<std::uint32_t>(text.size())));
  if (!tree) {
    d.clear();
    return std::make_shared<const HighlightResult>(plain_lines(text));
  }

  const LineTable lt(text);
  HighlightResult out(lt.size());
  std::vector<char> dirty(lt.size(), 1);
  Ranges want = Ranges::everything();
  if (!fresh && d.last && d.last->size() == d.starts.size()) {
    // What changed, in the new text's bytes: the ranges whose syntax differs and the text the
    // edits wrote, each earlier edit's range carried through the later edits.
    Ranges changed;
    std::uint32_t count = 0;
    TSRange* ranges = ts_tree_get_changed_ranges(d.tree.get(), tree.get(), &count);
    for (std::uint32_t i = 0; i < count; ++i) changed.add(ranges[i].start_byte, ranges[i].end_byte);
    // Tree-sitter allocates this array with malloc and leaves it to the caller to free.
    std::free(ranges);
    std::vector<std::pair<std::size_t, std::size_t>> written;
    for (const InputEdit& e : edits) {
      for (auto& [lo, hi] : written) {
        // An end inside replaced text is pushed outwards to that edit's bounds, so the range can
        // only widen. A range 10-12 followed by an insertion of 3 bytes at 5 becomes 13-15.
        lo = lo < e.start_byte ? lo : lo >= e.old_end_byte ? lo - e.old_end_byte + e.new_end_byte : e.start_byte;
        hi = hi < e.start_byte ? hi : hi >= e.old_end_byte ? hi - e.old_end_byte + e.new_end_byte : e.new_end_byte;
      }
      written.emplace_back(e.start_byte, e.new_end_byte);
    }
    // The changed ranges cover only differences in structure. Renaming "foo" to "Foo" may leave
    // the tree's shape alone and still change the colour, so the written text is added as well.
    for (const auto& [lo, hi] : written) changed.add(lo, hi);
    changed.normalize();

    // A line that nothing touched keeps the spans of the old line it was.
    Ranges todo;
    for (std::size_t l = 0; l < lt.size(); ++l) {
      const std::size_t s = lt.start(l), e = lt.end(l);
      if (!changed.hits(s, e)) {
        std::size_t x = s;
        bool inside = false;
        // Walks the edits backwards to find where this line began in the old text, undoing the
        // latest first. After an insertion of 3 bytes at 5, a line starting at 13 came from 10.
        for (std::size_t i = edits.size(); i-- > 0;) {
          const InputEdit& ed = edits[i];
          if (x >= ed.new_end_byte) {
            x = x - ed.new_end_byte + ed.old_end_byte;
          } else if (x >= ed.start_byte) {
            // The line begins in text that an edit wrote, so it has no old line to copy from.
            inside = true;
            break;
          }
        }
        if (!inside) {
          const auto it = std::lower_bound(d.starts.begin(), d.starts.end(), x);
          const auto k = static_cast<std::size_t>(it - d.starts.begin());
          // The start, the content length and the length with the break must all match an old
          // line; a line that was split or joined fails this and is walked again.
          if (it != d.starts.end() && *it == x && d.content_ends[k] - x == lt.content_end(l) - s &&
              d.ends[k] - x == e - s) {
            out[l] = (*d.last)[k];
            dirty[l] = 0;
            continue;
          }
        }
      }
      todo.add(s, e);
    }
    // Whole lines are wanted, not just the changed bytes, because a redone line starts empty and
    // needs all its spans.
    todo.normalize();
    want = std::move(todo);
  }

  // A node reaching over both kept and dirty lines adds spans only to the dirty ones, so the
  // copied lines, already complete, get no duplicates.
  walk(ts_tree_root_node(tree.get()), text, lt, lang, classifier_of(lang), want, &dirty, out);
  for (std::size_t l = 0; l < out.size(); ++l) {
    if (dirty[l]) finish_line(out[l], lt.chars(l));
  }

  auto result = std::make_shared<const HighlightResult>(std::move(out));
  // The old tree is replaced only now that the changed ranges have been read from it. The line
  // tables are rewritten together with last, since the next call pairs them by line index.
  d.tree = std::move(tree);
  d.lang = lang;
  d.bytes = text.size();
  d.last = result;
  d.starts.resize(lt.size());
  d.content_ends.resize(lt.size());
  d.ends.resize(lt.size());
  for (std::size_t l = 0; l < lt.size(); ++l) {
    d.starts[l] = lt.start(l);
    d.content_ends[l] = lt.content_end(l);
    d.ends[l] = lt.end(l);
  }
  return result;
}

}  // namespace vistral_widget_text_editor_core::highlight
