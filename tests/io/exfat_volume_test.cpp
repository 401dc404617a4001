// The exFAT reader on cards made with mkfs.exfat and written through exfat-fuse, and on hand-made
// entry sets and tables for what the tools never write.
#include "io/exfat_volume.h"

#include <gtest/gtest.h>

#include <cstring>

#include "../fixtures/cards/exfat_card.h"
#include "../fixtures/cards/exfat_sets.h"
#include "io/exfat_entries.h"

using namespace XCore;
using QuTest::TBytes;
using QuTest::TExFatCard;

namespace {

class ExFatCard : public ::testing::Test {
protected:
  void SetUp() override {
    const std::string missing = QuTest::ExFatToolsMissing();
    if (!missing.empty()) GTEST_SKIP() << missing;
  }
};

TBytes ClusterBytes(const TXExFat& fs, const TBytes& image, uint32_t first, uint64_t bytes, bool noFatChain) {
  std::vector<uint32_t> clusters;
  EXPECT_EQ(fs.Clusters(first, bytes, noFatChain, clusters), bytes);
  TBytes data;
  for (uint32_t c : clusters) {
    const int64_t at = fs.ClusterOffset(c), n = std::min<int64_t>(fs.ClusterBytes(), int64_t(bytes - data.size()));
    data.insert(data.end(), image.begin() + at, image.begin() + at + n);
  }
  return data;
}

TXExFatDirectory ReadDirectory(const TXExFat& fs, const TBytes& image, uint32_t first, uint64_t bytes, bool noFatChain) {
  const TBytes data = ClusterBytes(fs, image, first, bytes, noFatChain);
  TXExFatDirectory dir;
  XParseExFatDirectory(data.data(), data.size(), dir);
  return dir;
}

const TXExFatEntrySet* FindSet(const TXExFatDirectory& dir, const std::u16string& name) {
  for (const auto& s : dir.Sets)
    if (s.Name == name) return &s;
  return nullptr;
}

TBytes FileBytes(const TXExFat& fs, const TBytes& image, const TXExFatEntrySet& set) {
  return ClusterBytes(fs, image, set.FirstCluster, set.DataLength, set.NoFatChain());
}

}  // namespace

// A card as a phone writes it: long Unicode names in nested folders. The reader's geometry, label,
// up-case table (through the names' hashes), bitmap and chains must agree with what was written.
TEST_F(ExFatCard, ReadsGeometryLabelBitmapAndNamesOfARealCard) {
  TExFatCard card = TExFatCard::Format("phone", 64, 4096);
  const std::u16string longName = u"Sommerfest am See \u00e4\u00f6\u00fc \u6771\u4eac 2024-07-14 (Kopie).jpg";
  const TBytes photo = QuTest::RandomBytes(150000, 3), note = QuTest::RandomBytes(3000, 4);
  {
    auto m = card.Mount();
    m.MkDir("DCIM/Camera");
    m.Put("DCIM/Camera/" + XUtf16ToUtf8(longName), photo);
    m.Put("note.txt", note);
  }
  ASSERT_TRUE(card.Clean());
  const TBytes image = card.Bytes();
  XPlatform::TFileStream stream(card.Path(), XPlatform::fmOpenRead);
  TXExFat fs;
  ASSERT_EQ(fs.Load(stream), TXExFatLoad::Ok);
  EXPECT_FALSE(fs.BackupBootUsed);
  EXPECT_EQ(fs.ClusterBytes(), 4096);
  EXPECT_EQ(fs.Count(), fs.BootSector.ClusterCount() + 2);
  EXPECT_EQ(fs.VolumeLabel, u"QUTEST");
  ASSERT_EQ(fs.UpCaseTable.size(), 65536u);
  EXPECT_EQ(fs.UpCase(u'a'), u'A');
  EXPECT_EQ(fs.UpCase(u'\u00e4'), u'\u00c4');

  // The root's size is its chain's: one cluster here.
  TXExFatDirectory root = ReadDirectory(fs, image, fs.BootSector.RootCluster(), 4096, false);
  EXPECT_TRUE(root.EndFound);
  EXPECT_EQ(root.UnknownTypes + root.OrphanEntries, 0u);
  const TXExFatEntrySet* dcim = FindSet(root, u"DCIM");
  const TXExFatEntrySet* noteSet = FindSet(root, u"note.txt");
  ASSERT_TRUE(dcim && noteSet);
  EXPECT_TRUE(dcim->IsDirectory());
  EXPECT_EQ(FileBytes(fs, image, *noteSet), note);

  TXExFatDirectory dcimDir = ReadDirectory(fs, image, dcim->FirstCluster, dcim->DataLength, dcim->NoFatChain());
  const TXExFatEntrySet* camera = FindSet(dcimDir, u"Camera");
  ASSERT_TRUE(camera);
  TXExFatDirectory folder = ReadDirectory(fs, image, camera->FirstCluster, camera->DataLength, camera->NoFatChain());
  const TXExFatEntrySet* set = FindSet(folder, longName);
  ASSERT_TRUE(set);
  EXPECT_FALSE(set->Deleted);
  EXPECT_EQ(set->DataLength, photo.size());
  EXPECT_EQ(set->ContentLength(), photo.size());
  EXPECT_EQ(set->NameHash, fs.NameHash(longName));
  EXPECT_EQ(set->NameUtf8(), XUtf16ToUtf8(longName));
  EXPECT_GT(set->Modified.LocalDateTime(), 45000);  // after 2023
  EXPECT_EQ(FileBytes(fs, image, *set), photo);
  for (uint32_t c = set->FirstCluster; c < set->FirstCluster + photo.size() / 4096; ++c) EXPECT_FALSE(fs.IsFree(c)) << c;
  EXPECT_TRUE(fs.IsFree(fs.Count() - 1));
}

