// The streams through which the card is read. A wrapper over another stream, a
// window onto part of one, a block stream that shows a found file's intervals as one contiguous
// file, and the read cache with one aligned buffer over an image file or a device. Also the
// guarded reads that turn unreadable bytes into zeros.
//
// Seeking from the end: every stream here takes |offset| as the distance back from the end, so
// Seek(0, soEnd) is the end and Seek(-4, soEnd) and Seek(4, soEnd) both land 4 bytes before it.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "io/block_intervals.h"
#include "io/stream_source.h"
#include "platform/stream.h"

namespace XCore {

using XPlatform::TSeekOrigin;
using XPlatform::TStream;

// Forwards everything to the inner stream; a read or write answering -1 is reported as 0.
class TXStreamWrapper : public TStream {
public:
  TXStreamWrapper(TStream* inner, bool ownsInner) : FInner(inner), FOwnsInner(ownsInner) {}
  ~TXStreamWrapper() override;

  int32_t Read(void* buffer, int32_t count) override;
  int32_t Write(const void* buffer, int32_t count) override;
  int64_t Seek(int64_t offset, TSeekOrigin origin) override;
  int64_t GetSize() override;
  void SetSize(int64_t newSize) override;

  TStream* Inner() const { return FInner; }
  bool OwnsInner() const { return FOwnsInner; }

protected:
  TStream* FInner;
  bool FOwnsInner;
};

// A window [start, start + size) of the inner stream, shown from offset 0.
class TXCustomSubStream : public TXStreamWrapper {
public:
  TXCustomSubStream(TStream* inner, int64_t size, int64_t start, bool ownsInner);

  int32_t Read(void* buffer, int32_t count) override;
  int32_t Write(const void* buffer, int32_t count) override;
  int64_t Seek(int64_t offset, TSeekOrigin origin) override;
  int64_t GetSize() override { return FSize; }
  // Keeps the window inside the inner stream: a negative size becomes 0, and a window passing
  // the inner stream's end is cut there.
  void SetSize(int64_t newSize) override;

  int64_t WindowStart() const { return FStart; }

protected:
  // Bytes left in the window at the inner stream's position, moving it up to the window's start
  // first.
  int64_t Room();
  int64_t FStart;
  int64_t FSize = 0;
};

class TXSubStream : public TXCustomSubStream {
public:
  using TXCustomSubStream::TXCustomSubStream;
};

// Where a block stream stands: the logical offset within the file, the absolute offset on the
// disk and the index of the interval that holds it.
struct TXBlockCursor {
  const TXBlocks* Blocks = nullptr;
  int64_t Logical = 0;
  int64_t Absolute = 0;
  int32_t Index = 0;

  // Moves to logical offset L (by one step when L is the next byte, else through Locate).
  void MoveTo(int64_t logical);
  // One byte on; crosses into the next interval. False (without moving when the position is
  // outside the file) at the end of the last interval.
  bool Advance();
  // bytes on inside the current interval (never past its end), then into the next interval when
  // its end was reached; the same states as that many Advance calls.
  bool AdvanceBy(int64_t bytes);
};

// The bytes of a list of intervals shown as one file. The intervals are not owned and must
// outlive the stream. Reads go to the inner stream one run per interval. Never written.
class TXCustomBlockStream : public TXStreamWrapper {
public:
  TXCustomBlockStream(TStream* inner, const TXBlocks& blocks);

  // Answers the bytes read; a read at or past the end of the file answers 0.
  int32_t Read(void* buffer, int32_t count) override;
  int32_t Write(const void*, int32_t) override { return 0; }
  int64_t Seek(int64_t offset, TSeekOrigin origin) override;
  int64_t GetSize() override { return FBlocks.TotalSize; }
  void SetSize(int64_t) override {}

  const TXBlockCursor& Cursor() const { return FCursor; }

protected:
  int64_t SeekTo(int64_t logical);
  const TXBlocks& FBlocks;
  TXBlockCursor FCursor;
};

class TXBlockStream : public TXCustomBlockStream {
public:
  using TXCustomBlockStream::TXCustomBlockStream;
};

// A read cache with one buffer of BufferSize bytes that always covers an aligned window
// [BufferStart, BufferStart + BufferSize) of the inner source. Size is fixed when the stream is
// made; SetSize changes only Size (a user-given card size limits reading this way).
//
// A read at or past Size answers 0 and sets code 39 (not raised unless escalated). A window that
// cannot be read is zero-filled and marked valid, so it reads as zeros and is never read again;
// the failing read raises the code (RaiseOnError). A read never answers bytes at or past Size.
class TXCustomBufStream : public TXStreamWrapper {
public:
  using TFillEvent = std::function<void(TXCustomBufStream* sender, int64_t bufferStart)>;

  TXCustomBufStream(TStream* inner, int32_t bufferSize, bool ownsInner);
  ~TXCustomBufStream() override;

