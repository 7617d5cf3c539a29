/*
 * Paints a node tree while replaying recorded fragments of keyed subtrees whose hash has not
 * changed. paint_cached first collects disjoint keyed subtrees, then walks them in tree order: the
 * gaps between them are painted straight into the scene, and each subtree is hashed through Feed
 * and either replayed or recorded again. Positions are hashed and recorded relative to the
 * subtree's root, so a subtree that merely moved can still match. The cache's `touched` set links
 * the steps: keys used while painting are put in it, and gc, run last, drops the entries that are
 * not there.
 */
#include "vistral_compositor/render/cache.hpp"

#include <algorithm>
#include <bit>
#include <cstring>
#include <string_view>
#include <vector>

#include "subarbol.hpp"
#include "vistral_compositor/render/rango.hpp"

namespace vistral_compositor::render::cache {

namespace vr = vistral_raster;
using vr::huella::Hasher;

// Works from `touched` alone, so it has to run after the boundaries of the frame have been
// handled. A boundary painted directly does not put its key in the set; unless the key gets there
// another way, its recording is dropped and has to be made anew.
void RepaintCache::gc() {
  std::erase_if(entries, [this](const auto& kv) { return !touched.contains(kv.first); });
}

// With the entries gone, the next recordable boundary counts as a miss and is recorded again. The
// hit and miss counters are left as they are.
void RepaintCache::clear() {
  entries.clear();
  touched.clear();
}

namespace {

// Values are fed as whole 64-bit words (two 32-bit patterns share one), alternately into two
// hashers whose results are hashed together: two independent chains of multiplications run
// side by side. The hashers are held here, so their state stays in registers through the walk.
struct Feed {
  // Takes the first, third, fifth word and so on.
  Hasher even;
  Hasher odd;
  // Names the hasher for the next word: false for `even`, true for `odd`.
  bool toggle = false;

  // For the words A, B, C, `even` receives A and C and `odd` receives B. The position of a word
  // decides its chain, so the order in which callers feed values is part of the hash.
  void word(std::uint64_t v) {
    if (toggle) {
      odd.write(v);
    } else {
      even.write(v);
    }
    toggle = !toggle;
  }
  // The first value fills the low half and the second the high half: (1.0, 0.0) gives
  // 0x000000003F800000. The second is widened before the shift, since shifting a 32-bit value by
  // 32 is undefined. Bit patterns are compared, not numbers, so 0.0 and -0.0 feed different words.
  void f32x2(float a, float b) {
    word(std::bit_cast<std::uint32_t>(a) | std::uint64_t{std::bit_cast<std::uint32_t>(b)} << 32);
  }
  void f64(double v) { word(std::bit_cast<std::uint64_t>(v)); }
  void color(const Color& c) {
    f32x2(c.r, c.g);
    f32x2(c.b, c.a);
  }
  // Hashes the two results in a fixed order into a fresh hasher and leaves both chains untouched.
  std::uint64_t finish() const {
    Hasher h;
    h.write(even.finish());
    h.write(odd.finish());
    return h.finish();
  }
  // The bytes eight at a time, the last word padded with zeros; the length goes first
  // (`length_known` when the caller already fed it), so no two texts feed the same words.
  void bytes(std::string_view s, bool length_known = false) {
    if (!length_known) word(s.size());
    std::size_t i = 0;
    // An 11-byte text whose length is not yet known feeds three words: 11, bytes 0 to 7, then
    // bytes 8 to 10 with five zero bytes.
    for (; i + 8 <= s.size(); i += 8) {
      std::uint64_t w = 0;
      // memcpy because the text has no alignment guarantee for a 64-bit read.
      std::memcpy(&w, s.data() + i, 8);
      word(w);
    }
    // Skipped for an empty text or a length that is a multiple of eight, where the loop has taken
    // everything.
    if (i < s.size()) {
      std::uint64_t last = 0;
      std::memcpy(&last, s.data() + i, s.size() - i);
      word(last);
    }
  }
  // The leading word separates a missing text from an empty one: missing feeds 0, empty feeds 1
  // and then its length 0.
  void opt_text(const std::optional<std::string>& s) {
    if (s) {
      word(1);
      bytes(*s);
    } else {
      word(0);
    }
  }
  // Bit 32 marks presence, so a present 0.0 feeds 0x100000000 while a missing value feeds 0.
  void opt_f32(const std::optional<float>& v) {
    word(v ? std::uint64_t{1} << 32 | std::bit_cast<std::uint32_t>(*v) : 0);
  }
  void insets(const Insets& i) {
    f32x2(i.top, i.right);
    f32x2(i.bottom, i.left);
  }

