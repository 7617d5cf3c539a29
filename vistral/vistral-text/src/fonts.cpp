// Font collection: fontconfig enumeration, in-memory registration (FreeType reads the names and
// styles), generic families, script fallbacks and CSS-style face matching.
#include "fonts.hpp"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_TRUETYPE_TABLES_H
#include <hb-ot.h>
#include <unicode/uchar.h>
#include <unicode/uscript.h>

namespace vistral_text::engine {

// Keeps a catalogue of font faces, both installed ones listed by fontconfig and ones registered
// from memory, and works out which faces to try for a CSS family list, a script or the system as a
// whole. Faces and families refer to one another by index, and new ones are appended. Installed
// faces are opened in HarfBuzz on demand by ensure_loaded, registered ones at once. Face lists are
// cached per request, so changes to fonts, generics or fallbacks end in invalidate. FontContext
// forwards to FontContextImpl.
std::uint64_t next_blob_id() {
  static std::atomic<std::uint64_t> next{1};
  // Relaxed order is enough: the ids must be unique, but they order no other memory.
  return next.fetch_add(1, std::memory_order_relaxed);
}

namespace {

// A name's position is its Generic value: parse_generic and generic_name cast between the two, so
// the order must match the enum.
constexpr std::array<std::string_view, 8> kGenericNames = {
    "sans-serif", "serif", "monospace", "cursive", "fantasy", "system-ui", "emoji", "math"};

float width_class_ratio(unsigned cls) {
  static constexpr float table[] = {0.5f, 0.625f, 0.75f, 0.875f, 1.0f, 1.125f, 1.25f, 1.5f, 2.0f};
  // OpenType width classes run from 1 to 9; others count as normal width. Class 3 gives 0.75.
  if (cls < 1 || cls > 9) return 1.0f;
  return table[cls - 1];
}

// fontconfig's width scale is a percentage.
float fc_width_ratio(int w) { return w <= 0 ? 1.0f : static_cast<float>(w) / 100.0f; }

std::string fc_first_family(FcPattern* p) {
  FcChar8* fam = nullptr;
  // The string belongs to the pattern, so it is copied out and survives the pattern's destruction.
  if (FcPatternGetString(p, FC_FAMILY, 0, &fam) == FcResultMatch && fam != nullptr)
    return reinterpret_cast<const char*>(fam);
  return {};
}

// Set once fontconfig has been shut down at exit: its objects must not be touched after that.
std::atomic<bool> g_fc_finished{false};

// Installed font files are mapped, not copied: an emoji font alone is megabytes, and every
// thread's typesetter may load it.
std::shared_ptr<const FontBlob> map_file_blob(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return nullptr;
  struct stat st {};
  // An empty file is refused here, as mmap does not accept a length of zero.
  if (::fstat(fd, &st) != 0 || st.st_size <= 0) {
    ::close(fd);
    return nullptr;
  }
  const auto size = static_cast<std::size_t>(st.st_size);
  void* p = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
  ::close(fd);
  if (p == MAP_FAILED) return nullptr;
  // The deleter carries the size that munmap needs. The blob holds this owner, so the mapping
  // lasts as long as the blob does.
  std::shared_ptr<const void> owner(p, [size](const void* q) { ::munmap(const_cast<void*>(q), size); });
  auto blob = std::make_shared<FontBlob>();
  blob->id = next_blob_id();
  blob->bytes = std::span<const std::uint8_t>(static_cast<const std::uint8_t*>(p), size);
  blob->owner = std::move(owner);
  return blob;
}

// One blob per installed file for the whole process while anything uses it, so that every
// thread's typesetter hands the renderer the same font identity and the file is mapped once.
std::shared_ptr<const FontBlob> read_file_blob(const std::string& path) {
  static std::mutex mu;
  static std::unordered_map<std::string, std::weak_ptr<const FontBlob>> blobs;
  // The lock is held while mapping too, so two threads asking for the same path cannot both map
  // it.
  std::lock_guard lock(mu);
  auto& slot = blobs[path];
  // Weak entries do not keep a file mapped. Once the last user is gone, the next request maps it
  // again under a new blob id; a failed mapping leaves a null entry and is retried.
  if (auto live = slot.lock()) return live;
  auto blob = map_file_blob(path);
  slot = blob;
  return blob;
}

// Values are returned as fractions of the em, independent of font size: 1900 units at 2048 per em
// give about 0.93.
float metric(hb_font_t* font, hb_ot_metrics_tag_t tag, unsigned upem) {
  hb_position_t v = 0;
  hb_ot_metrics_get_position_with_fallback(font, tag, &v);
  return static_cast<float>(v) / static_cast<float>(upem);
}

// CSS font-matching: the rank of a face's style for a requested style (lower is better).
int style_rank(const FaceInfo& f, FontStyle want) {
  // Oblique faces are stored as Italic plus a flag, so both fields are needed to tell the two
  // apart.
  const bool italic = f.style == FontStyle::Italic && !f.oblique;
  const bool oblique = f.style == FontStyle::Italic && f.oblique;
  if (want == FontStyle::Italic) return italic ? 0 : oblique ? 1 : 2;
  return (!italic && !oblique) ? 0 : oblique ? 1 : 2;
}

// CSS font-matching for weights: lower is better.
float weight_rank(float have, float want) {
  if (have == want) return 0.0f;
  // The steps of 1000 keep the preference groups apart for weights up to 1000. For a request of
  // 450, weight 500 ranks 1050, 400 ranks 2050 and 700 ranks 3250, so the order is up to 500, then
  // lighter, then heavier.
  if (want >= 400.0f && want <= 500.0f) {
    if (have > want && have <= 500.0f) return 1000.0f + (have - want);
    if (have < want) return 2000.0f + (want - have);
    return 3000.0f + (have - want);
  }
  // Light requests prefer lighter faces: for 300, weight 200 ranks 1100 and 400 ranks 2100.
  if (want < 400.0f) {
    if (have < want) return 1000.0f + (want - have);
    return 2000.0f + (have - want);
  }
  // Above 500 heavier faces come first: for 600, weight 700 ranks 1100 and 500 ranks 2100.
  if (have > want) return 1000.0f + (have - want);
  return 2000.0f + (want - have);
}

// Narrower-first for requests at or below normal, wider-first above (CSS font-stretch).
float width_rank(float have, float want) {
  if (have == want) return 0.0f;
  // The bases 10 and 20 outweigh the differences between usual width ratios: for a request of 1.0,
  // a face at 0.5 ranks 10.5 and still beats one at 1.125, which ranks 20.125.
  if (want <= 1.0f) {
    if (have < want) return 10.0f + (want - have);
    return 20.0f + (have - want);
  }
  if (have > want) return 10.0f + (have - want);
  return 20.0f + (want - have);
}

// Builds the key for the cache shared by stack_faces and script_faces; the prefix keeps their
// entries apart. What follows css has a fixed length of 11 bytes, so no content of css can make
// two different requests collide.
std::string stack_key(std::string_view prefix, const std::string& css, std::optional<Generic> g,
                      float weight, FontStyle style, float width) {
  std::string key(prefix);
  key += css;
  key += '\x1f';
  key += g ? static_cast<char>('0' + static_cast<int>(*g)) : '-';
  std::uint32_t wb = 0, rb = 0;
  // The raw bits go into the key, which avoids any rounding through text.
  std::memcpy(&wb, &weight, 4);
  std::memcpy(&rb, &width, 4);
  key.append(reinterpret_cast<const char*>(&wb), 4);
  key.append(reinterpret_cast<const char*>(&rb), 4);
  key += style == FontStyle::Italic ? 'i' : 'n';
  return key;
}

}  // namespace

std::optional<Generic> parse_generic(std::string_view name) {
  // The comparison is exact and case-sensitive; an unknown name yields nullopt, and
  // parse_family_list then treats it as an ordinary family.
  for (std::size_t i = 0; i < kGenericNames.size(); ++i)
    if (kGenericNames[i] == name) return static_cast<Generic>(i);
  return std::nullopt;
}

std::string_view generic_name(Generic g) { return kGenericNames[static_cast<int>(g)]; }

// Splits a CSS font-family value into names and generics, in order. For example, "Fira   Code,
// serif" yields the family Fira Code and then the generic serif. Empty entries are dropped.
std::vector<FamilyName> parse_family_list(std::string_view css) {
  std::vector<FamilyName> out;
  std::size_t i = 0;
  const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; };
  while (i < css.size()) {
    while (i < css.size() && (blank(css[i]) || css[i] == ',')) ++i;
    if (i >= css.size()) break;
    // A quoted name is taken literally, blanks included, and never becomes a generic, so a quoted
    // serif means a family of that name. Without a closing quote the rest of the text is the name.
    if (css[i] == '"' || css[i] == '\'') {
      const char q = css[i++];
      std::string name;
      while (i < css.size() && css[i] != q) name += css[i++];
      if (i < css.size()) ++i;  // closing quote
      while (i < css.size() && css[i] != ',') ++i;
      if (!name.empty()) out.emplace_back(std::move(name));
      continue;
    }
    std::string name;
    bool pending_blank = false;
    while (i < css.size() && css[i] != ',') {
      if (blank(css[i])) {
        // Blanks before the name are ignored. Later ones are only noted, and written as a single
        // space when another character follows, so trailing blanks vanish.
        pending_blank = !name.empty();
      } else {
        if (pending_blank) name += ' ';
        pending_blank = false;
        name += css[i];
      }
      ++i;
    }
    if (name.empty()) continue;
    if (auto g = parse_generic(name)) out.emplace_back(*g);
    else out.emplace_back(std::move(name));
  }
  return out;
}

