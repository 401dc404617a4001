/*
 * Records where a recovered file's bytes sit on the card and copies them out. Intervals are
 * appended in file order, with an interval that touches the last one merged into it. Logical file
 * offsets map back to disk offsets, and the bytes are read from the card stream in reads aligned
 * to its cache windows. A hash index over many lists finds duplicates, comparing whole lists only
 * within one key. Add keeps TotalSize current; after Insert or Delete, Recount must be called.
 */
#include "io/block_intervals.h"

#include <algorithm>
#include <memory>
#include <vector>

#include "core/error_records.h"
#include "io/stream_source.h"
#include "io/target_folder.h"

namespace XCore {

using XPlatform::TSeekOrigin;
using XPlatform::TStream;

int TXBlockComparer::Compare(const TXBlock& a, const TXBlock& b) const {
  if (a.Offset != b.Offset) return a.Offset < b.Offset ? -1 : 1;
  if (a.Size != b.Size) return a.Size < b.Size ? -1 : 1;
  return 0;
}

int TXBlocksComparer::Compare(const TXBlocks& a, const TXBlocks& b) const {
  if (a.Count() != b.Count()) return a.Count() - b.Count();
  TXBlockComparer items;
  for (int32_t i = 0; i < a.Count(); ++i) {
    int c = items.Compare(a[i], b[i]);
    if (c != 0) return c;
  }
  return 0;
}

void TXBlocks::Add(int64_t offset, int64_t size) {
  if (size <= 0) return;
  if (FItems.empty()) {
    FItems.push_back({offset, size});
    TotalSize = size;
    return;
  }
  TXBlock& last = FItems.back();
  const int64_t o = last.Offset, s = last.Size;
  // Merge window: with last {100, 50} covering 100..149, any offset from 99 to 150 merges.
  // Add(150, 10) gives {100, 60} because stop = max(149, 159), Add(99, 1) gives {99, 51}, and
  // Add(151, 10) starts a new interval.
  if (o - 1 <= offset && offset <= o + s) {
    // The old size is taken off and the merged size added back, so overlapping bytes are counted
    // once in TotalSize.
    TotalSize -= s;
    const int64_t start = std::min(o, offset);
    const int64_t stop = std::max(o + s - 1, offset + size - 1);
    last.Offset = start;
    last.Size = stop < start ? 0 : stop - start + 1;
    TotalSize += last.Size;
    return;
  }
  FItems.push_back({offset, size});
  TotalSize += size;
}

void TXBlocks::Recount() {
  TotalSize = 0;
  for (const TXBlock& b : FItems) TotalSize += b.Size;
}

int64_t TXBlocks::Locate(int64_t logical, int32_t& index) const {
  index = 0;
  if (FItems.empty() || logical < 0) return -1;
  // Example: intervals {100, 10} and {300, 5}, logical 12. remaining starts at 13 and the first
  // interval uses up 10, leaving 3. The second interval holds it, so index is 1 and the answer is
  // 300 + 3 - 1 = 302.
  int64_t remaining = logical + 1;  // bytes still to pass, the wanted one included
  const int32_t n = Count();
  for (int32_t i = 0; i < n; ++i) {
    const TXBlock& b = FItems[static_cast<size_t>(i)];
    if (b.Size < remaining) {
      remaining -= b.Size;
      continue;
    }
    index = i;
    return b.Offset + remaining - 1;
  }
  index = n - 1;
  return FItems.back().Offset + FItems.back().Size;
}

bool TXBlocks::CopyTo(TStream& source, TStream& target) const {
  XClearError();
  try {
    // Large reads that never cross a 256 KiB boundary of the card: each stays inside one window of
    // the card's read cache, so a window that fails loses no bytes read before it.
    constexpr int64_t kChunk = 256 * 1024;
    int64_t largest = 0;
    for (const TXBlock& b : FItems) largest = std::max(largest, b.Size);
    // The buffer is as large as the biggest interval but never over kChunk. When every size is 0
    // it stays empty and the loop below reads nothing.
    std::vector<uint8_t> buffer(static_cast<size_t>(std::clamp<int64_t>(largest, 0, kChunk)));
    for (const TXBlock& b : FItems) {
      if (b.Size <= 0) continue;
      source.Seek(b.Offset, TSeekOrigin::soBeginning);
      int64_t left = b.Size, at = b.Offset;
      while (left > 0) {
        // Each read stops at the next 256 KiB boundary. Starting at 250 KiB with 20 KiB left, the
        // first read asks for 6 KiB and the next for the remaining 14 KiB.
        const int32_t want = static_cast<int32_t>(std::min({left, kChunk - at % kChunk, static_cast<int64_t>(buffer.size())}));
        const int32_t got = source.Read(buffer.data(), want);
        // A count of zero or less (end of stream or a failed read) becomes an exception, so the
        // catch below reports it in the usual way.
        if (got <= 0) throw XPlatform::EReadError();
        const int32_t put = static_cast<int32_t>(std::min<int64_t>(got, left));
        target.WriteBuffer(buffer.data(), put);
        left -= put;
        at += put;
      }
    }
    return true;
  } catch (const std::exception&) {
    XCheckError();
    return false;
  }
}

bool TXBlocks::SaveToFile(TStream& source, const std::string& fileName) const {
  return XWriteNewFile(fileName, [&](TStream& file) { return CopyTo(source, file); });
}

size_t TXBlocksIndex::Key(const TXBlocks& blocks) {
  // Lists sharing first interval, total and count get the same key even when later intervals
  // differ, which is why Contains confirms with Equals. An empty list hashes as a zero interval.
  const TXBlock first = blocks.Empty() ? TXBlock{} : blocks[0];
  size_t h = std::hash<int64_t>()(first.Offset);
  for (int64_t v : {first.Size, blocks.TotalSize, int64_t(blocks.Count())}) h = h * 1000003u ^ std::hash<int64_t>()(v);
  return h;
}

void TXBlocksIndex::Add(const TXBlocks& blocks) { FLists.emplace(Key(blocks), &blocks); }

bool TXBlocksIndex::Contains(const TXBlocks& blocks) const {
  auto [from, to] = FLists.equal_range(Key(blocks));
  for (auto it = from; it != to; ++it)
    if (it->second->Equals(blocks)) return true;
  return false;
}

}  // namespace XCore
