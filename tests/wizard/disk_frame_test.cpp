// The disk page with whole-card images (dd of a card): the partitions of the table are lines of the
// card list, the only FAT partition is taken by itself, several wait for the user's choice, none
// is refused with its reason; the scan and the restore read the chosen partition.
#include "wizard_fixture.h"
#include "text_ids.h"

#include <QRegularExpression>

#include <fstream>

using namespace QuWizTest;
using namespace XDR;

namespace {

class TWholeCardTest : public TWizardTest {
protected:
  void SetUp() override {
    TWizardTest::SetUp();
    if (!IsSkipped() && !QuTest::SfdiskPresent()) GTEST_SKIP() << "sfdisk is needed";
  }
  TXDRDiskFrm* Disk() const { return View()->DiskFrame; }
  QStringList Lines() const {
    QStringList lines;
    for (int i = 0; i < Disk()->DriveBox->count(); ++i) lines << Disk()->DriveBox->itemText(i);
    return lines;
  }
  // Next on the disk page must be refused with this text.
  void ExpectNextRefused(const QString& text) {
    TBoxAnswer ok(XLumen::XText(XLumen::txtOK));
    ClickNext();
    ASSERT_TRUE(ok.Seen());
    EXPECT_EQ(ok.Text(), text);
    EXPECT_EQ(Page(), wpDisk);
  }
};

}  // namespace

TEST_F(TWholeCardTest, TwoFatPartitionsWaitForTheUsersChoiceAndThePickedOneIsScannedAndRestored) {
  TSampleCard card;
  QuTest::TCard second = QuTest::TCard::Format("second.img", 16 * 1024, 16, 4);
  const QuMedia::Bytes only = QuMedia::PlainJpeg(320, 200, 9);
  second.Put("ONLYHERE.JPG", QuTest::TBytes(only.begin(), only.end()));
  const std::string image = QuTest::WholeCard(card.Card.Dir(), "two.img", 40,
                                              "label: dos\nstart=2048, size=32768, type=6\nstart=40960, size=32768, type=e\n",
                                              {{2048, card.Card.Bytes()}, {40960, second.Bytes()}});
  Disk()->OpenImage(QString::fromStdString(image));
  Shot(Window(), "1-disk-two-partitions");

  // The image, then its two partitions with size, label and file system.
  const QStringList lines = Lines();
  const int at = lines.indexOf(QRegularExpression("^Card image \u2013 two\\.img .*"));
  ASSERT_GE(at, 0) << lines.join("\n").toStdString();
  ASSERT_GE(lines.size(), at + 3);
  for (int p = 1; p <= 2; ++p)
    EXPECT_EQ(lines[at + p].toStdString(),
              QString("  partition %1 \u2013 16.00 MB \u2013 \"QUTEST\" \u2013 FAT16  (%2)").arg(p).arg(image.c_str()).toStdString());
  EXPECT_EQ(Disk()->DriveBox->currentIndex(), at);
  EXPECT_TRUE(Disk()->NoticeLabel->isVisible());
  ExpectNextRefused(Disk()->Problem);
  EXPECT_TRUE(Disk()->Problem.contains("holds 2 partitions")) << Disk()->Problem.toStdString();

  // The user picks the second partition with the keyboard.
  Disk()->DriveBox->setFocus();
  QTest::keyClick(Disk()->DriveBox, Qt::Key_Down);
  QTest::keyClick(Disk()->DriveBox, Qt::Key_Down);
  ASSERT_EQ(Disk()->DriveBox->SelectedPartition(), 2);
  EXPECT_TRUE(Disk()->Problem.isEmpty());
  ClickNext();
  ASSERT_TRUE(WaitPage(wpImages)) << "page " << int(Page());
  ASSERT_TRUE(WaitFor([&] { return Model()->rowCount() == 1; }, 5000)) << Model()->rowCount();
  EXPECT_EQ(Model()->ItemAt(0)->FileName, "ONLYHERE.JPG");

  // The restore reads the same partition: the file comes back byte for byte.
  const std::string out = PrivateRoot() + "/restored-partition";
  fs::remove_all(out);
  fs::create_directories(out);
  {
    TFolderAnswer folder(QString::fromStdString(out));
    ClickNext();
    ASSERT_TRUE(WaitPage(wpFinish));
  }
  EXPECT_EQ(QuTest::ReadFileBytes(out + "/ONLYHERE.JPG"), QuTest::TBytes(only.begin(), only.end()));
}

TEST_F(TWholeCardTest, TheOnlyFatPartitionOfAGptCardIsTakenByItself) {
  TSampleCard card;
  const std::string image =
      QuTest::WholeCard(card.Card.Dir(), "gpt.img", 24, "label: gpt\nstart=2048, size=32768, type=EBD0A0A2-B9E5-4433-87C0-68B6B72699C7\n",
                        {{2048, card.Card.Bytes()}});
  ScanToFoundFiles(image);
  EXPECT_EQ(Disk()->DriveBox->SelectedPartition(), 1);
  EXPECT_EQ(Model()->rowCount(), int(card.Photos.size()));
}

