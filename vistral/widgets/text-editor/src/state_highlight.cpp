// The editor state's highlight cache and its find-and-replace commands.
#include "text_util.hpp"
#include "vistral_widget_text_editor/state.hpp"

namespace vistral_widget_text_editor::state {

namespace core = vistral_widget_text_editor_core;
using core::highlight::HighlightResult;
using core::highlight::Language;

std::shared_ptr<const HighlightResult> EditorState::highlighted_spans(Language lang) const {
  if (lang == Language::Text) {
    static const auto none = std::make_shared<const HighlightResult>();
    return none;
  }
  // Text changes raise version, so an equal version and language mean the spans still fit.
  // Returning here also leaves the pending edits queued for the next real parse.
  if (highlight_cache && highlight_cache->version == version && highlight_cache->language == lang)
    return highlight_cache->spans;
  // Taking empties the queue and clears its stale flag, so it happens once per parse and the
  // result must reach the highlighter together with the old tree.
  const PendingEdits::Taken taken = pending_edits.take();
  auto spans = core::highlight::Highlighter::highlight_document(syntax_tree, lang, buffer.text(), taken.edits, taken.stale);
  highlight_cache = HighlightCache{spans, version, lang};
  return spans;
}

std::size_t EditorState::reemplazar_todo(const core::find::FindQuery& q, std::string_view replacement) {
  if (q.needle.empty()) return 0;
  // Offsets must be read before the replacement, while the extra cursors' lines and columns still
  // match the buffer.
  const auto extras = extra_offsets();
  auto done = core::find::replace_all(buffer, q, cursor, replacement);
  if (!done) return 0;
  auto& [record, count] = *done;
  // Extra carets keep their place in the text; those inside the replaced span go to its end.
  follow_extras(extras, record.offset, detail::count_chars(record.removed), detail::count_chars(record.inserted));
  // Moves the record away, so its offset and lengths are read above. It also raises version, so
  // callers need not.
  registrar_edicion(std::move(record));
  dedupe_cursors();
  return count;
}

bool EditorState::reemplazar_siguiente(const core::find::FindQuery& q, std::string_view replacement) {
  if (q.needle.empty()) return false;
  const auto extras = extra_offsets();
  auto record = core::find::replace_next(buffer, q, cursor, replacement);
  if (!record) return false;
  // Extra carets merge in here if they meet, so no separate dedupe follows.
  follow_extras(extras, record->offset, detail::count_chars(record->removed), detail::count_chars(record->inserted));
  registrar_edicion(std::move(*record));
  return true;
}

}  // namespace vistral_widget_text_editor::state