FontContextImpl::FontContextImpl() = default;

FontContextImpl::~FontContextImpl() {
  // Faces are opened lazily, so any of these handles may still be null.
  for (auto& f : faces_) {
    if (f.hb_font != nullptr) hb_font_destroy(f.hb_font);
    if (f.hb_face != nullptr) hb_face_destroy(f.hb_face);
    if (f.hb_charset != nullptr) hb_set_destroy(f.hb_charset);
  }
  // The charsets the faces borrow live in this set, so it is kept until the context goes.
  if (fc_set_ != nullptr && !g_fc_finished.load()) FcFontSetDestroy(fc_set_);
}

// Finds or creates the family. An index is returned because it stays valid while families_ grows.
std::size_t FontContextImpl::family_for(const std::string& name) {
  auto it = family_by_name_.find(name);
  if (it != family_by_name_.end()) return it->second;
  families_.push_back(Family{name, {}});
  family_by_name_.emplace(name, families_.size() - 1);
  return families_.size() - 1;
}

void FontContextImpl::load_system() {
  // If fontconfig cannot start, the context simply stays without installed fonts.
  if (FcInit() == FcFalse) return;
  // fontconfig's start-up allocations are only released by FcFini; release them at exit so
  // leak checkers see a clean process. Objects built before this point are destroyed first.
  static std::once_flag fini_once;
  // Many contexts may load system fonts, but the exit handler must be installed once per process.
  std::call_once(fini_once, [] {
    std::atexit([] {
      // The flag is raised before FcFini, so a context destroyed later sees it and leaves its font
      // set alone.
      g_fc_finished.store(true);
      FcFini();
    });
  });
  // An empty pattern matches all fonts; the object set names the properties the listing returns.
  FcPattern* pat = FcPatternCreate();
  FcObjectSet* os = FcObjectSetBuild(FC_FAMILY, FC_FILE, FC_INDEX, FC_WEIGHT, FC_SLANT, FC_WIDTH,
                                     FC_CHARSET, FC_COLOR, FC_FONTFORMAT, nullptr);
  fc_set_ = FcFontList(nullptr, pat, os);
  FcObjectSetDestroy(os);
  FcPatternDestroy(pat);
  if (fc_set_ == nullptr) return;
  for (int i = 0; i < fc_set_->nfont; ++i) {
    FcPattern* p = fc_set_->fonts[i];
    FcChar8* file = nullptr;
    FcChar8* format = nullptr;
    if (FcPatternGetString(p, FC_FILE, 0, &file) != FcResultMatch || file == nullptr) continue;
    // HarfBuzz shapes only sfnt fonts; bitmap and Type 1 fonts are left out.
    if (FcPatternGetString(p, FC_FONTFORMAT, 0, &format) == FcResultMatch && format != nullptr) {
      const std::string_view fmt(reinterpret_cast<const char*>(format));
      // Skipping here keeps a face out of its family too. A pattern that states no format passes.
      if (fmt != "TrueType" && fmt != "CFF") continue;
    }
    FaceInfo face;
    face.path = reinterpret_cast<const char*>(file);
    // These defaults stand when the pattern has no such integer value.
    int index = 0, weight = FC_WEIGHT_REGULAR, slant = FC_SLANT_ROMAN, width = FC_WIDTH_NORMAL;
    FcBool color = FcFalse;
    FcPatternGetInteger(p, FC_INDEX, 0, &index);
    FcPatternGetInteger(p, FC_WEIGHT, 0, &weight);
    FcPatternGetInteger(p, FC_SLANT, 0, &slant);
    FcPatternGetInteger(p, FC_WIDTH, 0, &width);
    FcPatternGetBool(p, FC_COLOR, 0, &color);
    // Variable-font named instances share the file; only the default instance is used here.
    if (index < 0 || (index >> 16) != 0) continue;
    face.index = static_cast<std::uint32_t>(index);
    // fontconfig has its own weight scale: its regular, 80, becomes 400 and its bold, 200, becomes
    // 700.
    face.weight = static_cast<float>(FcWeightToOpenType(weight));
    // Any slant other than roman is stored as Italic; the flag below marks the oblique ones for
    // style_rank.
    face.style = slant == FC_SLANT_ROMAN ? FontStyle::Normal : FontStyle::Italic;
    face.oblique = slant == FC_SLANT_OBLIQUE;
    face.width = fc_width_ratio(width);
    face.color = color == FcTrue;
    FcCharSet* cs = nullptr;
    // The charset is borrowed from fc_set_, not copied. It lets covers answer without opening the
    // file.
    if (FcPatternGetCharSet(p, FC_CHARSET, 0, &cs) == FcResultMatch) face.fc_charset = cs;
    faces_.push_back(std::move(face));
    const std::size_t fi = faces_.size() - 1;
    FcChar8* fam = nullptr;
    // A font can carry several family names, for instance in different languages; the face is
    // entered under each of them.
    for (int k = 0; FcPatternGetString(p, FC_FAMILY, k, &fam) == FcResultMatch; ++k) {
      if (fam == nullptr) continue;
      auto& family = families_[family_for(reinterpret_cast<const char*>(fam))];
      family.faces.push_back(fi);
    }
  }
  // Generic families as the system configures them.
  for (std::size_t g = 0; g < kGenericNames.size(); ++g) {
    FcPattern* q = FcPatternCreate();
    // Passing data() as a C string works because the entries are views of whole string literals,
    // which end in a null.
    FcPatternAddString(q, FC_FAMILY, reinterpret_cast<const FcChar8*>(kGenericNames[g].data()));
    // FcFontMatch expects a pattern that has been through both substitutions, which apply the
    // user's configuration and the defaults.
    FcConfigSubstitute(nullptr, q, FcMatchPattern);
    FcDefaultSubstitute(q);
    FcResult r = FcResultNoMatch;
    FcPattern* m = FcFontMatch(nullptr, q, &r);
    FcPatternDestroy(q);
    if (m == nullptr) continue;
    // The name is copied before the match is destroyed below.
    const std::string fam = fc_first_family(m);
    FcBool color = FcFalse;
    FcPatternGetBool(m, FC_COLOR, 0, &color);
    FcPatternDestroy(m);
    // The matched family may have been left out above, for example for its format; then the
    // generic stays unset.
    if (fam.empty() || !family_by_name_.contains(fam)) continue;
    // fontconfig answers every request with something; an emoji family must really be one.
    if (static_cast<Generic>(g) == Generic::Emoji && color != FcTrue) continue;
    generics_[g] = {fam};
  }
}

