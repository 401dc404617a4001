// The MRW recogniser. All numbers are big-endian.
#include "recovery/mrw_recogniser.h"

#include <QtEndian>

#include "core/error_records.h"
#include "io/byte_search.h"
#include "recovery/recogniser_reads.h"

namespace XDR {

using XCore::TXSearch;

int64_t TXDRScanFormatMRW::FindEnd(TXSearch& search, int64_t start) {
  try {
    static const uint8_t mrm[4] = {0x00, 'M', 'R', 'M'};
    if (!search.MatchAt(mrm, 4, start)) return -1;
    uint8_t field[4] = {0, 0, 0, 0};
    if (!ReadStrict(search, field, 4, start + 4)) return -1;
    const uint32_t headerLength = qFromBigEndian<quint32>(field);
    // A value that cannot be read counts as 0.
    const uint32_t width = ReadStrict(search, field, 2, start + 24) ? qFromBigEndian<quint16>(field) : 0;
    const uint32_t height = ReadStrict(search, field, 2, start + 26) ? qFromBigEndian<quint16>(field) : 0;
    if (width == 0 || height == 0) return -1;
    uint8_t bitsPerSample = 0;
    if (!ReadStrict(search, &bitsPerSample, 1, start + 32)) bitsPerSample = 0;
    Width = int32_t(width);
    Height = int32_t(height);
    // Two samples take 4 bytes when stored unpacked in 16 bits, else 3 (packed 12-bit).
    const uint32_t samplePairs = (width * height) / 2;
    const int64_t rawSize = bitsPerSample == 16 ? 4 * int64_t(samplePairs) : 3 * int64_t(samplePairs);
    if (int64_t(headerLength) + rawSize < 1) return -1;  // an end before the start
    return start + int64_t(headerLength) + rawSize - 1;
  } catch (...) {
    XCore::XCheckError();
    return -1;
  }
}

bool TXDRScanFormatMRW::Check(TXSearch& search, int64_t start) { return FindEnd(search, start) >= 0; }

}  // namespace XDR
