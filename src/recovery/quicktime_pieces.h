// A QuickTime/MP4 movie carved from the free granules at its start: whole, or in two pieces
// around other data. The movie box's sample tables say where every sample lies in the file, so
// the gap (where the movie box or the samples after the break are found again) and the break
// (between the last sample that lands unmoved and the first that lands moved) follow from them.
// A movie without its movie box, or whose samples do not begin where its tables put them, is none.
#pragma once

#include <cstdint>
#include <functional>

#include "io/block_intervals.h"
#include "platform/stream.h"

namespace XDR {

// The granules the second piece may start at, after the first piece.
inline constexpr int64_t kMovieGapWindow = 16384;

// runs: the free granules from the movie's start on, in card order. otherStart tells a granule
// that begins a file of its own. Answers the movie's intervals, or none.
XCore::TXBlocks XCarveMovie(XPlatform::TStream& disk, const XCore::TXBlocks& runs, int64_t granule,
                            const std::function<bool(int64_t offset)>& otherStart, const std::function<bool()>& stopped);

}  // namespace XDR