// Adds the faces of a font file or collection held in memory and returns their distinct family
// names. FreeType supplies names and style, HarfBuzz the coverage and metrics. A null or empty
// blob, or a FreeType failure at start, returns an empty list and changes nothing.
std::vector<std::string> FontContextImpl::register_blob(std::shared_ptr<const FontBlob> blob) {
  std::vector<std::string> added;
  if (!blob || blob->bytes.empty()) return added;
  FT_Library lib = nullptr;
  if (FT_Init_FreeType(&lib) != 0) return added;
  const auto* data = reinterpret_cast<const FT_Byte*>(blob->bytes.data());
  const auto size = static_cast<FT_Long>(blob->bytes.size());
  FT_Face probe = nullptr;
  long count = 0;
  // A face index of -1 asks FreeType just for the number of faces. If the data cannot be read,
  // count stays 0 and the loop adds nothing.
  if (FT_New_Memory_Face(lib, data, size, -1, &probe) == 0) {
    count = probe->num_faces;
    FT_Done_Face(probe);
  }
  // HarfBuzz reads the bytes in place; the blob stored in each face keeps them alive.
  hb_blob_t* hb_blob = hb_blob_create(reinterpret_cast<const char*>(blob->bytes.data()),
                                      static_cast<unsigned>(blob->bytes.size()),
                                      HB_MEMORY_MODE_READONLY, nullptr, nullptr);
  for (long i = 0; i < count; ++i) {
    FT_Face ft = nullptr;
    if (FT_New_Memory_Face(lib, data, size, i, &ft) != 0) continue;
    if (ft->family_name == nullptr || ft->family_name[0] == '\0') {
      FT_Done_Face(ft);
      continue;
    }
    FaceInfo face;
    face.blob = blob;
    face.index = static_cast<std::uint32_t>(i);
    face.registered = true;
    face.style = (ft->style_flags & FT_STYLE_FLAG_ITALIC) != 0 ? FontStyle::Italic : FontStyle::Normal;
    // The style flags give a first guess, which a valid weight class in the OS/2 table replaces.
    face.weight = (ft->style_flags & FT_STYLE_FLAG_BOLD) != 0 ? 700.0f : 400.0f;
    // FreeType reports version 0xFFFF when the font has no OS/2 table.
    if (auto* os2 = static_cast<TT_OS2*>(FT_Get_Sfnt_Table(ft, FT_SFNT_OS2));
        os2 != nullptr && os2->version != 0xFFFF) {
      if (os2->usWeightClass >= 1 && os2->usWeightClass <= 1000)
        face.weight = static_cast<float>(os2->usWeightClass);
      face.width = width_class_ratio(os2->usWidthClass);
      if ((os2->fsSelection & (1u << 9)) != 0) face.oblique = true;
    }
    face.color = FT_HAS_COLOR(ft);
    // The name is copied because FT_Done_Face frees it.
    const std::string family = ft->family_name;
    FT_Done_Face(ft);
    face.hb_face = hb_face_create(hb_blob, static_cast<unsigned>(i));
    face.hb_charset = hb_set_create();
    hb_face_collect_unicodes(face.hb_face, face.hb_charset);
    // Marks the face as opened, so ensure_loaded returns at once and does not look for a file
    // path.
    face.load_tried = true;
    face.upem = hb_face_get_upem(face.hb_face);
    face.hb_font = hb_font_create(face.hb_face);
    hb_ot_font_set_funcs(face.hb_font);
    faces_.push_back(std::move(face));
    const std::size_t fi = faces_.size() - 1;
    FaceInfo& f = faces_[fi];
    f.metrics.ascent = metric(f.hb_font, HB_OT_METRICS_TAG_HORIZONTAL_ASCENDER, f.upem);
    // Fonts store the descender as a negative number; the sign is flipped so descent is a positive
    // distance below the baseline.
    f.metrics.descent = -metric(f.hb_font, HB_OT_METRICS_TAG_HORIZONTAL_DESCENDER, f.upem);
    f.metrics.line_gap = metric(f.hb_font, HB_OT_METRICS_TAG_HORIZONTAL_LINE_GAP, f.upem);
    f.metrics.underline = {metric(f.hb_font, HB_OT_METRICS_TAG_UNDERLINE_OFFSET, f.upem),
                           metric(f.hb_font, HB_OT_METRICS_TAG_UNDERLINE_SIZE, f.upem)};
    f.metrics.strikethrough = {metric(f.hb_font, HB_OT_METRICS_TAG_STRIKEOUT_OFFSET, f.upem),
                               metric(f.hb_font, HB_OT_METRICS_TAG_STRIKEOUT_SIZE, f.upem)};
    auto& fam = families_[family_for(family)];
    // Registered faces come before installed ones of the same family.
    auto pos = std::find_if(fam.faces.begin(), fam.faces.end(),
                            [&](std::size_t k) { return !faces_[k].registered; });
    // Inserting before the first installed face keeps registered ones in order of registration:
    // r1, i1, i2 becomes r1, r2, i1, i2.
    fam.faces.insert(pos, fi);
    if (std::find(added.begin(), added.end(), family) == added.end()) added.push_back(family);
  }
  // Drops just the local reference; the HarfBuzz faces hold their own.
  hb_blob_destroy(hb_blob);
  FT_Done_FreeType(lib);
  // Cached lists were built without the new faces and could miss them.
  invalidate();
  return added;
}

