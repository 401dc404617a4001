// The marker segments of a JPEG header, from SOI up to the first start of scan. One walk serves
// the recogniser's check (reading through a search) and the decoder's survey (reading memory).
#pragma once

#include <cstdint>

namespace XDR {

struct TJpegSegment {
  uint8_t Marker = 0;
  int64_t Pos = 0;     // of the FF byte
  int64_t Length = 0;  // the segment's length field (counts itself, not the marker)
};

// Markers a JPEG may start with: application segments, and the tables, frame headers, restart
// interval and comment that editing and archiving programs write first.
inline bool IsJpegOpeningMarker(uint8_t m) {
  if (m >= 0xE0 && m <= 0xEF) return true;                        // APPn
  if (m >= 0xC0 && m <= 0xCF) return m != 0xC8;                  // SOFn, DHT, DAC (C8 is reserved)
  return m == 0xDB || m == 0xDD || m == 0xFE || m == 0xDE || m == 0xDF;  // DQT, DRI, COM, DHP, EXP
}

// Fill bytes (FF FF ...) allowed between two segments before the header counts as broken.
constexpr int kJpegMaxFill = 65536;

// read(pos, buffer, n): n bytes at pos, false when pos lies at or past the end (missing bytes
// read as zero). visit(segment): false ends the walk as failed. Answers the offset just after the
// first start-of-scan segment, or -1 when the header is not a JPEG's or the walk was ended.
template <class Read, class Visit>
int64_t WalkJpegSegments(int64_t start, Read&& read, Visit&& visit) {
  uint8_t h[4] = {0, 0, 0, 0};
  if (!read(start, h, 2) || h[0] != 0xFF || h[1] != 0xD8) return -1;
  int64_t p = start + 2;
  bool first = true;
  int fill = 0;
  for (;;) {
    if (!read(p, h, 2) || h[0] != 0xFF) return -1;
    const uint8_t m = h[1];
    if (m == 0xFF) {
      if (++fill > kJpegMaxFill) return -1;
      ++p;
      continue;
    }
    if (first ? !IsJpegOpeningMarker(m) : (m == 0x00 || m == 0xD8 || m == 0xD9)) return -1;
    if (m == 0x01 || (m >= 0xD0 && m <= 0xD7)) {  // markers without a segment
      p += 2;
      continue;
    }
    if (!read(p + 2, h + 2, 2)) return -1;
    const int64_t length = (int64_t(h[2]) << 8) | h[3];
    if (length < 2 || !visit(TJpegSegment{m, p, length})) return -1;
    p += 2 + length;
    first = false;
    fill = 0;
    if (m == 0xDA) return p;
  }
}

}  // namespace XDR