  // Feeds six words and no marker of its own; the caller has to have fed whether a shadow is
  // there.
  void shadow(const Shadow& s) {
    color(s.colour);
    f64(s.blur);
    f64(s.spread);
    f64(s.offset_x);
    f64(s.offset_y);
  }

  // The pixels are not read: the image enters the hash through its id, size and format, so a
  // change of pixels under the same id goes unnoticed here.
  void image(const vr::ImageBrush& b) {
    word(b.image.id());
    word(b.image.width() | std::uint64_t{b.image.height()} << 32);
    word(static_cast<std::uint64_t>(b.image.format()) | static_cast<std::uint64_t>(b.image.alpha_type()) << 8 |
         static_cast<std::uint64_t>(b.x_extend) << 16 | static_cast<std::uint64_t>(b.y_extend) << 24 |
         static_cast<std::uint64_t>(b.quality) << 32 |
         std::uint64_t{std::bit_cast<std::uint32_t>(b.alpha)} << 40);
  }

  // The variant index goes first, so a colour, a gradient and an image begin with different words
  // even if the values after it agree.
  void brush(const vr::Brush& b) {
    word(b.index());
    if (const auto* c = std::get_if<Color>(&b)) {
      color(*c);
    } else if (const auto* g = std::get_if<vr::Gradient>(&b)) {
      // The gradient's kind sits in the low byte and tells which geometry follows; the extend mode
      // starts at bit 8.
      word(g->kind.index() | static_cast<std::uint64_t>(g->extend) << 8);
      if (const auto* l = std::get_if<vr::LinearGradient>(&g->kind)) {
        f64(l->start.x);
        f64(l->start.y);
        f64(l->end.x);
        f64(l->end.y);
      } else if (const auto* r = std::get_if<vr::RadialGradient>(&g->kind)) {
        f64(r->start_center.x);
        f64(r->start_center.y);
        f64(r->end_center.x);
        f64(r->end_center.y);
        f32x2(r->start_radius, r->end_radius);
      } else {
        // The last alternative left: std::get throws if a further gradient kind is added without a
        // branch here.
        const auto& s = std::get<vr::SweepGradient>(g->kind);
        f64(s.center.x);
        f64(s.center.y);
        f32x2(s.start_angle, s.end_angle);
      }
      // The count closes off the list, so stops cannot be mistaken for whatever is fed after the
      // brush.
      word(g->stops.size());
      for (const vr::ColorStop& stop : g->stops) {
        f32x2(stop.offset, 0.0F);
        color(stop.color);
      }
    } else {
      image(std::get<vr::ImageBrush>(b));
    }
  }

