/*
 * Provides the undelete program's message window, its languages and its data folder, reachable
 * anywhere through XAppWizard. The constructor installs a handler for the activation message a
 * second start sends. PrepareDataFolder picks the data folder from card.ini, the demo flag or the
 * registry, creates it and checks it for writing. SaveData writes the language and the folder back
 * to the registry, between the OnSaveData and OnSaveIni callbacks.
 */
#include "apps/undelete/app_wizard.h"

#include <filesystem>
#include <fstream>

#include "core/application.h"
#include "core/publishing.h"
#include "core/text_helpers.h"
#include "io/stream_source.h"
#include "lang/registry_settings.h"
#include "platform/exclusive_files.h"
#include "platform/registry_store.h"

namespace XLumen {

using namespace XCore;
namespace fs = std::filesystem;

X_REGISTER_CLASS(TXAppWizard)

namespace {
// Set by the latest constructed wizard, and cleared only by that same instance.
TXAppWizard* gWizard = nullptr;
}  // namespace

TXAppWizard* XAppWizard() { return gWizard; }

bool XCardModeFile(const std::string& programFolder) {
  try {
    std::ifstream in(fs::path(programFolder) / "card.ini");
    std::string line;
    while (in && std::getline(in, line)) {
      const auto eq = line.find('=');
      if (eq == std::string::npos || XLowerCase(XTrim(line.substr(0, eq))) != "cardmode") continue;
      const std::string v(XTrim(line.substr(eq + 1)));
      // The value must be 1 to 9 digits, which keeps stol in range. "007" turns card mode on,
      // while "0", "-1" and an empty value do not. Only the first CardMode line counts.
      if (v.empty() || v.find_first_not_of("0123456789") != std::string::npos || v.size() > 9) return false;
      return std::stol(v) > 0;
    }
  } catch (...) {
  }
  // A missing file, or no CardMode line, means normal mode.
  return false;
}

TXAppWizard::TXAppWizard(TXComponent* owner) : TXMsgWindow(owner) {
  gWizard = this;
  OnXMessage = [this](XPlatform::TMessage& msg, bool& handled) {
    // A second start of the program asks this one to come forward, with a card image to open.
    if (msg.Msg == XMsgActivateApplication() && msg.WParam == 1) {
      if (!msg.Text.empty() && OnOpenImage) OnOpenImage(msg.Text);
      BringToFront();
      msg.Result = 1;
      handled = true;
    }
  };
}

TXAppWizard::~TXAppWizard() {
  if (gWizard == this) gWizard = nullptr;
}

void TXAppWizard::WndProc(XPlatform::TMessage& msg) { TXMsgWindow::WndProc(msg); }

void TXAppWizard::BringToFront() {
  if (OnBringToFront) OnBringToFront();
}

bool TXAppWizard::AddLanguageData(const unsigned char* data, size_t size) {
  auto s = std::make_unique<XPlatform::TMemoryStream>();
  s->Bytes().assign(data, data + size);
  if (!Languages.AddLanguage(s.get())) return false;
  FStreams.push_back(std::move(s));
  return true;
}

bool TXAppWizard::PrepareDataFolder(const std::string& programFolder, const std::string& baseFolder) {
  // Cleared first, so a false result leaves DataFolder empty.
  DataFolder.clear();
  CardMode = XCardModeFile(programFolder);
  DemoMode = XParams()->IsDemo();
  std::string folder;
  // Card mode keeps data beside the program. Demo mode uses a separate demo folder and never reads
  // the registry.
  if (CardMode) {
    folder = (fs::path(programFolder) / DataExt).string();
  } else if (!DemoMode) {
    try {
      XPlatform::TRegistry reg;
      if (reg.OpenKeyReadOnly("Software\\" + RegKey)) folder = ReadStringDefault(reg, "DataFolder", "");
    } catch (...) {
      folder.clear();
    }
    if (folder.empty()) folder = (fs::path(baseFolder) / DataExt).string();
  } else {
    folder = (fs::path(baseFolder) / "demo" / DataExt).string();
  }
  if (!folder.empty() && folder.back() != '/') folder += '/';
  const bool made = XForceFolder(folder);
  // A writable folder is used read-write. An existing unwritable one is accepted read-only only
  // when AllowReadOnly is set.
  if (made && XPlatform::CanCreateFileIn(folder)) {
    ReadOnlyData = false;
  } else if (AllowReadOnly && fs::is_directory(folder)) {
    ReadOnlyData = true;
  } else {
    return false;
  }
  DataFolder = folder;
  XFolders().DataFolder = folder;
  return true;
}

void TXAppWizard::SaveData() {
  if (OnSaveData) OnSaveData();
  // Registry failures are ignored, so OnSaveIni still runs.
  try {
    XPlatform::TRegistry reg;
    if (reg.OpenKey("Software\\" + RegKey, true)) {
      if (!DemoMode) reg.WriteInteger("LgID", int32_t(Languages.CurrentLgID));
      if (!CardMode && !DemoMode && !DataFolder.empty()) reg.WriteString("DataFolder", DataFolder);
    }
  } catch (...) {
    // the registry store is not essential
  }
  if (OnSaveIni) OnSaveIni();
}

}  // namespace XLumen
