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
// become "_". A name longer than kMaxSafeNameBytes is shortened, keeping its extension, so that it
// and its temporary, incomplete and numbered forms fit a file name of 255 bytes.
constexpr size_t kMaxSafeNameBytes = 200;
std::string XSafeFileName(const std::string& name);

// The names of the folders under the target that keep item's card folder: each name of its
// Folder made safe as XSafeFileName makes a file's ("..", control characters, empty names);
// none for a file of the root or of a folder not known.
std::vector<std::string> XKeptFolderNames(const TXDRFileItem& item);

// Copies item's bytes from card into folder (which must exist). An exception that escalates out of
// the copy (a lost card when code 11 escalates) removes the temporary file and propagates. A file
// the card holds only part of (Incomplete) is kept under the ".incomplete" name.
// With cardTimes the file takes the card's times before it gets its name.
TXDRRestoreFileResult XRestoreFile(const TXDRFileItem& item, XPlatform::TStream& card, XCore::TXTargetFolder& folder,
                                   bool cardTimes = false);
TXDRRestoreFileResult XRestoreFile(const TXDRFileItem& item, XPlatform::TStream& card, const std::string& folder,
                                   bool cardTimes = false);

// Gives the open file fd the times the card recorded for item (local times, as FAT keeps them):
// modification from its write time, access from its access date (the write time when it has
// none). False when the item has no time or the file system refuses.
bool XApplyCardTimes(int fd, const TXDRFileItem& item);

// Creates folder (and its parents), then writes every checked file of files, in collection order,
// under a unique name; with keepFolders, each into the folders XKeptFolderNames gives, made inside
// folder where missing (TXTargetFolder::OpenSubfolder: a link in a folder's place fails that file). Stops between files when the worker is terminated or the application shuts
// down; the file being written is finished first. A file that cannot be written is skipped.
// Progress: round((i + 1) / count * 1000) after file i. Each checked file's outcome is appended to
// records when given.
void RestoreFiles(const std::string& folder, TXDRFileCollection* files, XPlatform::TStream& stream,
                  XCore::IXWorker* worker, std::vector<TXDRRestoreRecord>* records = nullptr, bool cardTimes = false,
                  bool keepFolders = false);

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
