// The wizard end to end and its page rules, through the real window on real card images.
#include "wizard_fixture.h"

#include <QProcess>

#include <atomic>
#include <cerrno>
#include <fstream>
#include <map>
#include <set>

#include "io/stream_source.h"
#include "recovery/found_files.h"
#include "wizard/product_pages.h"
#include "wizard/view_commands.h"
#include "text_ids.h"

using namespace QuWizTest;
using namespace XDR;

namespace {

}  // namespace

TEST_F(TWizardTest, ScansACardImageAndRestoresCheckedFilesByteIdentical) {
  TSampleCard card;
  // Files must arrive while the scanning page is up, not only at its end.
  int arrivedWhileScanning = 0;
  // The observer is bound to &card as its owner object, so RemoveObserverObject(&card) below
  // detaches it. Only notifications that come in while the page is still wpScanning raise the
  // counter.
  Module->Engine->ViewGear->AddObserver(
      TXDRAddFileAspect::StaticClass(), XCore::TXNotificationMethod::Bind(&card, [&](XCore::IXNotification*) {
        if (Page() == wpScanning) ++arrivedWhileScanning;
      }));
  EXPECT_EQ(Page(), wpDisk);
  // Before any image is opened, the Next button carries the start-scan text rather than a plain
  // Next.
  EXPECT_EQ(Window()->NextBtn->text().toStdString(), XLumen::XText(XLumen::txtStartScan).toStdString());
  View()->DiskFrame->OpenImage(QString::fromStdString(card.Card.Path()));
  // Pictures of every page as it is entered (when asked for).
  const char* pageNames[] = {"", "1-disk", "2-scanning", "3-found-files", "4-restoring", "5-finish"};
  // The disk page was entered before the page observer existed, so its picture is taken by hand
  // here.
  Shot(Window(), pageNames[1]);
  View()->PageGear->AddObserver(TXWizardPageChangedAspect::StaticClass(),
                                XCore::TXNotificationMethod::Bind(&pageNames, [&](XCore::IXNotification* n) {
                                  Shot(Window(), pageNames[int(n->AspectAs<TXWizardPageChangedAspect>()->PageID)]);
                                }));
  EXPECT_FALSE(View()->DiskFrame->CannotOpen);
  ClickNext();
  // ClickNext changes the page at once; the scan itself runs on and is awaited through WaitPage.
  EXPECT_EQ(Page(), wpScanning);
  EXPECT_TRUE(Window()->TopPanel->ShowProgress());
  ASSERT_TRUE(WaitPage(wpImages));
  // Detached before the count is checked, so later file notifications neither touch the counter
  // nor reach card after it is gone.
  Module->Engine->ViewGear->RemoveObserverObject(&card);
  EXPECT_GT(arrivedWhileScanning, 0);
  // Waits for six rows and no drawing left, so the thumbnail picture shows finished thumbnails
  // rather than placeholders.
  ASSERT_TRUE(WaitFor([&] { return Model()->DrawingCount() == 0 && Model()->rowCount() == 6; }, 5000));
  Shot(Window(), "3-found-files-thumbnails");
  View()->ImagesFrame->ShowDetailsBtn->click();
  Shot(Window(), "3-found-files-details");
  View()->ImagesFrame->ShowThnBtn->click();

  // Every photo put on the card is listed, the deleted ones too (their first letter lost).
  // The last found files may reach the list just after the page changed (their notifications and
  // the scan's end travel apart); the list shows them at its next batch.
  ASSERT_TRUE(WaitFor([&] { return Model()->rowCount() == 6; }, 5000)) << Model()->rowCount();
  std::set<QByteArray> onCard;
  // Restored files are matched by content, not by name, because deleted entries come back without
  // their first letter.
  for (auto& [name, bytes] : card.Photos) onCard.insert(Md5(bytes));

  // Check three: two deleted and one live file.
  QTest::mouseClick(View()->ImagesFrame->UncheckAllBtn, Qt::LeftButton);
  EXPECT_FALSE(Files()->AnyChecked());
  // Two deleted rows and one live row are checked. Each row binds count to one of the two
  // counters, and the cap is 2 for deleted and 1 for live. For example, with the row order live,
  // deleted, live, deleted, deleted, rows 0, 1 and 3 are checked, rows 2 and 4 are skipped, and
  // picked is 3.
  int deleted = 0, live = 0;
  for (int r = 0; r < Model()->rowCount(); ++r) {
    int& count = Model()->ItemAt(r)->IsDeletedEntry() ? deleted : live;
    // Comparing addresses tells which counter the reference is bound to, and so which cap applies.
    if (count >= (&count == &deleted ? 2 : 1)) continue;
    ASSERT_TRUE(Model()->setData(Model()->index(r, 0), Qt::Checked, Qt::CheckStateRole));
    ++count;
  }
  const int picked = deleted + live;
  ASSERT_EQ(picked, 3);
  const std::string out = PrivateRoot() + "/restored-e2e";
  // Clearing and recreating the folder means the count below sees only files from this run.
  fs::remove_all(out);
  fs::create_directories(out);  // the user picks an empty folder
  {
    // The answer object lives only for this scope, so it answers just the folder dialog opened by
    // this Next click.
    TFolderAnswer folder(QString::fromStdString(out));
    ClickNext();
    ASSERT_TRUE(WaitPage(wpFinish));
    EXPECT_TRUE(folder.Seen());
    EXPECT_EQ(folder.Caption(), XLumen::XText(XLumen::txtRestoreFolderTitle));
  }
  // A result code of 0 means the restore ended without an error.
  EXPECT_EQ(Module->Engine->DataGear->RestoreResult.Code, 0u);
  EXPECT_EQ(Window()->TopPanel->PageCaption().toStdString(), XLumen::XText(XLumen::txtFilesRecovered).toStdString() + "!");
  EXPECT_EQ(View()->FinishFrame->FolderText().toStdString(), out + "/");

  // Exactly the three checked files came back, each byte for byte one of the photos on the card.
  int restored = 0;
  for (const auto& e : fs::directory_iterator(out)) {
    ++restored;
    // A set's count is 0 or 1, so each restored file must equal exactly one distinct photo on the
    // card.
    EXPECT_EQ(onCard.count(Md5(FileBytes(e.path()))), 1u) << e.path();
    // rfind(".~", 0) returns 0 only when the name starts with ".~", so any other result means no
    // temporary file was left behind.
    EXPECT_NE(e.path().filename().string().rfind(".~", 0), 0u) << "a temporary name was left: " << e.path();
  }
  EXPECT_EQ(restored, 3);

  Shot(Window(), "5-finish");
  // Detached before Cancel, so the return to the disk page takes no picture and pageNames is no
  // longer reachable.
  View()->PageGear->RemoveObserverObject(&pageNames);
  // Cancel on the finish page starts a new recovery on the disk page.
  ClickCancel();
  EXPECT_EQ(Page(), wpDisk);
}

