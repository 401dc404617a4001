/*
 * Implements the stream layer: TStream builds whole-buffer reads, writes and copies out of the
 * virtual Read, Write and Seek that each subclass supplies. THandleStream keeps its own position
 * and reads and writes at it, so the descriptor's offset never matters. TFileStream opens or
 * creates the descriptor it wraps and closes it on destruction. TMemoryStream keeps its bytes in a
 * growable vector and saves them through SaveNewFile, while TBytesStream reads a fixed span that
 * the caller owns.
 */
#include "platform/stream.h"
#include "platform/replaced_files.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace XPlatform {

// Finds the size by seeking to the end and back, so the position is left where it was; the memory
// and byte streams override it with their known size.
int64_t TStream::GetSize() {
  int64_t pos = Seek(0, TSeekOrigin::soCurrent);
  int64_t size = Seek(0, TSeekOrigin::soEnd);
  Seek(pos, TSeekOrigin::soBeginning);
  return size;
}

// Fixed-size streams keep this default, which ignores the request.
void TStream::SetSize(int64_t) {}

// Each Read asks for at most 1 GiB so the count fits int32_t, so a 3 GiB request takes at least
// three calls. A short read just loops, while 0 or -1 before count is met throws EReadError.
void TStream::ReadBuffer(void* buffer, int64_t count) {
  auto* p = static_cast<uint8_t*>(buffer);
  while (count > 0) {
    int32_t chunk = static_cast<int32_t>(std::min<int64_t>(count, 1 << 30));
    int32_t got = Read(p, chunk);
    if (got <= 0) throw EReadError();
    p += got;
    count -= got;
  }
}

// Same loop as ReadBuffer: a Write that moves nothing (0 or -1) throws EWriteError instead of
// spinning.
void TStream::WriteBuffer(const void* buffer, int64_t count) {
  auto* p = static_cast<const uint8_t*>(buffer);
  while (count > 0) {
    int32_t chunk = static_cast<int32_t>(std::min<int64_t>(count, 1 << 30));
    int32_t put = Write(p, chunk);
    if (put <= 0) throw EWriteError();
    p += put;
    count -= put;
  }
}

int64_t TStream::CopyFrom(TStream& source, int64_t count) {
  if (count == 0) {
    source.SetPosition(0);
    count = source.GetSize();
  }
  const int64_t total = count;
  // The buffer holds at most 1 MiB: copying 5 MiB takes five passes, while copying 10 bytes
  // allocates 10. The max with 1 keeps the size above zero.
  std::vector<uint8_t> buf(static_cast<size_t>(std::min<int64_t>(std::max<int64_t>(count, 1), 1 << 20)));
  while (count > 0) {
    int32_t n = static_cast<int32_t>(std::min<int64_t>(count, static_cast<int64_t>(buf.size())));
    source.ReadBuffer(buf.data(), n);
    WriteBuffer(buf.data(), n);
    count -= n;
  }
  return total;
}

// ---------------------------------------------------------------------------------------------

int32_t THandleStream::Read(void* buffer, int32_t count) {
  if (count <= 0 || FHandle < 0) return 0;
  for (;;) {
    // pread leaves the descriptor's own offset alone; an interrupted call is retried, and other
    // errors answer -1 with errno set.
    ssize_t n = ::pread(FHandle, buffer, static_cast<size_t>(count), FPos);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return -1;
    FPos += n;
    return static_cast<int32_t>(n);
  }
}

int32_t THandleStream::Write(const void* buffer, int32_t count) {
  if (count <= 0 || FHandle < 0) return 0;
  for (;;) {
    ssize_t n = ::pwrite(FHandle, buffer, static_cast<size_t>(count), FPos);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return -1;
    FPos += n;
    return static_cast<int32_t>(n);
  }
}

int64_t THandleStream::Seek(int64_t offset, TSeekOrigin origin) {
  int64_t base = 0;
  switch (origin) {
    case TSeekOrigin::soBeginning: base = 0; break;
    case TSeekOrigin::soCurrent: base = FPos; break;
    case TSeekOrigin::soEnd: {
      struct stat st {};
      if (::fstat(FHandle, &st) != 0) return -1;
      base = st.st_size;
      // For a block device st_size is not its length, so the end is taken from lseek instead.
      if (S_ISBLK(st.st_mode)) {
        off_t end = ::lseek(FHandle, 0, SEEK_END);
        if (end >= 0) base = end;
      }
      break;
    }
  }
  int64_t np = base + offset;
  // A target before 0 answers -1 and keeps the old position; positions past the end are accepted.
  if (np < 0) return -1;
  FPos = np;
  return FPos;
}

void THandleStream::SetSize(int64_t newSize) {
  if (::ftruncate(FHandle, newSize) != 0) throw EStreamError(std::string("Cannot set the stream size: ") + std::strerror(errno));
  // The position is pulled back when the file is cut below it.
  if (FPos > newSize) FPos = newSize;
}