// Opens an installed face on first use and tells whether it can be shaped with. The attempt is
// made once: a failure is remembered through load_tried with hb_font left null, so later calls
// return false without touching the file.
bool FontContextImpl::ensure_loaded(std::size_t i) {
  FaceInfo& f = faces_[i];
  if (f.load_tried) return f.hb_font != nullptr;
  f.load_tried = true;
  if (!f.blob) f.blob = read_file_blob(f.path);
  if (!f.blob) return false;
  hb_blob_t* b = hb_blob_create(reinterpret_cast<const char*>(f.blob->bytes.data()),
                                static_cast<unsigned>(f.blob->bytes.size()),
                                HB_MEMORY_MODE_READONLY, nullptr, nullptr);
  hb_face_t* face = hb_face_create(b, f.index);
  hb_blob_destroy(b);
  // HarfBuzz hands back an empty face instead of an error for data it cannot read, so a glyph
  // count of zero is the sign of failure.
  if (hb_face_get_glyph_count(face) == 0) {
    hb_face_destroy(face);
    return false;
  }
  f.hb_face = face;
  f.upem = hb_face_get_upem(face);
  f.hb_font = hb_font_create(face);
  hb_ot_font_set_funcs(f.hb_font);
  f.metrics.ascent = metric(f.hb_font, HB_OT_METRICS_TAG_HORIZONTAL_ASCENDER, f.upem);
  f.metrics.descent = -metric(f.hb_font, HB_OT_METRICS_TAG_HORIZONTAL_DESCENDER, f.upem);
  f.metrics.line_gap = metric(f.hb_font, HB_OT_METRICS_TAG_HORIZONTAL_LINE_GAP, f.upem);
  f.metrics.underline = {metric(f.hb_font, HB_OT_METRICS_TAG_UNDERLINE_OFFSET, f.upem),
                         metric(f.hb_font, HB_OT_METRICS_TAG_UNDERLINE_SIZE, f.upem)};
  f.metrics.strikethrough = {metric(f.hb_font, HB_OT_METRICS_TAG_STRIKEOUT_OFFSET, f.upem),
                             metric(f.hb_font, HB_OT_METRICS_TAG_STRIKEOUT_SIZE, f.upem)};
  return true;
}

