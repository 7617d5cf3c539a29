#pragma once
// The message type the tests build views with: owned text plus a shared counter, like an
// application message that carries both owned and shared data.
#include <atomic>
#include <memory>
#include <string>

namespace vistral_compositor::testing {

struct Msg {
  std::string text;
  std::shared_ptr<std::atomic<int>> counter;

  explicit Msg(std::string t = {}, std::shared_ptr<std::atomic<int>> c = nullptr)
      : text(std::move(t)), counter(std::move(c)) {}
  bool operator==(const Msg& o) const { return text == o.text && counter == o.counter; }
};

}  // namespace vistral_compositor::testing
