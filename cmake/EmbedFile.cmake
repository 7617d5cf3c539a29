# Script mode: writes OUT, a C++ source that holds the bytes of IN as the array SYM (plus a
# trailing zero byte that SYM_size does not count). The assembler pulls the file in directly,
# which keeps large fonts cheap to compile.
file(SIZE "${IN}" size)
file(SHA256 "${IN}" digest)
file(WRITE "${OUT}.new"
  "// Generated from ${IN} (sha256 ${digest}).\n"
  "#include <cstddef>\n"
  "__asm__(\".section .rodata\\n\"\n"
  "        \".global ${SYM}\\n\"\n"
  "        \".type ${SYM}, @object\\n\"\n"
  "        \".balign 16\\n\"\n"
  "        \"${SYM}:\\n\"\n"
  "        \".incbin \\\"${IN}\\\"\\n\"\n"
  "        \".byte 0\\n\"\n"
  "        \".size ${SYM}, . - ${SYM}\\n\"\n"
  "        \".previous\\n\");\n"
  "extern const unsigned char ${SYM}[];\n"
  "extern const std::size_t ${SYM}_size;\n"
  "const std::size_t ${SYM}_size = ${size};\n")
file(RENAME "${OUT}.new" "${OUT}")
