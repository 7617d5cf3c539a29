#include "melvo_synth/parallel.hpp"

#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

namespace melvo_synth::parallel {

namespace {

struct Job {
  const std::function<void(std::size_t)>* task = nullptr;
  std::size_t count = 0;
  std::size_t next = 0;  // the first task nobody has taken yet
  std::size_t done = 0;
};

}  // namespace

struct Pool::State {
  std::mutex mutex;
  std::condition_variable work;      // a job has tasks left, or the pool ends
  std::condition_variable finished;  // a task of some job ended
  std::deque<Job*> jobs;             // jobs with tasks nobody has taken yet, oldest first
  bool ending = false;
  std::vector<std::thread> workers;
  std::size_t threads = 1;

  // Takes one task of the oldest job that has any; false when none is left. Called locked.
  bool take(Job*& job, std::size_t& index) {
    while (!jobs.empty()) {
      Job* j = jobs.front();
      if (j->next < j->count) {
        job = j;
        index = j->next++;
        if (j->next == j->count) jobs.pop_front();
        return true;
      }
      jobs.pop_front();
    }
    return false;
  }

  void run_one(std::unique_lock<std::mutex>& lock, Job* job, std::size_t index) {
    lock.unlock();
    (*job->task)(index);
    lock.lock();
    if (++job->done == job->count) finished.notify_all();
  }

  void worker(int nice) {
    // Linux gives each thread a nice value of its own: set on the thread's id it touches only this
    // worker. Raising it needs no privilege; a failure leaves the worker at its maker's priority.
    const auto tid = static_cast<id_t>(::syscall(SYS_gettid));
    (void)::setpriority(PRIO_PROCESS, tid, nice);
    std::unique_lock<std::mutex> lock(mutex);
    for (;;) {
      Job* job = nullptr;
      std::size_t index = 0;
      work.wait(lock, [&] { return ending || take(job, index); });
      if (job == nullptr) return;
      run_one(lock, job, index);
    }
  }
};

std::size_t processors() noexcept {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0) {
    const int n = CPU_COUNT(&set);
    if (n > 0) return static_cast<std::size_t>(n);
  }
  return std::max(1u, std::thread::hardware_concurrency());
}

Pool::Pool(std::size_t threads) : state_(std::make_unique<State>()) {
  state_->threads = threads == 0 ? processors() : threads;
  errno = 0;
  const int mine = ::getpriority(PRIO_PROCESS, static_cast<id_t>(::syscall(SYS_gettid)));
  const int nice = std::min((errno == 0 ? mine : 0) + kWorkerNice, 19);
  for (std::size_t i = 0; i < state_->threads; ++i)
    state_->workers.emplace_back([s = state_.get(), nice] { s->worker(nice); });
}

Pool::~Pool() {
  {
    std::lock_guard<std::mutex> lock(state_->mutex);
    state_->ending = true;
  }
  state_->work.notify_all();
  for (std::thread& t : state_->workers) t.join();
}

std::size_t Pool::threads() const noexcept { return state_->threads; }

void Pool::run(std::size_t count, const std::function<void(std::size_t)>& task) {
  if (count == 0) return;
  if (state_->threads == 1 || count == 1) {
    for (std::size_t i = 0; i < count; ++i) task(i);
    return;
  }
  Job job;
  job.task = &task;
  job.count = count;
  std::unique_lock<std::mutex> lock(state_->mutex);
  state_->jobs.push_back(&job);
  state_->work.notify_all();
  // The caller works on its own job; once every task is taken it waits for those still running.
  // A task that hands over tasks of its own does the same, so a waiting thread always waits for
  // tasks that some running thread is working on.
  while (job.next < job.count) {
    const std::size_t index = job.next++;
    if (job.next == job.count) std::erase(state_->jobs, &job);
    state_->run_one(lock, &job, index);
  }
  state_->finished.wait(lock, [&] { return job.done == job.count; });
}

void Pool::run_inside(const std::function<void()>& work) {
  const std::function<void(std::size_t)> task = [&](std::size_t) { work(); };
  Job job;
  job.task = &task;
  job.count = 1;
  std::unique_lock<std::mutex> lock(state_->mutex);
  state_->jobs.push_back(&job);
  state_->work.notify_one();
  state_->finished.wait(lock, [&] { return job.done == job.count; });
}

}  // namespace melvo_synth::parallel
