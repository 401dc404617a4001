/*
 * Tests the platform stream classes: an in-memory stream, a file stream, a stream over borrowed
 * bytes, and the open and create errors that carry errno. Short reads return what was read through
 * Read but throw through ReadBuffer. A read-only file stream is shown to leave the file's
 * modification time as it was. Saving a memory stream is shown to create only a new name, refusing
 * existing files and links without leaving temporaries behind.
 */
#include "platform/stream.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

using namespace XPlatform;

namespace {
// The process id keeps parallel runs apart; the name is appended with no separator.
std::string TempPath(const char* name) {
  return (std::filesystem::temp_directory_path() / (std::string("qu_stream_") + std::to_string(::getpid()) + name)).string();
}
}  // namespace

TEST(Stream, MemoryStreamReadWriteSeek) {
  TMemoryStream m;
  m.WriteBuffer("abcdef", 6);
  EXPECT_EQ(m.GetSize(), 6);
  // Two bytes back from the end of six is position 4.
  EXPECT_EQ(m.Seek(-2, TSeekOrigin::soEnd), 4);
  char b[8] = {};
  // Read returns the count it got, 2 here and then 0 at the end, rather than failing.
  EXPECT_EQ(m.Read(b, 8), 2);
  EXPECT_STREQ(b, "ef");
  EXPECT_EQ(m.Read(b, 8), 0);
  m.SetPosition(10);  // writing past the end fills the gap with zeros
  m.WriteBuffer("x", 1);
  EXPECT_EQ(m.GetSize(), 11);
  // Bytes 6 to 9 are the zero-filled gap before the 'x' written at 10.
  EXPECT_EQ(m.Bytes()[7], 0);
  m.SetPosition(0);
  char big[16] = {};  // room for the 11 bytes read before the shortfall is noticed
  // Eleven bytes exist and twelve are asked for, so ReadBuffer throws instead of returning short.
  EXPECT_THROW(m.ReadBuffer(big, 12), EReadError);
}

TEST(Stream, FileStreamReadOnlyCannotWriteAndLeavesFileUntouched) {
  std::string path = TempPath("ro");
  { std::ofstream(path) << "card bytes"; }
  struct stat before {};
  ASSERT_EQ(stat(path.c_str(), &before), 0);
  {
    TFileStream f(path, fmOpenRead | fmShareDenyWrite);
    EXPECT_EQ(f.GetSize(), 10);
    // A write on a read-only stream returns zero or less rather than throwing.
    EXPECT_LE(f.Write("zz", 2), 0);
    char b[4] = {};
    // Offset 5 of "card bytes" starts "bytes", so four bytes read "byte".
    f.Seek(5, TSeekOrigin::soBeginning);
    f.ReadBuffer(b, 4);
    EXPECT_EQ(std::string(b, 4), "byte");
  }
  struct stat after {};
  ASSERT_EQ(stat(path.c_str(), &after), 0);
  // An unchanged modification time shows the stream neither wrote nor truncated the file.
  EXPECT_EQ(before.st_mtim.tv_sec, after.st_mtim.tv_sec);
  EXPECT_EQ(before.st_mtim.tv_nsec, after.st_mtim.tv_nsec);
  std::remove(path.c_str());
}

TEST(Stream, FileStreamOpenErrorsCarryErrno) {
  try {
    TFileStream f("/nonexistent/dir/file", fmOpenRead);
    FAIL() << "opened a missing file";
  } catch (const EFOpenError& e) {
    EXPECT_EQ(e.ErrorCode, ENOENT);
  }
  // Opening a directory for reading fails as an open error; creating in a missing directory fails
  // as a create error.
  EXPECT_THROW(TFileStream(std::filesystem::temp_directory_path().string(), fmOpenRead), EFOpenError);
  EXPECT_THROW(TFileStream("/nonexistent/dir/file", fmCreate), EFCreateError);
}

TEST(Stream, CopyFromWholeSource) {
  std::string data(3 << 20, 'q');
  data[12345] = 'z';
  TBytesStream src(data.data(), data.size());
  src.SetPosition(77);
  TMemoryStream dst;
  // A count of 0 copies the whole source from its start, ignoring position 77; the 'z' at 12345
  // checks byte order.
  EXPECT_EQ(dst.CopyFrom(src, 0), static_cast<int64_t>(data.size()));
  EXPECT_EQ(std::string(dst.Bytes().begin(), dst.Bytes().end()), data);
}

// A memory stream saves to a new file only: a name that is taken (a file, a link, a dangling
// link) stays as it was, and no temporary is left behind.
TEST(Stream, MemoryStreamSavesANewFileOnly) {
  namespace fs = std::filesystem;
  const fs::path dir = TempPath("save");
  fs::remove_all(dir);
  ASSERT_TRUE(fs::create_directory(dir));
  auto read = [](const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
  };
  { std::ofstream(dir / "old") << "old bytes"; }
  { std::ofstream(dir / "elsewhere") << "not ours"; }
  fs::create_symlink(dir / "elsewhere", dir / "link");
  fs::create_symlink(dir / "nowhere", dir / "dangling");
  TMemoryStream m;
  m.WriteBuffer("new bytes", 9);

  struct Case {
    const char* name;
    int error;  // 0: saved
  } cases[] = {{"fresh", 0}, {"old", EEXIST}, {"link", EEXIST}, {"dangling", EEXIST}, {"missing/fresh", ENOENT}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      m.SaveToFile((dir / c.name).string());
      EXPECT_EQ(c.error, 0);
    } catch (const EFCreateError& e) {
      EXPECT_EQ(e.ErrorCode, c.error);
    }
  }
  EXPECT_EQ(read(dir / "fresh"), "new bytes");
  EXPECT_EQ(read(dir / "old"), "old bytes");
  EXPECT_EQ(read(dir / "elsewhere"), "not ours");
  EXPECT_TRUE(fs::is_symlink(dir / "link"));
  // The dangling link was not followed, so its target was never created.
  EXPECT_FALSE(fs::exists(dir / "nowhere"));
  int entries = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir)) ++entries;
  EXPECT_EQ(entries, 5);  // fresh, old, elsewhere, link, dangling
  fs::remove_all(dir);
}
