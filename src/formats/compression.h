// Zlib stream wrappers with percent progress, the one inflate loop with its output cap, and the
// block operations that write and read a possibly compressed, CRC-checked block at an offset of a
// stream. The tagged containers store their entries through them.
#pragma once

#include <cstdint>
#include <string>

#include "io/crc32.h"
#include "platform/stream.h"

namespace XCore {

class IXWorker;

using XPlatform::TSeekOrigin;
using XPlatform::TStream;

// The four-step level scale: none, fastest, default, best.
enum TXZCompressionLevel : int { zcNone = 0, zcFastest = 1, zcDefault = 2, zcMax = 3 };

// zlib level for a level of the four-step scale (anything above 3 counts as 3).
int ZLibLevel(int level);

// Reports a percentage to the worker's progress object (nothing without a worker).
void ReportWorkerPercent(IXWorker* worker, int percent);

// Percent = nearest(done * 100 / total), halves to the even neighbour; 0 for a total of 0.
int PercentOf(int64_t done, int64_t total);

// A zlib compressor (window bits 15, zlib wrapper) writing into the destination. Write-only.
// Destroying it (or Finish) completes the zlib stream.
class TXZCompressionStream : public TStream {
public:
  TXZCompressionStream(TStream& dest, int level = zcDefault);
  ~TXZCompressionStream() override;

  int32_t Read(void*, int32_t) override;  // raises EInvalidOperation
  int32_t Write(const void* buffer, int32_t count) override;
  int64_t Seek(int64_t offset, TSeekOrigin origin) override;  // only the position query works

  // Compresses count bytes, reporting percent of the input consumed to the worker.
  int64_t Write(const void* buffer, int64_t count, IXWorker* worker);
  // Compresses count bytes of the source from its position (count 0: the whole source from 0).
  int64_t CopyFrom(TStream& source, int64_t count, IXWorker* worker);
  // Completes the zlib stream (idempotent); afterwards Write fails.
  void Finish();
  int64_t TotalIn() const { return FTotalIn; }

private:
  void Deflate(const uint8_t* data, size_t size, int flush);
  // Runs write with percent progress of count input bytes going to worker.
  template <class F>
  void Reporting(IXWorker* worker, int64_t count, F&& write);
  TStream& FDest;
  struct Impl;
  Impl* FImpl;
  int64_t FTotalIn = 0;
  bool FFinished = false;
  // Progress of the running Write/CopyFrom call.
  IXWorker* FWorker = nullptr;
  int64_t FProgressBase = 0, FProgressTotal = 0;
  int FLastPercent = -1;
};

// A zlib decompressor reading from the source at its current position. Read-only.
class TXZDecompressionStream : public TStream {
public:
  explicit TXZDecompressionStream(TStream& source);
  ~TXZDecompressionStream() override;

  // Answers 0 at the end of the zlib stream; raises EReadError on corrupt data.
  int32_t Read(void* buffer, int32_t count) override;
  int32_t Write(const void*, int32_t) override;  // raises EInvalidOperation
  int64_t Seek(int64_t offset, TSeekOrigin origin) override;  // only the position query works

  int32_t Read(void* buffer, int32_t count, IXWorker* worker);
  // Reads 64 KiB chunks until a read answers 0 and writes them to dest; percent progress is the
  // compressed input consumed against total (the callers pass the compressed size). Answers the
  // number of bytes produced. Raises on corrupt data or when more than limit bytes come out
  // (limit < 0: no limit).
  int64_t CopyTo(TStream& dest, IXWorker* worker, int64_t total, int64_t limit = -1);
  // The inflate loop under CopyTo and every other reader of zlib data: reads of chunk bytes go to
  // dest until the zlib stream ends, with CopyTo's progress. Stops before a read that would take
  // the output past limit (< 0: no limit) and answers -1, dest keeping what came before; else the
  // bytes written. Raises on corrupt data.
  int64_t InflateTo(TStream& dest, int64_t limit, int32_t chunk = 64 * 1024, IXWorker* worker = nullptr,
                    int64_t total = 0);
  bool Finished() const { return FEnd; }
  int64_t TotalIn() const;
  int64_t TotalOut() const { return FTotalOut; }

private:
  TStream& FSource;
  struct Impl;
  Impl* FImpl;
  bool FEnd = false;
  int64_t FTotalOut = 0;
};

// A read-only window [start, start + size) of another stream (positions relative to start).
// Used to decompress exactly the stored bytes of a block.
class TXWindowReadStream : public TStream {
public:
  TXWindowReadStream(TStream& source, int64_t start, int64_t size) : FSource(source), FStart(start), FSize(size) {}
  int32_t Read(void* buffer, int32_t count) override;
  int32_t Write(const void*, int32_t) override { return 0; }
  int64_t Seek(int64_t offset, TSeekOrigin origin) override;
  int64_t GetSize() override { return FSize; }

private:
  TStream& FSource;
  int64_t FStart, FSize, FPos = 0;
};

// A string stream: a memory stream over an 8-bit string.
class TXStringStream : public XPlatform::TMemoryStream {
public:
  TXStringStream() = default;
  explicit TXStringStream(const std::string& s);
  std::string DataString() const { return std::string(Bytes().begin(), Bytes().end()); }
};

// --- block operations -------------------------------------------------------------------------

struct TXBlockResult {
  int64_t Offset = 0;  // where the block starts in the destination
  int64_t Size = 0;    // bytes stored
  uint32_t Crc = 0;    // CRC-32 of the uncompressed input (CRC variants)
};

// Writes a block at the destination's current position. Level 0 copies; any other level
// compresses, and the stored size is the growth of the destination. Count 0 stores nothing.
bool WriteBlock(TStream& dest, const void* buffer, int64_t count, int level, IXWorker* worker,
                TXBlockResult& result, bool raise = false);
bool WriteBlock(TStream& dest, TStream& source, int64_t start, int64_t count, int level, IXWorker* worker,
                TXBlockResult& result, bool raise = false);
// CRC variants: the CRC-32 of the input goes into result.Crc first.
bool WriteBlockCrc(TStream& dest, const void* buffer, int64_t count, int level, IXWorker* worker,
                   TXBlockResult& result, bool raise = false);
bool WriteBlockCrc(TStream& dest, TStream& source, int64_t start, int64_t count, int level, IXWorker* worker,
                   TXBlockResult& result, bool raise = false);

// Reads a block into dest (dest's position is set to 0 first). Stored bytes are checked against
// the source's size before anything is allocated. inflateLimit bounds the inflated size
// (< 0: none).
bool ReadBlock(TStream& source, int64_t offset, int64_t storedSize, bool compressed, IXWorker* worker,
               TStream& dest, bool raise = false, int64_t inflateLimit = -1);
// Checked variant: compares the CRC-32 of dest's whole content with crc (error 41).
bool ReadBlockCrc(TStream& source, int64_t offset, int64_t storedSize, bool compressed, uint32_t crc,
                  IXWorker* worker, TStream& dest, bool raise = false, int64_t inflateLimit = -1);
bool ReadBlockString(TStream& source, int64_t offset, int64_t storedSize, bool compressed, IXWorker* worker,
                     std::string& result, bool raise = false, int64_t inflateLimit = -1);

// Convenience: compress / decompress whole byte strings (zlib format, window 15).
std::string ZCompress(const std::string& data, int level = zcDefault);
// Answers false on corrupt data; out then holds what was decoded.
bool ZDecompress(const std::string& data, std::string& out, int64_t limit = -1);

}  // namespace XCore
