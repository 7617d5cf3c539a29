// The typesetter over the paragraph engine: its fonts, the shape cache, clamping, rich text.
#include "vistral_text/typesetter.hpp"

#include <algorithm>
#include <bit>
#include <cstring>
#include <memory>
#include <random>

#include <cmath>

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include "fonts.hpp"
#include "vistral_text/elide.hpp"

// Turns text and style arguments into laid-out paragraphs, and remembers plain results so that
// asking again is cheap. A plain request becomes a borrowed key that is looked up in two
// generations of open-addressed tables; a miss builds the layout through the engine and stores a
// copy under an owned key. Measuring and line clamping go through that same path, so their trial
// cuts are cached too, while layouts with spans or colour runs are built afresh on each call.
// Changing fonts must go through the accessor that empties the cache, because stored layouts were
// shaped with the fonts known at the time.
extern const unsigned char vistral_text_font_inter[];
extern const std::size_t vistral_text_font_inter_size;
extern const unsigned char vistral_text_font_dejavu_sans[];
extern const std::size_t vistral_text_font_dejavu_sans_size;
extern const unsigned char vistral_text_font_liberation_mono[];
extern const std::size_t vistral_text_font_liberation_mono_size;

namespace vistral_text {

namespace {

constexpr std::string_view kLiberationMono = "Liberation Mono";
constexpr std::string_view kNerdFont = "Nerd Font";

// Blobs of the fonts held in the program, shared by every typesetter of the process so that a
// renderer sees one identity per font.
std::shared_ptr<const engine::FontBlob> embedded_blob(const EmbeddedFont& f) {
  // Takes a new id on each call, so callers must keep the result rather than call again for the
  // same font.
  auto b = std::make_shared<engine::FontBlob>();
  b->id = engine::next_blob_id();
  b->bytes = f.bytes;
  return b;
}

const std::shared_ptr<const engine::FontBlob>& inter_blob() {
  // A function-local static is initialised once even when several threads arrive together, so the
  // font gets a single blob and id for the whole process.
  static const auto b = embedded_blob(embedded_inter());
  return b;
}
const std::shared_ptr<const engine::FontBlob>& dejavu_blob() {
  static const auto b = embedded_blob(embedded_dejavu_sans());
  return b;
}
const std::shared_ptr<const engine::FontBlob>& mono_blob() {
  static const auto b = embedded_blob(embedded_liberation_mono());
  return b;
}

// Folds one value into a running hash. The result depends on the order of the calls, so the same
// fields must be mixed in the same order for equal keys to agree.
std::uint64_t mix(std::uint64_t h, std::uint64_t v) {
  h ^= v + 0x9E3779B97F4A7C15ull + (h << 6) + (h >> 2);
  h ^= h >> 31;
  h *= 0xBF58476D1CE4E5B9ull;
  h ^= h >> 27;
  return h;
}

// Hashes the raw bits to agree with same_bits: two floats that compare equal there give the same
// value here.
std::uint64_t bits(float f) { return std::bit_cast<std::uint32_t>(f); }

// Compares representations, not numbers: 0.0f and -0.0f differ, and a NaN equals the identical
// NaN. With plain == a key holding a NaN would never be found again, and each request for it would
// add another entry.
bool same_bits(float a, float b) { return std::bit_cast<std::uint32_t>(a) == std::bit_cast<std::uint32_t>(b); }

std::uint64_t fresh_seed() {
  // One generator per thread needs no lock, and the system's random source is read just once per
  // thread.
  thread_local std::mt19937_64 rng{[] {
    std::random_device rd;
    // Two 32-bit draws fill the 64-bit seed, one of them shifted into the upper half.
    return (static_cast<std::uint64_t>(rd()) << 32) ^ rd();
  }()};
  return rng();
}

bool is_char_boundary(std::string_view s, std::size_t i) {
  // Both ends of the text count as boundaries and an index past the end does not. Handling them
  // first also keeps s[i] within the text.
  if (i == 0 || i >= s.size()) return i <= s.size();
  // UTF-8 continuation bytes have the form 10xxxxxx. In "é" (C3 A9) index 1 holds A9, and A9 & C0
  // is 80, so it is not a boundary.
  return (static_cast<unsigned char>(s[i]) & 0xC0) != 0x80;
}

// Removes trailing White_Space characters.
void trim_end_ws(std::string& s) {
  while (!s.empty()) {
    auto i = static_cast<std::int32_t>(s.size());
    UChar32 c = 0;
    // Steps i back over the last code point and decodes it. ICU indexes with 32-bit signed
    // integers, so the text's length must fit in one.
    U8_PREV(reinterpret_cast<const std::uint8_t*>(s.data()), 0, i, c);
    // A malformed tail decodes to a negative value and ends the trimming, leaving those bytes in
    // place.
    if (c < 0 || !u_hasBinaryProperty(c, UCHAR_WHITE_SPACE)) return;
    s.resize(static_cast<std::size_t>(i));
  }
}

// Removes one code point, not one visible character: a letter followed by a combining mark loses
// the mark first. Malformed bytes are stepped over as well, so a non-empty string gets shorter on
// each call, which the ellipsis loop needs in order to end.
void pop_char(std::string& s) {
  if (s.empty()) return;
  auto i = static_cast<std::int32_t>(s.size());
  UChar32 c = 0;
  U8_PREV(reinterpret_cast<const std::uint8_t*>(s.data()), 0, i, c);
  s.resize(static_cast<std::size_t>(i));
}

}  // namespace

engine::Alignment to_engine(TextAlign a) {
  switch (a) {
    case TextAlign::Start: return engine::Alignment::Start;
    case TextAlign::Center: return engine::Alignment::Middle;
    case TextAlign::End: return engine::Alignment::End;
    case TextAlign::Justify: return engine::Alignment::Justified;
  }
  // Reached just when the value matches none of the enumerators; having no default case lets the
  // compiler warn when a new alignment is left unhandled.
  return engine::Alignment::Start;
}

EmbeddedFont embedded_inter() {
  return {"Inter Regular", {vistral_text_font_inter, vistral_text_font_inter_size}};
}
EmbeddedFont embedded_dejavu_sans() {
  return {"DejaVu Sans Book", {vistral_text_font_dejavu_sans, vistral_text_font_dejavu_sans_size}};
}
EmbeddedFont embedded_liberation_mono() {
  return {"Liberation Mono Regular",
          {vistral_text_font_liberation_mono, vistral_text_font_liberation_mono_size}};
}

// ---- ShapeKey / ShapeCache ----

bool operator==(const ShapeKeyRef& a, const ShapeKeyRef& o) {
  // Two absent widths are equal, an absent and a present one are not, and two present ones are
  // compared by their bits.
  const auto opt_eq = [](const std::optional<float>& x, const std::optional<float>& y) {
    return x.has_value() == y.has_value() && (!x || same_bits(*x, *y));
  };
  return a.text == o.text && same_bits(a.size, o.size) && opt_eq(a.max_width, o.max_width) &&
         a.align == o.align && same_bits(a.line_height, o.line_height) && a.italic == o.italic &&
         a.family == o.family && same_bits(a.weight, o.weight) && a.underline == o.underline &&
         a.strikethrough == o.strikethrough && same_bits(a.letter_spacing, o.letter_spacing) &&
         same_bits(a.word_spacing, o.word_spacing) &&
         a.overflow_wrap_anywhere == o.overflow_wrap_anywhere && a.features == o.features &&
         a.variations == o.variations && same_bits(a.width, o.width);
}

namespace {
// The same key over the other kind of text.
template <class To, class From>
To convert_key(const From& k) {
  using Text = decltype(To::text);
  using Family = decltype(To::family);
  // The values are given by position, so their order must follow the member order of both key
  // types. An absent family stays absent and an empty one stays present, since the two are
  // different keys.
  return {Text(k.text),  k.size,          k.max_width,  k.align,
          k.line_height, k.italic,        k.family ? Family(typename Family::value_type(*k.family)) : Family(),
          k.weight,      k.underline,     k.strikethrough, k.letter_spacing,
          k.word_spacing, k.overflow_wrap_anywhere, Text(k.features), Text(k.variations),
          k.width};
}
}  // namespace

// The result borrows the strings of k, so it must not outlive k or be used after k is moved from.
ShapeKeyRef lookup_key(const ShapeKey& k) { return convert_key<ShapeKeyRef>(k); }
// Copies the borrowed text into strings of its own, which is what lets a key stay in the table
// after the caller's text is gone.
ShapeKey owned_key(const ShapeKeyRef& k) { return convert_key<ShapeKey>(k); }

// Must stay in step with operator==: a field may be left out of the hash at the cost of more
// collisions, but nothing that equality ignores may be mixed in, or equal keys would stop finding
// each other.
std::size_t ShapeKeyHash::operator()(const ShapeKeyRef& k) const {
  std::uint64_t h = seed;
  h = mix(h, std::hash<std::string_view>{}(k.text));
  h = mix(h, bits(k.size));
  // Bit 32 marks a width as present, so a maximum width of 0.0f, whose bits are zero, hashes apart
  // from no width at all.
  h = mix(h, k.max_width ? (1ull << 32) | bits(*k.max_width) : 0ull);
  h = mix(h, static_cast<std::uint64_t>(k.align));
  h = mix(h, bits(k.line_height));
  // Adding 1 plays the same part as the mark on the width: a family whose own hash is 0 is still
  // told apart from no family.
  h = mix(h, k.family ? std::hash<std::string_view>{}(*k.family) + 1 : 0ull);
  h = mix(h, bits(k.weight));
  // The four flags share one value and one mixing step: italic with strikethrough gives 1 | 4 = 5.
  h = mix(h, (k.italic ? 1u : 0u) | (k.underline ? 2u : 0u) | (k.strikethrough ? 4u : 0u) |
                 (k.overflow_wrap_anywhere ? 8u : 0u));
  // Each float takes 32 bits, so both fit side by side in one value without overlapping.
  h = mix(h, bits(k.letter_spacing) | (bits(k.word_spacing) << 32));
  if (!k.features.empty()) h = mix(h, std::hash<std::string_view>{}(k.features));
  // The added 1 keeps a string given as variations from hashing like the same string given as
  // features, since an empty field is skipped and leaves no trace of its position.
  if (!k.variations.empty()) h = mix(h, std::hash<std::string_view>{}(k.variations) + 1);
  h = mix(h, bits(k.width));
  return static_cast<std::size_t>(h);
}

// ---- ShapeTable ----

std::size_t ShapeTable::home(std::uint64_t hash) const {
  // The table's own seed enters here, not in the stored hash, so a hash can move between tables
  // while its place differs in each. Multiplying spreads the bits upwards and the shift brings
  // high ones back down, because the mask keeps just the low bits; the slot count must be a power
  // of two.
  std::uint64_t h = (hash ^ seed_) * 0x9E3779B97F4A7C15ull;
  h ^= h >> 29;
  return static_cast<std::size_t>(h) & (slots_.size() - 1);
}

std::size_t ShapeTable::locate(const ShapeKeyRef& key, std::uint64_t hash) const {
  // Answers an emptied table at once, and keeps home() from being asked about a table that has no
  // slots yet.
  if (live_ == 0) return static_cast<std::size_t>(-1);
  const std::size_t mask = slots_.size() - 1;
  // Linear probing that wraps at the end: with 16 slots, 15 is followed by 0. It ends because at
  // least half the slots name no entry.
  for (std::size_t i = home(hash);; i = (i + 1) & mask) {
    const Slot& s = slots_[i];
    // Slots hold the entry's index plus one, leaving 0 to mean unused. An unused slot proves the
    // key absent, since an insertion would have taken it.
    if (s.entry == 0) return static_cast<std::size_t>(-1);
    if (s.hash == hash) {
      const Entry& e = entries_[s.entry - 1];
      // The cheap hash comparison comes first, and the full key settles collisions. The live test
      // must come before the key is read, because a dead entry's key has been moved out.
      if (e.live && lookup_key(e.key) == key) return i;
    }
  }
}

const Layout* ShapeTable::find(const ShapeKeyRef& key, std::uint64_t hash) const {
  const std::size_t i = locate(key, hash);
  // The pointer leads into the entries' vector, so the next insertion into this table may
  // invalidate it.
  return i == static_cast<std::size_t>(-1) ? nullptr : &entries_[slots_[i].entry - 1].layout;
}

void ShapeTable::kill(std::size_t entry) {
  // Its key and layout were moved out; the slot stays, naming a dead entry, so the probe
  // sequences through it stay whole.
  entries_[entry].live = false;
  // Lowers just the live count; the dead entry still counts towards the load limit until a rebuild
  // drops it.
  --live_;
}

const TextExtent* ShapeTable::find_extent(const ShapeKeyRef& key, std::uint64_t hash) const {
  const std::size_t i = locate(key, hash);
  return i == static_cast<std::size_t>(-1) ? nullptr : &entries_[slots_[i].entry - 1].extent;
}

std::size_t ShapeTable::move_entry(ShapeTable& to, const ShapeKeyRef& key, std::uint64_t hash) {
  const std::size_t i = locate(key, hash);
  if (i == static_cast<std::size_t>(-1)) return i;
  const std::size_t entry = slots_[i].entry - 1;
  Entry& e = entries_[entry];
  // Inserts without looking for the key, so the caller must know that the target lacks it; the
  // cache searches the newer generation before it promotes. The stored hash goes along, and the
  // text is not hashed again.
  to.insert_new(std::move(e.key), hash, std::move(e.layout));
  kill(entry);
  // An insertion appends, so the moved entry is the last one of the target, whatever rebuild took
  // place on the way.
  return to.entries_.size() - 1;
}

const Layout* ShapeTable::move_to(ShapeTable& to, const ShapeKeyRef& key, std::uint64_t hash) {
  const std::size_t i = move_entry(to, key, hash);
  return i == static_cast<std::size_t>(-1) ? nullptr : &to.entries_[i].layout;
}

const TextExtent* ShapeTable::move_extent_to(ShapeTable& to, const ShapeKeyRef& key, std::uint64_t hash) {
  const std::size_t i = move_entry(to, key, hash);
  return i == static_cast<std::size_t>(-1) ? nullptr : &to.entries_[i].extent;
}

const Layout& ShapeTable::insert_or_assign(ShapeKey key, std::uint64_t hash, Layout layout) {
  // Looks first so that a key has one live entry at most; a second one would make the answer
  // depend on probe order.
  if (const std::size_t i = locate(lookup_key(key), hash); i != static_cast<std::size_t>(-1)) {
    Entry& stored = entries_[slots_[i].entry - 1];
    // The extent is read before the layout is moved from, and both are replaced together so that
    // measuring and laying out agree.
    stored.extent = TextExtent::of(layout);
    stored.layout = std::move(layout);
    return stored.layout;
  }
  return insert_new(std::move(key), hash, std::move(layout));
}

// Requires that the key is not in the table. The reference it returns holds until the next
// insertion, which may grow or compact the entries.
const Layout& ShapeTable::insert_new(ShapeKey key, std::uint64_t hash, Layout layout) {
  // At most half the slots name entries, dead ones included.
  if (2 * (entries_.size() + 1) > slots_.size()) rebuild(live_ + 1);
  const std::size_t mask = slots_.size() - 1;
  // Must be computed after a possible rebuild, since the home slot depends on the number of slots.
  std::size_t i = home(hash);
  while (slots_[i].entry != 0) i = (i + 1) & mask;
  const TextExtent extent = TextExtent::of(layout);
  entries_.push_back(Entry{hash, extent, std::move(layout), std::move(key), true});
  // After the push the vector's size is the new entry's index plus one, which is exactly the form
  // a slot stores.
  slots_[i] = Slot{hash, static_cast<std::uint32_t>(entries_.size())};
  ++live_;
  return entries_.back().layout;
}

void ShapeTable::rebuild(std::size_t entries) {
  // Dropping the dead entries shifts the indexes of those behind them, so the slots must be
  // refilled from scratch. The survivors keep their order.
  std::erase_if(entries_, [](const Entry& e) { return !e.live; });
  // Finds the smallest power of two that leaves half the slots free. A ninth entry into 16 slots,
  // with eight live, needs 18 and gets 32; with three of the eight dead it needs 12, and the table
  // is just swept at 16.
  std::size_t n = 16;
  while (n < 2 * std::max(entries, entries_.size() + 1)) n *= 2;
  // Growing by doubling the live count keeps the rebuilds rare when entries were taken out.
  if (n < slots_.size()) n = slots_.size();
  slots_.assign(n, Slot{});
  const std::size_t mask = n - 1;
  for (std::size_t k = 0; k < entries_.size(); ++k) {
    // Places entries by their stored hash, without reading the key texts. All are distinct, so the
    // first unused slot will do.
    std::size_t i = home(entries_[k].hash);
    while (slots_[i].entry != 0) i = (i + 1) & mask;
    slots_[i] = Slot{entries_[k].hash, static_cast<std::uint32_t>(k + 1)};
  }
}

void ShapeTable::clear(std::uint64_t seed) {
  // Keeps the storage of both vectors for reuse. The seed may change here because no entry is left
  // whose slot was chosen with the old one.
  entries_.clear();
  std::fill(slots_.begin(), slots_.end(), Slot{});
  live_ = 0;
  seed_ = seed;
}

// ---- ShapeCache ----

ShapeCache::ShapeCache() : hot_(fresh_seed()), cold_(fresh_seed()) {}

std::optional<Layout> ShapeCache::get(const ShapeKeyRef& key) {
  // The seed is the same for both generations and for the dropped hashes, so one hash serves them
  // all; the tables add their own seeds on top.
  const std::uint64_t hash = ShapeKeyHash{0}(key);
  if (const Layout* hit = hot_.find(key, hash)) return *hit;
  // A hit in the older generation moves the entry to the newer one, so what is still in use
  // survives the next rotation. This does not check the capacity, so promotions can carry the
  // newer generation past it.
  if (const Layout* promoted = cold_.move_to(hot_, key, hash)) return *promoted;
  ++misses_;
  return std::nullopt;
}

// Follows the same steps as get(), promotion and miss count included, but copies out just the
// sizes and not the layout.
std::optional<TextExtent> ShapeCache::get_extent(const ShapeKeyRef& key) {
  const std::uint64_t hash = ShapeKeyHash{0}(key);
  if (const TextExtent* hit = hot_.find_extent(key, hash)) return *hit;
  if (const TextExtent* promoted = cold_.move_extent_to(hot_, key, hash)) return *promoted;
  ++misses_;
  return std::nullopt;
}

void ShapeCache::insert(ShapeKey key, Layout layout) {
  const std::uint64_t hash = ShapeKeyHash{0}(key);
  // Counts a layout built again after being dropped. It runs before a rotation, so that this
  // return still weighs in the decision to grow.
  if (!dropped_.empty() && dropped_.erase(hash) != 0) ++returns_;
  // The check comes before the insertion: with a capacity of 512, the 513th distinct layout
  // rotates and then starts the new generation alone.
  if (hot_.size() >= capacity_) rotate();
  hot_.insert_or_assign(std::move(key), hash, std::move(layout));
}

void ShapeCache::rotate() {
  // A quarter of a generation's misses coming back from the dropped ones means the working set
  // is larger than the two generations: grow. A generation with none at all: shrink back.
  const std::size_t before = capacity_;
  // At a capacity of 512, 128 returns or more double it to 1024, 1 to 127 leave it, and none
  // halves it if it is above the minimum.
  if (returns_ >= capacity_ / 4) {
    capacity_ = std::min(capacity_ * 2, kMaxCapacity);
  } else if (returns_ == 0 && capacity_ > kCapacity) {
    capacity_ /= 2;
  }
  returns_ = 0;
  if (capacity_ > before) {
    // Growing: what came back was dropped just before it was asked for, so dropping the older
    // generation now would have the next round build its layouts once more. As much of it as
    // the larger generation holds stays, beside the newer one.
    cold_.drain_while([&](ShapeKey&& key, std::uint64_t hash, Layout&& layout) {
      // Returning false ends the drain. What is left in the older generation is dropped below.
      if (hot_.size() >= capacity_) return false;
      // A key inserted into both generations by hand keeps its newer layout.
      if (hot_.find(lookup_key(key), hash) == nullptr) {
        hot_.insert_new(std::move(key), hash, std::move(layout));
      }
      return true;
    });
  }
  // The remembered hashes cover about four of the largest generations; past that they start over.
  if (dropped_.size() + cold_.size() > 4 * kMaxCapacity) dropped_.clear();
  // Has to run after the drain, so that layouts just kept are not remembered as dropped, and
  // before the swap, while cold_ is still the generation going away.
  cold_.for_each([&](const ShapeKey&, std::uint64_t hash, const Layout&) { dropped_.insert(hash); });
  // The dropped generation's storage becomes the new one's, unless it is far larger than a
  // generation now needs.
  std::swap(hot_, cold_);
  if (hot_.entry_capacity() > 4 * capacity_) {
    hot_ = Map(fresh_seed());
  } else {
    hot_.clear(fresh_seed());
  }
  ++rotations_;
}

void ShapeCache::clear() {
  // Also forgets the dropped hashes, so layouts rebuilt after a deliberate clear do not count as
  // returns and make the cache grow. The capacity reached so far stays.
  hot_.clear();
  cold_.clear();
  dropped_.clear();
  returns_ = 0;
}

// ---- Typesetter ----

Typesetter::Typesetter() : Typesetter(engine::FontContext::with_system_fonts()) {}

Typesetter::Typesetter(engine::FontContext collection) : font_cx_(std::move(collection)) {
  using engine::Generic;
  // A font that yields no family is left out.
  auto inter = font_cx_.register_blob(inter_blob());
  // The embedded family goes to the front of the sans-serif list, and the system's choices follow
  // as fallbacks without repeating it.
  if (!inter.empty()) {
    std::vector<std::string> list{inter.front()};
    for (auto& f : font_cx_.generic_families(Generic::SansSerif))
      if (f != inter.front()) list.push_back(f);
    font_cx_.set_generic_families(Generic::SansSerif, std::move(list));
    embedded_families_.push_back(inter.front());
  }
  auto dejavu = font_cx_.register_blob(dejavu_blob());
  if (!dejavu.empty()) {
    // Zyyy is the ISO 15924 code for the Common script: symbols, punctuation and other characters
    // shared between scripts.
    font_cx_.append_fallbacks("Zyyy", {dejavu.front()});
    embedded_families_.push_back(dejavu.front());
  }
  auto mono = font_cx_.register_blob(mono_blob());
  if (!mono.empty()) embedded_families_.push_back(mono.front());

  std::vector<std::string> nerd;
  for (auto& f : font_cx_.family_names())
    if (f.find(kNerdFont) != std::string::npos) nerd.push_back(f);
  // Sorting makes the choice independent of the order in which the fonts were listed.
  std::sort(nerd.begin(), nerd.end());
  mono_stack_ = std::string(kLiberationMono);
  if (!nerd.empty()) mono_stack_ += ", " + nerd.front();
}

const std::string& Typesetter::replace_mono(const std::string& family) const {
  // Matches the whole string exactly, so a list that merely contains the name passes unchanged.
  // The result may refer to the argument, which must outlive its use.
  return family == kLiberationMono ? mono_stack_ : family;
}

Layout Typesetter::layout(std::string_view text, float size, std::optional<float> max_width,
                          TextAlign align, float line_height, bool italic,
                          const std::optional<std::string>& family, float weight, bool underline,
                          bool strikethrough, float letter_spacing, float word_spacing) {
  // Fills in the remaining key fields with neutral values, so a call here and a fuller call with
  // the same values share one cache entry.
  return layout_inner(text, size, max_width, align, line_height, italic, family, weight,
                      underline, strikethrough, letter_spacing, word_spacing, false, {}, {},
                      100.0f);
}

Layout Typesetter::layout_inner(std::string_view text, float size, std::optional<float> max_width,
                                TextAlign align, float line_height, bool italic,
                                const std::optional<std::string>& family, float weight,
                                bool underline, bool strikethrough, float letter_spacing,
                                float word_spacing, bool overflow_wrap_anywhere,
                                std::string_view features, std::string_view variations,
                                float width) {
  const ShapeKeyRef key{text,        size,   max_width,
                        align,       line_height,   italic,
                        family ? std::optional<std::string_view>(*family) : std::nullopt,
                        weight,      underline,     strikethrough, letter_spacing, word_spacing,
                        overflow_wrap_anywhere, features, variations, width};
  // The key borrows the caller's strings and serves the lookup without copying them; owned copies
  // are made just on a miss.
  if (auto hit = shape_cache_.get(key)) return *hit;
  return shape_and_keep(key);
}

// Builds the layout for a key that was not found, without looking again. A property that changes
// the result must also be a field of the key, otherwise one style would be answered with another's
// layout.
Layout Typesetter::shape_and_keep(const ShapeKeyRef& key) {
  using namespace engine;
  LayoutBuilder b(font_cx_, key.text, 1.0f, true);
  b.push_default(prop::FontSize{key.size});
  b.push_default(prop::LineHeight{key.line_height});
  b.push_default(prop::FontWeight{key.weight});
  if (key.italic) b.push_default(prop::Style{FontStyle::Italic});
  if (key.family) b.push_default(prop::FontStack{replace_mono(std::string(*key.family))});
  if (key.underline) b.push_default(prop::Underline{true});
  if (key.strikethrough) b.push_default(prop::Strikethrough{true});
  if (key.letter_spacing != 0.0f) b.push_default(prop::LetterSpacing{key.letter_spacing});
  if (key.word_spacing != 0.0f) b.push_default(prop::WordSpacing{key.word_spacing});
  if (key.overflow_wrap_anywhere) b.push_default(prop::OverflowWrapAnywhere{true});
  if (!key.features.empty()) b.push_default(prop::FontFeatures{std::string(key.features)});
  if (!key.variations.empty()) b.push_default(prop::FontVariations{std::string(key.variations)});
  // The key holds the width as a percentage and the engine takes a ratio: 75 becomes 0.75. Within
  // 0.01 of 100 it counts as normal and nothing is pushed.
  if (std::fabs(key.width - 100.0f) > 0.01f) b.push_default(prop::FontWidth{key.width / 100.0f});
  empujar_familia_emoji(b, key.text);
  Layout l = b.build();
  l.break_all_lines(key.max_width);
  l.align(key.max_width, to_engine(key.align));
  shape_cache_.insert(owned_key(key), l);
  return l;
}

TextExtent Typesetter::measure_clamped(std::string_view text, float size,
                                       std::optional<float> max_width, TextAlign align,
                                       float line_height, bool italic,
                                       const std::optional<std::string>& family, float weight,
                                       std::optional<std::size_t> max_lines, bool ellipsis,
                                       bool underline, bool strikethrough, float letter_spacing,
                                       float word_spacing, bool overflow_wrap_anywhere,
                                       std::string_view features, std::string_view variations,
                                       float width) {
  const ShapeKeyRef key{text,        size,   max_width,
                        align,       line_height,   italic,
                        family ? std::optional<std::string_view>(*family) : std::nullopt,
                        weight,      underline,     strikethrough, letter_spacing, word_spacing,
                        overflow_wrap_anywhere, features, variations, width};
  std::optional<TextExtent> full = shape_cache_.get_extent(key);
  if (!full) full = TextExtent::of(shape_and_keep(key));
  // A limit of zero means no limit, as does an absent one; a text that already fits needs no cut.
  if (!max_lines || *max_lines == 0 || full->lines <= *max_lines) return *full;
  // Cut to its lines: the whole text's layout is cached by now, and the cuts are made from it.
  return TextExtent::of(layout_clamped(text, size, max_width, align, line_height, italic, family,
                                       weight, max_lines, ellipsis, underline, strikethrough,
                                       letter_spacing, word_spacing, overflow_wrap_anywhere,
                                       features, variations, width));
}

Layout Typesetter::layout_clamped(std::string_view text, float size,
                                  std::optional<float> max_width, TextAlign align,
                                  float line_height, bool italic,
                                  const std::optional<std::string>& family, float weight,
                                  std::optional<std::size_t> max_lines, bool ellipsis,
                                  bool underline, bool strikethrough, float letter_spacing,
                                  float word_spacing, bool overflow_wrap_anywhere,
                                  std::string_view features, std::string_view variations,
                                  float width) {
  const auto lay = [&](std::string_view t) {
    return layout_inner(t, size, max_width, align, line_height, italic, family, weight, underline,
                        strikethrough, letter_spacing, word_spacing, overflow_wrap_anywhere,
                        features, variations, width);
  };
  Layout full = lay(text);
  if (!max_lines || *max_lines == 0 || full.line_count() <= *max_lines) return full;
  // The end of the last allowed line is a byte offset into the text, capped to its size, and the
  // next line steps it back off the middle of a character.
  std::size_t end = std::min(full.lines()[*max_lines - 1].text_end, text.size());
  while (end > 0 && !is_char_boundary(text, end)) --end;
  std::string cut(text.substr(0, end));
  // Without this the cut could end in the line break itself, and an ellipsis appended after it
  // would start a line of its own.
  trim_end_ws(cut);
  if (!ellipsis) return lay(cut);
  // For "a\nb\nc\nd" and two lines, the cut is "a\nb" and the first trial "a\nb…" fits. Where the
  // ellipsis wraps onto a further line, characters come off the end until it fits. An empty cut
  // ends the loop even if the ellipsis alone takes too many lines.
  for (;;) {
    std::string trial = cut;
    trial += kEllipsis;
    Layout l = lay(trial);
    if (cut.empty() || l.line_count() <= *max_lines) return l;
    pop_char(cut);
    trim_end_ws(cut);
  }
}

Layout Typesetter::layout_spans(std::string_view text, float size, RunBrush default_brush,
                                float weight, float line_height, bool italic,
                                const std::optional<std::string>& family, bool underline,
                                bool strikethrough, const std::vector<TextSpan>& spans,
                                std::optional<float> max_width, TextAlign align) {
  using namespace engine;
  // Built on each call: the cache key has no field for brushes or spans, so a stored layout could
  // not be told from one with other colours.
  LayoutBuilder b(font_cx_, text, 1.0f, true);
  b.push_default(prop::FontSize{size});
  b.push_default(prop::LineHeight{line_height});
  b.push_default(prop::FontWeight{weight});
  if (italic) b.push_default(prop::Style{FontStyle::Italic});
  if (family) b.push_default(prop::FontStack{replace_mono(*family)});
  b.push_default(prop::Brush{default_brush});
  if (underline) b.push_default(prop::Underline{true});
  if (strikethrough) b.push_default(prop::Strikethrough{true});
  for (const auto& s : spans) {
    // Offsets are in bytes, end exclusive: in a text of 5 bytes, 2 to 5 applies, while 3 to 3 and
    // 4 to 6 are skipped.
    const auto [start, end] = s.range;
    // Spans that are empty or reach past the text are ignored whole, never clipped.
    if (!(start < end && end <= text.size())) continue;
    const auto st = static_cast<std::size_t>(start), en = static_cast<std::size_t>(end);
    if (s.size) b.push(prop::FontSize{*s.size}, st, en);
    if (s.weight) b.push(prop::FontWeight{*s.weight}, st, en);
    // An explicit false pushes the normal style, so a span can be upright inside text that is
    // italic by default; an absent value leaves the default alone.
    if (s.italic) b.push(prop::Style{*s.italic ? FontStyle::Italic : FontStyle::Normal}, st, en);
    if (s.family) b.push(prop::FontStack{*s.family}, st, en);
    if (s.brush) b.push(prop::Brush{*s.brush}, st, en);
    if (s.underline) b.push(prop::Underline{*s.underline}, st, en);
    if (s.strikethrough) b.push(prop::Strikethrough{*s.strikethrough}, st, en);
  }
  empujar_familia_emoji(b, text);
  Layout l = b.build();
  l.break_all_lines(max_width);
  l.align(max_width, to_engine(align));
  return l;
}

Layout Typesetter::layout_runs(std::string_view text, float size, RunBrush default_brush,
                               const std::vector<ColorRun>& runs, TextAlign align,
                               float line_height, float weight, bool underline,
                               bool strikethrough, const std::optional<std::string>& family) {
  using namespace engine;
  LayoutBuilder b(font_cx_, text, 1.0f, true);
  if (family) b.push_default(prop::FontStack{replace_mono(*family)});
  b.push_default(prop::FontSize{size});
  b.push_default(prop::LineHeight{line_height});
  b.push_default(prop::FontWeight{weight});
  b.push_default(prop::Brush{default_brush});
  if (underline) b.push_default(prop::Underline{true});
  if (strikethrough) b.push_default(prop::Strikethrough{true});
  for (const auto& r : runs)
    if (r.start < r.end && r.end <= text.size()) b.push(prop::Brush{r.brush}, r.start, r.end);
  empujar_familia_emoji(b, text);
  Layout l = b.build();
  // No maximum width is given, so lines are not wrapped to one. The runs change nothing but the
  // brush.
  l.break_all_lines(std::nullopt);
  l.align(std::nullopt, to_engine(align));
  return l;
}

bool Typesetter::hay_familia(std::string_view name) const {
  const auto eq = [&](const std::string& f) {
    // The sizes must be compared first, because std::equal reads as many characters of name as f
    // has.
    return f.size() == name.size() &&
           std::equal(f.begin(), f.end(), name.begin(), [](char a, char b) {
             // Folds ASCII letters alone ('A' is 65, plus 32 is 'a'); other bytes must match
             // exactly.
             const auto low = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; };
             return low(a) == low(b);
           });
  };
  const auto names = font_cx_.family_names();
  return std::any_of(names.begin(), names.end(), eq);
}

