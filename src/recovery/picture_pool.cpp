/*
 * Runs a fixed set of decoding threads that draw thumbnails for found files, while files come back
 * in the order they were added. Add puts each job in FQueue, which owns it and keeps order, and,
 * when it has bytes, a raw pointer to it in FToDraw. Workers pop FToDraw, draw outside the lock,
 * drop the bytes and set Done. DeliverReady hands over only the finished run at the head of
 * FQueue, so one slow file holds back those behind it. FPendingBytes sums the sizes of queued jobs
 * and makes Add wait once it passes FMaxPendingBytes.
 */
#include "recovery/picture_pool.h"

#include <algorithm>
#include <chrono>

#include "core/error_records.h"
#include "formats/stored_data.h"
#include "recovery/picture_decoders.h"

namespace XDR {

// hardware_concurrency() may report 0, and the clamp turns that into 1. Anything above 8 becomes
// 8.
int XPictureThreads() { return int(std::clamp<unsigned>(std::thread::hardware_concurrency(), 1, 8)); }

TXDRPicturePool::TXDRPicturePool(int threads, int64_t maxPendingBytes) : FMaxPendingBytes(maxPendingBytes) {
  // At least one worker is started, even when threads is 0 or negative.
  for (int i = 0; i < std::max(1, threads); ++i) FThreads.emplace_back([this] { Work(); });
}

TXDRPicturePool::~TXDRPicturePool() {
  {
    std::lock_guard<std::mutex> g(FLock);
    FEnd = true;
    // Clearing FToDraw means no new job is taken. join() then waits for jobs already being drawn.
    FToDraw.clear();
  }
  FWork.notify_all();
  for (std::thread& t : FThreads) t.join();
}

void TXDRPicturePool::DrawThumbnail(TXDRFileItem& item, TXDRScanFormat* recogniser, XPlatform::TStream& bytes) {
  TXDrawnPicture picture;
  bool drawn = false;
  try {
    // Cleared first so that a failed draw leaves no earlier image behind.
    item.Thumbnail->Clear();
    drawn = XDrawPicture(recogniser, item.Extension, bytes, ThumbnailSize, picture);
    if (drawn && !picture.Image.isNull()) drawn = item.Thumbnail->AssignImage(picture.Image, XCore::kGraphicBitmap);
  } catch (...) {
    XCore::XCheckError();
    drawn = false;
  }
  if (drawn) item.SetThumbnailValid();
  else if (picture.NoPicture) item.Status.Exclude(drThnValidated).Exclude(drThnError);  // keeps its type icon, unmarked
  else item.SetThumbnailError();
  // drValidated is set only when the picture decoded whole.
  if (drawn && !picture.Damaged) item.Status.Include(drValidated);
  // A picture that could not be drawn tells no size (QSize() is -1 x -1): unknown stays 0 x 0.
  if ((item.Dimensions.Width <= 0 || item.Dimensions.Height <= 0) && picture.Size.width() > 0 && picture.Size.height() > 0)
    item.Dimensions = {picture.Size.width(), picture.Size.height()};
}

void TXDRPicturePool::Work() {
  for (;;) {
    TJob* job = nullptr;
    {
      std::unique_lock<std::mutex> g(FLock);
      FWork.wait(g, [this] { return FEnd || !FToDraw.empty(); });
      // FEnd wins over jobs still queued.
      if (FEnd) return;
      job = FToDraw.front();
      FToDraw.pop_front();
      // Set under the lock so that Discard can tell which jobs are still in a worker's hands.
      job->Started = true;
    }
    // The job stays in the queue, which only the owner's thread shortens, and only once Done.
    DrawThumbnail(*job->Item, job->Recogniser.get(), *job->Bytes);
    // The bytes are freed as soon as the drawing is done. FPendingBytes keeps counting Size until
    // the job is delivered.
    job->Bytes.reset();
    {
      std::lock_guard<std::mutex> g(FLock);
      // Written under the lock because TakeReady reads Done there.
      job->Done = true;
    }
    FDone.notify_all();
  }
}

std::vector<std::unique_ptr<TXDRPicturePool::TJob>> TXDRPicturePool::TakeReady() {
  std::vector<std::unique_ptr<TJob>> ready;
  // Stops at the first unfinished job, which keeps the order. With A done, B drawing and C done,
  // only A is taken.
  while (!FQueue.empty() && FQueue.front()->Done) {
    FPendingBytes -= FQueue.front()->Size;
    ready.push_back(std::move(FQueue.front()));
    FQueue.pop_front();
  }
  return ready;
}

void TXDRPicturePool::DeliverReady(const TDeliver& deliver) {
  std::vector<std::unique_ptr<TJob>> ready;
  {
    std::lock_guard<std::mutex> g(FLock);
    ready = TakeReady();
  }
  // deliver runs outside the lock, so it does not block the workers.
  for (auto& job : ready) deliver(*job->Item);
}

void TXDRPicturePool::Add(std::unique_ptr<TXDRFileItem> item, std::unique_ptr<TXDRScanFormat> recogniser,
                          std::unique_ptr<XPlatform::TStream> bytes, const TDeliver& deliver,
                          const TStopped& stopped) {
  auto job = std::make_unique<TJob>();
  job->Item = std::move(item);
  // A job without bytes is Done at once, with Size 0.
  const bool draw = bytes != nullptr;
  if (draw) {
    job->Size = bytes->GetSize();
    job->Recogniser = std::move(recogniser);
    job->Bytes = std::move(bytes);
  }
  {
    std::unique_lock<std::mutex> g(FLock);
    job->Done = !draw;
    if (draw) FToDraw.push_back(job.get());
    FPendingBytes += job->Size;
    FQueue.push_back(std::move(job));
  }
  if (draw) FWork.notify_one();
  for (;;) {
    DeliverReady(deliver);
    std::unique_lock<std::mutex> g(FLock);
    // Waiting ends when the pending bytes fall within the limit, when only one job is queued, or
    // when the scan is stopped. Example: with a 96 MiB limit and 120 MiB pending over 3 jobs, Add
    // keeps delivering and waiting until at most 96 MiB remain.
    if (FPendingBytes <= FMaxPendingBytes || FQueue.size() <= 1 || stopped()) return;
    // The 20 ms timeout lets stopped() be polled even when no job finishes.
    FDone.wait_for(g, std::chrono::milliseconds(20));
  }
}

void TXDRPicturePool::Finish(const TDeliver& deliver, const TStopped& stopped) {
  for (;;) {
    // Checked before each delivery, so a stop drops the rest instead of waiting for it.
    if (stopped()) {
      Discard();
      return;
    }
    DeliverReady(deliver);
    std::unique_lock<std::mutex> g(FLock);
    if (FQueue.empty()) return;
    FDone.wait_for(g, std::chrono::milliseconds(20));
  }
}

void TXDRPicturePool::Discard() {
  std::unique_lock<std::mutex> g(FLock);
  // Jobs not yet started are dropped. Jobs already started are waited for, because workers still
  // write through their pointers.
  FToDraw.clear();
  // Jobs being drawn finish on their own; wait for them so nothing outlives the queue.
  FDone.wait(g, [this] {
    return std::none_of(FQueue.begin(), FQueue.end(), [](const auto& j) { return j->Started && !j->Done; });
  });
  // The remaining jobs are destroyed without being delivered.
  FQueue.clear();
  FPendingBytes = 0;
}

}  // namespace XDR
