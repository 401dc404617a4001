// The abstract stream every stream class of the system derives from, with the three concrete
// streams the rest of the code needs: a file (descriptor) stream, a memory stream and a
// read-only view of caller-owned bytes. Offsets and sizes are signed 64-bit byte counts.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace XPlatform {

enum class TSeekOrigin { soBeginning = 0, soCurrent = 1, soEnd = 2 };

// Exceptions of the stream layer. Messages are plain English texts.
class EStreamError : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};
class EReadError : public EStreamError {
public:
  EReadError() : EStreamError("Stream read error") {}
  using EStreamError::EStreamError;
};
class EWriteError : public EStreamError {
public:
  EWriteError() : EStreamError("Stream write error") {}
  using EStreamError::EStreamError;
};
class EFOpenError : public EStreamError {
public:
  EFOpenError(const std::string& msg, int err) : EStreamError(msg), ErrorCode(err) {}
  int ErrorCode;  // errno of the failed open
};
class EFCreateError : public EStreamError {
public:
  EFCreateError(const std::string& msg, int err) : EStreamError(msg), ErrorCode(err) {}
  int ErrorCode;
};
class EInvalidOperation : public std::logic_error {
public:
  using std::logic_error::logic_error;
};

class TStream {
public:
  virtual ~TStream() = default;
  TStream() = default;
  TStream(const TStream&) = delete;
  TStream& operator=(const TStream&) = delete;

  // Answer the number of bytes moved; 0 at the end. -1 is never answered by well-behaved streams
  // but wrappers treat it as 0.
  virtual int32_t Read(void* buffer, int32_t count) = 0;
  virtual int32_t Write(const void* buffer, int32_t count) = 0;
  virtual int64_t Seek(int64_t offset, TSeekOrigin origin) = 0;
  virtual int64_t GetSize();
  virtual void SetSize(int64_t newSize);

  int64_t GetPosition() { return Seek(0, TSeekOrigin::soCurrent); }
  void SetPosition(int64_t pos) { Seek(pos, TSeekOrigin::soBeginning); }

  // Whole-or-exception forms.
  void ReadBuffer(void* buffer, int64_t count);
  void WriteBuffer(const void* buffer, int64_t count);
  // Copies count bytes from source's current position; count 0 copies the whole source from 0.
  int64_t CopyFrom(TStream& source, int64_t count);
};

// A stream over a POSIX file descriptor.
class THandleStream : public TStream {
public:
  explicit THandleStream(int fd) : FHandle(fd) {}
  int32_t Read(void* buffer, int32_t count) override;
  int32_t Write(const void* buffer, int32_t count) override;
  int64_t Seek(int64_t offset, TSeekOrigin origin) override;
  void SetSize(int64_t newSize) override;
  int Handle() const { return FHandle; }

protected:
  int FHandle = -1;
  int64_t FPos = 0;  // reads use pread/pwrite at this position, so the descriptor may be shared
};

// File open modes: the access in the low nibble, sharing in the next, create as a mode of its own.
enum : uint16_t {
  fmOpenRead = 0x0000,
  fmOpenWrite = 0x0001,
  fmOpenReadWrite = 0x0002,
  fmShareExclusive = 0x0010,
  fmShareDenyWrite = 0x0020,
  fmShareDenyNone = 0x0040,
  fmCreate = 0xFF00,
};

class TFileStream : public THandleStream {
public:
  // Raises EFOpenError / EFCreateError with errno on failure. fmCreate creates a new file (EEXIST
  // when the name is taken, also by a link).
  // A read-only open never passes O_WRONLY/O_RDWR, so a card image opened for reading cannot be
  // changed through this object.
  TFileStream(const std::string& fileName, uint16_t mode);
  ~TFileStream() override;
  const std::string& FileName() const { return FFileName; }

private:
  std::string FFileName;
};

class TMemoryStream : public TStream {
public:
  int32_t Read(void* buffer, int32_t count) override;
  int32_t Write(const void* buffer, int32_t count) override;
  int64_t Seek(int64_t offset, TSeekOrigin origin) override;
  int64_t GetSize() override { return static_cast<int64_t>(FData.size()); }
  void SetSize(int64_t newSize) override;
  void Clear() { FData.clear(); FPos = 0; }
  uint8_t* Memory() { return FData.data(); }
  const std::vector<uint8_t>& Bytes() const { return FData; }
  std::vector<uint8_t>& Bytes() { return FData; }
  void LoadFromFile(const std::string& fileName);
  // A new file only (EFCreateError when the name is taken): written under a temporary name and
  // published whole, without following or replacing anything.
  void SaveToFile(const std::string& fileName);

private:
  std::vector<uint8_t> FData;
  int64_t FPos = 0;
};

// Read-only view of bytes owned by someone else (embedded data, fuzz inputs).
class TBytesStream : public TStream {
public:
  TBytesStream(const void* data, size_t size) : FData(static_cast<const uint8_t*>(data)), FSize(static_cast<int64_t>(size)) {}
  int32_t Read(void* buffer, int32_t count) override;
  int32_t Write(const void*, int32_t) override { return 0; }
  int64_t Seek(int64_t offset, TSeekOrigin origin) override;
  int64_t GetSize() override { return FSize; }

private:
  const uint8_t* FData;
  int64_t FSize;
  int64_t FPos = 0;
};

}  // namespace XPlatform
