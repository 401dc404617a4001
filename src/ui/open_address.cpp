/*
 * Hands an address to an external program. A given program is started detached with the address as
 * its only argument. Otherwise the desktop handler is asked first, and then the program named by
 * $BROWSER. The public functions differ only in how they prepare the address and which failure
 * text they pass.
 */
#include "ui/open_address.h"

#include <QDesktopServices>
#include <QProcess>
#include <QUrl>

#include "ui/command_frames.h"
#include "ui/message_box.h"
#include "ui/texts.h"
#include "text_ids.h"

namespace XLumen {

namespace {

bool Open(const QString& address, const QString& program, bool showError, uint32_t failedText) {
  bool ok = false;
  // An empty address launches nothing and counts as a failure, so with showError the warning still
  // appears.
  if (!address.isEmpty()) {
    if (!program.isEmpty()) {
      // A given program is the only attempt; when it fails there is no fallback to the desktop.
      ok = QProcess::startDetached(program, {address});
    } else {
      // TolerantMode lets Qt correct common mistakes in the address before parsing it.
      ok = QDesktopServices::openUrl(QUrl(address, QUrl::TolerantMode));
      if (!ok) {
        const QString handler = qEnvironmentVariable("BROWSER");
        if (!handler.isEmpty()) ok = QProcess::startDetached(handler, {address});
      }
    }
  }
  if (!ok && showError)
    ShowMessageBox(XTextFormat(failedText, address), XText(txtCannotOpenAddress), xiWarning, XFrameClass<TXCmdOK>, 1);
  return ok;
}
}  // namespace

bool OpenWebAddress(const QString& address, const QString& browser, bool showError) {
  return Open(address, browser, showError, txtWebAddressFailed);
}

bool OpenMailAddress(const QString& address, const QString& mailProgram, bool showError) {
  QString a = address.trimmed();
  // Surrounding spaces are removed first, and the prefix check ignores case, so an upper-case
  // "MAILTO:" is kept as it is.
  if (!a.startsWith(QLatin1String("mailto:"), Qt::CaseInsensitive)) a.prepend(QLatin1String("mailto:"));
  return Open(a, mailProgram, showError, txtMailAddressFailed);
}

bool OpenAddress(const QString& address, bool showError) {
  // An '@' anywhere in the address selects the mail path.
  if (address.startsWith(QLatin1String("mailto:"), Qt::CaseInsensitive) || address.contains('@'))
    return OpenMailAddress(address, {}, showError);
  return OpenWebAddress(address, {}, showError);
}

}  // namespace XLumen
