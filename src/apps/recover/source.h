// Looking at a SOURCE before the engine reads it: is it a device or a card image, can this user
// read it, what size and file system does it have. Every problem becomes one clear line.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "io/partition_table.h"

namespace XRecover {

struct TSourceProbe {
  bool IsDevice = false;      // a block device (else a card image file)
  int64_t Size = 0;           // the readable size (the user's --size when given)
  std::string FileSystem;     // "FAT16", "FAT32", ...
  std::string Label;
  std::vector<std::string> Warnings;
  // A whole card with a partition table: its partitions, and the one to read (its bytes from
  // WindowStart; WindowSize 0 when the source is one volume).
  XCore::TXPartitionTable Table;
  int Partition = 0;
  int64_t WindowStart = 0;
  int64_t WindowSize = 0;
  // The source holds no file system a scanner reads (or a damaged one): only a deep scan of the
  // whole source can find anything on it.
  bool NoFileSystem = false;
};

// 0 when the source can be scanned; else an exit code (3, or 2 for a partition the command line
// must name) with the message in `message`. partition: --partition N, 0 to choose the only FAT one.
int ProbeSource(const std::string& path, int64_t userSize, int partition, TSourceProbe& probe, std::string& message);

// "  1  FAT32 (LBA)  1.0 GiB  FAT32" lines, one per partition.
std::string DescribePartitions(const XCore::TXPartitionTable& table);

// The message for an error code of the card-access layer (10, 11, 4, 31, 33, 13, 44, ...).
std::string DescribeCardError(const std::string& path, uint32_t code, int32_t value);

}  // namespace XRecover
