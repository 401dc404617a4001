// A movie's samples followed across any number of gaps: recordings written in turns (a main and
// a preview stream, two cameras) leave each file in many pieces, in card order, with the other
// file's pieces between them. Every video sample must begin where the movie box's tables put it;
// where one does not, the next piece lies a whole number of granules further on, at the nearest
// place that lands that sample and the ones after it. The break before it lies on a granule
// boundary between the last sample that landed and the first that moved; where several
// boundaries fit and neither the sample across the break nor another file's start picks one,
// nothing is placed.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "io/block_intervals.h"
#include "io/byte_search.h"
#include "recovery/quicktime_samples.h"

namespace XDR {

// The granules one gap may span, and the pieces one movie may have.
inline constexpr int64_t kMovieGapWindow = 16384;
inline constexpr size_t kMaxMoviePieces = 65536;

struct TXMoviePiece {
  int64_t From = 0;  // the file offset it begins at: 0, then granule multiples
  int64_t Gap = 0;   // how much further on in the runs than its file offsets its bytes lie
};

// What the first piece told of the movie.
struct TXMovieFrame {
  int64_t MediaTo = 0;     // the end of the media data that holds the samples
  int64_t FirstBreak = 0;  // the boxes read in the first piece end here: no break before
  int64_t MovieAt = -1;    // the movie box's file offset when it follows the media data
  int64_t MovieGap = -1;   // and how far on in the runs it was found; -1: any gap
};

// The sample checks one movie may spend on following its pieces (a hostile movie box can ask
// for a search of the whole window at every sample).
inline constexpr int64_t kMovieSampleChecks = int64_t(1) << 21;

// search: over runs, the free granules from the movie's start on in card order; samples: the
// checkable ones, by offset. otherStart tells a card offset where a file of its own begins.
// checks: the sample checks left, counted down; none are placed once they run out. Answers the
// pieces in file order, or none.
std::vector<TXMoviePiece> XFollowMovieSamples(XCore::TXSearch& search, const XCore::TXBlocks& runs, int64_t granule,
                                              const std::vector<TXMovieSample>& samples, const TXMovieFrame& frame,
                                              const std::function<bool(int64_t offset)>& otherStart, int64_t& checks);

// The card intervals of the first size bytes of a file placed by pieces over runs (the last piece
// reaching as far as the runs do).
XCore::TXBlocks XJoinMoviePieces(const XCore::TXBlocks& runs, const std::vector<TXMoviePiece>& pieces, int64_t size);

}  // namespace XDR
