// Whether a folder lies on the card being read, through every way a card can be mounted: its own
// device, another partition of its disk, a loop device over its image, a FUSE mount of the image.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "../fixtures/cards/mounted_card.h"
#include "io/card_mounts.h"

using namespace XCore;
namespace fs = std::filesystem;

TEST(CardMounts, MountInfoLinesWithEscapedPaths) {
  const fs::path file = fs::temp_directory_path() / ("qu_mountinfo_" + std::to_string(::getpid()));
  std::ofstream(file) << "36 35 8:17 / /media/my\\040card rw,nosuid shared:1 - vfat /dev/sdb1 rw\n"
                         "40 35 0:41 / /mnt/x rw - fuse.fusefat fusefat rw,user_id=0\n"
                         "garbage\n";
  const auto mounts = XReadMounts(file.string());
  ASSERT_EQ(mounts.size(), 2u);
  EXPECT_EQ(mounts[0].MajorMinor, "8:17");
  EXPECT_EQ(mounts[0].Point, "/media/my card");
  EXPECT_EQ(mounts[0].Type, "vfat");
  EXPECT_EQ(mounts[0].Source, "/dev/sdb1");
  EXPECT_EQ(mounts[1].Type, "fuse.fusefat");
  fs::remove(file);
}

class MountedCard : public ::testing::Test {
protected:
  void SetUp() override {
    if (!QuTest::CardToolsPresent()) GTEST_SKIP() << "mkfs.fat and mtools are needed";
    card = std::make_unique<QuTest::TCard>(QuTest::TCard::Format("mounted", 8 * 1024, 16, 1));
  }
  std::unique_ptr<QuTest::TCard> card;
};

TEST_F(MountedCard, AFolderOnALoopMountOfTheImageIsOnTheCard) {
  QuTest::TMountedCard m(card->Path());
  if (std::string why = m.MountLoop(); !why.empty()) GTEST_SKIP() << why;
  const std::string inside = m.Point() + "/DCIM/not/yet/there";
  EXPECT_TRUE(XFolderIsOnCard(inside, card->Path()));  // the image, through its loop device
  EXPECT_TRUE(XFolderIsOnCard(inside, m.Loop()));       // the device itself
  EXPECT_FALSE(XFolderIsOnCard(card->Dir(), card->Path()));  // the image's own folder is elsewhere
  EXPECT_FALSE(XFolderIsOnCard(card->Dir(), m.Loop()));
}

TEST_F(MountedCard, AFolderOnAFuseMountOfTheImageIsOnTheCard) {
  QuTest::TMountedCard m(card->Path());
  if (std::string why = m.MountFuse(); !why.empty()) GTEST_SKIP() << why;
  EXPECT_TRUE(XFolderIsOnCard(m.Point() + "/new", card->Path()));
  EXPECT_FALSE(XFolderIsOnCard(card->Dir(), card->Path()));
}

TEST_F(MountedCard, AFolderOnAFuseMountServedFromTheLoopDeviceIsOnTheCard) {
  QuTest::TMountedCard m(card->Path());
  if (std::string why = m.MountFuseOnLoop(); !why.empty()) GTEST_SKIP() << why;
  EXPECT_TRUE(XFolderIsOnCard(m.Point() + "/new", card->Path()));  // the image, through the daemon's device
  EXPECT_TRUE(XFolderIsOnCard(m.Point() + "/new", m.Loop()));
  EXPECT_FALSE(XFolderIsOnCard(card->Dir(), m.Loop()));
}
