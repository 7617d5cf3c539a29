/*
 * Stands in for the platform's accessibility bridge in tests: each tree update is built at once
 * and kept, and the requests an assistive tool would make go to the runtime as user events through
 * the proxy. A RecordingAdapters installs the factory that makes these adapters and removes it
 * when destroyed.
 */
#include "vistral_ui_testing/a11y_recording.hpp"

namespace vistral_ui_testing {

namespace a11y = vistral_ui::a11y;

std::optional<a11y::QueuedEvents> RecordingAdapter::update_if_active(const std::function<a11y::TreeUpdate()>& build) {
  last_ = build();
  ++updates_;
  // The callback holds its own copy of the pointer, so this counter moves only when the events are
  // raised, apart from updates_.
  return a11y::QueuedEvents([raised = raised_] { ++*raised; });
}

bool RecordingAdapter::send(a11y::BridgeEvent event) const {
  return proxy_.send(vistral_ui::UserEvent{vistral_ui::UserEvent::Accessibility{std::move(event)}}).has_value();
}

bool RecordingAdapter::request_initial_tree() const { return send(a11y::InitialTreeRequested{}); }

bool RecordingAdapter::request_action(a11y::Action action, std::uint64_t target, std::optional<std::string> data) const {
  return send(a11y::ActionRequested{action, target, std::move(data)});
}

bool RecordingAdapter::deactivate() const { return send(a11y::Deactivated{}); }

RecordingAdapters::RecordingAdapters() {
  a11y::set_adapter_factory([last = last_](vistral_ui::platform::Proxy proxy) {
    auto adapter = std::make_unique<RecordingAdapter>(std::move(proxy));
    *last = adapter.get();
    return std::unique_ptr<a11y::Adapter>(std::move(adapter));
  });
}

RecordingAdapters::~RecordingAdapters() { a11y::set_adapter_factory(nullptr); }

}  // namespace vistral_ui_testing
