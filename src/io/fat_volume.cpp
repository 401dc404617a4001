#include "io/fat_volume.h"

#include "io/oem_code_pages.h"
#include "platform/clock.h"

#include <algorithm>
#include <cstring>
#include <string_view>

namespace XCore {

namespace {

// The 8 type-text bytes at offset with bytes up to blank removed at both ends.
std::string_view TrimmedText(const std::array<uint8_t, 512>& bs, size_t offset) {
  const char* p = reinterpret_cast<const char*>(&bs[offset]);
  size_t b = 0, e = 8;
  while (b < e && static_cast<uint8_t>(p[b]) <= 0x20) ++b;
  while (e > b && static_cast<uint8_t>(p[e - 1]) <= 0x20) --e;
  return std::string_view(p + b, e - b);
}

// 256-entry membership table built from [from, to] ranges.
struct TByteSet {
  bool In[256] = {};
  constexpr TByteSet(std::initializer_list<std::pair<int, int>> ranges) {
    for (auto [from, to] : ranges)
      for (int b = from; b <= to; ++b) In[b] = true;
  }
};

// Upper-case letters, digits, blank, ! # $ % & ' ( ) -, @, ^ _ { } ~ and every byte from 80 up.
constexpr TByteSet kNameChars{{0x20, 0x21}, {0x23, 0x29}, {0x2D, 0x2D}, {0x30, 0x39}, {0x40, 0x5A},
                              {0x5E, 0x5F}, {0x7B, 0x7B}, {0x7D, 0x7E}, {0x80, 0xFF}};
// The name characters plus 00 (end), 05 (a first byte E5 that is not a deletion) and "." (dot entries).
constexpr TByteSet kFirstNameChars{{0x00, 0x00}, {0x05, 0x05}, {0x2E, 0x2E}, {0x20, 0x21}, {0x23, 0x29},
                                   {0x2D, 0x2D}, {0x30, 0x39}, {0x40, 0x5A}, {0x5E, 0x5F}, {0x7B, 0x7B},
                                   {0x7D, 0x7E}, {0x80, 0xFF}};

bool IsLeap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

}  // namespace

// --- boot sector ------------------------------------------------------------------------------

uint8_t TXBootSector::Kind() const {
  std::string_view t = TrimmedText(Bytes, 54);
  if (t == "FAT12") return fsFAT12;
  if (t == "FAT16") return fsFAT16;
  if (TrimmedText(Bytes, 82) == "FAT32") return fsFAT32;
  return fsNone;
}

int64_t TXBootSector::FATBytes() const {
  uint8_t k = Kind();
  int64_t sectors = (k == fsFAT12 || k == fsFAT16) ? SectorsPerFAT16() : SectorsPerFAT32();
  return sectors * BytesPerSector();
}

int64_t TXBootSector::DataOffset() const {
  int64_t root = RootDirOffset();
  if (MaxRootEntries() == 0) return root;
  int64_t bytes = RootDirBytes();
  int64_t bps = BytesPerSector();
  if (bps > 0) bytes = (bytes + bps - 1) / bps * bps;
  return root + bytes;
}

int64_t TXBootSector::ClusterTableLength() const {
  if (SectorsPerCluster() == 0 || ClusterBytes() == 0) return 0;
  return int64_t(TotalSectors()) / SectorsPerCluster() - DataOffset() / ClusterBytes() + 2;
}

TXBootSector TXBootSector::Default() {
  TXBootSector bs;
  bs.Bytes[11] = 0x00;  // 512 bytes per sector
  bs.Bytes[12] = 0x02;
  bs.Bytes[13] = 1;     // one sector per cluster
  return bs;
}

// --- dates ------------------------------------------------------------------------------------

bool EncodeDate(int year, int month, int day, double& result) {
  static const int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1) return false;
  int dim = kDays[month - 1] + (month == 2 && IsLeap(year) ? 1 : 0);
  if (day > dim) return false;
  result = XPlatform::EncodeDateTime(year, month, day);
  return true;
}

