#include "apps/uninstaller/refusal_texts.h"

#include <atomic>

#include "apps/uninstaller/uninstall_languages.h"

namespace XInstall {

namespace {

std::atomic<const TXLgWizard*> gLanguages{nullptr};

const TXLgWizard& English() {
  static const TXLgWizard english = [] {
    TXLgWizard lg;
    TXUninstallData* data = XCore::XCreate<TXUninstallData>();
    lg.Register(data->lgEnStream);
    XCore::XFree(data);
    lg.Select(9);
    return lg;
  }();
  return english;
}

}  // namespace

void XSetRefusalLanguages(const TXLgWizard* languages) { gLanguages = languages; }

std::string XRefusal(const std::string& key, const std::vector<std::string>& args) {
  if (const TXLgWizard* lg = gLanguages.load(); lg && !lg->Text('m', key).empty()) return lg->Format('m', key, args);
  // A key missing from the language data still names the refusal rather than saying nothing.
  const std::string english = English().Format('m', key, args);
  return english.empty() ? key : english;
}

}  // namespace XInstall
