// The deep pass. See deep_scan.h.
#include "recovery/deep_scan.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <exception>
#include <future>
#include <mutex>
#include <thread>

#include "core/error_records.h"
#include "io/byte_search.h"
#include "io/card_streams.h"
#include "platform/clock.h"
#include "recovery/carving_starts.h"
#include "recovery/date_taken.h"
#include "recovery/file_type_table.h"
#include "recovery/jpeg_end.h"
#include "recovery/jpeg_fragments.h"
#include "recovery/recognisers.h"

namespace XDR {

using XCore::TXBlock;
using XCore::TXBlocks;
using XPlatform::TSeekOrigin;
using XPlatform::TStream;

// One bit per granule of the card: set while the granule is free to be carved (inside the swept
// areas and not yet part of a carved file).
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
    for (const TXBlock& b : blocks)
      for (int64_t i = (b.Offset - FBase) / FGranule; i * FGranule + FBase < b.Offset + b.Size; ++i)
        if (i >= 0 && size_t(i) < FBits.size()) FBits[size_t(i)] = false;
  }
  // The free granules from offset on, in order (claimed ones skipped), up to cap bytes.
  TXBlocks FreeFrom(int64_t offset, int64_t cap) const {
    TXBlocks runs;
    for (size_t i = size_t(Index(offset)); i < FBits.size() && runs.TotalSize < cap; ++i)
      if (FBits[i]) runs.Add(FBase + int64_t(i) * FGranule, FGranule);
    return runs;
  }

private:
  int64_t Index(int64_t offset) const { return (offset - FBase) / FGranule; }
  int64_t FGranule, FBase = 0;
  std::vector<bool> FBits;
};

// The card as a stream of its own for each reader: each read seeks the card and reads under one
// lock, so the sweep's thread and the carving share it.
class TXDRDeepScan::TSharedReads : public TStream {
public:
  TSharedReads(TStream& inner, std::mutex& lock) : FInner(inner), FLock(lock) {
    std::lock_guard<std::mutex> hold(FLock);
    FSize = FInner.GetSize();
  }
  int32_t Read(void* buffer, int32_t count) override {
    std::lock_guard<std::mutex> hold(FLock);
    FInner.Seek(FPos, TSeekOrigin::soBeginning);
    const int32_t n = FInner.Read(buffer, count);
    if (n > 0) FPos += n;
    return n;
  }
  int32_t Write(const void*, int32_t) override { return 0; }  // the card is never written
  int64_t Seek(int64_t offset, TSeekOrigin origin) override {
    if (origin == TSeekOrigin::soCurrent) offset += FPos;
    else if (origin == TSeekOrigin::soEnd) offset += FSize;
    FPos = std::max<int64_t>(0, offset);
    return FPos;
  }
  int64_t GetSize() override { return FSize; }
private:
  TStream& FInner;
  std::mutex& FLock;
  int64_t FPos = 0, FSize = 0;
};

namespace {

// The sweep's reads, a few blocks ahead of the scan thread on a thread of their own.
class TReadAhead {
public:
  struct TChunk {
    int64_t Offset = 0;
    std::vector<uint8_t> Bytes;
  };

  // The reads raise the errors the scan thread raises (a card that went away), so that they end
  // the scan there as they would any other pass.
  TReadAhead(TStream& disk, std::mutex& lock, const TXBlocks& areas, int64_t granule)
      : FEscalation(XCore::XErrorData() ? XCore::XErrorData()->Escalation : XCore::TXErrorEscalation{}),
        FThread([this, &disk, &lock, areas, granule] { Sweep(disk, lock, areas, granule); }) {}
  ~TReadAhead() {
    {
      std::lock_guard<std::mutex> hold(FLock);
      FStop = true;
    }
    FChanged.notify_all();
    FThread.join();
  }
  // The next block in card order; false when the sweep is done. A read that failed for good is
  // raised here, on the scan thread, with its error.
  bool Next(TChunk& chunk) {
    std::unique_lock<std::mutex> hold(FLock);
    FChanged.wait(hold, [this] { return !FQueue.empty() || FDone; });
    if (FQueue.empty() && FFailure) {
      XCore::XSetError(FError.Code, FError.Value, FError.Text);
      std::rethrow_exception(FFailure);
    }
    if (FQueue.empty()) return false;
    chunk = std::move(FQueue.front());
    FQueue.pop_front();
    FChanged.notify_all();
    return true;
  }

private:
  static constexpr size_t kAhead = 3;

