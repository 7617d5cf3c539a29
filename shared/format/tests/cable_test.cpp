#include "format/cable.hpp"

#include <gtest/gtest.h>

#include <string_view>

namespace {

TEST(CableHash, IsBlake3OfTheBytes) {
  constexpr std::string_view abc = "abc";
  const auto d = format::cable::hash(std::span(reinterpret_cast<const std::uint8_t*>(abc.data()), abc.size()));
  EXPECT_EQ(base::to_hex(d), "6437b3ac38465133ffb63b75273a8db548c558465d79db03fd359c6cd5bd9d85");
  EXPECT_EQ(base::to_hex(format::cable::hash({})),
            "af1349b9f5f9a1a6a0404dea36dcc9499bcb25c9adc112b7cc9a93cae41f3262");
}

}  // namespace
