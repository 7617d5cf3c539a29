/*
 * Runs a function to completion on a separately mapped stack, on the calling thread. run() keeps a
 * Job on the caller's stack, publishes it through t_job and switches context; entry() picks it up,
 * calls the function and switches back. An exception crosses back as an exception_ptr in the Job
 * and is rethrown on the caller's stack.
 */
#include "deep_stack.hpp"

#include <sys/mman.h>
#include <ucontext.h>
#include <unistd.h>

#include <exception>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#include <sanitizer/common_interface_defs.h>
#define VISTRAL_LAYOUT_ASAN 1
#endif

namespace vistral_layout::deep_stack {

namespace {

struct Job {
  void (*fn)(void*) = nullptr;
  void* arg = nullptr;
  ucontext_t caller{};
  ucontext_t callee{};
  std::exception_ptr error;
#ifdef VISTRAL_LAYOUT_ASAN
  void* fake_stack = nullptr;
  const void* caller_bottom = nullptr;
  std::size_t caller_size = 0;
#endif
};

// makecontext portably passes only int arguments, so entry() takes its Job pointer from here.
thread_local Job* t_job = nullptr;

void entry() {
  Job* job = t_job;
#ifdef VISTRAL_LAYOUT_ASAN
  __sanitizer_finish_switch_fiber(nullptr, &job->caller_bottom, &job->caller_size);
#endif
  try {
    job->fn(job->arg);
  } catch (...) {
    // Unwinding cannot continue from this stack's first frame into the caller's, so the exception
    // is carried over by hand.
    job->error = std::current_exception();
  }
#ifdef VISTRAL_LAYOUT_ASAN
  // This context is never resumed.
  __sanitizer_start_switch_fiber(nullptr, job->caller_bottom, job->caller_size);
#endif
  // Returning instead would end the thread, as uc_link is null.
  swapcontext(&job->callee, &job->caller);
}

}  // namespace

Stack::Stack(std::size_t bytes) {
  const auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
  // Rounded up to whole pages: with 4096-byte pages, 10000 bytes become 12288, and the guard page
  // is added on top.
  const std::size_t usable = (bytes + page - 1) / page * page;
  void* m = mmap(nullptr, usable + page, PROT_READ | PROT_WRITE,
                 MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE | MAP_STACK, -1, 0);
  if (m == MAP_FAILED) return;
  // The stack grows down: an overflow lands on the guard page and stops the program instead
  // of overwriting memory.
  if (mprotect(m, page, PROT_NONE) != 0) {
    munmap(m, usable + page);
    return;
  }
  mapping_ = m;
  mapping_size_ = usable + page;
  base_ = static_cast<char*>(m) + page;
  size_ = usable;
}

Stack::~Stack() {
  if (mapping_ == nullptr) return;
#ifdef VISTRAL_LAYOUT_ASAN
  // Frames left poisoned on this stack must not leak into whatever reuses the addresses.
  ASAN_UNPOISON_MEMORY_REGION(base_, size_);
#endif
  munmap(mapping_, mapping_size_);
}

void Stack::run(void (*fn)(void*), void* arg) {
  Job job;
  job.fn = fn;
  job.arg = arg;
  getcontext(&job.callee);
  job.callee.uc_stack.ss_sp = base_;
  job.callee.uc_stack.ss_size = size_;
  job.callee.uc_link = nullptr;
  makecontext(&job.callee, &entry, 0);
  // fn may itself call run(), so the outer Job is restored afterwards, before any rethrow.
  Job* outer = t_job;
  t_job = &job;
#ifdef VISTRAL_LAYOUT_ASAN
  __sanitizer_start_switch_fiber(&job.fake_stack, base_, size_);
#endif
  swapcontext(&job.caller, &job.callee);
#ifdef VISTRAL_LAYOUT_ASAN
  __sanitizer_finish_switch_fiber(job.fake_stack, nullptr, nullptr);
#endif
  t_job = outer;
  if (job.error) std::rethrow_exception(job.error);
}

}  // namespace vistral_layout::deep_stack
