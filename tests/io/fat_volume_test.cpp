/*
 * Tests the FAT boot-sector, FAT-table and directory-entry readers, first on boot sectors and
 * entries built byte by byte in memory and then on cards formatted by mkfs.fat and filled by
 * mtools. MakeBoot and Entry write the on-disk fields at their fixed offsets, so each expectation
 * can be traced back to a few numbers. Every table test assigns BootSector before calling
 * LoadFromStream, because the table's kind, position and length all come from it. The table is
 * then queried through GetCluster, GetClusterState, GetNextCluster and GetNextAvailableCluster.
 * The real-card test is skipped when the tools are missing.
 */
#include "io/fat_volume.h"

#include <gtest/gtest.h>

#include <cstring>

#include "../fixtures/cards/card_builder.h"

using namespace XCore;
using XPlatform::TBytesStream;
using XPlatform::TFileStream;

namespace {

// Little-endian stores, matching the byte order of every multi-byte FAT field.
void Put16(uint8_t* p, uint16_t v) { p[0] = uint8_t(v); p[1] = uint8_t(v >> 8); }
void Put32(uint8_t* p, uint32_t v) { for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i)); }

// Copies exactly eight bytes, so callers pass space-padded eight-character type texts.
void SetText(TXBootSector& bs, size_t offset, const char* text8) { std::memcpy(&bs.Bytes[offset], text8, 8); }

// 512-byte sectors, 1 reserved sector, 2 FATs of `fatSectors`, `rootEntries` root entries.
TXBootSector MakeBoot(const char* kind, uint8_t spc, uint16_t fatSectors, uint16_t rootEntries, uint32_t totalSectors) {
  // Offsets 11, 13, 14, 16 and 17 hold bytes per sector, sectors per cluster, reserved sectors,
  // FAT count and root entry count.
  TXBootSector bs;
  Put16(&bs.Bytes[11], 512);
  bs.Bytes[13] = spc;
  Put16(&bs.Bytes[14], 1);
  bs.Bytes[16] = 2;
  Put16(&bs.Bytes[17], rootEntries);
  // FAT32 keeps its FAT size as a 32-bit value at 36 and its type text at 82; FAT12 and FAT16 use
  // the 16-bit field at 22 and the text at 54.
  if (std::strcmp(kind, "FAT32") == 0) {
    Put32(&bs.Bytes[36], fatSectors);
    SetText(bs, 82, "FAT32   ");
  } else {
    Put16(&bs.Bytes[22], fatSectors);
    SetText(bs, 54, std::strcmp(kind, "FAT16") == 0 ? "FAT16   " : "FAT12   ");
  }
  // Totals that fit in 16 bits go to offset 19; larger ones go to the 32-bit field at 32, leaving
  // offset 19 zero.
  if (totalSectors < 65536) Put16(&bs.Bytes[19], uint16_t(totalSectors));
  else Put32(&bs.Bytes[32], totalSectors);
  // The 0x55AA signature closes the sector.
  bs.Bytes[510] = 0x55;
  bs.Bytes[511] = 0xAA;
  return bs;
}

// The parameter is sized for an 11-character literal plus its terminator. The cluster's high word
// goes at 20, its low word at 26 and the size at 28.
TXDirEntry Entry(const char name11[12], uint8_t attr, uint32_t size = 0, uint32_t cluster = 0) {
  TXDirEntry e;
  std::memcpy(e.Bytes.data(), name11, 11);
  e.Bytes[11] = attr;
  Put16(&e.Bytes[20], uint16_t(cluster >> 16));
  Put16(&e.Bytes[26], uint16_t(cluster));
  Put32(&e.Bytes[28], size);
  return e;
}

}  // namespace

