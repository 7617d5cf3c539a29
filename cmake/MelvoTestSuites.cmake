# melvo_test_suites(<target> [WORKING_DIRECTORY <dir>] [ENVIRONMENT <VAR=value>...])
#   CTest tests for the GoogleTest suites of <target>: a batch of up to eight short suites per
#   test, "<target>:<Suite>,<Suite>,..." running `<target> --gtest_filter=<Suite>.*:<Suite>.*...`;
#   a suite of MELVO_SUITES_ALONE alone, "<target>:<Suite>"; a suite of MELVO_SUITES_BY_CASE one
#   test per case, "<target>:<Suite>.<Case>". The suites are read from the program when CTest
#   starts, as gtest_discover_tests(... DISCOVERY_MODE PRE_TEST) does.
#
# Each process of our larger test programs pays 0.2-0.45 s of processor time to start and to check
# for leaks at exit, most of it the sanitizers' registration of 80 MB of check sites and the leak
# check's scan of them: a process per suite, over 630 of them, spent a fifth of the test phase's
# processor time on two cores that way. A failing test names its suites, and the failing case is
# named in the output CTest prints for it.
set(_melvo_test_suites_script ${CMAKE_CURRENT_LIST_DIR}/MelvoTestSuitesAdd.cmake)

# Suites of a minute or more run one process per case, "<target>:<Suite>.<Case>": as one process
# each was the longest single test, and on a large machine every other core finished and waited
# for it. Their cases are long enough that the extra start-ups cost nothing that shows.
set(MELVO_SUITES_BY_CASE
  melvo_synth_tests:StemMixdown
  melvo_synth_tests:MasterChain
  melvo_synth_tests:BankMixdown
  melvo_synth_tests:PlayRender
  vistral_compositor_tests:RetainedProperty
  melvo_app_vistral_tests:HostileScores
  melvo_core_tests:ScoreJsonReaders
  vistral_widget_text_editor_core_tests:RopeLoad
  vistral_widget_text_editor_core_tests:RopeProperty)

# Suites of about fifteen seconds or more run alone, one process each; the others share a process
# with up to seven more of their program's suites (MelvoTestSuitesAdd.cmake).
set(MELVO_SUITES_ALONE
  vistral_text_tests:TextShapeCache
  vistral_compositor_tests:HitTable
  vistral_compositor_tests:Mounting
  melvo_app_vistral_tests:OverviewLanes
  vistral_ui_tests:WholeRun
  vistral_ui_tests:DeepViewTest
  melvo_synth_tests:StreamedWav
  melvo_synth_tests:Voice
  quelt_llm_claude_cli_tests:ClaudeCli
  melvo_proyecto_tests:Proyecto
  vistral_raster_tests:Damage)

# The suites that <list> ("<target>:<Suite>" entries) names for <target>, into <out>.
function(_melvo_suites_of target list out)
  set(suites "")
  foreach(entry IN LISTS ${list})
    if(entry MATCHES "^${target}:(.+)$")
      list(APPEND suites "${CMAKE_MATCH_1}")
    endif()
  endforeach()
  set(${out} "${suites}" PARENT_SCOPE)
endfunction()

function(melvo_test_suites target)
  cmake_parse_arguments(ARG "" "WORKING_DIRECTORY" "ENVIRONMENT" ${ARGN})
  if(NOT ARG_WORKING_DIRECTORY)
    set(ARG_WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
  endif()
  set(include_file ${CMAKE_CURRENT_BINARY_DIR}/${target}_suites_include.cmake)
  set(suites_file ${CMAKE_CURRENT_BINARY_DIR}/${target}_suites.cmake)
  _melvo_suites_of(${target} MELVO_SUITES_BY_CASE by_case)
  _melvo_suites_of(${target} MELVO_SUITES_ALONE alone)
  # Bracket arguments keep the environment's semicolons and any quotes as they are.
  string(JOIN "\n" content
    "set(_melvo_program [==[$<TARGET_FILE:${target}>]==])"
    "set(_melvo_suites_file [==[${suites_file}]==])"
    "set(_melvo_working_directory [==[${ARG_WORKING_DIRECTORY}]==])"
    "set(_melvo_environment [==[${ARG_ENVIRONMENT}]==])"
    "set(_melvo_target [==[${target}]==])"
    "set(_melvo_by_case [==[${by_case}]==])"
    "set(_melvo_alone [==[${alone}]==])"
    "set(_melvo_reports [==[${CMAKE_BINARY_DIR}/Testing/cases]==])"
    "include([==[${_melvo_test_suites_script}]==])"
    "")
  file(GENERATE OUTPUT ${include_file} CONTENT "${content}")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${include_file})
endfunction()
