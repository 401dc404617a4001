// The download dialog: progress, offering the files, and running only after a confirmation.
#include "net/download_dialog.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QPointer>
#include <QTemporaryDir>
#include <fstream>

#include "reference_server.h"
#include "ui/message_box.h"
#include "ui/texts.h"
#include "ui/ui_fixture.h"
#include "text_ids.h"

using namespace XNet;
using XLumenTest::WhenModal;

namespace {

// Writes the text to a file in dir, sets its permission bits with chmod and returns the path. The
// result of chmod is not checked.
std::string Make(const QTemporaryDir& dir, const char* name, const std::string& text, mode_t mode) {
  const std::string path = dir.filePath(name).toStdString();
  std::ofstream(path) << text;
  ::chmod(path.c_str(), mode);
  return path;
}

// MayRun is true here only for an existing file that has the execute bit. A folder, a missing path
// and a Windows-style name without the bit all give false.
TEST(DownloadDialog, RunIsOfferedOnlyForFilesTheUserMayExecute) {
  QTemporaryDir dir;
  struct Case {
    std::string path;
    bool run;
  } cases[] = {
      {Make(dir, "notes.txt", "x", 0644), false},
      {Make(dir, "setup.exe", "x", 0644), false},  // a Windows name runs nothing here
      {Make(dir, "install.sh", "#!/bin/sh\n", 0755), true},
      {dir.path().toStdString(), false},
      {dir.filePath("missing").toStdString(), false},
  };
  for (const Case& c : cases) EXPECT_EQ(TXNetDownloadDialog::MayRun(c.path), c.run) << c.path;
}

// OpenFile must ask in a message box that names the path, and run the program only when the answer
// is 1. The script touches the marker file, so the marker's presence shows whether it ran.
TEST(DownloadDialog, ProgramRunsOnlyAfterTheConfirmationNamingIt) {
  QTemporaryDir dir;
  const std::string marker = dir.filePath("ran").toStdString();
  const std::string program = Make(dir, "install.sh", "#!/bin/sh\ntouch '" + marker + "'\n", 0755);
  // Answer 2 comes first, so a marker that appears in the second round can only come from the run
  // confirmed there.
  for (int answer : {2, 1}) {
    QString question;
    WhenModal([&](QWidget* w) {
      auto* box = qobject_cast<XLumen::TXMessageBoxForm*>(w);
      ASSERT_NE(box, nullptr);
      question = box->MessageLabel->text();
      box->done(answer);
    });
    TXNetDownloadDialog::OpenFile(program);
    EXPECT_TRUE(question.contains(QString::fromStdString(program))) << question.toStdString();
    if (answer == 2) {
      // The condition is never true, so this waits the full 300 ms. That gives a program started
      // by mistake time to create the marker.
      WaitUntil([] { return false; }, 300);
      EXPECT_FALSE(QFile::exists(QString::fromStdString(marker)));
    } else {
      EXPECT_TRUE(WaitUntil([&] { return QFile::exists(QString::fromStdString(marker)); }, 5000));
    }
  }
}

// A 200000-byte file from the reference server is downloaded with the dialog shown. When the job
// ends the bar stands at 1000, Cancel reads Close, and, since the file is not executable, the
// offered button reads Open.
TEST(DownloadDialog, ShowsProgressAndOffersTheFinishedFile) {
  QTemporaryDir dir;
  QDir().mkpath(dir.filePath("files"));
  std::ofstream(dir.filePath("files/a.bin").toStdString(), std::ios::binary) << std::string(200000, 'q');
  ReferenceServer server;
  ASSERT_TRUE(server.Start({"--entries", dir.path()})) << server.Error;
  auto* engine = XCore::XCreate<TXNetEngine>();
  InstallDownloadDialog(*engine);
  const std::string target = dir.filePath("out/a.bin").toStdString();
  QPointer<TXNetDownloadDialog> shown;
  bool done = false;
  // The callback sets done when the job ends. The flags ask for the dialog, the target line in it
  // and the button that offers the file.
  TXNetWrapper* job = engine->Download("a.bin", server.Url("/files/a.bin"), ndShow | ndShowTarget | ndOfferOpen,
                                       false, {}, target, [&](TXNetWrapper*) { done = true; });
  ASSERT_NE(job, nullptr);
  shown = dynamic_cast<TXNetDownloadDialog*>(job->Dialog());
  ASSERT_NE(shown, nullptr);
  EXPECT_TRUE(shown->isVisible());
  EXPECT_TRUE(shown->CloseWhenDoneBox->isVisible());
  ASSERT_TRUE(WaitUntil([&] { return done; }));
  // Done: full bar, a close button, and the file offered with Open (it is no program).
  EXPECT_EQ(shown->ProgressBar->value(), 1000);
  EXPECT_EQ(shown->CancelBtn->text(), XLumen::XText(XLumen::txtClose));
  EXPECT_TRUE(shown->OpenBtn->isVisible());
  EXPECT_EQ(shown->OpenBtn->text(), XLumen::XText(XLumen::txtOpen));
  EXPECT_TRUE(shown->PathLabel->toolTip().endsWith("a.bin</qt>"));  // the path as text, escaped
  // Clicking Close hides the dialog at once. The dialog object itself goes only when the engine
  // drops the job, which the QPointer then shows as null.
  shown->CancelBtn->click();
  EXPECT_FALSE(shown->isVisible());
  EXPECT_TRUE(WaitUntil([&] { return engine->JobCount() == 0; }, 5000));
  EXPECT_TRUE(shown.isNull());  // freed with its job
  XCore::XFree(engine);
}

// Nothing is expected to answer on port 1 of the loopback address, so the download fails. The
// warning must say the server could not be reached.
TEST(DownloadDialog, FailureIsShownInAWarningAndTheDialogCloses) {
  auto* engine = XCore::XCreate<TXNetEngine>();
  InstallDownloadDialog(*engine);
  QTemporaryDir dir;
  QString warning;
  // The handler is set before Download, since the failure may come up while the job is still
  // starting.
  WhenModal([&](QWidget* w) {
    auto* box = qobject_cast<XLumen::TXMessageBoxForm*>(w);
    ASSERT_NE(box, nullptr);
    warning = box->MessageLabel->text();
    box->done(1);
  });
  bool done = false;
  TXNetWrapper* job = engine->Download("x", "http://127.0.0.1:1/files/x", ndShow, false, {},
                                       dir.filePath("x").toStdString(), [&](TXNetWrapper*) { done = true; });
  QPointer<TXNetDownloadDialog> shown = dynamic_cast<TXNetDownloadDialog*>(job->Dialog());
  ASSERT_TRUE(WaitUntil([&] { return done; }));
  EXPECT_TRUE(warning.contains("could not be reached")) << warning.toStdString();
  // The dialog may already be freed with its job or only hidden; either counts as closed.
  EXPECT_TRUE(shown.isNull() || !shown->isVisible());
  XCore::XFree(engine);
}

}  // namespace