TEST_F(TWizardTest, NextTwiceOnTheDiskPageMovesOnce) {
  // The slowed reader keeps the scan running, so the second Next comes while the scanning page is
  // up and must not move the wizard any further.
  TSampleCard card;
  TCardBehaviour slow;
  slow.DelayMs = 20;
  XCore::XSetCardReader(slow.Reader());
  View()->DiskFrame->OpenImage(QString::fromStdString(card.Card.Path()));
  ClickNext();
  ClickNext();
  EXPECT_EQ(Page(), wpScanning);
  // Stop the scan so the test ends quickly; stopped early it may have found nothing yet.
  TBoxAnswer stop(XLumen::XText(XLumen::txtStop));
  ClickCancel();
  EXPECT_TRUE(stop.Seen());
  // Set up before the wait because a scan stopped this early may end with a nothing-found message
  // that needs OK; that message may also never appear.
  TBoxAnswer nothingFound(XLumen::XText(XLumen::txtOK));
  ASSERT_TRUE(WaitFor([&] { return Page() != wpScanning; }));
}

TEST_F(TWizardTest, CancelDuringTheScanAsksAndStopsOnlyOnStop) {
  // Continue must leave both the scan thread and the page alone; Stop asks the scan to end, and
  // the page changes only once the scan's end is reported.
  TSampleCard card;
  TCardBehaviour slow;
  slow.DelayMs = 30;
  XCore::XSetCardReader(slow.Reader());
  View()->DiskFrame->OpenImage(QString::fromStdString(card.Card.Path()));
  ClickNext();
  ASSERT_EQ(Page(), wpScanning);
  {
    TBoxAnswer cont(XLumen::XText(XLumen::txtContinue));
    ClickCancel();
    ASSERT_TRUE(cont.Seen());
    EXPECT_EQ(cont.Text(), XLumen::XText(XLumen::txtStopScanQuestion));
  }
  EXPECT_EQ(Page(), wpScanning);
  EXPECT_TRUE(Module->Engine->DRWorkerGear()->Thread != nullptr) << "Continue must leave the scan running";
  // Reads is atomic because the reader runs on the scan thread. A rise over 150 ms shows the scan
  // kept reading after Continue.
  const int readsBefore = slow.Reads;
  QTest::qWait(150);
  EXPECT_GT(slow.Reads.load(), readsBefore);
  {
    TBoxAnswer stop(XLumen::XText(XLumen::txtStop));
    ClickCancel();
    ASSERT_TRUE(stop.Seen());
    // The page changes only when the scan's end arrives.
    EXPECT_EQ(Page(), wpScanning);
  }
  TBoxAnswer nothingFound(XLumen::XText(XLumen::txtOK));
  ASSERT_TRUE(WaitFor([&] { return Page() != wpScanning; }));
  // If nothing was found yet, the message sends the wizard back to the disk page; otherwise the
  // partial list is shown.
  EXPECT_EQ(Page(), nothingFound.Seen() ? wpDisk : wpImages);
}

