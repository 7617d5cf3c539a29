# How our own targets are compiled quickly: unity batches and one shared precompiled header for
# the test programs. Compiled one by one, every file parsed GoogleTest, fmt, the standard library
# and our own headers again, and emitted its own copy of every inline function and template it
# used; in a batch that is done once for all of its files.
#
#   -DMELVO_UNITY=OFF           every source compiled on its own (a file that only compiles inside
#                               its batch shows up this way)
#   -DMELVO_UNITY_BATCH=N       sources per batch in a library (default below)
#   -DMELVO_UNITY_TEST_BATCH=N  test files per batch in a test program
#   -DMELVO_PCH=OFF             no precompiled headers (the test programs', the application's)
#   -DMELVO_TEST_O0=OFF         test files optimised like the libraries
#
# A source that must not share a batch (file-local names that clash with another file's, macros
# it leaves defined, a platform header that changes what follows) is kept out by name in its
# library's CMakeLists.txt, after melvo_library():
#   set_source_files_properties(src/that_file.cpp PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
# and so is a file that takes long to compile on its own (its batch mates would pay for it on every
# change). A library with many heavy files takes smaller batches:
#   set_target_properties(<target> PROPERTIES UNITY_BUILD_BATCH_SIZE 4)
# Two files of one batch that define the same file-local name fail to compile: rename one of the
# names or keep one file out as above. Sources with their own compile options (-O3 kernels) are
# kept out by CMake itself.
option(MELVO_UNITY "Compile our libraries and test programs in unity batches" ON)
# A one-file change compiles its whole batch again, so a batch must stay well under a minute on
# its own; within that, larger batches share more: most of a test file's compile time goes to
# emitting the inline functions and templates its batch mates emit too. Against batches of 6 and 4,
# these took a quarter less processor time for the larger test programs and a sixth less for the
# libraries. Targets with heavy files set smaller batches in their own CMakeLists.txt.
set(MELVO_UNITY_BATCH 12 CACHE STRING "Library sources per unity batch")
set(MELVO_UNITY_TEST_BATCH 8 CACHE STRING "Test files per unity batch")
# scripts/build sets MELVO_PCH by the number of processors: the header only pays on a small machine.
option(MELVO_PCH "Precompile GoogleTest and the common standard headers for the test programs, and the application's headers for it and its tests" ON)
# Nearly all of a test file's compile time goes to optimising its own test bodies, which only call
# into the libraries: those keep the build type's optimisation, the test files go without (half
# the compile time; the sanitizers check the same).
option(MELVO_TEST_O0 "Compile the test programs' own files without optimisation" ON)

# The GoogleTest, fmt and standard headers that nearly every test file includes. One target
# compiles them once; every test program reuses that header, which is valid because all of our
# targets share the compiler flags it depends on.
set(MELVO_TEST_PCH_HEADERS
  <gtest/gtest.h> <fmt/format.h>
  <algorithm> <array> <chrono> <cmath> <cstddef> <cstdint> <cstring> <expected> <filesystem>
  <functional> <map> <memory> <optional> <set> <span> <string> <string_view> <unordered_map>
  <utility> <variant> <vector>)

# A precompiled header is only taken where the macros it looked at are defined alike. fmt's
# imported target defines FMT_SHARED and SDL's flags define _REENTRANT (glibc's features.h looks at
# it), so every test program gets both: neither changes anything on this platform.
set(MELVO_TEST_PCH_DEFINITIONS FMT_SHARED _REENTRANT)

function(_melvo_test_pch_host)
  if(TARGET melvo_test_pch)
    return()
  endif()
  set(stub ${CMAKE_BINARY_DIR}/melvo_test_pch.cpp)
  if(NOT EXISTS ${stub})
    file(WRITE ${stub} "// Compiles the test programs' precompiled header once.\n")
  endif()
  add_library(melvo_test_pch OBJECT ${stub})
  # Test programs are executables (-fPIE); a header precompiled with -fPIC would not be taken.
  set_target_properties(melvo_test_pch PROPERTIES POSITION_INDEPENDENT_CODE OFF)
  if(CMAKE_POSITION_INDEPENDENT_CODE)
    target_compile_options(melvo_test_pch PRIVATE -fPIE)
  endif()
  # The same usage requirements a test program gets through base (fmt's definitions) and gtest.
  target_link_libraries(melvo_test_pch PRIVATE GTest::gtest fmt::fmt Threads::Threads)
  target_compile_definitions(melvo_test_pch PRIVATE ${MELVO_TEST_PCH_DEFINITIONS})
  # The header is only taken at the optimisation level it was made with.
  if(MELVO_TEST_O0)
    target_compile_options(melvo_test_pch PRIVATE -O0)
  endif()
  melvo_warnings(melvo_test_pch)
  target_precompile_headers(melvo_test_pch PRIVATE ${MELVO_TEST_PCH_HEADERS})
endfunction()

