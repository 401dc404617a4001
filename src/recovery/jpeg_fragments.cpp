// JPEGs in two pieces. See jpeg_fragments.h.
#include "recovery/jpeg_fragments.h"

#include <algorithm>
#include <vector>

#include "io/card_streams.h"
#include "recovery/jpeg_end.h"

namespace XDR {

using XCore::TXBlock;
using XCore::TXBlocks;

TXBlocks XSliceBlocks(const TXBlocks& runs, int64_t from, int64_t size) {
  TXBlocks r;
  int64_t at = 0;
  for (const TXBlock& b : runs) {
    if (r.TotalSize >= size) break;
    if (at + b.Size > from) {
      const int64_t skip = std::max<int64_t>(0, from - at);
      r.Add(b.Offset + skip, std::min(b.Size - skip, size - r.TotalSize));
    }
    at += b.Size;
  }
  return r;
}

TXBlocks XJoinJpegPieces(XPlatform::TStream& disk, const TXBlocks& runs, int64_t granule, const TXJpegDecodeEnd& failed,
                         const std::function<bool(int64_t offset)>& otherStart, const std::function<bool()>& stopped) {
  const int64_t granules = runs.TotalSize / granule;
  // The decoder notices foreign data a little after it begins, and tells where it was as of the
  // last whole unit it decoded, which may lie a little before: slack covers both.
  constexpr int64_t slack = 4096;
  const int64_t faultAt = (failed.CleanBytes + slack) / granule;
  int64_t budget = kJpegGapDecodeBudget;
  // In the entropy-coded data the first piece ends about where the fault shows: the granules
  // there are tried, from the last. In the header a segment's length may have carried the read
  // far past the end: every granule before the fault is tried, from the first (the header's
  // pieces are few and cheap to read).
  std::vector<int64_t> ends;
  if (failed.HeaderRead)
    for (int64_t first = faultAt; first >= std::max<int64_t>(1, (failed.CleanBytes - slack) / granule); --first) ends.push_back(first);
  else
    for (int64_t first = 1; first <= faultAt; ++first) ends.push_back(first);
  for (const int64_t first : ends) {
    const TXBlocks head = XSliceBlocks(runs, 0, first * granule);
    for (int64_t next = first + 1; next < std::min(granules, first + 1 + kJpegGapWindow); ++next) {
      if ((stopped && stopped()) || budget <= 0) return {};
      const TXBlocks tail = XSliceBlocks(runs, next * granule, runs.TotalSize);
      if (tail.Empty() || otherStart(tail[0].Offset)) continue;
      TXBlocks joined = head;
      for (const TXBlock& b : tail) joined.Add(b);
      XCore::TXBlockStream bytes(&disk, joined);
      // A piece that ends inside the header must let the header read on to its first scan; that
      // costs a few small reads, the whole decode far more.
      if (!failed.HeaderRead) {
        const TXJpegDecodeEnd header = XDecodeJpegEnd(bytes, 0, joined.TotalSize, stopped, true);
        budget -= header.CleanBytes;
        if (header.CleanBytes + slack < first * granule) break;  // the fault lies in the first piece
        if (!header.HeaderRead) continue;
      }
      const TXJpegDecodeEnd end = XDecodeJpegEnd(bytes, 0, joined.TotalSize, stopped);
      budget -= std::max(end.CleanBytes, end.End);
      // Only a decode that ran clean past the first piece to the EOI marker completes the file.
      if (end.End > first * granule) return XSliceBlocks(joined, 0, end.End);
      if (end.CleanBytes + slack < first * granule) break;  // the first piece itself is not clean
    }
  }
  return {};
}

}  // namespace XDR
