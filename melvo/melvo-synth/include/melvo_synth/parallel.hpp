#pragma once
// A fixed set of worker threads that run the independent pieces of one render. The caller hands
// over a count of tasks and waits; it runs tasks itself meanwhile, so a task may hand over tasks
// of its own. Which thread runs a task never changes what the task writes, so a render's result
// does not depend on the number of threads.
//
// The workers run at a lower priority than the rest of the process (kWorkerNice steps of nice
// above the thread that made the pool): on a machine of two cores a render on every core would
// otherwise take turns with the window's thread and the audio callback, and the window would
// stall while the song is prepared.
#include <cstddef>
#include <functional>
#include <memory>

namespace melvo_synth::parallel {

class Pool {
 public:
  // `threads` runs at once inside the pool (run_inside), or the caller and `threads` workers when
  // run is called from outside; 0 means one per processor this process may use.
  explicit Pool(std::size_t threads = 0);
  ~Pool();
  Pool(const Pool&) = delete;
  Pool& operator=(const Pool&) = delete;

  std::size_t threads() const noexcept;

  // Runs task(i) for every i in [0, count) and returns once all have ended. Tasks must not throw.
  void run(std::size_t count, const std::function<void(std::size_t)>& task);

  // Runs `work` on a worker, at the workers' priority, and returns once it has ended; the caller
  // only waits. Tasks `work` hands over run on the workers alone.
  void run_inside(const std::function<void()>& work);

  struct State;

 private:
  std::unique_ptr<State> state_;
};

// How much nicer than their maker the workers are.
inline constexpr int kWorkerNice = 5;

// The processors this process may run on (its affinity mask), at least 1.
std::size_t processors() noexcept;

}  // namespace melvo_synth::parallel
