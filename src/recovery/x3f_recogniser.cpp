// The X3F recogniser. Numbers are little-endian.
#include "recovery/x3f_recogniser.h"

#include <cstring>

#include "core/error_records.h"
#include "io/byte_search.h"
#include "io/little_endian.h"
#include "recovery/recogniser_reads.h"

namespace XDR {

using XCore::TXSearch;

namespace {
// Caps the directory entries read for one candidate, so that a corrupt count cannot make the check
// loop through millions of entries.
constexpr int kMaxSections = 4096;
}

// The stream's last four bytes give the directory's offset from start. The directory's 12-byte
// entries must end exactly there, and every section must end before the directory. Width and
// Height are reset first, so a rejected candidate leaves 0 x 0.
int64_t TXDRScanFormatX3F::FindEnd(TXSearch& search, int64_t start) {
  try {
    Width = Height = 0;
    uint8_t header[36];
    if (!ReadStrict(search, header, 36, start) || std::memcmp(header, "FOVb", 4) != 0) return -1;
    const int64_t end = StreamSize(search);
    uint8_t field[12];
    if (!ReadStrict(search, field, 4, end - 4)) return -1;
    const int64_t directory = start + XCore::LE32(field);
    if (!ReadStrict(search, field, 12, directory) || std::memcmp(field, "SECd", 4) != 0) return -1;
    const int64_t sections = XCore::LE32(field + 8);
    // Example: with a stream size of 10000, a directory at 9936 fits only 4 sections, because 9936
    // + 12 + 48 = 9996 = 10000 - 4.
    if (sections > kMaxSections || directory + 12 + 12 * sections != end - 4) return -1;
    for (int64_t i = 0; i < sections; ++i) {
      if (Stopped(search) || !ReadStrict(search, field, 12, directory + 12 + 12 * i)) return -1;
      const int64_t offset = XCore::LE32(field), length = XCore::LE32(field + 4);
      if (start + offset + length > directory) return -1;
    }
    const uint32_t columns = XCore::LE32(header + 28), rows = XCore::LE32(header + 32);
    // A size that does not fit int32 is skipped, and the picture stays 0 x 0 without the file
    // being rejected.
    if (columns <= uint32_t(INT32_MAX) && rows <= uint32_t(INT32_MAX)) {
      Width = int32_t(columns);
      Height = int32_t(rows);
    }
    // The found file runs to the last byte of the stream.
    return end - 1;
  } catch (...) {
    XCore::XCheckError();
    return -1;
  }
}

bool TXDRScanFormatX3F::Check(TXSearch& search, int64_t start) { return FindEnd(search, start) >= 0; }

}  // namespace XDR
