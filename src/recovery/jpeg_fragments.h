// A JPEG in two pieces (bifragment gap carving): its decode fails where its first piece ends on
// the card, because other data follow there. The first piece is kept up to a granule at or just
// before the fault; the granules that follow (a bounded window) are tried in turn as the start of
// the second piece, and the first one with which the whole picture decodes clean to its EOI
// marker completes the file.
#pragma once

#include <cstdint>
#include <functional>

#include "io/block_intervals.h"
#include "platform/stream.h"
#include "recovery/jpeg_end.h"

namespace XDR {

// The granules the second piece may start at, after the first piece.
inline constexpr int kJpegGapWindow = 1024;
// The bytes the likeliest tries of one file may decode (each decodes the first piece again), and
// an eighth of it for the rest: a card full of broken JPEGs stays a matter of seconds each.
inline constexpr int64_t kJpegGapDecodeBudget = int64_t(32) << 20;

// runs: the free granules from the JPEG's start on, in card order; failed: its decode over them
// (XDecodeJpegEnd), which did not reach the end. otherStart tells a granule that begins a file
// of its own (never a continuation). Answers the file's intervals, or none.
// size: the file's size when known (a deleted entry's); then a join counts only when its EOI
// marker ends exactly there, and it is answered only when no other join tried does so too.
XCore::TXBlocks XJoinJpegPieces(XPlatform::TStream& disk, const XCore::TXBlocks& runs, int64_t granule,
                                const TXJpegDecodeEnd& failed, const std::function<bool(int64_t offset)>& otherStart,
                                const std::function<bool()>& stopped, int64_t size = -1);

// Whether the n bytes of a granule could be the entropy-coded data of a JPEG, continued: every
// FF byte before an EOI marker is stuffed, a restart or fill, or a marker allowed between scans;
// and they are neither one byte value throughout nor text. ends: set when an EOI marker is among
// them.
bool XCouldContinueJpeg(const uint8_t* bytes, size_t n, bool* ends = nullptr);

// size bytes of runs from logical offset from (fewer at their end).
XCore::TXBlocks XSliceBlocks(const XCore::TXBlocks& runs, int64_t from, int64_t size);

}  // namespace XDR
