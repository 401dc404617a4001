// Movie samples followed across gaps. See quicktime_interleave.h.
#include "recovery/quicktime_interleave.h"

#include <algorithm>
#include <limits>

#include "recovery/recogniser_reads.h"

namespace XDR {

using XCore::TXBlock;
using XCore::TXBlocks;

namespace {

// Samples in a row that must land for a gap to be taken without looking further.
constexpr int kSureSamples = 4;
// Boundaries a break may be chosen from, at most.
constexpr size_t kMaxBreakChoices = 4096;

class TFollower {
public:
  TFollower(XCore::TXSearch& search, const TXBlocks& runs, int64_t granule, const std::vector<TXMovieSample>& samples,
            const TXMovieFrame& frame, const std::function<bool(int64_t)>& otherStart, int64_t& checks)
      : FSearch(search), FRuns(runs), FGranule(granule), FSamples(samples), FFrame(frame), FOtherStart(otherStart),
        FChecks(checks) {}

  std::vector<TXMoviePiece> Follow() {
    std::vector<TXMoviePiece> pieces{{0, 0}};
    int64_t gap = 0;
    ptrdiff_t last = -1;  // the last sample that landed
    for (size_t i = 0; i < FSamples.size(); ++i) {
      if (Stopped(FSearch) || FChecks <= 0 || FSamples[i].Offset >= FFrame.MediaTo) return {};
      if (Lands(i, gap)) {
        last = ptrdiff_t(i);
        continue;
      }
      const int64_t lo = BreakFrom(last), hi = FSamples[i].Offset;
      if (FirstBoundary(lo) > hi) return {};  // it lands neither here nor in a next piece
      const int64_t next = NextGap(i, gap);
      if (next < 0) return {};
      const int64_t at = ChooseBreak(last, lo, hi, gap, next);
      if (at < 0 || pieces.size() >= kMaxMoviePieces) return {};
      pieces.push_back({at, next});
      gap = next;
      last = ptrdiff_t(i);
    }
    if (FFrame.MovieGap >= 0 && FFrame.MovieGap != gap) {
      // The movie box was written after a gap of its own.
      if (FFrame.MovieGap < gap) return {};
      const int64_t at = ChooseBreak(last, BreakFrom(last), FFrame.MovieAt, gap, FFrame.MovieGap);
      if (at < 0) return {};
      pieces.push_back({at, FFrame.MovieGap});
    }
    return pieces;
  }

private:
  enum class TLanding { No, Maybe, Sure };

  bool Lands(size_t i, int64_t gap) {
    const TXMovieSample& s = FSamples[i];
    --FChecks;
    return s.Offset + gap + 6 <= FRuns.TotalSize && XSampleBeginsWell(FSearch, s, s.Offset + gap, FFrame.MediaTo - s.Offset);
  }
  int64_t FirstBoundary(int64_t from) const { return (from + FGranule - 1) / FGranule * FGranule; }
  int64_t BreakFrom(ptrdiff_t last) const {
    return last < 0 ? FFrame.FirstBreak : std::max(FFrame.FirstBreak, FSamples[size_t(last)].Offset + 1);
  }

  // Sure when sample i and the next few land a gap on (or all that are left); maybe when fewer
  // land and the first that does not could lie in a piece after this one.
  TLanding Landing(size_t i, int64_t gap) {
    if (!Lands(i, gap)) return TLanding::No;
    for (size_t j = i + 1; j < FSamples.size() && j < i + kSureSamples; ++j)
      if (!Lands(j, gap))
        return FirstBoundary(FSamples[j - 1].Offset + 1) <= FSamples[j].Offset ? TLanding::Maybe : TLanding::No;
    return TLanding::Sure;
  }

  // The gap of the piece sample i begins: the nearest that surely lands it, else the only one
  // that may; -1 for none.
  int64_t NextGap(size_t i, int64_t gap) {
    const int64_t most = std::min(gap + kMovieGapWindow * FGranule,
                                  FFrame.MovieGap >= 0 ? FFrame.MovieGap : std::numeric_limits<int64_t>::max());
    int64_t maybe = -1;
    int maybes = 0;
    for (int64_t next = gap + FGranule; next <= most && FSamples[i].Offset + next + 6 <= FRuns.TotalSize; next += FGranule) {
      if (Stopped(FSearch) || FChecks <= 0) return -1;
      const TLanding l = Landing(i, next);
      if (l == TLanding::Sure) return next;
      if (l == TLanding::Maybe && maybes++ == 0) maybe = next;
    }
    return maybes == 1 ? maybe : -1;
  }

