#include "apps/undelete/undelete_app.h"

#include <QApplication>
#include <QFileInfo>

#include <memory>
#include <vector>

#include "apps/undelete/product_module.h"
#include "core/application.h"
#include "core/gear_components.h"
#include "ui/skins.h"
#include "ui/termination_signals.h"
#include "wizard/disk_frame.h"
#include "wizard/wizard_window.h"

namespace XDR {

using namespace XCore;

void XSelectStyle(const QString& name) {
  // The window framework's skins: "Auric Gold" (light or dark after the desktop) or "Windows".
  XLumen::XSkinEngine()->Select(name.toStdString());
}

namespace {

// The card image files among the program's arguments, as absolute paths.
std::vector<QString> ImageArguments() {
  std::vector<QString> images;
  const auto& args = XParams()->Args();
  for (size_t i = 1; i < args.size(); ++i) {
    const QFileInfo f(QString::fromStdString(args[i]));
    if (f.isFile()) images.push_back(f.absoluteFilePath());
  }
  return images;
}

}  // namespace

bool XStartUndelete() {
  XSetApplicationTitle(kUndeleteTitle);
  QApplication::setApplicationDisplayName(kUndeleteTitle);
  QApplication::setDesktopFileName("com.belvanta.quorvinundelete");
  const QByteArray skin = qgetenv("QU_SKIN");
  XSelectStyle(skin.isEmpty() ? QString("Auric Gold") : QString::fromUtf8(skin));
  if (XCheckSingleInstance(kUndeleteTitle)) return true;
  // Another copy runs: hand it the card images named here, bring its window forward and leave.
  const std::vector<QString> images = ImageArguments();
  for (const auto& w : XPlatform::FindWindows(XEngine::kMsgWindowClass, kUndeleteTitle)) {
    for (const QString& image : images)
      XPlatform::SendMessageToWindow(w, XMsgActivateApplication(), 1, 0, image.toStdString(), nullptr, 2000);
    if (images.empty()) XPlatform::SendMessageToWindow(w, XMsgActivateApplication(), 1, 0, nullptr, 2000);
  }
  return false;
}

int XRunUndelete(int argc, char** argv) {
  QApplication app(argc, argv);
  XCoreApp();
  XParams()->Setup();
  XSetupFolders(argc > 0 ? argv[0] : "");
  if (!XStartUndelete()) return 0;
  int rc = 0;
  // SIGTERM, SIGINT, SIGHUP: close as the window would, so the runtime files go with it. Installed
  // before the module publishes its window; the action runs once the event loop does.
  TUniQ* running = nullptr;
  XLumen::XOnTerminationSignal([&running] {
    if (running && running->Engine && running->Engine->ShutdownApplication) running->Engine->ShutdownApplication();
    QApplication::quit();
  });
  {
    auto module = std::make_unique<TUniQ>();
    running = module.get();
    // A card image file named on the command line joins the card list, selected; so does one a
    // second start names.
    for (const QString& image : ImageArguments()) module->View()->DiskFrame->OpenImage(image);
    if (TXDPRFrm* w = module->Window()) w->show();
    rc = app.exec();
    // The window is closed; the module saves the settings and frees the engine, which stops a
    // running scan or restore and waits for its thread.
    XCoreApp()->Shutdown();
    running = nullptr;
  }
  XFreeCoreApp();
  return rc;
}

}  // namespace XDR