TEST_F(TWizardTest, AScanStoppedAfterItsFirstFindsSaysSoOverThePartialList) {
  TSampleCard card;
  TCardBehaviour slow;
  slow.DelayMs = 15;
  XCore::XSetCardReader(slow.Reader());
  View()->DiskFrame->OpenImage(QString::fromStdString(card.Card.Path()));
  ClickNext();
  // Returns as soon as something is found or the scan has ended; the assert that follows fails the
  // test if the scan finished before it could be stopped.
  ASSERT_TRUE(WaitFor([&] { return Files()->Count() > 0 || Page() != wpScanning; }));
  ASSERT_EQ(Page(), wpScanning) << "the scan ended before it could be stopped";
  {
    TBoxAnswer stop(XLumen::XText(XLumen::txtStop));
    ClickCancel();
    ASSERT_TRUE(stop.Seen());
  }
  ASSERT_TRUE(WaitPage(wpImages));
  const int found = Files()->Count();
  EXPECT_GT(found, 0);
  // The caption carries the number of files found so far; with 4 found it is
  // txtScanStoppedFoundSoFar formatted with "4".
  EXPECT_EQ(Window()->TopPanel->PageCaption(), XLumen::XTextFormat(XLumen::txtScanStoppedFoundSoFar, QString::number(found)));
  // Rows may reach the model after the page change, so the count is awaited rather than read once.
  EXPECT_TRUE(WaitFor([&] { return Model()->rowCount() == found; }, 5000));
}

TEST_F(TWizardTest, ResizingIsRefusedExceptOnTheScanningAndFoundFilesPages) {
  TSampleCard card;
  EXPECT_EQ(Page(), wpDisk);
  Window()->resize(900, 700);
  QApplication::processEvents();
  // On the disk page a resize request is undone, and the window keeps its fixed size.
  EXPECT_EQ(Window()->size(), QSize(640, 480));
  Window()->setMinimumSize(1, 1);  // the window never goes below 640 x 480 once a page allows resizing
  ScanToFoundFiles(card.Card.Path());
  Window()->showNormal();
  Window()->resize(900, 700);
  QApplication::processEvents();
  EXPECT_EQ(Window()->size(), QSize(900, 700));
  Window()->resize(300, 200);
  EXPECT_EQ(Window()->size(), QSize(640, 480));
}

