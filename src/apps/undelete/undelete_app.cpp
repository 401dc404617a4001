#include "apps/undelete/undelete_app.h"

#include <QApplication>
#include <QFileInfo>
#include <QPalette>
#include <QStyle>
#include <QStyleFactory>

#include <memory>

#include "apps/undelete/product_module.h"
#include "core/application.h"
#include "core/gear_components.h"
#include "wizard/disk_frame.h"
#include "wizard/wizard_window.h"

namespace XDR {

using namespace XCore;

void XSelectStyle(const QString& name) {
  // The desktop's palette, as it was before any style of ours replaced it.
  static const QPalette desktop = QApplication::palette();
  QApplication::setStyle(QStyleFactory::create("Fusion"));
  if (name != "Auric Gold") {
    QApplication::setPalette(desktop);
    return;
  }
  // Warm gold accents; a dark desktop gets the dark form.
  const bool dark = desktop.color(QPalette::Window).lightness() < 128;
  QPalette p = desktop;
  const QColor gold(196, 150, 40);
  if (dark) {
    p.setColor(QPalette::Window, QColor(42, 38, 32));
    p.setColor(QPalette::Base, QColor(30, 28, 24));
    p.setColor(QPalette::AlternateBase, QColor(48, 44, 36));
    p.setColor(QPalette::Button, QColor(60, 52, 38));
    p.setColor(QPalette::WindowText, QColor(240, 232, 214));
    p.setColor(QPalette::Text, QColor(240, 232, 214));
    p.setColor(QPalette::ButtonText, QColor(245, 236, 216));
    p.setColor(QPalette::Link, QColor(236, 196, 96));
  } else {
    p.setColor(QPalette::Window, QColor(250, 245, 232));
    p.setColor(QPalette::Base, QColor(255, 253, 246));
    p.setColor(QPalette::AlternateBase, QColor(246, 238, 216));
    p.setColor(QPalette::Button, QColor(240, 226, 190));
    p.setColor(QPalette::WindowText, QColor(44, 36, 20));
    p.setColor(QPalette::Text, QColor(44, 36, 20));
    p.setColor(QPalette::ButtonText, QColor(44, 36, 20));
    p.setColor(QPalette::Link, QColor(140, 90, 0));
  }
  p.setColor(QPalette::Highlight, gold);
  p.setColor(QPalette::HighlightedText, dark ? QColor(20, 16, 8) : Qt::white);
  QApplication::setPalette(p);
}

bool XStartUndelete() {
  XSetApplicationTitle(kUndeleteTitle);
  QApplication::setApplicationDisplayName(kUndeleteTitle);
  QApplication::setDesktopFileName("com.belvanta.QuorvinUndelete");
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
