# Not a Google Benchmark: a plain SDL program, the floor of real_window.py's start measurement.
add_executable(window_floor ${CMAKE_CURRENT_SOURCE_DIR}/window_floor.cpp)
target_link_libraries(window_floor PRIVATE PkgConfig::VISTRAL_HAL_SDL2)
melvo_warnings(window_floor)
