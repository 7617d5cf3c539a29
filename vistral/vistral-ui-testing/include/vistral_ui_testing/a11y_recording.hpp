#pragma once
// An accessibility adapter for tests: always active, it keeps the last tree it published and
// sends the bridge's requests into the event loop through its proxy, as an assistive tool would.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "vistral_ui/a11y.hpp"

namespace vistral_ui_testing {

class RecordingAdapter final : public vistral_ui::a11y::Adapter {
 public:
  explicit RecordingAdapter(vistral_ui::platform::Proxy proxy) : proxy_(std::move(proxy)) {}

  std::optional<vistral_ui::a11y::QueuedEvents> update_if_active(
      const std::function<vistral_ui::a11y::TreeUpdate()>& build) override;

  void window_origin(std::int32_t x, std::int32_t y) override { origin_ = {x, y}; }

  const std::optional<vistral_ui::a11y::TreeUpdate>& last() const { return last_; }
  std::size_t updates() const { return updates_; }
  // Where the runtime last said the window is on the screen.
  std::optional<std::pair<std::int32_t, std::int32_t>> origin() const { return origin_; }
  // Events handed back by updates and raised by the runtime afterwards.
  std::size_t raised() const { return *raised_; }

  // Requests as the bridge sends them.
  bool request_initial_tree() const;
  bool request_action(vistral_ui::a11y::Action action, std::uint64_t target,
                      std::optional<std::string> data = std::nullopt) const;
  bool deactivate() const;

 private:
  bool send(vistral_ui::a11y::BridgeEvent event) const;
  vistral_ui::platform::Proxy proxy_;
  std::optional<vistral_ui::a11y::TreeUpdate> last_;
  std::optional<std::pair<std::int32_t, std::int32_t>> origin_;
  std::size_t updates_ = 0;
  std::shared_ptr<std::size_t> raised_ = std::make_shared<std::size_t>(0);
};

// Makes every window created from now on get a recording adapter, and remembers the last one.
// Destroying the object restores the default adapter.
class RecordingAdapters {
 public:
  RecordingAdapters();
  ~RecordingAdapters();
  RecordingAdapters(const RecordingAdapters&) = delete;
  RecordingAdapters& operator=(const RecordingAdapters&) = delete;
  // The adapter of the last window created (owned by that window), or null.
  RecordingAdapter* last() const { return *last_; }

 private:
  std::shared_ptr<RecordingAdapter*> last_ = std::make_shared<RecordingAdapter*>(nullptr);
};

}  // namespace vistral_ui_testing
