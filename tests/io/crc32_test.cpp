#include "io/crc32.h"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>

#include "core/error_records.h"
#include "io_fixture.h"

using namespace XCore;
using namespace iotest;
using XPlatform::TMemoryStream;
using XPlatform::TSeekOrigin;

namespace {

// 100 bytes that cannot be read: every read throws what fail throws.
class TUnreadableStream : public XPlatform::TStream {
public:
  explicit TUnreadableStream(std::function<void()> fail) : FFail(std::move(fail)) {}
  int32_t Read(void*, int32_t) override {
    FFail();
    return 0;
  }
  int32_t Write(const void*, int32_t) override { return 0; }
  int64_t Seek(int64_t offset, TSeekOrigin origin) override {
    if (origin == TSeekOrigin::soBeginning) FPos = offset;
    return FPos;
  }
  int64_t GetSize() override { return 100; }

private:
  std::function<void()> FFail;
  int64_t FPos = 0;
};

}  // namespace

TEST(CRC32, MatchesZlibAndReportsMismatches) {
  ReaderScope scope({});
  EXPECT_EQ(XCRC32("123456789", 9), 0xCBF43926u);
  TMemoryStream s;
  s.WriteBuffer("xx123456789yy", 13);
  uint32_t crc = 0;
  EXPECT_TRUE(XStreamCRC32(s, false, 9, 2, crc));
  EXPECT_EQ(crc, 0xCBF43926u);
  EXPECT_FALSE(XStreamCRC32(s, false, 20, 2, crc)) << "past the end";
  EXPECT_EQ(crc, 0u);
  EXPECT_EQ(XErrorCode(), errCRC);
  EXPECT_THROW(XStreamCRC32(s, true, 20, 2, crc), EXError);
  EXPECT_TRUE(XCheckCRC32("123456789", 9, 0xCBF43926u, false));
  EXPECT_FALSE(XCheckCRC32("123456789", 9, 1, false));
  EXPECT_EQ(XErrorCode(), errCRCData);
  EXPECT_THROW(XCheckStreamCRC32(s, 1, true), EXError);
}

// What each form leaves in the thread's error record, starting from an earlier code 45: an
// unreadable stream is 40 (never 41, which means the bytes were read and differ), a mismatch 41,
// and only the X forms clear the record when they succeed.
TEST(CRC32, ErrorRecordOfEachForm) {
  ReaderScope scope({});
  TMemoryStream digits;
  digits.WriteBuffer("123456789", 9);
  TUnreadableStream broken([] { throw std::runtime_error("EIO"); });
  uint32_t crc = 0;
  struct Case {
    const char* what;
    std::function<bool()> run;
    bool result;
    uint32_t code;
  } cases[] = {
      {"CrcOfBuffer", [] { return CrcOfBuffer("123456789", 9) == 0xCBF43926u; }, true, errWriteFailed},
      {"XCRC32", [] { return XCRC32("123456789", 9) == 0xCBF43926u; }, true, errNone},
      {"CrcOfStream", [&] { return CrcOfStream(digits, 0, 9, crc); }, true, errWriteFailed},
      {"XStreamCRC32", [&] { return XStreamCRC32(digits, false, 9, 0, crc); }, true, errNone},
      {"check, equal", [&] { return CheckCrcOfWholeStream(digits, 0xCBF43926u); }, true, errWriteFailed},
      {"X check, equal", [&] { return XCheckStreamCRC32(digits, 0xCBF43926u, false); }, true, errNone},
      {"check, different", [&] { return CheckCrcOfWholeStream(digits, 1); }, false, errCRCData},
      {"X check, different", [&] { return XCheckStreamCRC32(digits, 1, false); }, false, errCRCData},
      {"check, unreadable", [&] { return CheckCrcOfWholeStream(broken, 1); }, false, errCRC},
      {"X check, unreadable", [&] { return XCheckStreamCRC32(broken, 1, false); }, false, errCRC},
      {"X whole, unreadable", [&] { return XStreamCRC32(broken, false, crc); }, false, errCRC},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    XSetError(errWriteFailed);
    EXPECT_EQ(c.run(), c.result);
    EXPECT_EQ(XErrorCode(), c.code);
  }
  // The whole-stream forms leave the position where it was.
  digits.SetPosition(4);
  ASSERT_TRUE(CrcOfWholeStream(digits, crc));
  EXPECT_EQ(digits.GetPosition(), 4);
}

// An escalated error from the stream (a cancelled read) keeps its own code rather than becoming 40.
TEST(CRC32, EscalatedErrorsFromTheStreamPassThrough) {
  ReaderScope scope({});
  TUnreadableStream cancelled([] { throw EXError(errCancelled); });
  uint32_t crc = 0;
  for (bool raise : {false, true}) {
    try {
      XStreamCRC32(cancelled, raise, 9, 0, crc);
      ADD_FAILURE() << "no exception";
    } catch (const EXError& e) {
      EXPECT_EQ(e.Code, uint32_t(errCancelled));
    }
    EXPECT_THROW(CrcOfWholeStream(cancelled, crc, raise), EXError);
  }
}