// For an installed face the blob is null until ensure_loaded has mapped the file.
FontRef FontContextImpl::font_ref(std::size_t i) const {
  return FontRef{faces_[i].blob, faces_[i].index};
}

// Works on faces not yet opened: registered ones have a HarfBuzz set, installed ones the
// fontconfig charset. With neither, nothing is covered.
bool FontContextImpl::covers(std::size_t i, char32_t cp) const {
  const FaceInfo& f = faces_[i];
  if (f.hb_charset != nullptr) return hb_set_has(f.hb_charset, cp) != 0;
  if (f.fc_charset != nullptr) return FcCharSetHasChar(f.fc_charset, cp) == FcTrue;
  return false;
}

std::optional<std::size_t> FontContextImpl::family_index(std::string_view name) const {
  auto it = family_by_name_.find(std::string(name));
  if (it == family_by_name_.end()) return std::nullopt;
  return it->second;
}

// Picks the family's best face by comparing width, then style, then weight. For normal width,
// upright, 400, an upright 700 ranks (0, 0, 3300) and beats an italic 400 at (0, 2, 0). A family
// without faces gives nullopt.
std::optional<std::size_t> FontContextImpl::match_face(std::size_t family, float weight,
                                                       FontStyle style, float width) const {
  const auto& list = families_[family].faces;
  std::optional<std::size_t> best;
  std::tuple<float, int, float> best_rank{};
  for (std::size_t k : list) {
    const FaceInfo& f = faces_[k];
    const std::tuple<float, int, float> rank{width_rank(f.width, width), style_rank(f, style),
                                             weight_rank(f.weight, weight)};
    // Ties keep the earlier face, so registered faces win over installed copies.
    if (!best || rank < best_rank) {
      best = k;
      best_rank = rank;
    }
  }
  return best;
}

