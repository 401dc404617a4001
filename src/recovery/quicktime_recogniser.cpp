// The QuickTime/MP4 recogniser. All numbers are big-endian.
#include "recovery/quicktime_recogniser.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "core/error_records.h"
#include "io/byte_search.h"
#include "recovery/iso_boxes.h"
#include "recovery/quicktime_samples.h"
#include "recovery/recogniser_reads.h"

namespace XDR {

using XCore::TXSearch;

namespace {

bool TypeIs(const uint8_t* type, const char* name) { return std::memcmp(type, name, 4) == 0; }

// Brands of cameras, phones and encoders; any other brand must at least be printable.
bool IsKnownBrand(const uint8_t* brand) {
  static const char* const known[] = {"qt  ", "isom", "iso2", "iso4", "iso5", "iso6", "mp41", "mp42", "avc1",
                                      "M4V ", "M4A ", "M4VH", "M4VP", "3gp4", "3gp5", "3gp6", "3g2a", "MSNV",
                                      "XAVC", "CAEP", "mqt ", "niko", "dash"};
  return std::any_of(std::begin(known), std::end(known), [&](const char* k) { return TypeIs(brand, k); });
}

bool IsPrintableBrand(const uint8_t* brand) {
  return std::all_of(brand, brand + 4, [](uint8_t c) { return c >= 0x20 && c <= 0x7E; });
}

bool IsEmptyBrand(const uint8_t* brand) {
  return std::all_of(brand, brand + 4, [](uint8_t c) { return c == 0; });
}

// An "ftyp" of 8 to 4,096 bytes in steps of 4 whose major brand is known, or whose brands are
// all printable.
bool PlausibleFileType(TXSearch& search, int64_t at, uint32_t size) {
  if (size < 8 || size > 4096 || size % 4 != 0) return false;
  if (size < 12) return true;
  std::vector<uint8_t> brands(size - 8);
  if (!ReadStrict(search, brands.data(), int64_t(brands.size()), at + 8)) return false;
  if (IsKnownBrand(brands.data())) return true;
  if (!IsPrintableBrand(brands.data())) return false;
  for (size_t i = 8; i + 4 <= brands.size(); i += 4)  // compatible brands, after the minor version
    if (!IsPrintableBrand(&brands[i]) && !IsEmptyBrand(&brands[i])) return false;
  return true;
}

// Whether the major brand of an "ftyp" box is a 3GPP ("3gp4", "3gs6", ...) or 3GPP2 ("3g2a") one.
bool Is3gppBrand(TXSearch& search, const TIsoBox& box) {
  uint8_t brand[4];
  return box.Size >= 12 && ReadStrict(search, brand, 4, box.Pos + 8) && brand[0] == '3' && brand[1] == 'g';
}

// Whether the text of an "ftyp" box mentions "mp4".
bool MentionsMp4(TXSearch& search, const TIsoBox& box) {
  if (box.Size <= 8) return false;
  const int64_t count = std::min<int64_t>(box.Size - 8, 4096);
  std::string text(size_t(count), '\0');
  return ReadLoose(search, text.data(), int32_t(count), box.Pos + 8) && text.find("mp4") != std::string::npos;
}

}  // namespace

bool XIsMovieTopLevelBox(const TIsoBox& box) {
  static const char* const known[] = {"ftyp", "skip", "mdat", "moov", "free", "uuid",
                                      "wide", "pnot", "PICT", "meta", "udta"};
  return std::any_of(std::begin(known), std::end(known), [&](const char* k) { return box.Is(k); });
}

int64_t TXDRScanFormatMOV::FindEnd(TXSearch& search, int64_t start) {
  try {
    // QuickTime until a brand says MP4, whichever of the two classes the extension chose.
    ContentClass = TXDRScanFormatMOV::StaticFormatClass();
    DataMisplaced = false;
    uint8_t first[8] = {0};
    if (!ReadStrict(search, first, 8, start)) return -1;
    static const uint8_t oldSkip[8] = {0, 0, 1, 0x18, 's', 'k', 'i', 'p'};
    // Files without "ftyp" (QuickTime before MP4) pass only when a movie and its data both follow.
    bool needMovieAndData = false;
    if (TypeIs(first + 4, "ftyp")) {
      if (!PlausibleFileType(search, start, qFromBigEndian<quint32>(first))) return -1;
    } else if (std::memcmp(first, oldSkip, 8) != 0) {
      if (!TypeIs(first + 4, "moov") && !TypeIs(first + 4, "mdat") && !TypeIs(first + 4, "wide") &&
          !TypeIs(first + 4, "free"))
        return -1;
      needMovieAndData = true;
    }
    bool movie = false, data = false;
    TIsoBox moov;
    std::vector<TXMediaDataRange> media;
    auto visit = [&](const TIsoBox& box) {
      // A box "to the end of the file" or of an unknown type ends the walk before it.
      if (box.ToEnd || !XIsMovieTopLevelBox(box)) return false;
      if (box.Is("ftyp") && Is3gppBrand(search, box)) ContentClass = TXDRScanFormat3GP::StaticFormatClass();
      else if (box.Is("ftyp") && MentionsMp4(search, box)) ContentClass = TXDRScanFormatMP4::StaticFormatClass();
      if (box.Is("moov") && !movie) moov = box;
      if (box.Is("mdat")) media.push_back({box.Body(), box.End()});
      movie = movie || box.Is("moov");
      data = data || box.Is("mdat");
      return true;
    };
    const int64_t end = WalkIsoBoxes(StrictReader(search), start, StreamSize(search), TXDRRecogLimits::MaxAtoms,
                                     visit, StopTest(search));
    if (end < 0 || (needMovieAndData && !(movie && data))) return -1;
    DataMisplaced = movie && !XChunksLandInMediaData(search, start, moov, media);
    return end > start ? end - 1 : -1;
  } catch (...) {
    XCore::XCheckError();
    return -1;
  }
}

bool TXDRScanFormatMOV::Check(TXSearch& search, int64_t start) { return FindEnd(search, start) >= 0; }

}  // namespace XDR
