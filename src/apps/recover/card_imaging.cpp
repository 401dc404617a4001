/*
 * Run allocates a block buffer, copies every untried, untrimmed or unscraped area of the map block
 * by block, then makes up to Retries passes over the bad areas one sector at a time. ReadRange
 * reads into the buffer at pos - FBufferPos, keeps the whole sectors it got, and splits the rest
 * in halves until single sectors are given up as bad. Put writes each range to the image, feeds
 * the stream digest and marks the map. Each caller must set FBufferPos to the start of the block
 * before reading, since every buffer address is derived from it.
 */
#include "apps/recover/card_imaging.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace XRecover {

using namespace XCore;

TXCardImager::TXCardImager(int cardFd, int imageFd, TXRescueMap& map) : FCardFd(cardFd), FImageFd(imageFd), FMap(map) {}

// These errno values count as a lost card at once; any other error counts only if the descriptor's
// size now reads 0.
bool TXCardImager::CardGone(int error) const {
  if (error == ENODEV || error == ENXIO || error == ENOMEDIUM || error == ENOENT || error == ESHUTDOWN) return true;
  // A pulled card often answers EIO to everything; a device whose size became 0 is gone.
  return XDescriptorSize(FCardFd) == 0;
}

void TXCardImager::Tick() {
  if (OnProgress) OnProgress();
  const auto now = std::chrono::steady_clock::now();
  // SaveMap runs here at most once every 5 seconds; Run calls it once more at the end whatever the
  // outcome.
  if (SaveMap && now - FLastSave >= std::chrono::seconds(5)) {
    SaveMap();
    FLastSave = now;
  }
}

bool TXCardImager::Put(int64_t pos, int64_t len, char status) {
  uint8_t* data = FBuffer.get() + (pos - FBufferPos);
  // A range that was not read cleanly is zeroed in the buffer first, so unreadable sectors appear
  // as zeros in the image.
  if (status != TXRescueMap::stFinished) std::memset(data, 0, size_t(len));
  for (int64_t done = 0; done < len;) {
    const ssize_t n = ::pwrite(FImageFd, data + done, size_t(len - done), pos + done);
    if (n < 0 && errno == EINTR) continue;
    // A write of zero bytes is reported as EIO, so the loop cannot spin without progress.
    if (n <= 0) {
      FErrno = n < 0 ? errno : EIO;
      return false;
    }
    done += n;
  }
  // The digest advances only when this range starts exactly where hashing last stopped; after any
  // gap FHashedTo falls behind and StreamDigestWhole turns false.
  if (StreamDigest && pos == FHashedTo && !FHashBroken) {
    StreamDigest->Update(data, size_t(len));
    FHashedTo += len;
  }
  FMap.Mark(pos, len, status);
  FMap.CurrentPos = pos + len;
  return true;
}

TXCardImager::TEnd TXCardImager::ReadRange(int64_t pos, int64_t len, bool wholeBlock) {
  if (Stopping && Stopping()) return TEnd::Stopped;
  int lastErrno = 0;
  const ssize_t n = XReadFully(Reader ? Reader : XCardReader(), FCardFd, FBuffer.get() + (pos - FBufferPos), size_t(len),
                               CardStart + pos, lastErrno);
  const int error = n < 0 ? errno : lastErrno;
  int64_t good = n < 0 ? 0 : n;
  if (good == len) return Put(pos, len, TXRescueMap::stFinished) ? TEnd::Done : TEnd::WriteFailed;
  // Example: 512-byte sectors and 1300 of 4096 bytes returned gives good 1024; the partly read
  // sector is read again in the split below.
  good -= good % SectorSize;  // a sector read only in part is read again on its own
  if (good > 0 && !Put(pos, good, TXRescueMap::stFinished)) return TEnd::WriteFailed;
  pos += good;
  len -= good;
  // Only the whole-block read checks for a device whose size became 0 after reading nothing; split
  // reads rely on the errno test.
  if ((error && CardGone(error)) || (wholeBlock && good == 0 && XDescriptorSize(FCardFd) == 0)) {
    FErrno = error ? error : ENODEV;
    FMap.CurrentPos = pos;
    return TEnd::CardGone;
  }
  if (len <= SectorSize) return Put(pos, len, TXRescueMap::stBad) ? TEnd::Done : TEnd::WriteFailed;
  // half is a whole number of sectors and at least one. Example: 3072 bytes left with 512-byte
  // sectors is 6 sectors, so half is 1536.
  const int64_t half = std::max<int64_t>(SectorSize, len / SectorSize / 2 * SectorSize);
  const TEnd first = ReadRange(pos, half, false);
  // The second half is tried only if the first ended Done, so a stop or a lost card ends the whole
  // descent.
  if (first != TEnd::Done) return first;
  return ReadRange(pos + half, len - half, false);
}

