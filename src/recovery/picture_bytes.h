// A found file's bytes held in memory for its picture, and random reads of them. Small files are
// held whole; a large video only by its head and tail, where containers keep their index and
// first frames, so a long recording costs a few MiB to show.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/stream.h"

namespace XCore {
class TXBlocks;
}

namespace XDR {

// A stream of a file's full size that holds only its head and tail: reads inside them answer
// bytes, a read that starts in the gap answers 0 (the end), so parsers stop there.
class TXHeldWindowsStream : public XPlatform::TStream {
public:
  TXHeldWindowsStream(int64_t size, std::vector<uint8_t> head, int64_t tailAt, std::vector<uint8_t> tail);
  int32_t Read(void* buffer, int32_t count) override;
  int32_t Write(const void* buffer, int32_t count) override;
  int64_t Seek(int64_t offset, XPlatform::TSeekOrigin origin) override;
  int64_t GetSize() override { return FSize; }
  int64_t HeldBytes() const { return int64_t(FHead.size() + FTail.size()); }

private:
  int64_t FSize;
  std::vector<uint8_t> FHead;
  int64_t FTailAt;
  std::vector<uint8_t> FTail;
  int64_t FPos = 0;
};

// How much of a large video is held.
struct TXHeldWindowLimits {
  static constexpr int64_t WholeUpTo = int64_t(40) << 20;  // held whole up to this size
  static constexpr int64_t Head = int64_t(24) << 20;
  static constexpr int64_t Tail = int64_t(8) << 20;
};

// The bytes of the file at blocks on disk, for its picture: whole (a memory stream), or, when
// headAndTail is set and the file is large, its head and tail. Null when they cannot be read or
// held (see TXDRScanFormat::CopyForPicture for the limit of a whole file).
std::unique_ptr<XPlatform::TStream> XReadPictureBytes(const XCore::TXBlocks& blocks, XPlatform::TStream& disk,
                                                      bool headAndTail);

// Random reads of a file's bytes: all of them or false; never past the end, never throwing.
class TXFileBytes {
public:
  explicit TXFileBytes(XPlatform::TStream& stream);
  int64_t Size() const { return FSize; }
  bool Read(int64_t at, void* buffer, size_t count);
  // count bytes at at into out (resized); false when they are not all there.
  bool Read(int64_t at, size_t count, std::vector<uint8_t>& out);
  // Whole bytes without a copy when the stream holds them in memory; else null.
  const uint8_t* Direct(int64_t at, size_t count) const;

private:
  XPlatform::TStream& FStream;
  int64_t FSize;
  const uint8_t* FMemory = nullptr;
};

inline uint16_t XBE16(const uint8_t* p) { return uint16_t((p[0] << 8) | p[1]); }
inline uint32_t XBE32(const uint8_t* p) {
  return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
}
inline uint64_t XBE64(const uint8_t* p) { return (uint64_t(XBE32(p)) << 32) | XBE32(p + 4); }

}  // namespace XDR
