# Script mode: writes OUT, a C++ source holding the bytes of IN as the array SYM.
file(READ "${IN}" hex HEX)
string(LENGTH "${hex}" hex_len)
math(EXPR size "${hex_len} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," body "${hex}")
# Break the one long line so compilers and editors stay comfortable.
string(REGEX REPLACE "((0x[0-9a-f][0-9a-f],){32})" "\\1\n" body "${body}")
file(WRITE "${OUT}" "#include <cstddef>\n"
  "extern const unsigned char ${SYM}[];\nextern const std::size_t ${SYM}_size;\n"
  "const unsigned char ${SYM}[] = {\n${body}0x00};\n"
  "const std::size_t ${SYM}_size = ${size};\n")
