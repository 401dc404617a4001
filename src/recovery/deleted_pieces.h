// A deleted file restored from its entry is taken to lie in the free clusters from its first on.
// When those fail the check of its data (a JPEG that does not decode clean to its EOI marker, a
// movie whose samples are not where its tables say), the file was written around other data: its
// pieces are searched for in the free clusters that follow and that no other file claims, with
// the JPEG and movie searches of the deep pass, and taken only when they make up the entry's size
// exactly and no other placement does.
#pragma once

#include <cstdint>
#include <functional>

#include "io/block_intervals.h"
#include "platform/stream.h"

namespace XDR {

class TXDRScanFormat;

// Deleted files whose pieces one card's scan searches for at most: each search may decode a few
// tens of MiB.
inline constexpr int kDeletedPieceSearches = 64;

// Whether rec (whose Check passed on blocks) stands for a format whose pieces can be searched
// for; the deeper check and the search below apply to it alone.
bool XCanPlacePieces(const TXDRScanFormat& rec);

// Whether a deleted file's bytes, blocks, fail the check of their data: rec's structure holds but
// its data are elsewhere (DataMisplaced), or a JPEG does not decode clean through its EOI marker
// (one that ends in FF D9 at its size is taken as whole without decoding).
bool XDeletedDataFails(const TXDRScanFormat& rec, XPlatform::TStream& disk, const XCore::TXBlocks& blocks,
                       const std::function<bool()>& stopped);

// The pieces of a deleted file of size bytes that failed that check. runs: the free granules from
// its first on that no other file claims, in card order (its size and the search window beyond,
// as far as the card has them). Answers the file's intervals; none when no placement makes up
// the size with data that check clean, or more than one does.
XCore::TXBlocks XPlaceDeletedPieces(const TXDRScanFormat& rec, XPlatform::TStream& disk, const XCore::TXBlocks& runs,
                                    int64_t granule, int64_t size, const std::function<bool()>& stopped);

// The granules beyond the size a search may look at for rec's format.
int64_t XDeletedPieceWindow(const TXDRScanFormat& rec);

}  // namespace XDR
