// A QuickTime/MP4 movie carved from the free granules at its start: whole, or in pieces around
// other data (another file, or another recording written in turns with it). The movie box's
// sample tables say where every sample lies in the file, so each gap and break follow from them
// (quicktime_interleave.h); a movie box after the media data is looked for a gap further on, and
// its end another gap on when it was written across a break. A movie without its movie box
// read whole, or whose samples do not begin where its tables put them, is none.
#pragma once

#include <cstdint>
#include <functional>

#include "io/block_intervals.h"
#include "platform/stream.h"

namespace XDR {

// runs: the free granules from the movie's start on, in card order. otherStart tells a granule
// that begins a file of its own. Answers the movie's intervals, or none.
XCore::TXBlocks XCarveMovie(XPlatform::TStream& disk, const XCore::TXBlocks& runs, int64_t granule,
                            const std::function<bool(int64_t offset)>& otherStart, const std::function<bool()>& stopped);

}  // namespace XDR
