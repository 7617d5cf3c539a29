#pragma once
// How the process's allocator keeps the memory a frame releases.
#include <cstddef>

namespace vistral_hal::memoria {

// Blocks below this size come from the heap rather than from a mapping of their own.
inline constexpr std::size_t kUmbralMapeo = std::size_t{32} << 20;
// Free memory at the top of the heap is handed back to the kernel only beyond this size.
inline constexpr std::size_t kUmbralRecorte = std::size_t{64} << 20;

// Every frame builds its views, scene and raster buffers anew (megabytes) and releases the last
// frame's. With glibc's default thresholds that release returns the top of the heap to the
// kernel, and the next frame takes every page back through a fault: on a busy machine those
// faults cost more than the frame's own work and make its time vary several-fold. Pinning the
// two thresholds keeps the released pages for the next frame; the process then holds at most
// kUmbralRecorte of free memory more than it uses. Returns false where the allocator has no such
// thresholds (another C library, or a sanitizer's allocator); calling it again is harmless.
bool conservar_entre_cuadros();

}  // namespace vistral_hal::memoria
