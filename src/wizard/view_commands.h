// The small commands the page states run: ask for the restore folder, check it (created, not on
// the card being read, enough free space), and tell the user that the card was lost.
#pragma once

#include <cstdint>
#include <string>

#include <QString>

#include "core/gears.h"

namespace XDR {

class TXDRSelectRestoreFolderCommand : public XCore::TXCommand {
  X_CLASS(TXDRSelectRestoreFolderCommand, XCore::TXCommand)
  void Execute() override;
  std::string Folder;  // ends with "/"; empty when none was chosen
};

class TXDRCheckRestoreFolderCommand : public XCore::TXCommand {
  X_CLASS(TXDRCheckRestoreFolderCommand, XCore::TXCommand)
  void Execute() override;
  std::string Folder;
  int64_t RequiredSize = 0;
  bool Passed = false;
};

class TXDRCheckDiskAndRestoreFolderCommand : public TXDRCheckRestoreFolderCommand {
  X_CLASS(TXDRCheckDiskAndRestoreFolderCommand, TXDRCheckRestoreFolderCommand)
  // Refuses a folder on the card (its device, another partition of its disk, a loop device or a
  // mount of its image); otherwise the folder check.
  void Execute() override;
  std::string DiskPath;
};

class TXDRDiskDisconnectedCommand : public XCore::TXCommand {
  X_CLASS(TXDRDiskDisconnectedCommand, XCore::TXCommand)
  void Execute() override;
  static QString MessageText();
};

class TXDREngineBase;

// Asks for the restore folder and checks it for the engine's checked files; on success the
// engine's RestoreFolder is set and the answer is true.
bool XChooseRestoreFolder(TXDREngineBase* engine);

// Free bytes available to the user on the file system holding folder; -1 when unknown.
int64_t XFreeBytesOf(const std::string& folder);

}  // namespace XDR
