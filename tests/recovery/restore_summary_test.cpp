// What a restore run did with the checked files, by reason: the finish page's count and the files
// "Recover the rest" checks again.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <vector>

#include "recovery/restore_summary.h"

using namespace XDR;

namespace {

// Sets only the index, the outcome and the system error; every other field of the record keeps its
// default.
TXDRRestoreRecord Record(int index, TXDRRestoreOutcome outcome, int systemError = 0) {
  TXDRRestoreRecord r;
  r.Index = index;
  r.Result.Outcome = outcome;
  r.Result.SystemError = systemError;
  return r;
}

}  // namespace

// Twelve items, all checked except index 10, make Chosen 11. Records 0 and 1 are written, so
// Restored is 2 and includes the one Incomplete. Written-false records fail by their error code:
// ENOSPC and EDQUOT as NoSpace, EROFS and EACCES as NotWritable, EIO or 0 as Other. Checked items
// 9 and 11 have no record and fail as NotReached.
TEST(RestoreSummary, EveryCheckedFileIsCountedOnceByItsReason) {
  using O = TXDRRestoreOutcome;
  using F = TXDRRestoreFailure;
  const struct {
    TXDRRestoreRecord Rec;
    bool Written;
    F Why;
  } cases[] = {
      {Record(0, O::Restored), true, F::Other},
      {Record(1, O::Incomplete), true, F::Other},
      {Record(2, O::WriteFailed, ENOSPC), false, F::NoSpace},
      {Record(3, O::WriteFailed, EDQUOT), false, F::NoSpace},
      {Record(4, O::WriteFailed, EROFS), false, F::NotWritable},
      {Record(5, O::WriteFailed, EACCES), false, F::NotWritable},
      {Record(6, O::CardLost), false, F::CardLost},
      {Record(7, O::WriteFailed, EIO), false, F::Other},
      {Record(8, O::WriteFailed, 0), false, F::Other},
  };
  auto* files = XCore::XCreate<TXDRFileCollection>();
  for (int i = 0; i < 12; ++i) {
    TXDRFileItem* f = files->Add();
    f->FileName = "F" + std::to_string(i) + ".JPG";
    f->Checked = i != 10;  // 9 and 11 are checked but the run never reached them; 10 was not chosen
  }
  std::vector<TXDRRestoreRecord> records;
  for (const auto& c : cases) records.push_back(c.Rec);
  const TXDRRestoreSummary s = XSummarizeRestore(*files, records);
  EXPECT_EQ(s.Chosen, 11);
  EXPECT_EQ(s.Restored, 2);
  EXPECT_EQ(s.Incomplete, 1);
  EXPECT_FALSE(s.AllRestored());
  std::vector<int> failedIndexes;
  for (const auto& f : s.Failed) failedIndexes.push_back(f.Index);
  EXPECT_EQ(failedIndexes, (std::vector<int>{2, 3, 4, 5, 6, 7, 8, 9, 11}));
  for (const auto& c : cases)
    if (!c.Written) {
      SCOPED_TRACE(c.Rec.Index);
      const auto& f = *std::find_if(s.Failed.begin(), s.Failed.end(), [&](const auto& x) { return x.Index == c.Rec.Index; });
      EXPECT_EQ(f.Why, c.Why);
      EXPECT_EQ(f.FileName, "F" + std::to_string(c.Rec.Index) + ".JPG");
    }
  // The per-kind counts 2+2+1+2+2 add up to the nine failed indexes above, so each failure is
  // counted under exactly one kind.
  EXPECT_EQ(s.FailedByKind[size_t(F::NoSpace)], 2);
  EXPECT_EQ(s.FailedByKind[size_t(F::NotWritable)], 2);
  EXPECT_EQ(s.FailedByKind[size_t(F::CardLost)], 1);
  EXPECT_EQ(s.FailedByKind[size_t(F::Other)], 2);
  EXPECT_EQ(s.FailedByKind[size_t(F::NotReached)], 2);
  XCore::XFree(files);
}

// Only the first item is checked and it has a Restored record, so the run counts as whole; the
// unchecked second item plays no part.
TEST(RestoreSummary, ARunThatWroteEveryCheckedFileIsWhole) {
  auto* files = XCore::XCreate<TXDRFileCollection>();
  files->Add()->Checked = true;
  files->Add()->Checked = false;
  const TXDRRestoreSummary s = XSummarizeRestore(*files, {Record(0, TXDRRestoreOutcome::Restored)});
  EXPECT_TRUE(s.AllRestored());
  EXPECT_EQ(s.Chosen, 1);
  EXPECT_EQ(s.Restored, 1);
  // A record that points outside the collection is ignored, not followed.
  const TXDRRestoreSummary odd = XSummarizeRestore(*files, {Record(7, TXDRRestoreOutcome::Restored)});
  EXPECT_EQ(odd.Restored, 0);
  // Item 0 is checked but no usable record names it, so it counts as never reached.
  EXPECT_EQ(odd.FailedByKind[size_t(TXDRRestoreFailure::NotReached)], 1);
  XCore::XFree(files);
}
