/*
 * Makes small test fonts in memory and measures text with HarfBuzz. renamed_font cuts the source
 * down to the wanted characters, reads the result back, copies its tables except 'name' into a
 * builder and adds a fresh one from name_table. The measuring helpers open the font bytes through
 * face_of for a single query. HarfBuzz objects are reference counted, so each function drops its
 * own references once another object holds what it needs.
 */
#include "font_support.hpp"

#include <hb-subset.h>
#include <hb.h>

namespace text_test {

namespace {

// OpenType tables store numbers with the high byte first. Bits above the lowest 16 are lost, so
// values must stay below 65536.
void be16(std::vector<std::uint8_t>& out, unsigned v) {
  out.push_back(static_cast<std::uint8_t>(v >> 8));
  out.push_back(static_cast<std::uint8_t>(v & 0xFF));
}

// A version-0 'name' table with Windows Unicode records for family, style, full and PostScript
// names.
std::vector<std::uint8_t> name_table(const std::string& family) {
  // PostScript names may not contain spaces: "Beta Nerd Font" becomes "BetaNerdFont-Regular".
  std::string ps;
  for (char c : family)
    if (c != ' ') ps += c;
  // Name records must be sorted by platform, encoding, language and name id. The first three are
  // the same throughout, so the ids have to ascend.
  const std::vector<std::pair<unsigned, std::string>> recs = {
      {1, family}, {2, "Regular"}, {4, family + " Regular"}, {6, ps + "-Regular"}};
  std::vector<std::uint8_t> strings;
  std::vector<std::uint8_t> out;
  be16(out, 0);
  be16(out, static_cast<unsigned>(recs.size()));
  // The strings start after the 6-byte header and 12 bytes per record, which is 54 for four
  // records.
  be16(out, static_cast<unsigned>(6 + 12 * recs.size()));
  for (const auto& [id, text] : recs) {
    const auto offset = strings.size();
    // Each byte is widened to one UTF-16 unit, so the family name has to be plain ASCII. This is
    // also why the length below is twice text.size().
    for (char c : text) be16(strings, static_cast<unsigned char>(c));
    be16(out, 3);
    be16(out, 1);
    be16(out, 0x409);
    be16(out, id);
    be16(out, static_cast<unsigned>(text.size() * 2));
    be16(out, static_cast<unsigned>(offset));
  }
  out.insert(out.end(), strings.begin(), strings.end());
  return out;
}

// The blob only points at the caller's bytes, so they must outlive the face. The face holds its
// own reference to the blob, and the caller must destroy the face.
hb_face_t* face_of(std::span<const std::uint8_t> font) {
  hb_blob_t* b = hb_blob_create(reinterpret_cast<const char*>(font.data()),
                                static_cast<unsigned>(font.size()), HB_MEMORY_MODE_READONLY,
                                nullptr, nullptr);
  hb_face_t* f = hb_face_create(b, 0);
  hb_blob_destroy(b);
  return f;
}

}  // namespace

std::shared_ptr<std::vector<std::uint8_t>> renamed_font(std::span<const std::uint8_t> source,
                                                        const std::string& family,
                                                        const std::u32string& keep) {
  hb_face_t* src = face_of(source);
  hb_subset_input_t* in = hb_subset_input_create_or_fail();
  // The set belongs to the subset input and goes away with it, so it is not destroyed separately.
  hb_set_t* uni = hb_subset_input_unicode_set(in);
  for (char32_t c : keep) hb_set_add(uni, c);
  hb_face_t* built = hb_subset_or_fail(src, in);
  hb_subset_input_destroy(in);
  hb_face_destroy(src);
  if (built == nullptr) return nullptr;
  // Re-read the serialised subset: a builder face does not list its tables.
  hb_blob_t* sub_blob = hb_face_reference_blob(built);
  hb_face_destroy(built);
  hb_face_t* sub = hb_face_create(sub_blob, 0);
  hb_blob_destroy(sub_blob);
  hb_face_t* builder = hb_face_builder_create();
  hb_tag_t tags[64];
  // On entry this is the room in the array, on return the number of tags written; tables beyond 64
  // would not be copied.
  unsigned count = 64;
  hb_face_get_table_tags(sub, 0, &count, tags);
  for (unsigned i = 0; i < count; ++i) {
    if (tags[i] == HB_TAG('n', 'a', 'm', 'e')) continue;
    hb_blob_t* t = hb_face_reference_table(sub, tags[i]);
    hb_face_builder_add_table(builder, tags[i], t);
    hb_blob_destroy(t);
  }
  auto name = std::make_shared<std::vector<std::uint8_t>>(name_table(family));
  // Duplicate mode gives the blob its own copy, so it does not depend on the lifetime of name.
  hb_blob_t* nb = hb_blob_create(reinterpret_cast<const char*>(name->data()),
                                 static_cast<unsigned>(name->size()), HB_MEMORY_MODE_DUPLICATE,
                                 nullptr, nullptr);
  hb_face_builder_add_table(builder, HB_TAG('n', 'a', 'm', 'e'), nb);
  hb_blob_destroy(nb);
  hb_blob_t* whole = hb_face_reference_blob(builder);
  unsigned len = 0;
  const char* data = hb_blob_get_data(whole, &len);
  // The data pointer belongs to the blob, so the bytes are copied out before the blob is released.
  auto out = std::make_shared<std::vector<std::uint8_t>>(data, data + len);
  hb_blob_destroy(whole);
  hb_face_destroy(builder);
  hb_face_destroy(sub);
  return out;
}

float harfbuzz_width(std::span<const std::uint8_t> font, std::string_view text, float size) {
  hb_face_t* face = face_of(font);
  hb_font_t* f = hb_font_create(face);
  hb_buffer_t* buf = hb_buffer_create();
  hb_buffer_add_utf8(buf, text.data(), static_cast<int>(text.size()), 0,
                     static_cast<int>(text.size()));
  hb_buffer_guess_segment_properties(buf);
  hb_shape(f, buf, nullptr, 0);
  unsigned n = 0;
  hb_glyph_position_t* pos = hb_buffer_get_glyph_positions(buf, &n);
  double sum = 0;
  for (unsigned i = 0; i < n; ++i) sum += pos[i].x_advance;
  // A new HarfBuzz font is scaled to its units per em, so the advances are in font units: a sum of
  // 600 at 16 pixels with 1000 units per em is 9.6.
  const float w = static_cast<float>(sum * size / hb_face_get_upem(face));
  hb_buffer_destroy(buf);
  hb_font_destroy(f);
  hb_face_destroy(face);
  return w;
}

bool font_has(std::span<const std::uint8_t> font, char32_t cp) {
  hb_face_t* face = face_of(font);
  hb_font_t* f = hb_font_create(face);
  hb_codepoint_t g = 0;
  // Looks up the character's own glyph without shaping, so substitutions play no part in the
  // answer.
  const bool has = hb_font_get_nominal_glyph(f, cp, &g) != 0;
  hb_font_destroy(f);
  hb_face_destroy(face);
  return has;
}

}  // namespace text_test
