#pragma once
// The tree-sitter side of the highlighter: the per-thread parser pool and tree cache, parser
// creation, the highlight walk, and the seams the tests use.
#include <tree_sitter/api.h>

#include <array>
#include <memory>
#include <optional>
#include <string_view>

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
// The tree last parsed on this thread for each language, for documents-less highlighting.
struct TreeCache {
  std::array<TreePtr, kLanguageCount> trees;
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

}  // namespace vistral_widget_text_editor_core::highlight::detail