TEST_F(TWizardTest, AnEmptyCardIsSearchedWholeThenReturnsToTheDiskPageAfterTheMessage) {
  // A card formatted with no files on it, so the folder scan finds nothing.
  QuTest::TCard empty = QuTest::TCard::Format("empty.img", 16 * 1024, 16, 8);
  View()->DiskFrame->OpenImage(QString::fromStdString(empty.Path()));
  ClickNext();
  ASSERT_TRUE(WaitPage(wpImages));
  QPushButton* search = View()->ImagesFrame->SearchCardBtn;
  // When the folder scan finds nothing, the whole-card search button is offered on the found-files
  // page.
  ASSERT_TRUE(search->isVisible()) << "nothing in the folders: the whole-card search comes first";
  TBoxAnswer ok(XLumen::XText(XLumen::txtOK));
  QTest::mouseClick(search, Qt::LeftButton);
  ASSERT_TRUE(WaitFor([&] { return ok.Seen(); }));
  // Only the start of this message is compared, as a literal rather than through a text
  // identifier.
  EXPECT_TRUE(ok.Text().startsWith("Program was unable to find any images!"));
  ASSERT_TRUE(WaitPage(wpDisk));
}

TEST_F(TWizardTest, TheExitBoxNeedsItsCheckBoxAndEscGoesBack) {
  TSampleCard card;
  ScanToFoundFiles(card.Card.Path());
  {
    // With the check box left unticked the Exit button stays disabled, so the box closes without
    // exiting and the wizard stays on its page.
    TBoxAnswer exit(XLumen::XText(XLumen::txtExit), /*tick=*/false);
    ClickCancel();
    ASSERT_TRUE(exit.Seen());
    EXPECT_FALSE(exit.ButtonWasEnabled());
    EXPECT_EQ(exit.FrameClass(), "XLumen::TXCmdBackExit");
    EXPECT_TRUE(exit.HadCheckBox());
    EXPECT_EQ(exit.Text(), XLumen::XText(XLumen::txtExitQuestion));
  }
  QApplication::processEvents();
  EXPECT_EQ(Page(), wpImages);
  EXPECT_TRUE(Window()->isVisible());
  {
    // The check box says what it confirms; Esc answers Back, even with the box ticked.
    QString checkCaption;
    bool escaped = false;
    // A timer is used because it keeps firing inside the box's modal loop. Polling the active
    // modal widget every 10 ms finds the box, and the timer stops itself so that it acts only
    // once.
    QTimer poll;
    poll.setInterval(10);
    QObject::connect(&poll, &QTimer::timeout, [&] {
      auto* box = qobject_cast<XLumen::TXMessageBoxForm*>(QApplication::activeModalWidget());
      if (!box || !box->isVisible() || !box->CheckBox) return;
      poll.stop();
      checkCaption = box->CheckBox->text();
      box->CheckBox->setChecked(true);
      QTest::keyClick(box, Qt::Key_Escape);
      escaped = true;
    });
    poll.start();
    ClickCancel();
    // The flag is set inside the modal loop, so it is already true by the time ClickCancel
    // returns.
    ASSERT_TRUE(escaped);
    EXPECT_EQ(checkCaption, XLumen::XText(XLumen::txtExitWithoutRecovering));
  }
  QApplication::processEvents();
  EXPECT_EQ(Page(), wpImages);
  EXPECT_TRUE(Window()->isVisible());
  {
    // Back leaves the wizard on its page even with the box ticked.
    TBoxAnswer back(XLumen::XText(XLumen::txtBack), /*tick=*/true);
    ClickCancel();
    ASSERT_TRUE(back.Seen());
  }
  QApplication::processEvents();
  EXPECT_EQ(Page(), wpImages);
  EXPECT_TRUE(Window()->isVisible());
  {
    TBoxAnswer exit(XLumen::XText(XLumen::txtExit), /*tick=*/true);
    // Set up before the click because the parting message follows the Exit answer while the same
    // ClickCancel is still running.
    TBoxAnswer parting(XLumen::XText(XLumen::txtClose));  // the product's parting message
    ClickCancel();
    // Exit with the box ticked hides the window; the checks that follow confirm the button was
    // enabled and that the parting box had the Close frame and a picture.
    ASSERT_TRUE(WaitFor([&] { return !Window()->isVisible(); }));
    EXPECT_TRUE(exit.ButtonWasEnabled());
    ASSERT_TRUE(parting.Seen());
    EXPECT_EQ(parting.FrameClass(), "XLumen::TXCmdClose");
    EXPECT_TRUE(parting.HadPicture()) << "the skin's \"question_red\" picture";
  }
}

