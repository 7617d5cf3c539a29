/*
 * Builds styles from bare numbers and stands in for a text engine, so layout tests can work out
 * expected rectangles by hand. A test registers word widths for a leaf with add, passes the
 * TextMeasure to a pass as the measure callback, then reads the recorded calls to see what the
 * engine asked. Words and calls live in the same object, so one instance serves both as input and
 * as log.
 */
#pragma once
// Helpers shared by the layout tests: terse style building and a word-wrapping text measure.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <ostream>
#include <unordered_map>
#include <vector>

#include "vistral_layout/layout.hpp"

namespace vistral_layout {
// GoogleTest finds this by argument-dependent lookup, so it has to sit in the namespace of Rect.
inline void PrintTo(const Rect& r, std::ostream* os) {
  *os << "{" << r.x << ", " << r.y << ", " << r.width << ", " << r.height << "}";
}
}  // namespace vistral_layout

namespace layout_test {

using namespace vistral_layout;
using flex::AvailableSpace;
using flex::Dimension;
using flex::LengthPercentage;
using Sz = flex::Size<float>;

inline Dimension px(float v) { return Dimension::length(v); }
inline Dimension pct(float v) { return Dimension::percent(v); }
inline Dimension autod() { return Dimension::auto_(); }
inline LengthPercentage lpx(float v) { return LengthPercentage::length(v); }
inline LengthPercentage lpct(float v) { return LengthPercentage::percent(v); }
inline flex::Edges<LengthPercentage> all_lp(float v) { return {lpx(v), lpx(v), lpx(v), lpx(v)}; }

inline Style sized(float w, float h) {
  Style s;
  s.size = {px(w), px(h)};
  return s;
}

// One call the measure received.
struct MeasureCall {
  NodeId id;
  std::optional<float> known_width;
  std::optional<float> known_height;
  AvailableSpace width;
  AvailableSpace height;
};

// Text leaves made of words of given widths, separated by 10-pixel spaces, 20 pixels per line,
// broken greedily at the available width (each word alone under min-content, one line under
// max-content).
struct TextMeasure {
  std::unordered_map<std::uint64_t, std::vector<float>> words;
  // Read back after the pass, so the measure must reach the engine by reference and not as a copy.
  std::vector<MeasureCall> calls;
  float space = 10.0F;
  float line_height = 20.0F;

  void add(NodeId id, std::vector<float> w) { words[id.bits] = std::move(w); }

  Sz operator()(flex::Size<std::optional<float>> known, flex::Size<AvailableSpace> available,
                NodeId id, const void* context, const Style&) {
    EXPECT_EQ(context, nullptr);
    // Logged before the word lookup, so calls for leaves without words count too.
    calls.push_back({id, known.width, known.height, available.width, available.height});
    auto it = words.find(id.bits);
    if (it == words.end() || it->second.empty()) {
      return {known.width.value_or(0.0F), known.height.value_or(0.0F)};
    }
    float limit = std::numeric_limits<float>::infinity();
    // A known width wins over the available space.
    if (known.width) {
      limit = *known.width;
    } else if (available.width.kind == AvailableSpace::Kind::Definite) {
      limit = available.width.value;
    } else if (available.width.kind == AvailableSpace::Kind::MinContent) {
      // With a limit of 0 no second word ever fits, so each word gets its own line.
      limit = 0.0F;
    }
    float widest = 0.0F;
    float line = 0.0F;
    int lines = 1;
    bool first = true;
    for (float w : it->second) {
      if (first) {
        line = w;
        first = false;
      } else if (line + space + w <= limit) {
        line += space + w;
      } else {
        widest = std::fmax(widest, line);
        line = w;
        ++lines;
      }
    }
    // The last line has not been compared yet when the loop ends.
    widest = std::fmax(widest, line);
    return {known.width.value_or(widest),
            known.height.value_or(line_height * static_cast<float>(lines))};
  }

  std::size_t calls_for(NodeId id) const {
    std::size_t n = 0;
    for (const auto& c : calls) n += c.id == id ? 1 : 0;
    return n;
  }
};

}  // namespace layout_test
