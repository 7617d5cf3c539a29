#pragma once
// A few helper threads that share the rows of a pixel kernel with the calling thread.
#include <cstddef>
#include <functional>

namespace vistral_hal::pool {

// Calls fn(0) … fn(count − 1), spread over the helpers and the calling thread, and returns when
// every call has returned. Calls from several threads are served one after another.
void parallel_for(std::size_t count, const std::function<void(std::size_t)>& fn);

}  // namespace vistral_hal::pool
