// Entry reading from untrusted containers: every entry of every item is read back (stored and
// zlib-compressed entries, CRC checks), and the language filer reads the container as a language.
#include <cstddef>
#include <cstdint>

#include "core/error_records.h"
#include "formats/compression.h"
#include "formats/container_filer.h"
#include "formats/stored_data.h"
#include "formats/container.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace XCore;
  XPlatform::TBytesStream in(data, size);
  {
    TXQStream q;
    if (q.OpenStream(xomRead, &in)) {
      for (auto& g : q.Groups())
        for (auto& it : g->Items)
          for (int e = 0; e < it->EntryCount() && e < 64; ++e) {
            TXStringStream out;
            q.ReadEntry(it.get(), e, nullptr, out);
            char buf[64];
            int64_t got = 0;
            q.ReadEntry(it.get(), e, nullptr, buf, sizeof buf, got);
          }
    }
  }
  // The same bytes through the filer: stream items with their data.
  TXCollection* items = XCreate<TXCollection>(TXStreamItem::StaticClass());
  {
    TXRStreamFiler f;
    f.AddGroup<TXRStreamItemsFilerGroup>(items);
    f.LoadFromStream(in);
  }
  XFree(items);
  XClearError();
  return 0;
}
