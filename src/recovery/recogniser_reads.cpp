// Reads the recognisers share. See recogniser_reads.h.
#include "recovery/recogniser_reads.h"

#include <algorithm>
#include <cstring>

#include "core/application.h"
#include "io/card_streams.h"
#include "recovery/recognisers.h"

namespace XDR {

using XCore::TXSearch;
using XPlatform::TMemoryStream;
using XPlatform::TStream;

// A missing stream gives 0, so ReadStrict then refuses every positive count.
int64_t StreamSize(TXSearch& s) { return s.Stream ? s.Stream->GetSize() : 0; }

bool Stopped(TXSearch& s) { return XCore::XIsShuttingDown() || s.IsTerminated(); }

bool ReadLoose(TXSearch& s, void* buffer, int32_t count, int64_t offset) {
  // Zeroed first, so bytes the stream does not give read as zeros; a negative count clears
  // nothing.
  std::memset(buffer, 0, size_t(std::max(count, 0)));
  return s.Stream && offset >= 0 && XCore::ReadAt(*s.Stream, buffer, count, offset);
}

bool ReadStrict(TXSearch& s, void* buffer, int64_t count, int64_t offset) {
  if (count > 0) std::memset(buffer, 0, size_t(count));
  // The end test is written as offset > size - count so offset + count cannot overflow: with 100
  // bytes and count 24, offset 76 reads bytes 76 to 99, and offset 77 is refused.
  if (!s.Stream || offset < 0 || count < 0 || offset > StreamSize(s) - count) return false;
  auto* p = static_cast<uint8_t*>(buffer);
  for (int64_t done = 0; done < count;) {
    const int64_t at = offset + done;
    // Each piece stops at the next 64 KiB boundary: at 65530 with 20 bytes left, 6 are read, then
    // 14 from 65536.
    const int32_t n = int32_t(std::min<int64_t>(count - done, 65536 - at % 65536));
    if (!XCore::ReadAt(*s.Stream, p + done, n, at)) return false;
    done += n;
  }
  return true;
}

void CopyRange(TXSearch& s, int64_t offset, int64_t count) {
  if (!s.CopyStream || !s.Stream || count <= 0 || offset < 0) return;
  // Clipped to the bytes left in the stream; a failed read ends the copy with what was already
  // written.
  count = std::min(count, StreamSize(s) - offset);
  std::vector<uint8_t> buf;
  for (int64_t done = 0; done < count;) {
    const int32_t n = int32_t(std::min<int64_t>(count - done, 65536));
    buf.resize(size_t(n));
    if (!ReadLoose(s, buf.data(), n, offset + done)) return;
    s.CopyStream->WriteBuffer(buf.data(), n);
    done += n;
  }
}


const uint8_t* StreamBytes(TStream& stream, int64_t offset, size_t& size, std::vector<uint8_t>& holder) {
  size = 0;
  int64_t total = stream.GetSize();
  if (offset < 0 || offset >= total) return nullptr;
  // A memory stream answers a pointer into its own buffer, with no size limit; any other stream is
  // read into holder, up to MaxPictureFileBytes.
  if (auto* m = dynamic_cast<TMemoryStream*>(&stream)) {
    size = size_t(total - offset);
    return m->Memory() + offset;
  }
  if (total - offset > TXDRRecogLimits::MaxPictureFileBytes) return nullptr;
  holder.resize(size_t(total - offset));
  stream.SetPosition(offset);
  stream.ReadBuffer(holder.data(), int64_t(holder.size()));
  size = holder.size();
  return holder.data();
}

}  // namespace XDR
