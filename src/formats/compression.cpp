/*
 * Wraps zlib in a write-only compression stream and a read-only decompression stream and uses them
 * for block storage. A block is written at the destination's current position, raw or compressed,
 * optionally with a CRC of the uncompressed bytes, and is read back through a window over its
 * stored bytes. Progress goes to an IXWorker as whole percents: on uncompressed input when
 * writing, and on compressed input consumed when reading. Exceptions other than EXError become
 * errWriteFailed or errReadFailed records. ZCompress and ZDecompress apply the same streams to
 * strings.
 */
#include "formats/compression.h"

#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "core/error_records.h"
#include "formats/worker_glue.h"

namespace XCore {

using XPlatform::EInvalidOperation;
using XPlatform::EReadError;
using XPlatform::EWriteError;

namespace {
constexpr int32_t kChunk = 64 * 1024;
}

int ZLibLevel(int level) {
  switch (level) {
    case zcNone: return Z_NO_COMPRESSION;
    case zcFastest: return Z_BEST_SPEED;
    case zcDefault: return Z_DEFAULT_COMPRESSION;
    // Levels other than the three named ones map to best compression if non-negative and to the
    // zlib default if negative.
    default: return level < 0 ? Z_DEFAULT_COMPRESSION : Z_BEST_COMPRESSION;
  }
}

int PercentOf(int64_t done, int64_t total) {
  if (total <= 0) return 0;
  double p = static_cast<double>(done) * 100.0 / static_cast<double>(total);
  // For example, 1 of 8 is 12.5 and rounds to 12, and 3 of 8 is 37.5 and rounds to 38; the result
  // is then clamped to 0..100.
  long r = std::lrint(p);  // default rounding mode: halves to even
  return static_cast<int>(std::clamp<long>(r, 0, 100));
}

void ReportWorkerPercent(IXWorker* worker, int percent) {
  if (worker) WorkerSetPercent(worker, percent);
}

// --- compression --------------------------------------------------------------------------------

struct TXZCompressionStream::Impl {
  // Zero-initialised so that zalloc, zfree and opaque are null and zlib uses its own allocators.
  z_stream Z{};
  std::vector<uint8_t> Out = std::vector<uint8_t>(kChunk);
};

TXZCompressionStream::TXZCompressionStream(TStream& dest, int level) : FDest(dest), FImpl(new Impl) {
  // Window bits 15 selects the zlib format with header and Adler-32 trailer; 8 is the memory
  // level.
  if (deflateInit2(&FImpl->Z, ZLibLevel(level), Z_DEFLATED, 15, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
    // A constructor that throws skips the destructor, so the state is freed here.
    delete FImpl;
    FImpl = nullptr;
    throw EWriteError("zlib: cannot start the compressor");
  }
}

TXZCompressionStream::~TXZCompressionStream() {
  // Writes the trailer if the caller did not call Finish; exceptions are swallowed because a
  // destructor must not throw, so only an explicit Finish reports them.
  try {
    Finish();
  } catch (...) {
  }
  if (FImpl) deflateEnd(&FImpl->Z);
  delete FImpl;
}

void TXZCompressionStream::Deflate(const uint8_t* data, size_t size, int flush) {
  z_stream& z = FImpl->Z;
  z.next_in = const_cast<Bytef*>(data);
  z.avail_in = static_cast<uInt>(size);
  for (;;) {
    // Each pass offers the whole output buffer again and writes out whatever deflate produced.
    z.next_out = FImpl->Out.data();
    z.avail_out = static_cast<uInt>(FImpl->Out.size());
    int rc = deflate(&z, flush);
    if (rc == Z_STREAM_ERROR) throw EWriteError("zlib: compression failed");
    size_t have = FImpl->Out.size() - z.avail_out;
    if (have) FDest.WriteBuffer(FImpl->Out.data(), static_cast<int64_t>(have));
    // Z_FINISH is repeated until Z_STREAM_END, because the remaining output may need several
    // buffers.
    if (flush == Z_FINISH) {
      if (rc == Z_STREAM_END) break;
      continue;
    }
    // A full output buffer means deflate may hold more output, so the loop stops only when all
    // input is used and space was left over.
    if (z.avail_in == 0 && z.avail_out != 0) break;
  }
}

int32_t TXZCompressionStream::Read(void*, int32_t) { throw EInvalidOperation("Invalid stream operation"); }

int32_t TXZCompressionStream::Write(const void* buffer, int32_t count) {
  if (count <= 0) return 0;
  if (FFinished) throw EWriteError();
  const auto* p = static_cast<const uint8_t*>(buffer);
  // Feed in slices so that the progress can follow the input.
  int32_t left = count;
  while (left > 0) {
    int32_t n = std::min(left, kChunk);
    Deflate(p, static_cast<size_t>(n), Z_NO_FLUSH);
    p += n;
    left -= n;
    // For example, with FProgressTotal 200000 and FProgressBase 0, slices of 65536 report 33, 66
    // and 98, and the last 3392 bytes report 100.
    FTotalIn += n;
    if (FWorker && FProgressTotal > 0) {
      int pc = PercentOf(FTotalIn - FProgressBase, FProgressTotal);
      if (pc != FLastPercent) {
        FLastPercent = pc;
        ReportWorkerPercent(FWorker, pc);
      }
    }
  }
  return count;
}

int64_t TXZCompressionStream::Seek(int64_t offset, TSeekOrigin origin) {
  // Only the position query is served, answering with the uncompressed bytes taken in so far; any
  // other seek throws.
  if (offset == 0 && origin == TSeekOrigin::soCurrent) return FTotalIn;
  throw EInvalidOperation("Invalid stream operation");
}

template <class F>
void TXZCompressionStream::Reporting(IXWorker* worker, int64_t count, F&& write) {
  FWorker = worker;
  FProgressBase = FTotalIn;
  FProgressTotal = count;
  // -1 never equals a percent, so the first slice always reports.
  FLastPercent = -1;
  struct Reset {
    IXWorker*& Worker;
    ~Reset() { Worker = nullptr; }
  } reset{FWorker};
  write();
}

int64_t TXZCompressionStream::Write(const void* buffer, int64_t count, IXWorker* worker) {
  if (count <= 0) return 0;
  Reporting(worker, count, [&] { WriteBuffer(buffer, count); });
  return count;
}

int64_t TXZCompressionStream::CopyFrom(TStream& source, int64_t count, IXWorker* worker) {
  // A count of 0 means the whole source from its start.
  if (count == 0) {
    source.SetPosition(0);
    count = source.GetSize();
  }
  if (count <= 0) return 0;
  Reporting(worker, count, [&] {
    std::vector<uint8_t> buf(static_cast<size_t>(std::min<int64_t>(count, kChunk)));
    for (int64_t left = count; left > 0;) {
      int32_t n = static_cast<int32_t>(std::min<int64_t>(left, static_cast<int64_t>(buf.size())));
      source.ReadBuffer(buf.data(), n);
      WriteBuffer(buf.data(), n);
      left -= n;
    }
  });
  return count;
}

void TXZCompressionStream::Finish() {
  if (FFinished || !FImpl) return;
  // Set before deflating, so a Finish that throws is not retried by the destructor, and later
  // Writes throw EWriteError.
  FFinished = true;
  Deflate(nullptr, 0, Z_FINISH);
}

// --- decompression ------------------------------------------------------------------------------

struct TXZDecompressionStream::Impl {
  z_stream Z{};
  std::vector<uint8_t> In = std::vector<uint8_t>(kChunk);
};

TXZDecompressionStream::TXZDecompressionStream(TStream& source) : FSource(source), FImpl(new Impl) {
  // Window bits 15 accepts only zlib-format input, not raw deflate or gzip.
  if (inflateInit2(&FImpl->Z, 15) != Z_OK) {
    delete FImpl;
    FImpl = nullptr;
    throw EReadError("zlib: cannot start the decompressor");
  }
}

TXZDecompressionStream::~TXZDecompressionStream() {
  if (FImpl) inflateEnd(&FImpl->Z);
  delete FImpl;
}

int64_t TXZDecompressionStream::TotalIn() const { return FImpl ? static_cast<int64_t>(FImpl->Z.total_in) : 0; }

int32_t TXZDecompressionStream::Read(void* buffer, int32_t count) {
  if (count <= 0 || FEnd) return 0;
  z_stream& z = FImpl->Z;
  z.next_out = static_cast<Bytef*>(buffer);
  z.avail_out = static_cast<uInt>(count);
  while (z.avail_out > 0) {
    if (z.avail_in == 0) {
      // Input is refilled only once zlib has used all of it; bytes after the end of the zlib
      // stream can stay in this buffer unread.
      int32_t got = FSource.Read(FImpl->In.data(), static_cast<int32_t>(FImpl->In.size()));
      if (got <= 0) {
        // The input ended before the zlib stream did.
        if (z.avail_out != static_cast<uInt>(count)) break;
        throw EReadError("zlib: unexpected end of compressed data");
      }
      z.next_in = FImpl->In.data();
      z.avail_in = static_cast<uInt>(got);
    }
    int rc = inflate(&z, Z_NO_FLUSH);
    if (rc == Z_STREAM_END) {
      // After the stream's end, every further Read returns 0.
      FEnd = true;
      break;
    }
    if (rc == Z_BUF_ERROR) {
      // No progress with empty input only means more input is needed, so the loop goes back to
      // refill.
      if (z.avail_in == 0) continue;
      break;
    }
    // Any other zlib code, such as corrupt data or a needed dictionary, raises EReadError.
    if (rc != Z_OK) throw EReadError("zlib: corrupt compressed data");
  }
  int32_t produced = count - static_cast<int32_t>(z.avail_out);
  FTotalOut += produced;
  return produced;
}

int32_t TXZDecompressionStream::Write(const void*, int32_t) { throw EInvalidOperation("Invalid stream operation"); }

int64_t TXZDecompressionStream::Seek(int64_t offset, TSeekOrigin origin) {
  if (offset == 0 && origin == TSeekOrigin::soCurrent) return FTotalOut;
  throw EInvalidOperation("Invalid stream operation");
}

int32_t TXZDecompressionStream::Read(void* buffer, int32_t count, IXWorker* worker) {
  int32_t n = Read(buffer, count);
  (void)worker;
  return n;
}

int64_t TXZDecompressionStream::CopyTo(TStream& dest, IXWorker* worker, int64_t total, int64_t limit) {
  const int64_t produced = InflateTo(dest, limit, kChunk, worker, total);
  if (produced < 0) throw EReadError("zlib: inflated data exceeds its limit");
  return produced;
}

int64_t TXZDecompressionStream::InflateTo(TStream& dest, int64_t limit, int32_t chunk, IXWorker* worker,
                                          int64_t total) {
  std::vector<uint8_t> buf(static_cast<size_t>(std::max(chunk, 0)));
  int64_t produced = 0;
  int last = -1;
  for (;;) {
    const int32_t n = Read(buf.data(), chunk);
    if (n <= 0) break;
    // A negative limit means no limit. The check comes before writing, so dest never receives more
    // than limit bytes, and a chunk that would cross it is dropped whole.
    if (limit >= 0 && produced + n > limit) return -1;
    dest.WriteBuffer(buf.data(), n);
    produced += n;
    if (worker && total > 0) {
      // Percent of compressed bytes consumed against total, which ReadBlock passes as the stored
      // size; for example, 500 of 1000 consumed reports 50.
      const int pc = PercentOf(std::min<int64_t>(TotalIn(), total), total);
      if (pc != last) {
        last = pc;
        ReportWorkerPercent(worker, pc);
      }
    }
  }
  // Makes the worker end at 100 even when nothing was inflated or total was 0.
  if (worker && last != 100) ReportWorkerPercent(worker, 100);
  return produced;
}

// --- window and string streams -------------------------------------------------------------------

int32_t TXWindowReadStream::Read(void* buffer, int32_t count) {
  if (count <= 0 || FPos >= FSize) return 0;
  int32_t n = static_cast<int32_t>(std::min<int64_t>(count, FSize - FPos));
  // Reseeks the source on every read, so anything that moves the shared source between reads does
  // not shift the window.
  FSource.SetPosition(FStart + FPos);
  int32_t got = FSource.Read(buffer, n);
  if (got <= 0) return 0;
  FPos += got;
  return got;
}

int64_t TXWindowReadStream::Seek(int64_t offset, TSeekOrigin origin) {
  // Clamped to the window: with FSize 100, Seek(150, soBeginning) gives 100, and Seek(-5,
  // soCurrent) at position 3 gives 0.
  int64_t base = origin == TSeekOrigin::soBeginning ? 0 : origin == TSeekOrigin::soCurrent ? FPos : FSize;
  FPos = std::clamp<int64_t>(base + offset, 0, FSize);
  return FPos;
}

TXStringStream::TXStringStream(const std::string& s) {
  if (!s.empty()) Write(s.data(), static_cast<int32_t>(s.size()));
  // Rewound so the written text can be read from the start.
  SetPosition(0);
}

// --- block operations -------------------------------------------------------------------------------

namespace {

bool WriteBlockImpl(TStream& dest, TStream* source, const void* buffer, int64_t start, int64_t count, int level,
                    IXWorker* worker, TXBlockResult& r, bool raise) {
  // Offset is the destination position before writing, so the block is recorded where it starts; a
  // count of 0 or less records an empty block there.
  r.Offset = dest.GetPosition();
  r.Size = 0;
  if (count <= 0) return true;
  try {
    if (level == zcNone) {
      if (source) {
        source->SetPosition(start);
        dest.CopyFrom(*source, count);
      } else {
        dest.WriteBuffer(buffer, count);
      }
      r.Size = count;
    } else {
      {
        // The inner scope ends the compressor, writing its trailer and freeing zlib, before Size
        // is measured as the bytes added to dest.
        TXZCompressionStream z(dest, level);
        if (source) {
          source->SetPosition(start);
          z.CopyFrom(*source, count, worker);
        } else {
          z.Write(buffer, count, worker);
        }
        // Called explicitly so its errors reach the catch below instead of being swallowed by the
        // destructor.
        z.Finish();
      }
      r.Size = dest.GetPosition() - r.Offset;
    }
    return true;
  } catch (const EXError&) {
    // Library errors pass through unchanged; any other exception becomes errWriteFailed, handed to
    // XSetError with raise.
    throw;
  } catch (...) {
    XSetError(errWriteFailed, 0, {}, raise);
    return false;
  }
}

}  // namespace

bool WriteBlock(TStream& dest, const void* buffer, int64_t count, int level, IXWorker* worker, TXBlockResult& result,
                bool raise) {
  return WriteBlockImpl(dest, nullptr, buffer, 0, count, level, worker, result, raise);
}

bool WriteBlock(TStream& dest, TStream& source, int64_t start, int64_t count, int level, IXWorker* worker,
                TXBlockResult& result, bool raise) {
  return WriteBlockImpl(dest, &source, nullptr, start, count, level, worker, result, raise);
}

bool WriteBlockCrc(TStream& dest, const void* buffer, int64_t count, int level, IXWorker* worker,
                   TXBlockResult& result, bool raise) {
  // The CRC covers the uncompressed input, whatever the level.
  result.Crc = count > 0 ? CrcOfBuffer(buffer, count) : 0;
  return WriteBlock(dest, buffer, count, level, worker, result, raise);
}

bool WriteBlockCrc(TStream& dest, TStream& source, int64_t start, int64_t count, int level, IXWorker* worker,
                   TXBlockResult& result, bool raise) {
  result.Crc = 0;
  // WriteBlockImpl seeks the source back to start, so the position CrcOfStream leaves does not
  // matter.
  if (count > 0 && !CrcOfStream(source, start, count, result.Crc, raise)) return false;
  return WriteBlock(dest, source, start, count, level, worker, result, raise);
}

bool ReadBlock(TStream& source, int64_t offset, int64_t storedSize, bool compressed, IXWorker* worker, TStream& dest,
               bool raise, int64_t inflateLimit) {
  try {
    dest.SetPosition(0);
    if (storedSize == 0) return true;
    // Written as storedSize > size - offset so that no sum can overflow; with size 1000, offset
    // 900 and storedSize 200, 200 > 100 fails.
    if (storedSize < 0 || offset < 0 || offset > source.GetSize() || storedSize > source.GetSize() - offset) {
      XSetError(errReadFailed, 0, {}, raise);
      return false;
    }
    if (!compressed) {
      source.SetPosition(offset);
      dest.CopyFrom(source, storedSize);
    } else {
      // The window limits the decompressor to the stored bytes, so it cannot read into whatever
      // follows the block.
      TXWindowReadStream window(source, offset, storedSize);
      TXZDecompressionStream z(window);
      z.CopyTo(dest, worker, storedSize, inflateLimit);
    }
    return true;
  } catch (const EXError&) {
    throw;
  } catch (...) {
    XSetError(errReadFailed, 0, {}, raise);
    return false;
  }
}

bool ReadBlockCrc(TStream& source, int64_t offset, int64_t storedSize, bool compressed, uint32_t crc,
                  IXWorker* worker, TStream& dest, bool raise, int64_t inflateLimit) {
  // The CRC is checked only after a successful read, over all of dest.
  return ReadBlock(source, offset, storedSize, compressed, worker, dest, raise, inflateLimit) &&
         CheckCrcOfWholeStream(dest, crc, raise);
}

bool ReadBlockString(TStream& source, int64_t offset, int64_t storedSize, bool compressed, IXWorker* worker,
                     std::string& result, bool raise, int64_t inflateLimit) {
  result.clear();
  // A stored size of 0 gives an empty string without touching either stream.
  if (storedSize == 0) return true;
  TXStringStream s;
  if (!ReadBlock(source, offset, storedSize, compressed, worker, s, raise, inflateLimit)) return false;
  result = s.DataString();
  return true;
}

std::string ZCompress(const std::string& data, int level) {
  TXStringStream out;
  {
    // The scope ends the compressor before DataString is taken, and Finish inside it lets
    // compression errors propagate.
    TXZCompressionStream z(out, level);
    if (!data.empty()) z.WriteBuffer(data.data(), static_cast<int64_t>(data.size()));
    z.Finish();
  }
  return out.DataString();
}

bool ZDecompress(const std::string& data, std::string& out, int64_t limit) {
  out.clear();
  XPlatform::TBytesStream in(data.data(), data.size());
  TXStringStream dst;
  bool ok = false;
  try {
    TXZDecompressionStream z(in);
    // Succeeds only if InflateTo kept the limit and Finished returns true.
    ok = z.InflateTo(dst, limit) >= 0 && z.Finished();
  } catch (...) {
    ok = false;
  }
  // out receives whatever was inflated, even when decompression failed.
  out = dst.DataString();
  return ok;
}

}  // namespace XCore
