// The product module's dialogs through the real window: help, card help and licence documents,
// the damaged-card question, and "Check for Updates" from the about dialog against the reference
// server on 127.0.0.1.
#include "wizard_fixture.h"
#include "../ui/ui_fixture.h"
#include "text_ids.h"
#include "../ui/url_catcher.h"

#include <QDesktopServices>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTextBrowser>
#include <QUrl>
#include <QWindow>

#include "core/aspects.h"
#include "net/net_settings.h"
#include "net/download_dialog.h"
#include "net/net_texts.h"
#include "net/news_dialog.h"
#include "net/proxy_settings.h"
#include "news_samples.h"
#include "platform/registry_store.h"
#include "recovery/recovery_engine.h"
#include "reference_server.h"
#include "ui/about_dialog.h"
#include "ui/help_dialog.h"

using namespace QuWizTest;
using namespace XDR;
using XLumenTest::WhenModal;
using XLumenTest::UrlCatcher;

namespace {

void RaiseAction(int32_t action) {
  XCore::XAppEngine()->Notify(XCore::XCreateNotification<XCore::TXActionAspect>(nullptr, action));
}

}  // namespace

TEST_F(TWizardTest, HelpCardHelpAndLicenceShowTheirDocuments) {
  struct Case {
    const char* what;
    std::function<void()> open;
    QString caption;
    QString heading;  // the document's first line
  };
  const Case cases[] = {
      {"help", [&] { QTest::mouseClick(Window()->HelpBtn, Qt::LeftButton); }, "Help",
       "Quorvin Undelete Help"},
      {"card help", [&] { emit View()->DiskFrame->CardHelpLabel->linkActivated("help"); }, XLumen::XText(XLumen::txtFindCardHelp),
       "How do I find my card?"},
      {"licence", [] { RaiseAction(-230); }, "Licence Agreement", "Quorvin Undelete Licence Agreement"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    QString caption, text;
    bool seen = false;
    WhenModal([&](QWidget* w) {
      auto* f = qobject_cast<XLumen::TXHelpFrm*>(w);
      ASSERT_NE(f, nullptr) << w->metaObject()->className();
      seen = true;
      caption = f->windowTitle();
      text = f->HelpRichEdit->toPlainText();
      Shot(f, QString("help-") + c.what);
      QTest::mouseClick(f->CloseBtn, Qt::LeftButton);
    });
    c.open();
    ASSERT_TRUE(seen);
    EXPECT_EQ(caption, c.caption);
    EXPECT_EQ(text.section('\n', 0, 0), c.heading);
    EXPECT_GT(text.size(), 500) << text.toStdString();
  }
  // The help dialogs' forms exist only while they are shown.
  EXPECT_FALSE(Module->HelpDlg->HasForm());
  EXPECT_FALSE(Module->LicenseDlg->HasForm());
  EXPECT_EQ(Page(), wpDisk);
}

TEST_F(TWizardTest, TheDamagedCardQuestionLearnsMoreThenStopsOrContinues) {
  const std::pair<QString, int> cases[] = {{XLumen::XText(XLumen::txtStop), drStop}, {XLumen::XText(XLumen::txtContinue), drContinue}};
  for (const auto& [button, expected] : cases) {
    SCOPED_TRACE(button.toStdString());
    UrlCatcher urls;
    QString text, frame;
    WhenModal([&](QWidget* w) {
      auto* box = qobject_cast<XLumen::TXMessageBoxForm*>(w);
      ASSERT_NE(box, nullptr) << w->metaObject()->className();
      text = box->MessageLabel->text();
      frame = box->Frame->metaObject()->className();
      // "Learn More..." opens the page and leaves the question up.
      QTest::mouseClick(box->Frame->ButtonByTag(0), Qt::LeftButton);
      EXPECT_TRUE(box->isVisible());
      Shot(box, "damaged-card");
      for (XLumen::TXButton* b : box->Frame->Buttons())
        if (b->text() == button) QTest::mouseClick(b, Qt::LeftButton);
    });
    const int result = Module->Engine->DamagedCardQuestion(Module->Engine);
    ASSERT_FALSE(frame.isEmpty());
    EXPECT_EQ(result, expected);
    EXPECT_EQ(frame, "XDR::TXCmdQuorvinLearnStopContinue");
    EXPECT_EQ(text, "It appears that this memory card is physically damaged!\n"
                    "You may be able to continue, but the process will be\nslow and results questionable.");
    EXPECT_EQ(urls.Opened, QStringList{kDamagedCardAddress});
  }
}

// The server list comes from the product's settings, the about dialog's button fetches the news
// from that server with the product's identity, and the date of the check is saved on exit.
TEST(WizardNews, CheckForUpdatesInTheAboutDialogShowsTheServersNews) {
  App();
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  XNet::TXTocCollection entries;
  AddSampleEntries(entries);
  for (int i = 0; i < entries.Count(); ++i) WriteEntryFile(dir.path().toStdString(), entries.Entry(i));
  const QString log = dir.filePath("requests.log");
  ReferenceServer server;
  ASSERT_TRUE(server.Start({"--entries", dir.path(), "--log", log})) << server.Error;
  const std::string netKey = std::string(kProductRegKey) + "Net\\";
  {
    XPlatform::TRegistry reg;
    ASSERT_TRUE(reg.OpenKey(netKey, true));
    reg.WriteString("ServerList", server.Url());
    reg.WriteString("ReadTimeout", "5");
  }
  XNet::XNetSettings().ServerList.clear();
  {
    TUniQ module;
    EXPECT_EQ(XNet::XNetSettings().ServerList, server.Url());
    module.TocDlg->Version = XCore::TXAPVersion::Parse("4.0.0.1");
    module.Window()->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(module.Window()));

    bool updatesShown = false;
    QString aboutCaption;
    WhenModal([&](QWidget* w) {
      auto* f = qobject_cast<XLumen::TXAboutFrm*>(w);
      ASSERT_NE(f, nullptr) << w->metaObject()->className();
      aboutCaption = f->windowTitle();
      updatesShown = f->UpdatesBtn->isVisible();
      Shot(f, "about");
      QTest::mouseClick(f->UpdatesBtn, Qt::LeftButton);
      QTest::mouseClick(f->CloseBtn, Qt::LeftButton);
    });
    QTest::mouseClick(module.Window()->AboutBtn, Qt::LeftButton);
    EXPECT_EQ(aboutCaption, "About");
    EXPECT_TRUE(updatesShown);

    std::vector<std::string> names;
    QString newsCaption;
    // The fetch's progress may still stand modal where the About box was; the news come after it.
    XLumenTest::WhenModalHolding<XNet::TXNetTocFre>([&](QWidget* w, XNet::TXNetTocFre* frame) {
      newsCaption = w->windowTitle();
      for (XNet::TXITocPanel* p : frame->TocBox->Panels()) names.push_back(p->Entry()->Name);
      Shot(w, "news");
      static_cast<QDialog*>(w)->done(1);
    });
    ASSERT_TRUE(WaitFor([&] { return !newsCaption.isEmpty() && !module.TocDlg->Showing(); }, 20000));
    EXPECT_EQ(newsCaption, XLumen::XText(XLumen::txtNewsCaption));
    EXPECT_EQ(names, (std::vector<std::string>{"update", "offer", "tip1"}));
    // Proxy settings made while the program runs (not in use: the test server is reached directly).
    XNet::XProxySettings().ProxyServer = "proxy.example";
    XNet::XProxySettings().ProxyPort = 3128;
    XNet::XProxySettings().SetCredentials("ana", "s3cret|pass");
  }
  // The script request carried the product's identity.
  QFile f(log);
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  bool tocRequest = false;
  for (const QByteArray& line : f.readAll().split('\n')) {
    const QJsonObject fields = QJsonDocument::fromJson(line).object().value("fields").toObject();
    if (!fields.contains("ids")) continue;  // the main request, not the server list's
    tocRequest = true;
    EXPECT_EQ(fields.value("app").toString(), kProductAppID);
    EXPECT_EQ(fields.value("release").toString(), kProductRelease);
    EXPECT_EQ(fields.value("ids").toString(), kProductRelease);
  }
  EXPECT_TRUE(tocRequest);
  // Closing the module saved the network settings with the date of the check.
  XNet::XNetSettings().ServerList.clear();
  XNet::XNetSettings().LastUpdate = 0;
  ASSERT_TRUE(XNet::LoadNetSettings(kProductRegKey));
  EXPECT_EQ(XNet::XNetSettings().ServerList, server.Url());
  EXPECT_EQ(XNet::XNetSettings().ReadTimeout, 5);
  EXPECT_GT(XNet::XNetSettings().LastUpdate, 0);
  std::string user, password;
  EXPECT_EQ(XNet::XProxySettings().ProxyServer, "proxy.example");
  EXPECT_EQ(XNet::XProxySettings().ProxyPort, 3128);
  ASSERT_TRUE(XNet::XProxySettings().Credentials(user, password));
  EXPECT_EQ(user, "ana");
  EXPECT_EQ(password, "s3cret|pass");
  XPlatform::TRegistry reg;
  ASSERT_TRUE(reg.OpenKeyReadOnly(std::string(kProductRegKey) + "Proxy\\"));
  EXPECT_EQ(reg.ReadString("ProxyData").find("s3cret"), std::string::npos) << "the password is never kept as typed";
  reg.CloseKey();
  reg.DeleteKey(netKey);
  reg.DeleteKey(std::string(kProductRegKey) + "Proxy\\");
  XNet::LoadNetSettings(kProductRegKey);
  EXPECT_TRUE(XNet::XNetSettings().ServerList.empty());
  EXPECT_TRUE(XNet::XProxySettings().ProxyServer.empty());
}

