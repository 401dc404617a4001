// Opening web and mail addresses with the desktop's programs (QDesktopServices, i.e. xdg-open;
// tests install a QDesktopServices URL handler). On failure with showError the user sees a
// warning box naming the address.
#pragma once

#include <QString>

namespace XLumen {

// With a browser program given, runs it with the address; else the desktop opens the address;
// when that fails and $BROWSER names a program, that program is run with it.
bool OpenWebAddress(const QString& address, const QString& browser = {}, bool showError = true);
// The same for a mail address; "mailto:" is put in front when it is missing.
bool OpenMailAddress(const QString& address, const QString& mailProgram = {}, bool showError = true);
// A mail address when it contains "@" (or starts with "mailto:"), else a web address.
bool OpenAddress(const QString& address, bool showError = true);

}  // namespace XLumen
