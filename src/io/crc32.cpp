/*
 * Computes zlib CRC-32 values over memory and over streams, and records failures in the thread's
 * error record. CrcOfPart does all the stream work, reading in 64 KiB chunks from a given start.
 * The public stream forms differ only in the start and count they pass to it. The X-prefixed forms
 * call the others and clear the record only when they succeed.
 */
#include "io/crc32.h"

#include <zlib.h>

#include <algorithm>
#include <vector>

#include "core/error_records.h"

namespace XCore {

namespace {
constexpr int64_t kChunk = 64 * 1024;
}

uint32_t CrcOfBuffer(const void* buffer, int64_t count) {
  uLong crc = crc32(0L, Z_NULL, 0);
  const auto* p = static_cast<const Bytef*>(buffer);
  while (count > 0) {
    // crc32 takes a uInt length, so a longer count is fed in pieces of at most 1 GiB; a count of 0
    // or less answers the empty CRC, 0.
    const uInt n = static_cast<uInt>(std::min<int64_t>(count, 1 << 30));
    crc = crc32(crc, p, n);
    p += n;
    count -= n;
  }
  return static_cast<uint32_t>(crc);
}

namespace {

// count < 0: the whole stream, its position put back afterwards.
bool CrcOfPart(XPlatform::TStream& stream, int64_t start, int64_t count, uint32_t& crc, bool raise) {
  crc = 0;
  int64_t restore = -1;
  bool ok = true;
  try {
    // A negative count, passed only by CrcOfWholeStream, means the whole stream from start, with
    // the caller's position saved and put back after success or failure.
    if (count < 0) {
      restore = stream.GetPosition();
      count = stream.GetSize();
    }
    uLong c = crc32(0L, Z_NULL, 0);
    if (count > 0) {
      // The buffer is never larger than the count, so a 10-byte part allocates 10 bytes, not 64
      // KiB.
      std::vector<uint8_t> buf(static_cast<size_t>(std::min(count, kChunk)));
      stream.SetPosition(start);
      int64_t left = count;
      while (left > 0) {
        const int32_t n = static_cast<int32_t>(std::min<int64_t>(left, static_cast<int64_t>(buf.size())));
        stream.ReadBuffer(buf.data(), n);
        c = crc32(c, buf.data(), static_cast<uInt>(n));
        left -= n;
      }
    }
    crc = static_cast<uint32_t>(c);
  } catch (const EXError&) {
    throw;
  } catch (...) {
    ok = false;
  }
  if (!ok) XSetError(errCRC, 0, {}, raise);
  if (restore >= 0) stream.SetPosition(restore);
  return ok;
}

}  // namespace

bool CrcOfStream(XPlatform::TStream& stream, int64_t start, int64_t count, uint32_t& crc, bool raise) {
  // A negative count becomes 0 here, so it reads nothing and answers crc 0 with true instead of
  // meaning the whole stream.
  return CrcOfPart(stream, start, std::max<int64_t>(count, 0), crc, raise);
}

bool CrcOfWholeStream(XPlatform::TStream& stream, uint32_t& crc, bool raise) {
  return CrcOfPart(stream, 0, -1, crc, raise);
}

bool CheckCrcOfWholeStream(XPlatform::TStream& stream, uint32_t expected, bool raise) {
  uint32_t crc = 0;
  if (!CrcOfWholeStream(stream, crc, raise)) return false;
  if (crc == expected) return true;
  XSetError(errCRCData, 0, {}, raise);
  return false;
}

uint32_t XCRC32(const void* buffer, int64_t count) {
  const uint32_t crc = CrcOfBuffer(buffer, count);
  XClearError();
  return crc;
}

bool XStreamCRC32(XPlatform::TStream& stream, bool doRaise, int64_t length, int64_t offset, uint32_t& crc) {
  if (!CrcOfStream(stream, offset, length, crc, doRaise)) return false;
  XClearError();
  return true;
}

bool XStreamCRC32(XPlatform::TStream& stream, bool doRaise, uint32_t& crc) {
  if (!CrcOfWholeStream(stream, crc, doRaise)) return false;
  XClearError();
  return true;
}

bool XCheckCRC32(const void* buffer, int64_t count, uint32_t expected, bool doRaise) {
  if (XCRC32(buffer, count) == expected) return true;
  XSetError(errCRCData, 0, {}, doRaise);
  return false;
}

bool XCheckStreamCRC32(XPlatform::TStream& stream, uint32_t expected, bool doRaise) {
  if (!CheckCrcOfWholeStream(stream, expected, doRaise)) return false;
  XClearError();
  return true;
}

}  // namespace XCore
