// The deep pass's reads of the card. One thread reads the swept areas in card order, in large
// blocks, while memory allows. A block stays in memory until the scan thread releases it (no start
// found in it waits for its decision any more), so that deciding a file (decoding a JPEG, walking
// a container) reads its bytes from memory; a decision that runs ahead of the reading thread waits
// for it rather than reading the card itself. On a real card the sweep then stays one sequential
// read, each byte read once.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "core/error_records.h"
#include "io/block_intervals.h"
#include "platform/stream.h"

namespace XDR {

class TXDRSweepReads {
public:
  struct TChunk {
    int64_t Offset = 0;
    std::vector<uint8_t> Bytes;
  };

  // disk must outlive the object; areas are swept in order in reads of readBytes (a multiple of
  // granule). held: the blocks in memory at most, read ahead or taken and not released yet.
  TXDRSweepReads(XPlatform::TStream& disk, const XCore::TXBlocks& areas, int64_t granule, int32_t readBytes,
                 size_t held);
  ~TXDRSweepReads();  // stops the reading thread and joins it
  TXDRSweepReads(const TXDRSweepReads&) = delete;
  TXDRSweepReads& operator=(const TXDRSweepReads&) = delete;

  // The next block in card order; null when the sweep is done, when stopped() (asked every 50 ms
  // while it waits) stopped it, or (with full given, set true) when every block in memory is
  // taken and none released: only Release lets the sweep go on. A read that failed for good (a
  // card that went away) is raised here, on the calling thread, with its error.
  std::shared_ptr<const TChunk> Next(const std::function<bool()>& stopped = {}, bool* full = nullptr);
  // The taken blocks that end at or before offset are no longer needed.
  void Release(int64_t offset);
  // Ends the reading thread's sweep: a read in progress ends after its current piece.
  void Stop();

  // Each block is read in pieces of this size, so that a stop need not wait out a whole block
  // from a slow card.
  static constexpr int32_t kPieceBytes = 256 << 10;
  // count bytes at offset of the card: from the blocks in memory where they are, else from the
  // card itself. Answers the bytes read (fewer at the card's end). Any thread.
  int32_t ReadAt(void* buffer, int32_t count, int64_t offset);
  int64_t Size() const { return FSize; }

  // The card through ReadAt as a stream with a position of its own, one for each reader.
  class TReader : public XPlatform::TStream {
  public:
    explicit TReader(TXDRSweepReads& reads) : FReads(reads) {}
    int32_t Read(void* buffer, int32_t count) override;
    int32_t Write(const void*, int32_t) override { return 0; }  // the card is never written
    int64_t Seek(int64_t offset, XPlatform::TSeekOrigin origin) override;
    int64_t GetSize() override { return FReads.Size(); }

  private:
    TXDRSweepReads& FReads;
    int64_t FPos = 0;
  };

private:
  void Sweep();
  // The block in memory that holds offset, or null (with FLock held).
  std::shared_ptr<const TChunk> Holding(int64_t offset) const;
  // Whether the reading thread will bring offset into memory soon, so a reader should wait for
  // it: it lies ahead in the swept areas, within what memory still takes (with FLock held).
  bool Coming(int64_t offset) const;
  bool Full() const { return FQueue.size() + FTaken.size() >= FHeld; }

  XPlatform::TStream& FDisk;
  int64_t FSize = 0;
  const std::vector<XCore::TXBlock> FAreas;
  const int64_t FStep;
  const size_t FHeld;
  std::mutex FCardLock;  // the card's position is shared by every reader
  std::mutex FLock;
  std::condition_variable FChanged;
  std::deque<std::shared_ptr<TChunk>> FQueue;  // read, not taken yet
  std::deque<std::shared_ptr<TChunk>> FTaken;  // taken, not released
  std::vector<std::vector<uint8_t>> FSpare;    // released blocks' memory, for the next reads
  int64_t FFrontier = 0;                       // where the next read begins
  bool FStop = false, FDone = false;
  std::exception_ptr FFailure;
  XCore::TXErrorData FError;
  XCore::TXErrorEscalation FEscalation;
  std::thread FThread;
};

}  // namespace XDR