// The main boot region checks its checksum sector; a damaged one gives way to the backup, two
// damaged ones to "not exFAT". A FAT32 card is not exFAT either.
TEST_F(ExFatCard, BackupBootRegionWhenTheMainOneIsDamaged) {
  struct Case {
    const char* what;
    int64_t offset;
    bool backupToo;
    TXExFatLoad want;
    bool backup;
  } cases[] = {
      {"intact", -1, false, TXExFatLoad::Ok, false},
      {"extended boot sector changed", 512 + 100, false, TXExFatLoad::Ok, true},
      {"checksum sector changed", 11 * 512 + 8, false, TXExFatLoad::Ok, true},
      {"signature text gone", 3, false, TXExFatLoad::Ok, true},
      {"percent in use changed (not checksummed)", 112, false, TXExFatLoad::Ok, false},
      {"both regions damaged", 512 + 100, true, TXExFatLoad::NotExFat, false},
  };
  TExFatCard card = TExFatCard::Format("boot", 16, 4096);
  const TBytes original = card.Bytes();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    card.Patch(0, TBytes(original.begin(), original.begin() + 24 * 512));
    if (c.offset >= 0) card.Patch(c.offset, {uint8_t(original[size_t(c.offset)] ^ 0x5A)});
    if (c.backupToo) card.Patch(12 * 512 + c.offset, {uint8_t(original[size_t(12 * 512 + c.offset)] ^ 0x5A)});
    XPlatform::TFileStream stream(card.Path(), XPlatform::fmOpenRead);
    TXExFat fs;
    EXPECT_EQ(fs.Load(stream), c.want);
    EXPECT_EQ(fs.BackupBootUsed, c.backup);
    if (c.want == TXExFatLoad::Ok) {
      EXPECT_EQ(fs.ClusterBytes(), 4096);
    }
  }
  QuTest::TCard fat = QuTest::TCard::Format("fat", 32 * 1024, 32, 8);
  XPlatform::TFileStream stream(fat.Path(), XPlatform::fmOpenRead);
  TXExFat fs;
  EXPECT_EQ(fs.Load(stream), TXExFatLoad::NotExFat);
}

