// The search of the whole card from the found files page, on cards whose old entries a quick
// format destroyed: the carved files join the list as they are found, marked as carved, and come
// back byte for byte; Stop keeps what was found; closing the window during it ends cleanly.
#include "wizard_fixture.h"

#include <QFile>

#include <set>

#include "recovery/found_files.h"
#include "text_ids.h"
#include "wizard/product_pages.h"

using namespace QuWizTest;
using namespace XDR;

namespace {

// A 32 MiB FAT16 card: photos written, the card quick-formatted (their entries and chains gone),
// then (unless told not to) one new photo that the normal scan finds. A filler written first takes the new photo's
// clusters, so the old photos stay whole. With photos after, 20 MiB of random bytes lie between
// the first photos and the rest.
struct TFormattedCard {
  QuTest::TCard Card = QuTest::TCard::Format("formatted.img", 32 * 1024, 16, 4);
  QuTest::TBytes Live = QuMedia::PlainJpeg(160, 120, 90);
  std::vector<QuTest::TBytes> Old;
  bool HasLive;
  explicit TFormattedCard(int photos, int after = 0, bool live = true) : HasLive(live) {
    Card.Put("FILLER.BIN", QuTest::RandomBytes(64 << 10, 91));
    for (int i = 0; i < photos + after; ++i) {
      if (i == photos) Card.Put("GAP.BIN", QuTest::RandomBytes(20 << 20, 92));
      QuMedia::CameraJpegOptions o;
      o.seed = uint64_t(100 + i);
      Old.push_back(QuMedia::CameraJpeg(320 + 16 * i, 240, o));
      Card.Put("OLD" + std::to_string(i) + ".JPG", Old.back());
    }
    Card.Reformat(16, 4);
    if (live) Card.Put("LIVE.JPG", Live);
  }
  std::set<QByteArray> Digests() const {
    std::set<QByteArray> r;
    if (HasLive) r.insert(Md5(Live));
    for (const auto& b : Old) r.insert(Md5(b));
    return r;
  }
};

class TCardSearchTest : public TWizardTest {
protected:
  QPushButton* SearchBtn() const { return View()->ImagesFrame->SearchCardBtn; }
  QString Caption() const { return Window()->TopPanel->PageCaption(); }
  // Scans to the found files page (the one live photo) and starts the search.
  void ScanAndSearch(const TFormattedCard& card) {
    ScanToFoundFiles(card.Card.Path());
    ASSERT_EQ(Files()->Count(), 1);
    ASSERT_TRUE(SearchBtn()->isVisible());
    QTest::mouseClick(SearchBtn(), Qt::LeftButton);
    ASSERT_EQ(Page(), wpScanning);
  }
  // Checks every found file, restores them into a fresh folder and answers the digests of what
  // was written there.
  std::set<QByteArray> RestoreAll(const std::string& folder) {
    const std::string out = PrivateRoot() + "/" + folder;
    fs::remove_all(out);
    fs::create_directories(out);
    QTest::mouseClick(View()->ImagesFrame->CheckAllBtn, Qt::LeftButton);
    {
      TFolderAnswer answer(QString::fromStdString(out));
      ClickNext();
      if (!WaitPage(wpFinish)) {
        ADD_FAILURE() << "the restore did not reach the finish page";
        return {};
      }
    }
    std::set<QByteArray> restored;
    for (const auto& e : fs::directory_iterator(out)) restored.insert(Md5(FileBytes(e.path())));
    return restored;
  }
};

TEST(CardSearchEstimate, SaysMinutesRoundedUp) {
  App();
  const struct {
    double Seconds;
    QString Text;
  } cases[] = {{0, XLumen::XText(XLumen::txtLessThanAMinute)},   {59.9, XLumen::XText(XLumen::txtLessThanAMinute)},          {60, XLumen::XText(XLumen::txtAboutOneMinute)},
               {61, XLumen::XTextFormat(XLumen::txtAboutMinutes, "2")}, {3600, XLumen::XTextFormat(XLumen::txtAboutMinutes, "60")},
               {std::nan(""), XLumen::XText(XLumen::txtLessThanAMinute)}};
  for (const auto& c : cases) EXPECT_EQ(XMinutesText(c.Seconds), c.Text) << c.Seconds;
}

TEST_F(TCardSearchTest, FindsTheFormattedPhotosAsCarvedFilesThatComeBackByteForByte) {
  TFormattedCard card(3);
  // A 32 MiB card sweeps in well under a minute.
  ScanToFoundFiles(card.Card.Path());
  ASSERT_EQ(Files()->Count(), 1);
  ASSERT_TRUE(SearchBtn()->isVisible());
  EXPECT_EQ(SearchBtn()->text(), XLumen::XTextFormat(XLumen::txtSearchWholeCard, XLumen::XText(XLumen::txtLessThanAMinute)));
  int arrivedWhileSearching = 0;
  Module->Engine->ViewGear->AddObserver(
      TXDRAddFileAspect::StaticClass(), XCore::TXNotificationMethod::Bind(&card, [&](XCore::IXNotification*) {
        if (Page() == wpScanning) ++arrivedWhileSearching;
      }));
  QTest::mouseClick(SearchBtn(), Qt::LeftButton);
  ASSERT_EQ(Page(), wpScanning);
  EXPECT_EQ(Caption().toStdString(), XLumen::XText(XLumen::txtSearchingWholeCard).toStdString() + "...");
  EXPECT_TRUE(Window()->TopPanel->ShowProgress());
  EXPECT_EQ(Model()->rowCount(), 1) << "the files found so far stay in the list";
  ASSERT_TRUE(WaitPage(wpImages));
  Module->Engine->ViewGear->RemoveObserverObject(&card);
  EXPECT_GT(arrivedWhileSearching, 0);
  ASSERT_EQ(Files()->Count(), 4);
  EXPECT_EQ(Caption(), XLumen::XTextFormat(XLumen::txtSearchFoundMore, "3"));
  ASSERT_TRUE(WaitFor([&] { return Model()->rowCount() == 4; }, 5000));
  EXPECT_FALSE(SearchBtn()->isVisible()) << "the whole card has been searched";

  // The carved files say so in the details and the tooltip; the live one does not.
  View()->ImagesFrame->ShowDetailsBtn->click();
  int carved = 0;
  for (int r = 0; r < Model()->rowCount(); ++r) {
    const TXDRFileItem* f = Model()->ItemAt(r);
    const QString name = QString::fromStdString(f->FileName);
    const bool isCarved = f->Status.Has(drScanValid);
    carved += isCarved;
    EXPECT_EQ(Model()->index(r, TXFoundFilesModel::ColCreated).data().toString() == XLumen::XText(XLumen::txtCarvedCreated), isCarved) << f->FileName;
    EXPECT_EQ(Model()->index(r, 0).data(Qt::ToolTipRole).toString(), isCarved ? XLumen::XTextFormat(XLumen::txtCarvedFileTip, name) : name);
  }
  EXPECT_EQ(carved, 3);

  EXPECT_EQ(RestoreAll("card-search-out"), card.Digests());
}

TEST_F(TCardSearchTest, ACardWhoseFoldersListNothingOffersTheSearchInsteadOfGivingUp) {
  TFormattedCard card(2, 0, /*live=*/false);
  View()->DiskFrame->OpenImage(QString::fromStdString(card.Card.Path()));
  ClickNext();
  ASSERT_TRUE(WaitPage(wpImages));
  QApplication::processEvents();
  EXPECT_EQ(Page(), wpImages) << "the page stays: no nothing-found box, no return to the disk page";
  EXPECT_EQ(Files()->Count(), 0);
  EXPECT_EQ(Caption().toStdString(), XLumen::XText(XLumen::txtNothingInFolders).toStdString());
  ASSERT_TRUE(SearchBtn()->isVisible());
  EXPECT_EQ(QApplication::focusWidget(), SearchBtn()) << "Return goes on with the search, not with Recover";
  QTest::mouseClick(SearchBtn(), Qt::LeftButton);
  ASSERT_TRUE(WaitPage(wpImages));
  ASSERT_EQ(Files()->Count(), 2);
  EXPECT_EQ(Caption(), XLumen::XTextFormat(XLumen::txtSearchFoundMore, "2"));
  for (int i = 0; i < Files()->Count(); ++i) {
    const TXDRFileItem* f = Files()->Item(i);
    EXPECT_TRUE(f->Status.Has(drScanValid)) << f->FileName;
  }
  EXPECT_EQ(RestoreAll("card-search-nothing-out"), card.Digests());
}

// Reads past the first 8 MiB are slow: the search finds the first photos at once, then crawls.
struct TSlowAfter8MiB {
  XCore::TXCardReader Reader() {
    return [](int fd, void* buf, size_t n, int64_t off) -> ssize_t {
      if (off + int64_t(n) > (8 << 20)) std::this_thread::sleep_for(std::chrono::milliseconds(15));
      return ::pread(fd, buf, n, off);
    };
  }
};

// The sweep decides the starts it meets in groups of two per core: enough photos before the slow
// part that the first group reaches the list before it.
int PhotosBeforeTheGap() { return 2 * int(std::max(1u, std::thread::hardware_concurrency())) + 2; }

TEST_F(TCardSearchTest, StopEndsTheSearchAndKeepsWhatItFound) {
  TFormattedCard card(PhotosBeforeTheGap(), 3);
  TSlowAfter8MiB slow;
  XCore::XSetCardReader(slow.Reader());
  ScanAndSearch(card);
  ASSERT_TRUE(WaitFor([&] { return Files()->Count() > 1 || Page() != wpScanning; }));
  ASSERT_EQ(Page(), wpScanning) << "the search ended before it could be stopped";
  {
    TBoxAnswer stop(XLumen::XText(XLumen::txtStop));
    ClickCancel();
    ASSERT_TRUE(stop.Seen());
  }
  ASSERT_TRUE(WaitPage(wpImages));
  const int more = Files()->Count() - 1;
  EXPECT_GT(more, 0);
  EXPECT_LT(more, int(card.Old.size()));
  EXPECT_EQ(Caption(), XLumen::XTextFormat(XLumen::txtSearchStopped, QString::number(more)));
  EXPECT_TRUE(WaitFor([&] { return Model()->rowCount() == more + 1; }, 5000));
  EXPECT_TRUE(SearchBtn()->isVisible()) << "a stopped search can be run again";
}

TEST_F(TCardSearchTest, ClosingTheWindowDuringTheSearchEndsCleanly) {
  TFormattedCard card(2, 3);
  TSlowAfter8MiB slow;
  XCore::XSetCardReader(slow.Reader());
  ScanAndSearch(card);
  {
    TBoxAnswer stop(XLumen::XText(XLumen::txtStop));
    Window()->close();
    ASSERT_TRUE(stop.Seen());
  }
  EXPECT_FALSE(Window()->isVisible());
  // The module goes while the sweep may still be reading: the engine stops it and waits.
  Module.reset();
}

}  // namespace
