#include "mrf/RootList.h"

namespace orbelt {

RootList::RootList(std::span<const std::int32_t> ascending) : count_(ascending.size()) {
  std::size_t bytes = 0;
  std::uint32_t last = 0;
  for (const std::int32_t index : ascending) {
    std::uint32_t gap = static_cast<std::uint32_t>(index) - last;
    last = static_cast<std::uint32_t>(index);
    do {
      ++bytes;
      gap >>= 7;
    } while (gap != 0);
  }
  // Sized to the list, so a label holds no more than its roots.
  bytes_.reserve(bytes);
  last = 0;
  for (const std::int32_t index : ascending) {
    std::uint32_t gap = static_cast<std::uint32_t>(index) - last;
    last = static_cast<std::uint32_t>(index);
    while (gap >= 0x80) {
      bytes_.push_back(static_cast<std::uint8_t>(0x80 | (gap & 0x7F)));
      gap >>= 7;
    }
    bytes_.push_back(static_cast<std::uint8_t>(gap));
  }
}

std::vector<std::int32_t> RootList::decode() const {
  std::vector<std::int32_t> indices;
  indices.reserve(count_);
  forEach([&](std::int32_t index) { indices.push_back(index); });
  return indices;
}

}  // namespace orbelt
