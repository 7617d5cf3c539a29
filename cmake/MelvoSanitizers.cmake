# ASan + UBSan for the whole tree when MELVO_SANITIZE is on. Undefined behaviour aborts the test
# instead of printing and carrying on, so a red test is never hidden in a log.
if(MELVO_SANITIZE)
  set(_melvo_san -fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
  add_compile_options(${_melvo_san})
  add_link_options(${_melvo_san})
endif()

# ThreadSanitizer, for the paths where threads meet (renders, quit, exports). The loader picks a
# target_clones function before the sanitizer's runtime is up, so this build goes without them.
if(MELVO_TSAN)
  if(MELVO_SANITIZE)
    message(FATAL_ERROR "MELVO_TSAN and MELVO_SANITIZE cannot be combined")
  endif()
  set(_melvo_tsan -fsanitize=thread -fno-omit-frame-pointer)
  add_compile_options(${_melvo_tsan})
  add_compile_definitions(MELVO_NO_TARGET_CLONES)
  add_link_options(${_melvo_tsan})
endif()
