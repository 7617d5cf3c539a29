#pragma once
// The counting allocator: forwards every request to the system heap and counts allocations,
// frees and requested bytes, process-wide and per thread. Only the performance report reads the
// counts. It becomes the process's `operator new`/`delete` only in executables built with the
// CMake option VISTRAL_PERF_ALLOC; otherwise nothing calls it and every count stays 0.
#include <atomic>
#include <cstddef>
#include <cstdint>

namespace vistral_ui::alloc {

// Allocations and reallocations, frees, and bytes requested (a reallocation adds only its
// growth).
extern std::atomic<std::uint64_t> ASIGNACIONES;
extern std::atomic<std::uint64_t> LIBERACIONES;
extern std::atomic<std::uint64_t> BYTES;

// The same counts of the calling thread.
std::uint64_t hilo_asignaciones();
std::uint64_t hilo_bytes();
std::uint64_t hilo_liberaciones();

struct ContadorAlloc {
  // Null when the heap has no room. Alignments above 16 over-allocate by the alignment and keep
  // the heap block's address just before the aligned block.
  static void* allocate(std::size_t size, std::size_t align);
  static void* allocate_zeroed(std::size_t size, std::size_t align);
  // `old_size` is the size the block was allocated with.
  static void* reallocate(void* block, std::size_t old_size, std::size_t align, std::size_t new_size);
  static void deallocate(void* block, std::size_t align);
};

}  // namespace vistral_ui::alloc
