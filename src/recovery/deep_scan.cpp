// The deep pass. See deep_scan.h.
#include "recovery/deep_scan.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <functional>
#include <mutex>
#include <shared_mutex>
#include <thread>

#include "core/application.h"
#include "core/error_records.h"
#include "io/byte_search.h"
#include "io/card_streams.h"
#include "platform/clock.h"
#include "recovery/carving_starts.h"
#include "recovery/date_taken.h"
#include "recovery/file_type_table.h"
#include "recovery/jpeg_end.h"
#include "recovery/jpeg_fragments.h"
#include "recovery/picture_pool.h"
#include "recovery/quicktime_pieces.h"
#include "recovery/recognisers.h"

namespace XDR {

using XCore::TXBlock;
using XCore::TXBlocks;
using XPlatform::TStream;

// One bit per granule of the card: set while the granule is free to be carved (inside the swept
// areas and not yet part of a carved file). Only the scan thread claims, and it reads the bits
// without the lock; the deciding threads read them under it.
class TXDRDeepScan::TClaims {
public:
  TClaims(const TXBlocks& areas, int64_t granule) : FGranule(granule) {
    if (areas.Empty()) return;
    FBase = areas[0].Offset % granule;
    const int64_t end = areas.Last().Offset + areas.Last().Size;
    FBits.assign(size_t((end - FBase) / granule + 1), false);
    for (const TXBlock& a : areas)
      for (int64_t at = a.Offset; at + granule <= a.Offset + a.Size; at += granule) FBits[Index(at)] = true;
  }
  // The scan thread's questions.
  bool AllFree(const TXBlocks& blocks) const {
    for (const TXBlock& b : blocks)
      for (int64_t at = b.Offset - (b.Offset - FBase) % FGranule; at < b.Offset + b.Size; at += FGranule)
        if (!Free(at)) return false;
    return true;
  }
  bool Free(int64_t offset) const {
    const int64_t i = (offset - FBase) / FGranule;
    return offset >= FBase && (offset - FBase) % FGranule == 0 && size_t(i) < FBits.size() && FBits[size_t(i)];
  }
  void Claim(const TXBlocks& blocks) {
    std::unique_lock<std::shared_mutex> hold(FLock);
    ++FClaimed;
    for (const TXBlock& b : blocks)
      for (int64_t i = (b.Offset - FBase) / FGranule; i * FGranule + FBase < b.Offset + b.Size; ++i)
        if (i >= 0 && size_t(i) < FBits.size()) FBits[size_t(i)] = false;
  }
  // How many files were claimed so far.
  uint64_t Claimed() const {
    std::shared_lock<std::shared_mutex> hold(FLock);
    return FClaimed;
  }
  // The free granules from offset on, in order (claimed ones skipped), up to cap bytes. Any thread.
  TXBlocks FreeFrom(int64_t offset, int64_t cap) const {
    std::shared_lock<std::shared_mutex> hold(FLock);
    TXBlocks runs;
    for (size_t i = size_t(Index(offset)); i < FBits.size() && runs.TotalSize < cap; ++i)
      if (FBits[i]) runs.Add(FBase + int64_t(i) * FGranule, FGranule);
    return runs;
  }

private:
  int64_t Index(int64_t offset) const { return (offset - FBase) / FGranule; }
  int64_t FGranule, FBase = 0;
  std::vector<bool> FBits;
  uint64_t FClaimed = 0;
  mutable std::shared_mutex FLock;
};

// The starts found, decided on every core in any order and handed back in card order.
class TXDRDeepScan::TDecisions {
public:
  TDecisions(const TXDRDeepScan& scan, int threads) : FScan(scan) {
    for (int i = 0; i < std::max(1, threads); ++i) FThreads.emplace_back([this] { Work(); });
  }
  ~TDecisions() {
    Stop = true;
    {
      std::lock_guard<std::mutex> hold(FLock);
      FEnd = true;
    }
    FWork.notify_all();
    for (std::thread& t : FThreads) t.join();
  }
  void Add(TStart start) {
    auto job = std::make_unique<TJob>();
    job->Start = std::move(start);
    std::lock_guard<std::mutex> hold(FLock);
    FToDecide.push_back(job.get());
    FQueue.push_back(std::move(job));
    FWork.notify_one();
  }
  size_t Waiting() {
    std::lock_guard<std::mutex> hold(FLock);
    return FQueue.size();
  }
  // The offset of the first start not handed back yet; -1 for none.
  int64_t FirstOffset() {
    std::lock_guard<std::mutex> hold(FLock);
    return FQueue.empty() ? -1 : FQueue.front()->Start.Offset;
  }
  // Hands back the first start and its decision: only when decided unless wait, when it waits
  // (false when none is left or terminated() turned true, which stops every decision).
  bool TakeFirst(TStart& start, TCarving& carving, bool wait, const std::function<bool()>& terminated) {
    std::unique_lock<std::mutex> hold(FLock);
    while (!FQueue.empty() && !FQueue.front()->Done) {
      if (!wait) return false;
      if (terminated()) Stop = true;
      if (Stop) return false;
      FDone.wait_for(hold, std::chrono::milliseconds(50));
    }
    if (FQueue.empty()) return false;
    start = std::move(FQueue.front()->Start);
    carving = std::move(FQueue.front()->Carving);
    FQueue.pop_front();
    return true;
  }
  // After a stop: the decisions still running are cut short and none is begun, then the starts
  // decided in full are handed back in card order (false when none is left).
  bool TakeDecided(TStart& start, TCarving& carving) {
    std::unique_lock<std::mutex> hold(FLock);
    Stop = true;
    FToDecide.clear();
    FDone.wait(hold, [this] { return FBusy == 0; });
    while (!FQueue.empty()) {
      std::unique_ptr<TJob> job = std::move(FQueue.front());
      FQueue.pop_front();
      if (!job->Done || job->Cut) continue;
      start = std::move(job->Start);
      carving = std::move(job->Carving);
      return true;
    }
    return false;
  }

