// QuickTime/MP4 movies whole or in pieces. See quicktime_pieces.h.
#include "recovery/quicktime_pieces.h"

#include <algorithm>
#include <cctype>
#include <vector>

#include "core/error_records.h"
#include "io/byte_search.h"
#include "io/card_streams.h"
#include "recovery/iso_boxes.h"
#include "recovery/picture_bytes.h"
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
// box that names no track has nothing to check beyond its boxes; one whose children do not fill
// it holds other data (its end lies elsewhere on the card).
bool Whole(TXSearch& search, const TLayout& l) {
  if (l.End <= 0 || !l.Movie || !l.Data) return false;
  std::vector<TXMovieSample> samples;
  int tracks = -1;
  const bool tables = XCheckableSamples(search, l.Moov, kMaxSamples, samples, &tracks);
  if (tracks == 0) return true;
  if (tracks < 0 || !tables || !XChunksLandInMediaData(search, 0, l.Moov, l.Media)) return false;
  return std::all_of(samples.begin(), samples.end(), [&](const TXMovieSample& c) {
    const auto in = std::find_if(l.Media.begin(), l.Media.end(), [&](const TXMediaDataRange& r) { return c.Offset >= r.From && c.Offset < r.To; });
    return in != l.Media.end() && XSampleBeginsWell(search, c, c.Offset, in->To - c.Offset);
  });
}

// The movie placed by the pieces its samples follow, when its boxes and samples then hold and
// its last piece holds its end. moov: its movie box (file offsets), placed by moovPieces: the
// first piece's gap, then the piece its end lies in when it was written across a break.
TXBlocks Placed(XPlatform::TStream& disk, const TXBlocks& runs, int64_t granule, TXSearch& search, const TIsoBox& moov,
                const std::vector<TXMoviePiece>& moovPieces, const TXMovieFrame& frame,
                const std::function<bool(int64_t)>& otherStart, int64_t& checks) {
  const TXBlocks view = XJoinMoviePieces(runs, moovPieces, runs.TotalSize);
  XCore::TXBlockStream viewBytes(&disk, view);
  TXSearch viewSearch(&viewBytes);
  viewSearch.Terminated = search.Terminated;
  std::vector<TXMovieSample> samples;
  int tracks = -1;
  if (!XCheckableSamples(viewSearch, moov, kMaxSamples, samples, &tracks) || tracks < 0 || samples.empty() ||
      samples.size() >= kMaxSamples)
    return {};
  std::vector<TXMoviePiece> pieces = XFollowMovieSamples(search, runs, granule, samples, frame, otherStart, checks);
  if (pieces.empty()) return {};
  pieces.insert(pieces.end(), moovPieces.begin() + 1, moovPieces.end());
  if (pieces.size() < 2) return {};
  const TXBlocks joined = XJoinMoviePieces(runs, pieces, runs.TotalSize);
  XCore::TXBlockStream bytes(&disk, joined);
  TXSearch placed(&bytes);
  placed.Terminated = search.Terminated;
  const TLayout l = Walk(placed, joined.TotalSize);
  if (l.End <= pieces.back().From || !Whole(placed, l)) return {};
  return XSliceBlocks(joined, 0, l.End);
}

bool HoldsBoxes(const TIsoBox& box) {
  for (const char* type : {"trak", "mdia", "minf", "stbl", "udta", "edts", "dinf", "mvex"})
    if (box.Is(type)) return true;
  return false;
}

// Where the first box header at or after byte at of the movie box lies, told by the boxes that
// begin before it: the header that reaches over at, else the end of the deepest box holding at
// while a sibling may follow it there; -1 for none.
int64_t HeaderAfter(TXSearch& search, const TIsoBox& moov, int64_t at) {
  int64_t from = moov.Body(), to = moov.End(), found = -1;
  for (int depth = 0; depth < 8; ++depth) {
    int64_t pos = from;
    TIsoBox box;
    for (int n = 0; pos + 8 <= at; ++n) {
      if (n > 4096 || !ReadIsoBox(StrictReader(search), pos, to, box) || box.ToEnd || box.End() > to) return found;
      if (box.End() > at) break;
      pos = box.End();
    }
    if (pos + 8 > at) return pos < to ? pos : found;
    if (box.End() < to) found = box.End();
    if (!HoldsBoxes(box)) return found;
    from = box.Body();
    to = box.End();
  }
  return found;
}

