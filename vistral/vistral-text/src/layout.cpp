// Paragraph building: styles over byte ranges, grapheme clusters, per-cluster font selection,
// bidi levels, itemisation, HarfBuzz shaping, then ICU line-break opportunities.
#include <algorithm>
#include <cmath>
#include <cstring>

#include <hb.h>
#include <unicode/ubidi.h>
#include <unicode/ubrk.h>
#include <unicode/unorm2.h>
#include <unicode/uchar.h>
#include <unicode/uscript.h>
#include <unicode/utf16.h>
#include <unicode/utf8.h>

#include "fonts.hpp"
#include "layout_data.hpp"
#include "scratch.hpp"

namespace vistral_text::engine {

namespace {

// Properties are applied one after another, so the last one to set a field wins. Setting a font
// stack also clears any generic family. Setting a generic leaves family_css alone, because build()
// tries the plain stack next when the generic's faces lack a character.
void apply(ResolvedStyle& s, const StyleProperty& p) {
  std::visit(
      [&](const auto& v) {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, prop::FontStack>) {
          s.family_css = v.css;
          s.generic.reset();
        } else if constexpr (std::is_same_v<T, prop::GenericFamily>) {
          s.generic = v.generic;
        } else if constexpr (std::is_same_v<T, prop::FontSize>) {
          s.size = v.px;
        } else if constexpr (std::is_same_v<T, prop::LineHeight>) {
          s.line_height = v.factor;
        } else if constexpr (std::is_same_v<T, prop::FontWeight>) {
          s.weight = v.weight;
        } else if constexpr (std::is_same_v<T, prop::Style>) {
          s.style = v.style;
        } else if constexpr (std::is_same_v<T, prop::FontWidth>) {
          s.width = v.ratio;
        } else if constexpr (std::is_same_v<T, prop::FontFeatures>) {
          s.features = v.css;
        } else if constexpr (std::is_same_v<T, prop::FontVariations>) {
          s.variations = v.css;
        } else if constexpr (std::is_same_v<T, prop::Brush>) {
          s.brush = v.brush;
        } else if constexpr (std::is_same_v<T, prop::Underline>) {
          s.underline = v.on;
        } else if constexpr (std::is_same_v<T, prop::Strikethrough>) {
          s.strikethrough = v.on;
        } else if constexpr (std::is_same_v<T, prop::LetterSpacing>) {
          s.letter_spacing = v.px;
        } else if constexpr (std::is_same_v<T, prop::WordSpacing>) {
          s.word_spacing = v.px;
        } else if constexpr (std::is_same_v<T, prop::OverflowWrapAnywhere>) {
          s.overflow_anywhere = v.on;
        }
      },
      p);
}

// Sizes that are not finite or not positive shape nothing sensible; they are treated as 0.
float sane_size(float px) { return std::isfinite(px) && px > 0.0f ? px : 0.0f; }

// CR and LF are both listed, yet a CR LF pair yields one hard break: the two form one grapheme,
// and build() merges their glyph groups into a single cluster.
bool is_hard_break(char32_t c) {
  return c == 0x0A || c == 0x0B || c == 0x0C || c == 0x0D || c == 0x85 || c == 0x2028 ||
         c == 0x2029;
}

// build() uses this only to decide whether the bidi algorithm must run at all. Arabic digits count
// as well as strong letters and explicit RTL controls, since they can raise a level even in a
// left-to-right paragraph.
bool is_rtl_char(char32_t c) {
  switch (u_charDirection(static_cast<UChar32>(c))) {
    case U_RIGHT_TO_LEFT:
    case U_RIGHT_TO_LEFT_ARABIC:
    case U_RIGHT_TO_LEFT_EMBEDDING:
    case U_RIGHT_TO_LEFT_OVERRIDE:
    case U_RIGHT_TO_LEFT_ISOLATE:
    case U_ARABIC_NUMBER:
      return true;
    default:
      return false;
  }
}

// Strips the quotes of a CSS setting entry so HarfBuzz's parser sees `liga 0` / `wght 650`.
std::vector<std::string> css_entries(std::string_view css) {
  // Splits at commas, drops quotes and trims blanks: `"liga" 0, "kern"` gives `liga 0` and `kern`.
  // Entries left blank, as after a trailing comma, are skipped.
  std::vector<std::string> out;
  std::string cur;
  for (char c : css) {
    if (c == ',') {
      out.push_back(cur);
      cur.clear();
    } else if (c != '"' && c != '\'') {
      cur += c;
    }
  }
  out.push_back(cur);
  std::vector<std::string> trimmed;
  for (auto& e : out) {
    const auto b = e.find_first_not_of(" \t");
    if (b == std::string::npos) continue;
    const auto en = e.find_last_not_of(" \t");
    trimmed.push_back(e.substr(b, en - b + 1));
  }
  return trimmed;
}

// Rewrites each entry into the tag=value form: `liga off` becomes `liga=0`. An entry without a
// space is passed on as it is, and HarfBuzz reads a bare tag as switched on. Entries it can't
// parse are left out without affecting the others.
std::vector<hb_feature_t> parse_features(const std::string& css) {
  std::vector<hb_feature_t> out;
  if (css.empty()) return out;
  for (const auto& e : css_entries(css)) {
    hb_feature_t f;
    std::string s = e;
    if (const auto sp = s.find(' '); sp != std::string::npos) {
      std::string value = s.substr(sp + 1);
      const auto b = value.find_first_not_of(' ');
      value = b == std::string::npos ? "" : value.substr(b);
      if (value == "on") value = "1";
      if (value == "off") value = "0";
      s = s.substr(0, sp) + "=" + value;
    }
    if (hb_feature_from_string(s.c_str(), static_cast<int>(s.size()), &f)) out.push_back(f);
  }
  return out;
}

// Like parse_features, but values are numbers, so there is no on/off mapping: `wght 650` becomes
// `wght=650`. Unparsable axes are dropped.
std::vector<hb_variation_t> parse_variations(const std::string& css) {
  std::vector<hb_variation_t> out;
  if (css.empty()) return out;
  for (const auto& e : css_entries(css)) {
    std::string s = e;
    if (const auto sp = s.find(' '); sp != std::string::npos) s = s.substr(0, sp) + "=" + s.substr(sp + 1);
    hb_variation_t v;
    if (hb_variation_from_string(s.c_str(), static_cast<int>(s.size()), &v)) out.push_back(v);
  }
  return out;
}

// Working record for one user-perceived character while build() runs. start and end are byte
// offsets, end exclusive, and style indexes LayoutData::styles. face stays empty when no usable
// font was found, and shaping then produces clusters without glyphs.
struct Grapheme {
  std::uint32_t start;
  std::uint32_t end;
  std::uint32_t style;
  UScriptCode script;       // resolved for shaping
  // Views a C string with static lifetime, so it needs no owner and its data() is null-terminated.
  std::string_view own_script;  // ISO 15924 tag of its own first character, for fallbacks
  std::optional<std::size_t> face;
  std::uint8_t level;
  std::uint8_t para_level;
  bool control;
  bool strong;  // its own script is neither Common nor Inherited
  char32_t stand_in;  // drawn in place of its one character, which no face has (0: none)
};

// The one character a compatibility form stands for (U+FF0B FULLWIDTH PLUS SIGN → "+"), or 0.
// Drawn in its place when no face has the form itself, rather than a missing-glyph box.
char32_t compat_stand_in(char32_t c) {
  if (c < 0x80) return 0;
  UErrorCode e = U_ZERO_ERROR;
  const UNormalizer2* nfkc = unorm2_getNFKCInstance(&e);
  if (U_FAILURE(e)) return 0;
  UChar buf[4];
  const int32_t n = unorm2_getDecomposition(nfkc, static_cast<UChar32>(c), buf, 4, &e);
  if (U_FAILURE(e) || n <= 0) return 0;
  UChar32 out = 0;
  int32_t i = 0;
  U16_NEXT(buf, i, n, out);
  // Accepts the result only when one code point uses up the whole decomposition. U+FF0B gives one
  // unit, so i == n == 1 and '+' is returned; the ligature U+FB01 gives "fi", where i is 1 and n
  // is 2, so the answer is 0.
  return i == n ? static_cast<char32_t>(out) : 0;
}

std::string_view script_tag(UScriptCode sc) {
  const char* n = uscript_getShortName(sc);
  return n == nullptr ? std::string_view("Zzzz") : std::string_view(n);
}

}  // namespace

