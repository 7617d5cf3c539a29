# Not a Google Benchmark: writes the score real_window.py opens for its large cases.
add_executable(write_big_score ${CMAKE_CURRENT_SOURCE_DIR}/write_big_score.cpp)
target_link_libraries(write_big_score PRIVATE melvo_app melvo_core base)
melvo_warnings(write_big_score)
