// The folder the command line writes into: made when missing, but only as the last step of a path
// whose parent exists, so that a mistyped path is refused instead of built.
#pragma once

#include <string>

namespace XRecover {

// True when folder is (now) a folder; created is set when this call made it. False, with one line
// in error, when it names something else or its parent folder is missing.
bool MakeLastFolder(const std::string& folder, bool& created, std::string& error);

}  // namespace XRecover
