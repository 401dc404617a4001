// The HEIF recognisers. All numbers are big-endian.
#include "recovery/heif_recogniser.h"

#include <algorithm>
#include <vector>

#include "core/error_records.h"
#include "io/byte_search.h"
#include "recovery/iso_boxes.h"
#include "recovery/recogniser_reads.h"

namespace XDR {

using XCore::TXSearch;

namespace {

// A "meta" box larger than this is not read for picture sizes (the file still passes).
constexpr int64_t kMaxMetaBytes = int64_t(4) << 20;

bool IsHeifTopLevelBox(const TIsoBox& box) {
  static const char* const known[] = {"ftyp", "meta", "mdat", "free", "skip", "uuid", "moov", "moof", "mfra", "idat"};
  return std::any_of(std::begin(known), std::end(known), [&](const char* k) { return box.Is(k); });
}

// The property indexes (1-based, in "ipco" order) that "ipma" gives the item.
std::vector<int> PropertiesOf(const TMemoryReader& read, const TIsoBox& ipma, uint32_t item) {
  std::vector<int> indexes;
  uint8_t head[8];
  if (!read(ipma.Body(), head, 8)) return indexes;
  const uint8_t version = head[0];
  const bool wide = head[3] & 1;  // 15-bit indexes
  int64_t at = ipma.Body() + 8;
  for (uint32_t entries = qFromBigEndian<quint32>(head + 4), e = 0; e < entries && e < 65536; ++e) {
    uint8_t field[5];  // an item id of 2 or 4 bytes, then the count
    const int idSize = version < 1 ? 2 : 4;
    if (!read(at, field, idSize + 1)) break;
    const uint32_t id = idSize == 2 ? qFromBigEndian<quint16>(field) : qFromBigEndian<quint32>(field);
    const int count = field[idSize];
    at += idSize + 1;
    for (int i = 0; i < count; ++i) {
      uint8_t index[2];
      if (!read(at, index, wide ? 2 : 1)) return indexes;
      at += wide ? 2 : 1;
      if (id == item) indexes.push_back(wide ? (qFromBigEndian<quint16>(index) & 0x7FFF) : (index[0] & 0x7F));
    }
  }
  return indexes;
}

// The size of the primary picture: the "ispe" property "ipma" gives the item "pitm" names. The
// meta body is in memory; a "meta" is a full box, its children follow its version and flags.
void PrimaryPictureSize(const std::vector<uint8_t>& meta, int32_t& width, int32_t& height) {
  const TMemoryReader read{meta.data(), int64_t(meta.size())};
  TIsoBox primary, properties, container, associations;
  uint8_t id[8];
  if (!FindIsoChild(read, 4, read.Size, "pitm", primary) || !read(primary.Body(), id, primary.Size >= 16 ? 8 : 6) ||
      !FindIsoChild(read, 4, read.Size, "iprp", properties) ||
      !FindIsoChild(read, properties.Body(), properties.End(), "ipco", container) ||
      !FindIsoChild(read, properties.Body(), properties.End(), "ipma", associations))
    return;
  const uint32_t item = id[0] == 0 ? qFromBigEndian<quint16>(id + 4) : qFromBigEndian<quint32>(id + 4);
  const std::vector<int> wanted = PropertiesOf(read, associations, item);
  int index = 0;
  WalkIsoBoxes(read, container.Body(), container.End(), 65536, [&](const TIsoBox& box) {
    if (box.End() > container.End()) return false;
    ++index;
    uint8_t extent[8];
    if (box.Is("ispe") && std::find(wanted.begin(), wanted.end(), index) != wanted.end() &&
        box.Size >= box.Header + 12 && read(box.Body() + 4, extent, 8)) {
      const uint32_t w = qFromBigEndian<quint32>(extent), h = qFromBigEndian<quint32>(extent + 4);
      if (w <= uint32_t(INT32_MAX) && h <= uint32_t(INT32_MAX)) {
        width = int32_t(w);
        height = int32_t(h);
      }
      return false;
    }
    return true;
  }, [] { return false; });
}

}  // namespace

int64_t TXDRScanFormatHEIC::FindEnd(TXSearch& search, int64_t start) {
  try {
    ContentClass = FormatClass();
    Width = Height = 0;
    const auto read = StrictReader(search);
    TFileTypeBrands brands;
    if (!ReadFileTypeBrands(read, start, brands)) return -1;
    const bool avif = brands.Has("avif") || brands.Has("avis");
    const bool heic = brands.Has("heic") || brands.Has("heix") || brands.Has("heim") || brands.Has("heis") ||
                      brands.Has("hevc") || brands.Has("hevx") || brands.Has("mif1") || brands.Has("msf1");
    if (!avif && !heic) return -1;
    ContentClass = avif ? TXDRScanFormatAVIF::StaticFormatClass() : TXDRScanFormatHEIC::StaticFormatClass();
    bool meta = false, sequence = false;
    std::vector<uint8_t> metaBody;
    auto visit = [&](const TIsoBox& box) {
      if (box.ToEnd ? !box.Is("mdat") : !IsHeifTopLevelBox(box)) return false;
      if (box.Is("meta") && !meta) {
        meta = true;
        if (box.Size - box.Header <= kMaxMetaBytes) {
          metaBody.resize(size_t(box.Size - box.Header));
          if (!read(box.Body(), metaBody.data(), int64_t(metaBody.size()))) metaBody.clear();
        }
      }
      sequence = sequence || box.Is("moov");
      return true;
    };
    const int64_t end = WalkIsoBoxes(read, start, StreamSize(search), TXDRRecogLimits::MaxAtoms, visit, StopTest(search));
    // A still picture is described by "meta"; a picture sequence ("msf1") by "moov".
    if (end < 0 || !(meta || sequence)) return -1;
    PrimaryPictureSize(metaBody, Width, Height);
    return end > start ? end - 1 : -1;
  } catch (...) {
    XCore::XCheckError();
    return -1;
  }
}

bool TXDRScanFormatHEIC::Check(TXSearch& search, int64_t start) { return FindEnd(search, start) >= 0; }

}  // namespace XDR
