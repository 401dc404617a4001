// A found file's bytes held for its picture. See picture_bytes.h.
#include "recovery/picture_bytes.h"

#include <algorithm>
#include <cstring>

#include "core/error_records.h"
#include "io/block_intervals.h"
#include "io/card_streams.h"
#include "recovery/recognisers.h"

namespace XDR {

using XPlatform::TSeekOrigin;
using XPlatform::TStream;

// FTail's first byte sits at file offset tailAt, so the tail window covers [tailAt, tailAt +
// tail.size()).
TXHeldWindowsStream::TXHeldWindowsStream(int64_t size, std::vector<uint8_t> head, int64_t tailAt,
                                         std::vector<uint8_t> tail)
    : FSize(size), FHead(std::move(head)), FTailAt(tailAt), FTail(std::move(tail)) {}

// A read stops at the end of whichever window holds FPos and never spans the gap. With a 24 MiB
// head, a 4 MiB read that starts 1 MiB before the head's end returns 1 MiB, and the next read, now
// in the gap, returns 0.
int32_t TXHeldWindowsStream::Read(void* buffer, int32_t count) {
  if (count <= 0 || FPos < 0 || FPos >= FSize) return 0;
  const uint8_t* from = nullptr;
  int64_t left = 0;
  if (FPos < int64_t(FHead.size())) {
    from = FHead.data() + FPos;
    left = int64_t(FHead.size()) - FPos;
  } else if (FPos >= FTailAt && FPos - FTailAt < int64_t(FTail.size())) {
    from = FTail.data() + (FPos - FTailAt);
    left = int64_t(FTail.size()) - (FPos - FTailAt);
  } else {
    return 0;  // the gap between the windows reads as the end
  }
  // n fits in int32_t because it is never more than count.
  const int32_t n = int32_t(std::min<int64_t>(count, left));
  std::memcpy(buffer, from, size_t(n));
  FPos += n;
  return n;
}

// The stream is read-only: nothing is written and 0 is reported.
int32_t TXHeldWindowsStream::Write(const void*, int32_t) { return 0; }

// A negative target is clamped to 0. A position past FSize is kept, and Read then answers 0 there.
int64_t TXHeldWindowsStream::Seek(int64_t offset, TSeekOrigin origin) {
  int64_t to = offset;
  if (origin == TSeekOrigin::soCurrent) to = FPos + offset;
  else if (origin == TSeekOrigin::soEnd) to = FSize + offset;
  FPos = std::max<int64_t>(0, to);
  return FPos;
}

namespace {
// count bytes of the file from at, through a block stream over the disk.
bool ReadRange(const XCore::TXBlocks& blocks, TStream& disk, int64_t at, int64_t count, std::vector<uint8_t>& out) {
  // Reads in chunks of at most 1 MiB. A read that returns nothing fails the whole range.
  XCore::TXBlockStream file(&disk, blocks);
  out.resize(size_t(count));
  file.SetPosition(at);
  int64_t done = 0;
  while (done < count) {
    const int32_t got = file.Read(out.data() + done, int32_t(std::min<int64_t>(count - done, 1 << 20)));
    if (got <= 0) return false;
    done += got;
  }
  return true;
}
}  // namespace

// For a 100 MiB video with headAndTail set, the head is [0, 24 MiB) and tailAt is 92 MiB, so 32
// MiB is held. Files up to 40 MiB, and any file when headAndTail is false, go whole through
// CopyForPicture.
std::unique_ptr<TStream> XReadPictureBytes(const XCore::TXBlocks& blocks, TStream& disk, bool headAndTail) {
  try {
    const int64_t size = blocks.TotalSize;
    if (headAndTail && size > TXHeldWindowLimits::WholeUpTo) {
      std::vector<uint8_t> head, tail;
      const int64_t tailAt = size - TXHeldWindowLimits::Tail;
      if (!ReadRange(blocks, disk, 0, TXHeldWindowLimits::Head, head)) return nullptr;
      if (!ReadRange(blocks, disk, tailAt, TXHeldWindowLimits::Tail, tail)) return nullptr;
      return std::make_unique<TXHeldWindowsStream>(size, std::move(head), tailAt, std::move(tail));
    }
    auto memory = std::make_unique<XPlatform::TMemoryStream>();
    if (TXDRScanFormat::CopyForPicture(blocks, disk, *memory)) return memory;
  } catch (...) {
    XCore::XCheckError();
  }
  return nullptr;
}

// A negative reported size is clamped to 0, so such a stream reads as empty. The pointer is taken
// only from a TMemoryStream, whose bytes Direct then hands out without a copy.
TXFileBytes::TXFileBytes(TStream& stream) : FStream(stream), FSize(std::max<int64_t>(0, stream.GetSize())) {
  if (auto* m = dynamic_cast<XPlatform::TMemoryStream*>(&stream)) FMemory = m->Memory();
}

const uint8_t* TXFileBytes::Direct(int64_t at, size_t count) const {
  // The bound is written as count > FSize - at so that at + count cannot overflow.
  if (!FMemory || at < 0 || at > FSize || int64_t(count) > FSize - at) return nullptr;
  return FMemory + at;
}

bool TXFileBytes::Read(int64_t at, void* buffer, size_t count) {
  if (at < 0 || at > FSize || int64_t(count) > FSize - at) return false;
  if (count == 0) return true;  // libheif asks for nothing into no buffer
  if (const uint8_t* d = Direct(at, count)) {
    std::memcpy(buffer, d, count);
    return true;
  }
  // Seeks, then loops in 1 MiB chunks. A short read or any exception answers false, so callers
  // never see a throw.
  try {
    FStream.SetPosition(at);
    size_t done = 0;
    while (done < count) {
      const int32_t got = FStream.Read(static_cast<uint8_t*>(buffer) + done, int32_t(std::min<size_t>(count - done, 1 << 20)));
      if (got <= 0) return false;
      done += size_t(got);
    }
    return true;
  } catch (...) {
    return false;
  }
}

bool TXFileBytes::Read(int64_t at, size_t count, std::vector<uint8_t>& out) {
  // The range is checked before resizing, so a request out of range never allocates count bytes.
  if (at < 0 || at > FSize || int64_t(count) > FSize - at) return false;
  out.resize(count);
  return Read(at, out.data(), count);
}

}  // namespace XDR
