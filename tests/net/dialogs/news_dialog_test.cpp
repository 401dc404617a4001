// The news dialog with real entries from the reference server, and "Check for Updates".
#include "net/news_dialog.h"
#include "text_ids.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QDesktopServices>
#include <QDir>
#include <QDirIterator>
#include <QPointer>
#include <QTemporaryDir>
#include <QTest>
#include <fstream>

#include "core/aspects.h"
#include "net/net_settings.h"
#include "net/request_params.h"
#include "news_samples.h"
#include "reference_server.h"
#include "ui/about_dialog.h"
#include "ui/message_box.h"
#include "ui/texts.h"
#include "ui/ui_fixture.h"
#include "ui/url_catcher.h"

using namespace XNet;
using XLumenTest::WhenModal;
using XLumenTest::UrlCatcher;

namespace {

// Each test gets a fresh temporary folder, reference server and engine with the download dialog
// installed. TearDown clears the shared server list and frees the engine, so no test sees
// another's server.
class NewsDialog : public ::testing::Test {
protected:
  // A read timeout of 2 keeps fetches that get no answer short. The release code in the identity
  // matches the one in Request.
  void SetUp() override {
    ASSERT_TRUE(Dir.isValid());
    Engine = XCore::XCreate<TXNetEngine>();
    InstallDownloadDialog(*Engine);
    XNetSettings().ReadTimeout = 2;
    XNetIdentity().AppCode = "qu";
    XNetIdentity().ReleaseCode = "r4";
    Request.ReleaseCode = "r4";
  }
  void TearDown() override {
    XNetSettings().ServerList.clear();
    XCore::XFree(Engine);
  }
  // Serves the entries of the collection.
  void Serve(TXTocCollection& entries) {
    // Each entry is written as a file into Dir. The server is then started on Dir and becomes the
    // only server in the list.
    for (int i = 0; i < entries.Count(); ++i) WriteEntryFile(Dir.path().toStdString(), entries.Entry(i));
    ASSERT_TRUE(Server.Start({"--entries", Dir.path()})) << Server.Error;
    XNetSettings().ServerList = Server.Url();
  }
  // Dir is declared first, so it is built before the server and destroyed after it, and the folder
  // outlives the server that serves from it.
  QTemporaryDir Dir;
  ReferenceServer Server;
  TXNetEngine* Engine = nullptr;
  TXTocRequest Request;
};

TEST_F(NewsDialog, ShowsTheServersEntriesInGroups) {
  TXTocCollection entries;
  AddSampleEntries(entries);
  Serve(entries);
  TXNetTocDialog dialog(Engine);
  dialog.Version = XCore::TXAPVersion::Parse("4.0.0.1");
  UrlCatcher urls;
  bool seen = false;
  // The checks run inside the modal form that Open shows, so they see it live. seen records that
  // the handler ran at all.
  WhenModal([&](QWidget* w) {
    auto* form = qobject_cast<QDialog*>(w);
    TXNetTocFre* frame = w->findChild<TXNetTocFre*>();
    ASSERT_TRUE(form && frame);
    EXPECT_EQ(frame, dialog.Frame());
    seen = true;
    EXPECT_EQ(form->windowTitle(), "News and Updates");
    EXPECT_NE(form->findChild<XLumen::TXCmdClose*>(), nullptr);
    TXITocPanels* box = frame->TocBox;
    ASSERT_EQ(box->GroupCount(), 2);
    std::vector<TXITocPanel*> panels = box->Panels();
    ASSERT_EQ(panels.size(), 3u);
    EXPECT_EQ(panels[0]->Entry()->Name, "update");  // the newest first
    EXPECT_EQ(panels[1]->Entry()->Name, "offer");
    EXPECT_EQ(panels[2]->Entry()->Name, "tip1");
    // Picture, rendered text and one control per action; panels as wide as the box.
    ASSERT_NE(panels[0]->Picture, nullptr);
    EXPECT_EQ(panels[0]->Picture->pixmap().size(), QSize(100, 75));
    ASSERT_NE(panels[0]->Text, nullptr);
    EXPECT_GT(panels[0]->Text->pixmap().height(), 10);
    EXPECT_EQ(panels[0]->Controls.size(), 2u);
    EXPECT_EQ(panels[0]->width(), box->viewport()->width());
    EXPECT_EQ(panels[2]->Picture, nullptr);
    // Opening again while showing starts nothing.
    const int jobs = Engine->JobCount();
    dialog.Open(Request);
    EXPECT_FALSE(dialog.Fetching());
    EXPECT_EQ(Engine->JobCount(), jobs);

    // The screenshot goes to QU_BUILD_DIR if that is set, otherwise to the temp folder. It is
    // saved only to be looked at and is never compared.
    form->grab().save(qEnvironmentVariable("QU_BUILD_DIR", QDir::tempPath()) + "/net_news_dialog.png");

    // The picture's action, and hiding an entry from its check box.
    QTest::mouseClick(panels[0]->Picture, Qt::LeftButton);
    EXPECT_EQ(urls.Opened, QStringList{"https://www.quorvin.example/news/4.1"});
    auto* hide = qobject_cast<QCheckBox*>(panels[1]->Controls[1]);
    ASSERT_NE(hide, nullptr);
    hide->click();
    // After the events are processed, "offer" is in Hidden exactly once and its panel has left the
    // box.
    QCoreApplication::processEvents();
    EXPECT_EQ(dialog.Entries()->Hidden.count("offer"), 1u);
    EXPECT_EQ(box->Panels().size(), 2u);
    form->done(1);
  });
  dialog.Open(Request);
  // The wait ends once the handler has run and done(1) has closed the form. A successful fetch
  // must also have set LastUpdate.
  ASSERT_TRUE(WaitUntil([&] { return seen && !dialog.Showing(); }, 20000));
  EXPECT_GT(XNetSettings().LastUpdate, 0);
}

// The single action downloads a file from the server to "<tmp>tool.tar.gz", which lands in
// DownloadFolder under that plain name. With Log and Default set and optSaveLog on, the click is
// logged in DefaultLog as "name=caption" and OtherLog stays empty.
TEST_F(NewsDialog, DownloadActionFetchesTheFileAndLogsTheAction) {
  QDir().mkpath(Dir.filePath("files"));
  std::ofstream(Dir.filePath("files/tool.tar.gz").toStdString(), std::ios::binary) << std::string(5000, 'z');
  ASSERT_TRUE(Server.Start({"--entries", Dir.path()})) << Server.Error;
  const std::string target = Dir.filePath("got/tool.tar.gz").toStdString();
  TXTocCollection entries;
  TXTocItem* e = AddEntry(entries, "tool", XPlatform::EncodeDateTime(2026, 12, 1), "news", "A tool", "{\\rtf1 Get it.}");
  TXTocActionItem* get = AddAction(e, "get", xhtDownload, "Download the tool",
                                   "<url>" + Server.Url("/files/tool.tar.gz") + "</url><file><tmp>tool.tar.gz</file>");
  get->Log = true;
  get->Default = true;
  for (int i = 0; i < entries.Count(); ++i) WriteEntryFile(Dir.path().toStdString(), entries.Entry(i));
  XNetSettings().ServerList = Server.Url();
  TXNetTocDialog dialog(Engine);
  dialog.DownloadFolder = Dir.filePath("got").toStdString();  // the entry names the file only
  dialog.optSaveLog = true;
  bool clicked = false;
  WhenModal([&](QWidget* w) {
    TXNetTocFre* frame = w->findChild<TXNetTocFre*>();
    ASSERT_NE(frame, nullptr);
    std::vector<TXITocPanel*> panels = frame->TocBox->Panels();
    ASSERT_EQ(panels.size(), 1u);
    ASSERT_EQ(panels[0]->Controls.size(), 1u);
    auto* link = qobject_cast<QLabel*>(panels[0]->Controls[0]);
    ASSERT_NE(link, nullptr);
    // Emitting linkActivated directly runs the action the way a click on the link would.
    emit link->linkActivated("#");
    clicked = true;
    // The wait runs inside the modal handler, so the download finishes while the form is still
    // open.
    EXPECT_TRUE(WaitUntil([&] { return QFile::exists(QString::fromStdString(target)); }, 10000));
    static_cast<QDialog*>(w)->done(1);
  });
  dialog.Open(Request);
  ASSERT_TRUE(WaitUntil([&] { return clicked && !dialog.Showing(); }, 20000));
  EXPECT_EQ(QFile(QString::fromStdString(target)).size(), 5000);
  EXPECT_EQ(dialog.Entries()->DefaultLog, std::vector<std::string>{"tool=Download the tool"});
  EXPECT_TRUE(dialog.Entries()->OtherLog.empty());
}

// Each target either leaves DownloadFolder or is not a plain name, so each action must show a
// message naming its target and write nothing. listing() takes every path under home with its size
// and content hash, before and after.
TEST_F(NewsDialog, CraftedDownloadTargetsAreRefusedWithAMessage) {
  QDir().mkpath(Dir.filePath("files"));
  std::ofstream(Dir.filePath("files/tool.tar.gz").toStdString(), std::ios::binary) << std::string(5000, 'z');
  ASSERT_TRUE(Server.Start({"--entries", Dir.path()})) << Server.Error;
  XNetSettings().ServerList = Server.Url();
  QTemporaryDir home;
  const std::string downloads = home.filePath("Downloads").toStdString();
  QDir().mkpath(QString::fromStdString(downloads));
  // The autostart folder and .bashrc exist so that a download that escaped Downloads would land on
  // or next to them and change the listing.
  QDir().mkpath(home.filePath(".config/autostart"));
  std::ofstream(home.filePath(".bashrc").toStdString()) << "mine";
  const char* const targets[] = {"<tmp>../.config/autostart/evil.desktop", "/abs/evil.desktop", "sub/tool.tar.gz",
                                 ".bashrc", "..", "<tmp>"};
  const auto listing = [&] {
    QStringList all;
    QDirIterator it(home.path(), QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
      const QString f = it.next();
      QFile file(f);
      all << f + " " + QString::number(QFileInfo(f).size()) +
                 (file.open(QIODevice::ReadOnly) ? " " + QString::number(qHash(file.readAll())) : QString());
    }
    // The list is sorted because QDirIterator gives no fixed order, and the two listings must
    // compare equal.
    all.sort();
    return all;
  };
  const QStringList before = listing();
  TXTocCollection entries;
  TXTocItem* e = AddEntry(entries, "tool", XPlatform::EncodeDateTime(2026, 12, 1), "news", "A tool", "{\\rtf1 Get it.}");
  for (const char* t : targets)
    AddAction(e, t, xhtDownload, std::string("Get ") + t,
              "<url>" + Server.Url("/files/tool.tar.gz") + "</url><file>" + t + "</file>");
  for (int i = 0; i < entries.Count(); ++i) WriteEntryFile(Dir.path().toStdString(), entries.Entry(i));
  TXNetTocDialog dialog(Engine);
  dialog.DownloadFolder = downloads;
  QStringList shown;
  WhenModal([&](QWidget* w) {
    TXNetTocFre* frame = w->findChild<TXNetTocFre*>();
    ASSERT_NE(frame, nullptr);
    std::vector<TXITocPanel*> panels = frame->TocBox->Panels();
    ASSERT_EQ(panels.size(), 1u);
    ASSERT_EQ(panels[0]->Controls.size(), std::size(targets));
    for (QWidget* control : panels[0]->Controls) {
      auto* link = qobject_cast<QLabel*>(control);
      ASSERT_NE(link, nullptr);
      // A new handler is set before each click, since every refusal opens its own message box.
      // Only message boxes add text, but any modal that comes up is closed.
      WhenModal([&](QWidget* box) {
        if (auto* b = qobject_cast<XLumen::TXMessageBoxForm*>(box)) shown << b->MessageLabel->text();
        static_cast<QDialog*>(box)->done(1);
      });
      emit link->linkActivated("#");
    }
    static_cast<QDialog*>(w)->done(1);
  });
  dialog.Open(Request);
  ASSERT_TRUE(WaitUntil([&] { return !dialog.Fetching() && !dialog.Showing(); }, 20000));
  // There must be one message per target, in the order the actions were added, and each must name
  // its own target.
  ASSERT_EQ(shown.size(), static_cast<qsizetype>(std::size(targets)));
  for (qsizetype i = 0; i < shown.size(); ++i) {
    EXPECT_TRUE(shown[i].contains("not a plain file name")) << shown[i].toStdString();
    EXPECT_TRUE(shown[i].contains(QString::fromUtf8(targets[i]))) << shown[i].toStdString();
  }
  EXPECT_EQ(listing(), before);
}

TEST_F(NewsDialog, OnlyAnOutdatedUpdateEntryShowsTheEmptyMessage) {
  TXTocCollection entries;
  AddEntry(entries, "update", XPlatform::EncodeDateTime(2026, 12, 10), "news", "Version 4.0")->TocData =
      "<version>4.0.0.1</version>";
  Serve(entries);
  TXNetTocDialog dialog(Engine);
  dialog.Version = XCore::TXAPVersion::Parse("4.0.0.1");
  QString shown;
  WhenModal([&](QWidget* w) {
    auto* box = qobject_cast<XLumen::TXMessageBoxForm*>(w);
    ASSERT_NE(box, nullptr) << w->metaObject()->className();
    shown = box->MessageLabel->text();
    box->done(1);
  });
  dialog.Open(Request);
  // The wait ends once the message has come and the fetch has ended.
  ASSERT_TRUE(WaitUntil([&] { return !shown.isEmpty() && !dialog.Fetching(); }, 20000));
  EXPECT_EQ(shown, XLumen::XText(XLumen::txtNoNews));
  EXPECT_FALSE(dialog.Showing());
  EXPECT_EQ(dialog.Entries()->Count(), 0);
}

// TXCheckForUpdates links the About box to the news dialog. The handler clicks Updates, then
// Close, so ExecuteResult returns while the fetch is still running.
TEST_F(NewsDialog, CheckForUpdatesInTheAboutDialogOpensIt) {
  TXTocCollection entries;
  AddSampleEntries(entries);
  Serve(entries);
  TXNetTocDialog dialog(Engine);
  dialog.Version = XCore::TXAPVersion::Parse("4.0.0.1");
  TXCheckForUpdates hook(&dialog, Request);
  auto* about = XCore::XCreate<XLumen::TXAboutDialog>(nullptr);
  WhenModal([](QWidget* w) {
    auto* f = qobject_cast<XLumen::TXAboutFrm*>(w);
    ASSERT_NE(f, nullptr);
    f->UpdatesBtn->click();
    f->CloseBtn->click();
  });
  about->ExecuteResult();
  EXPECT_TRUE(dialog.Fetching());
  int panels = 0;
  // The fetch's progress may still stand modal where the About box was; the news come after it.
  XLumenTest::WhenModalHolding<TXNetTocFre>([&](QWidget* w, TXNetTocFre* frame) {
    panels = static_cast<int>(frame->TocBox->Panels().size());
    static_cast<QDialog*>(w)->done(1);
  });
  ASSERT_TRUE(WaitUntil([&] { return panels > 0; }, 20000));
  // All three sample entries must show, as in the direct Open.
  EXPECT_EQ(panels, 3);
  XCore::XFree(about);
}

// The server is started in a mode where the fetch fails. The warning must contain "1003", and no
// news form may stay shown.
TEST_F(NewsDialog, FailedFetchShowsItsErrorAndNoNews) {
  ASSERT_TRUE(Server.Start({"--mode", "code3", "--servers", "self"})) << Server.Error;
  XNetSettings().ServerList = Server.Url();
  TXNetTocDialog dialog(Engine);
  QString warning;
  WhenModal([&](QWidget* w) {
    // Every modal is closed with 1, and only a message box's text is kept.
    if (auto* box = qobject_cast<XLumen::TXMessageBoxForm*>(w)) warning = box->MessageLabel->text();
    static_cast<QDialog*>(w)->done(1);
  });
  dialog.Open(Request);
  ASSERT_TRUE(WaitUntil([&] { return !dialog.Fetching(); }, 20000));
  EXPECT_TRUE(warning.contains("1003")) << warning.toStdString();
  EXPECT_FALSE(dialog.Showing());
}

}  // namespace