# A test program's own files, compiled without optimisation, emit their own copies of the inline
# functions and templates they share with the libraries they test (a vector's growth, an
# allocator's construct, a std::function's call). The linker keeps the first copy of each that it
# reads, and it reads the program's files before the libraries, so the libraries' optimised loops
# called the unoptimised copies. The tests of melvo-core, vistral-text and vistral-raster took
# about a quarter more processor time for it, the synthesiser's 4-8 % more. The libraries of ours
# that a test program links, and theirs, are therefore read first, whole, so that their copies
# are the ones kept.
function(_melvo_libraries_first target)
  get_target_property(queue ${target} LINK_LIBRARIES)
  set(seen "")
  set(files "")
  while(queue)
    list(POP_FRONT queue lib)
    # A static library's private dependencies reach its users as $<LINK_ONLY:...>.
    string(REGEX REPLACE "^\\$<LINK_ONLY:(.*)>$" "\\1" lib "${lib}")
    if(NOT TARGET ${lib} OR lib IN_LIST seen)
      continue()
    endif()
    list(APPEND seen ${lib})
    get_target_property(type ${lib} TYPE)
    get_target_property(ours ${lib} MELVO_FAST_BUILD)
    if(type STREQUAL "STATIC_LIBRARY" AND ours)
      string(APPEND files " $<TARGET_FILE:${lib}>")
      get_target_property(deps ${lib} INTERFACE_LINK_LIBRARIES)
      if(deps)
        list(APPEND queue ${deps})
      endif()
    endif()
  endwhile()
  if(files)
    target_link_options(${target} PRIVATE "SHELL:-Wl,--whole-archive${files} -Wl,--no-whole-archive")
  endif()
endfunction()

# melvo_fast_build(<target> [TEST])
#   Unity batches for <target>; TEST marks a GoogleTest program, which also reuses the shared
#   precompiled header.
function(melvo_fast_build target)
  cmake_parse_arguments(ARG "TEST" "" "" ${ARGN})
  set_property(TARGET ${target} PROPERTY MELVO_FAST_BUILD ON)
  if(MELVO_UNITY)
    if(ARG_TEST)
      set(batch ${MELVO_UNITY_TEST_BATCH})
    else()
      set(batch ${MELVO_UNITY_BATCH})
    endif()
    set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${batch})
    # Inside a batch each source is an included file, so g++ warns about every class of ours that
    # holds a file-local type, as it would for one defined in a header.
    if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
      target_compile_options(${target} PRIVATE $<$<COMPILE_LANGUAGE:CXX>:-Wno-subobject-linkage>)
    endif()
    # Two files' file-local functions of one name but different parameters do not clash: a call
    # in one file may then silently pick the other file's function, leaving its own unused. An
    # unused file-local function is therefore an error in a batch, never a silent change.
    target_compile_options(${target} PRIVATE $<$<COMPILE_LANGUAGE:CXX>:-Werror=unused-function>)
  endif()
  if(ARG_TEST AND MELVO_TEST_O0)
    target_compile_options(${target} PRIVATE -O0)
    _melvo_libraries_first(${target})
  endif()
  if(ARG_TEST AND MELVO_PCH AND NOT MELVO_FUZZ)
    if(MELVO_TEST_PCH_EXTRA)
      target_precompile_headers(${target} PRIVATE ${MELVO_TEST_PCH_HEADERS} ${MELVO_TEST_PCH_EXTRA})
    else()
      _melvo_test_pch_host()
      target_precompile_headers(${target} REUSE_FROM melvo_test_pch)
    endif()
    target_compile_definitions(${target} PRIVATE ${MELVO_TEST_PCH_DEFINITIONS})
  endif()
endfunction()

# melvo_own_pch(<target> HEADERS <header>...)
#   <target>, a library, precompiles the given headers. For a target whose files all include the
#   same heavy headers of our own (the application's, about four processor-seconds in every file):
#   each file then reads them from the precompiled header instead of parsing them again. Making the
#   precompiled header costs about as much as parsing them twice, so only a target of many files
#   gains. The test programs of a directory that sets MELVO_TEST_PCH_EXTRA to a list of headers
#   before its melvo_library() precompile those beside the shared ones, in a header of their own.
function(melvo_own_pch target)
  cmake_parse_arguments(ARG "" "" "HEADERS" ${ARGN})
  if(MELVO_PCH AND NOT MELVO_FUZZ)
    target_precompile_headers(${target} PRIVATE ${ARG_HEADERS})
  endif()
endfunction()

# melvo_optimize_under_og(<target>)
#   Where the build type compiles at -Og (the sanitizer build, scripts/build --sanitize), <target>
#   is compiled at -O1 instead: for a library whose own tests spend their time in its loops. At -Og
#   g++ inlines next to nothing, so every vector index, size and std::fill in such a loop is a call
#   that ASan checks on its own; -O1 inlines them. Other build types keep their own level.
function(melvo_optimize_under_og target)
  string(TOUPPER "${CMAKE_BUILD_TYPE}" config)
  if(" ${CMAKE_CXX_FLAGS_${config}} " MATCHES " -Og ")
    target_compile_options(${target} PRIVATE $<$<COMPILE_LANGUAGE:CXX>:-O1>)
  endif()
endfunction()

# Test programs made outside melvo_library (a second program of a library's tests, the window and
# end-to-end suites) get the same treatment: every executable of ours that links GoogleTest.
function(melvo_fast_build_test_programs dir)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  foreach(t IN LISTS targets)
    get_target_property(type ${t} TYPE)
    get_target_property(done ${t} MELVO_FAST_BUILD)
    get_target_property(libs ${t} LINK_LIBRARIES)
    if(type STREQUAL "EXECUTABLE" AND NOT done AND ("GTest::gtest" IN_LIST libs OR "GTest::gtest_main" IN_LIST libs))
      melvo_fast_build(${t} TEST)
    endif()
  endforeach()
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(sub IN LISTS subdirs)
    melvo_fast_build_test_programs(${sub})
  endforeach()
endfunction()

# melvo_needs_program(<target> <program>)
#   <target> runs <program> (a target of this build) in its tests: the program is built before
#   <target> is linked. add_dependencies() would hold back <target>'s compiles as well, until the
#   program was linked: on eight cores the ui tests' and the scenarios' compiles then started
#   last and ran alone for the last 40 s of a clean build.
function(melvo_needs_program target program)
  set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS $<TARGET_FILE:${program}>)
endfunction()
