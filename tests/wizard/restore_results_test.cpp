// The end of the job on folders that cannot take every file: the finish page counts what came
// back and says why the rest did not, the low-space question, and recovering the rest elsewhere.
#include "wizard_fixture.h"

#include <sys/mount.h>
#include <unistd.h>

#include <QListWidget>

#include <map>

#include "recovery/restore_summary.h"
#include "wizard/product_pages.h"
#include "text_ids.h"

using namespace QuWizTest;
using namespace XDR;

namespace {

// A tmpfs mounted for one test (root only), unmounted at its end.
class TMountedTmpfs {
public:
  TMountedTmpfs(const std::string& dir, const std::string& options) : FDir(dir) {
    if (::geteuid() != 0) {
      FWhy = "mounting a tmpfs needs root";
      return;
    }
    fs::create_directories(dir);
    if (::mount("tmpfs", dir.c_str(), "tmpfs", 0, options.c_str()) != 0) {
      FWhy = "tmpfs cannot be mounted here: " + std::string(std::strerror(errno));
      return;
    }
    FMounted = true;
  }
  ~TMountedTmpfs() {
    if (FMounted) ::umount2(FDir.c_str(), MNT_DETACH);
  }
  bool Mounted() const { return FMounted; }
  const std::string& Why() const { return FWhy; }
  void MakeReadOnly() { ::mount("tmpfs", FDir.c_str(), "tmpfs", MS_REMOUNT | MS_RDONLY, nullptr); }

private:
  std::string FDir, FWhy;
  bool FMounted = false;
};

// The digests of the files in folder, by name.
std::map<std::string, QByteArray> Digests(const std::string& folder) {
  std::map<std::string, QByteArray> r;
  for (const auto& e : fs::directory_iterator(folder)) r[e.path().filename().string()] = Md5(FileBytes(e.path()));
  return r;
}

class TRestoreResultsTest : public TWizardTest {
protected:
  // The digests of the photos put on the sample card.
  std::set<QByteArray> OnCard(const TSampleCard& card) {
    std::set<QByteArray> r;
    for (auto& [name, bytes] : card.Photos) r.insert(Md5(bytes));
    return r;
  }
  // Next on the found files page with the folder typed into the folder dialog; answers the
  // low-space question with answer when it comes (empty: expects none).
  void RecoverInto(const std::string& folder, const QString& answer = {}) {
    TFolderAnswer typed(QString::fromStdString(folder));
    std::unique_ptr<TBoxAnswer> space;
    if (!answer.isEmpty()) space = std::make_unique<TBoxAnswer>(answer);
    ClickNext();
    ASSERT_TRUE(typed.Seen());
    if (space) {
      ASSERT_TRUE(WaitFor([&] { return space->Seen(); }, 5000));
    }
  }
  TXDRFinishFrm* Finish() const { return View()->FinishFrame; }
  // Recover the rest into folder, then check that the two folders together hold every checked
  // photo byte for byte, each once.
  void RecoverTheRestInto(const std::string& first, const std::string& second, const TSampleCard& card, int chosen) {
    fs::create_directories(second);
    {
      TFolderAnswer typed(QString::fromStdString(second));
      QTest::mouseClick(Finish()->RecoverRestBtn, Qt::LeftButton);
      ASSERT_TRUE(typed.Seen());
    }
    ASSERT_TRUE(WaitFor([&] { return Page() == wpFinish && Finish()->FolderText().toStdString() == second + "/"; }));
    EXPECT_TRUE(Finish()->Summary().AllRestored());
    EXPECT_FALSE(Finish()->RecoverRestBtn->isVisible());
    EXPECT_EQ(Window()->TopPanel->PageCaption().toStdString(), XLumen::XText(XLumen::txtFilesRecovered).toStdString() + "!");
    const std::set<QByteArray> photos = OnCard(card);
    std::multiset<QByteArray> both;
    for (const std::string& f : {first, second})
      for (auto& [name, digest] : Digests(f)) both.insert(digest);
    EXPECT_EQ(int(both.size()), chosen);
    for (const QByteArray& d : both) {
      EXPECT_EQ(photos.count(d), 1u);
      EXPECT_EQ(both.count(d), 1u) << "a file came back twice";
    }
  }
};

}  // namespace

