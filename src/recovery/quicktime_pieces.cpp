// QuickTime/MP4 movies in one or two pieces. See quicktime_pieces.h. Offsets in the file are
// where the first piece keeps them; "moved" ones lie a gap further on in the free granules.
#include "recovery/quicktime_pieces.h"

#include <algorithm>
#include <vector>

#include "core/error_records.h"
#include "io/byte_search.h"
#include "io/card_streams.h"
#include "recovery/iso_boxes.h"
#include "recovery/jpeg_fragments.h"
#include "recovery/quicktime_recogniser.h"
#include "recovery/quicktime_samples.h"
#include "recovery/recogniser_reads.h"
#include "recovery/recognisers.h"

namespace XDR {

using XCore::TXBlock;
using XCore::TXBlocks;
using XCore::TXSearch;

namespace {

constexpr size_t kMaxSamples = size_t(1) << 16;
// Places of the break told apart by what begins there, at most.
constexpr int64_t kMaxBreakChoices = 4096;

struct TLayout {
  int64_t End = -1;  // of the last top-level box that belongs
  bool Movie = false, Data = false;
  TIsoBox Moov, Mdat;  // the first movie box; the last media data box
  std::vector<TXMediaDataRange> Media;
};

TLayout Walk(TXSearch& search, int64_t limit) {
  TLayout l;
  l.End = WalkIsoBoxes(StrictReader(search), 0, limit, TXDRRecogLimits::MaxAtoms, [&](const TIsoBox& box) {
    if (box.ToEnd || !XIsMovieTopLevelBox(box) || box.End() > limit) return false;
    if (box.Is("moov") && !l.Movie) l.Moov = box;
    if (box.Is("mdat")) {
      l.Mdat = box;
      l.Media.push_back({box.Body(), box.End()});
    }
    l.Movie = l.Movie || box.Is("moov");
    l.Data = l.Data || box.Is("mdat");
    return true;
  }, StopTest(search));
  return l;
}

// The movie read whole: every checkable sample begins in the media data as it should. A movie
// box that names no track has nothing to check beyond its boxes.
bool Whole(TXSearch& search, const TLayout& l) {
  if (l.End <= 0 || !l.Movie || !l.Data) return false;
  std::vector<TXMovieSample> samples;
  int tracks = -1;
  const bool tables = XCheckableSamples(search, l.Moov, kMaxSamples, samples, &tracks);
  if (tracks == 0) return true;
  if (!tables || !XChunksLandInMediaData(search, 0, l.Moov, l.Media)) return false;
  return std::all_of(samples.begin(), samples.end(), [&](const TXMovieSample& c) {
    const auto in = std::find_if(l.Media.begin(), l.Media.end(), [&](const TXMediaDataRange& r) { return c.Offset >= r.From && c.Offset < r.To; });
    return in != l.Media.end() && XSampleBeginsWell(search, c, c.Offset, in->To - c.Offset);
  });
}

TXBlocks Join(const TXBlocks& runs, int64_t at, int64_t gap) {
  TXBlocks joined = XSliceBlocks(runs, 0, at);
  for (const TXBlock& b : XSliceBlocks(runs, at + gap, runs.TotalSize)) joined.Add(b);
  return joined;
}

class TTwoPieces {
public:
  TTwoPieces(XPlatform::TStream& disk, const TXBlocks& runs, int64_t granule, TXSearch& search, const TIsoBox& mdat,
             const std::function<bool(int64_t)>& otherStart)
      : FDisk(disk), FRuns(runs), FGranule(granule), FSearch(search), FMdat(mdat), FOtherStart(otherStart) {}

