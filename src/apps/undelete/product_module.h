// The product module: wires the recovery engine, its settings, the skin, the language data and the
// product's messages together; loads the settings when created and saves them when destroyed.
#pragma once

#include <memory>

#include "apps/undelete/app_wizard.h"
#include "lang/registry_settings.h"
#include "lang/text_macros.h"
#include "recovery/recovery_settings.h"
#include "wizard/skin_data.h"
#include "wizard/wizard_view_gear.h"

namespace XDR {

class TUniQ {
public:
  TUniQ();
  ~TUniQ();
  TUniQ(const TUniQ&) = delete;
  TUniQ& operator=(const TUniQ&) = delete;

  XLumen::TXAppWizard* AppWiz = nullptr;
  TXDPRLIni* Settings = nullptr;
  std::unique_ptr<TXQuorvinVovuDPRSkinData> Skin;
  TXDPRWizardEngine* Engine = nullptr;

  TXDPRWizardViewGear* View() const { return Engine ? Engine->View() : nullptr; }
  TXDPRFrm* Window() const;
  // Help, about, news, support page, licence.
  void OnAction(XCore::IXNotification* n);
  void Localize();
  // What the about and help buttons showed last (tests).
  int LastAction = 0;
  XCore::TXTextFunction* FolderExpander = nullptr;  // "<exe>", "<data>", "<tmp>" in texts
};

// The product's web addresses.
inline constexpr const char* kSupportAddress = "https://www.belvanta.com/quorvin/undelete/support";
inline constexpr const char* kFinishAddress = "https://www.belvanta.com/quorvin/undelete/thanks";

}  // namespace XDR
