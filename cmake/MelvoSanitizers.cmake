# ASan + UBSan for the whole tree when MELVO_SANITIZE is on. Undefined behaviour aborts the test
# instead of printing and carrying on, so a red test is never hidden in a log.
if(MELVO_SANITIZE)
  set(_melvo_san -fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
  add_compile_options(${_melvo_san})
  add_link_options(${_melvo_san})
endif()
