// The application wizard: the program's message window (another program can ask it to close, a
// second start asks it to come forward), its languages, and where it keeps its data.
#pragma once

#include <functional>
#include <string>

#include "core/gear_components.h"
#include "lang/language_table.h"

namespace XLumen {

class TXAppWizard : public XEngine::TXMsgWindow {
  X_CLASS(TXAppWizard, XEngine::TXMsgWindow)
  explicit TXAppWizard(XCore::TXComponent* owner = nullptr);
  ~TXAppWizard() override;
  void WndProc(XPlatform::TMessage& msg) override;
  void BringToFront() override;

  std::string AppID, AppRelease, RegKey, DataExt;
  bool AllowReadOnly = false;
  std::function<void()> OnInitApp, OnStartApp, OnLoadIni, OnSaveIni, OnLoadData, OnSaveData, OnLanguageChanged;
  std::function<void()> OnBringToFront;
  // A second start named a card image: the running window opens it.
  std::function<void(const std::string& path)> OnOpenImage;

  TXLanguageOffer Languages;
  bool FirstRun = false, ReadOnlyData = false, CardMode = false, DemoMode = false;

  // Adds a language container held in memory; false when it is not valid language data.
  bool AddLanguageData(const unsigned char* data, size_t size);
  bool SelectCurrentLanguage() { return Languages.SelectCurrent(); }

  // Prepares the data folder (card mode, the registry's "DataFolder", demo mode) and tests it for
  // writing; false (and an empty folder) when it cannot be used.
  bool PrepareDataFolder(const std::string& programFolder, const std::string& baseFolder);
  // Stores "LgID" (not in demo mode) and "DataFolder" (not in card or demo mode).
  void SaveData();
  std::string DataFolder;

private:
  std::vector<std::unique_ptr<XPlatform::TMemoryStream>> FStreams;
};

// Whether a "card.ini" in the folder turns card mode on ("CardMode" above 0 after trimming).
bool XCardModeFile(const std::string& programFolder);

TXAppWizard* XAppWizard();

}  // namespace XLumen
