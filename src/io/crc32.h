// CRC-32 over buffers and streams: the reflected CRC-32 of zlib (polynomial 0xEDB88320, initial
// 0xFFFFFFFF, final complement), used by the containers and their blocks.
//
// The error record: a stream that cannot be read gives code 40, a CRC that does not match code 41
// (each raised with the raise flag). An escalated error (EXError) from the stream passes through
// with its own code. The Crc*/Check* forms leave the record alone when they succeed, so a scan
// that computes many CRCs keeps what an earlier one recorded; the X* forms clear it.
#pragma once

#include <cstdint>

#include "platform/stream.h"

namespace XCore {

uint32_t CrcOfBuffer(const void* buffer, int64_t count);
// CRC-32 of count bytes from start (64 KiB chunks). A failure yields crc 0 and false (code 40).
bool CrcOfStream(XPlatform::TStream& stream, int64_t start, int64_t count, uint32_t& crc, bool raise = false);
// CRC-32 of the whole content of a stream (from 0 to its size); the position is left unchanged.
bool CrcOfWholeStream(XPlatform::TStream& stream, uint32_t& crc, bool raise = false);
// True when the whole stream's CRC-32 is expected; else false with code 40 (unreadable) or 41.
bool CheckCrcOfWholeStream(XPlatform::TStream& stream, uint32_t expected, bool raise = false);

// The same, clearing the thread's error record on success.
uint32_t XCRC32(const void* buffer, int64_t count);
bool XStreamCRC32(XPlatform::TStream& stream, bool doRaise, int64_t length, int64_t offset, uint32_t& crc);
bool XStreamCRC32(XPlatform::TStream& stream, bool doRaise, uint32_t& crc);
// True when equal; else code 41 (40 when the stream cannot be read) and false.
bool XCheckCRC32(const void* buffer, int64_t count, uint32_t expected, bool doRaise);
bool XCheckStreamCRC32(XPlatform::TStream& stream, uint32_t expected, bool doRaise);

}  // namespace XCore