  void Sweep(TStream& disk, std::mutex& cardLock, const TXBlocks& areas, int64_t granule) {
    if (XCore::TXErrorData* rec = XCore::XErrorData()) rec->Escalation = FEscalation;
    const int64_t step = std::max<int64_t>(granule, TXDRDeepScan::kReadBytes / granule * granule);
    for (const TXBlock& a : areas)
      for (int64_t at = a.Offset; at < a.Offset + a.Size; at += step) {
        TChunk c;
        c.Offset = at;
        c.Bytes.resize(size_t(std::min(step, a.Offset + a.Size - at)));
        try {
          std::lock_guard<std::mutex> card(cardLock);
          XCore::ReadAt(disk, c.Bytes.data(), int32_t(c.Bytes.size()), at);  // unreadable sectors: zeros
        } catch (...) {
          std::unique_lock<std::mutex> hold(FLock);
          FFailure = std::current_exception();
          if (const XCore::TXErrorData* rec = XCore::XErrorData()) FError = *rec;
          return Finish(hold);
        }
        std::unique_lock<std::mutex> hold(FLock);
        FChanged.wait(hold, [this] { return FQueue.size() < kAhead || FStop; });
        if (FStop) return Finish(hold);
        FQueue.push_back(std::move(c));
        FChanged.notify_all();
      }
    std::unique_lock<std::mutex> hold(FLock);
    Finish(hold);
  }
  void Finish(std::unique_lock<std::mutex>&) {
    FDone = true;
    FChanged.notify_all();
  }

  std::mutex FLock;
  std::condition_variable FChanged;
  std::deque<TChunk> FQueue;
  bool FStop = false, FDone = false;
  std::exception_ptr FFailure;
  XCore::TXErrorData FError;
  XCore::TXErrorEscalation FEscalation;
  std::thread FThread;
};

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
  TSharedReads reads(FDisk, FCardLock);  // a position of its own on the shared card
  const TXBlocks runs = FClaims->FreeFrom(start.Offset, CapOf(start.Extension));
  XCore::TXBlockStream bytes(&reads, runs);
  const std::function<bool()> stopped = [&stop] { return stop.load(); };
  if (start.Extension == ".jpg") {
    const TXJpegDecodeEnd end = XDecodeJpegEnd(bytes, 0, runs.TotalSize, stopped);
    if (end.End > 0) {
      c.File = XSliceBlocks(runs, 0, end.End);
    } else if (end.CleanBytes >= FGranule) {
      const auto otherStart = [&reads](int64_t at) {
        uint8_t head[16] = {};
        return XCore::ReadAt(reads, head, sizeof head, at) && !XCarvingStartAt(head, sizeof head).empty();
      };
      c.File = XJoinJpegPieces(reads, runs, FGranule, end, otherStart, stopped);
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
  XFillDateTaken(*item, *FReads);
  item->FileName = NameOf(*item, start.Offset, carving.Type);
  item->LongName = item->FileName;
  if (Wanted && !Wanted(*item)) return;
  if (Conclude(std::move(item), true, *FReads, site)) ++FFound;
}

void TXDRDeepScan::CarveAll(std::vector<TStart>& starts, TXDRScanSite& site) {
  // Each start is decided on a thread of its own against the claims as they stand (nothing is
  // claimed meanwhile); then, in card order, a file is taken only when its start and every
  // granule of it are still free after the files before it, else decided again now.
  std::atomic<bool> stop = false;
  std::vector<std::future<TCarving>> decided;
  for (const TStart& start : starts)
    decided.push_back(std::async(std::launch::async, [this, start, &stop] { return Decide(start, stop); }));
  for (auto& d : decided)
    while (d.wait_for(std::chrono::milliseconds(50)) != std::future_status::ready)
      if (site.IsTerminated()) stop = true;
  for (size_t i = 0; i < starts.size() && !stop; ++i) {
    if (!FClaims->Free(starts[i].Offset)) continue;  // inside a file taken just before
    TCarving c = decided[i].get();
    if (!c.File.Empty() && !FClaims->AllFree(c.File)) c = Decide(starts[i], stop);
    if (!c.File.Empty()) Deliver(starts[i], c, site);
  }
  starts.clear();
}

int TXDRDeepScan::Run(TXDRScanSite& site) {
  FFound = 0;
  FNames.clear();
  FClaims = std::make_unique<TClaims>(FAreas, FGranule);
  std::mutex& lock = FCardLock;
  FReads = std::make_unique<TSharedReads>(FDisk, lock);
  const int64_t total = std::max<int64_t>(1, FAreas.TotalSize);
  int64_t swept = 0;
  {
    TReadAhead reads(FDisk, lock, FAreas, FGranule);
    TReadAhead::TChunk chunk;
    std::vector<TStart> starts;
    const size_t batch = std::max(1u, std::thread::hardware_concurrency()) * 2;
    while (!site.IsTerminated() && reads.Next(chunk)) {
      const size_t n = chunk.Bytes.size();
      for (size_t at = 0; at < n; at += size_t(FGranule)) {
        const int64_t offset = chunk.Offset + int64_t(at);
        if (!FClaims->Free(offset)) continue;
        std::string ext = XCarvingStartAt(chunk.Bytes.data() + at, std::min(n - at, size_t(FGranule)));
        if (!ext.empty()) starts.push_back({offset, std::move(ext)});
        if (starts.size() >= batch) CarveAll(starts, site);
      }
      swept += int64_t(n);
      site.SetPermille(uint16_t(std::min<int64_t>(1000, swept * 1000 / total)));
    }
    if (!site.IsTerminated()) CarveAll(starts, site);
  }
  FinishPictures(site);
  FReads.reset();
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
