#pragma once
// The toolkit's typesetter: three fonts held in the program, a monospace family stack, colour
// emoji per cluster, a two-generation cache of plain layouts, clamping with an ellipsis, rich
// text from spans or coloured runs.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "vistral_text/engine.hpp"

namespace vistral_text {

using Layout = engine::Layout;

enum class TextAlign : std::uint8_t { Start = 0, Center = 1, End = 2, Justify = 3 };
engine::Alignment to_engine(TextAlign a);

// One styled range of rich text. Ranges are byte offsets into the text.
struct TextSpan {
  std::pair<std::uint64_t, std::uint64_t> range{0, 0};
  std::optional<float> size;
  std::optional<float> weight;
  std::optional<bool> italic;  // absent inherits; false forces the normal style
  std::optional<std::string> family;
  std::optional<RunBrush> brush;
  std::optional<bool> underline;
  std::optional<bool> strikethrough;
};

// A coloured byte range for layout_runs.
struct ColorRun {
  std::size_t start = 0;
  std::size_t end = 0;
  RunBrush brush;
};

struct TextBlock {
  std::string_view text;
  float size = 14.0f;
  std::array<float, 4> color{0.0f, 0.0f, 0.0f, 1.0f};
  std::optional<std::string> family;
  std::optional<float> max_width;
  float line_height = 1.2f;
  bool italic = false;
  TextAlign align = TextAlign::Start;
  double x = 0.0;
  double y = 0.0;
};

// Every input of a plain layout: owning its texts in a cache entry (ShapeKey), or looking at the
// caller's for a lookup (ShapeKeyRef), so that finding a cached layout copies no text. Floats
// compare by bit pattern.
template <class Text, class Family>
struct BasicShapeKey {
  Text text;
  float size = 0.0f;
  std::optional<float> max_width;
  TextAlign align = TextAlign::Start;
  float line_height = 0.0f;
  bool italic = false;
  Family family;
  float weight = 400.0f;
  bool underline = false;
  bool strikethrough = false;
  float letter_spacing = 0.0f;
  float word_spacing = 0.0f;
  bool overflow_wrap_anywhere = false;
  Text features;
  Text variations;
  float width = 100.0f;
};
using ShapeKey = BasicShapeKey<std::string, std::optional<std::string>>;
using ShapeKeyRef = BasicShapeKey<std::string_view, std::optional<std::string_view>>;

ShapeKeyRef lookup_key(const ShapeKey& k);
ShapeKey owned_key(const ShapeKeyRef& k);
bool operator==(const ShapeKeyRef& a, const ShapeKeyRef& b);
inline bool operator==(const ShapeKey& a, const ShapeKey& b) { return lookup_key(a) == lookup_key(b); }

struct ShapeKeyHash {
  std::uint64_t seed = 0;
  using is_transparent = void;
  std::size_t operator()(const ShapeKeyRef& k) const;
  std::size_t operator()(const ShapeKey& k) const { return (*this)(lookup_key(k)); }
};

struct ShapeKeyEqual {
  using is_transparent = void;
  template <class A, class B>
  bool operator()(const A& a, const B& b) const {
    return as_ref(a) == as_ref(b);
  }

 private:
  static const ShapeKeyRef& as_ref(const ShapeKeyRef& k) { return k; }
  static ShapeKeyRef as_ref(const ShapeKey& k) { return lookup_key(k); }
};

// What sizing a box needs of a layout, kept beside each cached layout: a measure reads it from
// the cache's entry, without taking a share of the layout or reading its data.
struct TextExtent {
  float width = 0.0f;       // widest line without trailing whitespace
  float full_width = 0.0f;  // widest line with it
  float height = 0.0f;      // sum of the line heights
  std::size_t lines = 0;
  static TextExtent of(const Layout& l) { return {l.width(), l.full_width(), l.height(), l.line_count()}; }
  bool operator==(const TextExtent&) const = default;
};

// Plain layouts by key, open-addressed: each slot holds the key's hash and the index of its
// entry, and entries sit side by side, so a lookup reads one slot and one entry rather than a
// chain of nodes. Hashes are ShapeKeyHash{0}'s, computed once by the caller for every table it
// asks; each table scatters them with a seed of its own. Entries taken out leave a hole that
// is reused when the table next grows or is emptied.
class ShapeTable {
 public:
  explicit ShapeTable(std::uint64_t seed = 0) : seed_(seed) {}

  std::size_t size() const { return live_; }
  bool empty() const { return live_ == 0; }
  // Slots and entries the table holds storage for.
  std::size_t slot_count() const { return slots_.size(); }
  std::size_t entry_capacity() const { return entries_.capacity(); }

