#pragma once
// A scene read as a list of items, one per visible operation (a fill, a stroke, a glyph run, a
// layer's opening or closing), each with a fingerprint of everything that decides its pixels and
// the device box its pixels lie in. Two scenes whose lists differ in a few items draw the same
// pixels outside those items' boxes.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "vistral_raster/geometry.hpp"
#include "vistral_raster/paint.hpp"
#include "vistral_raster/scene.hpp"

namespace vistral_raster::detail {

// Words of draw data that follow a draw tag at word at of data.
std::size_t data_words(std::uint32_t tag, const std::vector<std::uint32_t>& data, std::size_t at);

// A box in device space; empty when x1 ≤ x0 or y1 ≤ y0.
struct Box {
  double x0 = 0.0, y0 = 0.0, x1 = 0.0, y1 = 0.0;
  bool empty() const { return !(x1 > x0) || !(y1 > y0); }
};

// Grows a user-space box point by point, then maps it to device space.
class BoxBuilder {
 public:
  void add(double x, double y) {
    if (!std::isfinite(x) || !std::isfinite(y)) finite_ = false;
    x0_ = std::min(x0_, x);
    y0_ = std::min(y0_, y);
    x1_ = std::max(x1_, x);
    y1_ = std::max(y1_, y);
  }
  // The device box of the points widened by pad on every side in user space, under t. Empty when
  // nothing can be drawn (no point, a point that is not finite, a flattening transform).
  Box device(const Affine& t, double pad) const;

 private:
  bool finite_ = true;
  double x0_ = 1e300, y0_ = 1e300, x1_ = -1e300, y1_ = -1e300;
};

// How far a stroke's pixels can reach from its path: half the width, times the most a miter join
// or a square cap sticks out. Zero when the stroke draws nothing.
double stroke_reach(const Stroke& s);
// The same for a stroke encoded as a style word pair and its stroke-parameter words.
double stroke_reach(const EncodedStyle& style, const std::vector<std::uint32_t>& params);

struct Item {
  enum class Kind : std::uint8_t {
    Draw,     // a fill or stroke of a path: box holds its pixels
    Run,      // a glyph run: its box needs the font (run is its index)
    Layer,    // the opening or closing of a layer: changes what the items inside it mean
    Unknown,  // pixels that are not bounded here (a blurred shape, a truncated encoding)
  };
  Kind kind = Kind::Draw;
  std::uint64_t print = 0;
  // Draw, Layer (its clip) and Unknown (when bounded): the device box its pixels lie in. Run: a
  // wide box around its pen positions (a few ems), to be narrowed with the font when it matters.
  Box box;
  std::uint32_t run = 0;
  double reach = 0.0;  // Run: how far a stroked run reaches past its outlines, in its user space
  // Cairo draws the same pixels whatever the clip: a solid fill (or a clip) of a path whose sides
  // all run along the axes, under a transform that keeps them so, which Cairo fills as boxes.
  // Its scan converter rasterises other shapes a little differently when their edges cross the
  // clip, so those are only ever drawn again whole.
  bool exact = false;
  // Painted with one colour (false for gradients, images and blurred shapes).
  bool solid = true;
};

// Reads a scene's items in order, one at a time.
class ItemReader {
 public:
  explicit ItemReader(const Encoding& e);
  ~ItemReader();
  std::optional<Item> next();

 private:
  class Walker;
  std::unique_ptr<Walker> walker_;
};

}  // namespace vistral_raster::detail