std::vector<std::string> Typesetter::familias_disponibles() const {
  auto names = font_cx_.family_names();
  std::sort(names.begin(), names.end());
  // std::unique removes just neighbouring duplicates, which is why the names are sorted first.
  names.erase(std::unique(names.begin(), names.end()), names.end());
  return names;
}

bool Typesetter::hay_fuente_de_emoji() const {
  return !font_cx_.generic_families(engine::Generic::Emoji).empty();
}

engine::FontContext& Typesetter::font_context_mut() {
  // The cache is emptied at the moment of this call, not when the fonts change. Ask for the
  // context again before each later change, since one made through a kept reference would leave
  // older layouts in the cache.
  shape_cache_.clear();
  return font_cx_;
}

// ---- free functions ----

Layout layout_block(Typesetter& ts, const TextBlock& block) {
  return ts.layout(block.text, block.size, block.max_width, block.align, block.line_height,
                   block.italic, block.family, 400.0f, false, false, 0.0f, 0.0f);
}

std::pair<float, float> measure(Typesetter& ts, const TextBlock& block) {
  const Layout l = layout_block(ts, block);
  return {l.width(), l.height()};
}

float text_width_with(Typesetter& ts, std::string_view text, float size) {
  // Empty text has no width, so it is answered without shaping or touching the cache.
  if (text.empty()) return 0.0f;
  return ts.layout(text, size, std::nullopt, TextAlign::Start, 1.2f, false, std::nullopt, 400.0f,
                   false, false, 0.0f, 0.0f)
      .width();
}

float text_width(std::string_view text, float size) {
  if (text.empty()) return 0.0f;
  // Created on the thread's first non-empty request and then kept, since building one collects the
  // system fonts. Fonts added to another typesetter have no effect on these widths.
  thread_local std::unique_ptr<Typesetter> ts;
  thread_local bool busy = false;
  if (busy) {
    // Re-entered from within a call on this thread: a private typesetter, never a deadlock.
    Typesetter own;
    return text_width_with(own, text, size);
  }
  if (!ts) ts = std::make_unique<Typesetter>();
  // Marks the shared typesetter as in use while it lays out, so that a nested call takes the
  // branch above and does not touch its cache and fonts halfway through.
  busy = true;
  const float w = text_width_with(*ts, text, size);
  busy = false;
  return w;
}

}  // namespace vistral_text