double DosDateTimeToDateTime(uint16_t date, uint16_t time) {
  int year = 1980 + (date >> 9), month = (date >> 5) & 0x0F, day = date & 0x1F;
  int hour = time >> 11, minute = (time >> 5) & 0x3F, second = (time & 0x1F) * 2;
  double days = 0;
  if (!EncodeDate(year, month, day, days)) return 0;
  if (hour > 23 || minute > 59 || second > 59) return 0;
  return days + (hour * 3600 + minute * 60 + second) / 86400.0;
}

bool IsNameChar(uint8_t b) { return kNameChars.In[b]; }
bool IsFirstNameChar(uint8_t b) { return kFirstNameChars.In[b]; }

// --- directory entries ------------------------------------------------------------------------

bool TXDirEntry::IsValidName() const {
  if (IsLongName()) return false;
  if (!IsFirstNameChar(Bytes[0])) return false;
  for (int i = 1; i < 11; ++i)
    if (!IsNameChar(Bytes[i])) return false;
  if (HasAttribute(faVolumeLabel | faDirectory) && FileSize() % 512 != 0) return false;
  return true;
}

bool TXDirEntry::IsPlausible() const {
  if (Bytes[0] == 0)
    return std::all_of(Bytes.begin(), Bytes.end(), [](uint8_t b) { return b == 0; });
  if (Bytes[0] == '.') {
    static const char kDot[] = ".          ", kDotDot[] = "..         ";  // name and extension
    bool dotName = std::memcmp(Bytes.data(), kDot, 11) == 0 || std::memcmp(Bytes.data(), kDotDot, 11) == 0;
    return dotName && FileSize() == 0 && Attributes() == faDirectory;
  }
  if (IsLongName()) return Bytes[12] == 0 && ClusterLow() == 0;
  return IsValidName() && CreationTenths() < 200 && Attributes() < 0x40;
}

double TXDirEntry::Created() const { return IsLongName() ? 0 : DosDateTimeToDateTime(CreationDate(), CreationTime()); }
double TXDirEntry::Modified() const { return IsLongName() ? 0 : DosDateTimeToDateTime(WriteDate(), WriteTime()); }
double TXDirEntry::Accessed() const { return IsLongName() ? 0 : DosDateTimeToDateTime(AccessDate(), 0); }

// --- cluster table ----------------------------------------------------------------------------

int64_t TXFAT::ClusterTableCap(const TXBootSector& bs, uint8_t kind, int64_t readableSize) {
  int64_t n = bs.ClusterTableLength();
  // Cluster numbers a FAT of this kind can hold at all.
  const int64_t kindMax = kind == fsFAT12 ? 0x1000 : kind == fsFAT16 ? 0x10000 : 0x10000000;
  n = std::min(n, kindMax);
  // Clusters that start inside the readable area; a partial last cluster counts.
  const int64_t cb = bs.ClusterBytes();
  const int64_t data = bs.DataOffset();
  int64_t fit = 2;
  if (cb > 0 && readableSize > data) fit += (readableSize - data + cb - 1) / cb;
  n = std::min(n, fit);
  return std::max<int64_t>(n, 2);
}

