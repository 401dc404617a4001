// Writing files into a folder the user chose (restored files, card images) without ever following a
// link planted there or replacing what is there. The folder is held open and every name is made
// relative to it: a file is written under a hidden temporary name created exclusively
// (O_CREAT | O_EXCL | O_NOFOLLOW), and only when it is complete it gets its final name, by a rename
// that never replaces (renameat2 RENAME_NOREPLACE, or linkat + unlinkat where the file system
// lacks it). Any entry of a name, a dangling link included, makes that name taken.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/stream.h"

namespace XCore {

// How a target folder names its temporaries: Prefix, the file's name (cut to NameRoom characters),
// ".N" from the second try on, Suffix; at most Tries names.
struct TXTemporaryNames {
  std::string Prefix = ".~", Suffix = ".part";
  size_t NameRoom = 200;  // so that a temporary stays within NAME_MAX
  int Tries = 1000;
  std::string For(const std::string& name, int n) const;
};

class TXTargetFolder {
public:
  TXTargetFolder() = default;
  ~TXTargetFolder();
  TXTargetFolder(const TXTargetFolder&) = delete;
  TXTargetFolder& operator=(const TXTargetFolder&) = delete;

  // Opens an existing folder. False with errno set.
  bool Open(const std::string& path);
  // Opens the folder names[0]/names[1]/... inside parent, each step relative to the one before and
  // never through a link: a real folder there is used, a missing one is made (mkdirat) when create
  // is set, and a link or any other entry in a folder's place fails (ELOOP or ENOTDIR). Each name
  // must be a plain one (not empty, ".", "..", and without "/"): EINVAL otherwise. False with
  // errno set.
  bool OpenSubfolder(const TXTargetFolder& parent, const std::vector<std::string>& names, bool create);
  void Close();
  bool IsOpen() const { return FFd >= 0; }
  int Fd() const { return FFd; }
  const std::string& Path() const { return FPath; }
  // The folder's path joined with a name in it.
  std::string PathOf(const std::string& name) const;

  // How CreateTemporary names its files (by default hidden: ".~name.part", ".~name.1.part", ...).
  TXTemporaryNames TemporaryNames;

  // Creates a new, empty file for name under the first free name of TemporaryNames and answers
  // its descriptor, open for writing, with its name in tempName; -1 with errno set when none
  // can be made. Until Publish or Discard, a fatal signal removes it (XRemovePendingTemporaries).
  int CreateTemporary(const std::string& name, std::string& tempName);
  // Gives the temporary the name wanted, or when numbered is set and wanted is taken, the first
  // free base + N + extension (IMG_0001.JPG, IMG_00011.JPG, ...). Answers the name given; empty,
  // with errno set and the temporary left in place, when none could be given.
  std::string Publish(const std::string& tempName, const std::string& wanted, bool numbered = true);
  // Removes a temporary that will not be published.
  void Discard(const std::string& tempName);

private:
  int FFd = -1;
  std::string FPath;
};

// Writes a new file at path: write fills a temporary in path's folder, which then takes the name,
// never replacing an existing entry. False (errno set) and nothing kept when write answers false
// or the name is taken; an exception from write removes the temporary and propagates.
bool XWriteNewFile(const std::string& path, const std::function<bool(XPlatform::TStream& file)>& write);

// Removes every temporary file still waiting to be published. Async-signal-safe: a signal handler
// calls it before the process ends.
void XRemovePendingTemporaries();

}  // namespace XCore
