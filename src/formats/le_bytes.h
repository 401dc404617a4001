// Little-endian integers in container records.
#pragma once

#include <cstdint>

namespace XCore::LE {

// Each byte takes the next eight bits, lowest first, so Put32(p, 0x01020304) stores 04 03 02 01.
inline void Put32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}
inline void Put64(uint8_t* p, uint64_t v) {
  for (int i = 0; i < 8; ++i) p[i] = uint8_t(v >> (8 * i));
}
inline uint32_t Get32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
inline uint64_t Get64(const uint8_t* p) {
  uint64_t v = 0;
  // The loop starts at the top byte p[7] and shifts it upward, so p[0] ends in the lowest bits;
  // this reads back what Put64 wrote.
  for (int i = 7; i >= 0; --i) v = v << 8 | p[i];
  return v;
}

}  // namespace XCore::LE
