// The rescue map reader on hostile bytes (a map file given to image --resume): a map it accepts
// covers its bytes from 0 without gaps, and marking areas keeps it so.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "apps/recover/rescue_map.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  XRecover::TXRescueMap map;
  std::string error;
  if (!map.Parse(std::string(reinterpret_cast<const char*>(data), size), error)) return 0;
  auto check = [&] {
    int64_t at = 0;
    for (const auto& a : map.AreasList()) {
      if (a.Pos != at || a.Size <= 0) std::abort();
      at += a.Size;
    }
  };
  check();
  const int64_t total = map.Size();
  if (total > 0) {
    map.Mark(total / 3, total / 3 + 1, '-');
    map.Mark(0, 1, '+');
    check();
    if (map.Size() != total) std::abort();
  }
  return 0;
}