TEST_F(TWizardTest, NoCheckedFileOrNoFolderKeepsTheFoundFilesPage) {
  TSampleCard card;
  ScanToFoundFiles(card.Card.Path());
  // Checking all and then unchecking all must clear every item's Checked flag, which the loop
  // below verifies.
  QTest::mouseClick(View()->ImagesFrame->CheckAllBtn, Qt::LeftButton);
  QTest::mouseClick(View()->ImagesFrame->UncheckAllBtn, Qt::LeftButton);
  for (int i = 0; i < Files()->Count(); ++i) EXPECT_FALSE(Files()->Item(i)->Checked);
  {
    TBoxAnswer ok(XLumen::XText(XLumen::txtOK));
    ClickNext();
    ASSERT_TRUE(ok.Seen());
    EXPECT_EQ(ok.Text(), XLumen::XText(XLumen::txtNothingChecked));
  }
  EXPECT_EQ(Page(), wpImages);
  QTest::mouseClick(View()->ImagesFrame->CheckAllBtn, Qt::LeftButton);
  {
    // An empty answer to the folder dialog means no folder was chosen, so Next leaves the page
    // unchanged.
    TFolderAnswer none(QString{});
    ClickNext();
    EXPECT_TRUE(none.Seen());
  }
  EXPECT_EQ(Page(), wpImages);
}

TEST_F(TWizardTest, ACardPulledDuringTheScanReturnsToTheDiskPageWithTheUsbMessage) {
  TSampleCard card;
  TCardBehaviour pulled;
  // The reader starts failing early in the scan, before anything is found, so the wizard goes back
  // to the disk page instead of the list.
  pulled.FailAfter = 3;
  XCore::XSetCardReader(pulled.Reader());
  View()->DiskFrame->OpenImage(QString::fromStdString(card.Card.Path()));
  TBoxAnswer ok(XLumen::XText(XLumen::txtOK));
  ClickNext();
  ASSERT_TRUE(WaitFor([&] { return ok.Seen(); }));
  EXPECT_EQ(ok.Text(), TXDRDiskDisconnectedCommand::MessageText());
  ASSERT_TRUE(WaitPage(wpDisk));
}

TEST_F(TWizardTest, ACardPulledLateInTheScanKeepsWhatWasFoundAndSaysTheScanWasInterrupted) {
  TSampleCard card;
  // The photos lie near the card's start; the card goes once the search of its free space reaches
  // its last quarter, and no read answers after that. (Opening it reads its last sectors: those
  // are left alone.)
  const int64_t size = int64_t(std::filesystem::file_size(card.Card.Path()));
  // With a 64 MiB image (67108864 bytes), goneFrom is 50331648 and goneTo is 66060288. Reads in
  // that range fail, while the last MiB stays readable until the first failure.
  const int64_t goneFrom = size / 4 * 3, goneTo = size - (1 << 20);
  std::atomic<bool> gone{false};
  XCore::XSetCardReader([&](int fd, void* buf, size_t n, int64_t off) -> ssize_t {
    // gone latches, so after the first failing read every later read fails too, including reads in
    // the last MiB.
    if (gone || (off >= goneFrom && off < goneTo)) {
      gone = true;
      // Returning -1 with ENODEV is what leads to the disconnected message checked below.
      errno = ENODEV;
      return -1;
    }
    return ::pread(fd, buf, n, off);
  });
  View()->DiskFrame->OpenImage(QString::fromStdString(card.Card.Path()));
  TBoxAnswer ok(XLumen::XText(XLumen::txtOK));
  ClickNext();
  ASSERT_TRUE(WaitFor([&] { return ok.Seen(); }));
  EXPECT_EQ(ok.Text(), TXDRDiskDisconnectedCommand::MessageText());
  // Photos found before the failure keep the wizard on the found-files page with the interrupted
  // caption.
  ASSERT_TRUE(WaitPage(wpImages)) << "page " << int(Page());
  EXPECT_TRUE(gone);
  EXPECT_GT(Files()->Count(), 0);
  EXPECT_EQ(Window()->TopPanel->PageCaption(), XLumen::XText(XLumen::txtScanInterrupted));
  EXPECT_TRUE(WaitFor([&] { return Model()->rowCount() == Files()->Count(); }, 5000));
}