// Adds at most one face per family. A face already listed keeps its earlier, higher place.
void FontContextImpl::push_faces(std::vector<std::size_t>& out, std::size_t family, float weight,
                                 FontStyle style, float width) const {
  if (auto f = match_face(family, weight, style, width)) {
    if (std::find(out.begin(), out.end(), *f) == out.end()) out.push_back(*f);
  }
}

// Returns the faces to try for a family list, in order of preference. When generic is set, css is
// not parsed. The reference points into the cache, so it must not be used after invalidate.
const std::vector<std::size_t>& FontContextImpl::stack_faces(const std::string& css,
                                                             std::optional<Generic> generic,
                                                             float weight, FontStyle style,
                                                             float width) {
  const std::string key = stack_key("s", css, generic, weight, style, width);
  auto it = stack_cache_.find(key);
  if (it != stack_cache_.end()) return it->second;
  std::vector<std::size_t> out;
  const auto push_generic = [&](Generic g) {
    for (const auto& name : generics_[static_cast<int>(g)])
      if (auto fi = family_index(name)) push_faces(out, *fi, weight, style, width);
  };
  if (generic) {
    push_generic(*generic);
  } else {
    for (const auto& entry : parse_family_list(css)) {
      if (const auto* g = std::get_if<Generic>(&entry)) push_generic(*g);
      else if (auto fi = family_index(std::get<std::string>(entry)))
        push_faces(out, *fi, weight, style, width);
    }
  }
  // A list naming nothing available falls back to the default family.
  if (out.empty() && !generic) push_generic(Generic::SansSerif);
  return stack_cache_.emplace(key, std::move(out)).first->second;
}

