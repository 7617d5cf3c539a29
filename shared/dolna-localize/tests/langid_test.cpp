/*
 * Table-driven checks of check_language_identifier. One list holds texts that must be accepted,
 * the other pairs refused texts with the exact error message expected.
 */
#include <gtest/gtest.h>

#include "langid.hpp"

namespace dolna_localize {
namespace {

TEST(LanguageIdentifier, Valid) {
  // Hyphen and underscore both separate subtags, and case is free.
  for (const char* text : {"es", "es-PE", "qu-PE", "en-US", "en_GB", "fr", "ast", "es-419", "zh-Hant-TW",
                           "sr_Latn", "ca-ES-valencia", "de-DE-1996", "EN-us", "und", "yue"}) {
    EXPECT_TRUE(check_language_identifier(text)) << text;
  }
}

TEST(LanguageIdentifier, Invalid) {
  struct Case {
    const char* text;
    const char* message;
  };
  // The message shows how far the check got: "es-PE.UTF-8" passes "es", then fails on the text up
  // to the next hyphen, "PE.UTF".
  const Case cases[] = {
      {"", "the language subtag is invalid"},
      {"es MX", "the language subtag is invalid"},
      {"e", "the language subtag is invalid"},
      {"latn", "the language subtag is invalid"},
      {"toolonglang", "the language subtag is invalid"},
      {"e5", "the language subtag is invalid"},
      {"ñu", "the language subtag is invalid"},
      {"es-", "invalid subtag \"\""},
      {"es--PE", "invalid subtag \"\""},
      {"es-P", "invalid subtag \"P\""},
      {"es-PE-x", "invalid subtag \"x\""},
      {"es-PE.UTF-8", "invalid subtag \"PE.UTF\""},
      {"a.b", "the language subtag is invalid"},
  };
  for (const auto& c : cases) {
    const auto r = check_language_identifier(c.text);
    ASSERT_FALSE(r) << c.text;
    EXPECT_EQ(r.error(), c.message) << c.text;
  }
}

}  // namespace
}  // namespace dolna_localize