TEST_F(TWizardTest, ClosingTheWindowDuringTheScanStopsItAndEndsCleanly) {
  TSampleCard card;
  TCardBehaviour slow;
  slow.DelayMs = 30;
  XCore::XSetCardReader(slow.Reader());
  View()->DiskFrame->OpenImage(QString::fromStdString(card.Card.Path()));
  ClickNext();
  ASSERT_EQ(Page(), wpScanning);
  {
    TBoxAnswer stop(XLumen::XText(XLumen::txtStop));
    // Closing the window while the scan runs asks the same stop question as Cancel.
    Window()->close();
    ASSERT_TRUE(stop.Seen());
  }
  EXPECT_FALSE(Window()->isVisible());
  // The module goes while the scan thread may still be ending: the engine stops and waits for it.
  Module.reset();
}

TEST_F(TWizardTest, ShuttingDownOnASignalLeavesTheFoundFilesWithoutAsking) {
  // SIGTERM at logout must end the program; a question would hold the session until killed.
  TSampleCard card;
  ScanToFoundFiles(card.Card.Path());
  // Any modal box that appears is closed and counted, so a question cannot block exec, and the
  // count shows whether one was asked.
  int boxes = 0;
  QTimer poll;
  poll.setInterval(10);
  QObject::connect(&poll, &QTimer::timeout, [&] {
    if (auto* box = qobject_cast<XLumen::TXMessageBoxForm*>(QApplication::activeModalWidget())) {
      ++boxes;
      box->close();
    }
  });
  poll.start();
  // The application's quit closes every window: run it in the event loop it ends.
  QTimer::singleShot(0, [&] { Module->Engine->ShutdownApplication(); });
  // A fallback exit with code 1 after 20 s turns a hang into a failed expectation instead of a
  // stalled test.
  QTimer::singleShot(20000, [] { QApplication::exit(1); });
  EXPECT_EQ(QApplication::exec(), 0);
  EXPECT_EQ(boxes, 0);
  EXPECT_FALSE(Window()->isVisible());
}

TEST_F(TWizardTest, ADeviceThatCannotBeOpenedIsRefusedOnNext) {
  // A path that does not exist sets CannotOpen when the image is opened; Next then shows the
  // could-not-open message and stays on the disk page.
  View()->DiskFrame->OpenImage(QString::fromStdString(PrivateRoot() + "/no-such-card.img"));
  EXPECT_TRUE(View()->DiskFrame->CannotOpen);
  TBoxAnswer ok(XLumen::XText(XLumen::txtOK));
  ClickNext();
  ASSERT_TRUE(ok.Seen());
  EXPECT_EQ(ok.Text(), XLumen::XText(XLumen::txtDeviceNotOpened));
  EXPECT_EQ(Page(), wpDisk);
}

TEST(WizardStartUp, TextsExpandTheFolderMarkersWhileTheProgramRuns) {
  App();
  XCore::XFolders().TempFolder = "/var/tmp/";
  {
    XDR::TUniQ module;
    // <tmp> expands to TempFolder only while a TUniQ exists; once it is destroyed, the marker is
    // left as written.
    EXPECT_EQ(XCore::ExpandMacros("<tmp>card.img"), "/var/tmp/card.img");
  }
  EXPECT_EQ(XCore::ExpandMacros("<tmp>card.img"), "<tmp>card.img");
}