// A movie box after the media data, found gap on in the runs, that its children do not fill
// there: it was written across a break, its end a further gap on. Each granule boundary inside
// it is tried, with each further gap where the box header after the boundary lands.
TXBlocks PlacedAcrossABreak(XPlatform::TStream& disk, const TXBlocks& runs, int64_t granule, TXSearch& search,
                            const TIsoBox& moov, int64_t gap, const TXMovieFrame& frame,
                            const std::function<bool(int64_t)>& otherStart, int64_t& checks) {
  TIsoBox inRuns = moov;  // where its first piece puts it
  inRuns.Pos += gap;
  const int64_t window = kMovieGapWindow * granule;
  for (int64_t at = (moov.Pos + 8 + granule - 1) / granule * granule; at < moov.End() && checks > 0; at += granule) {
    const int64_t header = HeaderAfter(search, inRuns, at + gap);
    if (header < 0) continue;
    for (int64_t more = granule; more <= window && checks-- > 0; more += granule) {
      if (Stopped(search)) return {};
      // The header's bytes from the boundary on lie more further on.
      uint8_t h[8];
      bool read = true;
      for (int k = 0; k < 8 && read; ++k) read = ReadStrict(search, h + k, 1, header + k + (header + k < at + gap ? 0 : more));
      if (!read) break;
      const uint32_t size = XBE32(h);
      const bool named = std::all_of(h + 4, h + 8, [](uint8_t c) { return std::isalnum(c) || c == ' ' || c == '_' || c == 0xA9; });
      if (size < 8 || !named || header + int64_t(size) > inRuns.End()) continue;
      TXBlocks file = Placed(disk, runs, granule, search, moov, {{0, gap}, {at, gap + more}}, frame, otherStart, checks);
      if (!file.Empty()) return file;
    }
  }
  return {};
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
    int64_t checks = kMovieSampleChecks;
    if (whole.Movie && whole.Moov.Pos < whole.Mdat.Pos) {
      // The movie box came first and was read whole; the media data broke off.
      frame.FirstBreak = std::max(whole.Moov.End(), whole.Mdat.Body());
      return Placed(disk, runs, granule, search, whole.Moov, {{0, 0}}, frame, otherStart, checks);
    }
    if (whole.Movie || whole.End != whole.Mdat.End()) return {};
    // The media data came first; the movie box that should follow is found a gap further on.
    frame.FirstBreak = whole.Mdat.Body();
    frame.MovieAt = whole.End;
    const int64_t window = std::min(kMovieGapWindow, runs.TotalSize / granule) * granule;
    std::vector<TXMovieSample> samples;
    for (int64_t gap = granule; gap <= window && checks > 0; gap += granule) {
      if (stopped && stopped()) return {};
      TIsoBox moov;
      if (whole.End + gap + 16 > runs.TotalSize) break;
      if (!ReadIsoBox(StrictReader(search), whole.End + gap, runs.TotalSize, moov) || !moov.Is("moov") || moov.ToEnd) continue;
      int tracks = -1;
      XCheckableSamples(search, moov, kMaxSamples, samples, &tracks);
      frame.MovieGap = gap;
      moov.Pos = whole.End;
      TXBlocks file = tracks >= 0 ? Placed(disk, runs, granule, search, moov, {{0, gap}}, frame, otherStart, checks)
                                  : PlacedAcrossABreak(disk, runs, granule, search, moov, gap, frame, otherStart, checks);
      if (!file.Empty()) return file;
    }
    return {};
  } catch (...) {
    XCore::XCheckError();
    return {};
  }
}

}  // namespace XDR