// Only the two eight-byte texts are set and the rest of the sector stays zero, so the kind cannot
// come from any geometry field.
TEST(FATBootSector, KindComesFromTheTypeTextsAlone) {
  struct Case {
    const char* at54;
    const char* at82;
    uint8_t kind;
  } cases[] = {
      {"FAT16   ", "        ", fsFAT16},
      {"FAT12   ", "        ", fsFAT12},
      {"FAT     ", "        ", fsNone},
      {"        ", "FAT32   ", fsFAT32},
      {"\0FAT32\r\n", "\0\0\0\0\0\0\0\0", fsNone},  // FAT32 text only counts at 82
      {"        ", "\tFAT32\0\0", fsFAT32},        // control characters are trimmed
      {"FAT16   ", "FAT32   ", fsFAT16},           // the text at 54 is tried first
      {"fat16   ", "        ", fsNone},
      {"EXFAT   ", "NTFS    ", fsNone},
  };
  for (const Case& c : cases) {
    TXBootSector bs;
    std::memcpy(&bs.Bytes[54], c.at54, 8);
    std::memcpy(&bs.Bytes[82], c.at82, 8);
    EXPECT_EQ(bs.Kind(), c.kind) << c.at54 << "|" << c.at82;
  }
}

// The reserved sector puts FAT 0 at 512. Two FATs of 245 sectors put the root at 512 + 2·125440 =
// 251392, and 512 entries of 32 bytes make it 16384 bytes, so data begins at 267776. The table
// length is 62720/4 = 15680 minus 267776/2048 = 130 (integer division) plus the two reserved
// entries.
TEST(FATBootSector, Fat16Geometry) {
  TXBootSector bs = MakeBoot("FAT16", 4, 245, 512, 62720);
  EXPECT_EQ(bs.ClusterBytes(), 2048);
  EXPECT_EQ(bs.FATBytes(), 245 * 512);
  EXPECT_EQ(bs.FATOffset(0), 512);
  EXPECT_EQ(bs.FATOffset(1), 512 + 245 * 512);
  EXPECT_EQ(bs.RootDirOffset(), 251392);
  EXPECT_EQ(bs.RootDirBytes(), 16384);
  EXPECT_EQ(bs.DataOffset(), 267776);
  EXPECT_EQ(bs.ClusterOffset(2), 267776);
  EXPECT_EQ(bs.ClusterOffset(3), 267776 + 2048);
  EXPECT_EQ(bs.ClusterTableLength(), 62720 / 4 - 267776 / 2048 + 2);
}

// With zero root entries, FAT32 has no fixed root area between the FATs and the data.
TEST(FATBootSector, RootDirectoryRoundsUpToWholeSectorsAndFat32HasNone) {
  TXBootSector bs = MakeBoot("FAT16", 1, 10, 17, 5000);  // 17 entries = 544 bytes -> 2 sectors
  EXPECT_EQ(bs.DataOffset(), bs.RootDirOffset() + 1024);
  TXBootSector f32 = MakeBoot("FAT32", 8, 1000, 0, 500000);
  EXPECT_EQ(f32.FATBytes(), 1000 * 512);  // the 32-bit field
  EXPECT_EQ(f32.DataOffset(), f32.RootDirOffset());
}

// A zero sectors-per-cluster or bytes-per-sector field yields a length of 0 rather than a division
// by zero.
TEST(FATBootSector, ZeroDivisorsGiveAnEmptyTableLength) {
  TXBootSector bs = MakeBoot("FAT16", 0, 10, 512, 5000);
  EXPECT_EQ(bs.ClusterTableLength(), 0);
  TXBootSector zeroSectorSize = MakeBoot("FAT16", 4, 10, 512, 5000);
  Put16(&zeroSectorSize.Bytes[11], 0);
  EXPECT_EQ(zeroSectorSize.ClusterTableLength(), 0);
}

