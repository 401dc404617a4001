// The product module: wires the recovery engine, its settings, the skin, the language data, the
// help, licence and about dialogs, the news dialog with its network engine, and the product's
// messages together; loads the settings when created and saves them when destroyed.
#pragma once

#include <memory>

#include "apps/undelete/app_wizard.h"
#include "lang/registry_settings.h"
#include "lang/text_macros.h"
#include "recovery/recovery_settings.h"
#include "ui/about_dialog.h"
#include "ui/command_frames.h"
#include "ui/help_dialog.h"
#include "wizard/skin_data.h"
#include "wizard/wizard_view_gear.h"

namespace XNet {
class TXNetEngine;
class TXNetTocDialog;
class TXCheckForUpdates;
}  // namespace XNet

namespace XDR {

// The product's web addresses and its identity in the maker's news requests.
inline constexpr const char* kSupportAddress = "https://www.belvanta.com/quorvin/undelete/support";
inline constexpr const char* kFinishAddress = "https://www.belvanta.com/quorvin/undelete/thanks";
inline constexpr const char* kDamagedCardAddress = "https://www.belvanta.com/quorvin/undelete/damaged-card";
inline constexpr const char* kProductAppID = "quorvinundelete";
inline constexpr const char* kProductRelease = "qu5";
// The action that shows the licence (About has a button for it).
inline constexpr int kLicenceAction = -230;

// The damaged-card question's buttons: "Learn More..." opens the product's page on damaged cards.
class TXCmdQuorvinLearnStopContinue : public XLumen::TXCmdLearnMoreStopContinue {
  Q_OBJECT
public:
  explicit TXCmdQuorvinLearnStopContinue(QWidget* parent = nullptr, bool scaled = true)
      : TXCmdLearnMoreStopContinue(parent, scaled) {
    WebAddress = kDamagedCardAddress;
  }
};

class TUniQ {
public:
  TUniQ();
  ~TUniQ();
  TUniQ(const TUniQ&) = delete;
  TUniQ& operator=(const TUniQ&) = delete;

  XLumen::TXAppWizard* AppWiz = nullptr;
  XLumen::TXAboutDialog* AboutDlg = nullptr;
  XLumen::TXHelpDialog* HelpDlg = nullptr;
  XLumen::TXHelpDialog* LicenseDlg = nullptr;
  XNet::TXNetEngine* NetEngine = nullptr;
  std::unique_ptr<XNet::TXNetTocDialog> TocDlg;
  TXDPRLIni* Settings = nullptr;
  std::unique_ptr<TXQuorvinVovuDPRSkinData> Skin;
  TXDPRWizardEngine* Engine = nullptr;

  TXDPRWizardViewGear* View() const { return Engine ? Engine->View() : nullptr; }
  TXDPRFrm* Window() const;
  // Help, about, support page, licence; "Check for Updates" is answered by the news dialog's hook.
  void OnAction(XCore::IXNotification* n);
  void Localize();
  // A card image handed over by a second start: opened on the disk page when the wizard is idle
  // there or on the finish page; during a scan, a restore or with found files on show the window
  // only comes forward (moving on would stop the work or drop the files found).
  bool OpenImageOnDiskPage(const std::string& path);
  XCore::TXTextFunction* FolderExpander = nullptr;  // "<exe>", "<data>", "<tmp>" in texts

private:
  std::unique_ptr<XNet::TXCheckForUpdates> FCheckForUpdates;
};

}  // namespace XDR
