// The partition-table reader on hostile bytes: the input is the start of a whole card.
#include <cstdint>
#include <cstdlib>

#include "io/partition_table.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  XPlatform::TBytesStream stream(data, size);
  const XCore::TXPartitionTable table = XCore::XReadPartitionTable(stream, int64_t(size));
  for (const XCore::TXPartition& p : table.Partitions)
    if (p.Start <= 0 || p.Size <= 0 || p.Start + p.Size > int64_t(size)) std::abort();
  return 0;
}
