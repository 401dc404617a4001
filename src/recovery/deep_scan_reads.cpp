// The deep pass's reads of the card. See deep_scan_reads.h.
#include "recovery/deep_scan_reads.h"

#include <algorithm>
#include <chrono>
#include <cstring>

#include "io/card_streams.h"

namespace XDR {

using XCore::TXBlock;
using XCore::TXBlocks;
using XPlatform::TSeekOrigin;
using XPlatform::TStream;

// The reads raise the errors the scan thread raises (a card that went away), so that they end
// the scan there as they would any other pass.
TXDRSweepReads::TXDRSweepReads(TStream& disk, const TXBlocks& areas, int64_t granule, int32_t readBytes, size_t held)
    : FDisk(disk),
      FSize(disk.GetSize()),
      FAreas(areas.begin(), areas.end()),
      FStep(std::max<int64_t>(granule, readBytes / granule * granule)),
      FHeld(std::max<size_t>(1, held)),
      FFrontier(areas.Empty() ? 0 : areas[0].Offset),
      FEscalation(XCore::XErrorData() ? XCore::XErrorData()->Escalation : XCore::TXErrorEscalation{}),
      FThread([this] { Sweep(); }) {}

// Sets the stop under the lock so that the reading thread, which checks it only while holding the
// lock, cannot miss it between its check and its wait.
TXDRSweepReads::~TXDRSweepReads() {
  {
    std::lock_guard<std::mutex> hold(FLock);
    FStop = true;
  }
  FChanged.notify_all();
  FThread.join();
}

// Unlike the destructor, this leaves the thread running to end its sweep by itself; blocks already
// read stay in FQueue and FTaken.
void TXDRSweepReads::Stop() {
  std::lock_guard<std::mutex> hold(FLock);
  FStop = true;
  FChanged.notify_all();
}

std::shared_ptr<const TXDRSweepReads::TChunk> TXDRSweepReads::Next(const std::function<bool()>& stopped, bool* full) {
  std::unique_lock<std::mutex> hold(FLock);
  if (full) *full = false;
  // Waits in 50 ms slices so that stopped() is asked even when the reading thread sends no notice.
  while (FQueue.empty() && !FDone && !FStop && !(full && Full())) {
    if (stopped && stopped()) {
      FStop = true;
      FChanged.notify_all();
      break;
    }
    FChanged.wait_for(hold, std::chrono::milliseconds(50));
  }
  if (FStop) return nullptr;
  if (FQueue.empty() && !FDone) {
    *full = true;
    return nullptr;
  }
  // The failure is raised only once every block read before it has been handed out, so the scan
  // sees all the bytes up to the failing read first.
  if (FQueue.empty() && FFailure) {
    XCore::XSetError(FError.Code, FError.Value, FError.Text);
    std::rethrow_exception(FFailure);
  }
  if (FQueue.empty()) return nullptr;
  std::shared_ptr<TChunk> chunk = std::move(FQueue.front());
  FQueue.pop_front();
  FTaken.push_back(chunk);
  // A caller that never releases keeps only the block it took last.
  if (!full)
    while (FTaken.size() > 1) FTaken.pop_front();
  FChanged.notify_all();
  return chunk;
}

void TXDRSweepReads::Release(int64_t offset) {
  std::lock_guard<std::mutex> hold(FLock);
  bool released = false;
  while (!FTaken.empty() && FTaken.front()->Offset + int64_t(FTaken.front()->Bytes.size()) <= offset) {
    // Its memory serves the next read, unless a decision still copies from it.
    if (FTaken.front().use_count() == 1 && FSpare.size() < 2) FSpare.push_back(std::move(FTaken.front()->Bytes));
    FTaken.pop_front();
    released = true;
  }
  if (released) FChanged.notify_all();
}

std::shared_ptr<const TXDRSweepReads::TChunk> TXDRSweepReads::Holding(int64_t offset) const {
  for (const auto* list : {&FTaken, &FQueue})
    for (const auto& c : *list)
      if (offset >= c->Offset && offset < c->Offset + int64_t(c->Bytes.size())) return c;
  return nullptr;
}

// The Full() test also keeps the room computation below from underflowing its unsigned count.
bool TXDRSweepReads::Coming(int64_t offset) const {
  if (FDone || FStop || offset < FFrontier || Full()) return false;
  // Within the blocks memory still takes: farther, the sweep cannot get there before the
  // scan thread waits for this very decision.
  const int64_t room = int64_t(FHeld - FQueue.size() - FTaken.size()) * FStep;
  if (offset >= FFrontier + room) return false;
  // Finds the last area starting at or before offset; offset is coming only if it lies inside that
  // area and not in a gap between areas.
  auto after = std::upper_bound(FAreas.begin(), FAreas.end(), offset,
                                [](int64_t at, const TXBlock& a) { return at < a.Offset; });
  return after != FAreas.begin() && offset < std::prev(after)->Offset + std::prev(after)->Size;
}

int32_t TXDRSweepReads::ReadAt(void* buffer, int32_t count, int64_t offset) {
  auto* out = static_cast<uint8_t*>(buffer);
  int32_t done = 0;
  while (done < count && offset + done < FSize) {
    std::shared_ptr<const TChunk> c;
    {
      std::unique_lock<std::mutex> hold(FLock);
      // The predicate stores the holding block in c, so the wait ends either with that block in
      // hand or once offset will not be read ahead.
      FChanged.wait(hold, [&] { return (c = Holding(offset + done)) || !Coming(offset + done); });
    }
    if (c) {
      const int64_t from = offset + done - c->Offset;
      const int32_t n = int32_t(std::min<int64_t>(count - done, int64_t(c->Bytes.size()) - from));
      std::memcpy(out + done, c->Bytes.data() + from, size_t(n));
      done += n;
      continue;
    }
    // Not in memory: from the card, up to the next block that is (or all of it).
    const int32_t n = int32_t(std::min<int64_t>(count - done, FSize - offset - done));
    std::lock_guard<std::mutex> card(FCardLock);
    FDisk.Seek(offset + done, TSeekOrigin::soBeginning);
    const int32_t got = FDisk.Read(out + done, n);
    // A failed or empty read at the card ends the loop, so the caller gets fewer bytes than it
    // asked for.
    if (got <= 0) break;
    done += got;
  }
  return done;
}

void TXDRSweepReads::Sweep() {
  // Gives the reading thread the escalation the constructing thread had, so its read errors are
  // treated as the scan thread's would be.
  if (XCore::TXErrorData* rec = XCore::XErrorData()) rec->Escalation = FEscalation;
  for (const TXBlock& a : FAreas)
    for (int64_t at = a.Offset; at < a.Offset + a.Size; at += FStep) {
      auto c = std::make_shared<TChunk>();
      {
        std::unique_lock<std::mutex> hold(FLock);
        // Waits until a block is released or the sweep is stopped, which keeps memory at FHeld
        // blocks at most.
        FChanged.wait(hold, [this] { return !Full() || FStop; });
        if (FStop) break;
        if (!FSpare.empty()) {
          c->Bytes = std::move(FSpare.back());
          FSpare.pop_back();
        }
      }
      c->Offset = at;
      // The last block of an area is shorter: an area of 10 MiB read in 4 MiB steps gives blocks
      // of 4, 4 and 2 MiB.
      c->Bytes.resize(size_t(std::min(FStep, a.Offset + a.Size - at)));
      try {
        for (size_t done = 0; done < c->Bytes.size(); done += size_t(kPieceBytes)) {
          {
            std::lock_guard<std::mutex> hold(FLock);
            if (FStop) break;
          }
          const int32_t n = int32_t(std::min(c->Bytes.size() - done, size_t(kPieceBytes)));
          // The card lock is taken per piece, so ReadAt from deciding threads can reach the card
          // between two pieces.
          std::lock_guard<std::mutex> card(FCardLock);
          XCore::ReadAt(FDisk, c->Bytes.data() + done, n, at + int64_t(done));  // unreadable sectors: zeros
        }
      } catch (...) {
        std::lock_guard<std::mutex> hold(FLock);
        FFailure = std::current_exception();
        if (const XCore::TXErrorData* rec = XCore::XErrorData()) FError = *rec;
        FDone = true;
        FChanged.notify_all();
        return;
      }
      std::lock_guard<std::mutex> hold(FLock);
      if (FStop) break;  // cut short
      // The frontier moves only once the block is queued, so Coming never sends a reader to wait
      // for bytes that are being read but not yet in memory.
      FFrontier = at + int64_t(c->Bytes.size());
      FQueue.push_back(std::move(c));
      FChanged.notify_all();
    }
  std::lock_guard<std::mutex> hold(FLock);
  FDone = true;
  FChanged.notify_all();
}

int32_t TXDRSweepReads::TReader::Read(void* buffer, int32_t count) {
  const int32_t n = FReads.ReadAt(buffer, count, FPos);
  FPos += n;
  return n;
}

int64_t TXDRSweepReads::TReader::Seek(int64_t offset, TSeekOrigin origin) {
  if (origin == TSeekOrigin::soCurrent) offset += FPos;
  else if (origin == TSeekOrigin::soEnd) offset += FReads.Size();
  // A seek before the card's start stays at offset 0.
  FPos = std::max<int64_t>(0, offset);
  return FPos;
}

}  // namespace XDR