  // Reads file bytes as placed with the piece of gap broken at at into the piece of next.
  bool ReadAcross(int64_t pos, uint8_t* buffer, int n, int64_t at, int64_t gap, int64_t next) {
    if (--FChecks <= 0) return false;
    for (int k = 0; k < n; ++k)
      if (!ReadStrict(FSearch, buffer + k, 1, pos + k + (pos + k < at ? gap : next))) return false;
    return true;
  }

  // The one boundary in [lo, hi] where the piece of gap gives way to the piece of next: the
  // sample across it must end as it should, else the gap must begin another file; -1 when no
  // boundary or more than one is left.
  int64_t ChooseBreak(ptrdiff_t last, int64_t lo, int64_t hi, int64_t gap, int64_t next) {
    std::vector<int64_t> fits;
    for (int64_t at = FirstBoundary(lo); at <= hi; at += FGranule) {
      if (fits.size() >= kMaxBreakChoices) return -1;
      fits.push_back(at);
    }
    // A test that keeps none of them tells nothing (a sample padded at its end, say).
    const auto narrow = [&fits](const std::function<bool(int64_t)>& keep) {
      std::vector<int64_t> kept;
      std::copy_if(fits.begin(), fits.end(), std::back_inserter(kept), keep);
      if (!kept.empty()) fits = std::move(kept);
    };
    if (fits.size() > 1 && last >= 0) {
      const TXMovieSample& s = FSamples[size_t(last)];
      narrow([&](int64_t at) {
        return XSampleEndsWell(s, [&](int64_t pos, uint8_t* b, int n) { return ReadAcross(pos, b, n, at, gap, next); });
      });
    }
    if (fits.size() > 1) narrow([&](int64_t at) { return --FChecks > 0 && FOtherStart(FRuns.Locate(at + gap)); });
    return fits.size() == 1 ? fits[0] : -1;
  }

  XCore::TXSearch& FSearch;
  const TXBlocks& FRuns;
  int64_t FGranule;
  const std::vector<TXMovieSample>& FSamples;
  TXMovieFrame FFrame;
  const std::function<bool(int64_t)>& FOtherStart;
  int64_t& FChecks;
};

}  // namespace

std::vector<TXMoviePiece> XFollowMovieSamples(XCore::TXSearch& search, const TXBlocks& runs, int64_t granule,
                                              const std::vector<TXMovieSample>& samples, const TXMovieFrame& frame,
                                              const std::function<bool(int64_t offset)>& otherStart, int64_t& checks) {
  if (samples.empty() || granule <= 0) return {};
  return TFollower(search, runs, granule, samples, frame, otherStart, checks).Follow();
}

TXBlocks XJoinMoviePieces(const TXBlocks& runs, const std::vector<TXMoviePiece>& pieces, int64_t size) {
  TXBlocks joined;
  size_t r = 0;
  int64_t runFrom = 0;  // where runs[r] begins in the runs
  for (size_t p = 0; p < pieces.size() && joined.TotalSize < size; ++p) {
    const int64_t from = pieces[p].From + pieces[p].Gap;
    const int64_t to = std::min(p + 1 < pieces.size() ? pieces[p + 1].From + pieces[p].Gap : runs.TotalSize,
                                from + size - joined.TotalSize);
    // Pieces lie in card order, so the runs are passed once.
    while (r < size_t(runs.Count()) && runFrom + runs[int32_t(r)].Size <= from) runFrom += runs[int32_t(r++)].Size;
    for (size_t k = r, kFrom = size_t(runFrom); k < size_t(runs.Count()) && int64_t(kFrom) < to;
         kFrom += size_t(runs[int32_t(k++)].Size)) {
      const TXBlock& b = runs[int32_t(k)];
      const int64_t lo = std::max(from, int64_t(kFrom)), hi = std::min(to, int64_t(kFrom) + b.Size);
      if (hi > lo) joined.Add(b.Offset + lo - int64_t(kFrom), hi - lo);
    }
  }
  return joined;
}

}  // namespace XDR
