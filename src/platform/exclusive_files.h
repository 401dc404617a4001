// The two steps by which every file we write comes into being, relative to an open folder: it is
// created under a name nobody holds, exclusively and never through a link planted there
// (O_CREAT | O_EXCL | O_NOFOLLOW), and it gets its final name by a rename that never replaces
// (renameat2 RENAME_NOREPLACE, or linkat + unlinkat where the file system lacks the flag).
#pragma once

#include <sys/types.h>

#include <functional>
#include <string>

namespace XPlatform {

// The folder of a path ("." when it names none, "/" for the root) and its last name.
void SplitFolderAndName(const std::string& path, std::string& folder, std::string& name);

// Creates a new file, open for writing, in the folder under the first free name of nameFor(0),
// nameFor(1), ... nameFor(tries - 1). Answers its descriptor, with the name in name; -1 with errno
// set when none could be made (EEXIST when every name was taken). Any entry of a name, a dangling
// link included, makes that name taken.
int CreateExclusiveAt(int folder, int tries, const std::function<std::string(int)>& nameFor, mode_t mode,
                      std::string& name);

// Gives the entry from the name to in the same folder, never replacing one: false with errno
// EEXIST when to is taken.
bool RenameNoReplaceAt(int folder, const std::string& from, const std::string& to);

// Whether a file can be made in the folder: one is created there (unnamed where the file system
// allows, else under the first free name of "tmp.tmp", "tmp1.tmp", ...) and removed at once.
// False with errno set when not. It may block as long as the folder's file system does.
bool CanCreateFileIn(const std::string& folder);

}  // namespace XPlatform
