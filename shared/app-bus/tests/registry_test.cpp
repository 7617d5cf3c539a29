/*
 * Checks the application registry, which sorts its entries by label when it is made and then
 * answers lookups in that order. Searches by id, category and media type hand out pointers to its
 * own entries, so the registry must outlive the results. Ties between matching entries are settled
 * by label, not by the order in which they were given.
 */
#include "app_bus/registry.hpp"

#include <gtest/gtest.h>

namespace {

using app_bus::AppEntry;
using app_bus::AppRegistry;

// The program is a filler, because nothing is started in these tests.
AppEntry entry(std::string id, std::string label, std::optional<std::string> category = std::nullopt,
               std::vector<std::string> handles = {}) {
  return AppEntry{std::move(id), std::move(label), std::nullopt, std::move(category), std::move(handles),
                  app_bus::Exec{"prog", {}}};
}

std::vector<std::string> labels(const std::vector<const AppEntry*>& es) {
  std::vector<std::string> out;
  for (const auto* e : es) out.push_back(e->label);
  return out;
}

TEST(AppBusRegistry, SortsByLabelBytes) {
  // Labels are compared byte by byte without regard to language. In UTF-8 "á" begins with the byte
  // C3, above every ASCII letter, so "ábaco" comes after "b".
  const auto r = AppRegistry::make({entry("1", "b"), entry("2", "a"), entry("3", "B"), entry("4", "ábaco"),
                                    entry("5", "ab"), entry("6", "")});
  std::vector<std::string> got;
  for (const auto& e : r.entries) got.push_back(e.label);
  // Capitals before small letters, a prefix before its extensions, non-ASCII after ASCII.
  EXPECT_EQ(got, (std::vector<std::string>{"", "B", "a", "ab", "b", "ábaco"}));
}

TEST(AppBusRegistry, GetTakesTheFirstByLabel) {
  // Ids may repeat. "alfa" is given second but sorts before "zeta", so it is the one found.
  const auto r = AppRegistry::make({entry("dup", "zeta"), entry("dup", "alfa"), entry("otro", "m")});
  ASSERT_NE(r.get("dup"), nullptr);
  EXPECT_EQ(r.get("dup")->label, "alfa");
  EXPECT_EQ(r.get("Dup"), nullptr);
  EXPECT_EQ(r.get(""), nullptr);
}

TEST(AppBusRegistry, CategoryIsExact) {
  // Entry b has no category while d has an empty one, and the two must be kept apart.
  const auto r = AppRegistry::make({entry("a", "a", "Multimedia"), entry("b", "b"), entry("c", "c", "Multimedia"),
                                    entry("d", "d", "")});
  EXPECT_EQ(labels(r.in_category("Multimedia")), (std::vector<std::string>{"a", "c"}));
  EXPECT_TRUE(r.in_category("multimedia").empty());
  // An entry without a category is never returned, not even for the empty name.
  EXPECT_EQ(labels(r.in_category("")), (std::vector<std::string>{"d"}));
}

TEST(AppBusRegistry, MediaTypeMatching) {
  struct Case {
    std::vector<std::string> handles;
    std::string mime;
    bool match;
  };
  // A pattern ending in a slash matches by prefix, any other only as a whole and with its letter
  // case. So "image/" takes "image/png", while "text/html" refuses the same type with a charset
  // after it. A star has no special meaning, and an empty pattern matches only the empty type.
  const Case cases[] = {
      {{"image/"}, "image/png", true},
      {{"image/"}, "image/", true},
      {{"image/"}, "image", false},
      {{"image/"}, "IMAGE/png", false},
      {{"text/html"}, "text/html", true},
      {{"text/html"}, "text/html;charset=utf-8", false},
      {{"text/html"}, "text/htmlx", false},
      {{"text/html"}, "TEXT/HTML", false},
      {{"text/html"}, "text/", false},
      {{}, "", false},
      {{}, "text/plain", false},
      {{""}, "", true},
      {{""}, "text/plain", false},
      {{"image/*"}, "image/png", false},
      {{"audio/", "text/plain"}, "text/plain", true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(entry("x", "x", std::nullopt, c.handles).handles_mime(c.mime), c.match)
        << "mime '" << c.mime << "' with " << c.handles.size() << " patterns";
  }
}

TEST(AppBusRegistry, HandlersInRegistryOrder) {
  // "Galería" matches by prefix and "Visor" exactly, yet "Galería" comes first: a closer match
  // gives no priority.
  const auto r = AppRegistry::make({entry("v", "Visor", std::nullopt, {"image/png"}),
                                    entry("g", "Galería", std::nullopt, {"image/"}),
                                    entry("t", "Texto", std::nullopt, {"text/plain"})});
  EXPECT_EQ(labels(r.handlers_for("image/png")), (std::vector<std::string>{"Galería", "Visor"}));
  EXPECT_EQ(labels(r.handlers_for("image/jpeg")), (std::vector<std::string>{"Galería"}));
  EXPECT_TRUE(r.handlers_for("video/mp4").empty());
}

}  // namespace