  const Layout* find(const ShapeKeyRef& key, std::uint64_t hash) const;
  const TextExtent* find_extent(const ShapeKeyRef& key, std::uint64_t hash) const;
  // Moves the entry into `to` and returns its layout (its extent) there; null when there is none.
  const Layout* move_to(ShapeTable& to, const ShapeKeyRef& key, std::uint64_t hash);
  const TextExtent* move_extent_to(ShapeTable& to, const ShapeKeyRef& key, std::uint64_t hash);
  // The layout stored, there.
  const Layout& insert_or_assign(ShapeKey key, std::uint64_t hash, Layout layout);
  // Adds an entry whose key the table does not hold.
  const Layout& insert_new(ShapeKey key, std::uint64_t hash, Layout layout);
  // Removes every entry; keeps the storage and takes a new seed.
  void clear(std::uint64_t seed);
  void clear() { clear(seed_); }

  // Every entry as (key, hash, layout), in the order inserted.
  template <class F>
  void for_each(F&& f) const {
    for (const Entry& e : entries_) {
      if (e.live) f(e.key, e.hash, e.layout);
    }
  }
  // Moves entries out in the order inserted while `f(key, hash, layout)` returns true.
  template <class F>
  void drain_while(F&& f) {
    for (std::size_t i = 0; i < entries_.size(); ++i) {
      Entry& e = entries_[i];
      if (!e.live) continue;
      if (!f(std::move(e.key), e.hash, std::move(e.layout))) return;
      kill(i);
    }
  }

 private:
  struct Entry {
    std::uint64_t hash = 0;
    TextExtent extent;  // the layout's, read by measures
    Layout layout;
    ShapeKey key;
    bool live = false;
  };
  struct Slot {
    std::uint64_t hash = 0;
    std::uint32_t entry = 0;  // index + 1; 0 marks a free slot
  };
  std::size_t home(std::uint64_t hash) const;
  // Moves the entry into `to`; its index among `to`'s entries, or npos when there is none.
  std::size_t move_entry(ShapeTable& to, const ShapeKeyRef& key, std::uint64_t hash);
  // The slot naming a live entry with this key, or npos.
  std::size_t locate(const ShapeKeyRef& key, std::uint64_t hash) const;
  void kill(std::size_t entry);
  // Rebuilds the slots for at least `entries` live entries, packing the entries first.
  void rebuild(std::size_t entries);

  std::vector<Slot> slots_;
  std::vector<Entry> entries_;
  std::size_t live_ = 0;
  std::uint64_t seed_ = 0;
};

// Two generations of plain layouts. A generation starts at 512 entries; when the layouts asked
// for keep coming back just after their generation was dropped (a view with more distinct labels
// than two generations hold, measured and painted in the same order every frame), the generation
// doubles, up to 8 192, and keeps of the older generation what the larger one holds instead of
// dropping it; when a whole generation passes without such returns it halves again. The entries
// stay bounded by two of the largest generations plus promotions; a table whose storage outgrew
// four generations of the current size is given back when its generation is dropped.
class ShapeCache {
 public:
  static constexpr std::size_t kCapacity = 512;
  static constexpr std::size_t kMaxCapacity = 8192;
  using Map = ShapeTable;

  ShapeCache();
  // Looks in `hot`, then `cold` (promoting the entry to `hot`).
  std::optional<Layout> get(const ShapeKeyRef& key);
  std::optional<Layout> get(const ShapeKey& key) { return get(lookup_key(key)); }
  // The same lookup (promoting, counting a miss) for the extent of the layout alone.
  std::optional<TextExtent> get_extent(const ShapeKeyRef& key);
  // Inserts a freshly built layout, rotating the generations when `hot` is full.
  void insert(ShapeKey key, Layout layout);
  void clear();  // keeps the tables' storage

  const Map& hot() const { return hot_; }
  const Map& cold() const { return cold_; }
  std::size_t capacity() const { return capacity_; }
  std::size_t rotations() const { return rotations_; }
  // Layouts asked for and not found: each was built afresh.
  std::size_t misses() const { return misses_; }

 private:
  void rotate();

  Map hot_;
  Map cold_;
  std::size_t capacity_ = kCapacity;
  std::size_t rotations_ = 0;
  std::size_t misses_ = 0;
  // Hashes (under a fixed seed) of the keys of recently dropped generations, and how many misses
  // of the current generation found their key among them: layouts a larger cache would still
  // have held.
  std::unordered_set<std::uint64_t> dropped_;
  std::size_t returns_ = 0;
};

class Typesetter {
 public:
  Typesetter();
  // The same creation over a given collection (the installed fonts as some other source sees
  // them) instead of the system's.
  explicit Typesetter(engine::FontContext collection);
  Typesetter(const Typesetter&) = delete;
  Typesetter& operator=(const Typesetter&) = delete;
  Typesetter(Typesetter&&) noexcept = default;
  Typesetter& operator=(Typesetter&&) noexcept = default;
  static Typesetter create() { return Typesetter(); }

