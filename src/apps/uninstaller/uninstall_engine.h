// The removal engine: loads an install log, checks it as a whole, cleans the start-up list of
// entries that start files about to be deleted, and executes the items from the last to the
// first, reporting progress.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "apps/uninstaller/command_line.h"
#include "apps/uninstaller/install_log.h"
#include "apps/uninstaller/item_context.h"

namespace XInstall {

using TXProgressCallback = std::function<void(TXUISection section, int percent, const std::string& text)>;
using TXHandledEvent = std::function<void(bool& handled)>;

class TXCustomUninstallEngine {
public:
  TXCustomUninstallEngine();
  virtual ~TXCustomUninstallEngine();

  bool optStandalone = false;
  std::function<void()> OnInit;
  TXHandledEvent OnLoad, OnLoaded, OnLoadLanguage;
  TXProgressCallback OnProgress;

  TXUndo* Undo() const { return FUndo; }
  TXUIContext& Context() { return FContext; }
  TXUninstallCommandLine CommandLine;

  // The first application entry (null when the log has none).
  TXUIAppItem* Product() const;

  // Reads the log; false with a one-line reason (the undo object is then empty).
  bool LoadLog(const std::string& fileName, std::string& why);
  // Checks the whole log before anything is removed: the product's folder is the log's folder (or
  // the one above it), reached without links and no personal or system folder; no item writes,
  // copies, renames or creates anything; every path an item touches lies in the product's folder
  // or a folder the installation made (see TXRemovalGuard); a menu, desktop or autostart entry is
  // one that still starts the product; no registry item deletes a top-level key or the start-up
  // list. Expands the items' macros (once). False with the
  // first problem; nothing may then be removed.
  bool CheckLog(std::string& why);
  // The removal. Runs CheckLog first when it has not run; answers false (removing nothing) when
  // the log is refused.
  bool Remove(std::string& why);

  // Targets refused while removing (a link found on the way), and left-over folders that were
  // not offered because they lie outside the allowed folders.
  const std::vector<std::string>& Refused() const { return FContext.Refused; }
  // The product's CleanFolders that may be offered for deletion (empty unless optCleanFolders).
  std::vector<std::string> OfferedCleanFolders() const;
  // Deletes a left-over folder (or file) with everything in it; only one that may be offered.
  bool DeleteLeftOver(const std::string& path);

  // max(2, 100 × (count − i) / count rounded half to even).
  static int ProgressPercent(int count, int index);

protected:
  void Progress(TXUISection section, int percent, const std::string& text);

  TXUndo* FUndo;
  TXUIContext FContext;
  std::unique_ptr<TXRemovalGuard> FGuard;
  bool FChecked = false;
  std::string FLogFolder;  // the folder that holds the loaded log
};

}  // namespace XInstall
