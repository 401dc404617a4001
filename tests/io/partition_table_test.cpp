// Partition tables built byte by byte: what a damaged or hostile table gives, and a FAT volume
// that is no table at all.
#include "io/partition_table.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "../fixtures/cards/tiny_fat.h"

using namespace XCore;

namespace {

struct TDisk {
  std::vector<uint8_t> Bytes = std::vector<uint8_t>(4096 * 512, 0);
  void Put32(size_t o, uint32_t v) {
    for (int i = 0; i < 4; ++i) Bytes[o + size_t(i)] = uint8_t(v >> (8 * i));
  }
  // Entry i of the boot record at sector lba.
  void Entry(uint32_t lba, int i, uint8_t type, uint32_t start, uint32_t count, uint8_t status = 0) {
    const size_t o = size_t(lba) * 512 + 446 + 16 * size_t(i);
    Bytes[o] = status;
    Bytes[o + 4] = type;
    Put32(o + 8, start);
    Put32(o + 12, count);
    Bytes[size_t(lba) * 512 + 510] = 0x55;
    Bytes[size_t(lba) * 512 + 511] = 0xAA;
  }
  // A FAT16 boot sector at sector lba.
  void Volume(uint32_t lba) {
    QuTest::TTinyFat fat(false);
    std::memcpy(&Bytes[size_t(lba) * 512], fat.Image.data(), 512);
  }
  TXPartitionTable Read(int sectorBytes = 0) {
    XPlatform::TBytesStream s(Bytes.data(), Bytes.size());
    return XReadPartitionTable(s, int64_t(Bytes.size()), sectorBytes);
  }
};

std::vector<int> Indexes(const TXPartitionTable& t) {
  std::vector<int> r;
  for (const TXPartition& p : t.Partitions) r.push_back(p.Index);
  return r;
}

}  // namespace

TEST(PartitionTable, PrimaryAndLogicalPartitionsWithTheirFileSystems) {
  TDisk d;
  d.Entry(0, 0, 0x0E, 64, 512);
  d.Volume(64);
  d.Entry(0, 1, 0x05, 1024, 2048);  // extended: two logical partitions
  d.Entry(1024, 0, 0x06, 32, 256);
  d.Volume(1024 + 32);
  d.Entry(1024, 1, 0x05, 512, 600);
  d.Entry(1536, 0, 0x83, 32, 256);
  d.Entry(0, 2, 0x07, 3072, 512);  // exFAT
  std::memcpy(&d.Bytes[3072 * 512 + 3], "EXFAT   ", 8);
  const TXPartitionTable t = d.Read();
  EXPECT_EQ(t.Scheme, TXPartitionScheme::MBR);
  EXPECT_EQ(Indexes(t), (std::vector<int>{1, 5, 6, 3}));
  EXPECT_EQ(t.Partitions[0].Start, 64 * 512);
  EXPECT_EQ(t.Partitions[0].FileSystem, "FAT16");
  EXPECT_EQ(t.Partitions[1].Start, (1024 + 32) * 512);
  EXPECT_EQ(t.Partitions[2].FileSystem, "");
  EXPECT_EQ(t.Partitions[3].FileSystem, "exFAT");
  EXPECT_EQ(t.Partitions[1].FileSystem, "FAT16");
}

