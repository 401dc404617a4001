// The RAF recogniser. All numbers are big-endian.
#include "recovery/raf_recogniser.h"

#include <QtEndian>

#include <algorithm>
#include <cstring>
#include <vector>

#include "core/error_records.h"
#include "io/byte_search.h"
#include "recovery/jpeg_decoder.h"
#include "recovery/recogniser_reads.h"

namespace XDR {

using XCore::TXSearch;

namespace {
constexpr int kPartsAt = 84;        // JPEG, metadata and sensor data: offset and length each
constexpr int kMaxRecords = 4096;
constexpr uint16_t kFullSizeTag = 0x0100;  // height, then width, 16 bits each
}  // namespace

int64_t TXDRScanFormatRAF::FindEnd(TXSearch& search, int64_t start) {
  try {
    JpegOffset = 0;
    Width = Height = 0;
    static const uint8_t magic[16] = {'F', 'U', 'J', 'I', 'F', 'I', 'L', 'M', 'C', 'C', 'D', '-', 'R', 'A', 'W', ' '};
    if (!search.MatchAt(magic, 16, start)) return -1;
    uint8_t parts[24];
    if (!ReadStrict(search, parts, 24, start + kPartsAt)) return -1;
    int64_t end = kPartsAt + 24;
    for (int i = 0; i < 3; ++i) {
      const int64_t offset = qFromBigEndian<quint32>(parts + 8 * i), length = qFromBigEndian<quint32>(parts + 8 * i + 4);
      if (offset != 0 && offset < kPartsAt + 24) return -1;  // a part inside the header
      end = std::max(end, offset + length);
    }
    const int64_t jpeg = qFromBigEndian<quint32>(parts);
    uint8_t soi[2];
    if (jpeg != 0 && ReadStrict(search, soi, 2, start + jpeg) && soi[0] == 0xFF && soi[1] == 0xD8) JpegOffset = jpeg;
    // The metadata: a record count, then records of tag, length and value.
    const int64_t meta = qFromBigEndian<quint32>(parts + 8);
    uint8_t count[4];
    if (meta != 0 && ReadStrict(search, count, 4, start + meta)) {
      int64_t at = start + meta + 4;
      const uint32_t records = std::min<uint32_t>(qFromBigEndian<quint32>(count), kMaxRecords);
      for (uint32_t r = 0; r < records && !Stopped(search); ++r) {
        uint8_t record[8];
        if (!ReadStrict(search, record, 4, at)) break;
        const uint16_t tag = qFromBigEndian<quint16>(record), length = qFromBigEndian<quint16>(record + 2);
        if (tag == kFullSizeTag && length >= 4 && ReadStrict(search, record + 4, 4, at + 4)) {
          Height = qFromBigEndian<quint16>(record + 4);
          Width = qFromBigEndian<quint16>(record + 6);
          break;
        }
        at += 4 + length;
      }
    }
    if (Stopped(search)) return -1;
    return start + end - 1;
  } catch (...) {
    JpegOffset = 0;
    XCore::XCheckError();
    return -1;
  }
}

bool TXDRScanFormatRAF::Check(TXSearch& search, int64_t start) { return FindEnd(search, start) >= 0; }

bool TXDRScanFormatRAF::MakePicture(QSize box, QSize&, TStream& stream, QImage& image) {
  // The picture size out stays (0, 0): the embedded JPEG is smaller than the raw.
  return DecodeEmbeddedJpeg(stream, JpegOffset, box, image, PictureDamaged);
}

}  // namespace XDR