// A FAT16 volume in memory: boot sector, FAT 1 whose entries are given, nothing else.
TEST(FATTable, Fat16EntriesBecomeStates) {
  TXBootSector bs = MakeBoot("FAT16", 1, 1, 16, 64);  // data at sector 4: 64 - 4 + 2 = 62 clusters
  std::vector<uint8_t> image(64 * 512, 0);
  uint8_t* fat = &image[512];
  // Entries 0 and 1 are reserved. 0xFFFF and 0xFFF8 both end a chain, 0xFFF7 marks a bad cluster,
  // 0 is free, and 0x1234 points past the 62-entry table.
  const uint16_t values[] = {0xFFF8, 0xFFFF, 3, 0xFFFF, 0, 0xFFF7, 0xFFF8, 2, 0x1234};
  for (size_t i = 0; i < std::size(values); ++i) Put16(fat + 2 * i, values[i]);
  TBytesStream s(image.data(), image.size());
  TXFAT f;
  f.BootSector = bs;
  f.LoadFromStream(s);
  ASSERT_EQ(f.Count(), 62u);
  EXPECT_EQ(f.GetCluster(0), (TXClusterRecord{0, clStart}));
  EXPECT_EQ(f.GetCluster(1), (TXClusterRecord{0, clStart}));
  EXPECT_EQ(f.GetCluster(2), (TXClusterRecord{3, clNext}));
  EXPECT_EQ(f.GetCluster(3), (TXClusterRecord{0, clLast}));
  EXPECT_EQ(f.GetCluster(4), (TXClusterRecord{0, clAvailable}));
  EXPECT_EQ(f.GetCluster(5), (TXClusterRecord{0, clBad}));
  EXPECT_EQ(f.GetCluster(6), (TXClusterRecord{0, clLast}));
  EXPECT_EQ(f.GetCluster(7), (TXClusterRecord{2, clNext}));
  EXPECT_EQ(f.GetCluster(8), (TXClusterRecord{0x1234, clNext}));
  EXPECT_EQ(f.GetNextCluster(2), 3u);
  EXPECT_EQ(f.GetNextCluster(3), 0u);
  EXPECT_EQ(f.GetNextCluster(8), 0x1234u);  // recorded as is, even beyond the table
  // Past Count, lookups give 0 and clAvailable instead of reading outside the table.
  EXPECT_EQ(f.GetNextCluster(9999), 0u);
  EXPECT_EQ(f.GetClusterState(9999), clAvailable);
  f.SetClusterState(9999, clBad);  // ignored beyond the table
  EXPECT_EQ(f.Count(), 62u);
  // The search starts after the given cluster. From 4 it passes 5 (bad), 6 (last), 7 and 8 (next)
  // and stops at 9, whose zeroed entry is free.
  EXPECT_EQ(f.GetNextAvailableCluster(2), 4u);
  EXPECT_EQ(f.GetNextAvailableCluster(4), 9u);
  // With 9 to 60 taken, the answer is 0, so a cluster marked clAvailableFolder is not counted as
  // available and 0 means none was found.
  f.SetClusterState(61, clAvailableFolder);
  for (uint32_t c = 9; c < 61; ++c) f.SetClusterState(c, clLast);
  EXPECT_EQ(f.GetNextAvailableCluster(8), 0u);
}

TEST(FATTable, Fat12EntriesArePackedInThreeByteGroups) {
  TXBootSector bs = MakeBoot("FAT12", 1, 1, 16, 40);
  std::vector<uint8_t> image(40 * 512, 0);
  // Entries 0..5 = FF8 FFF 003 FFF 000 FF7, then 6 = 002, 7 = FF8.
  const uint8_t packed[] = {0xF8, 0xFF, 0xFF, 0x03, 0xF0, 0xFF, 0x00, 0x70, 0xFF, 0x02, 0x80, 0xFF};
  // Each three bytes hold two entries. For example, 03 F0 FF is 0xFFF003, giving entry 2 = 0x003
  // from the low 12 bits and entry 3 = 0xFFF from the high 12.
  std::memcpy(&image[512], packed, sizeof packed);
  TBytesStream s(image.data(), image.size());
  TXFAT f;
  f.BootSector = bs;
  f.LoadFromStream(s);
  EXPECT_EQ(f.Kind, fsFAT12);
  EXPECT_EQ(f.GetCluster(2), (TXClusterRecord{3, clNext}));
  EXPECT_EQ(f.GetClusterState(3), clLast);
  EXPECT_EQ(f.GetClusterState(4), clAvailable);
  EXPECT_EQ(f.GetClusterState(5), clBad);
  EXPECT_EQ(f.GetCluster(6), (TXClusterRecord{2, clNext}));
  EXPECT_EQ(f.GetClusterState(7), clLast);
}