  int32_t Read(void* buffer, int32_t count) override;
  int32_t Write(const void* buffer, int32_t count) override;
  int64_t Seek(int64_t offset, TSeekOrigin origin) override;
  int64_t GetSize() override { return Size; }
  void SetSize(int64_t newSize) override { Size = newSize < 0 ? 0 : newSize; }

  const uint8_t* Buffer() const { return FBuffer; }
  int32_t BufferSize() const { return FBufferSize; }
  int32_t Filled() const { return FFilled; }
  int64_t BufferStart() const { return FBufferStart; }
  int64_t Position() const { return FPosition; }

  int64_t Size = 0;
  // Where offset 0 lies on the source: a partition's start when the stream shows one partition
  // of a whole card. Reads never reach before it.
  int64_t Origin = 0;
  // The source's own size when it was opened (-1 unknown): a source that has since shrunk, or
  // whose size can no longer be read, was pulled out.
  int64_t OpenedSize = -1;
  bool RaiseOnError = true;
  TFillEvent OnFill;  // after each read of the card, with the offset it started at

protected:
  // Makes the buffer cover Position.
  virtual void Fill();
  // After a direct read that ended inside a window: reads the rest of that window into the
  // buffer (through ReadDirect), so that small reads after it cost no further card reads.
  void FillTail();
  bool Holds(int64_t pos) const { return pos >= FValidFrom && pos < FBufferStart + FFilled; }
  // Reads count bytes from Position, all inside one window, into direct, the caller's memory,
  // without touching the buffer; true when they were read whole. Otherwise the buffer holds their
  // window (as Fill leaves it) and the answer is false. The base reads nothing directly.
  virtual bool ReadDirect(uint8_t* direct, int32_t count) { return false; }
  // Fills from a descriptor through Reader (or reads into direct, see ReadDirect), timing each
  // read (monotonic clock). A read failing with an errno that means the medium is gone gives
  // code 11 (and so does EIO or a short read when the source has shrunk), any other failure code 44 (an earlier 13 or 44 in the record is kept with
  // keepSeekOrRead); the value is the errno and the text the path. The window then reads as
  // zeros from the failure on.
  bool FillFromDescriptor(int fd, const std::string& path, bool keepSeekOrRead, uint8_t* direct, int32_t count);
  // Whether the source behind fd is gone: its size cannot be read or is below OpenedSize.
  bool SourceShrank(int fd);
  // One read through Reader at a card offset, completed and timed.
  ssize_t TimedRead(int fd, uint8_t* target, int32_t count, int64_t at, int& err);
  // Runs after every descriptor read with its duration, before its failure is reported.
  virtual void ReadTimed(int64_t elapsedMs) {}
  // Sets code (value, text) and raises it, or lets the record check its escalation set when
  // RaiseOnError is off.
  void Fail(uint32_t code, int32_t value, const std::string& text);
  void AllocateBuffer(int32_t size);

  // Pieces of a window at least this large skip the buffer when it does not hold them.
  static constexpr int32_t kDirectReadMin = 32 * 1024;

  uint8_t* FBuffer = nullptr;
  int32_t FBufferSize = 0;
  int32_t FFilled = 0;
  int64_t FBufferStart = 0;
  int64_t FValidFrom = 0;  // the buffer holds [FValidFrom, FBufferStart + FFilled) of the card
  int64_t FPosition = 0;
  int64_t FDirectEnd = -1;  // where the last direct read ended

public:
  // The reader of the card's bytes (taken from XCardReader when the stream is made).
  TXCardReader Reader;
};

// A read cache over a file, which it opens (mode: the platform's fmOpen*/fmShare* values) and
// owns. A file opened for reading only is registered as a card while the stream lives.
class TXBufFileStream : public TXCustomBufStream {
public:
  TXBufFileStream(const std::string& fileName, uint16_t mode, int32_t bufferSize);
  ~TXBufFileStream() override;
  const std::string& FileName() const { return FFileName; }
  int Handle() const;

protected:
  void Fill() override;
  bool ReadDirect(uint8_t* target, int32_t count) override;

private:
  std::string FFileName;
  bool FRegistered = false;
};

// ---- guarded reads ---------------------------------------------------------------------------
// A bad sector reads as zeros and the caller carries on; only codes that the thread has asked to
// escalate stop it. "Check" below: the thread's record checks its escalation set.

// False when offset is at or past the size; else seeks there (an exception gives false).
bool SeekInside(TStream& stream, int64_t offset);
// False when offset is at or past the size; else reads one byte there. An exception gives byte 0,
// a check, and true.
bool ReadByteAt(TStream& stream, int64_t offset, uint8_t& value);
bool ReadByte(TStream& stream, uint8_t& value);
// False when offset is at or past the size; else reads count bytes there. Bytes the stream does
// not give (its end) are zeros; an exception zero-fills all count bytes, checks, and gives true.
bool ReadAt(TStream& stream, void* buffer, int32_t count, int64_t offset);
// False when position + count passes the size; else as ReadAt at the current position.
bool ReadNext(TStream& stream, void* buffer, int32_t count);

}  // namespace XCore
