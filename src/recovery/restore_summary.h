// What a restore run did with the checked files, sorted by why a file did not come back: the
// numbers and the list a finish page or a report shows, and the files a second run can retry.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "recovery/found_files.h"
#include "recovery/worker_gear.h"

namespace XDR {

enum class TXDRRestoreFailure {
  NoSpace,      // the folder's file system is full (or over quota)
  NotWritable,  // the folder may not be written to (read-only, access denied)
  CardLost,     // the card went away
  NotReached,   // the run was stopped before this file
  Other,        // any other write error
};
constexpr size_t kRestoreFailureKinds = 5;

struct TXDRRestoreSummary {
  struct TFailed {
    int Index = 0;  // in the found-file collection
    std::string FileName;
    TXDRRestoreFailure Why = TXDRRestoreFailure::Other;
    int SystemError = 0;
  };
  int Chosen = 0;      // checked files
  int Restored = 0;    // written, complete or under their ".incomplete" name
  int Incomplete = 0;  // of those, the ones the card gave only in part
  std::array<int, kRestoreFailureKinds> FailedByKind{};
  std::vector<TFailed> Failed;  // in collection order
  bool AllRestored() const { return Failed.empty(); }
};

TXDRRestoreFailure XRestoreFailureOf(const TXDRRestoreFileResult& result);

// Every checked file of files is counted: one with a record by its outcome, one without (the run
// stopped or ended before it) as not reached.
TXDRRestoreSummary XSummarizeRestore(const TXDRFileCollection& files, const std::vector<TXDRRestoreRecord>& records);

}  // namespace XDR
