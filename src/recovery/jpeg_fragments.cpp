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

bool XCouldContinueJpeg(const uint8_t* b, size_t n, bool* ends) {
  if (ends) *ends = false;
  if (n == 0) return false;
  bool uniform = true, text = true;
  size_t blanks = 0;
  for (size_t i = 0; i < n; ++i) {
    const uint8_t c = b[i];
    uniform = uniform && c == b[0];
    text = text && ((c >= 0x20 && c < 0x7F) || c == '\t' || c == '\n' || c == '\r');
    blanks += c == ' ' || c == '\n';
    if (c != 0xFF || i + 1 >= n) continue;
    const uint8_t m = b[i + 1];
    if (m == 0xD9) {  // the picture ends here; what follows is not its business
      if (ends) *ends = true;
      break;
    }
    // A stuffed zero, a restart marker, fill, or a marker that may stand between scans.
    const bool coded = m == 0x00 || (m >= 0xD0 && m <= 0xD7) || m == 0xFF;
    const bool between = m == 0xC4 || m == 0xCC || m == 0xDA || m == 0xDB || m == 0xDD || m == 0xFE;
    if (!coded && !between) return false;
    ++i;
  }
  // Compressed data are neither one byte over and over (erased or zeroed space) nor lines of text.
  return !uniform && !(text && blanks * 100 >= n);
}

namespace {

// What a granule holds, as far as a JPEG's second piece is concerned.
enum class TGranuleKind : int8_t { Unknown, Other, Coded, CodedToEnd };

}  // namespace

TXBlocks XJoinJpegPieces(XPlatform::TStream& disk, const TXBlocks& runs, int64_t granule, const TXJpegDecodeEnd& failed,
                         const std::function<bool(int64_t offset)>& otherStart, const std::function<bool()>& stopped,
                         int64_t size) {
  const bool sized = size > 0;
  TXBlocks found;  // a sized join met so far
  const int64_t granules = runs.TotalSize / granule;
  // The decoder notices foreign data a little after it begins, and tells where it was as of the
  // last whole unit it decoded, which may lie a little before: slack covers both.
  constexpr int64_t slack = 4096;
  const int64_t faultAt = (failed.CleanBytes + slack) / granule;
  // In the entropy-coded data the first piece ends about where the fault shows: the granules
  // there are tried, from the last. In the header a segment's length may have carried the read
  // far past the end: every granule before the fault is tried, from the first (the header's
  // pieces are few and cheap to read).
  std::vector<int64_t> ends;
  if (failed.HeaderRead)
    for (int64_t first = faultAt; first >= std::max<int64_t>(1, (failed.CleanBytes - slack + granule - 1) / granule); --first)
      ends.push_back(first);
  else
    for (int64_t first = 1; first <= faultAt; ++first) ends.push_back(first);

  // Past the header the second piece begins inside coded data, so a granule that cannot be such
  // data is no candidate, at the cost of one read. It most likely begins where another file
  // ended (a claimed stretch, a granule of other data or a picture's end just before): those
  // granules are tried first, the others with a smaller budget after them.
  std::vector<uint8_t> screen(static_cast<size_t>(granule));
  std::vector<TGranuleKind> kinds(size_t(std::max<int64_t>(0, granules)), TGranuleKind::Unknown);
  const auto offsetOf = [&](int64_t i) { return XSliceBlocks(runs, i * granule, 1)[0].Offset; };
  const auto kindOf = [&](int64_t i) {
    TGranuleKind& k = kinds[size_t(i)];
    if (k == TGranuleKind::Unknown) {
      bool toEnd = false;
      const bool coded = XCore::ReadAt(disk, screen.data(), int32_t(granule), offsetOf(i)) &&
                         XCouldContinueJpeg(screen.data(), screen.size(), &toEnd);
      k = !coded ? TGranuleKind::Other : toEnd ? TGranuleKind::CodedToEnd : TGranuleKind::Coded;
    }
    return k;
  };
  const auto afterAnEnd = [&](int64_t i) {
    if (offsetOf(i - 1) + granule != offsetOf(i)) return true;
    const TGranuleKind before = kindOf(i - 1);
    // A header just before is another file's beginning, not an end.
    return before == TGranuleKind::CodedToEnd || (before == TGranuleKind::Other && !otherStart(offsetOf(i - 1)));
  };

  const int passes = failed.HeaderRead ? 2 : 1;
  for (int pass = 0; pass < passes; ++pass) {
    int64_t budget = pass == 0 ? kJpegGapDecodeBudget : kJpegGapDecodeBudget / 8;
    for (const int64_t first : ends) {
      const TXBlocks head = XSliceBlocks(runs, 0, first * granule);
      for (int64_t next = first + 1; next < std::min(granules, first + 1 + kJpegGapWindow); ++next) {
        if (stopped && stopped()) return {};
        if (budget <= 0) break;
        if (sized && size <= first * granule) break;
        if (failed.HeaderRead && (kindOf(next) == TGranuleKind::Other || afterAnEnd(next) != (pass == 0))) continue;
        const int64_t rest = sized ? size - first * granule : runs.TotalSize;
        const TXBlocks tail = XSliceBlocks(runs, next * granule, rest);
        if (tail.Empty() || (sized && tail.TotalSize < rest) || otherStart(tail[0].Offset)) continue;
        TXBlocks joined = head;
        for (const TXBlock& b : tail) joined.Add(b);
        XCore::TXBlockStream bytes(&disk, joined);
        // A piece that ends inside the header must let the header read on to its first scan;
        // that costs a few small reads, the whole decode far more.
        if (!failed.HeaderRead) {
          const TXJpegDecodeEnd header = XDecodeJpegEnd(bytes, 0, joined.TotalSize, stopped, true);
          budget -= header.CleanBytes;
          if (header.CleanBytes + slack < first * granule) break;  // the fault lies in the first piece
          if (!header.HeaderRead) continue;
        }
        const TXJpegDecodeEnd end = XDecodeJpegEnd(bytes, 0, joined.TotalSize, stopped);
        budget -= std::max(end.CleanBytes, end.End);
        // Only a decode that ran clean past the first piece to the EOI marker completes the file.
        if (end.End > first * granule && !sized) return XSliceBlocks(joined, 0, end.End);
        if (end.End == size && sized) {
          if (!found.Empty()) return {};  // two continuations fit: neither is taken
          found = joined;
          continue;
        }
        // A fault before the decoder took any byte of the second piece lies in the first.
        if (end.CleanBytes < first * granule) break;
      }
    }
  }
  return found;
}

}  // namespace XDR
