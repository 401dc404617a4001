/*
 * Searches a card stream for byte patterns piece by piece, never holding it whole. Each read is
 * split at 64 KiB boundaries and goes through the guarded reader. A rolling buffer carries the
 * last length - 1 bytes from one piece to the next, so a match that spans a boundary is still
 * found. When a copy stream is set, the bytes read are appended once and in offset order, with
 * CopiedTo as the high-water mark. Stop conditions are polled before every piece.
 */
#include "io/byte_search.h"

#include <algorithm>
#include <cstring>

#include "core/application.h"
#include "core/workers.h"
#include "io/card_streams.h"

namespace XCore {

namespace {

// Reads are made in pieces that never cross a 64 KiB boundary, so a piece lies inside one window
// of the card's read cache and a failing window zeroes no bytes of its neighbours.
constexpr int64_t kPiece = 64 * 1024;

}  // namespace

bool TXSearch::IsTerminated() const {
  return XIsShuttingDown() || (Worker && Worker->IsTerminated()) || (Terminated && Terminated());
}

bool TXSearch::ReadChunk(int64_t offset, int32_t count) {
  FChunk.resize(static_cast<size_t>(std::max(count, 0)));
  // FChunk is resized before the checks, so after a refused read it holds count bytes of no
  // meaning. The shown callers look at it only after true.
  if (!Stream || offset < 0 || count < 0 || offset + count > Stream->GetSize()) return false;
  int32_t done = 0;
  while (done < count) {
    const int64_t at = offset + done;
    // Example: offset 65000 with count 2000 is read as 536 bytes up to the 64 KiB boundary, then
    // 1464.
    const int32_t n = static_cast<int32_t>(std::min<int64_t>(count - done, kPiece - at % kPiece));
    if (!XCore::ReadAt(*Stream, FChunk.data() + done, n, at)) return false;
    done += n;
  }
  return true;
}

bool TXSearch::ReadByteAt(int64_t offset, uint8_t& value) {
  value = 0;
  if (IsTerminated() || !Stream || offset < 0) return false;
  if (!XCore::ReadByteAt(*Stream, offset, value)) return false;
  if (CopyStream && offset > CopiedTo) {
    CopyStream->WriteBuffer(&value, 1);
    CopiedTo = offset;
  }
  return true;
}

int64_t TXSearch::Find(const std::string& pattern, int64_t from, int64_t to) {
  return Find(pattern.data(), static_cast<int32_t>(pattern.size()), from, to);
}

int64_t TXSearch::Find(const void* pattern, int32_t length, int64_t from, int64_t to) {
  CopiedTo = -1;
  if (!Stream) return -1;
  const int64_t size = Stream->GetSize();
  if (to > size) to = size;
  if (from < 0) from = 0;
  // lastReadable is the last byte the search may read. A to below from leaves the loop empty,
  // giving -1.
  const int64_t lastReadable = std::min(to, size - 1);
  // An empty pattern matches at from at once, unless the search is stopped or from lies beyond
  // lastReadable.
  if (length <= 0) return IsTerminated() || from > lastReadable ? -1 : from;
  const auto* pat = static_cast<const uint8_t*>(pattern);

  // The bytes searched so far that a match could still begin in: the last length - 1 of them,
  // followed by each new piece.
  std::vector<uint8_t> hay;
  int64_t hayStart = from;
  for (int64_t next = from; next <= lastReadable;) {
    if (IsTerminated()) return -1;
    // The first piece runs only to the next boundary: from = 100 reads 65436 bytes, and every
    // later piece starts aligned.
    const int32_t n = static_cast<int32_t>(std::min(kPiece - next % kPiece, lastReadable + 1 - next));
    if (!ReadChunk(next, n)) return -1;
    hay.insert(hay.end(), FChunk.begin(), FChunk.end());
    auto it = std::search(hay.begin(), hay.end(), pat, pat + length);
    // Example with a 4-byte pattern searched from 0. The piece 0..65535 finds nothing, so bytes
    // 65533..65535 are kept and hayStart becomes 65533. A match at hay index 1 in the next round
    // gives 65534, and copying then ends at 65537, its last byte.
    int64_t copyEnd = next + n - 1;  // the last byte a byte-wise search would have read
    int64_t found = -1;
    if (it != hay.end()) {
      found = hayStart + (it - hay.begin());
      copyEnd = found + length - 1;
    }
    if (CopyStream && copyEnd > CopiedTo) {
      // The kept tail was copied in an earlier round, so copying begins at the new piece or just
      // after CopiedTo, whichever is later. With CopiedTo reset to -1, the copy stream receives
      // bytes from from onward, not from 0.
      const int64_t first = std::max(next, CopiedTo + 1);
      CopyStream->WriteBuffer(FChunk.data() + (first - next), copyEnd - first + 1);
      CopiedTo = copyEnd;
    }
    if (found >= 0) return found;
    next += n;
    const size_t keep = static_cast<size_t>(length - 1);
    if (hay.size() > keep) {
      hayStart += static_cast<int64_t>(hay.size() - keep);
      hay.erase(hay.begin(), hay.end() - static_cast<std::ptrdiff_t>(keep));
    }
  }
  return -1;
}

bool TXSearch::MatchAt(const void* pattern, int32_t length, int64_t offset) {
  if (length <= 0) return true;
  if (!ReadChunk(offset, length)) return false;
  return std::memcmp(FChunk.data(), pattern, static_cast<size_t>(length)) == 0;
}

bool TXSearch::AllEqual(uint8_t value, int64_t count, int64_t offset) {
  if (count <= 0) return true;
  if (!Stream || offset < 0 || offset + count > Stream->GetSize()) return false;
  for (int64_t at = offset, end = offset + count; at < end;) {
    const int32_t n = static_cast<int32_t>(std::min(kPiece - at % kPiece, end - at));
    if (!ReadChunk(at, n)) return false;
    if (std::any_of(FChunk.begin(), FChunk.end(), [value](uint8_t b) { return b != value; })) return false;
    at += n;
  }
  return true;
}

}  // namespace XCore
