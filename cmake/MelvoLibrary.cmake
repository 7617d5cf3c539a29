# melvo_library(<target> [DEPS <targets...>] [PRIVATE_DEPS <targets...>])
#   One static library from src/*.cpp with public headers in include/.
#   Tests: tests/*_test.cpp become <target>_tests, run by CTest one suite per test
#   (MelvoTestSuites.cmake); tests/data is passed to them as the compile definition
#   MELVO_TEST_DATA_DIR.
function(melvo_library target)
  cmake_parse_arguments(ARG "" "" "DEPS;PRIVATE_DEPS;TEST_DEPS" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/src/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/src/*.c)
  if(NOT srcs)
    # A header-only library still gets a real target, so callers may add PRIVATE settings to it.
    set(stub ${CMAKE_CURRENT_BINARY_DIR}/${target}_stub.cpp)
    if(NOT EXISTS ${stub})
      file(WRITE ${stub} "// header-only library\n")
    endif()
    set(srcs ${stub})
  endif()
  add_library(${target} STATIC ${srcs})
  target_include_directories(${target} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/include
                                       PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/src)
  target_link_libraries(${target} PUBLIC ${ARG_DEPS} PRIVATE ${ARG_PRIVATE_DEPS})
  melvo_warnings(${target})
  melvo_fast_build(${target})
  if(MELVO_TESTS)
    file(GLOB tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/*_test.cpp)
    if(tests)
      file(GLOB test_helpers CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/*_support.cpp)
      add_executable(${target}_tests ${tests} ${test_helpers})
      target_link_libraries(${target}_tests PRIVATE ${target} ${ARG_TEST_DEPS} GTest::gtest GTest::gtest_main)
      target_include_directories(${target}_tests PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/tests ${CMAKE_CURRENT_SOURCE_DIR}/src)
      target_compile_definitions(${target}_tests PRIVATE
        MELVO_TEST_DATA_DIR="${CMAKE_CURRENT_SOURCE_DIR}/tests/data")
      melvo_warnings(${target}_tests)
      melvo_fast_build(${target}_tests TEST)
      # Every test suite runs in a process of its own: a position-dependent test binary starts
      # without relocating its hundreds of megabytes of instrumented data (0.52 -> 0.32 s for the
      # largest one), which adds up over hundreds of suites on a small machine.
      target_link_options(${target}_tests PRIVATE -no-pie)
      melvo_test_suites(${target}_tests WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
        ENVIRONMENT "ASAN_OPTIONS=detect_leaks=1")
    endif()
  endif()
  if(MELVO_FUZZ)
    # fuzz/<name>_fuzz.cpp: libFuzzer targets over this library (scripts/fuzz builds and runs them).
    file(GLOB fuzzers CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/fuzz/*_fuzz.cpp)
    foreach(f IN LISTS fuzzers)
      get_filename_component(fuzz_name ${f} NAME_WE)
      add_executable(${fuzz_name} ${f})
      target_link_libraries(${fuzz_name} PRIVATE ${target})
      target_link_options(${fuzz_name} PRIVATE -fsanitize=fuzzer)
    endforeach()
  endif()
endfunction()
