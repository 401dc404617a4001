/*
 * Checks that file-system detection from a volume's first 512-byte sector names the type from its
 * text and, separately, judges whether the layout fields hold together. Two builders write
 * little-endian fields into a zeroed sector that ends in the 0x55 0xAA signature. A table of cases
 * runs each sector through XDetectFileSystem and compares the name, layout, soundness and FAT
 * verdicts. A labelled FAT16 sector also checks the volume name.
 */
#include "io/file_system_detection.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>

using namespace XCore;

namespace {

using TSector = std::array<uint8_t, 512>;

// Little-endian: Put32(p, 0x12345678) stores 78 56 34 12, and Put16 does the same for two bytes.
void Put16(uint8_t* p, uint16_t v) { p[0] = uint8_t(v); p[1] = uint8_t(v >> 8); }
void Put32(uint8_t* p, uint32_t v) { for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i)); }

// A FAT boot sector: 512-byte sectors, 1 reserved sector, 2 FATs; typeText ("FAT16   ") at 54,
// or at 82 when fat32; "" leaves the type text blank.
TSector Fat(const char* typeText, bool fat32, uint8_t spc, uint32_t fatSectors, uint16_t rootEntries, uint32_t total) {
  TSector s{};
  Put16(&s[11], 512);
  s[13] = spc;
  Put16(&s[14], 1);
  s[16] = 2;
  Put16(&s[17], rootEntries);
  // FAT32 keeps its FAT size as 32 bits at 36, which leaves the 16-bit field at 22 zero.
  if (fat32) Put32(&s[36], fatSectors);
  else Put16(&s[22], uint16_t(fatSectors));
  if (*typeText) std::memcpy(&s[fat32 ? 82 : 54], typeText, 8);
  // A total under 65536 fits the 16-bit field at 19; a larger one, such as 4000000, goes to the
  // 32-bit field at 32, and 19 stays zero.
  if (total < 65536) Put16(&s[19], uint16_t(total));
  else Put32(&s[32], total);
  s[510] = 0x55;
  s[511] = 0xAA;
  return s;
}

TSector Named(const char* oem8, uint8_t at11, uint8_t at13, uint8_t at108 = 0, uint8_t at109 = 0) {
  TSector s{};
  std::memcpy(&s[3], oem8, 8);
  // at11 only picks between 0 and 512, so the exFAT cases keep byte 11 zero.
  Put16(&s[11], at11 == 0 ? 0 : 512);
  s[13] = at13;
  s[108] = at108;
  s[109] = at109;
  s[510] = 0x55;
  s[511] = 0xAA;
  return s;
}

}  // namespace

TEST(FileSystemDetection, NamesLayoutsAndDamageFromTheFirstSector) {
  TSector labelled = Fat("FAT16   ", false, 4, 245, 512, 62720);
  // 0x29 at 0x26 marks the extended boot record, so the 11-byte label at 0x2B counts and comes
  // back without its trailing spaces.
  labelled[0x26] = 0x29;
  std::memcpy(&labelled[0x2B], "HOLIDAY    ", 11);
  struct Case {
    const char* What;
    TSector Sector;
    TXFileSystemId Named;
    std::string Layout;
    bool SoundFat, DamagedFat;
  } cases[] = {
      {"FAT16", labelled, TXFileSystemId::FAT16, "FAT16", true, false},
      {"FAT32", Fat("FAT32   ", true, 8, 4000, 0, 4000000), TXFileSystemId::FAT32, "FAT32", true, false},
      {"FAT12 is named but not read", Fat("FAT12   ", false, 1, 1, 16, 40), TXFileSystemId::FAT12, "FAT12", false, false},
      {"FAT16 text over a zero cluster size", Fat("FAT16   ", false, 0, 245, 512, 62720), TXFileSystemId::FAT16, "",
       false, true},
      {"FAT32 text over FATs too small", Fat("FAT32   ", true, 8, 10, 0, 4000000), TXFileSystemId::FAT32, "", false,
       true},
      {"a FAT layout without type text", Fat("", false, 4, 245, 512, 62720), TXFileSystemId::None, "FAT16", false,
       false},
      {"exFAT", Named("EXFAT   ", 0, 0, 9, 3), TXFileSystemId::ExFAT, "exFAT", false, false},
      {"exFAT with a nonsense sector size", Named("EXFAT   ", 0, 0, 14, 3), TXFileSystemId::ExFAT, "", false, false},
      {"NTFS", Named("NTFS    ", 1, 8), TXFileSystemId::NTFS, "NTFS", false, false},
      {"zeros", TSector{}, TXFileSystemId::None, "", false, false},
  };
  for (const Case& c : cases) {
    const TXDetectedFileSystem d = XDetectFileSystem(c.Sector.data());
    EXPECT_EQ(d.Named, c.Named) << c.What;
    EXPECT_EQ(d.LayoutName(), c.Layout) << c.What;
    // Sound holds exactly when a layout is named, so an empty Layout stands for a layout that did
    // not hold together.
    EXPECT_EQ(d.Sound, !c.Layout.empty()) << c.What;
    EXPECT_EQ(d.IsSoundFAT(), c.SoundFat) << c.What;
    // Only type text saying FAT over a layout that fails is damaged; blank text over a good FAT16
    // layout is neither sound nor damaged.
    EXPECT_EQ(d.IsDamagedFAT(), c.DamagedFat) << c.What;
  }
  EXPECT_EQ(XDetectFileSystem(labelled.data()).Geometry.VolumeName, "HOLIDAY");
  EXPECT_STREQ(XFileSystemName(TXFileSystemId::ExFAT), "exFAT");
  EXPECT_STREQ(XFileSystemName(TXFileSystemId::None), "");
}