void TXFAT::LoadFromStream(XPlatform::TStream& stream) {
  Kind = BootSector.Kind();
  Clusters.clear();
  int64_t readable = stream.GetSize();
  if (DiskSize > 0) readable = std::min(readable, DiskSize);

  if (Kind == fsFAT12 || Kind == fsFAT16 || Kind == fsFAT32) {
    const size_t n = size_t(ClusterTableCap(BootSector, Kind, readable));
    Clusters.assign(n, TXClusterRecord{});
    size_t bytes = Kind == fsFAT32 ? n * 4 : Kind == fsFAT16 ? n * 2 : (n * 3 + 1) / 2;
    // Two spare zero bytes let the last FAT12 entry read its 16-bit word without a bounds test.
    std::vector<uint8_t> fat(bytes + 2, 0);
    stream.Seek(BootSector.FATOffset(0), XPlatform::TSeekOrigin::soBeginning);
    size_t got = 0;
    while (got < bytes) {  // a short read leaves zeros
      int32_t r = stream.Read(fat.data() + got, int32_t(std::min<size_t>(bytes - got, 1u << 30)));
      if (r <= 0) break;
      got += size_t(r);
    }
    const uint8_t* p = fat.data();
    TXClusterRecord* rec = Clusters.data();
    if (Kind == fsFAT16) {
      for (size_t i = 2; i < n; ++i) {
        uint32_t v = LE16(p + 2 * i);
        if (v == 0) continue;
        if (v == 0xFFF7) rec[i].State = clBad;
        else if (v > 0xFFF7) rec[i].State = clLast;
        else rec[i] = {v, clNext};
      }
    } else if (Kind == fsFAT32) {
      for (size_t i = 2; i < n; ++i) {
        uint32_t v = LE32(p + 4 * i);
        if (v == 0) continue;
        if (v == 0x0FFFFFF7) rec[i].State = clBad;
        else if (v >= 0x0FFFFFF8 && v <= 0x0FFFFFFF) rec[i].State = clLast;
        else rec[i] = {v, clNext};
      }
    } else {
      for (size_t i = 2; i < n; ++i) {
        uint32_t w = LE16(p + i * 3 / 2);
        uint32_t v = (i & 1) ? w >> 4 : w & 0x0FFF;
        if (v == 0) continue;
        if (v == 0xFF7) rec[i].State = clBad;
        else if (v >= 0xFF8) rec[i].State = clLast;
        else rec[i] = {v, clNext};
      }
    }
  } else {
    // Not a FAT volume: nothing reads this table, so only the reserved entries are kept rather
    // than one record per sector of a card that may be hundreds of gigabytes.
    Clusters.assign(2, TXClusterRecord{});
  }
  Clusters[0] = {0, clStart};
  Clusters[1] = {0, clStart};
}

void TXFAT::Clear() {
  Kind = fsNone;
  DiskSize = 0;
  BootSector = TXBootSector{};
  Clusters.clear();
}

void TXFAT::Assign(const TXFAT& source) {
  Kind = source.Kind;
  BootSector = source.BootSector;
  Clusters = source.Clusters;
}

uint32_t TXFAT::GetNextAvailableCluster(uint32_t c) const {
  for (size_t i = size_t(c) + 1; i < Clusters.size(); ++i)
    if (Clusters[i].State == clAvailable) return uint32_t(i);
  return 0;
}

// --- long names -------------------------------------------------------------------------------

uint8_t ShortNameChecksum(const uint8_t* name11) {
  uint8_t sum = 0;
  for (int i = 0; i < 11; ++i) sum = uint8_t(((sum & 1) << 7) + (sum >> 1) + name11[i]);
  return sum;
}

namespace {

constexpr size_t kMaxLongNameSlots = 20;  // 255 characters

bool SlotShapeOk(const TXDirEntry& e) { return e.IsLongName() && e.Bytes[12] == 0 && e.ClusterLow() == 0; }

void AppendUtf8(std::string& out, uint32_t c) {
  if (c < 0x80) {
    out += char(c);
  } else if (c < 0x800) {
    out += char(0xC0 | (c >> 6));
    out += char(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += char(0xE0 | (c >> 12));
    out += char(0x80 | ((c >> 6) & 0x3F));
    out += char(0x80 | (c & 0x3F));
  } else {
    out += char(0xF0 | (c >> 18));
    out += char(0x80 | ((c >> 12) & 0x3F));
    out += char(0x80 | ((c >> 6) & 0x3F));
    out += char(0x80 | (c & 0x3F));
  }
}

// The characters of parts (disk order: the last part first), up to the terminating 0, as UTF-8;
// empty when a character is a control character or the name is blank.
std::string DecodeLongName(const std::vector<TXDirEntry>& parts) {
  static const int kOffsets[13] = {1, 3, 5, 7, 9, 14, 16, 18, 20, 22, 24, 28, 30};
  std::vector<uint16_t> units;
  for (auto it = parts.rbegin(); it != parts.rend(); ++it)
    for (int o : kOffsets) units.push_back(LE16(&it->Bytes[size_t(o)]));
  std::string out;
  for (size_t i = 0; i < units.size(); ++i) {
    uint32_t c = units[i];
    if (c == 0) break;
    if (c < 0x20 || c == 0x7F) return {};
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < units.size() && units[i + 1] >= 0xDC00 && units[i + 1] <= 0xDFFF) {
      c = 0x10000 + ((c - 0xD800) << 10) + (units[++i] - 0xDC00);
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      c = 0xFFFD;  // a lone surrogate
    }
    AppendUtf8(out, c);
  }
  if (out.find_first_not_of(" .") == std::string::npos) return {};
  return out;
}

}  // namespace