TEST(ExFatEntrySet, WholeSetsParseAndDamagedOnesDoNot) {
  QuTest::TSetFields fields;
  fields.Name = u"A photo with a name longer than fifteen letters.JPG";  // four name entries
  const std::vector<uint8_t> good = QuTest::MakeSet(fields);
  ASSERT_EQ(good.size(), 6u * 32);
  TXExFatEntrySet set;
  EXPECT_EQ(XParseExFatEntrySet(good.data(), 6, set), 6u);
  EXPECT_EQ(set.Name, fields.Name);
  EXPECT_FALSE(set.Deleted);
  EXPECT_TRUE(set.NoFatChain());
  EXPECT_EQ(set.DataLength, 1000u);

  fields.Deleted = true;
  const std::vector<uint8_t> deleted = QuTest::MakeSet(fields);
  EXPECT_EQ(deleted[0], 0x05);
  EXPECT_EQ(deleted[32], 0x40);
  EXPECT_EQ(deleted[64], 0x41);
  EXPECT_EQ(XParseExFatEntrySet(deleted.data(), 6, set), 6u);
  EXPECT_TRUE(set.Deleted);
  EXPECT_EQ(set.Name, fields.Name);

  struct Case {
    const char* what;
    size_t offset;
    uint8_t value;
    size_t available;
  } bad[] = {
      {"a name byte changed", 64 + 10, 'X', 6},
      {"checksum changed", 2, 0x00, 6},
      {"count beyond the bytes", 1, 9, 6},
      {"set cut short", 1, 5, 5},
      {"too few name entries for the name", 1, 3, 6},
      {"count below two", 1, 1, 6},
      {"stream entry missing", 32, 0xC1, 6},
      {"a name entry deleted in a live set", 96, 0x41, 6},
      {"name length 0", 32 + 3, 0, 6},
  };
  for (const Case& c : bad) {
    std::vector<uint8_t> b = good;
    b[c.offset] = c.value;
    // Keep the checksum right where the change is not about it, so the structure test decides.
    if (c.offset != 2 && c.offset != 64 + 10 && c.offset != 1)
      QuTest::PutLE(&b[2], XExFatSetChecksum(b.data(), 6, false), 2);
    EXPECT_EQ(XParseExFatEntrySet(b.data(), c.available, set), 0u) << c.what;
  }
}

// A newer, shorter set written over an older deleted one leaves orphan entries; the walk skips
// them and still finds the sets after, and stops at the end marker.
TEST(ExFatEntrySet, DirectoryWalkSkipsOrphansAndStopsAtTheEnd) {
  QuTest::TSetFields old;
  old.Name = u"An old deleted video recording.MP4";  // three name entries: five entries
  old.Deleted = true;
  QuTest::TSetFields fresh;
  fresh.Name = u"new.jpg";  // three entries
  QuTest::TSetFields after;
  after.Name = u"after.jpg";
  std::vector<uint8_t> dir = QuTest::MakeSet(old);
  const std::vector<uint8_t> f = QuTest::MakeSet(fresh);
  std::copy(f.begin(), f.end(), dir.begin());
  const std::vector<uint8_t> a = QuTest::MakeSet(after);
  dir.insert(dir.end(), a.begin(), a.end());
  dir.resize(dir.size() + 64, 0);                 // end of directory
  const std::vector<uint8_t> beyond = QuTest::MakeSet(after);
  dir.insert(dir.end(), beyond.begin(), beyond.end());

  TXExFatDirectory d;
  XParseExFatDirectory(dir.data(), dir.size(), d);
  ASSERT_EQ(d.Sets.size(), 2u);
  EXPECT_EQ(d.Sets[0].Name, u"new.jpg");
  EXPECT_EQ(d.Sets[1].Name, u"after.jpg");
  EXPECT_EQ(d.OrphanEntries, 2u);
  EXPECT_EQ(d.UnknownTypes, 0u);
  EXPECT_TRUE(d.EndFound);
  EXPECT_EQ(d.Slots, 8u);
}

