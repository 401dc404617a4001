// Looking at a SOURCE before the engine reads it: is it a device or a card image, can this user
// read it, what size and file system does it have. Every problem becomes one clear line.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace XRecover {

struct TSourceProbe {
  bool IsDevice = false;      // a block device (else a card image file)
  int64_t Size = 0;           // the readable size (the user's --size when given)
  std::string FileSystem;     // "FAT16", "FAT32", ...
  std::string Label;
  std::vector<std::string> Warnings;
};

// 0 when the source can be scanned; else an exit code (3) with the message in `message`.
int ProbeSource(const std::string& path, int64_t userSize, TSourceProbe& probe, std::string& message);

// The message for an error code of the card-access layer (10, 11, 4, 31, 33, 13, 44, ...).
std::string DescribeCardError(const std::string& path, uint32_t code, int32_t value);

}  // namespace XRecover
