// The counting allocator's counters and its forwarding to the system heap.
#include "vistral_ui/alloc.hpp"

#include <cstdlib>
#include <cstring>

namespace vistral_ui::alloc {

std::atomic<std::uint64_t> ASIGNACIONES{0};
std::atomic<std::uint64_t> LIBERACIONES{0};
std::atomic<std::uint64_t> BYTES{0};

namespace {

// Plain integers: nothing to destroy, so they stay readable while a thread's storage is torn
// down (a free during thread exit still counts).
thread_local std::uint64_t HILO_ASIGNACIONES = 0;
thread_local std::uint64_t HILO_BYTES = 0;
thread_local std::uint64_t HILO_LIBERACIONES = 0;

constexpr std::size_t kHeapAlign = 16;

void count_alloc(std::size_t bytes) {
  ASIGNACIONES.fetch_add(1, std::memory_order_relaxed);
  BYTES.fetch_add(bytes, std::memory_order_relaxed);
  ++HILO_ASIGNACIONES;
  HILO_BYTES += bytes;
}

void count_free() {
  LIBERACIONES.fetch_add(1, std::memory_order_relaxed);
  ++HILO_LIBERACIONES;
}

// An aligned block inside a heap block `align` bytes larger, the heap block's address stored in
// the word before it.
void* over_aligned(std::size_t size, std::size_t align, bool zeroed) {
  if (size > SIZE_MAX - align) return nullptr;
  void* raw = zeroed ? std::calloc(1, size + align) : std::malloc(size + align);
  if (raw == nullptr) return nullptr;
  auto addr = reinterpret_cast<std::uintptr_t>(raw) + align;
  addr &= ~(static_cast<std::uintptr_t>(align) - 1);
  void* block = reinterpret_cast<void*>(addr);
  std::memcpy(static_cast<char*>(block) - sizeof(void*), &raw, sizeof(void*));
  return block;
}

void* heap_of(void* block) {
  void* raw = nullptr;
  std::memcpy(&raw, static_cast<char*>(block) - sizeof(void*), sizeof(void*));
  return raw;
}

}  // namespace

std::uint64_t hilo_asignaciones() { return HILO_ASIGNACIONES; }
std::uint64_t hilo_bytes() { return HILO_BYTES; }
std::uint64_t hilo_liberaciones() { return HILO_LIBERACIONES; }

void* ContadorAlloc::allocate(std::size_t size, std::size_t align) {
  void* p = align > kHeapAlign ? over_aligned(size, align, false) : std::malloc(size == 0 ? 1 : size);
  if (p != nullptr) count_alloc(size);
  return p;
}

void* ContadorAlloc::allocate_zeroed(std::size_t size, std::size_t align) {
  void* p = align > kHeapAlign ? over_aligned(size, align, true) : std::calloc(1, size == 0 ? 1 : size);
  if (p != nullptr) count_alloc(size);
  return p;
}

void* ContadorAlloc::reallocate(void* block, std::size_t old_size, std::size_t align, std::size_t new_size) {
  void* p = nullptr;
  if (align > kHeapAlign) {
    p = over_aligned(new_size, align, false);
    if (p == nullptr) return nullptr;
    if (block != nullptr) {
      std::memcpy(p, block, old_size < new_size ? old_size : new_size);
      std::free(heap_of(block));
    }
  } else {
    p = std::realloc(block, new_size == 0 ? 1 : new_size);
    if (p == nullptr) return nullptr;
  }
  count_alloc(new_size > old_size ? new_size - old_size : 0);
  return p;
}

void ContadorAlloc::deallocate(void* block, std::size_t align) {
  if (block == nullptr) return;
  std::free(align > kHeapAlign ? heap_of(block) : block);
  count_free();
}

}  // namespace vistral_ui::alloc

#ifdef VISTRAL_UI_INSTALAR_ALLOC
#include "alloc/instalar.inc"
#endif
