// The uninstaller as the user meets it, run offscreen: the window's pages and languages, the
// running product asked to close, left-over folders deleted, and refused logs.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QFileDialog>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QThread>
#include <QTreeWidget>

#include <csignal>
#include <fstream>
#include <set>

#include "install_fixture.h"
#include "apps/uninstaller/removing_items.h"
#include "apps/uninstaller/uninstall_dialog.h"
#include "apps/uninstaller/uninstall_program.h"
#include "platform/named_mutex.h"
#include "ui/message_box.h"

using namespace XInstall;

namespace {

QApplication& App() {
  static int argc = 1;
  static char name[] = "uninstaller_window_tests";
  static char* argv[] = {name, nullptr};
  static QApplication* app = new QApplication(argc, argv);
  return *app;
}

// Presses the button captioned `caption` in the next message box that shows, and keeps its text.
class BoxAnswerer {
public:
  // shot: a file to save the box's picture in first (none when empty).
  explicit BoxAnswerer(QString caption, QString shot = {}) : FCaption(std::move(caption)), FShot(std::move(shot)) {
    FTimer.setInterval(30);
    QObject::connect(&FTimer, &QTimer::timeout, [this] {
      auto* box = qobject_cast<XLumen::TXMessageBoxForm*>(QApplication::activeModalWidget());
      if (!box || !box->isVisible()) return;
      Texts.push_back(box->MessageLabel->text().toStdString());
      if (!FShot.isEmpty()) {
        EXPECT_TRUE(box->grab().save(FShot));
      }
      for (QAbstractButton* b : box->Frame->Buttons())
        if (b->text() == FCaption) {
          b->click();
          return;
        }
      box->close();
    });
    FTimer.start();
  }
  std::vector<std::string> Texts;

private:
  QString FCaption, FShot;
  QTimer FTimer;
};

class UninstallWindow : public TempHome {
protected:
  void SetUp() override {
    App();
    TempHome::SetUp();
    Folder = Home + "/Programs/Quorvin Undelete";
  }
  // Installs a small product and saves its log; the product's entry names Croatian.
  std::string InstallLog(bool cleanFolders = true) {
    TestInstaller in;
    XInstall::TXUIAppItem* app = in.Product("Belvanta Quorvin Undelete", Folder);
    app->LgID = 1050;
    app->Mutex = "Local\\Belvanta Quorvin Undelete";
    app->MutexTitle = "Quorvin Undelete";
    app->WndTitle = "Belvanta Quorvin Undelete";
    app->optCleanFolders = cleanFolders;
    app->CleanFolders = {"<install>"};
    in.Install->Design()->TopColor1 = 0x00402010;
    in.Install->Design()->FontColor = 0x00FFFFFF;
    QImage banner(472, 62, QImage::Format_RGB32);
    for (int x = 0; x < banner.width(); ++x)
      for (int y = 0; y < banner.height(); ++y) banner.setPixel(x, y, qRgb(20 + x / 4, 40 + y, 120));
    in.Install->Design()->TopImage()->AssignImage(banner, XCore::kGraphicPng);
    in.Add<TXUIFolderItem>()->FolderName = "<install>";
    auto* exe = in.Add<TXUIFileItem>();
    exe->FileName = "<install>/quorvinundelete";
    exe->Data()->SetData("program");
    auto* link = in.Add<TXUIIconItem>();
    link->LinkName = "Quorvin Undelete.lnk";
    link->FileName = "<install>/quorvinundelete";
    EXPECT_TRUE(in.Run());
    return in.SaveLog(Folder + "/install" + std::to_string(++FLogs) + ".xui");
  }
  void Shot(QWidget& w, const std::string& name) {
    const char* build = getenv("QU_BUILD_DIR");
    const std::string dir = std::string(build ? build : "/tmp") + "/screenshots";
    fs::create_directories(dir);
    EXPECT_TRUE(w.grab().save(QString::fromStdString(dir + "/" + name + ".png")));
  }
  std::string Folder;
  int FLogs = 0;
};

// Every button the page shows has an Alt letter of its own.
void ExpectOwnAltLetters(QWidget& page, const std::string& where) {
  std::set<QChar> seen;
  for (QAbstractButton* b : page.findChildren<QAbstractButton*>()) {
    if (!b->isVisible()) continue;
    const QString t = b->text();
    const qsizetype at = t.indexOf('&');
    ASSERT_TRUE(at >= 0 && at + 1 < t.size() && t[at + 1] != '&') << where << ": " << t.toStdString();
    EXPECT_TRUE(seen.insert(t[at + 1].toLower()).second) << where << ": " << t.toStdString();
  }
}

TEST_F(UninstallWindow, ThreePagesInBothLanguages) {
  struct Case {
    const char* lg;
    const char* code;
    QString next;
  } cases[] = {{nullptr, "en", "&Next >"}, {"/lg:1050", "hr", "&Dalje >"}};
  for (const Case& c : cases) {
    const std::string log = InstallLog();
    Write(Folder + "/Rescued/photo.jpg", "jpeg");  // made after the installation
    std::vector<std::string> args{"/file:" + log};
    if (c.lg) args.push_back(c.lg);
    TXUninstallEngine engine(args);
    QString pageOne;
    engine.OnDialogCreated = [&](TXUninstallDlg& dlg) {
      QTimer::singleShot(0, &dlg, [&] {
        EXPECT_EQ(dlg.NextBtn->text(), c.next) << c.code;
        ExpectOwnAltLetters(dlg, std::string(c.code) + " page 0");
        Shot(dlg, std::string("uninstall_") + c.code + "_page0");
        // Page 1 while the removal is under way.
        QObject::connect(dlg.UndoProgressBar, &QProgressBar::valueChanged, &dlg, [&](int v) {
          if (v < 50 || !pageOne.isEmpty()) return;
          pageOne = dlg.PageLabel->text();
          EXPECT_FALSE(dlg.CancelBtn->isEnabled());
          Shot(dlg, std::string("uninstall_") + c.code + "_page1");
        });
        dlg.NextBtn->click();
        ASSERT_EQ(dlg.PageIndex(), 2);
        EXPECT_TRUE(dlg.FilesTree->isVisible());
        EXPECT_EQ(dlg.FilesTree->topLevelItemCount(), 1);
        ExpectOwnAltLetters(dlg, std::string(c.code) + " page 2");
        Shot(dlg, std::string("uninstall_") + c.code + "_page2");
        // A file goes at once; a folder after the question.
        const auto found = dlg.FilesTree->findItems(QStringLiteral("photo.jpg"), Qt::MatchRecursive);
        ASSERT_EQ(found.size(), 1);
        dlg.FilesTree->setCurrentItem(found[0]);
        dlg.DeleteBtn->click();
        EXPECT_FALSE(Exists(Folder + "/Rescued/photo.jpg"));
        EXPECT_TRUE(Exists(Folder + "/Rescued"));
        const char* build = getenv("QU_BUILD_DIR");
        BoxAnswerer yes(dlg.DeleteBtn->text(), QString::fromStdString(std::string(build ? build : "/tmp") +
                                                                      "/screenshots/uninstall_" + c.code + "_delete.png"));
        dlg.DeleteAllBtn->click();
        EXPECT_EQ(yes.Texts.size(), 1u);
        EXPECT_FALSE(Exists(Folder));
        EXPECT_FALSE(dlg.FilesTree->isVisible());
        dlg.CancelBtn->click();
      });
    };
    EXPECT_EQ(engine.Run(), exDone);
    EXPECT_FALSE(pageOne.isEmpty()) << c.code;
    EXPECT_FALSE(Exists(Applications() + "/Quorvin Undelete.desktop"));
  }
}

TEST_F(UninstallWindow, LanguageFollowsTheCommandLine) {
  struct Case {
    std::vector<std::string> extra;
    QString cancel;
  } cases[] = {
      {{}, "&Cancel"},              // the log names Croatian, but 9 is the command line's default
      {{"/lg:1050"}, "&Odustani"},  //
      {{"/lg:7"}, "&Cancel"},       // not registered: the first language
  };
  const std::string log = InstallLog();
  for (const Case& c : cases) {
    std::vector<std::string> args{"/file:" + log};
    args.insert(args.end(), c.extra.begin(), c.extra.end());
    TXUninstallEngine engine(args);
    QString seen;
    engine.OnDialogCreated = [&](TXUninstallDlg& dlg) {
      QTimer::singleShot(0, &dlg, [&] {
        seen = dlg.CancelBtn->text();
        dlg.CancelBtn->click();
      });
    };
    EXPECT_EQ(engine.Run(), exDone);
    EXPECT_EQ(seen, c.cancel);
    EXPECT_TRUE(Exists(Folder + "/quorvinundelete"));  // cancelled on page 0: nothing removed
  }
}

TEST_F(UninstallWindow, RunningProductIsAskedToCloseAndCloses) {
  const std::string log = InstallLog(false);
  QProcess product;
  product.start(QStringLiteral(QU_FAKE_PRODUCT_EXE), {});
  ASSERT_TRUE(product.waitForReadyRead(10000));
  ASSERT_EQ(product.readLine().trimmed(), "ready");
  ASSERT_TRUE(XPlatform::NamedMutexExists("Local\\Belvanta Quorvin Undelete"));

  TXUninstallEngine engine({"/file:" + log});
  int page = -1;
  engine.OnDialogCreated = [&](TXUninstallDlg& dlg) {
    QTimer::singleShot(0, &dlg, [&] {
      dlg.NextBtn->click();
      page = dlg.PageIndex();
      EXPECT_FALSE(dlg.FilesTree->isVisible());  // left-over folders are not offered
      dlg.CancelBtn->click();
    });
  };
  EXPECT_EQ(engine.Run(), exDone);
  EXPECT_EQ(page, 2);
  // The window's event loop may already have seen it end.
  EXPECT_TRUE(product.state() == QProcess::NotRunning || product.waitForFinished(5000));
  EXPECT_EQ(product.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(product.exitCode(), 0);
  EXPECT_FALSE(XPlatform::NamedMutexExists("Local\\Belvanta Quorvin Undelete"));
  EXPECT_FALSE(Exists(Folder + "/quorvinundelete"));
}

TEST_F(UninstallWindow, ProductThatStaysOpenCancelsTheRemoval) {
  const std::string log = InstallLog();
  QProcess product;
  product.start(QStringLiteral(QU_FAKE_PRODUCT_EXE), {QStringLiteral("--stubborn")});
  ASSERT_TRUE(product.waitForReadyRead(10000));
  TXUninstallEngine engine({"/file:" + log});
  engine.CloseWaitMs = 300;
  std::vector<std::string> asked;
  engine.OnDialogCreated = [&](TXUninstallDlg& dlg) {
    QTimer::singleShot(0, &dlg, [&] {
      BoxAnswerer cancel(QStringLiteral("&Cancel"));
      dlg.NextBtn->click();
      asked = cancel.Texts;
    });
  };
  EXPECT_EQ(engine.Run(), exDone);
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_NE(asked[0].find("Quorvin Undelete is still running"), std::string::npos) << asked[0];
  EXPECT_TRUE(Exists(Folder + "/quorvinundelete"));
  product.kill();
  product.waitForFinished(3000);
}

TEST_F(UninstallWindow, RefusedAndUnreadableLogsRemoveNothing) {
  const std::string good = InstallLog();
  Write(Home + "/victim.txt", "precious");
  TestInstaller in;
  in.Product("Q", Folder);
  XCore::XCreate<TXUIDelFileItem>(in.Undo->Items())->FileName = Folder + "/quorvinundelete";
  XCore::XCreate<TXUIDelFileItem>(in.Undo->Items())->FileName = Folder + "/../../victim.txt";
  const std::string bad = in.SaveLog(Folder + "/bad.xui");
  Write(Root + "/broken.xui", "not a container");

  struct Refusal {
    const char* lg;
    std::vector<std::string> words, foreign;
  };
  for (const Refusal& c : {Refusal{"/lg:9", {"Nothing was removed", "item 2 (", "a \".\" or \"..\" in the path"}, {}},
                           Refusal{"/lg:1050",
                                   {"Ništa nije uklonjeno", "stavka 2 (", "\".\" ili \"..\" u putanji"},
                                   {"item", "path", "names"}}}) {
    // Refused before the first page, with the reason in the box's language: the welcome page never shows.
    TXUninstallEngine engine({"/file:" + bad, c.lg});
    bool dialog = false;
    engine.OnDialogCreated = [&](TXUninstallDlg&) { dialog = true; };
    BoxAnswerer ok(QStringLiteral("OK"));
    EXPECT_EQ(engine.Run(), exNoLog);
    EXPECT_FALSE(dialog);
    ASSERT_EQ(ok.Texts.size(), 1u);
    for (const std::string& w : c.words) EXPECT_NE(ok.Texts[0].find(w), std::string::npos) << w << ": " << ok.Texts[0];
    // Only the log's own path may hold English words.
    const std::string reason = ok.Texts[0].substr(ok.Texts[0].find(bad) + bad.size());
    for (const std::string& w : c.foreign) EXPECT_EQ(reason.find(w), std::string::npos) << w << ": " << reason;
  }
  for (const auto& [lg, words] : {std::pair<std::string, std::string>{"/lg:9", "could not be read"},
                                   {"/lg:1050", "nije moguće pročitati"}}) {
    // The command line's language speaks already when the log cannot be read.
    TXUninstallEngine engine({"/file:" + Root + "/broken.xui", lg});
    BoxAnswerer ok(QStringLiteral("OK"));
    EXPECT_EQ(engine.Run(), exNoLog);
    ASSERT_EQ(ok.Texts.size(), 1u);
    EXPECT_NE(ok.Texts[0].find("broken.xui"), std::string::npos);
    EXPECT_NE(ok.Texts[0].find(words), std::string::npos) << ok.Texts[0];
  }
  EXPECT_EQ(Read(Home + "/victim.txt"), "precious");
  EXPECT_TRUE(Exists(Folder + "/quorvinundelete"));
}

TEST_F(UninstallWindow, LogTextsShowAsTheyAreAndARefusedStepNeverEndsOnRemoved) {
  TestInstaller in;
  // A title that, read as markup, would hide the folder behind it.
  in.Product("Q<span style=\"font-size:0px\">", Folder);
  Write(Folder + "/q.bin", "program");
  Write(Home + "/victim.txt", "precious");
  XCore::XCreate<TXUIDelFileItem>(in.Undo->Items())->FileName = Folder + "/data/victim.txt";
  XCore::XCreate<TXUIDelFileItem>(in.Undo->Items())->FileName = Folder + "/q.bin";
  const std::string log = in.SaveLog(Folder + "/install.xui");
  TXUninstallEngine engine({"/file:" + log});
  std::vector<std::string> shown;
  QString welcome, finish;
  engine.OnDialogCreated = [&](TXUninstallDlg& dlg) {
    QTimer::singleShot(0, &dlg, [&] {
      for (QLabel* l : {dlg.WelcomeTitleLabel, dlg.WelcomeDefaultLabel, dlg.SectionLabel, dlg.FinishLabel})
        EXPECT_EQ(l->textFormat(), Qt::PlainText);
      welcome = dlg.WelcomeDefaultLabel->text();
      fs::create_directory_symlink(Home, Folder + "/data");  // planted after the log was checked
      BoxAnswerer ok(QStringLiteral("OK"));
      dlg.NextBtn->click();
      shown = ok.Texts;
      finish = dlg.FinishLabel->text();
      dlg.CancelBtn->click();
    });
  };
  EXPECT_EQ(engine.Run(), exDone);
  EXPECT_TRUE(welcome.contains("<span")) << welcome.toStdString();
  EXPECT_TRUE(welcome.contains(QString::fromStdString(Folder))) << welcome.toStdString();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_NE(shown[0].find(Folder + "/data/victim.txt"), std::string::npos) << shown[0];
  EXPECT_FALSE(finish.contains("has been removed")) << finish.toStdString();
  EXPECT_TRUE(finish.contains("not fully removed")) << finish.toStdString();
  EXPECT_EQ(Read(Home + "/victim.txt"), "precious");
  EXPECT_FALSE(Exists(Folder + "/q.bin"));
}

TEST_F(UninstallWindow, NoLogChosenEndsWithoutAMessage) {
  TXUninstallEngine engine({});
  int dialogs = 0, boxes = 0;
  QTimer poll;
  poll.setInterval(30);
  QObject::connect(&poll, &QTimer::timeout, [&] {
    QWidget* w = QApplication::activeModalWidget();
    if (auto* f = qobject_cast<QFileDialog*>(w)) {
      ++dialogs;
      EXPECT_TRUE(f->nameFilters().join(";").contains("*.xui"));
      f->reject();
    } else if (auto* box = qobject_cast<XLumen::TXMessageBoxForm*>(w)) {
      ++boxes;
      box->close();
    }
  });
  poll.start();
  EXPECT_EQ(engine.Run(), exNoLog);
  EXPECT_EQ(dialogs, 1);
  EXPECT_EQ(boxes, 0);
}

TEST(Tamsun4, WrongCommandLineIsRefusedWithoutAWindow) {
  QProcess p;
  p.start(QStringLiteral(QU_TAMSUN4_EXE), {QStringLiteral("--delete-everything")});
  ASSERT_TRUE(p.waitForFinished(20000));
  EXPECT_EQ(p.exitCode(), exCommandLine);
  EXPECT_TRUE(p.readAllStandardError().contains("unknown parameter --delete-everything"));
}

}  // namespace

namespace {

// Whether the process has its own handler for sig (SigCgt in /proc/PID/status).
bool Catches(qint64 pid, int sig) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind("SigCgt:", 0) == 0) return (std::stoull(line.substr(7), nullptr, 16) >> (sig - 1)) & 1;
  return false;
}

TEST_F(UninstallWindow, SignalsCloseTheWindowAndRemoveNothing) {
  const std::string log = InstallLog();
  for (int sig : {SIGTERM, SIGINT}) {
    QProcess p;
    p.start(QStringLiteral(QU_TAMSUN4_EXE), {QString::fromStdString("/file:" + log)});
    ASSERT_TRUE(p.waitForStarted());
    for (int i = 0; i < 600 && !Catches(p.processId(), sig); ++i) QThread::msleep(50);
    ASSERT_TRUE(Catches(p.processId(), sig)) << "tamsun4 never took signal " << sig;
    QThread::msleep(300);  // the welcome page is up (or about to be): either way the signal closes it
    ::kill(static_cast<pid_t>(p.processId()), sig);
    ASSERT_TRUE(p.waitForFinished(20000)) << "signal " << sig;
    EXPECT_EQ(p.exitStatus(), QProcess::NormalExit) << "signal " << sig;
    EXPECT_EQ(p.exitCode(), exStopped) << "signal " << sig;
    EXPECT_EQ(Read(Folder + "/quorvinundelete"), "program");
  }
}

}  // namespace