// Opens the ICU and HarfBuzz objects once, without text, so that building a layout needn't pay for
// it. The error code is reset between the two iterators because ICU calls do nothing when handed
// an earlier failure.
Scratch::Scratch() {
  UErrorCode e = U_ZERO_ERROR;
  chars = ubrk_open(UBRK_CHARACTER, "", nullptr, 0, &e);
  e = U_ZERO_ERROR;
  lines = ubrk_open(UBRK_LINE, "", nullptr, 0, &e);
  bidi = ubidi_open();
  buffer = hb_buffer_create();
}

Scratch::~Scratch() {
  if (chars != nullptr) ubrk_close(chars);
  if (lines != nullptr) ubrk_close(lines);
  if (bidi != nullptr) ubidi_close(bidi);
  hb_buffer_destroy(buffer);
}

// One set per thread, as these objects carry mutable state and can't be used by two threads at
// once. Whatever is read from them lasts only until the next use on the same thread, so copy
// results out first.
Scratch& scratch() {
  thread_local Scratch s;
  return s;
}

// Produces one byte offset per UTF-16 unit plus a final entry for the end. "a" followed by U+1F600
// gives three units and offsets 0, 1, 1, 5. Malformed bytes become U+FFFD. build() fills its own
// tables by the same rules, and the two must stay in step for break positions to land on cluster
// ends.
void to_utf16(std::string_view text, std::vector<UChar>& u16, std::vector<std::uint32_t>& u16_byte) {
  u16.clear();
  u16_byte.clear();
  u16.reserve(text.size());
  u16_byte.reserve(text.size() + 1);
  const auto n = static_cast<std::int32_t>(text.size());
  for (std::int32_t i = 0; i < n;) {
    const std::int32_t at = i;
    UChar32 c = 0;
    U8_NEXT(reinterpret_cast<const std::uint8_t*>(text.data()), i, n, c);
    if (c < 0) c = 0xFFFD;
    if (c > 0xFFFF) {
      u16.push_back(U16_LEAD(c));
      u16.push_back(U16_TRAIL(c));
      u16_byte.push_back(static_cast<std::uint32_t>(at));
      u16_byte.push_back(static_cast<std::uint32_t>(at));
    } else {
      u16.push_back(static_cast<UChar>(c));
      u16_byte.push_back(static_cast<std::uint32_t>(at));
    }
  }
  u16_byte.push_back(static_cast<std::uint32_t>(text.size()));
}

