// XDR.Gears.Work.R: restoring found files into a folder. Each file is written to a hidden temporary
// file in the folder, flushed to disk and only then renamed to a unique final name, so that no
// partly written file is ever left under a final name.
#pragma once

#include <cstdint>
#include <string>

#include "platform/stream.h"
#include "recovery/classes.h"

namespace XDR {

enum class TXDRRestoreOutcome {
  Restored,     // complete, under Path
  Incomplete,   // the card could not give every byte: what was read is kept under Path, whose name
                // says so ("DSC01234.incomplete.JPG")
  CardLost,     // the card went away (code 11): nothing kept
  WriteFailed,  // the file could not be created or written (full disk, access denied): nothing kept
};

struct TXDRRestoreFileResult {
  TXDRRestoreOutcome Outcome = TXDRRestoreOutcome::WriteFailed;
  std::string Path;       // the final file (Restored, Incomplete)
  uint32_t Code = 0;      // the thread's error code after the copy
  int SystemError = 0;    // errno of a failed create or write
};

// The name a found file gets in the folder: its name from the card with "/" and control
// characters replaced by "_" (so nothing lands outside the folder); "." and ".." and an empty name
// become "_".
std::string XSafeFileName(const std::string& name);

// Copies item's bytes from card into folder (which must exist). An exception that escalates out of
// the copy (a lost card when code 11 escalates) removes the temporary file and propagates.
TXDRRestoreFileResult XRestoreFile(const TXDRFileItem& item, XPlatform::TStream& card, const std::string& folder);

}  // namespace XDR
