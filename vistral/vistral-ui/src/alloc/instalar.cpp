// The counting allocator as the process's global operator new and delete. Linked only into
// executables that ask for allocation counts (CMake option VISTRAL_PERF_ALLOC, and the
// allocator's own test).
#include <cstddef>
#include <new>

#include "vistral_ui/alloc.hpp"

namespace {

using vistral_ui::alloc::ContadorAlloc;
constexpr std::size_t kPlain = __STDCPP_DEFAULT_NEW_ALIGNMENT__;

void* must(void* p) {
  if (p == nullptr) throw std::bad_alloc();
  return p;
}

}  // namespace

void* operator new(std::size_t n) { return must(ContadorAlloc::allocate(n, kPlain)); }
void* operator new[](std::size_t n) { return must(ContadorAlloc::allocate(n, kPlain)); }
void* operator new(std::size_t n, std::align_val_t a) {
  return must(ContadorAlloc::allocate(n, static_cast<std::size_t>(a)));
}
void* operator new[](std::size_t n, std::align_val_t a) {
  return must(ContadorAlloc::allocate(n, static_cast<std::size_t>(a)));
}
void* operator new(std::size_t n, const std::nothrow_t&) noexcept { return ContadorAlloc::allocate(n, kPlain); }
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept { return ContadorAlloc::allocate(n, kPlain); }
void* operator new(std::size_t n, std::align_val_t a, const std::nothrow_t&) noexcept {
  return ContadorAlloc::allocate(n, static_cast<std::size_t>(a));
}
void* operator new[](std::size_t n, std::align_val_t a, const std::nothrow_t&) noexcept {
  return ContadorAlloc::allocate(n, static_cast<std::size_t>(a));
}

void operator delete(void* p) noexcept { ContadorAlloc::deallocate(p, kPlain); }
void operator delete[](void* p) noexcept { ContadorAlloc::deallocate(p, kPlain); }
void operator delete(void* p, std::size_t) noexcept { ContadorAlloc::deallocate(p, kPlain); }
void operator delete[](void* p, std::size_t) noexcept { ContadorAlloc::deallocate(p, kPlain); }
void operator delete(void* p, std::align_val_t a) noexcept {
  ContadorAlloc::deallocate(p, static_cast<std::size_t>(a));
}
void operator delete[](void* p, std::align_val_t a) noexcept {
  ContadorAlloc::deallocate(p, static_cast<std::size_t>(a));
}
void operator delete(void* p, std::size_t, std::align_val_t a) noexcept {
  ContadorAlloc::deallocate(p, static_cast<std::size_t>(a));
}
void operator delete[](void* p, std::size_t, std::align_val_t a) noexcept {
  ContadorAlloc::deallocate(p, static_cast<std::size_t>(a));
}
void operator delete(void* p, const std::nothrow_t&) noexcept { ContadorAlloc::deallocate(p, kPlain); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { ContadorAlloc::deallocate(p, kPlain); }
void operator delete(void* p, std::align_val_t a, const std::nothrow_t&) noexcept {
  ContadorAlloc::deallocate(p, static_cast<std::size_t>(a));
}
void operator delete[](void* p, std::align_val_t a, const std::nothrow_t&) noexcept {
  ContadorAlloc::deallocate(p, static_cast<std::size_t>(a));
}