TEST_F(TWholeCardTest, ACardWithoutAFatPartitionIsRefusedWithItsReason) {
  const std::string dir = PrivateRoot() + "/no-fat";
  fs::create_directories(dir);
  const std::string image = QuTest::WholeCard(dir, "linux.img", 8, "label: dos\nstart=2048, size=8192, type=83\n", {});
  Disk()->OpenImage(QString::fromStdString(image));
  ASSERT_EQ(Disk()->DriveBox->SelectedPartition(), 0);
  EXPECT_TRUE(Disk()->Problem.contains("no partition with a FAT16, FAT32 or exFAT file system"))
      << Disk()->Problem.toStdString();
  ExpectNextRefused(Disk()->Problem);

  // Its partition, chosen by hand, is no better.
  Disk()->DriveBox->setCurrentIndex(Disk()->DriveBox->currentIndex() + 1);
  ASSERT_EQ(Disk()->DriveBox->SelectedPartition(), 1);
  EXPECT_TRUE(Disk()->DriveBox->currentText().contains("no known file system"));
  EXPECT_TRUE(Disk()->Problem.startsWith("Partition 1 of ")) << Disk()->Problem.toStdString();
  ExpectNextRefused(Disk()->Problem);
}

// Opening something that is no card is refused at once, with its reason on the page, and Next
// refuses it with the same words; nothing is scanned.
TEST_F(TWizardTest, WhatIsNoCardIsRefusedAtOnceWithItsReason) {
  const std::string dir = PrivateRoot() + "/no-cards";
  fs::create_directories(dir);
  auto write = [&](const std::string& name, const std::string& bytes) {
    std::ofstream(dir + "/" + name, std::ios::binary) << bytes;
    return dir + "/" + name;
  };
  const struct {
    std::string Path;
    uint32_t Reason;
  } cases[] = {
      {write("notes.txt", "These are not the photos you are looking for.\n" + std::string(4096, 'x')), XLumen::txtNoFileSystem},
      {write("empty.img", ""), XLumen::txtEmptyFile},
      {write("one-byte.img", "\x01"), XLumen::txtNoFileSystem},
      {write("zeros.img", std::string(1 << 20, '\0')), XLumen::txtNoFileSystem},
      {"/dev/zero", XLumen::txtNoFileSystem},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Path);
    TXDRDiskFrm* disk = View()->DiskFrame;
    disk->OpenImage(QString::fromStdString(c.Path));
    EXPECT_EQ(disk->Problem, XLumen::XText(c.Reason));
    EXPECT_TRUE(disk->NoticeLabel->isVisible());
    EXPECT_EQ(disk->NoticeLabel->text(), XLumen::XText(c.Reason));
    EXPECT_FALSE(disk->SizeGroupBox->isVisible()) << "no card size is asked for what is no card";
    TBoxAnswer ok(XLumen::XText(XLumen::txtOK));
    ClickNext();
    ASSERT_TRUE(ok.Seen());
    EXPECT_EQ(ok.Text(), XLumen::XText(c.Reason));
    EXPECT_EQ(Page(), wpDisk);
  }
  // A real card image after them is taken.
  TSampleCard card;
  View()->DiskFrame->OpenImage(QString::fromStdString(card.Card.Path()));
  EXPECT_TRUE(View()->DiskFrame->Problem.isEmpty()) << View()->DiskFrame->Problem.toStdString();
}

// The skin's decorations are compose methods looked up by name: "Main" fills the window's command
// bar, "Disk" the disk page, "Finish" the finish page. The disk page's warning wraps inside its
// panel whatever the width, and the panel grows with it, so its end is never cut.
TEST_F(TWizardTest, TheSkinsDecorationsAreComposedByNameAndTheDiskWarningWraps) {
  auto texts = [](const XLumen::TXComposer& c) {
    QStringList t;
    for (QWidget* w : c.Controls())
      if (auto* l = qobject_cast<QLabel*>(w)) t << l->text();
    return t.join('|');
  };
  EXPECT_TRUE(texts(Window()->XComposer).contains("Tips for getting your photos back")) << texts(Window()->XComposer).toStdString();
  for (QWidget* w : Window()->XComposer.Controls()) EXPECT_EQ(w->parentWidget(), Window()->ComposerArea);
  TXDRDiskFrm* disk = View()->DiskFrame;
  ASSERT_EQ(disk->XComposer.Controls().size(), 1u);
  auto* warning = qobject_cast<QLabel*>(disk->XComposer.Controls()[0]);
  ASSERT_NE(warning, nullptr);
  EXPECT_TRUE(warning->text().startsWith("Never save anything")) << warning->text().toStdString();
  EXPECT_EQ(warning->parentWidget(), disk->ComposablePanel);

  int finishCalls = 0;
  Module->Skin->ComposeMethods()["Finish"] = [&](XLumen::IXComposer& c) {
    ++finishCalls;
    c.Add(XLumen::TXComposableLabel("finish line"));
  };
  View()->FinishFrame->InitFrame();
  EXPECT_EQ(finishCalls, 1);
  EXPECT_EQ(texts(View()->FinishFrame->XComposer), "finish line ");
  const XLumen::TXComposeMethod diskMethod = Module->Skin->ComposeMethods()["Disk"];
  Module->Skin->ComposeMethods().erase("Disk");
  disk->InitFrame();
  EXPECT_TRUE(disk->XComposer.Controls().empty()) << "a missing name leaves the area empty";
  Module->Skin->ComposeMethods()["Disk"] = diskMethod;
  disk->InitFrame();
  disk->InitFrame();  // composed afresh, not twice
  ASSERT_EQ(disk->XComposer.Controls().size(), 1u);
  warning = qobject_cast<QLabel*>(disk->XComposer.Controls()[0]);

  // Inside the panel, every line shown, and the panel as tall as the lines.
  QApplication::processEvents();
  EXPECT_TRUE(warning->wordWrap());
  EXPECT_LE(warning->geometry().right(), disk->ComposablePanel->width());
  EXPECT_GE(warning->height(), warning->heightForWidth(warning->width())) << "the last line is cut";
  EXPECT_GE(disk->ComposablePanel->height(), warning->geometry().bottom());
}
