// Key, input-method, click and drag scripts on the editor state; stops at the first broken rule
// (see tests/key_script.hpp).
#include <cstdio>
#include <cstdlib>

#include "../tests/key_script.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  editor_test::KeyScript(data, size).run([](const std::string& what) {
    std::fprintf(stderr, "editor_keys_fuzz: %s\n", what.c_str());
    std::abort();
  });
  return 0;
}