  // The movie with samples, the gap given, broken somewhere in [minBreak, maxBreak]; none when
  // its samples do not tell one place.
  TXBlocks Try(const std::vector<TXMovieSample>& samples, int64_t gap, int64_t minBreak, int64_t maxBreak) {
    const size_t n = samples.size();
    size_t unmoved = 0, moved = n;
    while (unmoved < n && Lands(samples[unmoved], 0)) ++unmoved;
    while (moved > 0 && Lands(samples[moved - 1], gap)) --moved;
    if (moved > unmoved) return {};  // a sample that lands neither way
    // After the last sample that must stay, at or before the first that cannot.
    const int64_t lo = std::max(minBreak, moved > 0 ? samples[moved - 1].Offset + 1 : minBreak);
    const int64_t hi = std::min(maxBreak, unmoved < n ? samples[unmoved].Offset : maxBreak);
    const int64_t first = (lo + FGranule - 1) / FGranule, last = hi / FGranule;
    if (last < first || first < 1) return {};
    int64_t at = first * FGranule;
    if (last > first) {
      // Several granules could end the first piece: the one where another file begins decides.
      if (last - first >= kMaxBreakChoices) return {};
      int found = 0;
      for (int64_t k = first; k <= last; ++k)
        if (FOtherStart(XSliceBlocks(FRuns, k * FGranule, 1)[0].Offset)) {
          at = k * FGranule;
          ++found;
        }
      if (found != 1) return {};
    }
    const TXBlocks joined = Join(FRuns, at, gap);
    XCore::TXBlockStream bytes(&FDisk, joined);
    TXSearch search(&bytes);
    search.Terminated = FSearch.Terminated;
    const TLayout l = Walk(search, joined.TotalSize);
    if (l.End <= at || !Whole(search, l)) return {};
    return XSliceBlocks(joined, 0, l.End);
  }

private:
  bool Lands(const TXMovieSample& c, int64_t gap) {
    if (c.Offset < FMdat.Body() || c.Offset >= FMdat.End()) return false;
    return XSampleBeginsWell(FSearch, c, c.Offset + gap, FMdat.End() - c.Offset);
  }

  XPlatform::TStream& FDisk;
  const TXBlocks& FRuns;
  int64_t FGranule;
  TXSearch& FSearch;
  TIsoBox FMdat;
  const std::function<bool(int64_t)>& FOtherStart;
};

}  // namespace

TXBlocks XCarveMovie(XPlatform::TStream& disk, const TXBlocks& runs, int64_t granule,
                     const std::function<bool(int64_t offset)>& otherStart, const std::function<bool()>& stopped) {
  try {
    XCore::TXBlockStream bytes(&disk, runs);
    TXSearch search(&bytes);
    search.Terminated = stopped;
    const TLayout whole = Walk(search, runs.TotalSize);
    if (Whole(search, whole)) return XSliceBlocks(runs, 0, whole.End);
    if (whole.End <= 0 || !whole.Data || whole.Mdat.ToEnd) return {};
    TTwoPieces pieces(disk, runs, granule, search, whole.Mdat, otherStart);
    const int64_t window = std::min(kMovieGapWindow, runs.TotalSize / granule) * granule;
    if (whole.Movie && whole.Moov.Pos < whole.Mdat.Pos) {
      // The movie box came first and was read whole; the media data broke off. The first sample
      // that does not land is found again a gap further on.
      std::vector<TXMovieSample> samples;
      if (!XCheckableSamples(search, whole.Moov, kMaxSamples, samples) || samples.empty()) return {};
      const TXMovieSample* firstOff = nullptr;
      for (const TXMovieSample& c : samples)
        if (!XSampleBeginsWell(search, c, c.Offset, whole.Mdat.End() - c.Offset)) {
          firstOff = &c;
          break;
        }
      if (!firstOff) return {};
      const int64_t minBreak = std::max(whole.Moov.End(), whole.Mdat.Body());
      for (int64_t gap = granule; gap <= window; gap += granule) {
        if (stopped && stopped()) return {};
        if (firstOff->Offset + gap >= runs.TotalSize) break;
        if (!XSampleBeginsWell(search, *firstOff, firstOff->Offset + gap, whole.Mdat.End() - firstOff->Offset)) continue;
        TXBlocks file = pieces.Try(samples, gap, minBreak, whole.Mdat.End());
        if (!file.Empty()) return file;
      }
    } else if (!whole.Movie && whole.End == whole.Mdat.End()) {
      // The media data came first; the movie box that should follow is found a gap further on.
      for (int64_t gap = granule; gap <= window; gap += granule) {
        if (stopped && stopped()) return {};
        TIsoBox moov;
        if (whole.End + gap + 16 > runs.TotalSize) break;
        if (!ReadIsoBox(StrictReader(search), whole.End + gap, runs.TotalSize, moov) || !moov.Is("moov") || moov.ToEnd) continue;
        std::vector<TXMovieSample> samples;
        if (!XCheckableSamples(search, moov, kMaxSamples, samples) || samples.empty()) continue;
        TXBlocks file = pieces.Try(samples, gap, whole.Mdat.Body(), whole.End);
        if (!file.Empty()) return file;
      }
    }
    return {};
  } catch (...) {
    XCore::XCheckError();
    return {};
  }
}

}  // namespace XDR
