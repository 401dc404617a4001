// Restoring found files into a folder. Each file is written to a hidden temporary
// file in the folder, flushed to disk and only then renamed to a unique final name, so that no
// partly written file is ever left under a final name.
#pragma once

#include <cstdint>
#include <string>

#include <vector>

#include "io/target_folder.h"
#include "platform/stream.h"
#include "recovery/found_files.h"
#include "recovery/worker_gear.h"

namespace XDR {

// The name a found file gets in the folder: its name from the card with "/" and control
// characters replaced by "_" (so nothing lands outside the folder); "." and ".." and an empty name
// become "_".
std::string XSafeFileName(const std::string& name);

// Copies item's bytes from card into folder (which must exist). An exception that escalates out of
// the copy (a lost card when code 11 escalates) removes the temporary file and propagates. A file
// the card holds only part of (Incomplete) is kept under the ".incomplete" name.
TXDRRestoreFileResult XRestoreFile(const TXDRFileItem& item, XPlatform::TStream& card, XCore::TXTargetFolder& folder);
TXDRRestoreFileResult XRestoreFile(const TXDRFileItem& item, XPlatform::TStream& card, const std::string& folder);

// Creates folder (and its parents), then writes every checked file of files, in collection order,
// under a unique name. Stops between files when the worker is terminated or the application shuts
// down; the file being written is finished first. A file that cannot be written is skipped.
// Progress: round((i + 1) / count * 1000) after file i. Each checked file's outcome is appended to
// records when given.
void RestoreFiles(const std::string& folder, TXDRFileCollection* files, XPlatform::TStream& stream,
                  XCore::IXWorker* worker, std::vector<TXDRRestoreRecord>* records = nullptr);

class TXDRRestoreFilesThread : public TXCustomDRThread {
public:
  using TXCustomDRThread::TXCustomDRThread;
  std::string Folder;

protected:
  void Execute() override;
};

class TXDRDiskRestoreFilesWorkCommand : public TXDRDiskWorkCommand {
  X_CLASS(TXDRDiskRestoreFilesWorkCommand, TXDRDiskWorkCommand)
  TXDRDiskRestoreFilesWorkCommand(TXDRWorkerGear* gear = nullptr, int64_t diskSize = 0, std::string diskPath = {},
                                  std::string folder = {})
      : TXDRDiskWorkCommand(gear, diskSize, std::move(diskPath)), Folder(std::move(folder)) {}
  std::string Folder;
  TXDRWorkerThread* CreateThread() override;
};

}  // namespace XDR
