// The counting allocator's operators alone, for an executable that links them directly.
#include "instalar.inc"