TXCardImager::TEnd TXCardImager::CopyPass() {
  FMap.CurrentStatus = '?';
  FMap.CurrentPass = 1;
  // The areas are copied out first because Put marks the map while the loop runs.
  std::vector<TXRescueMap::TArea> untried;
  for (const auto& a : FMap.AreasList())
    if (a.Status == TXRescueMap::stNonTried || a.Status == TXRescueMap::stNonTrimmed || a.Status == TXRescueMap::stNonScraped)
      untried.push_back(a);
  for (const auto& a : untried) {
    for (int64_t pos = a.Pos; pos < a.Pos + a.Size;) {
      // Blocks end on multiples of the block size, so that a device sees aligned reads.
      const int64_t len = std::min(a.Pos + a.Size, (pos / BlockSize + 1) * BlockSize) - pos;
      FBufferPos = pos;
      const TEnd end = ReadRange(pos, len, true);
      if (end != TEnd::Done) return end;
      pos += len;
      Tick();
    }
  }
  return TEnd::Done;
}

TXCardImager::TEnd TXCardImager::RetryPass() {
  FMap.CurrentStatus = '-';
  std::vector<TXRescueMap::TArea> bad;
  for (const auto& a : FMap.AreasList())
    if (a.Status == TXRescueMap::stBad) bad.push_back(a);
  for (const auto& a : bad) {
    for (int64_t pos = a.Pos; pos < a.Pos + a.Size; pos += SectorSize) {
      if (Stopping && Stopping()) return TEnd::Stopped;
      const int64_t len = std::min<int64_t>(SectorSize, a.Pos + a.Size - pos);
      // Each sector is read into FBuffer[0], so FBufferPos is moved to it for Put.
      FBufferPos = pos;
      int lastErrno = 0;
      const ssize_t n = XReadFully(Reader ? Reader : XCardReader(), FCardFd, FBuffer.get(), size_t(len), CardStart + pos, lastErrno);
      const int error = n < 0 ? errno : lastErrno;
      // A sector read short again is left as it was in both the map and the image.
      if (n == len) {
        // A recovered sector replaces zeros that may already be hashed, so the streamed digest no
        // longer matches the image.
        FHashBroken = true;  // bytes that were zeros change
        if (!Put(pos, len, TXRescueMap::stFinished)) return TEnd::WriteFailed;
      } else if (error && CardGone(error)) {
        FErrno = error;
        FMap.CurrentPos = pos;
        return TEnd::CardGone;
      }
      Tick();
    }
  }
  return TEnd::Done;
}

TXCardImager::TEnd TXCardImager::Run() {
  FBuffer.reset(static_cast<uint8_t*>(std::aligned_alloc(4096, size_t(BlockSize))));
  if (!FBuffer) {
    FErrno = ENOMEM;
    return TEnd::WriteFailed;
  }
  FLastSave = std::chrono::steady_clock::now();
  // Only a copy that starts from nothing can hash the image as it goes.
  FHashedTo = 0;
  // Hashing can cover the image only when every byte is still untried; a resumed map breaks it
  // from the start.
  FHashBroken = FMap.Bytes(TXRescueMap::stNonTried) != FMap.Size();
  TEnd end = CopyPass();
  for (int pass = 0; end == TEnd::Done && pass < Retries && FMap.Bytes(TXRescueMap::stBad) > 0; ++pass) {
    FMap.CurrentPass = pass + 1;
    end = RetryPass();
  }
  // The map is marked finished only when the copy and every retry pass ended Done.
  if (end == TEnd::Done) FMap.CurrentStatus = '+';
  if (SaveMap) SaveMap();
  return end;
}

}  // namespace XRecover
