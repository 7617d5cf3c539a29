// Seeded random key, input-method, click and drag scripts (the fuzz target's interpreter) on
// random texts: see key_script.hpp for the rules checked after every step.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <vector>

#include "key_script.hpp"

namespace {

TEST(KeyScriptProperty, RandomScriptsKeepTheRules) {
  for (std::uint64_t seed = 1; seed <= 400; ++seed) {
    std::mt19937_64 rng(seed);
    std::vector<std::uint8_t> bytes(200 + rng() % 1800);
    for (auto& b : bytes) b = static_cast<std::uint8_t>(rng());
    bool failed = false;
    editor_test::KeyScript(bytes.data(), bytes.size()).run([&](const std::string& what) {
      ADD_FAILURE() << "seed " << seed << ": " << what;
      failed = true;
    });
    if (failed) break;
  }
}

}  // namespace

namespace {

// Scripts the fuzz target once found faults with, kept as they were found.
TEST(KeyScriptProperty, FoundScripts) {
  int ran = 0;
  for (const auto& entry : std::filesystem::directory_iterator(MELVO_TEST_DATA_DIR)) {
    if (entry.path().extension() != ".bin") continue;
    std::ifstream f(entry.path(), std::ios::binary);
    const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    editor_test::KeyScript(bytes.data(), bytes.size()).run([&](const std::string& what) {
      ADD_FAILURE() << entry.path().filename() << ": " << what;
    });
    ++ran;
  }
  EXPECT_EQ(ran, 3);
}

}  // namespace
