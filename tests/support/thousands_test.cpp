#include "support/thousands.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

TEST(GroupThousands, CommasEveryThreeDigitsFromTheRight) {
  const struct {
    std::uint64_t value;
    const char* text;
  } cases[] = {
      {0, "0"},
      {999, "999"},
      {1000, "1,000"},
      {123456, "123,456"},
      {1474560, "1,474,560"},
      {UINT64_MAX, "18,446,744,073,709,551,615"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.text, groupThousands(c.value)) << c.value;
}

}  // namespace
