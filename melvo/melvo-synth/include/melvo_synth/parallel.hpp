#pragma once
// A fixed set of worker threads that run the independent pieces of one render. The caller hands
// over a count of tasks and waits; it runs tasks itself meanwhile, so a task may hand over tasks
// of its own. Which thread runs a task never changes what the task writes, so a render's result
// does not depend on the number of threads.
#include <cstddef>
#include <functional>
#include <memory>

namespace melvo_synth::parallel {

class Pool {
 public:
  // `threads` runs at once, the caller included; 0 means one per processor this process may use.
  explicit Pool(std::size_t threads = 0);
  ~Pool();
  Pool(const Pool&) = delete;
  Pool& operator=(const Pool&) = delete;

  std::size_t threads() const noexcept;

  // Runs task(i) for every i in [0, count) and returns once all have ended. Tasks must not throw.
  void run(std::size_t count, const std::function<void(std::size_t)>& task);

  struct State;

 private:
  std::unique_ptr<State> state_;
};

// The processors this process may run on (its affinity mask), at least 1.
std::size_t processors() noexcept;

}  // namespace melvo_synth::parallel