void TXLongNameSlots::Add(const TXDirEntry& slot) {
  if (!SlotShapeOk(slot)) {
    Reset();
    return;
  }
  // A slot marked as the last part starts a new name; a run longer than any name is not one.
  if ((slot.Bytes[0] & 0x40) && slot.Bytes[0] != 0xE5) Reset();
  if (FSlots.size() >= kMaxLongNameSlots) FSlots.erase(FSlots.begin());
  FSlots.push_back(slot);
}

namespace {
// The first character of UTF-8 text from at, upper-cased as DOS does for a short name (Latin-1,
// Greek and Cyrillic letters; others stay).
char32_t UpperFirstChar(const std::string& s, size_t at) {
  const auto u = [&](size_t i) { return i < s.size() ? char32_t(uint8_t(s[i])) : 0; };
  char32_t c = u(at);
  if ((c & 0xE0) == 0xC0) c = (c & 0x1F) << 6 | (u(at + 1) & 0x3F);
  else if ((c & 0xF0) == 0xE0) c = (c & 0x0F) << 12 | (u(at + 1) & 0x3F) << 6 | (u(at + 2) & 0x3F);
  if ((c >= 'a' && c <= 'z') || (c >= 0xE0 && c <= 0xFE && c != 0xF7) || (c >= 0x3B1 && c <= 0x3C9 && c != 0x3C2) ||
      (c >= 0x430 && c <= 0x44F))
    return c - 0x20;
  if (c >= 0x450 && c <= 0x45F) return c - 0x50;
  return c;
}
}  // namespace

std::string TXLongNameSlots::Take(const TXDirEntry& entry, uint8_t& firstByte, int codePage) {
  std::vector<TXDirEntry> parts;
  parts.swap(FSlots);
  firstByte = entry.Bytes[0];
  if (parts.empty()) return {};
  const uint8_t sum = parts.back().Bytes[13];
  for (const TXDirEntry& s : parts)
    if (s.Bytes[13] != sum) return {};
  if (!entry.IsDeleted()) {
    const size_t n = parts.size();
    for (size_t k = 0; k < n; ++k) {
      const uint8_t ordinal = parts[k].Bytes[0];
      if ((ordinal & 0x3F) != n - k || ((ordinal & 0x40) != 0) != (k == 0) || (ordinal & 0x80)) return {};
    }
    if (ShortNameChecksum(entry.Bytes.data()) != sum) return {};
    return DecodeLongName(parts);
  }
  for (const TXDirEntry& s : parts)
    if (s.Bytes[0] != 0xE5) return {};
  // Each first byte gives a different checksum, so exactly one fits; it must also be the letter a
  // short name made from this long name starts with, or slots of another name would fit as well.
  const std::string decoded = DecodeLongName(parts);
  const size_t lead = decoded.find_first_not_of(" .");
  if (lead == std::string::npos) return {};
  // A letter outside ASCII is stored in the card's OEM code page; one the page lacks becomes "_".
  uint8_t expected = XUnicodeToOem(UpperFirstChar(decoded, lead), codePage);
  if (expected == 0 || (expected < 0x80 && !IsNameChar(expected)) || expected == ' ') expected = '_';
  if (expected == 0xE5) expected = 0x05;  // the byte that marks deleted entries is stored as 05
  std::array<uint8_t, 11> name;
  std::copy(entry.Bytes.begin(), entry.Bytes.begin() + 11, name.begin());
  for (int b = 0; b < 256; ++b) {
    name[0] = uint8_t(b);
    if (ShortNameChecksum(name.data()) != sum) continue;
    if (b != expected && b != '_') return {};
    firstByte = uint8_t(b);
    return decoded;
  }
  return {};
}

}  // namespace XCore