TFileStream::TFileStream(const std::string& fileName, uint16_t mode) : THandleStream(-1), FFileName(fileName) {
  // Any mode with the whole high byte set means create, whatever sharing bits are ORed into the
  // low byte.
  if (mode == fmCreate || (mode & 0xFF00) == 0xFF00) {
    // A new file only: never truncates what is there, never writes through a link.
    FHandle = ::open(fileName.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (FHandle < 0) {
      int e = errno;
      throw EFCreateError("Cannot create file \"" + fileName + "\". " + std::strerror(e), e);
    }
    return;
  }
  int access = mode & 0x0F;
  int flags = O_CLOEXEC | (access == fmOpenWrite ? O_WRONLY : access == fmOpenReadWrite ? O_RDWR : O_RDONLY);
  // Non-blocking until the type is known: opening a FIFO would otherwise wait for its other end.
  FHandle = ::open(fileName.c_str(), flags | O_NONBLOCK | O_NOCTTY);
  if (FHandle < 0) {
    int e = errno;
    if (e == ENXIO) e = ESPIPE;  // a FIFO opened for writing without a reader
    throw EFOpenError("Cannot open file \"" + fileName + "\". " + std::strerror(e), e);
  }
  struct stat st {};
  int bad = 0;
  // Directories, FIFOs and sockets are refused after opening; only then is O_NONBLOCK cleared, so
  // later reads block normally.
  if (::fstat(FHandle, &st) != 0)
    bad = errno;
  else if (S_ISDIR(st.st_mode))
    bad = EISDIR;
  else if (S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode))
    bad = ESPIPE;  // a file stream seeks
  else if (::fcntl(FHandle, F_SETFL, ::fcntl(FHandle, F_GETFL) & ~O_NONBLOCK) != 0)
    bad = errno;
  if (bad != 0) {
    ::close(FHandle);
    FHandle = -1;
    throw EFOpenError("Cannot open file \"" + fileName + "\". " + std::strerror(bad), bad);
  }
  // Sharing modes are advisory locks between our own processes.
  int share = mode & 0xF0;
  // fmOpenRead | fmShareExclusive takes a shared lock, so two readers can hold it together, while
  // write access with fmShareExclusive takes an exclusive one. fmShareDenyNone takes no lock, and
  // LOCK_NB makes a lock that another process holds refuse the open at once instead of waiting.
  if (share == fmShareExclusive || share == fmShareDenyWrite) {
    int op = (share == fmShareExclusive && access != fmOpenRead ? LOCK_EX : LOCK_SH) | LOCK_NB;
    if (::flock(FHandle, op) != 0 && errno == EWOULDBLOCK) {
      ::close(FHandle);
      FHandle = -1;
      throw EFOpenError("Cannot open file \"" + fileName + "\". The file is in use by another process.", EWOULDBLOCK);
    }
  }
}

TFileStream::~TFileStream() {
  if (FHandle >= 0) ::close(FHandle);
}

// ---------------------------------------------------------------------------------------------

int32_t TMemoryStream::Read(void* buffer, int32_t count) {
  // Reads at most what lies between the position and the end; at or past the end it answers 0.
  if (count <= 0 || FPos >= GetSize()) return 0;
  int64_t n = std::min<int64_t>(count, GetSize() - FPos);
  std::memcpy(buffer, FData.data() + FPos, static_cast<size_t>(n));
  FPos += n;
  return static_cast<int32_t>(n);
}

int32_t TMemoryStream::Write(const void* buffer, int32_t count) {
  if (count <= 0 || FPos < 0) return 0;
  int64_t end = FPos + count;
  // Writing past the end grows the vector, and resize zero-fills any gap: writing 2 bytes at
  // position 10 into 4 bytes makes 12 bytes, with bytes 4 to 9 zero.
  if (end > GetSize()) FData.resize(static_cast<size_t>(end));
  std::memcpy(FData.data() + FPos, buffer, static_cast<size_t>(count));
  FPos = end;
  return count;
}

int64_t TMemoryStream::Seek(int64_t offset, TSeekOrigin origin) {
  int64_t base = origin == TSeekOrigin::soBeginning ? 0 : origin == TSeekOrigin::soCurrent ? FPos : GetSize();
  // Seeks clamp at 0 instead of failing, and positions past the end are kept for a later Write.
  FPos = std::max<int64_t>(0, base + offset);
  return FPos;
}

void TMemoryStream::SetSize(int64_t newSize) {
  // A negative size empties the stream.
  FData.resize(static_cast<size_t>(std::max<int64_t>(0, newSize)));
  if (FPos > newSize) FPos = std::max<int64_t>(0, newSize);
}

void TMemoryStream::LoadFromFile(const std::string& fileName) {
  // fmShareDenyWrite takes a shared lock, so a file that one of our processes holds exclusively
  // refuses the load.
  TFileStream f(fileName, fmOpenRead | fmShareDenyWrite);
  int64_t size = f.GetSize();
  FData.resize(static_cast<size_t>(size));
  FPos = 0;
  if (size > 0) f.ReadBuffer(FData.data(), size);
}

void TMemoryStream::SaveToFile(const std::string& fileName) {
  const bool ok = SaveNewFile(
      fileName,
      [this](TStream& f) {
        // An empty vector's data() may be null, so an empty stream writes nothing and an empty
        // file is published.
        if (!FData.empty()) f.WriteBuffer(FData.data(), GetSize());
        return true;
      },
      0644);
  if (!ok) {
    // errno is copied at once, so the message and ErrorCode both carry SaveNewFile's failure.
    const int e = errno;
    throw EFCreateError("Cannot create file \"" + fileName + "\". " + std::strerror(e), e);
  }
}

int32_t TBytesStream::Read(void* buffer, int32_t count) {
  if (count <= 0 || FPos >= FSize) return 0;
  int64_t n = std::min<int64_t>(count, FSize - FPos);
  std::memcpy(buffer, FData + FPos, static_cast<size_t>(n));
  FPos += n;
  return static_cast<int32_t>(n);
}

// Seeks clamp at 0; Write always answers 0, so the viewed bytes are never changed.
int64_t TBytesStream::Seek(int64_t offset, TSeekOrigin origin) {
  int64_t base = origin == TSeekOrigin::soBeginning ? 0 : origin == TSeekOrigin::soCurrent ? FPos : FSize;
  FPos = std::max<int64_t>(0, base + offset);
  return FPos;
}

}  // namespace XPlatform
