#pragma once
// The tree-sitter side of the highlighter: the per-thread parser pool and tree cache, parser
// creation, the highlight walk, and the seams the tests use.
#include <tree_sitter/api.h>

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "vistral_widget_text_editor_core/highlight.hpp"

namespace vistral_widget_text_editor_core::highlight::detail {

struct ParserDelete {
  void operator()(TSParser* p) const { ts_parser_delete(p); }
};
struct TreeDelete {
  void operator()(TSTree* t) const { ts_tree_delete(t); }
};
using ParserPtr = std::unique_ptr<TSParser, ParserDelete>;
using TreePtr = std::unique_ptr<TSTree, TreeDelete>;

using Classifier = std::optional<SpanKind> (*)(std::string_view kind, std::string_view parent,
                                               std::optional<std::string_view> field, std::string_view text);

// One parser per language, made on the thread's first parse of it and kept until the thread ends.
// A language whose grammar was refused keeps a parser without one, whose parses always fail.
struct ParserPool {
  std::array<ParserPtr, kLanguageCount> parsers;
  TSParser* get(Language lang);
};
// The tree last parsed on this thread for one language, for documents-less highlighting, with
// the text it was parsed from and what the edits handed over since then left of that text. A
// later text is parsed with the tree only when it agrees with all of it: another text, or one
// the edits do not describe, is parsed afresh.
struct CachedTree {
  // A stretch of the parsed text that the edits kept: `length` bytes at `from` in the parsed
  // text, now at `at`.
  struct Kept {
    std::size_t at = 0;
    std::size_t from = 0;
    std::size_t length = 0;
  };
  TreePtr tree;
  std::string text;         // what the tree was parsed from
  std::vector<Kept> kept;   // in order of `at`
  std::size_t length = 0;   // the byte length the edits lead to

  void reset();
  void store(TreePtr parsed, std::string_view source);
  // The edits in order; false (and the tree dropped) when one does not fit the text.
  bool edit(std::span<const InputEdit> edits);
  // Whether `source` is the parsed text as the edits since changed it, as far as they tell.
  bool describes(std::string_view source) const;
};
struct TreeCache {
  std::array<CachedTree, kLanguageCount> trees;
};
extern thread_local ParserPool PARSER_POOL;
extern thread_local TreeCache TREE_CACHE;

// A parser with the grammar of "Rust" or "Python"; none for other languages or a grammar the
// parser refuses.
ParserPtr make_ts_parser(Language lang);
// The highlight of a text parsed with the thread's parser and cached tree of the language.
HighlightResult highlight_treesitter(Language lang, std::string_view text, Classifier classify);
Classifier classifier_of(Language lang);

// Test seams. The grammar new parsers get (null: the built-in ones); the thread's parsers dropped
// so that the next parse makes new ones; the cached tree of a language.
using GrammarSource = const TSLanguage* (*)(Language);
void set_grammar_source(GrammarSource source);
void reset_parser_pool();
const TSTree* cached_tree(Language lang);
// How many parses on this thread were given the cached tree as their previous tree.
std::uint64_t incremental_parses();

}  // namespace vistral_widget_text_editor_core::highlight::detail