TEST(ExFatEntrySet, TimestampsWithTenMillisecondsAndUtcOffsets) {
  struct Case {
    uint8_t tenMs, utc;
    double extraSeconds;
    bool offsetValid;
    int minutes;
  } cases[] = {
      {0, 0x00, 0, false, 0},
      {150, 0x80 | 8, 1.5, true, 120},        // +02:00
      {199, 0x80 | 0x6C, 1.99, true, -300},   // -05:00 (seven-bit two's complement)
      {250, 0x80, 0, true, 0},                // out-of-range 10-ms part ignored
  };
  QuTest::TSetFields fields;
  const double base = DosDateTimeToDateTime(uint16_t(fields.Modified >> 16), uint16_t(fields.Modified));
  ASSERT_GT(base, 0);
  for (const Case& c : cases) {
    TXExFatTime t{fields.Modified, c.tenMs, c.utc};
    EXPECT_NEAR((t.LocalDateTime() - base) * 86400, c.extraSeconds, 1e-4) << int(c.tenMs);
    int minutes = 12345;
    EXPECT_EQ(t.UtcOffsetMinutes(minutes), c.offsetValid);
    if (c.offsetValid) {
      EXPECT_EQ(minutes, c.minutes);
    }
  }
  EXPECT_EQ((TXExFatTime{0x01E10000u, 0, 0}).LocalDateTime(), 0);  // month 15
}

TEST(ExFatEntrySet, NamesDecodeSurrogatePairsAndReplaceBrokenOnes) {
  EXPECT_EQ(XUtf16ToUtf8(u"caf\u00e9"), "caf\xc3\xa9");
  EXPECT_EQ(XUtf16ToUtf8(u"\U0001F600.jpg"), "\xf0\x9f\x98\x80.jpg");
  EXPECT_EQ(XUtf16ToUtf8(std::u16string{0xD800, u'a'}), "\xef\xbf\xbd" "a");
}

// Hostile tables: a FAT chain that loops ends before it comes back; a run past the
// last cluster stops there; an up-case table mapping too many units is refused.
TEST(ExFatVolume, ChainsAndTablesStayBounded) {
  TXExFat fs;
  QuTest::PutLE(&fs.BootSector.Bytes[88], 100, 4);  // heap at sector 100
  fs.BootSector.Bytes[108] = 9;
  fs.BootSector.Bytes[109] = 0;  // 512-byte clusters
  fs.Fat.assign(10, 0);
  fs.Fat[2] = 3;
  fs.Fat[3] = 4;
  fs.Fat[4] = 2;  // loops
  std::vector<uint32_t> clusters;
  EXPECT_EQ(fs.Clusters(2, 1ull << 40, false, clusters), 3u * 512);
  EXPECT_EQ(clusters, (std::vector<uint32_t>{2, 3, 4}));  // ends where it comes back
  fs.Fat[4] = 0xFFFFFFFF;
  EXPECT_EQ(fs.Clusters(2, 1ull << 40, false, clusters), 3u * 512);
  EXPECT_EQ(clusters, (std::vector<uint32_t>{2, 3, 4}));
  EXPECT_EQ(fs.Clusters(2, 700, false, clusters), 700u);
  EXPECT_EQ(clusters, (std::vector<uint32_t>{2, 3}));
  EXPECT_EQ(fs.Clusters(8, 1ull << 40, true, clusters), 2u * 512);  // clusters 8 and 9, then the volume ends
  EXPECT_EQ(fs.Clusters(0, 512, true, clusters), 0u);
  fs.Fat[3] = 0xFFFFFFF7;  // bad cluster: the chain ends
  EXPECT_EQ(fs.Clusters(2, 1ull << 40, false, clusters), 2u * 512);
  EXPECT_EQ(fs.ClusterOffset(2), 100 * 512);

  std::vector<uint8_t> table;
  for (int i = 0; i < 5; ++i) table.insert(table.end(), {0xFF, 0xFF, 0xFF, 0xFF});  // 5 × 65,535 identities
  std::vector<char16_t> upcase;
  EXPECT_FALSE(TXExFat::DecodeUpCase(table.data(), table.size(), upcase));
}
