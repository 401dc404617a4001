// A download written to disk through the target folder's safe files. The bytes go to
// "<name>.~tmp" in the target's folder ("<name>.N.~tmp" when a killed job left that name), created
// exclusively and without following a link planted under that name; only a complete file gets the
// target's name, by a rename that never replaces: when the name is taken, the file gets the next
// free numbered name (name1.ext, name2.ext, ...). Nothing half-written ever carries the target's
// name, and a failed download leaves no ".~tmp" behind.
#pragma once

#include <string>

#include "io/target_folder.h"

namespace XNet {

class TXDownloadTarget {
public:
  TXDownloadTarget() = default;
  ~TXDownloadTarget();  // discards what was not published
  TXDownloadTarget(const TXDownloadTarget&) = delete;
  TXDownloadTarget& operator=(const TXDownloadTarget&) = delete;

  // Creates the target's folder (with its parents) and the temporary file. False with errno set.
  bool Create(const std::string& targetPath);
  int Fd() const { return FFd; }
  // Flushes and closes the temporary and gives it the target's name, or the next free numbered
  // one. False with errno set; the temporary is then removed.
  bool Publish();
  // The path the file was published under.
  const std::string& PublishedPath() const { return FPublished; }
  // Closes and removes the temporary.
  void Discard();

private:
  XCore::TXTargetFolder FFolder;
  int FFd = -1;
  std::string FName, FTempName, FPublished;
};

// The target of a download a server offered (a news entry's file): a plain file name in folder.
// A leading text macro ("<tmp>name") is dropped, as the download folder takes its place. False
// when the rest is no plain file name: empty, with a "/" or "\\", "." or "..", hidden (a leading
// "."), or holding a NUL, a line break or a macro bracket.
bool OfferedDownloadTarget(const std::string& file, const std::string& folder, std::string& target);
// The user's download folder (XDG_DOWNLOAD_DIR of user-dirs.dirs, else ~/Downloads).
std::string UserDownloadFolder();

}  // namespace XNet