const std::vector<std::size_t>& FontContextImpl::script_faces(const std::string& script,
                                                              float weight, FontStyle style,
                                                              float width) {
  // The script takes the place of css in the key. A script without fallbacks gets an empty list,
  // which is cached as well.
  const std::string key = stack_key("f", script, std::nullopt, weight, style, width);
  auto it = stack_cache_.find(key);
  if (it != stack_cache_.end()) return it->second;
  std::vector<std::size_t> out;
  auto sf = script_fallbacks_.find(script);
  if (sf != script_fallbacks_.end())
    for (const auto& name : sf->second)
      if (auto fi = family_index(name)) push_faces(out, *fi, weight, style, width);
  return stack_cache_.emplace(key, std::move(out)).first->second;
}

// Lists the installed faces as a last resort: first in fontconfig's order for sans-serif, then
// those it did not return. The result is computed once per context.
const std::vector<std::size_t>& FontContextImpl::system_order() {
  if (system_order_) return *system_order_;
  std::vector<std::size_t> order;
  std::unordered_map<std::string, std::size_t> by_file;
  for (std::size_t i = 0; i < faces_.size(); ++i)
    if (!faces_[i].registered)
      by_file.emplace(faces_[i].path + '\x1f' + std::to_string(faces_[i].index), i);
  if (fc_set_ != nullptr) {
    FcPattern* q = FcPatternCreate();
    FcPatternAddString(q, FC_FAMILY, reinterpret_cast<const FcChar8*>("sans-serif"));
    FcConfigSubstitute(nullptr, q, FcMatchPattern);
    FcDefaultSubstitute(q);
    FcResult r = FcResultNoMatch;
    // FcFalse turns trimming off, so fonts that add no new characters stay in the list.
    FcFontSet* sorted = FcFontSort(nullptr, q, FcFalse, nullptr, &r);
    FcPatternDestroy(q);
    if (sorted != nullptr) {
      for (int i = 0; i < sorted->nfont; ++i) {
        FcChar8* file = nullptr;
        int index = 0;
        if (FcPatternGetString(sorted->fonts[i], FC_FILE, 0, &file) != FcResultMatch) continue;
        FcPatternGetInteger(sorted->fonts[i], FC_INDEX, 0, &index);
        auto it = by_file.find(std::string(reinterpret_cast<const char*>(file)) + '\x1f' +
                               std::to_string(index));
        if (it != by_file.end()) {
          order.push_back(it->second);
          // Erasing prevents a second entry for the same face and leaves in by_file just the faces
          // the sort did not name.
          by_file.erase(it);
        }
      }
      FcFontSetDestroy(sorted);
    }
  }
  for (std::size_t i = 0; i < faces_.size(); ++i)
    if (!faces_[i].registered &&
        by_file.contains(faces_[i].path + '\x1f' + std::to_string(faces_[i].index)))
      order.push_back(i);
  system_order_ = std::move(order);
  return *system_order_;
}

