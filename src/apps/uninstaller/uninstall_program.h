// The uninstaller as the user meets it: the engine reads its command line and the log, picks the
// language, and runs the uninstall window, whose closing ends the program.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "apps/uninstaller/uninstall_engine.h"
#include "apps/uninstaller/uninstall_languages.h"

namespace XInstall {

class TXUninstallDlg;

// Exit codes of tamsun4.
// exStopped: SIGTERM, SIGINT or SIGHUP closed the window (a step under way ends first).
enum : int { exDone = 0, exNoLog = 1, exCommandLine = 2, exStopped = 3 };

class TXUninstallEngine : public TXCustomUninstallEngine {
public:
  explicit TXUninstallEngine(std::vector<std::string> args);
  ~TXUninstallEngine() override;

  TXLgWizard& Languages() { return FLanguages; }
  TXUninstallDlg* Dialog() const { return FDialog.get(); }
  // The whole run; answers the exit code.
  int Run();
  // Called with the dialog once it is built (tests drive it from here).
  std::function<void(TXUninstallDlg&)> OnDialogCreated;
  // How long Next waits for the product to close after asking it.
  int CloseWaitMs = 6000;
  std::string LogPath() const { return FLogPath; }

private:
  bool LoadFromCommandLine();
  std::vector<std::string> FArgs;
  std::string FLogPath;
  TXLgWizard FLanguages;
  TXUninstallData* FData;
  std::unique_ptr<TXUninstallDlg> FDialog;
};

// main(): the application, then the engine's Run started by a 50 ms timer.
int RunUninstaller(int argc, char** argv);

}  // namespace XInstall
