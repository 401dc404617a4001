// QuickTime/MP4 movies whole or in pieces. See quicktime_pieces.h.
#include "recovery/quicktime_pieces.h"

#include <algorithm>
#include <vector>

#include "core/error_records.h"
#include "io/byte_search.h"
#include "io/card_streams.h"
#include "recovery/iso_boxes.h"
#include "recovery/jpeg_fragments.h"
#include "recovery/quicktime_interleave.h"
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

// The movie placed by the pieces its samples follow, when its boxes and samples then hold and
// its last piece holds its end.
TXBlocks Placed(XPlatform::TStream& disk, const TXBlocks& runs, int64_t granule, TXSearch& search,
                const std::vector<TXMovieSample>& samples, const TXMovieFrame& frame,
                const std::function<bool(int64_t)>& otherStart, int64_t& checks) {
  const std::vector<TXMoviePiece> pieces = XFollowMovieSamples(search, runs, granule, samples, frame, otherStart, checks);
  if (pieces.size() < 2) return {};
  const TXBlocks joined = XJoinMoviePieces(runs, pieces, runs.TotalSize);
  XCore::TXBlockStream bytes(&disk, joined);
  TXSearch placed(&bytes);
  placed.Terminated = search.Terminated;
  const TLayout l = Walk(placed, joined.TotalSize);
  if (l.End <= pieces.back().From || !Whole(placed, l)) return {};
  return XSliceBlocks(joined, 0, l.End);
}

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
    TXMovieFrame frame;
    frame.MediaTo = whole.Mdat.End();
    std::vector<TXMovieSample> samples;
    int64_t checks = kMovieSampleChecks;
    if (whole.Movie && whole.Moov.Pos < whole.Mdat.Pos) {
      // The movie box came first and was read whole; the media data broke off.
      frame.FirstBreak = std::max(whole.Moov.End(), whole.Mdat.Body());
      if (!XCheckableSamples(search, whole.Moov, kMaxSamples, samples) || samples.size() >= kMaxSamples) return {};
      return Placed(disk, runs, granule, search, samples, frame, otherStart, checks);
    }
    if (whole.Movie || whole.End != whole.Mdat.End()) return {};
    // The media data came first; the movie box that should follow is found a gap further on.
    frame.FirstBreak = whole.Mdat.Body();
    frame.MovieAt = whole.End;
    const int64_t window = std::min(kMovieGapWindow, runs.TotalSize / granule) * granule;
    for (int64_t gap = granule; gap <= window; gap += granule) {
      if (stopped && stopped()) return {};
      TIsoBox moov;
      if (whole.End + gap + 16 > runs.TotalSize) break;
      if (!ReadIsoBox(StrictReader(search), whole.End + gap, runs.TotalSize, moov) || !moov.Is("moov") || moov.ToEnd) continue;
      if (!XCheckableSamples(search, moov, kMaxSamples, samples) || samples.empty() || samples.size() >= kMaxSamples) continue;
      frame.MovieGap = gap;
      TXBlocks file = Placed(disk, runs, granule, search, samples, frame, otherStart, checks);
      if (checks <= 0) break;
      if (!file.Empty()) return file;
    }
    return {};
  } catch (...) {
    XCore::XCheckError();
    return {};
  }
}

}  // namespace XDR
