// A label's kept roots come back as the exact list it kept: a root lost or
// moved by a pixel leaves excess the next lazy move never opens.
#include "mrf/RootList.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <vector>

namespace orbelt {
namespace {

TEST(RootList, GivesBackTheListItKeeps) {
  struct Case {
    const char* name;
    std::vector<std::int32_t> indices;
  };
  const std::int32_t largest = std::numeric_limits<std::int32_t>::max();
  const Case cases[] = {
      {"empty", {}},
      {"pixel 0 alone", {0}},
      {"neighbours", {5, 6, 7, 8}},
      {"a repeat", {3, 3, 9}},
      {"gaps either side of one byte", {127, 254, 382, 16765, 33149}},
      {"gaps of three and more bytes", {2097151, 2097152, 270532608}},
      {"the largest index", {0, largest - 1, largest}},
  };
  for (const Case& c : cases) {
    const RootList list(c.indices);
    EXPECT_EQ(list.size(), c.indices.size()) << c.name;
    EXPECT_EQ(list.empty(), c.indices.empty()) << c.name;
    EXPECT_EQ(list.decode(), c.indices) << c.name;
  }
}

}  // namespace
}  // namespace orbelt
