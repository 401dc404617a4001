/*
 * Layers streams over a card. A wrapper forwards to an inner stream, a sub-stream exposes one
 * range of it, a block stream maps logical positions onto a list of blocks, and a buffered stream
 * caches windows of FBufferSize bytes aligned to multiples of that size. The buffered stream fills
 * a window from its inner stream or from a descriptor through TimedRead, or reads large pieces
 * straight into the caller's memory. FPosition, FBufferStart, FValidFrom, FFilled and FDirectEnd
 * are the state those paths share. The guarded helpers at the end refuse offsets outside the
 * stream and pad short reads with zeros.
 */
#include "io/card_streams.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "core/error_records.h"
#include "platform/clock.h"

namespace XCore {

namespace {

// |offset| back from the end, never before 0.
int64_t FromEnd(int64_t size, int64_t offset) {
  // The sign of offset is ignored, so size 100 with offset 10 or -10 gives 90, and offset 150
  // gives 0.
  int64_t back = offset < 0 ? -offset : offset;
  return size - back < 0 ? 0 : size - back;
}

}  // namespace

// ---- TXStreamWrapper -------------------------------------------------------------------------

TXStreamWrapper::~TXStreamWrapper() {
  // The inner stream is deleted only when ownership was given at construction.
  if (FOwnsInner) delete FInner;
}

int32_t TXStreamWrapper::Read(void* buffer, int32_t count) {
  if (!FInner) return 0;
  // A negative count from the inner stream reaches callers as 0.
  int32_t n = FInner->Read(buffer, count);
  return n < 0 ? 0 : n;
}

int32_t TXStreamWrapper::Write(const void* buffer, int32_t count) {
  if (!FInner) return 0;
  int32_t n = FInner->Write(buffer, count);
  return n < 0 ? 0 : n;
}

// With no inner stream, every seek and size query answers 0.
int64_t TXStreamWrapper::Seek(int64_t offset, TSeekOrigin origin) { return FInner ? FInner->Seek(offset, origin) : 0; }
int64_t TXStreamWrapper::GetSize() { return FInner ? FInner->GetSize() : 0; }
void TXStreamWrapper::SetSize(int64_t newSize) {
  if (FInner) FInner->SetSize(newSize);
}

// ---- TXCustomSubStream -----------------------------------------------------------------------

TXCustomSubStream::TXCustomSubStream(TStream* inner, int64_t size, int64_t start, bool ownsInner)
    : TXStreamWrapper(inner, ownsInner), FStart(start < 0 ? 0 : start) {
  // Goes through the clamping below, so the range never runs past the inner stream's end.
  TXCustomSubStream::SetSize(size);
}

void TXCustomSubStream::SetSize(int64_t newSize) {
  if (newSize < 0) newSize = 0;
  const int64_t innerSize = FInner ? FInner->GetSize() : 0;
  // Inner size 1000 with start 900 and size 200 gives 100; with start 1200 it gives 0.
  if (FStart + newSize > innerSize) newSize = std::max<int64_t>(0, innerSize - FStart);
  FSize = newSize;
}

int64_t TXCustomSubStream::Seek(int64_t offset, TSeekOrigin origin) {
  if (!FInner) return 0;
  int64_t at;
  switch (origin) {
    // Positions are passed in and returned relative to FStart.
    case TSeekOrigin::soBeginning: at = FInner->Seek(FStart + offset, TSeekOrigin::soBeginning); break;
    // A relative seek is passed through unchanged and is not held inside the range.
    case TSeekOrigin::soCurrent: at = FInner->Seek(offset, TSeekOrigin::soCurrent); break;
    // FStart 512, FSize 1024, offset 24: the inner stream goes to 1512 and the call returns 1000.
    case TSeekOrigin::soEnd: at = FInner->Seek(FStart + FromEnd(FSize, offset), TSeekOrigin::soBeginning); break;
    default: return 0;
  }
  return at - FStart;
}

// Bytes left in the range from the inner stream's current position. A position before FStart is
// first moved to FStart, so this call can seek; past the end the answer is 0 or negative.
int64_t TXCustomSubStream::Room() {
  int64_t pos = FInner->Seek(0, TSeekOrigin::soCurrent);
  if (pos < FStart) pos = FInner->Seek(FStart, TSeekOrigin::soBeginning);
  return FStart + FSize - pos;
}

int32_t TXCustomSubStream::Read(void* buffer, int32_t count) {
  if (!FInner || count <= 0) return 0;
  const int64_t left = Room();
  if (left <= 0) return 0;
  // The count is capped by Room: with FSize 100, position 90 and count 50, only 10 bytes are read.
  int32_t n = FInner->Read(buffer, static_cast<int32_t>(std::min<int64_t>(count, left)));
  return n < 0 ? 0 : n;
}

int32_t TXCustomSubStream::Write(const void* buffer, int32_t count) {
  if (!FInner || count <= 0) return 0;
  const int64_t left = Room();
  if (left <= 0) return 0;
  int32_t n = FInner->Write(buffer, static_cast<int32_t>(std::min<int64_t>(count, left)));
  return n < 0 ? 0 : n;
}

// ---- TXBlockCursor ---------------------------------------------------------------------------

void TXBlockCursor::MoveTo(int64_t logical) {
  // A repeat of a nonzero position does nothing. Position 0 is always located again, and the next
  // byte steps forward without a Locate.
  if (logical != 0 && logical == Logical) return;
  if (logical == Logical + 1) {
    Advance();
    return;
  }
  // Locate gives the absolute offset and sets Index to the block holding logical.
  Absolute = Blocks->Locate(logical, Index);
  Logical = logical;
}

bool TXBlockCursor::Advance() { return AdvanceBy(1); }

bool TXBlockCursor::AdvanceBy(int64_t bytes) {
  // Does nothing when the cursor is outside the blocks or there are none.
  if (Logical < 0 || Logical >= Blocks->TotalSize || Blocks->Empty()) return false;
  const TXBlock& current = (*Blocks)[Index];
  const int64_t end = current.Offset + current.Size;
  // One call never crosses a block end. With a block at Offset 1000 and Size 512, Absolute 1400
  // and bytes 200, only 112 are taken; Absolute reaches 1512 and moves on to the next block's
  // Offset.
  bytes = std::min(bytes, end - Absolute);
  Logical += bytes;
  Absolute += bytes;
  if (Absolute < end) return true;
  if (Index + 1 < Blocks->Count()) {
    ++Index;
    Absolute = (*Blocks)[Index].Offset;
    return true;
  }
  // False once the last block's end is reached.
  return false;
}

// ---- TXCustomBlockStream ---------------------------------------------------------------------

TXCustomBlockStream::TXCustomBlockStream(TStream* inner, const TXBlocks& blocks)
    : TXStreamWrapper(inner, false), FBlocks(blocks) {
  // The cursor points at this object's own copy of the blocks and starts at logical 0.
  FCursor.Blocks = &FBlocks;
  FCursor.Absolute = FBlocks.Locate(0, FCursor.Index);
}

int64_t TXCustomBlockStream::SeekTo(int64_t logical) {
  FCursor.MoveTo(logical);
  int64_t at = FInner ? FInner->Seek(FCursor.Absolute, TSeekOrigin::soBeginning) : 0;
  // An inner answer of 0 or below is passed through as is; otherwise the logical position is
  // returned.
  return at > 0 ? FCursor.Logical : at;
}

int64_t TXCustomBlockStream::Seek(int64_t offset, TSeekOrigin origin) {
  switch (origin) {
    case TSeekOrigin::soBeginning:
      // Only a repeat of a nonzero position skips the inner seek; 0 always repositions.
      if (offset != 0 && offset == FCursor.Logical) return FCursor.Logical;
      return SeekTo(offset);
    case TSeekOrigin::soCurrent:
      if (offset == 0) return FCursor.Logical;
      return SeekTo(FCursor.Logical + offset);
    case TSeekOrigin::soEnd:
      return SeekTo(FromEnd(FBlocks.TotalSize, offset));
  }
  return 0;
}

int32_t TXCustomBlockStream::Read(void* buffer, int32_t count) {
  if (!FInner || count <= 0) return 0;
  if (FCursor.Logical < 0 || FCursor.Logical >= FBlocks.TotalSize || FBlocks.Empty()) return 0;
  auto* out = static_cast<uint8_t*>(buffer);
  int32_t done = 0;
  // The inner stream is placed once here. Later seeks happen only when the cursor enters another
  // block, since blocks need not follow one another.
  FInner->Seek(FCursor.Absolute, TSeekOrigin::soBeginning);
  while (done < count) {
    const TXBlock& current = FBlocks[FCursor.Index];
    // A run never passes the end of the current block.
    const int64_t run = std::min<int64_t>(count - done, current.Offset + current.Size - FCursor.Absolute);
    if (run <= 0) break;
    int32_t got = FInner->Read(out + done, static_cast<int32_t>(run));
    if (got <= 0) break;
    // Guards the cursor against an inner stream that reports more than was asked.
    got = static_cast<int32_t>(std::min<int64_t>(got, run));
    done += got;
    const int32_t before = FCursor.Index;
    if (!FCursor.AdvanceBy(got)) break;
    // A short inner read ends the call with what was gathered.
    if (got < run) break;
    if (FCursor.Index != before) FInner->Seek(FCursor.Absolute, TSeekOrigin::soBeginning);
  }
  return done;
}

// ---- TXCustomBufStream -----------------------------------------------------------------------

TXCustomBufStream::TXCustomBufStream(TStream* inner, int32_t bufferSize, bool ownsInner)
    : TXStreamWrapper(inner, ownsInner), Reader(XCardReader()) {
  AllocateBuffer(bufferSize);
  // Size is taken from the inner stream once, at construction.
  Size = inner ? inner->GetSize() : 0;
}

TXCustomBufStream::~TXCustomBufStream() { std::free(FBuffer); }

void TXCustomBufStream::AllocateBuffer(int32_t size) {
  std::free(FBuffer);
  FBuffer = nullptr;
  // The buffer holds at least 512 bytes. The allocation is rounded up to a multiple of 4096, as
  // aligned_alloc needs; 1000 gives FBufferSize 1000 in a 4096-byte block.
  FBufferSize = std::max<int32_t>(size, 512);
  const size_t bytes = (static_cast<size_t>(FBufferSize) + 4095) & ~size_t(4095);
  FBuffer = static_cast<uint8_t*>(std::aligned_alloc(4096, bytes));
  if (!FBuffer) throw std::bad_alloc();
  std::memset(FBuffer, 0, bytes);
  FFilled = 0;
  FBufferStart = FValidFrom = 0;
}

int64_t TXCustomBufStream::Seek(int64_t offset, TSeekOrigin origin) {
  switch (origin) {
    // Seeks are clamped to Size from above only: a negative result stays negative, and Read then
    // refuses it with errSeekFailed.
    case TSeekOrigin::soBeginning: FPosition = offset < Size ? offset : Size; break;
    case TSeekOrigin::soCurrent: FPosition = FPosition + offset < Size ? FPosition + offset : Size; break;
    case TSeekOrigin::soEnd: FPosition = FromEnd(Size, offset); break;
    default: FPosition = 0;
  }
  return FPosition;
}

int32_t TXCustomBufStream::Read(void* buffer, int32_t count) {
  if (count <= 0) return 0;
  // Reading at or past Size records errReadPastEnd and gives 0.
  if (FPosition >= Size) {
    XSetError(errReadPastEnd);
    XCheckError();
    return 0;
  }
  if (FPosition < 0) {  // a seek before the start: nothing there to read
    XSetError(errSeekFailed);
    XCheckError();
    return 0;
  }
  auto* out = static_cast<uint8_t*>(buffer);
  int32_t done = 0;
  while (done < count) {
    if (!Holds(FPosition)) {
      // A large piece of a window that is not in the buffer is read straight into the caller's
      // memory, saving the copy out of the buffer; small ones fill the buffer for the reads after.
      // Both stop at Size.
      const int64_t windowEnd = FPosition - FPosition % FBufferSize + FBufferSize;
      // With FBufferSize 262144 and FPosition 300000, the window is 262144 to 524288, so span is
      // at most 224288 and never crosses Size.
      const int32_t span = static_cast<int32_t>(std::min<int64_t>({count - done, windowEnd - FPosition, Size - FPosition}));
      // FDirectEnd keeps the end of the last direct read so that the rest of its window can be
      // read alone.
      if (span >= std::min(FBufferSize, kDirectReadMin) && ReadDirect(out + done, span)) {
        done += span;
        FPosition += span;
        FDirectEnd = FPosition;
        if (FPosition >= Size) break;
        continue;
      }
      // Checked again because a failed ReadDirect may already have loaded the window.
      if (!Holds(FPosition)) {
        if (FPosition == FDirectEnd && FPosition % FBufferSize != 0)
          FillTail();  // the window's head went to the caller already: only its rest is read
        else
          Fill();
      }
    }
    // Bounded by Size so that zero padding past the end is never returned.
    const int64_t avail = std::min(FBufferStart + FFilled, Size) - FPosition;
    if (avail <= 0) break;
    const int32_t n = static_cast<int32_t>(std::min<int64_t>(count - done, avail));
    std::memcpy(out + done, FBuffer + (FPosition - FBufferStart), static_cast<size_t>(n));
    done += n;
    FPosition += n;
    if (FPosition >= Size) break;
  }
  return done;
}

// The window's head is not read. FValidFrom marks where valid bytes begin, so a write reads the
// whole window again first.
void TXCustomBufStream::FillTail() {
  const int64_t start = FPosition - FPosition % FBufferSize;
  const int32_t head = static_cast<int32_t>(FPosition - start);
  // Example: FPosition 300000 gives start 262144, head 37856 and rest up to 224288, read into the
  // buffer at the matching offset.
  const int32_t rest = static_cast<int32_t>(std::min<int64_t>(FBufferSize - head, Size - FPosition));
  if (rest > 0 && ReadDirect(FBuffer + head, rest)) {
    FBufferStart = start;
    FValidFrom = FPosition;
    FFilled = head + rest;
    return;
  }
  // A failed tail read may already have loaded the window through the descriptor path; only
  // otherwise is it filled whole.
  if (!Holds(FPosition)) Fill();
}

int32_t TXCustomBufStream::Write(const void* buffer, int32_t count) {
  if (count <= 0 || FPosition > Size || FPosition < 0 || !FInner) return 0;
  // Appending bypasses the buffer: the cache is dropped, the bytes go straight to the inner stream
  // and Size grows.
  if (FPosition == Size) {
    FFilled = 0;
    FInner->Seek(FPosition, TSeekOrigin::soBeginning);
    int32_t n = FInner->Write(buffer, count);
    if (n <= 0) return 0;
    FPosition += n;
    Size = std::max(Size, FPosition);
    return n;
  }
  auto* in = static_cast<const uint8_t*>(buffer);
  int32_t done = 0;
  while (done < count) {
    // A write puts the whole window back, so the buffer must hold all of it.
    if (!Holds(FPosition) || FValidFrom != FBufferStart) Fill();
    const int64_t avail = FBufferStart + FFilled - FPosition;
    if (avail <= 0) break;
    const int32_t n = static_cast<int32_t>(std::min<int64_t>(count - done, avail));
    std::memcpy(FBuffer + (FPosition - FBufferStart), in + done, static_cast<size_t>(n));
    FInner->Seek(FBufferStart, TSeekOrigin::soBeginning);
    // Each pass writes the whole filled window back, not just the changed bytes.
    FInner->WriteBuffer(FBuffer, FFilled);
    done += n;
    FPosition = FPosition + n < Size ? FPosition + n : Size;
    if (FPosition >= Size) break;
  }
  return done;
}

void TXCustomBufStream::Fail(uint32_t code, int32_t value, const std::string& text) {
  XSetError(code, value, text);
  // The error is raised only when RaiseOnError is set; XCheckError then runs in any case.
  if (RaiseOnError) XRaiseError();
  XCheckError();
}

void TXCustomBufStream::Fill() {
  std::memset(FBuffer, 0, static_cast<size_t>(FBufferSize));
  // The window is zeroed and aligned before reading, so unread bytes are zeros.
  FBufferStart = FValidFrom = FPosition - FPosition % FBufferSize;
  int32_t got = 0;
  try {
    if (!FInner) throw XPlatform::EReadError();
    FInner->Seek(FBufferStart, TSeekOrigin::soBeginning);
    got = FInner->Read(FBuffer, FBufferSize);
  } catch (const std::exception&) {
    // The whole window counts as filled, so later reads in it get zeros instead of reading again.
    FFilled = FBufferSize;
    Fail(errReadFailed, 0, {});
    return;
  }
  FFilled = got < 1 ? FBufferSize : got;
  // With 100 bytes read and FPosition 200 bytes into the window, FFilled becomes FBufferSize.
  if (FPosition >= FBufferStart + FFilled) FFilled = FBufferSize;  // zeros past the readable end
  if (OnFill) OnFill(this, FBufferStart);
}

namespace {

// errno values by which a read tells that the medium is gone.
bool MediumGone(int err) { return err == ENOENT || err == ENXIO || err == ENODEV || err == ENOMEDIUM; }

}  // namespace

ssize_t TXCustomBufStream::TimedRead(int fd, uint8_t* target, int32_t count, int64_t at, int& err) {
  // A negative position is refused with EINVAL before any read.
  if (at < 0) {
    err = EINVAL;
    return -1;
  }
  const uint64_t started = XPlatform::GetTickCount64();  // the application's monotonic ticks
  // Origin shifts every stream position to its place on the descriptor.
  const ssize_t got = XReadFully(Reader, fd, target, static_cast<size_t>(count), at + Origin, err);
  // The elapsed ticks go to ReadTimed even when the read failed.
  ReadTimed(static_cast<int64_t>(XPlatform::GetTickCount64() - started));
  return got;
}

bool TXCustomBufStream::FillFromDescriptor(int fd, const std::string& path, bool keepSeekOrRead, uint8_t* direct,
                                           int32_t count) {
  const int64_t start = FPosition - FPosition % FBufferSize;
  int err = 0;
  ssize_t got;
  int32_t valid = 0;  // bytes of the window from its start that hold what the card gave
  if (direct) {
    got = TimedRead(fd, direct, count, FPosition, err);
    // Only a complete direct read returns true; the buffer is left untouched.
    if (err == 0 && got == count) {
      if (OnFill) OnFill(this, FPosition);
      return true;
    }
    // Failed or short: the window becomes the buffer's. Its head went to earlier callers, so it
    // is read again (it stops at its own first failure); the part that failed is not.
    FFilled = 0;
    FBufferStart = FValidFrom = start;
    const int32_t head = static_cast<int32_t>(FPosition - start);
    const int32_t kept = static_cast<int32_t>(std::max<ssize_t>(got, 0));
    // FillTail reads into FBuffer plus head, so here what came is already in place.
    if (direct == FBuffer + head) {  // read into the buffer's own tail: keep what came
      std::memset(FBuffer, 0, static_cast<size_t>(head));
      std::memset(FBuffer + head + kept, 0, static_cast<size_t>(FBufferSize - head - kept));
    } else {
      std::memset(FBuffer, 0, static_cast<size_t>(FBufferSize));
      if (kept > 0) std::memcpy(FBuffer + head, direct, static_cast<size_t>(kept));
    }
    if (head > 0) {
      int headErr = 0;
      TimedRead(fd, FBuffer, head, start, headErr);
      // An error from re-reading the head is kept only when the direct read had none.
      if (err == 0) err = headErr;
    }
    valid = head + kept;
  } else {
    FFilled = 0;  // no valid window should the read or its timing hook throw
    FBufferStart = FValidFrom = start;
    got = TimedRead(fd, FBuffer, FBufferSize, start, err);
    valid = static_cast<int32_t>(std::max<ssize_t>(got, 0));
    // Zero what the read did not give: a failed window reads as zeros from then on.
    std::memset(FBuffer + valid, 0, static_cast<size_t>(FBufferSize - valid));
  }
  // A pulled card shows as EIO or as reads that come back short before the end: the kernel has
  // set the device's size to 0. Asking for the size again tells it from a bad sector.
  const int64_t wantedEnd = std::min<int64_t>(Size, direct ? FPosition + count : start + FBufferSize);
  // Example: a direct read at 300000 asking 224288 that got 100000 leaves valid 137856; 262144
  // plus 137856 is 400000, short of 524288.
  const bool shortRead = err == 0 && FBufferStart + valid < wantedEnd;
  // A source that shrank turns the failure into ENXIO, so it reports errDriveAbsent.
  if ((err == EIO || shortRead) && SourceShrank(fd)) err = ENXIO;
  if (err != 0) {
    FFilled = FBufferSize;
    uint32_t code;
    if (FBufferStart < 0) {
      code = errSeekFailed;
    } else if (MediumGone(err)) {
      code = errDriveAbsent;
    } else {
      const uint32_t held = XErrorCode();
      // TXBufFileStream passes false here, so its failures always report errReadFailed.
      code = keepSeekOrRead && (held == errSeekFailed || held == errReadFailed) ? held : errReadFailed;
    }
    Fail(code, err, path);
    return false;
  }
  FFilled = valid < 1 ? FBufferSize : valid;
  if (FPosition >= FBufferStart + FFilled) FFilled = FBufferSize;  // zeros past the readable end
  if (OnFill) OnFill(this, FBufferStart);
  // False means nothing went straight to the caller; Read then checks whether the buffer now holds
  // the position.
  return false;
}

bool TXCustomBufStream::SourceShrank(int fd) {
  const int64_t now = XDescriptorSize(fd);
  // Also true when the size cannot be read; with OpenedSize below 0, only that case counts.
  return now < 0 || (OpenedSize >= 0 && now < OpenedSize);
}

// ---- TXBufFileStream -------------------------------------------------------------------------

TXBufFileStream::TXBufFileStream(const std::string& fileName, uint16_t mode, int32_t bufferSize)
    : TXCustomBufStream(nullptr, bufferSize, true), FFileName(fileName) {
  auto* file = new XPlatform::TFileStream(fileName, mode);
  FInner = file;
  Size = file->GetSize();
  // The size at open is the baseline that SourceShrank compares against.
  OpenedSize = XDescriptorSize(file->Handle());
  // Only read-only opens, not fmCreate, are registered; the destructor unregisters them.
  if (mode != XPlatform::fmCreate && (mode & 0x0F) == XPlatform::fmOpenRead) {
    XRegisterCard(file->Handle());
    FRegistered = true;
  }
}

TXBufFileStream::~TXBufFileStream() {
  if (FRegistered) XUnregisterCard(Handle());
}

int TXBufFileStream::Handle() const { return static_cast<XPlatform::TFileStream*>(FInner)->Handle(); }

// File streams fill through the descriptor path, not through the inner stream's Read.
void TXBufFileStream::Fill() { FillFromDescriptor(Handle(), FFileName, false, nullptr, 0); }
bool TXBufFileStream::ReadDirect(uint8_t* target, int32_t count) {
  return FillFromDescriptor(Handle(), FFileName, false, target, count);
}

// ---- guarded reads ---------------------------------------------------------------------------

bool SeekInside(TStream& stream, int64_t offset) {
  try {
    // False at or past the end, or when the stream throws.
    if (offset >= stream.GetSize()) return false;
    stream.Seek(offset, TSeekOrigin::soBeginning);
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

bool ReadAt(TStream& stream, void* buffer, int32_t count, int64_t offset) {
  // False only for an offset outside the stream. A zero count is true without reading.
  if (offset < 0 || offset >= stream.GetSize()) return false;
  if (count <= 0) return true;
  try {
    stream.Seek(offset, TSeekOrigin::soBeginning);
    int32_t got = stream.Read(buffer, count);
    if (got < 0) got = 0;
    // Bytes the stream did not give are zeros, so callers always get count bytes.
    if (got < count) std::memset(static_cast<uint8_t*>(buffer) + got, 0, static_cast<size_t>(count - got));
  } catch (const std::exception&) {
    // A throwing read leaves all zeros and still answers true.
    std::memset(buffer, 0, static_cast<size_t>(count));
    XCheckError();
  }
  return true;
}

bool ReadByteAt(TStream& stream, int64_t offset, uint8_t& value) {
  // Preset so a refused offset leaves 0.
  value = 0;
  return ReadAt(stream, &value, 1, offset);
}

bool ReadByte(TStream& stream, uint8_t& value) {
  value = 0;
  return ReadAt(stream, &value, 1, stream.GetPosition());
}

bool ReadNext(TStream& stream, void* buffer, int32_t count) {
  const int64_t pos = stream.GetPosition();
  // Unlike ReadAt, a read that would cross the end is refused: with size 100, position 95 and
  // count 10, it answers false.
  if (pos + count > stream.GetSize()) return false;
  if (count <= 0) return true;
  return ReadAt(stream, buffer, count, pos);
}

}  // namespace XCore
