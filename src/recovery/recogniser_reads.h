// Reads the recognisers share: through a search (guarded, cancellable) and from a whole-file
// stream. Private to the recognisers.
#pragma once

#include <cstdint>
#include <vector>

#include "io/byte_search.h"
#include "platform/stream.h"

namespace XDR {

int64_t StreamSize(XCore::TXSearch& s);

// The application is shutting down or the search's worker was told to stop.
bool Stopped(XCore::TXSearch& s);

// The guarded ReadAt: false only when offset lies at or past the end; bytes the
// stream does not give read as zeros.
bool ReadLoose(XCore::TXSearch& s, void* buffer, int32_t count, int64_t offset);

// count bytes at offset, all of them inside the stream (a structure must lie inside the file);
// read in pieces that do not cross 64 KiB boundaries, as the search reads.
bool ReadStrict(XCore::TXSearch& s, void* buffer, int64_t count, int64_t offset);

// ReadStrict as the read(pos, buffer, n) of the shared walks (iso_boxes.h, riff_chunks.h).
inline auto StrictReader(XCore::TXSearch& s) {
  return [&s](int64_t pos, void* buffer, int64_t count) { return ReadStrict(s, buffer, count, pos); };
}

// Stopped as the stopped() of the shared walks.
inline auto StopTest(XCore::TXSearch& s) {
  return [&s] { return Stopped(s); };
}

// Appends count bytes from offset to the search's copy stream, when it has one (what a stream
// does not give is left out).
void CopyRange(XCore::TXSearch& s, int64_t offset, int64_t count);

// The stream's bytes from offset on, without a copy when it is a memory stream.
const uint8_t* StreamBytes(XPlatform::TStream& stream, int64_t offset, size_t& size, std::vector<uint8_t>& holder);

}  // namespace XDR
