#pragma once
// The arithmetic of scrolling containers: fling steps, offsets kept inside the content, pull
// progress, scroll-bar thumbs, collapsing headers and auto-hiding bars, as pure functions of
// 32-bit floats (pixels or seconds), plus the shared cells through which a view reports the size
// it was given back to the next frame. Minimums and maximums ignore a NaN operand, as fmin and
// fmax do.
#include <memory>

#include "vistral_raster/paint.hpp"

namespace vistral_widget_scroll {

struct FlingStep {
  float velocity = 0.0F;  // after the step
  float distance = 0.0F;  // travelled during the step
  bool operator==(const FlingStep&) const = default;
};

// One step of an exponentially slowing fling: velocity v (pixels per second) over t seconds with
// friction f, the share of the velocity left after one second (taken within 0.000001..1).
// Friction 1 keeps the velocity: (v, v × t).
FlingStep fling_step(float v, float t, float f);

// The offset o kept within 0..max(content − viewport, 0).
float clamp_offset(float o, float content, float viewport);

// How far a pull of d pixels has come towards the threshold, 0..1; 0 when the threshold is not
// positive.
float pull_progress(float d, float threshold);

struct ThumbGeometry {
  float length = 0.0F;  // pixels of track
  float offset = 0.0F;  // from the start of the track
  float ratio = 0.0F;   // content pixels per thumb pixel; 0 when the thumb cannot move
  bool operator==(const ThumbGeometry&) const = default;
};

// The scroll-bar thumb for offset o over content of the given length in a viewport (and track)
// of the given length. The thumb is proportional, at least 28 pixels (or the whole track when it
// is shorter); with nothing to scroll it fills the track.
ThumbGeometry thumb_geometry(float o, float content, float viewport);

// The height of a header that collapses from max_h towards min_h as the content scrolls by s.
// The caller passes min_h ≤ max_h; otherwise (checked in debug builds) the result is max_h.
float collapsed_height(float s, float max_h, float min_h);

// How far that header has collapsed, 0..1; 1 when it cannot collapse at all.
float collapse_fraction(float s, float max_h, float min_h);

// Opacity of an auto-hiding scroll bar x seconds after the last scroll: 1 up to 1.2 s, then
// fading linearly to 0 at 1.6 s.
float thumb_autohide_alpha(float x);

// One step from a towards b by the share r (taken within 0..1); within half a pixel of b it is b.
float approach(float a, float b, float r);

// A size cell shared between the painter that measures and the code that builds the next frame
// (both on the UI thread): copies share one value.
class AltoVisible {
 public:
  AltoVisible() = default;
  static AltoVisible make() { return {}; }
  float px() const { return *h_; }
  // Stores the height when it is greater than 0, else 0 (negative values and NaN store 0).
  void escribir(float height) const;

 private:
  std::shared_ptr<float> h_ = std::make_shared<float>(0.0F);
};

struct TamanoPx {
  float width = 0.0F;
  float height = 0.0F;
  bool operator==(const TamanoPx&) const = default;
};

// A width and a height reported together; each value is stored as AltoVisible stores its own.
class TamanoVisible {
 public:
  TamanoVisible() = default;
  static TamanoVisible make() { return {}; }
  TamanoPx px() const { return {w_.px(), h_.px()}; }
  void escribir(float width, float height) const {
    w_.escribir(width);
    h_.escribir(height);
  }

 private:
  AltoVisible w_;
  AltoVisible h_;
};

// The look of a scrolling container: colours of the bar's track, its thumb at rest and its
// thumb while dragged or hovered; the bar's thickness, the pull distance that triggers a
// refresh, and the opacity of a thumb at rest. Only scrolling views outside this library read it.
struct ScrollPalette {
  vistral_raster::Color track{18.0F / 255.0F, 22.0F / 255.0F, 30.0F / 255.0F, 1.0F};
  vistral_raster::Color thumb{46.0F / 255.0F, 54.0F / 255.0F, 70.0F / 255.0F, 1.0F};
  vistral_raster::Color thumb_active{110.0F / 255.0F, 140.0F / 255.0F, 220.0F / 255.0F, 1.0F};
  float bar_width = 10.0F;
  float pull_threshold = 48.0F;
  float rest_alpha = 0.55F;

  static ScrollPalette defaults() { return {}; }
  bool operator==(const ScrollPalette&) const = default;
};

}  // namespace vistral_widget_scroll