TEST(PartitionTable, DamagedTablesGiveWhatCanBeRead) {
  {
    TDisk d;  // primary entries off the disk, overlapping and too long
    d.Entry(0, 0, 0x05, 1024, 2048);
    d.Entry(1024, 0, 0x06, 32, 256);
    d.Entry(0, 1, 0x0C, 5000, 100);         // starts beyond the end
    d.Entry(0, 2, 0x0C, 1024 + 40, 4000);  // overlaps the logical partition
    d.Entry(0, 3, 0x0C, 3000, 1u << 31);   // runs past the end: cut there
    const TXPartitionTable t = d.Read();
    EXPECT_EQ(Indexes(t), (std::vector<int>{5, 4}));
    EXPECT_EQ(t.Partitions[1].Size, (4096 - 3000) * 512);
  }
  {
    TDisk d;  // an extended chain whose second record links to itself
    d.Entry(0, 0, 0x05, 1024, 2048);
    d.Entry(1024, 0, 0x06, 32, 256);
    d.Entry(1024, 1, 0x05, 512, 600);
    d.Entry(1536, 0, 0x06, 32, 256);
    d.Entry(1536, 1, 0x05, 512, 600);
    EXPECT_EQ(Indexes(d.Read()), (std::vector<int>{5, 6}));
  }
  {
    TDisk d;  // a GPT whose header claims millions of huge entries
    d.Entry(0, 0, 0xEE, 1, 4095);
    std::memcpy(&d.Bytes[512], "EFI PART", 8);
    d.Put32(512 + 72, 2);
    d.Put32(512 + 80, 0xFFFFFFFF);
    d.Put32(512 + 84, 128);
    const TXPartitionTable t = d.Read();
    EXPECT_EQ(t.Scheme, TXPartitionScheme::GPT);
    EXPECT_TRUE(t.Partitions.empty());
  }
}

TEST(PartitionTable, VolumesAndOtherSectorsAreNoTable) {
  TDisk volume;
  volume.Volume(0);
  EXPECT_EQ(volume.Read().Scheme, TXPartitionScheme::None);
  TDisk badStatus;
  badStatus.Entry(0, 0, 0x0C, 64, 512, 0x12);
  EXPECT_EQ(badStatus.Read().Scheme, TXPartitionScheme::None);
  TDisk noSignature;
  noSignature.Entry(0, 0, 0x0C, 64, 512);
  noSignature.Bytes[510] = 0;
  EXPECT_EQ(noSignature.Read().Scheme, TXPartitionScheme::None);
  TDisk empty;
  empty.Entry(0, 0, 0, 0, 0);
  EXPECT_EQ(empty.Read().Scheme, TXPartitionScheme::None);
}

// Cards with 4 KiB logical sectors count their tables in those: an image's unit is the one at
// which the partition holds a volume (or its GPT header lies); a device says its own.
TEST(PartitionTable, TablesInFourKiBSectors) {
  TDisk mbr;
  mbr.Entry(0, 0, 0x0C, 64, 128);  // 4 KiB units: from byte 262,144
  mbr.Volume(64 * 8);
  TXPartitionTable t = mbr.Read();
  ASSERT_EQ(t.Partitions.size(), 1u);
  EXPECT_EQ(t.SectorBytes, 4096);
  EXPECT_EQ(t.Partitions[0].Start, 64 * 4096);
  EXPECT_EQ(t.Partitions[0].Size, 128 * 4096);
  EXPECT_EQ(t.Partitions[0].FileSystem, "FAT16");
  t = mbr.Read(512);  // a device of 512-byte sectors: no volume where its table points
  ASSERT_EQ(t.Partitions.size(), 1u);
  EXPECT_EQ(t.Partitions[0].Start, 64 * 512);
  EXPECT_EQ(t.Partitions[0].FileSystem, "");

  TDisk gpt;
  gpt.Entry(0, 0, 0xEE, 1, 511);
  std::memcpy(&gpt.Bytes[4096], "EFI PART", 8);
  gpt.Put32(4096 + 72, 2);  // entries at sector 2: byte 8,192
  gpt.Put32(4096 + 80, 4);
  gpt.Put32(4096 + 84, 128);
  std::memcpy(&gpt.Bytes[8192], "\xA2\xA0\xD0\xEB\xE5\xB9\x33\x44\x87\xC0\x68\xB6\xB7\x26\x99\xC7", 16);
  gpt.Put32(8192 + 32, 64);
  gpt.Put32(8192 + 40, 191);
  gpt.Volume(64 * 8);
  for (int unit : {0, 4096}) {
    t = gpt.Read(unit);
    EXPECT_EQ(t.Scheme, TXPartitionScheme::GPT);
    ASSERT_EQ(t.Partitions.size(), 1u) << unit;
    EXPECT_EQ(t.Partitions[0].Start, 64 * 4096);
    EXPECT_EQ(t.Partitions[0].TypeName, "Microsoft basic data");
    EXPECT_EQ(t.Partitions[0].FileSystem, "FAT16");
  }
}