TEST(FATTable, Fat32EntriesKeepAll32Bits) {
  TXBootSector bs = MakeBoot("FAT32", 1, 1, 0, 40);
  std::vector<uint8_t> image(40 * 512, 0);
  uint8_t* fat = &image[512];
  // 0xFFFFFFFF and 0x10000003 come back unmasked as clNext, so the top four bits are kept and are
  // not folded into an end or bad marker.
  const uint32_t values[] = {0x0FFFFFF8, 0x0FFFFFFF, 0x0FFFFFF7, 0x0FFFFFF8, 0x0FFFFFFF, 0xFFFFFFFF, 0x10000003, 4};
  for (size_t i = 0; i < std::size(values); ++i) Put32(fat + 4 * i, values[i]);
  TBytesStream s(image.data(), image.size());
  TXFAT f;
  f.BootSector = bs;
  f.LoadFromStream(s);
  EXPECT_EQ(f.GetClusterState(2), clBad);
  EXPECT_EQ(f.GetClusterState(3), clLast);
  EXPECT_EQ(f.GetClusterState(4), clLast);
  EXPECT_EQ(f.GetCluster(5), (TXClusterRecord{0xFFFFFFFF, clNext}));
  EXPECT_EQ(f.GetCluster(6), (TXClusterRecord{0x10000003, clNext}));
  EXPECT_EQ(f.GetCluster(7), (TXClusterRecord{4, clNext}));
}

TEST(FATTable, AFatCutOffByTheEndOfTheImageReadsAsFree) {
  TXBootSector bs = MakeBoot("FAT16", 1, 4, 16, 200);
  // The FAT is declared as four sectors, but only 100 bytes follow the boot sector: 50 entries of
  // 0xABAB. The missing rest must read as zero.
  std::vector<uint8_t> image(512 + 100, 0xAB);  // the FAT holds 50 entries, then the image ends
  std::memcpy(image.data(), bs.Bytes.data(), 512);
  TBytesStream s(image.data(), image.size());
  TXFAT f;
  f.BootSector = bs;
  f.LoadFromStream(s);
  ASSERT_GE(f.Count(), 2u);
  for (uint32_t c = 2; c < f.Count(); ++c) EXPECT_EQ(f.GetClusterState(c), c < 50 ? clNext : clAvailable) << c;
}

TEST(FATTable, NonsenseGeometryIsBoundedByTheReadableArea) {
  struct Case {
    const char* kind;
    uint8_t spc;
    uint32_t total;
    uint32_t fatSectors;
  } cases[] = {
      {"FAT32", 1, 0xFFFFFFFF, 0xFFFFFFFF},  // 4 billion declared clusters on a 1 MiB image
      {"FAT16", 1, 0xFFFFFFFF, 0xFFFF},
      {"FAT12", 1, 0xFFFFFFFF, 0xFFFF},
      {"FAT32", 0, 0xFFFFFFFF, 10},          // zero sectors per cluster
      {"FAT16", 128, 3, 0xFFFF},             // data area far beyond the total: negative length
  };
  // 1 MiB is 2048 sectors, which caps a loaded table at 2050 entries whatever the boot sector
  // claims.
  std::vector<uint8_t> image(1 << 20, 0x11);
  for (const Case& c : cases) {
    // MakeBoot takes a 16-bit FAT size, so FAT32 cases write their full 32-bit value afterwards.
    TXBootSector bs = MakeBoot(c.kind, c.spc, uint16_t(c.fatSectors), 512, c.total);
    if (std::strcmp(c.kind, "FAT32") == 0) Put32(&bs.Bytes[36], c.fatSectors);
    TBytesStream s(image.data(), image.size());
    TXFAT f;
    f.BootSector = bs;
    f.LoadFromStream(s);
    EXPECT_GE(f.Count(), 2u) << c.kind;
    EXPECT_LE(int64_t(f.Count()), (1 << 20) / 512 + 2) << c.kind;
    EXPECT_EQ(f.GetClusterState(0), clStart);
  }
}

