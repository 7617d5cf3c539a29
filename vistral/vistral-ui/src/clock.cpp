/*
 * Supplies a process-wide monotonic clock: one immutable instance, built on first use and shared
 * by every caller through the abstract interface.
 */
#include "vistral_ui/clock.hpp"

namespace vistral_ui {

namespace {
class SteadyClock final : public Clock {
 public:
  Instant now() const override { return std::chrono::steady_clock::now(); }
};
}  // namespace

std::shared_ptr<const Clock> steady_clock() {
  static const std::shared_ptr<const Clock> clock = std::make_shared<SteadyClock>();
  return clock;
}

}  // namespace vistral_ui