namespace {

// The About box's "Check for Updates" against a server that sends its headers and then nothing.
// Answers the progress dialog's state while the About box is still up.
struct TStalledCheck {
  QString Log;
  ReferenceServer Server;
  QTemporaryDir Dir;
  bool Start() {
    Log = Dir.filePath("requests.log");
    if (!Server.Start({"--mode", "stall", "--log", Log})) return false;
    XPlatform::TRegistry reg;
    reg.OpenKey(std::string(kProductRegKey) + "Net\\", true);
    reg.WriteString("ServerList", Server.Url());
    reg.WriteString("ReadTimeout", "3");
    XNet::XNetSettings().ServerList.clear();
    return true;
  }
  ~TStalledCheck() {
    XPlatform::TRegistry reg;
    reg.DeleteKey(std::string(kProductRegKey) + "Net\\");
    XNet::LoadNetSettings(kProductRegKey);
  }
  // The requests the server saw, the server list's included.
  int Requests() const {
    QFile f(Log);
    if (!f.open(QIODevice::ReadOnly)) return 0;
    int n = 0;
    for (const QByteArray& line : f.readAll().split('\n'))
      if (!line.trimmed().isEmpty()) ++n;
    return n;
  }
};

XNet::TXNetDownloadDialog* ProgressDialog() {
  for (QWidget* w : QApplication::topLevelWidgets())
    if (auto* d = qobject_cast<XNet::TXNetDownloadDialog*>(w); d && d->isVisible()) return d;
  return nullptr;
}

// Clicks "Check for Updates" in the About box and, while the About box is up, notes how the
// progress dialog shows itself; then cancel runs on it (or nothing when not set).
struct TProgressSeen {
  bool Shown = false, ModalAboveAbout = false;
  QString Status;
};
void CheckForUpdatesFromAbout(TUniQ& module, TProgressSeen& seen, bool cancel) {
  WhenModal([&, cancel](QWidget* w) {
    auto* about = qobject_cast<XLumen::TXAboutFrm*>(w);
    ASSERT_NE(about, nullptr);
    QTest::mouseClick(about->UpdatesBtn, Qt::LeftButton);
    ASSERT_TRUE(WaitFor([&] { return ProgressDialog() != nullptr; }, 3000));
    XNet::TXNetDownloadDialog* d = ProgressDialog();
    seen.Shown = true;
    seen.Status = d->StatusLabel->text();
    seen.ModalAboveAbout = QApplication::activeModalWidget() == d && d->windowHandle() &&
                           d->windowHandle()->transientParent() == about->windowHandle();
    Shot(d, "update-check-progress");
    if (cancel) QTest::mouseClick(d->CancelBtn, Qt::LeftButton);
    QTimer::singleShot(0, about, [about] { about->done(1); });
  });
  QTest::mouseClick(module.Window()->AboutBtn, Qt::LeftButton);
}

}  // namespace

