// Directory scan of a tagged container from untrusted bytes: the scan, the compacting copy and a
// re-scan of the copy must never crash, hang or allocate without bound.
#include <cstddef>
#include <cstdint>

#include "core/error_records.h"
#include "formats/compression.h"
#include "formats/container.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace XCore;
  XPlatform::TBytesStream in(data, size);
  TXQStream q;
  if (!q.OpenStream(xomRead, &in)) return 0;
  size_t items = 0;
  for (auto& g : q.Groups()) items += g->Items.size();
  (void)items;
  TXStringStream copy;
  if (q.CopyTo(copy, nullptr)) {
    TXQStream again;
    again.OpenStream(xomRead, &copy);
  }
  XClearError();
  return 0;
}
