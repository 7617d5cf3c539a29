/*
 * Checks that the log facade drops records while no sink is installed, and that a Capture is the
 * sink for as long as it is in scope.
 */
#include "base/log.hpp"

#include <gtest/gtest.h>

#include <thread>

namespace {

TEST(LogFacade, NothingIsKeptWithoutASinkAndCaptureSeesFields) {
  EXPECT_FALSE(base::log::enabled());
  base::log::warn("orvo", "dropped");  // no sink: a no-op
  {
    base::log::Capture capture;
    EXPECT_TRUE(base::log::enabled());
    base::log::warn("orvo_config", "archivo ilegible", {{"archivo", "config.json"}, {"linea", "3"}});
    std::vector<std::thread> threads;
    for (int i = 0; i < 4; ++i) threads.emplace_back([] { base::log::info("t", "hilo"); });
    for (auto& t : threads) t.join();
    const auto records = capture.records();
    // One warning plus one record from each of four threads makes five; the warning comes first
    // because the threads start after it.
    ASSERT_EQ(records.size(), 5u);
    EXPECT_EQ(records[0].level, base::log::Level::Warn);
    EXPECT_EQ(records[0].target, "orvo_config");
    EXPECT_EQ(records[0].message, "archivo ilegible");
    EXPECT_EQ(records[0].fields, (std::vector<base::log::Field>{{"archivo", "config.json"}, {"linea", "3"}}));
  }
  EXPECT_FALSE(base::log::enabled());
}

}  // namespace