TEST(FATTable, NotAFatVolumeKeepsOnlyTheReservedEntries) {
  TXBootSector bs = MakeBoot("FAT16", 4, 10, 512, 5000);
  std::memcpy(&bs.Bytes[54], "NTFS    ", 8);
  std::vector<uint8_t> image(1 << 20, 0);
  TBytesStream s(image.data(), image.size());
  TXFAT f;
  f.BootSector = bs;
  f.LoadFromStream(s);
  // A type text other than the FAT ones gives fsNone, and only the two reserved entries are
  // created.
  EXPECT_EQ(f.Kind, fsNone);
  ASSERT_EQ(f.Count(), 2u);
  EXPECT_EQ(f.GetClusterState(1), clStart);
  TXFAT copy;
  copy.Assign(f);
  EXPECT_EQ(copy.Clusters, f.Clusters);
  // Clear empties the table and also resets the boot sector, seen through its sectors-per-cluster
  // byte.
  f.Clear();
  EXPECT_EQ(f.Count(), 0u);
  EXPECT_EQ(f.BootSector.Bytes[13], 0);
}

TEST(FATDirEntry, CharacterSets) {
  for (int b = 0; b < 256; ++b) {
    // Excluded are control bytes, the quote, star, plus, comma, dot, slash, 0x3A–0x3F, brackets
    // and backslash, backquote, lower-case letters, bar and 0x7F. Bytes from 0x80 up are allowed.
    bool name = (b >= 0x20 && b <= 0x21) || (b >= 0x23 && b <= 0x29) || b == 0x2D || (b >= 0x30 && b <= 0x39) ||
                (b >= 0x40 && b <= 0x5A) || b == 0x5E || b == 0x5F || b == 0x7B || b == 0x7D || b == 0x7E || b >= 0x80;
    EXPECT_EQ(IsNameChar(uint8_t(b)), name) << b;
    // A first byte may also be 0 (end of directory), 5 or a dot.
    EXPECT_EQ(IsFirstNameChar(uint8_t(b)), name || b == 0 || b == 5 || b == 0x2E) << b;
  }
}

