melvo_bench(a11y_bench melvo_app_vistral vistral_ui_testing vistral_compositor melvo_core base)
# The bridge's snapshot and diff are the runtime's own, not part of its public headers.
target_include_directories(a11y_bench PRIVATE ${CMAKE_SOURCE_DIR}/vistral/vistral-ui/src)
