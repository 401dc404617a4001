// The CRW recogniser. Numbers are little-endian ("II").
#include "recovery/crw_recogniser.h"

#include <cstring>

#include "core/error_records.h"
#include "io/byte_search.h"
#include "io/little_endian.h"
#include "recovery/recogniser_reads.h"

namespace XDR {

using XCore::TXSearch;

int64_t TXDRScanFormatCRW::FindEnd(TXSearch& search, int64_t start) {
  try {
    uint8_t header[14];
    // The 14-byte header holds "II", the heap's offset from the start at byte 2, and the HEAPCCDR
    // text at byte 6.
    if (!ReadStrict(search, header, 14, start) || header[0] != 'I' || header[1] != 'I' ||
        std::memcmp(header + 6, "HEAPCCDR", 8) != 0)
      return -1;
    const int64_t heap = start + XCore::LE32(header + 2);
    const int64_t end = StreamSize(search);
    uint8_t field[4];
    // The file's last four bytes hold the table's offset from the heap, and at least 6 bytes must
    // lie between the heap and the end.
    if (heap < start + 14 || end - heap < 6 || !ReadStrict(search, field, 4, end - 4)) return -1;
    const int64_t table = heap + XCore::LE32(field);
    if (!ReadStrict(search, field, 2, table)) return -1;
    const int64_t entries = XCore::LE16(field);
    // A 2-byte count and 10-byte entries must end exactly at the last four bytes: with 3 entries,
    // table + 32 must equal end - 4.
    if (table + 2 + 10 * entries != end - 4) return -1;
    // Entries stored in the heap (not in the entry itself, bits 14-15 of the type) lie inside it.
    for (int64_t i = 0; i < entries; ++i) {
      uint8_t entry[10];
      if (Stopped(search) || !ReadStrict(search, entry, 10, table + 2 + 10 * i)) return -1;
      const uint16_t type = XCore::LE16(entry);
      const int64_t length = XCore::LE32(entry + 2), offset = XCore::LE32(entry + 6);
      if ((type & 0xC000) == 0 && heap + offset + length > table) return -1;
    }
    // The answer is the last byte of the found file, because the heap was shown to fill it.
    return end - 1;
  } catch (...) {
    XCore::XCheckError();
    return -1;
  }
}

bool TXDRScanFormatCRW::Check(TXSearch& search, int64_t start) { return FindEnd(search, start) >= 0; }

}  // namespace XDR
