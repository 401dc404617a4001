/*
 * Creates the output folder only as the last step of a path whose parent folder already exists.
 */
#include "apps/recover/output_folder.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

namespace XRecover {

// Answers true with created false when folder already is a directory, and false when it is
// something else. mkdir failing with EEXIST is still taken as success, which covers a folder that
// appears between the stat and the mkdir.
bool MakeLastFolder(const std::string& folder, bool& created, std::string& error) {
  created = false;
  struct stat st {};
  if (::stat(folder.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return true;
    error = folder + " is not a folder";
    return false;
  }
  const std::string parent = std::filesystem::path(folder).parent_path().string();
  // A missing parent is reported instead of being created, so only the last path component is ever
  // made.
  if (::stat(parent.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    error = "cannot create the folder " + folder + ": its parent " + parent + " does not exist (create it first)";
    return false;
  }
  if (::mkdir(folder.c_str(), 0755) != 0 && errno != EEXIST) {
    error = "cannot create the folder " + folder + " (" + std::strerror(errno) + ")";
    return false;
  }
  created = true;
  return true;
}

}  // namespace XRecover
