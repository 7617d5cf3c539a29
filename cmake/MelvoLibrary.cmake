# melvo_library(<target> [DEPS <targets...>] [PRIVATE_DEPS <targets...>]
#               [TEST_DEPS <targets...>] [TEST_GROUP <program>])
#   One static library from src/*.cpp with public headers in include/.
#   Tests: tests/*_test.cpp become <target>_tests, run by CTest one suite per test
#   (MelvoTestSuites.cmake); tests/data is passed to them as the compile definition
#   MELVO_TEST_DATA_DIR. With TEST_GROUP they join the test program <program> instead, which
#   holds the tests of every library naming it (melvo_test_groups() below).
function(melvo_library target)
  cmake_parse_arguments(ARG "" "TEST_GROUP" "DEPS;PRIVATE_DEPS;TEST_DEPS" ${ARGN})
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
    if(tests AND ARG_TEST_GROUP)
      file(GLOB test_helpers CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/*_support.cpp)
      _melvo_join_test_group(${ARG_TEST_GROUP} ${target} "${tests};${test_helpers}" "${ARG_TEST_DEPS}")
    elseif(tests)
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

# A small library's test program cost about as much to build as a large one's: each compiled
# GoogleTest's and the toolkit's headers and its own copies of their inline functions and
# templates for a few hundred lines of tests, and linked its own instrumented program. Libraries
# whose tests are that small name a common TEST_GROUP: their test files then share unity batches
# and one program, whose suites CTest runs as "<program>:<Suite>" like any other.
#
# The program is made by melvo_test_groups(), called once every library is known. Each member's
# tests/ and src/ folders are on its include path, so two members' private headers must not share
# a name (checked here); a member with tests/data gets its own MELVO_TEST_DATA_DIR, which keeps
# its test files out of the batches. Source properties set in a member's own CMakeLists.txt do not
# reach the program, which is made in another folder.
function(_melvo_join_test_group group target sources test_deps)
  set_property(GLOBAL APPEND PROPERTY MELVO_TEST_GROUPS ${group})
  set_property(GLOBAL APPEND PROPERTY MELVO_TEST_GROUP_${group}_MEMBERS ${target})
  set_property(GLOBAL APPEND PROPERTY MELVO_TEST_GROUP_${group}_LIBRARIES ${target} ${test_deps})
  set_property(GLOBAL PROPERTY MELVO_TEST_GROUP_${group}_${target}_SOURCES ${sources})
  set_property(GLOBAL PROPERTY MELVO_TEST_GROUP_${group}_${target}_DIR ${CMAKE_CURRENT_SOURCE_DIR})
endfunction()

function(melvo_test_groups)
  get_property(groups GLOBAL PROPERTY MELVO_TEST_GROUPS)
  list(REMOVE_DUPLICATES groups)
  foreach(group IN LISTS groups)
    get_property(members GLOBAL PROPERTY MELVO_TEST_GROUP_${group}_MEMBERS)
    get_property(libraries GLOBAL PROPERTY MELVO_TEST_GROUP_${group}_LIBRARIES)
    list(REMOVE_DUPLICATES libraries)
    add_executable(${group})
    set(private_headers "")
    foreach(member IN LISTS members)
      get_property(sources GLOBAL PROPERTY MELVO_TEST_GROUP_${group}_${member}_SOURCES)
      get_property(dir GLOBAL PROPERTY MELVO_TEST_GROUP_${group}_${member}_DIR)
      target_sources(${group} PRIVATE ${sources})
      target_include_directories(${group} PRIVATE ${dir}/tests ${dir}/src)
      file(GLOB headers CONFIGURE_DEPENDS RELATIVE ${dir} ${dir}/src/*.h ${dir}/src/*.hpp ${dir}/tests/*.h ${dir}/tests/*.hpp)
      foreach(h IN LISTS headers)
        get_filename_component(name ${h} NAME)
        if(name IN_LIST private_headers)
          message(FATAL_ERROR "${group}: ${dir}/${h} has the name of another member's private header; "
            "rename it or leave ${member} out of the group")
        endif()
        list(APPEND private_headers ${name})
      endforeach()
      if(IS_DIRECTORY ${dir}/tests/data)
        set_source_files_properties(${sources} PROPERTIES
          COMPILE_DEFINITIONS "MELVO_TEST_DATA_DIR=\"${dir}/tests/data\"" SKIP_UNITY_BUILD_INCLUSION ON)
      endif()
    endforeach()
    target_link_libraries(${group} PRIVATE ${libraries} GTest::gtest GTest::gtest_main)
    set(work ${CMAKE_BINARY_DIR}/${group}.dir)
    file(MAKE_DIRECTORY ${work})
    melvo_warnings(${group})
    melvo_fast_build(${group} TEST)
    target_link_options(${group} PRIVATE -no-pie)
    melvo_test_suites(${group} WORKING_DIRECTORY ${work} ENVIRONMENT "ASAN_OPTIONS=detect_leaks=1")
  endforeach()
endfunction()