TEST(WizardNews, AStalledUpdateCheckTriesOnceAndSaysPlainlyThatTheServerCouldNotBeReached) {
  App();
  TStalledCheck check;
  ASSERT_TRUE(check.Start()) << check.Server.Error;
  TUniQ module;
  module.Window()->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(module.Window()));
  TBoxAnswer ok(XLumen::XText(XLumen::txtOK));
  TProgressSeen seen;
  CheckForUpdatesFromAbout(module, seen, /*cancel=*/false);
  EXPECT_TRUE(seen.Shown);
  EXPECT_TRUE(seen.ModalAboveAbout) << "the progress must be reachable over the About box";
  EXPECT_TRUE(seen.Status.startsWith(QString::fromStdString(XNet::NetText(XNet::txtNetConnecting))))
      << seen.Status.toStdString();
  // One request, ended by the read time-out; no second round over a refreshed server list.
  ASSERT_TRUE(WaitFor([&] { return ok.Seen(); }, 30000));
  EXPECT_EQ(ok.Text().toStdString(), XNet::NetText(XNet::txtNet1010));
  EXPECT_EQ(check.Requests(), 1);
  EXPECT_FALSE(module.TocDlg->Showing());
}

TEST(WizardNews, CancellingTheUpdateCheckEndsItQuietly) {
  App();
  TStalledCheck check;
  ASSERT_TRUE(check.Start()) << check.Server.Error;
  TUniQ module;
  module.Window()->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(module.Window()));
  TProgressSeen seen;
  CheckForUpdatesFromAbout(module, seen, /*cancel=*/true);
  ASSERT_TRUE(seen.Shown);
  ASSERT_TRUE(WaitFor([&] { return ProgressDialog() == nullptr; }, 10000));
  // Longer than the read time-out: had the job gone on, its failure would show by now.
  bool boxShown = false;
  WaitFor([&] {
    boxShown = boxShown || qobject_cast<XLumen::TXMessageBoxForm*>(QApplication::activeModalWidget());
    return boxShown;
  }, 4000);
  EXPECT_FALSE(boxShown) << "a cancel the user asked for needs no message";
  EXPECT_FALSE(module.TocDlg->Showing());
}
