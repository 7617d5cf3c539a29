melvo_bench(localize_bench dolna_localize)
# The state reset between bundle builds lives in the library's internal header.
target_include_directories(localize_bench PRIVATE ${CMAKE_SOURCE_DIR}/shared/dolna-localize/src)
