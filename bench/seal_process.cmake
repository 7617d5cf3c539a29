# Not a Google Benchmark: the whole-process side of bench/seal_vs_b3sum.sh (see seal_process.cpp).
# The program links only what sealing calls, so the loader maps and binds the C library alone, as
# for b3sum: the libraries it takes are compiled with a section per function, and lld, linking
# with --gc-sections and --as-needed, leaves out the shared libraries (ICU, fmt, and the C++
# runtime they need) that only unused code in their unity batches calls. The C++ runtime itself
# is linked in. The section flags are set on those libraries in benchmark builds only; they change
# where their code lies in the object files, not the code.
add_executable(seal_process ${CMAKE_CURRENT_SOURCE_DIR}/seal_process.cpp)
target_link_libraries(seal_process PRIVATE melvo_proyecto melvo_core base)
melvo_warnings(seal_process)
include(CheckLinkerFlag)
check_linker_flag(CXX -fuse-ld=lld MELVO_SEAL_HAS_LLD)
if(MELVO_SEAL_HAS_LLD)
  foreach(lib melvo_proyecto melvo_core base blake3_c)
    target_compile_options(${lib} PRIVATE -ffunction-sections -fdata-sections)
  endforeach()
  target_link_options(seal_process PRIVATE -fuse-ld=lld -Wl,--gc-sections -Wl,--as-needed -static-libstdc++
                      -static-libgcc)
else()
  message(WARNING "seal_process: lld is missing (scripts/deps installs it); the program loads ICU, fmt "
                  "and the shared C++ runtime at every start, which bench/seal_vs_b3sum.sh then times too")
endif()
