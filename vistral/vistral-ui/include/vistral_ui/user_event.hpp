#pragma once
// What any thread posts to the event loop.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <variant>

#include "vistral_compositor/any_msg.hpp"

namespace vistral_ui {

namespace a11y {
// The accessibility bridge's requests.
enum class Action : std::uint8_t { Click, Focus, Other };
struct InitialTreeRequested {};
struct ActionRequested {
  Action action = Action::Other;
  std::uint64_t target = 0;  // the node id handed to the bridge
  std::optional<std::string> data;
};
struct Deactivated {};
using BridgeEvent = std::variant<InitialTreeRequested, ActionRequested, Deactivated>;
}  // namespace a11y

// The variants keep their numbers (the index of `value`).
struct UserEvent {
  struct Msg {  // 0: one application message
    vistral_compositor::AnyMsg msg;
  };
  struct Quit {};  // 1
  struct OpenWindow {  // 2
    std::string title;
    std::uint64_t id = 0;
    std::uint32_t width = 0;  // inner size in logical pixels
    std::uint32_t height = 0;
  };
  struct CloseWindow {  // 3
    std::uint64_t id = 0;
  };
  struct Minimize {  // 4: minimise (true) or restore (false)
    bool minimize = true;
  };
  struct Fullscreen {  // 5: enter (true) or leave (false) borderless full screen
    bool enter = true;
  };
  struct Wake {};  // 6: only wakes the loop
  struct Accessibility {  // 7
    a11y::BridgeEvent event;
  };
  struct FileDrop {  // 8
    std::filesystem::path path;
  };

  std::variant<Msg, Quit, OpenWindow, CloseWindow, Minimize, Fullscreen, Wake, Accessibility, FileDrop>
      value;
};

}  // namespace vistral_ui
