#include "vistral_hal/memoria.hpp"

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace vistral_hal::memoria {

bool conservar_entre_cuadros() {
#if defined(__GLIBC__)
  // Both are set: setting either one ends glibc's own adjustment of the other.
  const bool mapeo = mallopt(M_MMAP_THRESHOLD, static_cast<int>(kUmbralMapeo)) == 1;
  const bool recorte = mallopt(M_TRIM_THRESHOLD, static_cast<int>(kUmbralRecorte)) == 1;
  return mapeo && recorte;
#else
  return false;
#endif
}

}  // namespace vistral_hal::memoria
