/*
 * Shares indexed calls between the calling thread and a small set of long-lived helpers. A call
 * publishes one Run, then caller and helpers claim indices from the same atomic counter until none
 * are left. The caller waits until the finished count reaches the total, so the function it passed
 * by pointer outlives each call to it.
 */
#include "pool.hpp"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace vistral_hal::pool {

namespace {

struct Run {
  const std::function<void(std::size_t)>* fn = nullptr;
  std::size_t count = 0;
  // Claimed and completed indices are counted apart: an index that has been claimed may still be
  // running.
  std::atomic<std::size_t> next{0};
  std::atomic<std::size_t> finished{0};
};

class Pool {
 public:
  Pool() {
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    // The caller works too, so 8 cores give 3 helpers and 1 core gives none.
    const unsigned helpers = std::min(cores, 4u) - 1;
    for (unsigned i = 0; i < helpers; ++i) workers_.emplace_back([this] { work(); });
  }
  ~Pool() {
    {
      std::lock_guard lock(mutex_);
      stop_ = true;
    }
    wake_.notify_all();
    for (auto& t : workers_) t.join();
  }

  void run(std::size_t count, const std::function<void(std::size_t)>& fn) {
    if (count == 0) return;
    // Held until the run ends, so fn must not call parallel_for itself.
    std::lock_guard serial(serial_);
    auto run = std::make_shared<Run>();
    run->fn = &fn;
    run->count = count;
    if (count > 1 && !workers_.empty()) {
      {
        std::lock_guard lock(mutex_);
        current_ = run;
        ++epoch_;
      }
      wake_.notify_all();
    }
    drain(*run);
    std::unique_lock lock(mutex_);
    done_.wait(lock, [&] { return run->finished.load() == count; });
    current_.reset();
  }

 private:
  void drain(Run& run) {
    for (;;) {
      const std::size_t i = run.next.fetch_add(1);
      if (i >= run.count) return;
      (*run.fn)(i);
      if (run.finished.fetch_add(1) + 1 == run.count) {
        // Taking the mutex keeps this notification from falling between the waiter's check and its
        // sleep.
        std::lock_guard lock(mutex_);
        done_.notify_all();
      }
    }
  }

  void work() {
    std::uint64_t seen = 0;
    for (;;) {
      std::shared_ptr<Run> run;
      {
        std::unique_lock lock(mutex_);
        // The epoch test stops a helper from rejoining a run it has already drained.
        wake_.wait(lock, [&] { return stop_ || (epoch_ != seen && current_); });
        if (stop_) return;
        seen = epoch_;
        run = current_;
      }
      drain(*run);
    }
  }

  std::mutex serial_;
  std::mutex mutex_;
  std::condition_variable wake_, done_;
  std::shared_ptr<Run> current_;
  std::uint64_t epoch_ = 0;
  bool stop_ = false;
  std::vector<std::thread> workers_;
};

}  // namespace

void parallel_for(std::size_t count, const std::function<void(std::size_t)>& fn) {
  static Pool pool;
  pool.run(count, fn);
}

}  // namespace vistral_hal::pool
