// The CR3 recogniser. Box numbers are big-endian; the TIFF directory in CMT1 has its own order.
#include "recovery/cr3_recogniser.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "core/error_records.h"
#include "io/byte_search.h"
#include "recovery/iso_boxes.h"
#include "recovery/recogniser_reads.h"

namespace XDR {

using XCore::TXSearch;

namespace {

constexpr int64_t kMaxMovieBytes = int64_t(4) << 20;  // a larger "moov" is not read for the size
// The 16-byte id that a uuid box in moov must begin with before CMT1 is looked for inside it.
const uint8_t kCanonBoxId[16] = {0x85, 0xc0, 0xb6, 0x87, 0x82, 0x0f, 0x11, 0xe0,
                                 0x81, 0x11, 0xf4, 0xce, 0x46, 0x2b, 0x6a, 0x48};

// visit answers false for any top-level type outside this list.
bool IsCr3TopLevelBox(const TIsoBox& box) {
  static const char* const known[] = {"ftyp", "moov", "uuid", "mdat", "free", "skip"};
  return std::any_of(std::begin(known), std::end(known), [&](const char* k) { return box.Is(k); });
}

// ImageWidth (256) and ImageLength (257) of the first directory of a TIFF in memory.
void TiffImageSize(const uint8_t* tiff, int64_t size, int32_t& width, int32_t& height) {
  // Width and height stay as they were on any malformed header or directory offset.
  if (size < 8 || !(std::memcmp(tiff, "II", 2) == 0 || std::memcmp(tiff, "MM", 2) == 0)) return;
  const bool big = tiff[0] == 'M';
  auto u16 = [&](int64_t at) { return big ? qFromBigEndian<quint16>(tiff + at) : qFromLittleEndian<quint16>(tiff + at); };
  auto u32 = [&](int64_t at) { return big ? qFromBigEndian<quint32>(tiff + at) : qFromLittleEndian<quint32>(tiff + at); };
  const int64_t directory = u32(4);
  if (directory < 8 || directory > size - 2) return;
  const int64_t entries = u16(directory);
  // The loop stops at the stated entry count or at the last 12-byte entry that fits in size, so a
  // cut directory is read as far as it goes.
  for (int64_t i = 0; i < entries && directory + 2 + 12 * (i + 1) <= size; ++i) {
    const int64_t entry = directory + 2 + 12 * i;
    const uint16_t tag = u16(entry), type = u16(entry + 2);
    // A SHORT (type 3) value sits in the first two bytes of the value field; every other type is
    // read as 32 bits, and values above INT32_MAX are skipped.
    const uint32_t value = type == 3 ? u16(entry + 8) : u32(entry + 8);
    if (value > uint32_t(INT32_MAX)) continue;
    if (tag == 256) width = int32_t(value);
    if (tag == 257) height = int32_t(value);
  }
}

}  // namespace

int64_t TXDRScanFormatCR3::FindEnd(TXSearch& search, int64_t start) {
  try {
    // Cleared first, so a failed walk or a missing CMT1 reports no size.
    Width = Height = 0;
    const auto read = StrictReader(search);
    TFileTypeBrands brands;
    if (!ReadFileTypeBrands(read, start, brands) || !brands.MajorIs("crx ")) return -1;
    bool movie = false, data = false;
    std::vector<uint8_t> movieBody;
    auto visit = [&](const TIsoBox& box) {
      // A box that runs to the end of the stream is accepted only when it is mdat; any other box
      // must have one of the known top-level types.
      if (box.ToEnd ? !box.Is("mdat") : !IsCr3TopLevelBox(box)) return false;
      // Only the first moov is copied, and only when its body fits in kMaxMovieBytes; a failed
      // read empties the copy, so the size lookup then finds nothing.
      if (box.Is("moov") && !movie && box.Size - box.Header <= kMaxMovieBytes) {
        movieBody.resize(size_t(box.Size - box.Header));
        if (!read(box.Body(), movieBody.data(), int64_t(movieBody.size()))) movieBody.clear();
      }
      movie = movie || box.Is("moov");
      data = data || box.Is("mdat");
      return true;
    };
    const int64_t end = WalkIsoBoxes(read, start, StreamSize(search), TXDRRecogLimits::MaxAtoms, visit, StopTest(search));
    // Both moov and mdat are required, along with a walk that ended well.
    if (end < 0 || !movie || !data) return -1;
    const TMemoryReader inMovie{movieBody.data(), int64_t(movieBody.size())};
    TIsoBox canon, cmt1;
    // The size is taken only from a uuid box in the copied moov whose body starts with the
    // expected 16-byte id and holds a CMT1 child after that id.
    if (FindIsoChild(inMovie, 0, inMovie.Size, "uuid", canon) && canon.Size >= canon.Header + 16 &&
        std::memcmp(movieBody.data() + canon.Body(), kCanonBoxId, 16) == 0 &&
        FindIsoChild(inMovie, canon.Body() + 16, canon.End(), "CMT1", cmt1))
      TiffImageSize(movieBody.data() + cmt1.Body(), cmt1.Size - cmt1.Header, Width, Height);
    // end lies one past the last byte, so end - 1 is the last byte; a walk that covered nothing
    // answers -1.
    return end > start ? end - 1 : -1;
  } catch (...) {
    // Any exception, such as a failed strict read, is passed to XCheckError and the file is
    // rejected.
    XCore::XCheckError();
    return -1;
  }
}

bool TXDRScanFormatCR3::Check(TXSearch& search, int64_t start) { return FindEnd(search, start) >= 0; }

}  // namespace XDR
