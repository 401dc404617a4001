// Deleted files whose long name begins with a letter outside ASCII: the short name holds that
// letter in the card's OEM code page, so the long name's checksum must be matched with it, and
// the short name read in that code page.
#include <gtest/gtest.h>

#include <cstdlib>

#include "../fixtures/cards/card_builder.h"
#include "../fixtures/media/media_fixtures.h"
#include "fat_site_fixture.h"
#include "recovery/fat_recovery.h"

using namespace XDR;

namespace {

TEST(FatCodePageNames, DeletedLongNamesStartingOutsideAsciiComeBackWhole) {
  if (!QuTest::CardToolsPresent()) GTEST_SKIP() << "mkfs.fat and mtools are needed";
  ::setenv("LC_ALL", "C.UTF-8", 1);  // mtools reads the names given to it as UTF-8
  QuTest::TCard card = QuTest::TCard::Format("codepage", 64 * 1024, 32, 1);
  card.LongNames = true;
  // mtools writes short names in code page 850, as a western European PC does.
  const std::vector<std::string> names = {"Élodie am Strand.jpg", "Øresund.jpg", "Über uns.jpg",
                                          "Åland.jpg", "Ñandú.jpg", "Дача.jpg"};
  std::vector<QuTest::TBytes> photos;
  for (size_t i = 0; i < names.size(); ++i) {
    photos.push_back(QuMedia::PlainJpeg(160, 120, i + 1));
    card.Put(names[i], photos.back());
  }
  card.Put("ZOË.JPG", photos[0]);  // live, with its 8.3 name only
  for (const std::string& n : names) card.Del(n);

  XPlatform::TFileStream stream(card.Path(), XPlatform::fmOpenRead);
  TXDRDisk disk;
  ASSERT_TRUE(disk.Load(stream));
  XCore::TXBlocks used;
  QuTest::TTestSite site;
  disk.ScanDirectoryTree(used, site);
  const QuTest::TBytes image = card.Bytes();
  for (size_t i = 0; i < names.size(); ++i) {
    const TXDRFileItem* item = site.Find(names[i]);
    ASSERT_NE(item, nullptr) << names[i] << " lost its long name";
    QuTest::TBytes data;
    for (const XCore::TXBlock& b : item->Blocks) data.insert(data.end(), image.begin() + b.Offset, image.begin() + b.Offset + b.Size);
    EXPECT_TRUE(data == photos[i]) << names[i];
  }
  // The short names read in code page 850, not as Latin-1.
  EXPECT_EQ(site.Find("Élodie am Strand.jpg")->ShortName.rfind("ÉLODIE", 0), 0u) << site.Find("Élodie am Strand.jpg")->ShortName;
  EXPECT_NE(site.Find("ZOË.JPG"), nullptr);
}

}  // namespace
