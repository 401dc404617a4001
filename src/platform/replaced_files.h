// Files written as a whole. The new content is written into a temporary beside the file, created
// exclusively and without following links relative to the open folder; only the finished file
// takes the name, and nothing half-written ever carries it.
//
// SaveFileReplacing (settings files, the registry store, filer files): a free name is taken
// without replacing anything; an existing regular file is swapped out in one step
// (RENAME_EXCHANGE) and its old content removed. A link, folder or device under the name is
// never replaced.
// SaveNewFile: the name must be free; whatever is there stays as it is (EEXIST).
#pragma once

#include <functional>
#include <string>

#include "platform/stream.h"

namespace XPlatform {

// write fills the temporary; its false (or an exception, which propagates) leaves the old file as
// it was and removes the temporary. False with errno set when the file cannot be written or
// published.
bool SaveFileReplacing(const std::string& path, const std::function<bool(TStream& file)>& write,
                       mode_t mode = 0600);
bool SaveNewFile(const std::string& path, const std::function<bool(TStream& file)>& write, mode_t mode = 0600);

}  // namespace XPlatform
