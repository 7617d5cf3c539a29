// Scene fingerprint over the encoded streams, resources and counters.
#include <bit>

#include "vistral_raster/huella.hpp"

namespace vistral_raster::huella {

namespace {

// Widening the 32-bit pattern to 64 bits lets a caller shift a second one into the upper half.
// Bits are hashed rather than values, so 0.0 and -0.0 give different fingerprints.
std::uint64_t fb(float f) { return std::bit_cast<std::uint32_t>(f); }
std::uint64_t db(double d) { return std::bit_cast<std::uint64_t>(d); }

// Elements are packed into 64-bit values before mixing (eight tags or two words at a time): the
// lengths are hashed first, so the packing is unambiguous, and it halves the work.
void hash_words(const std::vector<std::uint8_t>& v, Hasher& h) {
  std::size_t i = 0;
  for (; i + 8 <= v.size(); i += 8) {
    std::uint64_t x = 0;
    // Shifts put v[i] in the lowest byte, so the value does not depend on the machine's byte
    // order. Eleven tags make one packed write and three single ones.
    for (std::size_t k = 0; k < 8; ++k) x |= static_cast<std::uint64_t>(v[i + k]) << (8 * k);
    h.write(x);
  }
  for (; i < v.size(); ++i) h.write(v[i]);
}

void hash_words(const std::vector<std::uint32_t>& v, Hasher& h) {
  std::size_t i = 0;
  // The second word is widened before the shift, since shifting a 32-bit value by 32 is undefined.
  // Five words give two packed writes and one single.
  for (; i + 2 <= v.size(); i += 2) h.write(static_cast<std::uint64_t>(v[i]) | (static_cast<std::uint64_t>(v[i + 1]) << 32));
  if (i < v.size()) h.write(v[i]);
}

void hash_transforms(const std::vector<EncodedTransform>& v, Hasher& h) {
  for (const EncodedTransform& t : v) hash_transform(t, h);
}

void hash_styles(const std::vector<EncodedStyle>& v, Hasher& h) {
  // The flags fill the low half and the width's bits the high half, so a style costs one write and
  // neither field spills into the other.
  for (const EncodedStyle& s : v) h.write(static_cast<std::uint64_t>(s.flags) | (static_cast<std::uint64_t>(s.width_bits) << 32));
}

void hash_run_style(const std::variant<FillRule, Stroke>& style, Hasher& h) {
  if (const auto* rule = std::get_if<FillRule>(&style)) {
    // A leading 0 or 1 tells which alternative is held, so a fill rule cannot pass for the start
    // of a stroke.
    h.write(0);
    h.write(static_cast<std::uint64_t>(*rule));
    return;
  }
  const Stroke& s = std::get<Stroke>(style);
  h.write(1);
  h.write(db(s.width));
  h.write(static_cast<std::uint64_t>(s.join));
  h.write(db(s.miter_limit));
  h.write(static_cast<std::uint64_t>(s.start_cap));
  h.write(static_cast<std::uint64_t>(s.end_cap));
  // The count goes in ahead of the dashes, so dash_offset cannot be taken for one more dash.
  h.write(s.dash_pattern.size());
  for (double d : s.dash_pattern) h.write(db(d));
  h.write(db(s.dash_offset));
}

}  // namespace

// Folds count_ into a copy of the state, so the hasher itself stays unchanged. The xor-shifts by
// 33 and the multiplications by odd constants can all be undone, so these steps never merge two
// different values of x.
std::uint64_t Hasher::finish() const {
  // Murmur3's finaliser spreads every input bit over the result.
  std::uint64_t x = state_ ^ (count_ * 0xc2b2ae3d27d4eb4full);
  x ^= x >> 33;
  x *= 0xff51afd7ed558ccdull;
  x ^= x >> 33;
  x *= 0xc4ceb9fe1a85ec53ull;
  x ^= x >> 33;
  return x;
}

void hash_transform(const EncodedTransform& transform, Hasher& hasher) {
  for (std::size_t i = 0; i < 6; i += 2) hasher.write(fb(transform.m[i]) | (fb(transform.m[i + 1]) << 32));
}

// Lengths precede the lists and a kind number precedes each patch, so elements cannot move between
// neighbouring lists unnoticed. A field added to one of these types needs a write here too, or
// scenes that differ only in it will hash alike.
void hash_resources(const Resources& r, Hasher& h) {
  h.write(r.patches.size());
  for (const Patch& p : r.patches) {
    if (const auto* ramp = std::get_if<RampPatch>(&p)) {
      h.write(0);
      h.write(ramp->draw_data_offset);
      h.write(ramp->stops_start);
      h.write(ramp->stops_end);
      h.write(static_cast<std::uint64_t>(ramp->extend));
    } else if (const auto* g = std::get_if<GlyphRunPatch>(&p)) {
      h.write(1);
      h.write(g->run_index);
    } else {
      const auto& im = std::get<ImagePatch>(p);
      h.write(2);
      h.write(im.draw_data_offset);
      // The pixels are not read: an image counts by its id, format, alpha type and size, so other
      // pixels under the same id leave the fingerprint as it was.
      h.write(im.image.id());
      h.write(static_cast<std::uint64_t>(im.image.format()));
      h.write(static_cast<std::uint64_t>(im.image.alpha_type()));
      h.write(im.image.width());
      h.write(im.image.height());
    }
  }
  h.write(r.color_stops.size());
  for (const EncodedColorStop& s : r.color_stops) {
    h.write(fb(s.offset));
    h.write(s.color_space);
    h.write(s.flags);
    for (float c : s.components) h.write(fb(c));
  }
  h.write(r.glyphs.size());
  for (const Glyph& g : r.glyphs) {
    h.write(g.id);
    h.write(fb(g.x) | (fb(g.y) << 32));
  }
  h.write(r.glyph_runs.size());
  for (const EncodedGlyphRun& run : r.glyph_runs) {
    h.write(run.font.id());
    h.write(run.font.index());
    hash_transform(run.transform, h);
    // The presence flag keeps a missing glyph transform distinct from one that is there, whatever
    // its coefficients.
    h.write(run.glyph_transform ? 1 : 0);
    if (run.glyph_transform) hash_transform(*run.glyph_transform, h);
    h.write(fb(run.font_size));
    h.write(run.hint ? 1 : 0);
    h.write(run.glyphs_start);
    h.write(run.glyphs_end);
    h.write(run.coords_start);
    h.write(run.coords_end);
    for (std::uint32_t o : {run.offsets.path_tags, run.offsets.path_data, run.offsets.draw_tags, run.offsets.draw_data,
                            run.offsets.transforms, run.offsets.styles})
      h.write(o);
    hash_run_style(run.style, h);
  }
  h.write(r.normalized_coords.size());
  // The cast keeps a negative coordinate within 16 bits: -1 goes in as 65535, not as 64 set bits.
  for (std::int16_t c : r.normalized_coords) h.write(static_cast<std::uint16_t>(c));
}

// The order of the writes is part of the result, so moving one changes the fingerprints of
// existing scenes.
std::optional<std::uint64_t> huella_escena(const Scene& scene) {
  const Encoding& e = scene.encoding();
  Hasher h;
  h.write(e.path_tags.size());
  hash_words(e.path_tags, h);
  h.write(e.path_data.size());
  hash_words(e.path_data, h);
  h.write(e.draw_tags.size());
  hash_words(e.draw_tags, h);
  h.write(e.draw_data.size());
  hash_words(e.draw_data, h);
  h.write(e.transforms.size());
  hash_transforms(e.transforms, h);
  h.write(e.styles.size());
  hash_styles(e.styles, h);
  hash_resources(e.resources, h);
  h.write(e.counters.paths);
  h.write(e.counters.path_segments);
  h.write(e.counters.clips);
  h.write(e.counters.open_clips);
  h.write(e.counters.flags);
  return h.finish();
}

std::vector<float> coords_de_paths(const Scene& scene) {
  const auto& data = scene.encoding().path_data;
  std::vector<float> out;
  out.reserve(data.size());
  // The words are reinterpreted, not converted. The path tags are not consulted, so the output is
  // a flat run of coordinates without subpath boundaries.
  for (std::uint32_t w : data) out.push_back(std::bit_cast<float>(w));
  return out;
}

std::vector<std::pair<std::string_view, std::uint64_t>> huella_por_tramo(const Scene& scene) {
  const Encoding& e = scene.encoding();
  std::vector<std::pair<std::string_view, std::uint64_t>> out;
  // A fresh Hasher per stream keeps a change in one from disturbing the values of the others, so
  // comparing two lists shows which stream differs. The names are string literals, so the views
  // stay valid after the return.
  const auto one = [&out](std::string_view name, auto&& feed) {
    Hasher h;
    feed(h);
    out.emplace_back(name, h.finish());
  };
  one("path_tags", [&](Hasher& h) { hash_words(e.path_tags, h); });
  one("path_data", [&](Hasher& h) { hash_words(e.path_data, h); });
  one("draw_tags", [&](Hasher& h) { hash_words(e.draw_tags, h); });
  one("draw_data", [&](Hasher& h) { hash_words(e.draw_data, h); });
  one("transforms", [&](Hasher& h) { hash_transforms(e.transforms, h); });
  one("resources", [&](Hasher& h) { hash_resources(e.resources, h); });
  return out;
}

}  // namespace vistral_raster::huella
