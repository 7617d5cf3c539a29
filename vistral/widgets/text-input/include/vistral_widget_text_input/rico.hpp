#pragma once
// Caret extras around a field's state: a caret that blinks after a pause in activity, a caret
// that glides to its new place, and a diagnostic log of box widths that disagree between two
// measurements.
#include <atomic>
#include <cstdint>

namespace vistral_widget_text_input::rico {

// The caret's style. Times in milliseconds; the glide's time constants share their unit with the
// frame time given to `perseguir`.
struct CaretEstilo {
  std::uint64_t blink_delay_ms = 0;   // lit for this long after the last activity
  std::uint64_t blink_period_ms = 0;  // length of each lit and each dark phase (at least 1)
  float chase_far = 0.0F;             // time constant of long jumps
  float chase_distance = 0.0F;        // horizontal distance, px, from which a jump is long
  float chase_near = 0.0F;            // time constant of short moves
  bool blink = false;
  bool chase = false;

  // Whether the caret is lit at `now` given the field's last activity; an activity later than
  // now counts as none elapsed.
  bool visible_en(std::uint64_t now, std::uint64_t activity) const;
};

// The caret's next displayed position and whether the glide goes on.
struct Paso {
  double x = 0.0;
  double y = 0.0;
  bool sigue = false;
};

// One frame of the glide from (cx, cy) towards (tx, ty). It jumps to the target and ends when
// the horizontal distance is under 0.5 px (unless `keep`), when `snap` is set, on a move to
// another row (|dy| > 0.5), when the style does not glide, or when any input is not finite.
Paso perseguir(double tx, double ty, double cx, double cy, bool keep, float dt, const CaretEstilo& style, bool snap);

// Lines written to the width log in this process; at most 200 are ever written.
extern std::atomic<std::uint64_t> VECES;

// Logs a pair of widths of one box that disagree by 1 px or more (the first above 1 px) as a line
// "#n ancho first -> second" appended to /tmp/vistral-input-jitter.log. The log is written only
// when it is a regular file of the user's (a link there is not followed); failures are ignored.
void avisar_ancho_inestable(float first, float second);

}  // namespace vistral_widget_text_input::rico