LayoutBuilder::LayoutBuilder(FontContext& fonts, std::string_view text, float display_scale,
                             bool quantize)
    : fonts_(&fonts), text_(text), scale_(display_scale), quantize_(quantize) {}

void LayoutBuilder::push_default(StyleProperty p) { defaults_.push_back(std::move(p)); }

// Offsets are bytes, end exclusive. With 10 bytes of text, 5 to 50 is stored as 5 to 10, while 12
// to 50 is ignored because the clamped end falls before the start. Where ranges overlap, the later
// push overrides the earlier.
void LayoutBuilder::push(StyleProperty p, std::size_t start, std::size_t end) {
  end = std::min(end, text_.size());
  if (start >= end) return;
  ranged_.push_back(Pushed{std::move(p), start, end});
}

// Goes from bytes to code points, graphemes, items and finally clusters with glyphs, each stage
// indexing the one before. The text is moved out of the builder, so build once per builder. Items
// and clusters are stored in text order with their bidi levels, not in visual order. Break
// opportunities are not looked for here; find_break_opportunities does that on the finished data.
Layout LayoutBuilder::build() {
  FontContextImpl& fc = fonts_->impl();
  Layout layout;
  LayoutData& d = layout.mut();
  d.text = std::move(text_);
  d.quantize = quantize_;
  const std::string& text = d.text;
  const std::size_t len = text.size();

  // 1. Styles per byte segment.
  ResolvedStyle base;
  for (const auto& p : defaults_) apply(base, p);
  // Every range edge becomes a cut, so no range covers a segment only in part. Ranges 2 to 6 and 4
  // to 8 over 10 bytes give cuts 0, 2, 4, 6, 8, 10, and the segment from 4 to 6 receives both
  // properties in push order.
  std::vector<std::uint32_t> cuts{0, static_cast<std::uint32_t>(len)};
  for (const auto& r : ranged_) {
    cuts.push_back(static_cast<std::uint32_t>(r.start));
    cuts.push_back(static_cast<std::uint32_t>(r.end));
  }
  std::sort(cuts.begin(), cuts.end());
  cuts.erase(std::unique(cuts.begin(), cuts.end()), cuts.end());
  d.styles.push_back(base);
  std::vector<std::uint32_t> seg_style(cuts.size(), 0);
  if (!ranged_.empty()) {
    for (std::size_t k = 0; k + 1 < cuts.size(); ++k) {
      ResolvedStyle s = base;
      for (const auto& r : ranged_)
        if (r.start <= cuts[k] && cuts[k + 1] <= r.end) apply(s, r.prop);
      // Equal styles share one index. Itemisation compares indices, not contents, so a range that
      // merely repeats the surrounding style doesn't split a shaping run. Index 0 is the default
      // style.
      auto it = std::find(d.styles.begin(), d.styles.end(), s);
      if (it == d.styles.end()) {
        d.styles.push_back(std::move(s));
        seg_style[k] = static_cast<std::uint32_t>(d.styles.size() - 1);
      } else {
        seg_style[k] = static_cast<std::uint32_t>(it - d.styles.begin());
      }
    }
  }
  const auto style_at = [&](std::uint32_t byte) -> std::uint32_t {
    if (ranged_.empty()) return 0;
    // The first cut beyond the byte, minus one, is the segment holding it: with cuts 0, 2, 4, byte
    // 3 finds index 2 and so segment 1. Since the first cut is 0, the subtraction can't go below
    // zero.
    auto it = std::upper_bound(cuts.begin(), cuts.end(), byte);
    const std::size_t k = static_cast<std::size_t>(it - cuts.begin()) - 1;
    return seg_style[std::min(k, seg_style.size() - 1)];
  };

  const auto face_for_style = [&](std::uint32_t si) -> const std::vector<std::size_t>& {
    const ResolvedStyle& s = d.styles[si];
    return fc.stack_faces(s.family_css, s.generic, s.weight, s.style, s.width);
  };

  const auto make_item = [&](std::optional<std::size_t> face, std::uint32_t si, std::uint8_t level) {
    ItemData it;
    const ResolvedStyle& s = d.styles[si];
    // The display scale enters here, so all metrics below, and the glyph positions computed from
    // item.size, are in scaled pixels. Font metrics are per em and only need multiplying by the
    // size.
    it.size = sane_size(s.size) * scale_;
    it.style = si;
    it.level = level;
    if (face && fc.ensure_loaded(*face)) {
      const FaceInfo& f = fc.face(*face);
      it.font = fc.font_ref(*face);
      it.ascent = f.metrics.ascent * it.size;
      it.descent = f.metrics.descent * it.size;
      it.underline = {f.metrics.underline.offset * it.size, f.metrics.underline.size * it.size};
      it.strikethrough = {f.metrics.strikethrough.offset * it.size,
                          f.metrics.strikethrough.size * it.size};
      // Emboldens only when bold was asked for and the face is at least 200 lighter. A request for
      // 700 met by a 400 face qualifies (400 <= 500); met by a 600 face it doesn't.
      it.synthetic_bold = s.weight >= 600.0f && f.weight <= s.weight - 200.0f;
      it.synthetic_italic = s.style == FontStyle::Italic && f.style != FontStyle::Italic;
    }
    return it;
  };

  // Empty text still gets one item, with no clusters, so that the layout carries the ascent and
  // descent of the default style's first loadable face.
  if (len == 0) {
    const auto& stack = face_for_style(0);
    std::optional<std::size_t> face;
    for (std::size_t f : stack)
      if (fc.ensure_loaded(f)) {
        face = f;
        break;
      }
    d.items.push_back(make_item(face, 0, 0));
    return layout;
  }

  // 2. UTF-16 copy for ICU, with the byte offset of every UTF-16 unit.
  std::vector<UChar> u16;
  std::vector<std::uint32_t> u16_byte;  // byte offset of each unit, plus the end
  // Filled only at the first byte of each code point; continuation bytes keep -1, so look up code
  // point starts or the end only.
  std::vector<std::int32_t> byte_u16(len + 1, -1);
  std::vector<char32_t> cps;
  std::vector<std::uint32_t> cp_byte;
  u16.reserve(len);
  u16_byte.reserve(len + 1);
  cps.reserve(len);
  cp_byte.reserve(len);
  bool any_rtl = false;
  for (std::int32_t i = 0; i < static_cast<std::int32_t>(len);) {
    const std::int32_t at = i;
    UChar32 c = 0;
    U8_NEXT(reinterpret_cast<const std::uint8_t*>(text.data()), i, static_cast<std::int32_t>(len), c);
    if (c < 0) c = 0xFFFD;
    byte_u16[at] = static_cast<std::int32_t>(u16.size());
    cps.push_back(static_cast<char32_t>(c));
    cp_byte.push_back(static_cast<std::uint32_t>(at));
    if (c > 0xFFFF) {
      u16.push_back(U16_LEAD(c));
      u16.push_back(U16_TRAIL(c));
      u16_byte.push_back(static_cast<std::uint32_t>(at));
      u16_byte.push_back(static_cast<std::uint32_t>(at));
    } else {
      u16.push_back(static_cast<UChar>(c));
      u16_byte.push_back(static_cast<std::uint32_t>(at));
    }
    // No right-to-left character lies below U+0590, so the comparison spares most Latin text the
    // property lookup, and the search stops at the first hit.
    if (!any_rtl && c >= 0x0590 && is_rtl_char(static_cast<char32_t>(c))) any_rtl = true;
  }
  byte_u16[len] = static_cast<std::int32_t>(u16.size());
  u16_byte.push_back(static_cast<std::uint32_t>(len));
  const auto u16_len = static_cast<std::int32_t>(u16.size());
  // The first code point starting at or after each byte (a table: looked up for every grapheme
  // and cluster, where a search per lookup cost more than the shaping).
  std::vector<std::uint32_t> byte_cp(len + 1);
  // Both indices only move forward, so the table takes linear time. For the bytes C3 A9 21 ("é!")
  // it holds 0, 1, 1, 2: a byte inside a character points to the next one, and the end maps to
  // cps.size().
  for (std::size_t b = 0, k = 0; b <= len; ++b) {
    while (k < cp_byte.size() && cp_byte[k] < b) ++k;
    byte_cp[b] = static_cast<std::uint32_t>(k);
  }
  const auto cp_index_at = [&](std::uint32_t byte) -> std::size_t { return byte_cp[byte]; };

  Scratch& sc = scratch();

  // 3. Bidi levels per code point.
  std::vector<std::uint8_t> levels(cps.size(), 0);
  std::vector<std::uint8_t> para_levels(cps.size(), 0);
  // When no character calls for bidi, or ICU fails, all levels stay 0, which is plain
  // left-to-right.
  if (any_rtl && sc.bidi != nullptr) {
    UErrorCode e = U_ZERO_ERROR;
    // Each paragraph takes its direction from its first strong character, and left-to-right when
    // it has none. Paragraph levels are therefore read per character below, while base_level
    // records just the first paragraph's.
    ubidi_setPara(sc.bidi, u16.data(), u16_len, UBIDI_DEFAULT_LTR, nullptr, &e);
    if (U_SUCCESS(e)) {
      const UBiDiLevel* lv = ubidi_getLevels(sc.bidi, &e);
      for (std::size_t k = 0; k < cps.size() && U_SUCCESS(e); ++k) {
        // ICU's levels are indexed by UTF-16 unit, not by code point, hence the detour through the
        // byte offset.
        const std::int32_t u = byte_u16[cp_byte[k]];
        levels[k] = lv[u];
        UBiDiLevel pl = 0;
        UErrorCode e2 = U_ZERO_ERROR;
        ubidi_getParagraph(sc.bidi, u, nullptr, nullptr, &pl, &e2);
        para_levels[k] = U_SUCCESS(e2) ? pl : 0;
      }
      d.base_level = para_levels.empty() ? 0 : para_levels[0];
    }
  }

  // 4. Grapheme clusters, scripts, fonts.
  std::vector<Grapheme> gs;
  {
    UErrorCode e = U_ZERO_ERROR;
    ubrk_setText(sc.chars, u16.data(), u16_len, &e);
    std::int32_t prev = 0;
    for (std::int32_t b = ubrk_next(sc.chars); b != UBRK_DONE; b = ubrk_next(sc.chars)) {
      Grapheme g{};
      g.start = u16_byte[prev];
      g.end = u16_byte[b];
      prev = b;
      // A boundary between the two halves of a surrogate pair would map to the same byte twice;
      // such empty spans are dropped so that every grapheme owns at least one byte.
      if (g.end <= g.start) continue;
      gs.push_back(g);
    }
  }
  // Scripts: Common and Inherited take the script of what precedes them (or follows, at the start).
  {
    // The forward pass hands the last real script on, and the backward pass fills what is still
    // Common at the start. In "1 да" the digit and the space stay Common at first, then become
    // Cyrillic. Text with no real script remains Common.
    UScriptCode last = USCRIPT_COMMON;
    std::vector<UScriptCode> own(gs.size());
    for (std::size_t k = 0; k < gs.size(); ++k) {
      const char32_t c = cps[cp_index_at(gs[k].start)];
      UErrorCode e = U_ZERO_ERROR;
      own[k] = uscript_getScript(static_cast<UChar32>(c), &e);
      // Kept apart from the resolved script: punctuation or a symbol after Latin letters is shaped
      // with them, but its fallback fonts are looked up under Common. Inherited is folded into the
      // same tag.
      gs[k].own_script = script_tag(own[k] == USCRIPT_INHERITED ? USCRIPT_COMMON : own[k]);
      gs[k].strong = own[k] != USCRIPT_COMMON && own[k] != USCRIPT_INHERITED;
      if (gs[k].strong) last = own[k];
      gs[k].script = (own[k] == USCRIPT_COMMON || own[k] == USCRIPT_INHERITED) ? last : own[k];
    }
    UScriptCode next = USCRIPT_COMMON;
    for (std::size_t k = gs.size(); k-- > 0;) {
      if (gs[k].script == USCRIPT_COMMON) gs[k].script = next;
      else next = gs[k].script;
    }
  }
  for (auto& g : gs) {
    const std::size_t ci = cp_index_at(g.start);
    // The first byte decides for the whole grapheme, so a style range that starts in the middle of
    // one takes effect from the next.
    g.style = style_at(g.start);
    g.level = levels[ci];
    g.para_level = para_levels[ci];
    const char32_t c = cps[ci];
    g.control = u_charType(static_cast<UChar32>(c)) == U_CONTROL_CHAR;
  }
  // Font per cluster: the style's family stack, then the script's fallbacks, then any installed
  // face that has the characters.
  std::string memo_key;  // one buffer for every grapheme's key
  memo_key.reserve(48);
  // Answers only for a face that lacks the character but has its compatibility form. It runs again
  // on a memo hit, because the memo stores the face alone.
  const auto stand_in_for = [&](const std::optional<std::size_t>& face, char32_t c) -> char32_t {
    if (c < 0x80 || !face || fc.covers(*face, c)) return 0;
    const char32_t alt = compat_stand_in(c);
    return alt != 0 && fc.covers(*face, alt) ? alt : 0;
  };
  for (auto& g : gs) {
    if (g.control) continue;
    const ResolvedStyle& s = d.styles[g.style];
    const std::size_t c0 = cp_index_at(g.start);
    std::size_t c1 = c0;
    while (c1 < cps.size() && cp_byte[c1] < g.end) ++c1;
    // Joiners and variation selectors are invisible, so a font needn't map them to be chosen. For
    // U+2764 U+FE0F only the heart has to be covered.
    const auto needs = [&](char32_t c) {
      return !u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_DEFAULT_IGNORABLE_CODE_POINT) &&
             u_charType(static_cast<UChar32>(c)) != U_CONTROL_CHAR;
    };
    const auto covers_all = [&](std::size_t f) {
      for (std::size_t k = c0; k < c1; ++k)
        if (needs(cps[k]) && !fc.covers(f, cps[k])) return false;
      return true;
    };
    // Longer graphemes leave the key empty, which later keeps them out of the memo.
    memo_key.clear();
    // The key must hold everything the search below depends on: character, script tag, generic,
    // family list, weight, width and slant. Size is absent because it plays no part in the choice.
    // A new input to the search needs a place here too, or graphemes would share a wrong face.
    if (c1 - c0 == 1) {
      memo_key.append(reinterpret_cast<const char*>(&cps[c0]), sizeof(char32_t));
      memo_key += g.own_script;
      memo_key += '\x1f';
      memo_key += s.generic ? static_cast<char>('0' + static_cast<int>(*s.generic)) : '-';
      memo_key += s.family_css;
      memo_key.append(reinterpret_cast<const char*>(&s.weight), sizeof(float));
      memo_key.append(reinterpret_cast<const char*>(&s.width), sizeof(float));
      memo_key += s.style == FontStyle::Italic ? 'i' : 'n';
      auto it = fc.choice_memo().find(memo_key);
      if (it != fc.choice_memo().end()) {
        g.face = it->second;
        g.stand_in = stand_in_for(g.face, cps[c0]);
        continue;
      }
    }
    std::optional<std::size_t> chosen;
    // Coverage is checked before loading, so fonts that lack the characters aren't loaded just to
    // be rejected. A face that fails to load is passed over for the next one.
    const auto try_list = [&](const std::vector<std::size_t>& list) {
      for (std::size_t f : list)
        if (covers_all(f) && fc.ensure_loaded(f)) {
          chosen = f;
          return true;
        }
      return false;
    };
    const auto& stack = fc.stack_faces(s.family_css, s.generic, s.weight, s.style, s.width);
    if (!try_list(stack)) {
      // The default family before the script fallbacks when a generic (emoji) was asked for.
      if (!(s.generic && try_list(fc.stack_faces(s.family_css, std::nullopt, s.weight, s.style, s.width))) &&
          !try_list(fc.script_faces(std::string(g.own_script), s.weight, s.style, s.width))) {
        for (std::size_t f : fc.system_order())
          if (covers_all(f) && fc.ensure_loaded(f)) {
            chosen = f;
            break;
          }
      }
    }
    if (!chosen && c1 - c0 == 1) {
      // Nothing has the character: a face with the one it is a compatibility form of draws that.
      if (const char32_t alt = compat_stand_in(cps[c0])) {
        const auto with_alt = [&](const std::vector<std::size_t>& list) {
          for (std::size_t f : list)
            if (fc.covers(f, alt) && fc.ensure_loaded(f)) {
              chosen = f;
              return true;
            }
          return false;
        };
        // The style's own families come first, so that the substitute matches the text around it
        // where possible.
        if (!with_alt(stack)) with_alt(fc.system_order());
      }
    }
    if (!chosen) {
      // Nothing has the characters: the first usable face draws its missing-glyph box.
      for (std::size_t f : stack)
        if (fc.ensure_loaded(f)) {
          chosen = f;
          break;
        }
    }
    g.face = chosen;
    if (c1 - c0 == 1) g.stand_in = stand_in_for(chosen, cps[c0]);
    // Missing-glyph choices are remembered too, which saves repeating the full search for a
    // character no font has. This relies on the memo being cleared when the collection changes.
    if (chosen && !memo_key.empty()) fc.choice_memo().emplace(memo_key, *chosen);
  }
  // Control characters (line feeds, tabs) ride with their neighbours' face.
  for (std::size_t k = 0; k < gs.size(); ++k) {
    if (!gs[k].control) continue;
    // Sharing the neighbour's face keeps a tab from cutting the run in two. Going forward means
    // that in a row of controls each one finds its predecessor already settled. At the start of a
    // style the next visible grapheme is used, and failing that, the first loadable face of the
    // stack.
    if (k > 0 && gs[k - 1].style == gs[k].style) gs[k].face = gs[k - 1].face;
    else {
      for (std::size_t j = k + 1; j < gs.size(); ++j)
        if (!gs[j].control && gs[j].style == gs[k].style) {
          gs[k].face = gs[j].face;
          break;
        }
      if (!gs[k].face) {
        const auto& stack = face_for_style(gs[k].style);
        for (std::size_t f : stack)
          if (fc.ensure_loaded(f)) {
            gs[k].face = f;
            break;
          }
      }
    }
  }

  // 5. Items and shaping.
  d.clusters.reserve(gs.size());
  d.glyphs.reserve(gs.size());
  std::size_t k = 0;
  // An item is the longest run with the same face, style, script and level, since HarfBuzz shapes
  // one font, script and direction at a time. "abc " followed by Hebrew makes two items, the space
  // staying with the Latin.
  while (k < gs.size()) {
    std::size_t j = k + 1;
    while (j < gs.size() && gs[j].face == gs[k].face && gs[j].style == gs[k].style &&
           gs[j].script == gs[k].script && gs[j].level == gs[k].level)
      ++j;
    const std::uint32_t istart = gs[k].start;
    const std::uint32_t iend = gs[j - 1].end;
    const auto item_index = static_cast<std::uint32_t>(d.items.size());
    d.items.push_back(make_item(gs[k].face, gs[k].style, gs[k].level));
    d.items.back().script = static_cast<std::int32_t>(gs[k].script);
    // This reference is good for the current pass only; the next push into d.items may move the
    // storage.
    const ItemData& item = d.items.back();
    const ResolvedStyle& s = d.styles[gs[k].style];
    const bool rtl = (gs[k].level & 1) != 0;

    struct Group {
      std::uint32_t cluster;
      std::uint32_t first;
      std::uint32_t count;
    };
    std::vector<Group> groups;
    hb_glyph_info_t* infos = nullptr;
    hb_glyph_position_t* pos = nullptr;
    float scale = 0.0f;
    if (gs[k].face && fc.ensure_loaded(*gs[k].face)) {
      FaceInfo& f = fc.face(*gs[k].face);
      // Turns font units into scaled pixels: at size 16 with 1000 units per em, an advance of 500
      // becomes 8.
      scale = item.size / static_cast<float>(f.upem);
      hb_buffer_t* buf = sc.buffer;
      hb_buffer_clear_contents(buf);
      // The whole text is passed with the item's offset and length. HarfBuzz can then see the
      // neighbouring characters as context, for Arabic joining for example, and its cluster values
      // are byte offsets into the full text, which the matching against grapheme starts depends
      // on.
      hb_buffer_add_utf8(buf, text.data(), static_cast<int>(len), istart,
                         static_cast<int>(iend - istart));
      hb_buffer_set_direction(buf, rtl ? HB_DIRECTION_RTL : HB_DIRECTION_LTR);
      hb_buffer_set_script(buf, hb_script_from_string(gs[k].own_script.data(), -1));
      const char* sn = uscript_getShortName(gs[k].script);
      if (sn != nullptr) hb_buffer_set_script(buf, hb_script_from_string(sn, -1));
      hb_buffer_set_language(buf, hb_language_get_default());
      hb_buffer_set_cluster_level(buf, HB_BUFFER_CLUSTER_LEVEL_MONOTONE_GRAPHEMES);
      // Stand-ins take their characters' places before shaping; clusters keep the text's bytes.
      for (std::size_t q = k; q < j; ++q) {
        if (gs[q].stand_in == 0) continue;
        unsigned count = 0;
        hb_glyph_info_t* in = hb_buffer_get_glyph_infos(buf, &count);
        for (unsigned u = 0; u < count; ++u)
          if (in[u].cluster == gs[q].start) in[u].codepoint = gs[q].stand_in;
      }
      // Only adds glyph flags: the glyphs and positions stay what they are without it.
      hb_buffer_set_flags(buf, HB_BUFFER_FLAG_PRODUCE_UNSAFE_TO_CONCAT);
      const auto features = parse_features(s.features);
      auto variations = parse_variations(s.variations);
      hb_font_t* font = f.hb_font;
      hb_font_t* sub = nullptr;
      if (!variations.empty()) {
        // Variations are set on a temporary child font, because f.hb_font is shared by every style
        // that uses this face.
        sub = hb_font_create_sub_font(f.hb_font);
        hb_font_set_variations(sub, variations.data(), static_cast<unsigned>(variations.size()));
        font = sub;
      }
      hb_shape(font, buf, features.data(), static_cast<unsigned>(features.size()));
      if (sub != nullptr) hb_font_destroy(sub);
      unsigned n = 0;
      // Both arrays belong to the shared buffer and last only until it is next changed, so glyphs
      // are copied into the layout before the next item is shaped.
      infos = hb_buffer_get_glyph_infos(buf, &n);
      pos = hb_buffer_get_glyph_positions(buf, &n);
      for (unsigned g = 0; g < n; ++g) {
        if (!groups.empty() && groups.back().cluster == infos[g].cluster) ++groups.back().count;
        else groups.push_back(Group{infos[g].cluster, g, 1});
      }
      // Right-to-left output comes in visual order, with cluster values descending: two Hebrew
      // letters of two bytes each arrive as 2, 0 and are sorted to 0, 2. Only the groups move;
      // each keeps its glyph range in the buffer.
      std::stable_sort(groups.begin(), groups.end(),
                       [](const Group& a, const Group& b) { return a.cluster < b.cluster; });
    } else {
      // No face at all: one empty cluster per grapheme so positions and breaks still work.
      for (std::size_t g = k; g < j; ++g) groups.push_back(Group{gs[g].start, 0, 0});
    }
    // A cluster never splits a grapheme (HarfBuzz keeps CR and LF apart, for one).
    std::vector<std::uint8_t> unsafe;  // per merged group: kClusterUnsafe* flags of its glyphs
    {
      std::vector<Group> merged;
      merged.reserve(groups.size());
      unsafe.reserve(groups.size());
      std::size_t gk = k;
      for (const Group& grp : groups) {
        while (gk < j && gs[gk].start < grp.cluster) ++gk;
        // A group that doesn't begin at a grapheme start is folded into the previous one. For CR
        // LF at bytes 5 and 6 the grapheme starts at 5, so the group at 6 joins it.
        const bool grapheme_start = gk < j && gs[gk].start == grp.cluster;
        std::uint8_t grp_unsafe = 0;
        for (std::uint32_t g = grp.first; infos != nullptr && g < grp.first + grp.count; ++g) {
          const auto gf = hb_glyph_info_get_glyph_flags(&infos[g]);
          if (gf & HB_GLYPH_FLAG_UNSAFE_TO_BREAK) grp_unsafe |= kClusterUnsafeBefore;
          if (gf & (HB_GLYPH_FLAG_UNSAFE_TO_BREAK | HB_GLYPH_FLAG_UNSAFE_TO_CONCAT)) grp_unsafe |= kClusterUnsafeConcat;
        }
        if (!merged.empty() && !grapheme_start) {
          Group& prev = merged.back();
          // The merged range must span both groups whichever comes first in the buffer: the later
          // text follows in left-to-right runs and precedes in right-to-left ones.
          const std::uint32_t lo = std::min(prev.first, grp.first);
          const std::uint32_t hi = std::max(prev.first + prev.count, grp.first + grp.count);
          prev.first = lo;
          prev.count = hi - lo;
          // One flagged glyph marks the whole merged cluster, which errs on the side of reshaping.
          unsafe.back() |= grp_unsafe;
        } else {
          merged.push_back(grp);
          unsafe.push_back(grp_unsafe);
        }
      }
      groups.swap(merged);
    }
    std::size_t own_g = k;  // the grapheme each cluster starts with
    for (std::size_t gi = 0; gi < groups.size(); ++gi) {
      ClusterData c;
      c.start = groups[gi].cluster;
      // Ending each cluster where the next begins leaves no gaps in the item. An "fi" ligature at
      // byte 0 followed by a group at 2 gives a cluster from 0 to 2 that holds two graphemes.
      c.end = gi + 1 < groups.size() ? groups[gi + 1].cluster : iend;
      if (c.end <= c.start) continue;
      c.item = item_index;
      while (own_g + 1 < j && gs[own_g + 1].start <= c.start) ++own_g;
      c.flags |= unsafe[gi];
      if (gs[own_g].strong) c.flags |= kClusterStrong;
      const std::size_t ci = cp_index_at(c.start);
      c.level = levels[ci];
      c.para_level = para_levels[ci];
      // The whitespace and word-space flags need every character of the cluster to qualify,
      // whereas a single hard break character is enough to make it a hard break.
      bool all_ws = true, word_space = true, hard = false;
      for (std::size_t q = ci; q < cps.size() && cp_byte[q] < c.end; ++q) {
        const char32_t ch = cps[q];
        if (is_hard_break(ch)) hard = true;
        if (!u_hasBinaryProperty(static_cast<UChar32>(ch), UCHAR_WHITE_SPACE)) all_ws = false;
        if (ch != 0x20 && ch != 0xA0) word_space = false;
      }
      c.glyph_start = static_cast<std::uint32_t>(d.glyphs.size());
      const bool control = u_charType(static_cast<UChar32>(cps[ci])) == U_CONTROL_CHAR;
      if (control) c.flags |= kClusterControl;
      if (control && !hard) {
        // Tabs and other controls draw nothing; they keep the advance the font gives them.
        float adv = 0.0f;
        // Glyph 0 means that the font has no glyph for the control, and its box width is left out,
        // so the advance can be 0. Without a face the count is 0 and the null infos is never read.
        for (std::uint32_t g = groups[gi].first; g < groups[gi].first + groups[gi].count; ++g)
          if (infos[g].codepoint != 0) adv += static_cast<float>(pos[g].x_advance) * scale;
        c.glyph_count = 0;
        if (all_ws) c.flags |= kClusterWhitespace;
        c.advance = adv;
        d.clusters.push_back(c);
        continue;
      }
      if (hard) {
        // A hard break has neither glyphs nor width, whatever the font returned, and gets no
        // letter or word spacing.
        c.flags |= kClusterHardBreak | kClusterWhitespace;
        c.glyph_count = 0;
        c.advance = 0.0f;
      } else {
        float adv = 0.0f;
        for (std::uint32_t g = groups[gi].first; g < groups[gi].first + groups[gi].count; ++g) {
          GlyphData gd;
          gd.id = infos[g].codepoint;
          gd.x_offset = static_cast<float>(pos[g].x_offset) * scale;
          gd.y_offset = static_cast<float>(pos[g].y_offset) * scale;
          // Keeps the font's own advance. Spacing is added to the cluster's advance only, once per
          // cluster, so a ligature gets letter spacing once and the cluster may be wider than its
          // glyphs together. Spacing values that aren't finite are ignored.
          gd.advance = static_cast<float>(pos[g].x_advance) * scale;
          adv += gd.advance;
          d.glyphs.push_back(gd);
        }
        c.glyph_count = groups[gi].count;
        if (all_ws) c.flags |= kClusterWhitespace;
        if (word_space) {
          c.flags |= kClusterWordSpace;
          if (std::isfinite(s.word_spacing)) adv += s.word_spacing;
        }
        if (std::isfinite(s.letter_spacing)) adv += s.letter_spacing;
        c.advance = adv;
      }
      d.clusters.push_back(c);
    }
    k = j;
  }

  return layout;
}

