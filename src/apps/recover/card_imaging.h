// Copying a card into an image through bad sectors: large reads first; a read that fails is split
// in halves down to single sectors, what stays unreadable is written as zeros, and the copy goes
// on. A second pass retries only the bad sectors. Every step is kept in the rescue map, so that
// an interrupted copy can be continued.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <memory>
#include <vector>

#include "apps/recover/digests.h"
#include "apps/recover/rescue_map.h"
#include "io/stream_source.h"

namespace XRecover {

class TXCardImager {
public:
  enum class TEnd { Done, Stopped, CardGone, WriteFailed };

  TXCardImager(int cardFd, int imageFd, TXRescueMap& map);

  XCore::TXCardReader Reader;  // the card-read seam (pread unless replaced)
  int64_t CardStart = 0;       // the offset on cardFd of the map's position 0 (a partition)
  int32_t SectorSize = 512;
  int32_t BlockSize = 1 << 20;
  int Retries = 1;                   // passes over the bad sectors after the first
  std::function<bool()> Stopping;    // checked before every read
  std::function<void()> OnProgress;  // after every block and retried sector
  std::function<void()> SaveMap;     // every few seconds, and before Run answers

  // Fed with the image's bytes in order while a fresh first pass writes them; StreamDigestWhole
  // says whether it holds every byte of the image (false after a resume or a recovered retry).
  TXDigest* StreamDigest = nullptr;
  bool StreamDigestWhole() const { return FHashedTo == FMap.Size() && !FHashBroken; }

  TEnd Run();
  int Errno() const { return FErrno; }  // of the failed write, or of the read that lost the card

private:
  TEnd CopyPass();
  TEnd RetryPass();
  TEnd ReadRange(int64_t pos, int64_t len, bool wholeBlock);
  bool Put(int64_t pos, int64_t len, char status);
  bool CardGone(int error) const;
  void Tick();

  int FCardFd, FImageFd;
  TXRescueMap& FMap;
  std::unique_ptr<uint8_t, void (*)(void*)> FBuffer{nullptr, std::free};  // page-aligned, for O_DIRECT
  int64_t FBufferPos = 0;  // the map position of FBuffer[0]
  int64_t FHashedTo = 0;
  bool FHashBroken = false;
  int FErrno = 0;
  std::chrono::steady_clock::time_point FLastSave;
};

}  // namespace XRecover