TEST(FATDirEntry, Plausibility) {
  struct Case {
    TXDirEntry e;
    bool plausible;
    const char* what;
  } cases[] = {
      {Entry(".          ", 0x10), true, "dot"},
      {Entry("..         ", 0x10), true, "dot dot"},
      {Entry(".          ", 0x30), false, "dot with archive bit"},
      {Entry(".          ", 0x10, 512), false, "dot with a size"},
      {Entry(". X        ", 0x10), false, "dot with a name"},
      {Entry("img_0001jpg", 0x20, 100, 5), false, "lower case"},
      {Entry("IMG_0001JPG", 0x20, 100, 5), true, "camera file"},
      {Entry("\xE5MG_0001JPG", 0x20, 100, 5), true, "deleted file"},
      {Entry("IMG_0001JPG", 0x40, 100, 5), false, "attribute above 0x3F"},
      {Entry("IMG*0001JPG", 0x20, 100, 5), false, "star in name"},
      {Entry("DCIM       ", 0x10, 1000, 5), false, "folder with odd size"},
      {Entry("DCIM       ", 0x10, 1024, 5), true, "folder with sector-multiple size"},
      {TXDirEntry(), true, "all zero"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.e.IsPlausible(), c.plausible) << c.what;

  TXDirEntry junkAfterEnd;
  // A zero first byte marks the end, but any non-zero byte after it makes the entry implausible.
  junkAfterEnd.Bytes[5] = 1;
  EXPECT_FALSE(junkAfterEnd.IsPlausible());
  EXPECT_TRUE(junkAfterEnd.IsEndMarker());

  TXDirEntry tenths = Entry("IMG_0001JPG", 0x20, 100, 5);
  // Byte 13 holds tenths of a second in hundredths, so 0–199 are valid and 200 is not.
  tenths.Bytes[13] = 199;
  EXPECT_TRUE(tenths.IsPlausible());
  tenths.Bytes[13] = 200;
  EXPECT_FALSE(tenths.IsPlausible());

  // Attribute 0x0F is a long-name entry; its byte 12 and its cluster field at 26 must stay zero to
  // be plausible.
  TXDirEntry lfn = Entry("AB\0C\0D\0E\0F\0", 0x0F);
  EXPECT_TRUE(lfn.IsLongName());
  EXPECT_TRUE(lfn.IsPlausible());
  lfn.Bytes[12] = 1;
  EXPECT_FALSE(lfn.IsPlausible());
  lfn.Bytes[12] = 0;
  lfn.Bytes[26] = 3;
  EXPECT_FALSE(lfn.IsPlausible());
}

TEST(FATDirEntry, Classification) {
  TXDirEntry file = Entry("DSC01234JPG", 0x20, 10000, 0x00030005);
  EXPECT_TRUE(file.IsFile());
  EXPECT_FALSE(file.IsSubDirectory());
  // The true form joins the high word at 20 with the low word; the false form, used for FAT12 and
  // FAT16, reads the low word only.
  EXPECT_EQ(file.FirstCluster(true), 0x00030005u);
  EXPECT_EQ(file.FirstCluster(false), 5u);

  // Zero-size entries and long-name entries with a size are not counted as files.
  EXPECT_FALSE(Entry("EMPTY   TXT", 0x20, 0, 5).IsFile());
  EXPECT_TRUE(Entry("\xE5SC01234JPG", 0x20, 1, 5).IsDeleted());
  EXPECT_TRUE(Entry("DCIM       ", 0x10).IsSubDirectory());
  EXPECT_FALSE(Entry("DCIM       ", 0x10).IsFile());
  EXPECT_FALSE(Entry("..         ", 0x10).IsSubDirectory());
  EXPECT_TRUE(Entry("AB\0C\0D\0E\0F\0", 0x0F).IsLongName());
  EXPECT_FALSE(Entry("AB\0C\0D\0E\0F\0", 0x0F, 100).IsFile());
  EXPECT_TRUE(Entry("CARD       ", 0x08).HasAttribute(TXDirEntry::faVolumeLabel));
  EXPECT_FALSE(Entry("CARD       ", 0xC8).HasAttribute(0xC0));  // bits 6 and 7 are not attributes
}

TEST(FATDirEntry, DosDatesBecomeDayNumbers) {
  // 2023-05-17 14:30:22: date = (43 << 9) | (5 << 5) | 17, time = (14 << 11) | (30 << 5) | 11.
  double expectDate = 0;
  ASSERT_TRUE(EncodeDate(2023, 5, 17, expectDate));
  EXPECT_EQ(expectDate, 45063);  // days since 1899-12-30
  EXPECT_DOUBLE_EQ(DosDateTimeToDateTime((43 << 9) | (5 << 5) | 17, (14 << 11) | (30 << 5) | 11),
                   45063 + (14 * 3600 + 30 * 60 + 22) / 86400.0);
  EXPECT_EQ(DosDateTimeToDateTime((0 << 9) | (1 << 5) | 1, 0), 29221);  // 1980-01-01
  // Invalid fields give 0 rather than a clamped date: month 0 or 13, February 29 in a non-leap
  // year, hour 24, or a seconds field of 30 (it counts in two-second steps).
  EXPECT_EQ(DosDateTimeToDateTime(0, 0), 0);                            // month 0
  EXPECT_EQ(DosDateTimeToDateTime((20 << 9) | (13 << 5) | 1, 0), 0);    // month 13
  EXPECT_EQ(DosDateTimeToDateTime((21 << 9) | (2 << 5) | 29, 0), 0);    // 2001-02-29
  EXPECT_NE(DosDateTimeToDateTime((20 << 9) | (2 << 5) | 29, 0), 0);    // 2000-02-29
  EXPECT_EQ(DosDateTimeToDateTime((20 << 9) | (1 << 5) | 1, 24 << 11), 0);
  EXPECT_EQ(DosDateTimeToDateTime((20 << 9) | (1 << 5) | 1, 30), 0);   // 60 seconds

  TXDirEntry e = Entry("DSC01234JPG", 0x20, 1, 5);
  // Creation uses date 16 and time 14, modification date 24 and time 22, access only date 18. Each
  // is one day apart here, and creation adds 14 hours.
  Put16(&e.Bytes[16], (43 << 9) | (5 << 5) | 17);
  Put16(&e.Bytes[14], 14 << 11);
  Put16(&e.Bytes[24], (43 << 9) | (5 << 5) | 18);
  Put16(&e.Bytes[22], 0);
  Put16(&e.Bytes[18], (43 << 9) | (5 << 5) | 19);
  EXPECT_DOUBLE_EQ(e.Created(), 45063 + 14 / 24.0);
  EXPECT_EQ(e.Modified(), 45064);
  EXPECT_EQ(e.Accessed(), 45065);
  // Once the attribute makes the entry a long-name one, its timestamps read as 0.
  e.Bytes[11] = 0x0F;
  EXPECT_EQ(e.Created(), 0);
}

// The reader against the real mkfs.fat: kind, geometry and the chain mcopy wrote.
TEST(FATRealCard, ChainsOfFilesWrittenByMtools) {
  if (!QuTest::CardToolsPresent()) GTEST_SKIP() << "mkfs.fat/mtools not installed";
  struct Case {
    int bits;
    int kib;
    int spc;
  } cases[] = {{16, 32 * 1024, 4}, {32, 40 * 1024, 1}, {12, 1440, 1}};
  for (const Case& c : cases) {
    QuTest::TCard card = QuTest::TCard::Format("c", c.kib, c.bits, c.spc);
    QuTest::TBytes a = QuTest::RandomBytes(5000, 1), b = QuTest::RandomBytes(3000, 2);
    card.Put("A.BIN", a);
    card.Put("B.BIN", b);
    TFileStream s(card.Path(), XPlatform::fmOpenRead);
    TXFAT f;
    // The boot sector is filled from the card's first 512 bytes before LoadFromStream, which takes
    // its geometry from it.
    s.ReadBuffer(f.BootSector.Bytes.data(), 512);
    f.LoadFromStream(s);
    EXPECT_EQ(f.Kind, c.bits == 12 ? fsFAT12 : c.bits == 16 ? fsFAT16 : fsFAT32);
    // A real card fits inside its image, so the readable-area cap never cuts its table.
    EXPECT_EQ(int64_t(f.Count()), f.BootSector.ClusterTableLength()) << "a real volume is never capped";
    // Find A.BIN in the root (FAT32: cluster 2 holds the root) and follow its chain.
    std::vector<uint8_t> root(512);
    s.SetPosition(c.bits == 32 ? f.ClusterOffset(2) : f.RootDirOffset());
    s.ReadBuffer(root.data(), 512);
    const TXDirEntry* found = nullptr;
    // Sixteen entries fill the one 512-byte sector read, which is enough for the two files.
    for (int i = 0; i < 16; ++i) {
      auto* e = reinterpret_cast<const TXDirEntry*>(&root[32 * i]);
      if (std::memcmp(e->Bytes.data(), "A       BIN", 11) == 0) found = e;
    }
    ASSERT_TRUE(found) << c.bits;
    EXPECT_TRUE(found->IsFile());
    EXPECT_GT(found->Modified(), 40000);
    QuTest::TBytes got;
    // GetNextCluster returns 0 at a chain's last cluster, which ends the walk.
    for (uint32_t cl = found->FirstCluster(c.bits == 32); cl != 0; cl = f.GetNextCluster(cl)) {
      std::vector<uint8_t> buf(size_t(f.ClusterBytes()));
      s.SetPosition(f.ClusterOffset(cl));
      s.ReadBuffer(buf.data(), int64_t(buf.size()));
      got.insert(got.end(), buf.begin(), buf.end());
      // Stops a looping chain; A.BIN is only 5000 bytes.
      if (got.size() > 100000) break;
    }
    // The last cluster is read whole, so the padding past the file's size is dropped before
    // comparing.
    got.resize(a.size());
    EXPECT_EQ(got, a) << c.bits;
  }
}
