#pragma once
// StoredLabel: a label in the optimizer's own per-pixel notes (snapshots of
// the labels, not the labels themselves), in 16 bits.
//
// Why: at full resolution every per-pixel array the moves keep beside the
// cost volume and the kept flows is several megabytes, and the notes only
// ever hold labels of one grid. A grid with more labels than 16 bits hold
// keeps no such notes: it is optimised without them (see their users).
#include <cstdint>
#include <limits>

namespace orbelt {

using StoredLabel = std::uint16_t;
// The most labels a grid may have for its labels to be stored.
inline constexpr int kMaxStoredLabels = std::numeric_limits<StoredLabel>::max() + 1;

inline bool labelsFitStored(int labelCount) { return labelCount <= kMaxStoredLabels; }

}  // namespace orbelt