  std::atomic<bool> Stop = false;

private:
  struct TJob {
    TStart Start;
    TCarving Carving;
    bool Done = false;
    bool Cut = false;  // decided while the stop was on: maybe not in full
  };
  void Work() {
    std::unique_lock<std::mutex> hold(FLock);
    for (;;) {
      FWork.wait(hold, [this] { return FEnd || !FToDecide.empty(); });
      if (FEnd) return;
      TJob* job = FToDecide.front();
      FToDecide.pop_front();
      ++FBusy;
      hold.unlock();
      TCarving c;
      try {
        c = FScan.Decide(job->Start, Stop);
      } catch (...) {
        // A read that failed here fails the sweep's own read too, which ends the scan.
        XCore::XClearError();
      }
      const bool cut = Stop;
      hold.lock();
      job->Carving = std::move(c);
      job->Done = true;
      job->Cut = cut;
      --FBusy;
      FDone.notify_all();
    }
  }

  const TXDRDeepScan& FScan;
  std::mutex FLock;
  std::condition_variable FWork, FDone;
  std::deque<std::unique_ptr<TJob>> FQueue;  // in card order
  std::deque<TJob*> FToDecide;
  int FBusy = 0;  // decisions running
  bool FEnd = false;
  std::vector<std::thread> FThreads;
};

namespace {

// The sweep's memory: blocks read ahead of the scan thread, and kept after it until the starts
// found in them are decided.
constexpr size_t kBlocksHeld = 16;

// The largest file carved of a group: pictures as large as the recognisers hold, video and sound
// up to 4 GiB (a FAT file's limit).
int64_t CapOf(const std::string& ext) {
  TXDRFileGroup group = TXDRFileGroup::Images;
  FileTypeGroupOf(ext, group);
  return group == TXDRFileGroup::Images ? TXDRRecogLimits::MaxPictureFileBytes : (int64_t(4) << 30) - 1;
}

}  // namespace

TXDRDeepScan::TXDRDeepScan(TStream& disk, const TXBlocks& areas, int64_t granule)
    : FDisk(disk), FAreas(areas), FGranule(std::max<int64_t>(512, granule)) {}

TXDRDeepScan::~TXDRDeepScan() = default;

std::string TXDRDeepScan::NameOf(const TXDRFileItem& item, int64_t offset, const std::string& ext) {
  std::string base;
  if (item.DateTaken) {
    int y, mo, d, h, mi, s, ms;
    XPlatform::DecodeDateTime(*item.DateTaken, y, mo, d, h, mi, s, ms);
    char text[40];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d.%02d.%02d", y, mo, d, h, mi, s);
    base = text;
  } else {
    base = ext.substr(1) + " at " + std::to_string(offset);
  }
  std::string name = base + ext;
  for (int n = 2; !FNames.insert(name).second; ++n) name = base + " (" + std::to_string(n) + ")" + ext;
  return name;
}

TXDRDeepScan::TCarving TXDRDeepScan::Decide(const TStart& start, const std::atomic<bool>& stop) const {
  TCarving c;
  TXDRScanFormatClass cls = FormatClassOfExtension(start.Extension);
  if (!cls) return c;
  c.Type = start.Extension;
  c.ClaimsSeen = FClaims->Claimed();
  TXDRSweepReads::TReader reads(*FSweep);  // a position of its own on the card
  const TXBlocks runs = FClaims->FreeFrom(start.Offset, CapOf(start.Extension));
  XCore::TXBlockStream bytes(&reads, runs);
  const std::function<bool()> stopped = [&stop] { return stop.load(); };
  const auto otherStart = [&reads](int64_t at) {
    uint8_t head[16] = {};
    return XCore::ReadAt(reads, head, sizeof head, at) && !XCarvingStartAt(head, sizeof head).empty();
  };
  if (start.Extension == ".jpg") {
    // Its thumbnail from the same decode, so that its bytes are decoded once.
    const bool drawn = Thumbnails && !Recogniser && PictureThreads > 0;
    TXJpegDecodeEnd end = XDecodeJpegEnd(bytes, 0, runs.TotalSize, stopped, false, drawn ? ThumbnailSize : QSize());
    if (end.End > 0) {
      c.File = XSliceBlocks(runs, 0, end.End);
      c.Thumbnail = std::move(end.Picture);
    } else if (end.CleanBytes >= FGranule) c.File = XJoinJpegPieces(reads, runs, FGranule, end, otherStart, stopped);
  } else if (start.Extension == ".mov" || start.Extension == ".mp4") {
    // Only a movie whose samples lie where its tables say is whole; in two pieces it is joined.
    c.File = XCarveMovie(reads, runs, FGranule, otherStart, stopped);
    if (!c.File.Empty()) {
      std::unique_ptr<TXDRScanFormat> rec = cls->Create();
      XCore::TXBlockStream file(&reads, c.File);
      XCore::TXSearch search(&file);
      rec->FindEnd(search, 0);
      if (rec->ContentClass && !rec->ContentClass->Extension().empty()) c.Type = rec->ContentClass->Extension();
    }
  } else {
    std::unique_ptr<TXDRScanFormat> rec = cls->Create();
    XCore::TXSearch search(&bytes);
    search.Terminated = stopped;
    const int64_t last = rec->FindEnd(search, 0);
    if (last > 0 && last < runs.TotalSize && rec->Check(search, 0)) c.File = XSliceBlocks(runs, 0, last + 1);
    if (rec->ContentClass && rec->ContentClass != cls && !rec->ContentClass->Extension().empty())
      c.Type = rec->ContentClass->Extension();
  }
  return c;
}

void TXDRDeepScan::Deliver(const TStart& start, const TCarving& carving, TXDRScanSite& site) {
  auto item = std::make_unique<TXDRFileItem>();
  item->Blocks = carving.File;
  FClaims->Claim(item->Blocks);  // a whole file of its own: no other file starts inside it
  item->Extension = carving.Type;
  item->SetDeletedEntry();
  item->Status.Include(drScanValid).Include(drValidated);
  if (!carving.Thumbnail.isNull() && item->Thumbnail->AssignImage(carving.Thumbnail, XCore::kGraphicBitmap))
    item->SetThumbnailValid();
  XFillDateTaken(*item, *FReads);
  item->FileName = NameOf(*item, start.Offset, carving.Type);
  item->LongName = item->FileName;
  if (Wanted && !Wanted(*item)) return;
  if (Conclude(std::move(item), true, *FReads, site)) ++FFound;
}

void TXDRDeepScan::Take(const TStart& start, TCarving carving, TXDRScanSite& site, bool again) {
  // Decided against the claims as they stood: a file delivered since may have taken its start
  // (it lay inside that file) or some of its granules, or, for a movie that could not be placed,
  // the pieces of a recording written in turns with it (decided again now).
  if (!FClaims->Free(start.Offset)) return;
  const bool movie = start.Extension == ".mov" || start.Extension == ".mp4";
  if (carving.File.Empty() ? movie && carving.ClaimsSeen != FClaims->Claimed() : !FClaims->AllFree(carving.File)) {
    if (!again) return;
    const std::atomic<bool> go = false;
    carving = Decide(start, go);
  }
  if (!carving.File.Empty()) Deliver(start, carving, site);
}

namespace {

// The site through which the files already decided are delivered once the scan was stopped:
// they are whole and checked, so nothing of their delivery is cut short, unless the application
// is shutting down.
class TDecidedFilesSite : public TXDRScanSite {
public:
  explicit TDecidedFilesSite(TXDRScanSite& site) : FSite(site) {}
  bool IsTerminated() override { return XCore::XIsShuttingDown(); }
  void BeginSection(int percent) override { FSite.BeginSection(percent); }
  void SetSteps(uint32_t steps) override { FSite.SetSteps(steps); }
  void Step() override { FSite.Step(); }
  void SetPermille(uint16_t permille) override { FSite.SetPermille(permille); }
  void EndSection() override { FSite.EndSection(); }
  void FoundFile(TXDRFileItem& item) override { FSite.FoundFile(item); }

private:
  TXDRScanSite& FSite;
};

}  // namespace

void TXDRDeepScan::Sweep(TXDRScanSite& site, TXDRScanSite& decided) {
  TDecisions decisions(*this, XPictureThreads());
  SweepUntilStopped(site, decisions);
  if (site.IsTerminated()) FSweep->Stop();  // nothing more read ahead: a stop waits for no read
  TStart start;
  TCarving carving;
  const std::function<bool()> terminated = [&site] { return site.IsTerminated(); };
  // Past the sweep every file handed back is decided in full: a stop ends the waiting for the
  // rest, never the delivery of one.
  while (decisions.TakeFirst(start, carving, true, terminated)) Take(start, std::move(carving), decided);
  // Stopped: what is decided is delivered all the same; what is being decided is not waited for.
  while (!XCore::XIsShuttingDown() && decisions.TakeDecided(start, carving))
    Take(start, std::move(carving), decided, false);
}

void TXDRDeepScan::SweepUntilStopped(TXDRScanSite& site, TDecisions& decisions) {
  const int64_t total = std::max<int64_t>(1, FAreas.TotalSize);
  const int threads = XPictureThreads();
  // Starts wait for their decision while the sweep goes on, as long as memory holds their bytes;
  // so the reading thread waits only when every core is busy deciding.
  const size_t maxWaiting = size_t(threads) * 8 + 16;
  const std::function<bool()> terminated = [&site] { return site.IsTerminated(); };
  TStart start;
  TCarving carving;
  int64_t swept = 0, sweptTo = 0;
  // The blocks before the first start still to be decided are done with.
  const auto release = [&] {
    const int64_t first = decisions.FirstOffset();
    FSweep->Release(first >= 0 ? first : sweptTo);
  };
  while (!site.IsTerminated()) {
    bool full = false;
    std::shared_ptr<const TXDRSweepReads::TChunk> chunk = FSweep->Next(terminated, &full);
    if (full) {
      if (!decisions.TakeFirst(start, carving, true, terminated)) return;
      Take(start, std::move(carving), site);
      release();
      continue;
    }
    if (!chunk) break;
    const size_t n = chunk->Bytes.size();
    for (size_t at = 0; at < n; at += size_t(FGranule)) {
      const int64_t offset = chunk->Offset + int64_t(at);
      if (!FClaims->Free(offset)) continue;
      std::string ext = XCarvingStartAt(chunk->Bytes.data() + at, std::min(n - at, size_t(FGranule)));
      if (ext.empty()) continue;
      decisions.Add({offset, std::move(ext)});
      while (decisions.TakeFirst(start, carving, false, terminated)) Take(start, std::move(carving), site);
      while (decisions.Waiting() >= maxWaiting) {
        if (!decisions.TakeFirst(start, carving, true, terminated)) return;
        Take(start, std::move(carving), site);
      }
    }
    while (decisions.TakeFirst(start, carving, false, terminated)) Take(start, std::move(carving), site);
    sweptTo = chunk->Offset + int64_t(n);
    chunk.reset();  // so that its memory can serve the next read
    release();
    swept += int64_t(n);
    site.SetPermille(uint16_t(std::min<int64_t>(1000, swept * 1000 / total)));
  }
}

int TXDRDeepScan::Run(TXDRScanSite& site) {
  FFound = 0;
  FNames.clear();
  FClaims = std::make_unique<TClaims>(FAreas, FGranule);
  FSweep = std::make_unique<TXDRSweepReads>(FDisk, FAreas, FGranule, kReadBytes, kBlocksHeld);
  FReads = std::make_unique<TXDRSweepReads::TReader>(*FSweep);
  TDecidedFilesSite decided(site);
  try {
    Sweep(site, decided);
    FinishPictures(decided);
  } catch (...) {
    FReads.reset();
    FSweep.reset();
    throw;
  }
  FReads.reset();
  FSweep.reset();
  FClaims.reset();
  return FFound;
}

TXBlocks XBlocksWithout(const TXBlocks& areas, std::vector<TXBlock> taken) {
  std::sort(taken.begin(), taken.end(), [](const TXBlock& a, const TXBlock& b) { return a.Offset < b.Offset; });
  TXBlocks left;
  size_t t = 0;
  for (const TXBlock& a : areas) {
    int64_t at = a.Offset;
    const int64_t end = a.Offset + a.Size;
    while (t < taken.size() && taken[t].Offset + taken[t].Size <= at) ++t;
    for (size_t k = t; k < taken.size() && taken[k].Offset < end && at < end; ++k) {
      if (taken[k].Offset > at) left.Add(at, taken[k].Offset - at);
      at = std::max(at, taken[k].Offset + taken[k].Size);
    }
    if (at < end) left.Add(at, end - at);
  }
  return left;
}

}  // namespace XDR