  Layout layout(std::string_view text, float size, std::optional<float> max_width, TextAlign align,
                float line_height, bool italic, const std::optional<std::string>& family,
                float weight, bool underline, bool strikethrough, float letter_spacing,
                float word_spacing);
  Layout layout_inner(std::string_view text, float size, std::optional<float> max_width,
                      TextAlign align, float line_height, bool italic,
                      const std::optional<std::string>& family, float weight, bool underline,
                      bool strikethrough, float letter_spacing, float word_spacing,
                      bool overflow_wrap_anywhere, std::string_view features,
                      std::string_view variations, float width);
  Layout layout_clamped(std::string_view text, float size, std::optional<float> max_width,
                        TextAlign align, float line_height, bool italic,
                        const std::optional<std::string>& family, float weight,
                        std::optional<std::size_t> max_lines, bool ellipsis, bool underline,
                        bool strikethrough, float letter_spacing, float word_spacing,
                        bool overflow_wrap_anywhere, std::string_view features,
                        std::string_view variations, float width);
  // The extent of the layout layout_clamped returns for the same arguments. When that is the
  // whole text's cached layout, it is read from the cache's entry.
  TextExtent measure_clamped(std::string_view text, float size, std::optional<float> max_width,
                             TextAlign align, float line_height, bool italic,
                             const std::optional<std::string>& family, float weight,
                             std::optional<std::size_t> max_lines, bool ellipsis, bool underline,
                             bool strikethrough, float letter_spacing, float word_spacing,
                             bool overflow_wrap_anywhere, std::string_view features,
                             std::string_view variations, float width);
  Layout layout_spans(std::string_view text, float size, RunBrush default_brush, float weight,
                      float line_height, bool italic, const std::optional<std::string>& family,
                      bool underline, bool strikethrough, const std::vector<TextSpan>& spans,
                      std::optional<float> max_width, TextAlign align);
  Layout layout_runs(std::string_view text, float size, RunBrush default_brush,
                     const std::vector<ColorRun>& runs, TextAlign align, float line_height,
                     float weight, bool underline, bool strikethrough,
                     const std::optional<std::string>& family);

  bool hay_familia(std::string_view name) const;
  std::vector<std::string> familias_disponibles() const;
  bool hay_fuente_de_emoji() const;
  // Empties the shape cache first: no cached layout may outlive the font state it was built on.
  engine::FontContext& font_context_mut();

  const ShapeCache& shape_cache() const { return shape_cache_; }
  const std::string& mono_stack() const { return mono_stack_; }
  // Families the three fonts held in the program registered under (empty when one yielded none).
  const std::vector<std::string>& embedded_families() const { return embedded_families_; }

 private:
  const std::string& replace_mono(const std::string& family) const;
  // Shapes and breaks the plain layout of `key`, which the cache does not hold, and caches it.
  Layout shape_and_keep(const ShapeKeyRef& key);

  // The engine keeps its reusable shaping and breaking state per thread, which a typesetter
  // never leaves, so plain and rich layouts need no layout context of their own here.
  engine::FontContext font_cx_;
  std::string mono_stack_;
  ShapeCache shape_cache_;
  std::vector<std::string> embedded_families_;
};

Layout layout_block(Typesetter& ts, const TextBlock& block);
std::pair<float, float> measure(Typesetter& ts, const TextBlock& block);
// Uses a typesetter of the calling thread, created on first use.
float text_width(std::string_view text, float size);
float text_width_with(Typesetter& ts, std::string_view text, float size);

// Byte ranges of the emoji clusters of a text, adjacent ones merged.
std::vector<std::pair<std::size_t, std::size_t>> rangos_emoji(std::string_view text);
// Sets the generic emoji family over every emoji range of the text.
void empujar_familia_emoji(engine::LayoutBuilder& builder, std::string_view text);

namespace emoji {
// Emoji_Presentation of Unicode 16.0, without the hair components U+1F9B0..1F9B3.
bool presentacion_emoji(char32_t cp);
std::size_t cantidad_de_rangos();
}  // namespace emoji

// The font data held in the program.
struct EmbeddedFont {
  std::string_view name;
  std::span<const std::uint8_t> bytes;
};
EmbeddedFont embedded_inter();
EmbeddedFont embedded_dejavu_sans();
EmbeddedFont embedded_liberation_mono();

}  // namespace vistral_text
