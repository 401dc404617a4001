// Driving the real wizard offscreen: one application for the test program, a fresh product module
// (window, engine, pages) per test, settings and runtime files in a private folder, the framework's
// message boxes and folder dialog answered as a user would.
#pragma once

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTest>
#include <QTimer>

#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "../fixtures/cards/card_builder.h"
#include "../fixtures/media/media_fixtures.h"
#include "apps/undelete/product_module.h"
#include "apps/undelete/undelete_app.h"
#include "core/application.h"
#include "wizard/disk_frame.h"
#include "wizard/images_frame.h"
#include "wizard/finish_frame.h"
#include "ui/folder_dialog.h"
#include "ui/message_box.h"
#include "ui/skins.h"
#include "ui/texts.h"
#include "wizard/wizard_window.h"
#include "io/stream_source.h"

namespace QuWizTest {

namespace fs = std::filesystem;

// A file's bytes; empty when it cannot be read.
inline QByteArray FileBytes(const fs::path& p) {
  QFile f(QString::fromStdString(p.string()));
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The private folders are set before anything reads them.
inline std::string PrivateRoot() {
  static const std::string root = [] {
    std::string r = (fs::temp_directory_path() / ("qu-wizard-" + std::to_string(::getpid()))).string();
    fs::create_directories(r + "/config");
    fs::create_directories(r + "/runtime");
    fs::permissions(r + "/runtime", fs::perms::owner_all, fs::perm_options::replace);
    setenv("XDG_CONFIG_HOME", (r + "/config").c_str(), 1);
    setenv("XDG_RUNTIME_DIR", (r + "/runtime").c_str(), 1);
    setenv("HOME", r.c_str(), 1);
    return r;
  }();
  return root;
}

inline QApplication* App() {
  static QApplication* app = [] {
    PrivateRoot();
    static int argc = 1;
    static char name[] = "wizard_tests";
    static char* argv[] = {name, nullptr};
    auto* a = new QApplication(argc, argv);
    a->setQuitOnLastWindowClosed(false);
    XCore::XSetApplicationTitle(XDR::kUndeleteTitle);
    // Pictures of the pages may be taken in either look and on a dark desktop.
    if (qEnvironmentVariableIsSet("QU_TEST_DARK_DESKTOP")) {
      // As a dark desktop theme gives it: shades derived from the button colour, its own links.
      QPalette dark(QColor(52, 52, 58), QColor(40, 40, 44));
      for (auto [role, colour] : {std::pair{QPalette::Base, QColor(28, 28, 30)}, {QPalette::WindowText, QColor(230, 230, 230)},
                                  {QPalette::Text, QColor(230, 230, 230)}, {QPalette::ButtonText, QColor(230, 230, 230)},
                                  {QPalette::Link, QColor(90, 170, 255)}, {QPalette::LinkVisited, QColor(190, 140, 255)},
                                  {QPalette::Highlight, QColor(42, 110, 190)}})
        dark.setColor(role, colour);
      XLumen::XSetDesktopPalette(dark);
    }
    // A larger desktop font, as a user who raised it has (points).
    if (const int points = qEnvironmentVariableIntValue("QU_TEST_FONT_PT"); points > 0) {
      QFont f = QApplication::font();
      f.setPointSize(points);
      QApplication::setFont(f);
    }
    const QByteArray skin = qgetenv("QU_SKIN");
    XDR::XSelectStyle(skin.isEmpty() ? QString("Auric Gold") : QString::fromUtf8(skin));
    XCore::XCoreApp();
    return a;
  }();
  return app;
}

// Runs the event loop until cond holds or ms pass; answers cond.
inline bool WaitFor(const std::function<bool()>& cond, int ms = 20000) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (!cond()) {
    if (std::chrono::steady_clock::now() > end) return false;
    QApplication::processEvents(QEventLoop::AllEvents, 20);
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

// Saves a picture of a widget into $QU_WIZARD_SHOTS (when set) for people to look at.
inline void Shot(QWidget* w, const QString& name) {
  const QString dir = qEnvironmentVariable("QU_WIZARD_SHOTS");
  if (dir.isEmpty()) return;
  QDir().mkpath(dir);
  w->grab().save(dir + "/" + name + ".png");
}

// Answers the next message box of the window framework: ticks its check box when asked, clicks
// the button with that caption, and keeps the box's text and command frame. A box whose button
// is disabled is closed as the title bar would; a box without such a button is left to another
// answer (and closed after five seconds, so that a broken test fails instead of hanging).
class TBoxAnswer {
public:
  TBoxAnswer(const QString& button, bool tick = false) : FButton(button), FTick(tick) {
    FTimer.setInterval(10);
    QObject::connect(&FTimer, &QTimer::timeout, [this] { Try(); });
    FTimer.start();
  }
  bool Seen() const { return FSeen; }
  const QString& Text() const { return FText; }
  bool ButtonWasEnabled() const { return FEnabled; }
  // The frame's class and the box's picture, as the box showed them.
  QString FrameClass() const { return FFrameClass; }
  bool HadPicture() const { return FHadPicture; }
  bool HadCheckBox() const { return FHadCheckBox; }

private:
  void Try() {
    auto* box = qobject_cast<XLumen::TXMessageBoxForm*>(QApplication::activeModalWidget());
    if (!box || !box->isVisible()) return;
    XLumen::TXButton* wanted = nullptr;
    for (XLumen::TXButton* b : box->Frame->Buttons())
      if (b->text() == FButton) wanted = b;
    if (!wanted) {
      if (box != FWaiting) {
        FWaiting = box;
        FWaitingSince.start();
      } else if (FWaitingSince.elapsed() > 5000) {
        box->close();
      }
      return;
    }
    FTimer.stop();
    FSeen = true;
    FText = box->MessageLabel ? box->MessageLabel->text() : QString();
    FFrameClass = box->Frame->metaObject()->className();
    FHadPicture = box->IconLabel && !box->IconLabel->pixmap().isNull();
    FHadCheckBox = box->CheckBox != nullptr;
    Shot(box, "box-" + (FText.isEmpty() ? FFrameClass : FText.left(24)).remove(QRegularExpression("[^A-Za-z0-9]")));
    if (FTick && box->CheckBox) {
      QStyleOptionButton opt;
      opt.initFrom(box->CheckBox);
      const QRect mark = box->CheckBox->style()->subElementRect(QStyle::SE_CheckBoxIndicator, &opt, box->CheckBox);
      QTest::mouseClick(box->CheckBox, Qt::LeftButton, {}, mark.center());
    }
    FEnabled = wanted->isEnabled();
    if (FEnabled)
      QTest::mouseClick(wanted, Qt::LeftButton);
    else
      box->close();
  }
  QTimer FTimer;
  QString FButton;
  bool FTick;
  bool FSeen = false, FEnabled = false, FHadPicture = false, FHadCheckBox = false;
  QString FText, FFrameClass;
  QPointer<QWidget> FWaiting;
  QElapsedTimer FWaitingSince;
};

// Answers the next folder dialog with a folder typed into its path box (empty: cancels it).
class TFolderAnswer {
public:
  explicit TFolderAnswer(const QString& folder) : FFolder(folder) {
    FTimer.setInterval(10);
    QObject::connect(&FTimer, &QTimer::timeout, [this] {
      auto* dlg = qobject_cast<XLumen::TXFolderFrm*>(QApplication::activeModalWidget());
      if (!dlg || !dlg->isVisible()) return;
      FTimer.stop();
      FSeen = true;
      FCaption = dlg->windowTitle();
      Shot(dlg, "folder-dialog");
      if (FFolder.isEmpty()) {
        QTest::mouseClick(dlg->CancelBtn, Qt::LeftButton);
      } else {
        dlg->FolderEdit->setText(FFolder);
        QTest::mouseClick(dlg->OKBtn, Qt::LeftButton);
      }
    });
    FTimer.start();
  }
  bool Seen() const { return FSeen; }
  const QString& Caption() const { return FCaption; }

private:
  QTimer FTimer;
  QString FFolder, FCaption;
  bool FSeen = false;
};

// A camera card: photos in DCIM/100CANON, some deleted. Originals keep the bytes put on the card.
struct TSampleCard {
  QuTest::TCard Card;
  std::vector<std::pair<std::string, QuTest::TBytes>> Photos;  // card name, bytes
  TSampleCard() : Card(QuTest::TCard::Format("card.img", 16 * 1024, 16, 8)) {
    Card.MkDir("DCIM");
    Card.MkDir("DCIM/100CANON");
    for (int i = 0; i < 6; ++i) {
      QuMedia::CameraJpegOptions o;
      o.seed = 11 + i;
      const QuMedia::Bytes jpg = QuMedia::CameraJpeg(640 + 32 * i, 480, o);
      const std::string name = "DCIM/100CANON/IMG_000" + std::to_string(i + 1) + ".JPG";
      Card.Put(name, QuTest::TBytes(jpg.begin(), jpg.end()));
      Photos.push_back({name, QuTest::TBytes(jpg.begin(), jpg.end())});
    }
    Card.Del("DCIM/100CANON/IMG_0002.JPG");
    Card.Del("DCIM/100CANON/IMG_0005.JPG");
  }
};

// Reads like pread, slowed down (a scan that runs long enough to be interrupted), or failing with
// ENODEV after a number of reads (a card pulled out).
struct TCardBehaviour {
  std::atomic<int> Reads{0};
  int DelayMs = 0;
  int FailAfter = -1;
  XCore::TXCardReader Reader() {
    return [this](int fd, void* buf, size_t n, int64_t off) -> ssize_t {
      const int k = Reads++;
      if (FailAfter >= 0 && k >= FailAfter) {
        errno = ENODEV;
        return -1;
      }
      if (DelayMs) std::this_thread::sleep_for(std::chrono::milliseconds(DelayMs));
      return ::pread(fd, buf, n, off);
    };
  }
};

inline QByteArray Md5(const QByteArray& b) { return QCryptographicHash::hash(b, QCryptographicHash::Md5); }
inline QByteArray Md5(const QuTest::TBytes& b) {
  return Md5(QByteArray(reinterpret_cast<const char*>(b.data()), qsizetype(b.size())));
}

class TWizardTest : public ::testing::Test {
protected:
  void SetUp() override {
    App();
    if (!QuTest::CardToolsPresent()) GTEST_SKIP() << "mkfs.fat and mtools are needed";
    Module = std::make_unique<XDR::TUniQ>();
    Window()->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(Window()));
  }
  void TearDown() override {
    XCore::XSetCardReader({});
    Module.reset();
    QApplication::processEvents();
  }

  XDR::TXDPRFrm* Window() const { return Module->Window(); }
  XDR::TXDPRWizardViewGear* View() const { return Module->View(); }
  XDR::TXDPRPageID Page() const { return View()->PageGear->CurrentID(); }
  XDR::TXFoundFilesModel* Model() const { return View()->ImagesFrame->Model; }
  XDR::TXDRFileCollection* Files() const { return Module->Engine->DataGear->Files; }
  void ClickNext() { QTest::mouseClick(Window()->NextBtn, Qt::LeftButton); }
  void ClickCancel() { QTest::mouseClick(Window()->CancelBtn, Qt::LeftButton); }
  bool WaitPage(XDR::TXDPRPageID id, int ms = 30000) {
    return WaitFor([&] { return Page() == id; }, ms);
  }
  // Opens the image and scans it to the found files page.
  void ScanToFoundFiles(const std::string& image) {
    View()->DiskFrame->OpenImage(QString::fromStdString(image));
    ClickNext();
    ASSERT_TRUE(WaitPage(XDR::wpImages)) << "page " << int(Page());
    ASSERT_TRUE(WaitFor([&] { return Model()->rowCount() == Files()->Count(); }, 5000));
  }

  std::unique_ptr<XDR::TUniQ> Module;
};

}  // namespace QuWizTest
