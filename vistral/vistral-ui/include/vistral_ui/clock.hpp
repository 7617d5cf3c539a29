#pragma once
// The runtime's one clock: every instant it reads (deadlines, the animation clock of a frame)
// comes from one object, the steady clock in production and a clock the test moves by hand.
#include <chrono>
#include <memory>

namespace vistral_ui {

using Instant = std::chrono::steady_clock::time_point;

class Clock {
 public:
  virtual ~Clock() = default;
  virtual Instant now() const = 0;
};

// The process's steady clock.
std::shared_ptr<const Clock> steady_clock();

}  // namespace vistral_ui