// system_order_ is kept, because it holds no registered faces and does not depend on generics or
// script fallbacks.
void FontContextImpl::invalidate() {
  stack_cache_.clear();
  choice_memo_.clear();
}

// Replaces the whole list. Names are not checked here; stack_faces looks them up when they are
// needed.
void FontContextImpl::set_generic(Generic g, std::vector<std::string> families) {
  generics_[static_cast<int>(g)] = std::move(families);
  invalidate();
}

void FontContextImpl::append_fallbacks(std::string_view script,
                                       const std::vector<std::string>& families) {
  auto it = script_fallbacks_.find(script);
  if (it == script_fallbacks_.end()) it = script_fallbacks_.emplace(std::string(script), std::vector<std::string>{}).first;
  // New names go after the existing ones and so have lower priority. Repeats are harmless, as
  // push_faces drops a face already listed.
  it->second.insert(it->second.end(), families.begin(), families.end());
  invalidate();
}

std::vector<std::string> FontContextImpl::fallbacks(std::string_view script) const {
  auto it = script_fallbacks_.find(script);
  return it == script_fallbacks_.end() ? std::vector<std::string>{} : it->second;
}

std::vector<std::string> FontContextImpl::family_names() const {
  std::vector<std::string> out;
  out.reserve(families_.size());
  for (const auto& f : families_) out.push_back(f.name);
  return out;
}

// ---- FontContext ----

FontContext::FontContext(std::unique_ptr<FontContextImpl> impl) : impl_(std::move(impl)) {}
FontContext::FontContext(FontContext&&) noexcept = default;
FontContext& FontContext::operator=(FontContext&&) noexcept = default;
FontContext::~FontContext() = default;

FontContext FontContext::with_system_fonts() {
  auto impl = std::make_unique<FontContextImpl>();
  impl->load_system();
  return FontContext(std::move(impl));
}

// Starts with no faces and no generics, so even the sans-serif fallback finds nothing until fonts
// are registered and generics set.
FontContext FontContext::empty() { return FontContext(std::make_unique<FontContextImpl>()); }

// The bytes are not copied. They must stay valid for as long as the blob is in use, which is what
// owner is for.
std::vector<std::string> FontContext::register_fonts(std::span<const std::uint8_t> data,
                                                     std::shared_ptr<const void> owner) {
  auto blob = std::make_shared<FontBlob>();
  blob->id = next_blob_id();
  blob->bytes = data;
  blob->owner = std::move(owner);
  return impl_->register_blob(std::move(blob));
}

// The blob keeps its id, so registering the same one in several contexts gives them the same font
// identity.
std::vector<std::string> FontContext::register_blob(std::shared_ptr<const FontBlob> blob) {
  return impl_->register_blob(std::move(blob));
}

std::vector<std::string> FontContext::generic_families(Generic g) const { return impl_->generic(g); }
void FontContext::set_generic_families(Generic g, std::vector<std::string> families) {
  impl_->set_generic(g, std::move(families));
}
void FontContext::append_fallbacks(std::string_view script, const std::vector<std::string>& families) {
  impl_->append_fallbacks(script, families);
}
std::vector<std::string> FontContext::fallbacks(std::string_view script) const {
  return impl_->fallbacks(script);
}
std::vector<std::string> FontContext::family_names() const { return impl_->family_names(); }
bool FontContext::has_family(std::string_view name) const { return impl_->has_family(name); }

}  // namespace vistral_text::engine
