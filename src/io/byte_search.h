// Byte search over a stream with cancellation. Reading goes through the guarded
// reads, so unreadable bytes read as zeros; a search stops when the application is shutting down
// or its worker has been told to stop. Optionally every byte the search reads is appended, once
// and in order, to a copy stream.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/stream.h"

namespace XCore {

class IXWorker;

class TXSearch {
public:
  TXSearch() = default;
  explicit TXSearch(XPlatform::TStream* stream) : Stream(stream) {}

  // The worker whose termination stops the search (not owned; must outlive the search).
  IXWorker* Worker = nullptr;
  // A further stop condition, for callers without a worker; unset means never.
  std::function<bool()> Terminated;
  XPlatform::TStream* Stream = nullptr;      // the stream searched (not owned)
  XPlatform::TStream* CopyStream = nullptr;  // receives each byte read (not owned), optional
  int64_t CopiedTo = -1;                     // the last offset appended to CopyStream, -1 for none

  // The application is shutting down, the worker is terminated or Terminated answers true.
  // Checked before every read.
  bool IsTerminated() const;

  // The byte at offset (guarded read); false when stopped or past the end. Appends it to
  // CopyStream when the offset is beyond CopiedTo.
  bool ReadByteAt(int64_t offset, uint8_t& value);
  // The first offset >= from where pattern lies whole at or before to (lowered to the stream's
  // size); -1 when there is none or the search was stopped. Resets CopiedTo to -1 first; the bytes
  // the search read go to CopyStream.
  int64_t Find(const std::string& pattern, int64_t from, int64_t to);
  int64_t Find(const void* pattern, int32_t length, int64_t from, int64_t to);
  // Every pattern byte equals the byte at offset + its index (an empty pattern matches). No stop
  // check and no copying.
  bool MatchAt(const void* pattern, int32_t length, int64_t offset);
  bool MatchAt(const std::string& pattern, int64_t offset) { return MatchAt(pattern.data(), static_cast<int32_t>(pattern.size()), offset); }
  // count bytes from offset can all be read and all equal value.
  bool AllEqual(uint8_t value, int64_t count, int64_t offset);

private:
  // Reads [offset, offset + count) of Stream in guarded chunks into FChunk; false past the end.
  bool ReadChunk(int64_t offset, int32_t count);
  std::vector<uint8_t> FChunk;
};

}  // namespace XCore
