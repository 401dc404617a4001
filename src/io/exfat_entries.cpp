/*
 * Decodes exFAT directory bytes into entry sets, allocation records and counts, and turns their
 * UTF-16 names and timestamps into UTF-8 and day values. XParseExFatDirectory walks 32-byte slots
 * and hands each file entry to XParseExFatEntrySet, which checks the whole set, checksum included,
 * before filling any field. Types are compared through Live, which restores bit 7, so deleted sets
 * pass the same checks as live ones.
 */
#include "io/exfat_entries.h"

#include "io/fat_volume.h"

namespace XCore {

namespace {

bool InUse(uint8_t type) { return (type & exInUse) != 0; }
// The type with its in-use bit set: what the entry was before it was deleted.
uint8_t Live(uint8_t type) { return type | exInUse; }

// Encodes one code point as 1 to 4 UTF-8 bytes: U+00E9 takes the two-byte branch, 0xC0 | 3 = 0xC3
// and 0x80 | 0x29 = 0xA9.
void AppendUtf8(std::string& out, uint32_t cp) {
  if (cp < 0x80) {
    out += char(cp);
  } else if (cp < 0x800) {
    out += char(0xC0 | (cp >> 6));
    out += char(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += char(0xE0 | (cp >> 12));
    out += char(0x80 | ((cp >> 6) & 0x3F));
    out += char(0x80 | (cp & 0x3F));
  } else {
    out += char(0xF0 | (cp >> 18));
    out += char(0x80 | ((cp >> 12) & 0x3F));
    out += char(0x80 | ((cp >> 6) & 0x3F));
    out += char(0x80 | (cp & 0x3F));
  }
}

// A negative tenMsAt means the timestamp has no 10-ms byte, as for the access time, so TenMs stays
// 0.
TXExFatTime Time(const uint8_t* file, size_t stampAt, int tenMsAt, size_t offsetAt) {
  TXExFatTime t;
  t.Stamp = LE32(file + stampAt);
  t.TenMs = tenMsAt >= 0 ? file[tenMsAt] : 0;
  t.UtcOffset = file[offsetAt];
  return t;
}

}  // namespace

double TXExFatTime::LocalDateTime() const {
  double t = DosDateTimeToDateTime(uint16_t(Stamp >> 16), uint16_t(Stamp));
  if (t == 0) return 0;
  // A 10-ms count of 200 or more is ignored; 150 adds 1.5 seconds, that is 1.5 / 86400 of a day.
  if (TenMs < 200) t += TenMs / 100.0 / 86400.0;
  return t;
}

bool TXExFatTime::UtcOffsetMinutes(int& minutes) const {
  if (!(UtcOffset & 0x80)) return false;
  int v = UtcOffset & 0x7F;
  // For 0xF8, v = 0x78 has bit 6 set, so v = 120 - 128 = -8, giving -120 minutes.
  if (v & 0x40) v -= 0x80;  // seven-bit two's complement
  minutes = v * 15;
  return true;
}

std::string XUtf16ToUtf8(const std::u16string& s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    uint32_t c = s[i];
    // A high surrogate followed by a low one is combined: 0xD83D, 0xDE00 gives 0x10000 + (0x3D <<
    // 10) + 0x200 = 0x1F600.
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < s.size() && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF) {
      c = 0x10000 + ((c - 0xD800) << 10) + (s[i + 1] - 0xDC00);
      ++i;
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      c = 0xFFFD;
    }
    AppendUtf8(out, c);
  }
  return out;
}

std::string TXExFatEntrySet::NameUtf8() const { return XUtf16ToUtf8(Name); }

uint16_t XExFatSetChecksum(const uint8_t* entries, size_t count, bool inUse) {
  uint16_t sum = 0;
  const size_t bytes = count * kExFatEntryBytes;
  for (size_t i = 0; i < bytes; ++i) {
    // i counts across the whole set, so only bytes 2 and 3 of the first entry are skipped; each
    // step rotates the 16-bit sum right by one and then adds the byte.
    if (i == 2 || i == 3) continue;  // the checksum field
    uint8_t b = entries[i];
    if (inUse && i % kExFatEntryBytes == 0) b = Live(b);
    sum = uint16_t(((sum & 1) ? 0x8000 : 0) + (sum >> 1) + b);
  }
  return sum;
}

