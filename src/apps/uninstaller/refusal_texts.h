// Why the uninstaller refuses a log or a step, in its current language. Until a program picks its
// language (and in tests that never do) the English texts speak.
#pragma once

#include <string>
#include <vector>

namespace XInstall {

class TXLgWizard;

// The languages refusals are written in (not owned; null: English). Set on the main thread before
// any log is read.
void XSetRefusalLanguages(const TXLgWizard* languages);
// The message text of that key ("ymr..."), "%s" filled from args in order.
std::string XRefusal(const std::string& key, const std::vector<std::string>& args = {});

}  // namespace XInstall
