/*
 * Turns the records of a restore run into counts and a failure list over the checked files of a
 * collection. XSummarizeRestore indexes the records by file index, then walks the files in
 * collection order. A checked file whose record says Restored or Incomplete counts as restored;
 * any other checked file is listed as failed, with a kind from XRestoreFailureOf.
 */
#include "recovery/restore_summary.h"

#include <cerrno>

namespace XDR {

TXDRRestoreFailure XRestoreFailureOf(const TXDRRestoreFileResult& result) {
  // A lost card takes precedence over any errno the result also carries.
  if (result.Outcome == TXDRRestoreOutcome::CardLost) return TXDRRestoreFailure::CardLost;
  switch (result.SystemError) {
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
      return TXDRRestoreFailure::NoSpace;
    case EROFS:
    case EACCES:
    case EPERM:
      return TXDRRestoreFailure::NotWritable;
    default:
      return TXDRRestoreFailure::Other;
  }
}

TXDRRestoreSummary XSummarizeRestore(const TXDRFileCollection& files, const std::vector<TXDRRestoreRecord>& records) {
  TXDRRestoreSummary s;
  std::vector<const TXDRRestoreRecord*> byIndex(size_t(files.Count()), nullptr);
  for (const TXDRRestoreRecord& r : records)
    if (r.Index >= 0 && r.Index < files.Count()) byIndex[size_t(r.Index)] = &r;
  for (int i = 0; i < files.Count(); ++i) {
    const TXDRFileItem* item = files.Item(i);
    if (!item->Checked) continue;
    ++s.Chosen;
    const TXDRRestoreRecord* r = byIndex[size_t(i)];
    if (r && (r->Result.Outcome == TXDRRestoreOutcome::Restored || r->Result.Outcome == TXDRRestoreOutcome::Incomplete)) {
      ++s.Restored;
      if (r->Result.Outcome == TXDRRestoreOutcome::Incomplete) ++s.Incomplete;
      continue;
    }
    TXDRRestoreSummary::TFailed f;
    f.Index = i;
    f.FileName = item->FileName;
    // A checked file without a record is counted as not reached, with SystemError 0.
    f.Why = r ? XRestoreFailureOf(r->Result) : TXDRRestoreFailure::NotReached;
    f.SystemError = r ? r->Result.SystemError : 0;
    ++s.FailedByKind[size_t(f.Why)];
    s.Failed.push_back(std::move(f));
  }
  return s;
}

}  // namespace XDR