TEST_F(TRestoreResultsTest, AReadOnlyFolderGivesAnHonestFinishPageAndTheRestGoesElsewhere) {
  const std::string ro = PrivateRoot() + "/read-only";
  TMountedTmpfs mount(ro, "size=8m");
  if (!mount.Mounted()) GTEST_SKIP() << mount.Why();
  mount.MakeReadOnly();
  TSampleCard card;
  ScanToFoundFiles(card.Card.Path());
  QTest::mouseClick(View()->ImagesFrame->CheckAllBtn, Qt::LeftButton);
  const int chosen = Files()->Count();
  RecoverInto(ro);
  ASSERT_TRUE(WaitPage(wpFinish));

  const TXDRRestoreSummary& s = Finish()->Summary();
  EXPECT_EQ(s.Chosen, chosen);
  EXPECT_EQ(s.Restored, 0);
  EXPECT_EQ(s.FailedByKind[size_t(TXDRRestoreFailure::NotWritable)], chosen);
  EXPECT_NE(Window()->TopPanel->PageCaption().toStdString(), XLumen::XText(XLumen::txtFilesRecovered).toStdString() + "!") << "nothing was recovered";
  EXPECT_EQ(Finish()->ResultLabel->text(),
            XLumen::XTextFormat(XLumen::txtRecoveredOfInto, {"0", QString::number(chosen), QString::fromStdString(ro + "/")}));
  EXPECT_EQ(Finish()->GroupBox2->title(), XLumen::XText(XLumen::txtNoFilesWrittenTo)) << "the folder holds none of the files";
  EXPECT_TRUE(Finish()->ResultImage->isVisible());
  EXPECT_FALSE(Finish()->ResultImage->pixmap().isNull());
  EXPECT_TRUE(Finish()->ReasonsLabel->text().contains(XLumen::XText(XLumen::txtReasonNotWritable)));
  EXPECT_TRUE(Finish()->ReasonsLabel->text().contains(QString::number(chosen)));
  EXPECT_FALSE(Finish()->DetailsList->isVisible());
  // The lines of the result stay together; the room left over goes below them.
  QApplication::processEvents();
  EXPECT_LT(Finish()->ReasonsLabel->y() - Finish()->ResultLabel->geometry().bottom(), Finish()->ResultLabel->fontMetrics().height());
  // Return presses the focused button under GTK's theme: the focus is on Done or on the page, never on About.
  QWidget* focus = Window()->focusWidget();
  EXPECT_TRUE(focus == Window()->CancelBtn || (focus && Finish()->isAncestorOf(focus)))
      << (focus ? focus->objectName().toStdString() : "no focus");
  QTest::mouseClick(Finish()->DetailsBtn, Qt::LeftButton);
  EXPECT_TRUE(Finish()->DetailsList->isVisible());
  EXPECT_EQ(Finish()->DetailsList->count(), chosen);
  QApplication::processEvents();
  Shot(Window(), "finish-read-only");
  EXPECT_TRUE(fs::is_empty(ro));

  RecoverTheRestInto(ro, PrivateRoot() + "/after-read-only", card, chosen);
}

TEST_F(TRestoreResultsTest, ATinyFolderAsksFirstThenRecoversWhatFitsAndTheRestElsewhere) {
  TSampleCard card;
  int64_t smallest = INT64_MAX, total = 0;
  for (auto& [name, bytes] : card.Photos) {
    smallest = std::min<int64_t>(smallest, int64_t(bytes.size()));
    total += int64_t(bytes.size());
  }
  // Room for at least one photo, not for all of them.
  const int64_t room = ((smallest + 8191) / 4096 + 1) * 4096;
  ASSERT_LT(room, total);
  const std::string tiny = PrivateRoot() + "/tiny";
  TMountedTmpfs mount(tiny, "size=" + std::to_string(room));
  if (!mount.Mounted()) GTEST_SKIP() << mount.Why();
  ScanToFoundFiles(card.Card.Path());
  QTest::mouseClick(View()->ImagesFrame->CheckAllBtn, Qt::LeftButton);
  const int chosen = Files()->Count();

  // The default answer chooses another folder: nothing is written, the page stays.
  RecoverInto(tiny, XLumen::XText(XLumen::txtChooseAnotherFolder));
  QApplication::processEvents();
  EXPECT_EQ(Page(), wpImages);
  EXPECT_TRUE(fs::is_empty(tiny));

  RecoverInto(tiny, XLumen::XText(XLumen::txtRecoverAnyway));
  ASSERT_TRUE(WaitPage(wpFinish));
  const TXDRRestoreSummary& s = Finish()->Summary();
  EXPECT_EQ(s.Chosen, chosen);
  EXPECT_GE(s.Restored, 1);
  EXPECT_LT(s.Restored, chosen);
  EXPECT_EQ(s.FailedByKind[size_t(TXDRRestoreFailure::NoSpace)], chosen - s.Restored);
  EXPECT_EQ(int(Digests(tiny).size()), s.Restored) << "no half-written file is left";
  EXPECT_TRUE(Finish()->ReasonsLabel->text().contains(XLumen::XText(XLumen::txtReasonDriveFull)));
  EXPECT_EQ(Finish()->GroupBox2->title(), XLumen::XText(XLumen::txtFilesAreIn)) << "some files are there";
  EXPECT_TRUE(Finish()->RecoverRestBtn->isVisible());
  QApplication::processEvents();
  Shot(Window(), "finish-tiny");

  RecoverTheRestInto(tiny, PrivateRoot() + "/after-tiny", card, chosen);
}
