// A download written to disk. The bytes go to "<name>.~tmp" in the target's folder, created
// exclusively and without following a link planted under that name; only a complete file gets
// the target's name, by a rename that never replaces (an old target is removed first). Nothing
// half-written ever carries the target's name, and a failed download leaves no ".~tmp" behind.
#pragma once

#include <string>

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
  const std::string& TempPath() const { return FTempPath; }
  // Flushes and closes the temporary, removes an old target (never a folder, never through a
  // link) and gives the temporary the target's name. False with errno set; the temporary is then
  // removed.
  bool Publish();
  // Closes and removes the temporary.
  void Discard();

private:
  int FDir = -1, FFd = -1;
  std::string FName, FTempName, FTempPath;
};

}  // namespace XNet
