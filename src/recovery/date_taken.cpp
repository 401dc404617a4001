// The date a photo or video was taken. See date_taken.h.
#include "recovery/date_taken.h"

#include <algorithm>
#include <cstring>
#include <ctime>

#include "core/error_records.h"
#include "io/card_streams.h"
#include "recovery/found_files.h"
#include "recovery/iso_box_list.h"
#include "recovery/jpeg_segments.h"
#include "recovery/picture_bytes.h"
#include "recovery/tiff_directories.h"

namespace XDR {

using XPlatform::TDateTime;

namespace {

using TDate = std::optional<TDateTime>;

// DateTimeOriginal (else DateTimeDigitized) in the first directory or the Exif directory it names.
TDate TiffDate(TXFileBytes& bytes, int64_t base, int64_t limit) {
  TXTiffDirectories tiff(bytes, base, limit);
  if (!tiff.Valid()) return std::nullopt;
  std::vector<TXTiffEntry> entries;
  uint32_t at = tiff.FirstIfd();
  // At most two directories are followed: the first one, then the Exif directory it points to.
  for (int step = 0; step < 2 && at; ++step) {
    if (!tiff.ReadIfd(at, entries)) return std::nullopt;
    at = 0;
    TDate digitized;
    for (const TXTiffEntry& e : entries) {
      std::string text;
      // DateTimeOriginal wins as soon as it parses; DateTimeDigitized is kept only as that
      // directory's fallback.
      if (e.Tag == tiffDateTimeOriginal && tiff.Text(e, text)) {
        if (TDate d = XParseExifDateTime(text)) return d;
      } else if (e.Tag == tiffDateTimeDigitized && tiff.Text(e, text)) {
        digitized = XParseExifDateTime(text);
      } else if (e.Tag == tiffExifIfd) {
        uint32_t v = 0;
        // The Exif pointer is read as declared and, failing that, read again as one LONG (type 4,
        // count 1).
        if (tiff.Number(e, 0, v) || tiff.Number(TXTiffEntry{e.Tag, 4, 1, e.Value, e.ValueAt}, 0, v)) at = v;
      }
    }
    // A digitized date in the first directory is returned before the Exif directory is read.
    if (digitized) return digitized;
  }
  return std::nullopt;
}

// The Exif segment of a JPEG's header.
TDate JpegDate(TXFileBytes& bytes, int64_t start) {
  TDate found;
  // A read at or past the size answers false; a read running past the end is zero-filled and
  // shortened.
  auto read = [&](int64_t at, uint8_t* buf, int n) {
    std::memset(buf, 0, size_t(n));
    if (at >= bytes.Size()) return false;
    return bytes.Read(at, buf, size_t(std::min<int64_t>(n, bytes.Size() - at)));
  };
  auto visit = [&](const TJpegSegment& s) {
    // Only APP1 segments of at least 16 bytes are examined.
    if (s.Marker != 0xE1 || s.Length < 16) return true;
    uint8_t id[6];
    if (bytes.Read(s.Pos + 4, id, 6) && std::memcmp(id, "Exif\0\0", 6) == 0) {
      // With Pos at the marker, the id follows the 2 marker and 2 length bytes, the TIFF header
      // follows the 6-byte id, and the segment ends Length bytes after the length field begins.
      found = TiffDate(bytes, s.Pos + 10, s.Pos + 2 + s.Length);
      return false;  // one Exif segment is enough
    }
    return true;
  };
  WalkJpegSegments(start, read, visit);
  return found;
}

// The Exif item of a HEIF file: its id from iinf, its place from iloc.
TDate HeifDate(TXFileBytes& bytes, TXIsoBoxes& boxes, const TXIsoBox& meta) {
  TXIsoBox iinf, iloc;
  const int64_t body = meta.Payload + 4;  // a full box
  if (!boxes.Find(body, meta.End, "iinf", iinf) || !boxes.Find(body, meta.End, "iloc", iloc)) return std::nullopt;
  uint8_t v[4];
  if (!bytes.Read(iinf.Payload, v, 1)) return std::nullopt;
  uint32_t exifId = 0;
  // iinf's entry count takes 2 bytes in version 0 and 4 bytes otherwise, after the 4-byte version
  // and flags, so children start 6 or 8 bytes in.
  for (const TXIsoBox& infe : boxes.Children(iinf.Payload + (v[0] == 0 ? 6 : 8), iinf.End)) {
    uint8_t h[14];  // version 3 has a 4-byte id: its type ends at byte 14
    const int64_t have = infe.End - infe.Payload;
    // infe versions below 2 carry no item type and are skipped.
    if (!infe.Is("infe") || have < 12 || !bytes.Read(infe.Payload, h, 12) || h[0] < 2) continue;
    if (h[0] > 2 && (have < 14 || !bytes.Read(infe.Payload + 12, h + 12, 2))) continue;
    // Version 2 has a 2-byte id at byte 4 and its type at byte 8; later versions have a 4-byte id
    // and the type at byte 10.
    const uint32_t id = h[0] == 2 ? XBE16(h + 4) : XBE32(h + 4);
    const uint8_t* type = h + (h[0] == 2 ? 8 : 10);
    if (std::memcmp(type, "Exif", 4) == 0) {
      exifId = id;
      break;
    }
  }
  if (!exifId) return std::nullopt;

  std::vector<uint8_t> loc;
  const int64_t locSize = iloc.End - iloc.Payload;
  // An iloc body above 1 MiB or below 8 bytes is not read.
  if (locSize < 8 || locSize > (1 << 20) || !bytes.Read(iloc.Payload, size_t(locSize), loc)) return std::nullopt;
  // p starts past the 4-byte version and flags.
  size_t p = 4;
  const uint8_t version = loc[0];
  auto need = [&](size_t n) { return p + n <= loc.size(); };
  auto take = [&](int n) -> uint64_t {
    uint64_t x = 0;
    for (int i = 0; i < n; ++i) x = (x << 8) | loc[p++];
    return x;
  };
  if (!need(2)) return std::nullopt;
  // Field sizes in bytes come from the nibbles of two packed bytes; the index size exists only
  // from version 1.
  const int offsetSize = loc[p] >> 4, lengthSize = loc[p] & 15, baseSize = loc[p + 1] >> 4;
  const int indexSize = version >= 1 ? loc[p + 1] & 15 : 0;
  p += 2;
  const int idSize = version < 2 ? 2 : 4;
  if (!need(size_t(idSize))) return std::nullopt;
  const uint64_t items = take(idSize);
  // At most 4,096 items are walked, whatever count the box states.
  for (uint64_t i = 0; i < items && i < 4096; ++i) {
    if (!need(size_t(idSize) + (version >= 1 ? 2 : 0) + 2 + size_t(baseSize) + 2)) return std::nullopt;
    const uint64_t id = take(idSize);
    const uint64_t method = version >= 1 ? take(2) & 15 : 0;
    take(2);  // data reference index
    const uint64_t base = take(baseSize);
    const uint64_t extents = take(2);
    uint64_t offset = 0, length = 0;
    for (uint64_t k = 0; k < extents; ++k) {
      if (!need(size_t(indexSize + offsetSize + lengthSize))) return std::nullopt;
      take(indexSize);
      const uint64_t o = take(offsetSize), l = take(lengthSize);
      // Only the first extent's offset and length are used.
      if (k == 0) offset = o, length = l;
    }
    if (id != exifId) continue;
    // Only construction method 0, offsets into the file itself, is followed.
    if (method != 0 || extents == 0 || length < 8) return std::nullopt;
    const uint64_t at = base + offset;
    // The checks compare length with the room left after at, so the sum at + length is never
    // formed before at is known to lie within the size.
    if (at > uint64_t(bytes.Size()) || length > uint64_t(bytes.Size()) - at) return std::nullopt;
    uint8_t h[4];
    if (!bytes.Read(int64_t(at), h, 4)) return std::nullopt;
    const uint64_t tiff = at + 4 + XBE32(h);  // the Exif item starts with the offset of its TIFF header
    // The TIFF header must lie inside the item.
    if (tiff >= at + length) return std::nullopt;
    return TiffDate(bytes, int64_t(tiff), int64_t(at + length));
  }
  return std::nullopt;
}

// CR3: the Exif directory in CMT2 of the Canon box, else the movie header.
TDate MovieDate(TXFileBytes& bytes, TXIsoBoxes& boxes, const TXIsoBox& moov) {
  static const uint8_t canonBox[16] = {0x85, 0xc0, 0xb6, 0x87, 0x82, 0x0f, 0x11, 0xe0,
                                       0x81, 0x11, 0xf4, 0xce, 0x46, 0x2b, 0x6a, 0x48};
  // Children are examined in order: a matching uuid box whose CMT2 gives no date lets the walk go
  // on to a later mvhd, but the first mvhd ends it.
  for (const TXIsoBox& b : boxes.Children(moov.Payload, moov.End)) {
    if (b.IsUuid(canonBox)) {
      TXIsoBox cmt;
      if (boxes.Find(b.Payload, b.End, "CMT2", cmt))
        if (TDate d = TiffDate(bytes, cmt.Payload, cmt.End)) return d;
    } else if (b.Is("mvhd")) {
      uint8_t h[12];
      if (b.End - b.Payload < 12 || !bytes.Read(b.Payload, h, 12)) continue;
      // Version 1 headers have a 64-bit time at byte 4; otherwise the time is 32 bits.
      return XMovieTimeToLocal(h[0] == 1 ? XBE64(h + 4) : XBE32(h + 4));
    }
  }
  return std::nullopt;
}

}  // namespace

TDate XParseExifDateTime(const std::string& text) {
  // Expects the "YYYY:MM:DD HH:MM:SS" layout; only the digit positions are checked, not the
  // separators.
  if (text.size() < 19) return std::nullopt;
  int f[6];
  static const int at[6] = {0, 5, 8, 11, 14, 17};
  static const int width[6] = {4, 2, 2, 2, 2, 2};
  for (int i = 0; i < 6; ++i) {
    f[i] = 0;
    for (int k = 0; k < width[i]; ++k) {
      const char c = text[size_t(at[i] + k)];
      if (c < '0' || c > '9') return std::nullopt;
      f[i] = f[i] * 10 + (c - '0');
    }
  }
  // February allows 29 here; the leap test below rejects that day in other years.
  static const int monthDays[12] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const int y = f[0], mo = f[1], d = f[2];
  // A year past 2999 is a damaged field, not a camera's clock.
  if (y < 1900 || y > 2999 || mo < 1 || mo > 12 || d < 1 || d > monthDays[mo - 1] || f[3] > 23 || f[4] > 59 || f[5] > 60)
    return std::nullopt;
  const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
  if (mo == 2 && d == 29 && !leap) return std::nullopt;
  // A seconds field of 60 passes the range test and is stored as 59.
  return XPlatform::EncodeDateTime(y, mo, d, f[3], f[4], std::min(f[5], 59));
}

TDate XMovieTimeToLocal(uint64_t secondsSince1904) {
  constexpr uint64_t kTo1970 = 2082844800;  // 1904-01-01 to 1970-01-01
  // Cameras without a clock write 0, or times before 1970.
  if (secondsSince1904 <= kTo1970 || secondsSince1904 > kTo1970 + (uint64_t(1) << 36)) return std::nullopt;
  const time_t unix = time_t(secondsSince1904 - kTo1970);
  struct tm local {};
  if (!localtime_r(&unix, &local)) return std::nullopt;
  // Shifts by the local UTC offset in force at that moment, so the result is local wall time.
  return XPlatform::UnixToDateTime(double(unix) + double(local.tm_gmtoff));
}

TDate XReadDateTaken(TXFileBytes& bytes) {
  try {
    uint8_t h[16] = {};
    if (bytes.Size() < 16 || !bytes.Read(0, h, 16)) return std::nullopt;
    // Dispatch by the first bytes: the JPEG start marker, a TIFF byte order, the raw header whose
    // 32-bit big-endian field at byte 84 gives the embedded JPEG's offset, and otherwise ISO
    // boxes.
    if (h[0] == 0xFF && h[1] == 0xD8) return JpegDate(bytes, 0);
    if ((h[0] == 'I' && h[1] == 'I') || (h[0] == 'M' && h[1] == 'M')) return TiffDate(bytes, 0, bytes.Size());
    if (std::memcmp(h, "FUJIFILM", 8) == 0) {
      uint8_t r[8];
      if (!bytes.Read(84, r, 8)) return std::nullopt;
      return JpegDate(bytes, XBE32(r));
    }
    TXIsoBoxes boxes(bytes);
    // Top-level boxes are taken in order: a meta without an Exif date lets the walk go on, but the
    // first moov decides.
    for (const TXIsoBox& top : boxes.Children(0, bytes.Size())) {
      if (top.Is("meta")) {
        if (TDate d = HeifDate(bytes, boxes, top)) return d;
      } else if (top.Is("moov")) {
        return MovieDate(bytes, boxes, top);
      }
    }
  } catch (...) {
  }
  // Reached for unknown formats, for files without a matching box, and after any exception.
  return std::nullopt;
}

void XFillDateTaken(TXDRFileItem& item, XPlatform::TStream& disk) {
  // A read past the card's end here (a deleted file over nonsense clusters) is no error of the scan.
  XCore::TXErrorData* record = XCore::XErrorData();
  // The error record is saved and restored, so failed reads here leave no trace in it.
  const XCore::TXErrorData before = record ? *record : XCore::TXErrorData{};
  try {
    XCore::TXBlockStream file(&disk, item.Blocks);
    item.DateTaken = XReadDateTaken(file);
  } catch (...) {
    // Any exception leaves the item without a date.
    item.DateTaken.reset();
  }
  if (record) *record = before;
}

TDate XReadDateTaken(XPlatform::TStream& stream) {
  // Wraps the stream for the byte-level reader above.
  TXFileBytes bytes(stream);
  return XReadDateTaken(bytes);
}

}  // namespace XDR