TEST(WizardStartUp, SettingsSurviveARestart) {
  App();
  {
    XDR::TUniQ first;
    // The values set here are expected back from the second instance below.
    first.Settings->SortColumn = 3;
    first.Settings->ShowThumbnails = false;
  }
  XDR::TUniQ second;
  EXPECT_EQ(second.Settings->SortColumn, 3);
  EXPECT_FALSE(second.Settings->ShowThumbnails);
}

TEST(WizardStartUp, ASecondStartBringsTheFirstWindowForwardAndLeaves) {
  App();
  // This process claims the single-instance title first, so the program started below finds it
  // already held.
  ASSERT_TRUE(XCore::XCheckSingleInstance(XDR::kUndeleteTitle));
  XDR::TUniQ module;
  int raised = 0;
  auto bring = module.AppWiz->OnBringToFront;
  // Wraps the existing handler and still calls it, so the count is added without losing the
  // window's own bring-forward.
  module.AppWiz->OnBringToFront = [&] {
    ++raised;
    if (bring) bring();
  };
  QProcess second;
  second.setProcessChannelMode(QProcess::ForwardedChannels);
  second.start(QU_UNDELETE_EXE, {});
  ASSERT_TRUE(second.waitForStarted());
  ASSERT_TRUE(WaitFor([&] { return second.state() == QProcess::NotRunning; }, 20000));
  EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(second.exitCode(), 0);
  // The second start must raise this window exactly once and then exit normally with code 0.
  EXPECT_EQ(raised, 1);
}

TEST(WizardStartUp, CardModeFollowsCardIni) {
  const std::string dir = PrivateRoot() + "/cardini";
  fs::create_directories(dir);
  const std::pair<const char*, bool> cases[] = {
      {"[Card]\nCardMode=  1  \n", true}, {"CardMode=0\n", false}, {"CardMode=\n", false}, {"CardMode=yes\n", false}};
  for (auto [text, on] : cases) {
    std::ofstream(dir + "/card.ini") << text;
    EXPECT_EQ(XLumen::XCardModeFile(dir), on) << text;
  }
  fs::remove(dir + "/card.ini");
  // With no card.ini present, card mode is off.
  EXPECT_FALSE(XLumen::XCardModeFile(dir));
}

TEST_F(TWizardTest, RawAndTiffDimensionsComeFromTheirIfdsOrStayBlank) {
  QuTest::TCard card = QuTest::TCard::Format("raws.img", 16 * 1024, 16, 8);
  QuMedia::RawOptions cr2;
  cr2.layout = QuMedia::RawLayout::CR2;
  QuMedia::RawOptions tif;
  tif.layout = QuMedia::RawLayout::TIF;
  tif.rawBytes = 64 * 192;  // 64 x 64 pixels in its IFD
  const QuMedia::Bytes a = QuMedia::MakeRaw(cr2).bytes, b = QuMedia::MakeRaw(tif).bytes;
  card.Put("IMG_0001.CR2", QuTest::TBytes(a.begin(), a.end()));
  card.Put("SCAN0001.TIF", QuTest::TBytes(b.begin(), b.end()));
  ScanToFoundFiles(card.Path());
  View()->ImagesFrame->ShowDetailsBtn->click();
  ASSERT_EQ(Model()->rowCount(), 2);
  // ifd.at throws for an unknown name, so each row's file name must be one of these two.
  const std::map<std::string, QString> ifd = {{"IMG_0001.CR2", "640x480"}, {"SCAN0001.TIF", "64x64"}};
  for (int r = 0; r < 2; ++r) {
    const std::string name = Model()->ItemAt(r)->FileName;
    const QString cell = Model()->index(r, TXFoundFilesModel::ColDimensions).data().toString();
    // A dimensions cell is either blank or equal to the size written in the file's IFD; any other
    // value fails.
    EXPECT_TRUE(cell.isEmpty() || cell == ifd.at(name)) << name << ": " << cell.toStdString();
  }
  Shot(Window(), "3-found-files-raws");
}
