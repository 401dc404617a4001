// Drawing the pictures of found files on every core while the scan goes on. The scan thread
// checks each candidate and reads its bytes (the card is read by that thread only); a few
// threads decode; the files come back to the scan thread in the order they were added, to be
// delivered there. The bytes waiting are bounded, so a card of large files cannot fill memory.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/stream.h"
#include "recovery/found_files.h"
#include "recovery/recognisers.h"

namespace XDR {

class TXDRPicturePool {
public:
  using TDeliver = std::function<void(TXDRFileItem& item)>;
  using TStopped = std::function<bool()>;

  // threads: decoding threads (at least 1); maxPendingBytes: the file bytes held at most (with
  // what the decoders take for themselves, a scan of large raws and videos stays below 300 MiB).
  explicit TXDRPicturePool(int threads, int64_t maxPendingBytes = int64_t(96) << 20);
  ~TXDRPicturePool();  // forgets what is pending and joins the threads
  TXDRPicturePool(const TXDRPicturePool&) = delete;
  TXDRPicturePool& operator=(const TXDRPicturePool&) = delete;

  // Queues item behind those added before. With the file's bytes its picture is drawn first
  // (thumbnail, picture size, status), by the decoder its content names or by recogniser;
  // without, it only keeps its place. Delivers the
  // finished files at the head meanwhile, and waits (delivering) while too many bytes are pending
  // unless stopped() says the scan was stopped.
  void Add(std::unique_ptr<TXDRFileItem> item, std::unique_ptr<TXDRScanFormat> recogniser,
           std::unique_ptr<XPlatform::TStream> bytes, const TDeliver& deliver, const TStopped& stopped);
  // Delivers the finished files at the head, in order, on the calling thread.
  void DeliverReady(const TDeliver& deliver);
  // Waits for every file and delivers them in order; when stopped() turns true, the files not
  // delivered yet are dropped instead.
  void Finish(const TDeliver& deliver, const TStopped& stopped);
  // Drops every file not delivered yet (a stopped scan).
  void Discard();

  // Draws the thumbnail of item from bytes (XDrawPicture; recogniser may be null): Thumbnail, the
  // picture size when the recogniser read none, drThnValidated / drThnError, and drValidated when
  // the picture decoded whole. A file no decoder can draw keeps its type icon.
  static void DrawThumbnail(TXDRFileItem& item, TXDRScanFormat* recogniser, XPlatform::TStream& bytes);

private:
  struct TJob {
    std::unique_ptr<TXDRFileItem> Item;
    std::unique_ptr<TXDRScanFormat> Recogniser;
    std::unique_ptr<XPlatform::TStream> Bytes;
    int64_t Size = 0;
    bool Started = false;  // taken by a drawing thread
    bool Done = false;
  };
  void Work();
  // Pops the finished jobs at the head (with the lock held).
  std::vector<std::unique_ptr<TJob>> TakeReady();

  std::mutex FLock;
  std::condition_variable FWork;  // a job to draw, or the end
  std::condition_variable FDone;  // a job finished
  std::deque<std::unique_ptr<TJob>> FQueue;  // in order of adding
  std::deque<TJob*> FToDraw;
  int64_t FPendingBytes = 0;
  const int64_t FMaxPendingBytes;
  bool FEnd = false;
  std::vector<std::thread> FThreads;
};

// The decoding threads a pool should have: every core, at most 8.
int XPictureThreads();

}  // namespace XDR
