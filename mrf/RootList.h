#pragma once
// RootList: an ascending list of pixel indices, such as the source roots a
// label keeps for its next move, held as the gaps between them.
//
// Why: a label may keep one pixel in 32 as roots, and at full resolution the
// lists of all labels together are megabytes in the sweeps where they are
// longest. The gaps between roots are mostly a few dozen pixels, so seven
// bits a byte (a gap of 128 or more takes a byte more per seven bits) hold
// most of them in one byte instead of four.
//
// Takes: indices in ascending order, each at least 0. Owns: the bytes.
// Fails: the constructor throws std::bad_alloc when the bytes are not there.
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace orbelt {

class RootList {
 public:
  RootList() = default;
  // Encodes `ascending` (each entry at least 0, none below the one before).
  explicit RootList(std::span<const std::int32_t> ascending);

  std::size_t size() const { return count_; }
  bool empty() const { return count_ == 0; }
  // The most bytes a list of at most `count` roots takes when they are at
  // most one pixel in 32 (KeptFlows::kRootShare): the gaps then average 32
  // pixels or more, and gaps of under 128, a byte each, are the worst case;
  // the first index may take five.
  static std::size_t mostBytes(std::uint64_t count) { return static_cast<std::size_t>(count) + 5; }

  // Calls visit(index) for every index, in order.
  template <class Visit>
  void forEach(Visit&& visit) const {
    std::uint32_t index = 0;
    std::size_t k = 0;
    for (std::size_t n = 0; n < count_; ++n) {
      std::uint32_t gap = 0;
      int shift = 0;
      std::uint8_t byte = 0;
      do {
        byte = bytes_[k++];
        gap |= static_cast<std::uint32_t>(byte & 0x7F) << shift;
        shift += 7;
      } while ((byte & 0x80) != 0);
      index += gap;
      visit(static_cast<std::int32_t>(index));
    }
  }
  std::vector<std::int32_t> decode() const;

 private:
  std::vector<std::uint8_t> bytes_;
  std::size_t count_ = 0;
};

}  // namespace orbelt
