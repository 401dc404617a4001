#include "platform/stream.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

using namespace XPlatform;

namespace {
std::string TempPath(const char* name) {
  return (std::filesystem::temp_directory_path() / (std::string("qu_stream_") + std::to_string(::getpid()) + name)).string();
}
}  // namespace

TEST(Stream, MemoryStreamReadWriteSeek) {
  TMemoryStream m;
  m.WriteBuffer("abcdef", 6);
  EXPECT_EQ(m.GetSize(), 6);
  EXPECT_EQ(m.Seek(-2, TSeekOrigin::soEnd), 4);
  char b[8] = {};
  EXPECT_EQ(m.Read(b, 8), 2);
  EXPECT_STREQ(b, "ef");
  EXPECT_EQ(m.Read(b, 8), 0);
  m.SetPosition(10);  // writing past the end fills the gap with zeros
  m.WriteBuffer("x", 1);
  EXPECT_EQ(m.GetSize(), 11);
  EXPECT_EQ(m.Bytes()[7], 0);
  m.SetPosition(0);
  char big[16] = {};  // room for the 11 bytes read before the shortfall is noticed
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
    EXPECT_LE(f.Write("zz", 2), 0);
    char b[4] = {};
    f.Seek(5, TSeekOrigin::soBeginning);
    f.ReadBuffer(b, 4);
    EXPECT_EQ(std::string(b, 4), "byte");
  }
  struct stat after {};
  ASSERT_EQ(stat(path.c_str(), &after), 0);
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
  EXPECT_THROW(TFileStream(std::filesystem::temp_directory_path().string(), fmOpenRead), EFOpenError);
  EXPECT_THROW(TFileStream("/nonexistent/dir/file", fmCreate), EFCreateError);
}

TEST(Stream, CopyFromWholeSource) {
  std::string data(3 << 20, 'q');
  data[12345] = 'z';
  TBytesStream src(data.data(), data.size());
  src.SetPosition(77);
  TMemoryStream dst;
  EXPECT_EQ(dst.CopyFrom(src, 0), static_cast<int64_t>(data.size()));
  EXPECT_EQ(std::string(dst.Bytes().begin(), dst.Bytes().end()), data);
}