void find_break_opportunities(LayoutData& d) {
  // Set ahead of the early returns, so empty text and an ICU failure also count as examined, just
  // without any break flags.
  d.breaks_known = true;
  const std::string& text = d.text;
  const std::size_t len = text.size();
  if (len == 0 || d.clusters.empty()) return;
  // The same UTF-16 view of the text the layout was built from.
  std::vector<UChar> u16;
  std::vector<std::uint32_t> u16_byte;
  to_utf16(text, u16, u16_byte);
  Scratch& sc = scratch();
  UErrorCode e = U_ZERO_ERROR;
  ubrk_setText(sc.lines, u16.data(), static_cast<std::int32_t>(u16.size()), &e);
  if (U_FAILURE(e)) return;
  std::size_t ci = 0;
  // Breaks and clusters both run in text order, so one forward walk pairs them. In "to be" the
  // breaks at 3 and 5 flag the space and the final "e"; the end of the text is always reported as
  // a boundary.
  for (std::int32_t b = ubrk_next(sc.lines); b != UBRK_DONE; b = ubrk_next(sc.lines)) {
    const std::uint32_t byte = u16_byte[b];
    while (ci < d.clusters.size() && d.clusters[ci].end < byte) ++ci;
    // A break that falls inside a cluster, such as within a ligature, equals no cluster end and is
    // dropped, since a cluster can't be divided between lines.
    if (ci < d.clusters.size() && d.clusters[ci].end == byte) d.clusters[ci].flags |= kClusterBreakAfter;
  }
}

}  // namespace vistral_text::engine