  // The first word announces which optional parts come later, so absent parts feed nothing more.
  // An attribute that changes how text looks has to be fed here, or a changed text could replay an
  // old fragment.
  [[gnu::always_inline]] void text(const TextSpec& t) {
    // One word: the flag byte (from bit 0: italic, ellipsis, underline, strikethrough, no_wrap,
    // break_anywhere, path_label), the alignment, which optional parts follow, and the content's
    // length.
    const std::uint64_t flags = std::uint64_t{t.italic} | std::uint64_t{t.ellipsis} << 1 |
                                std::uint64_t{t.underline} << 2 | std::uint64_t{t.strikethrough} << 3 |
                                std::uint64_t{t.no_wrap} << 4 | std::uint64_t{t.break_anywhere} << 5 |
                                std::uint64_t{t.path_label} << 6;
    // An empty feature or variation string counts as absent. These six bits must agree with the
    // conditions further down that feed the values.
    const std::uint64_t parts =
        std::uint64_t{t.max_lines.has_value()} | std::uint64_t{t.family.has_value()} << 1 |
        std::uint64_t{!t.font_features.empty()} << 2 | std::uint64_t{!t.font_variations.empty()} << 3 |
        std::uint64_t{t.runs.has_value()} << 4 | std::uint64_t{t.spans.has_value()} << 5;
    // An italic five-byte text with alignment value 0 and no optional parts gives
    // 0x0000000500000001: the length from bit 32, the optional parts from bit 16, the alignment
    // from bit 8, the flags below.
    word(flags | static_cast<std::uint64_t>(t.align) << 8 | parts << 16 |
         static_cast<std::uint64_t>(t.content.size()) << 32);
    // The length is already in the word above, hence `true`.
    bytes(t.content, true);
    f32x2(t.size, t.weight);
    color(t.colour);
    f32x2(t.line_height, t.width);
    f32x2(t.letter_spacing, t.word_spacing);
    if (t.max_lines) word(*t.max_lines);
    if (t.family) bytes(*t.family);
    if (!t.font_features.empty()) bytes(t.font_features);
    if (!t.font_variations.empty()) bytes(t.font_variations);
    if (t.runs) {
      // The count comes before the runs so that their words cannot run into those of the spans.
      word(t.runs->size());
      for (const vistral_text::ColorRun& r : *t.runs) {
        word(r.start);
        word(r.end);
        f32x2(r.brush.r, r.brush.g);
        f32x2(r.brush.b, r.brush.a);
      }
    }
    if (t.spans) {
      word(t.spans->size());
      for (const vistral_text::TextSpan& s : *t.spans) {
        word(s.range.first);
        word(s.range.second);
        opt_f32(s.size);
        opt_f32(s.weight);
        // Two bits for three states: 0 missing, 1 false, 2 true. Italic true, underline missing,
        // strikethrough false and a brush present give 2 + 0 + 16 + 64 = 82.
        const auto tri = [](const std::optional<bool>& b) -> std::uint64_t { return b ? 1 + *b : 0; };
        word(tri(s.italic) | tri(s.underline) << 2 | tri(s.strikethrough) << 4 |
             std::uint64_t{s.brush.has_value()} << 6);
        if (s.brush) {
          f32x2(s.brush->r, s.brush->g);
          f32x2(s.brush->b, s.brush->a);
        }
        opt_text(s.family);
      }
    }
  }
};

// Presence bits of the hashed attributes, in the order their values follow.
constexpr std::uint64_t kBackground = std::uint64_t{1} << 0;
constexpr std::uint64_t kCornerRadii = std::uint64_t{1} << 1;
constexpr std::uint64_t kBorder = std::uint64_t{1} << 2;
constexpr std::uint64_t kShadow = std::uint64_t{1} << 3;
constexpr std::uint64_t kAlpha = std::uint64_t{1} << 4;
constexpr std::uint64_t kClipChildren = std::uint64_t{1} << 5;
constexpr std::uint64_t kTransform = std::uint64_t{1} << 6;
constexpr std::uint64_t kTranslateFraction = std::uint64_t{1} << 7;
constexpr std::uint64_t kBrush = std::uint64_t{1} << 8;
constexpr std::uint64_t kImage = std::uint64_t{1} << 9;
constexpr std::uint64_t kImageFit = std::uint64_t{1} << 10;
constexpr std::uint64_t kText = std::uint64_t{1} << 11;
constexpr std::uint64_t kEffects = std::uint64_t{1} << 12;
constexpr std::uint64_t kBlend = std::uint64_t{1} << 13;
constexpr std::uint64_t kSticky = std::uint64_t{1} << 14;
constexpr std::uint64_t kOrigin = std::uint64_t{1} << 15;
constexpr std::uint64_t kClipInset = std::uint64_t{1} << 16;
constexpr std::uint64_t kClipRect = std::uint64_t{1} << 17;
constexpr std::uint64_t kClipEllipse = std::uint64_t{1} << 18;
constexpr std::uint64_t kClipPolygon = std::uint64_t{1} << 19;
constexpr std::uint64_t kClipPath = std::uint64_t{1} << 20;
constexpr std::uint64_t kOverLayer = std::uint64_t{1} << 21;
// The highest presence bit. The image fit value shares the same word from bit 24, which leaves bit
// 23 as the one free place.
constexpr std::uint64_t kRadius = std::uint64_t{1} << 22;

// The first word packs the presence bits, the image fit from bit 24 and the node's end from bit
// 32; the end is relative, so with root 10 an end of 14 is stored as 4. The values then follow in
// a fixed order without markers, which works because the bits say which ones are there. A new
// painted attribute needs both a bit and its value.
[[gnu::always_inline]] inline void hash_node(Feed& f, const MountedNode& n, std::size_t root) {
  const ViewRare& r = n.rare();
  const bool rare = n.has_rare();
  // The radius is a plain number, so any value other than zero counts as present.
  std::uint64_t bits = (n.background ? kBackground : 0) | (n.radius != 0.0 ? kRadius : 0) | (n.alpha ? kAlpha : 0) |
                       (n.clip_children ? kClipChildren : 0) | (n.transform ? kTransform : 0) |
                       (n.text ? kText : 0) | (n.over_layer ? kOverLayer : 0);
  if (rare) {
    bits |= (r.corner_radii ? kCornerRadii : 0) | (r.border ? kBorder : 0) | (r.shadow ? kShadow : 0) |
            (r.translate_fraction ? kTranslateFraction : 0) | (r.brush ? kBrush : 0) |
            (r.image ? kImage : 0) | (r.image_fit ? kImageFit : 0) | (r.effects.empty() ? 0 : kEffects) |
            (r.blend ? kBlend : 0) | (r.sticky ? kSticky : 0) | (r.transform_origin ? kOrigin : 0) |
            (r.clip_inset ? kClipInset : 0) | (r.clip_rect ? kClipRect : 0) |
            (r.clip_ellipse ? kClipEllipse : 0) | (r.clip_polygon ? kClipPolygon : 0) |
            (r.clip_path ? kClipPath : 0);
  }
  // The subtree's shape goes in with the node's own end, relative to the root.
  f.word(bits | static_cast<std::uint64_t>(r.image_fit ? static_cast<std::uint8_t>(*r.image_fit) : 0) << 24 |
         static_cast<std::uint64_t>(n.end - root) << 32);

  if (n.background) f.color(*n.background);
  if (bits & kRadius) f.f64(n.radius);
  if (r.corner_radii) {
    for (double v : *r.corner_radii) f.f64(v);
  }
  if (r.border) {
    f.f64(r.border->width);
    f.color(r.border->colour);
  }
  if (r.shadow) f.shadow(*r.shadow);
  if (n.alpha) f.f32x2(*n.alpha, 0.0F);
  if (n.transform) {
    for (double v : n.transform->coefficients()) f.f64(v);
  }
  if (r.translate_fraction) {
    f.f64(r.translate_fraction->first);
    f.f64(r.translate_fraction->second);
  }
  if (r.brush) f.brush(*r.brush);
  if (r.image) f.image(*r.image);
  if (n.text) f.text(*n.text);
  // The remaining attributes live in the rare record, and without one none of their bits was set.
  if (!rare) return;

  // Further attributes painting reads.
  if (!r.effects.empty()) {
    for (const Effect& e : r.effects) {
      if (const auto* s = std::get_if<Shadow>(&e.value)) f.shadow(*s);
    }
    f.word(r.effects.size());
  }
  if (r.blend) f.word(static_cast<std::uint64_t>(r.blend->mix) | static_cast<std::uint64_t>(r.blend->compose) << 8);
  if (r.sticky) {
    f.opt_f32(r.sticky->top);
    f.opt_f32(r.sticky->right);
    f.opt_f32(r.sticky->bottom);
    f.opt_f32(r.sticky->left);
  }
  if (r.transform_origin) {
    f.f64(r.transform_origin->offset_x);
    f.f64(r.transform_origin->offset_y);
    f.f64(r.transform_origin->fraction_x);
    f.f64(r.transform_origin->fraction_y);
  }
  if (r.clip_inset) f.insets(*r.clip_inset);
  if (r.clip_rect) f.insets(*r.clip_rect);
  if (r.clip_ellipse) {
    const ClipEllipse& e = *r.clip_ellipse;
    f.f32x2(e.cx_px, e.cx_pct);
    f.f32x2(e.cy_px, e.cy_pct);
    for (const EllipseRadius* rad : {&e.rx, &e.ry}) {
      f.f32x2(rad->px, rad->pct_width);
      f.f32x2(rad->pct_height, rad->pct_diagonal);
      f.f32x2(rad->kind, 0.0F);
    }
  }
  if (r.clip_polygon) {
    // The point count stays in the low bits and the fill rule starts at bit 48, so one word
    // delimits the list and carries the rule.
    f.word(r.clip_polygon->points.size() | static_cast<std::uint64_t>(r.clip_polygon->rule) << 48);
    for (const PolygonPoint& p : r.clip_polygon->points) {
      f.f32x2(p.x_px, p.x_pct);
      f.f32x2(p.y_px, p.y_pct);
    }
  }
  if (r.clip_path) {
    f.word(static_cast<std::uint64_t>(r.clip_path->rule));
    f.bytes(r.clip_path->data);
  }
}

}  // namespace

namespace {
// The hash walk; with `check`, none as soon as a node shows the subtree cannot be recorded.
template <bool check>
std::optional<std::uint64_t> hash_walk(std::span<const MountedNode> nodes,
                                       const vistral_layout::ComputedLayout& layout, std::size_t root,
                                       std::size_t end, float origin_x, float origin_y,
                                       std::vector<std::size_t>* viewports) {
  Feed f;
  // An end beyond the list is cut to its size; if the root lies at or past the end, the loop does
  // not run and a length of 0 is hashed.
  end = std::min(end, nodes.size());
  f.word(end >= root ? end - root : 0);
  // The vector is working storage handed from one subtree to the next, so leftovers must go before
  // the first step.
  if constexpr (check) viewports->clear();
  for (std::size_t j = root; j < end; ++j) {
    const MountedNode& n = nodes[j];
    if constexpr (check) {
      // Asked for each node in index order, before it is hashed, sharing `viewports` across the
      // steps. A refusal abandons the hash halfway, as a partial one is of no use.
      if (!detail::recordable_step(n, j, *viewports)) return std::nullopt;
    }
    // With the root at (100, 40), a child at (108, 50) feeds (8, 10); after the root moves to
    // (100, 0) the child at (108, 10) feeds the same. Rounding in 32 bits can make a moved subtree
    // differ slightly, which costs a new recording but no wrong picture.
    if (const auto rect = layout.get(n.layout_id)) {
      f.f32x2(rect->x - origin_x, rect->y - origin_y);
      f.f32x2(rect->width, rect->height);
    } else {
      // A node without a rectangle feeds one fixed word in place of two, so gaining or losing a
      // rectangle changes the hash input. Its attributes are hashed all the same.
      f.word(0xFFFF'FFFFu);
    }
    hash_node(f, n, root);
  }
  return f.finish();
}
}  // namespace

// Hashes without asking whether the subtree can be recorded. The unchecked walk has no path that
// returns none and does not touch `viewports`, hence the plain dereference and the null pointer.
std::uint64_t boundary_hash(std::span<const MountedNode> nodes,
                            const vistral_layout::ComputedLayout& layout, std::size_t root,
                            std::size_t end, float origin_x, float origin_y) {
  return *hash_walk<false>(nodes, layout, root, end, origin_x, origin_y, nullptr);
}


void paint_cached(vr::Scene& scene, std::span<const MountedNode> nodes,
                  const vistral_layout::ComputedLayout& layout, vistral_text::Typesetter& ts,
                  std::optional<std::size_t> hovered, std::optional<std::size_t> pressed,
                  RepaintCache& cache) {
  using rango::OverRoot;
  // Paints nodes from `from` up to but not including `to` directly, at their layout positions.
  const auto paint = [&](std::size_t from, std::size_t to) {
    rango::paint_range(scene, nodes, layout, ts, hovered, pressed, from, to, Affine::identity(),
                       OverRoot::Skip);
  };
  cache.begin_frame();

  // Keyed nodes with no layer-pushing or transforming ancestor; a volatile node may itself be
  // one. Over-layer roots are painted by the over pass alone, never here.
  struct Candidate {
    std::size_t root;
    std::size_t end;
    std::uint64_t key;
  };
  std::vector<Candidate> candidates;
  // A stack with the end index of each volatile subtree the scan is inside; empty means no
  // volatile ancestor.
  std::vector<std::size_t> volatile_ends;
  for (std::size_t j = 0; j < nodes.size();) {
    const MountedNode& n = nodes[j];
    while (!volatile_ends.empty() && volatile_ends.back() <= j) volatile_ends.pop_back();
    if (n.has_rare() && n.rare().repaint_boundary && volatile_ends.empty() && !n.over_layer) {
      // Keys inside are passed over with the whole subtree.
      const std::size_t end = std::clamp(n.end, j + 1, nodes.size());
      candidates.push_back({j, end, *n.rare().repaint_boundary});
      j = end;
      continue;
    }
    // Pushed after the boundary test, so a node's own volatility does not rule it out as a
    // boundary, but it does rule out keyed nodes below it.
    if (detail::is_volatile(n)) volatile_ends.push_back(n.end);
    ++j;
  }

  // gc runs here too, so entries missing from `touched` go even when the tree has no boundary
  // left.
  if (candidates.empty()) {
    cache.gc();
    paint(0, nodes.size());
    return;
  }

  std::vector<std::size_t> scratch;
  // Everything before this index has been dealt with.
  std::size_t painted = 0;
  for (const Candidate& c : candidates) {
    // The gap goes first to keep tree order, which decides what covers what. With boundaries [3,
    // 7) and [7, 9) among 12 nodes the order is 0 to 3, both boundaries, then 9 to 12.
    if (painted < c.root) paint(painted, c.root);
    painted = c.end;

    // The hash carries no trace of hover or press, so a subtree containing either node must not be
    // recorded or replayed.
    const std::optional<std::uint64_t> hashed =
        detail::inside(hovered, c.root, c.end) || detail::inside(pressed, c.root, c.end)
            ? std::nullopt
            : detail::recordable_hash(nodes, layout, c.root, c.end, scratch);
    if (!hashed) {
      paint(c.root, c.end);
      continue;
    }
    const std::uint64_t hash = *hashed;
    // The same origin, with the same fallback to zero, that recordable_hash subtracted; the two
    // have to agree for recordings to be position independent.
    const auto rect = layout.get(nodes[c.root].layout_id);
    const float ox = rect ? rect->x : 0.0F;
    const float oy = rect ? rect->y : 0.0F;
    // `fresh` keeps a new entry from passing as a hit through the hash value it starts with.
    // Boundaries with the same key share one entry and record it again whenever their hashes
    // differ.
    auto [it, fresh] = cache.entries.try_emplace(c.key);
    RepaintCache::Entry& entry = it->second;
    if (!fresh && entry.hash == hash) {
      ++cache.hits;
    } else {
      ++cache.misses;
      // Emptied first, so the new recording does not pile up on the old one.
      entry.fragment.reset();
      entry.hash = hash;
      // Recorded with the root moved to (0, 0); the append below moves it back. A child at (108,
      // 50) under a root at (100, 40) is recorded at (8, 10) and lands at (108, 50) again.
      rango::paint_range(entry.fragment, nodes, layout, ts, hovered, pressed, c.root, c.end,
                         Affine::translate(-static_cast<double>(ox), -static_cast<double>(oy)),
                         OverRoot::Skip);
    }
    // Hits are marked as well as misses, otherwise gc would drop a fragment that is still in use.
    cache.touched.insert(c.key);
    scene.append(entry.fragment, Affine::translate(ox, oy));
  }
  if (painted < nodes.size()) paint(painted, nodes.size());
  cache.gc();
}

}  // namespace vistral_compositor::render::cache

namespace vistral_compositor::render::detail {
// Takes the root's own position as the origin, or (0, 0) if it has no rectangle, and returns none
// if a node refuses recording. `root` must be a valid index; what `viewports` held before is lost.
std::optional<std::uint64_t> recordable_hash(std::span<const MountedNode> nodes,
                                             const vistral_layout::ComputedLayout& layout,
                                             std::size_t root, std::size_t end,
                                             std::vector<std::size_t>& viewports) {
  const auto rect = layout.get(nodes[root].layout_id);
  return cache::hash_walk<true>(nodes, layout, root, end, rect ? rect->x : 0.0F, rect ? rect->y : 0.0F,
                         &viewports);
}
}  // namespace vistral_compositor::render::detail
