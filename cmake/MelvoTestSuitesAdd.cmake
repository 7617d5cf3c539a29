# Run by CTest when it starts (see MelvoTestSuites.cmake): adds a test for each suite of one test
# program. The list of suites is kept in a file and read from the program again only when the
# program (or this script) is newer than it; the tests' settings come from the build's
# configuration each time, so a changed environment never waits for a rebuilt program.
if(NOT EXISTS "${_melvo_program}")
  add_test("${_melvo_target}_NOT_BUILT" "${_melvo_target}_NOT_BUILT")
  return()
endif()

if(NOT EXISTS "${_melvo_suites_file}" OR "${_melvo_program}" IS_NEWER_THAN "${_melvo_suites_file}"
   OR "${CMAKE_CURRENT_LIST_FILE}" IS_NEWER_THAN "${_melvo_suites_file}")
  execute_process(COMMAND "${_melvo_program}" --gtest_list_tests
    WORKING_DIRECTORY "${_melvo_working_directory}"
    OUTPUT_VARIABLE listing ERROR_VARIABLE listing_errors RESULT_VARIABLE listing_rc
    TIMEOUT 120)
  if(NOT listing_rc STREQUAL "0")
    message(FATAL_ERROR "${_melvo_program} --gtest_list_tests failed (${listing_rc}):\n${listing}\n${listing_errors}")
  endif()
  # A parameter's printed value may hold a semicolon; only the names are read below.
  string(REPLACE ";" "," listing "${listing}")
  string(REPLACE "\n" ";" lines "${listing}")
  set(suites "")
  set(case_names "")
  set(cases 0)
  set(suite "")
  foreach(line IN LISTS lines)
    # "Suite." or "Prefix/Suite/0.  # TypeParam = float" names a suite; "  Case" or
    # "  Case/0  # GetParam() = 3" one of its cases.
    if(line MATCHES "^([^ #][^ ]*)\\.(  #.*)?$")
      set(suite "${CMAKE_MATCH_1}")
      list(APPEND suites "${suite}")
    elseif(line MATCHES "^  ([^ ]+)")
      math(EXPR cases "${cases} + 1")
      list(APPEND case_names "${suite}.${CMAKE_MATCH_1}")
    endif()
  endforeach()
  list(LENGTH suites count)
  if(count EQUAL 0)
    message(FATAL_ERROR "${_melvo_program} lists no test suite:\n${listing}")
  endif()
  # The first line tells a reader how many suites and cases the program lists.
  file(WRITE "${_melvo_suites_file}"
    "# ${count} suites, ${cases} cases\nset(_melvo_suites [==[${suites}]==])\nset(_melvo_cases ${cases})\n"
    "set(_melvo_case_names [==[${case_names}]==])\n")
endif()
include("${_melvo_suites_file}")
# scripts/test adds up these counts, written afresh each time CTest starts, so that a program no
# longer built (its kept list of suites still lying in the build folder) is not counted.
file(WRITE "${_melvo_reports}/listed/${_melvo_target}.count" "${_melvo_cases}\n")

# Each test reports the cases it ran; scripts/test adds them up, so that a filter that matched
# nothing cannot pass unseen.
function(_melvo_add_suite_test name filter report)
  string(REPLACE "/" "_" report "${report}")
  set(environment ${_melvo_environment} "GTEST_OUTPUT=json:${_melvo_reports}/${_melvo_target}/${report}.json")
  add_test("${_melvo_target}:${name}" "${_melvo_program}" "--gtest_filter=${filter}")
  set_tests_properties("${_melvo_target}:${name}" PROPERTIES WORKING_DIRECTORY "${_melvo_working_directory}"
    ENVIRONMENT "${environment}")
endfunction()

# Short suites go in batches of up to this many to a process, in the order the program lists
# them, named "<target>:<Suite>,<Suite>,..."; the long ones (MELVO_SUITES_ALONE) run alone.
set(_melvo_batch_size 8)
set(_melvo_batch_names "")
set(_melvo_batch_filters "")
macro(_melvo_flush_batch)
  if(_melvo_batch_names)
    string(JOIN "," batch_name ${_melvo_batch_names})
    string(JOIN ":" batch_filter ${_melvo_batch_filters})
    # A file name of eight suite names could pass the file system's 255 bytes: the report is
    # named after the first suite and the batch's size.
    list(GET _melvo_batch_names 0 batch_first)
    list(LENGTH _melvo_batch_names batch_size)
    _melvo_add_suite_test("${batch_name}" "${batch_filter}" "${batch_first}+${batch_size}")
    set(_melvo_batch_names "")
    set(_melvo_batch_filters "")
  endif()
endmacro()

foreach(suite IN LISTS _melvo_suites)
  # CTest reads this file without the project's policies, so no IN_LIST.
  list(FIND _melvo_by_case "${suite}" by_case)
  list(FIND _melvo_alone "${suite}" alone)
  if(by_case GREATER -1)
    foreach(case IN LISTS _melvo_case_names)
      string(FIND "${case}" "${suite}." at)
      if(at EQUAL 0)
        _melvo_add_suite_test("${case}" "${case}" "${case}")
      endif()
    endforeach()
  elseif(alone GREATER -1)
    _melvo_add_suite_test("${suite}" "${suite}.*" "${suite}")
  else()
    list(APPEND _melvo_batch_names "${suite}")
    list(APPEND _melvo_batch_filters "${suite}.*")
    list(LENGTH _melvo_batch_names batched)
    if(NOT batched LESS _melvo_batch_size)
      _melvo_flush_batch()
    endif()
  endif()
endforeach()
_melvo_flush_batch()
