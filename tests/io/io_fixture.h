// Helpers of the card-access tests: a temporary folder, pattern files, and a card reader that
// counts calls and injects failures.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "core/error_records.h"
#include "io/stream_source.h"

namespace iotest {

// The byte at offset i of every pattern file: varies with the offset and repeats rarely.
inline uint8_t PatternByte(int64_t i) { return static_cast<uint8_t>((i * 7 + i / 251 + i / 65521) & 0xFF); }

inline std::vector<uint8_t> PatternBytes(int64_t size) {
  std::vector<uint8_t> v(static_cast<size_t>(size));
  for (int64_t i = 0; i < size; ++i) v[static_cast<size_t>(i)] = PatternByte(i);
  return v;
}

class TempDir {
public:
  TempDir() {
    static std::atomic<int> counter{0};
    Path = std::filesystem::temp_directory_path() /
           ("qu_io_" + std::to_string(::getpid()) + "_" + std::to_string(counter++));
    std::filesystem::create_directories(Path);
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(Path, ec);
  }
  std::string operator/(const std::string& name) const { return (Path / name).string(); }
  std::filesystem::path Path;
};

inline void WriteFile(const std::string& name, const std::vector<uint8_t>& bytes) {
  std::ofstream out(name, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// A file named name in dir holding size pattern bytes; answers its path.
inline std::string PatternFile(const TempDir& dir, const std::string& name, int64_t size) {
  const std::string path = dir / name;
  WriteFile(path, PatternBytes(size));
  return path;
}

inline std::vector<uint8_t> ReadFile(const std::string& name) {
  std::ifstream in(name, std::ios::binary | std::ios::ate);
  std::vector<uint8_t> bytes(in ? static_cast<size_t>(in.tellg()) : 0);
  in.seekg(0);
  in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return bytes;
}

// A card reader over pread that records every call and fails where it is told to.
struct FaultyReader {
  struct State {
    std::atomic<int> Calls{0};
    std::vector<int64_t> Offsets;
    int64_t EioAt = -1;        // a read covering this offset fails with EIO
    int VanishAfter = -1;      // reads after this many calls fail with ENODEV
    int64_t SlowAt = -1;       // a read covering this offset takes SlowMs
    int SlowMs = 0;
    size_t MaxChunk = 0;       // when set, each call reads at most this many bytes
  };
  std::shared_ptr<State> S = std::make_shared<State>();

  XCore::TXCardReader Reader() const {
    auto s = S;
    return [s](int fd, void* buffer, size_t count, int64_t offset) -> ssize_t {
      const int call = ++s->Calls;
      s->Offsets.push_back(offset);
      const int64_t end = offset + static_cast<int64_t>(count);
      if (s->VanishAfter >= 0 && call > s->VanishAfter) {
        errno = ENODEV;
        return -1;
      }
      if (s->EioAt >= offset && s->EioAt < end) {
        errno = EIO;
        return -1;
      }
      if (s->SlowAt >= offset && s->SlowAt < end) std::this_thread::sleep_for(std::chrono::milliseconds(s->SlowMs));
      if (s->MaxChunk && count > s->MaxChunk) count = s->MaxChunk;
      return ::pread(fd, buffer, count, offset);
    };
  }
};

// Installs a process-wide card reader for a test's lifetime and clears the thread's error record.
class ReaderScope {
public:
  explicit ReaderScope(XCore::TXCardReader reader) : FPrevious(XCore::XSetCardReader(std::move(reader))) { XCore::XClearError(); }
  ~ReaderScope() {
    XCore::XSetCardReader(FPrevious);
    XCore::XClearError();
    XCore::XSetEscalation({});
  }

private:
  XCore::TXCardReader FPrevious;
};

struct FileStamp {
  std::vector<uint8_t> Bytes;
  struct timespec Modified {};
  static FileStamp Of(const std::string& name) {
    FileStamp f;
    f.Bytes = ReadFile(name);
    struct stat st {};
    ::stat(name.c_str(), &st);
    f.Modified = st.st_mtim;
    return f;
  }
  bool operator==(const FileStamp& o) const {
    return Bytes == o.Bytes && Modified.tv_sec == o.Modified.tv_sec && Modified.tv_nsec == o.Modified.tv_nsec;
  }
};

}  // namespace iotest
