// A download written to disk through the target folder's safe files. The bytes go to
// "<name>.~tmp" in the target's folder ("<name>.N.~tmp" when a killed job left that name), created
// exclusively and without following a link planted under that name; only a complete file gets the
// target's name, by a rename that never replaces (an old target is removed first). Nothing
// half-written ever carries the target's name, and a failed download leaves no ".~tmp" behind.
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
  // Flushes and closes the temporary, removes an old target (never a folder, never through a
  // link) and gives the temporary the target's name. False with errno set; the temporary is then
  // removed.
  bool Publish();
  // Closes and removes the temporary.
  void Discard();

private:
  XCore::TXTargetFolder FFolder;
  int FFd = -1;
  std::string FName, FTempName;
};

}  // namespace XNet