size_t XParseExFatEntrySet(const uint8_t* p, size_t available, TXExFatEntrySet& set) {
  if (available < 3 || Live(p[0]) != exFile) return 0;
  const bool live = InUse(p[0]);
  const size_t count = size_t(p[1]) + 1;
  if (count < 3 || count > available) return 0;
  const uint8_t* stream = p + kExFatEntryBytes;
  if (Live(stream[0]) != exStream || InUse(stream[0]) != live) return 0;
  const size_t nameLength = stream[3];
  // Fifteen characters fit in each name entry, rounded up: a 20-character name needs (20 + 14) /
  // 15 = 2 entries.
  const size_t nameEntries = (nameLength + 14) / 15;
  if (nameLength == 0 || 2 + nameEntries > count) return 0;
  for (size_t k = 2; k < count; ++k) {
    const uint8_t type = p[k * kExFatEntryBytes];
    if (InUse(type) != live || !(type & exSecondary)) return 0;
    if (k < 2 + nameEntries && Live(type) != exFileName) return 0;
  }
  const uint16_t checksum = LE16(p + 2);
  // A deleted set is summed with bit 7 of each type restored, matching the checksum written while
  // it was live.
  if (XExFatSetChecksum(p, count, !live) != checksum) return 0;

  set = TXExFatEntrySet{};
  set.Deleted = !live;
  set.Entries = uint8_t(count);
  set.Checksum = checksum;
  set.Attributes = LE16(p + 4);
  set.Created = Time(p, 8, 20, 22);
  set.Modified = Time(p, 12, 21, 23);
  set.Accessed = Time(p, 16, -1, 24);
  set.StreamFlags = stream[1];
  set.NameHash = LE16(stream + 4);
  set.ValidDataLength = LE64(stream + 8);
  set.FirstCluster = LE32(stream + 20);
  set.DataLength = LE64(stream + 24);
  set.Name.reserve(nameLength);
  for (size_t i = 0; i < nameLength; ++i) {
    // Character i lies in entry 2 + i / 15 at byte 2 + 2 × (i % 15): i = 17 is entry 3, byte 6.
    const uint8_t* name = p + (2 + i / 15) * kExFatEntryBytes + 2;
    set.Name += char16_t(LE16(name + 2 * (i % 15)));
  }
  return count;
}

bool XIsExFatDirectoryType(uint8_t type) {
  switch (Live(type)) {
    case exBitmap: case exUpCase: case exVolumeLabel: case exGuid: case 0xA1: case 0xA2:
    case exFile: case exStream: case exFileName: case 0xE0: case 0xE1:
      return true;
    default:
      return type == exEndOfDirectory;
  }
}

void XParseExFatDirectory(const uint8_t* p, size_t bytes, TXExFatDirectory& dir, size_t stopAt) {
  const size_t slots = bytes / kExFatEntryBytes;
  size_t i = 0;
  while (i < slots && i < stopAt) {
    const uint8_t* e = p + i * kExFatEntryBytes;
    const uint8_t type = e[0];
    if (type == exEndOfDirectory) {
      dir.EndFound = true;
      break;
    }
    if (Live(type) == exFile) {
      TXExFatEntrySet set;
      // The set may use every remaining slot, not only those before stopAt, so a set crossing
      // stopAt is decoded whole and i can end past it.
      if (size_t n = XParseExFatEntrySet(e, slots - i, set)) {
        dir.Sets.push_back(std::move(set));
        i += n;
        continue;
      }
      ++dir.OrphanEntries;
    } else if (type == exBitmap || type == exUpCase) {
      TXExFatDirectory::TXAllocation a{e[1], LE32(e + 20), LE64(e + 24), LE32(e + 4)};
      if (type == exBitmap) {
        dir.Bitmaps.push_back(a);
      } else if (!dir.HasUpCase) {
        dir.HasUpCase = true;
        dir.UpCase = a;
      }
    } else if (type == exVolumeLabel) {
      const size_t n = e[1] <= 11 ? e[1] : 11;
      dir.VolumeLabel.clear();
      for (size_t k = 0; k < n; ++k) dir.VolumeLabel += char16_t(LE16(e + 2 + 2 * k));
    } else if (!XIsExFatDirectoryType(type)) {
      ++dir.UnknownTypes;
    } else if (type & exSecondary) {
      ++dir.OrphanEntries;  // a secondary entry outside any whole set
    }
    ++i;
  }
  // Slots, the counters and Sets add to what dir already holds, so one TXExFatDirectory can gather
  // a directory read piece by piece.
  dir.Slots += i;
}

}  // namespace XCore
