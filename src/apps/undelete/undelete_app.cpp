#include "apps/undelete/undelete_app.h"

#include <QApplication>
#include <QFileInfo>

#include <memory>

#include "apps/undelete/product_module.h"
#include "core/application.h"
#include "core/gear_components.h"
#include "ui/skins.h"
#include "wizard/disk_frame.h"
#include "wizard/wizard_window.h"

namespace XDR {

using namespace XCore;

void XSelectStyle(const QString& name) {
  // The window framework's skins: "Auric Gold" (light or dark after the desktop) or "Windows".
  XLumen::XSkinEngine()->Select(name.toStdString());
}

bool XStartUndelete() {
  XSetApplicationTitle(kUndeleteTitle);
  QApplication::setApplicationDisplayName(kUndeleteTitle);
  QApplication::setDesktopFileName("com.belvanta.quorvinundelete");
  const QByteArray skin = qgetenv("QU_SKIN");
  XSelectStyle(skin.isEmpty() ? QString("Auric Gold") : QString::fromUtf8(skin));
  if (XCheckSingleInstance(kUndeleteTitle)) return true;
  // Another copy runs: bring its window forward and leave.
  for (const auto& w : XPlatform::FindWindows(XEngine::kMsgWindowClass, kUndeleteTitle))
    XPlatform::SendMessageToWindow(w, XMsgActivateApplication(), 1, 0, nullptr, 2000);
  return false;
}

int XRunUndelete(int argc, char** argv) {
  QApplication app(argc, argv);
  XCoreApp();
  XParams()->Setup();
  XSetupFolders(argc > 0 ? argv[0] : "");
  if (!XStartUndelete()) return 0;
  int rc = 0;
  {
    auto module = std::make_unique<TUniQ>();
    // A card image file named on the command line joins the card list, selected.
    const auto& args = XParams()->Args();
    for (size_t i = 1; i < args.size(); ++i)
      if (QFileInfo(QString::fromStdString(args[i])).isFile())
        module->View()->DiskFrame->OpenImage(QFileInfo(QString::fromStdString(args[i])).absoluteFilePath());
    if (TXDPRFrm* w = module->Window()) w->show();
    rc = app.exec();
    // The window is closed; the module saves the settings and frees the engine, which stops a
    // running scan or restore and waits for its thread.
    XCoreApp()->Shutdown();
  }
  XFreeCoreApp();
  return rc;
}

}  // namespace XDR
