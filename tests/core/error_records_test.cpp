/*
 * Tests the error record and the thread-wide error functions: only the first error is kept,
 * escalation bits decide which codes Check throws, Raise on an empty record stores a code, and
 * XSetError writes to a particular record depending on the calling thread. The thread tests clear
 * the main record first because an unregistered thread writes into it.
 */
#include "core/error_records.h"

#include <gtest/gtest.h>

#include <future>
#include <thread>

using namespace XCore;

TEST(Errors, SetIfEmptyKeepsFirstError) {
  TXErrorData r;
  // SetIfEmpty writes only while the code is zero, so the second call changes nothing. ToString
  // joins code, number and text with spaces, which leaves a trailing space once Clear empties the
  // text.
  r.SetIfEmpty(44, 5, "card");
  r.SetIfEmpty(11, 0, "other");
  EXPECT_EQ(r.Code, 44u);
  EXPECT_EQ(r.ToString(), "44 5 card");
  r.Clear();
  EXPECT_EQ(r.ToString(), "0 0 ");
}

TEST(Errors, CheckRaisesOnlyEscalatedCodesAndRecordsOccurrence) {
  struct Case { uint64_t raise; uint32_t code; bool raises; };
  const Case cases[] = {
      {0, 44, false},
      {EscalationSet({1, 11}), 11, true},
      {EscalationSet({1, 11}), 44, false},
      {1, 44, true},                       // bit 0: every code
      {EscalationSet({3}), 1000, true},    // codes of 64 and above count as 3
  };
  for (const Case& c : cases) {
    TXErrorData r;
    r.Escalation.Raise = c.raise;
    r.Set(c.code);
    if (c.raises) {
      try {
        r.Check();
        ADD_FAILURE() << "code " << c.code << " did not raise";
      } catch (const EXError& e) {
        EXPECT_EQ(std::string(e.what()), std::to_string(c.code));
      }
    } else {
      EXPECT_NO_THROW(r.Check()) << c.code;
    }
    // Set marks the code's bit in Occurred whether or not Check throws.
    EXPECT_NE(r.Escalation.Occurred & TXErrorData::CodeBit(c.code), 0u);
  }
}

TEST(Errors, RaiseWithoutCodeGivesThree) {
  TXErrorData r;
  EXPECT_THROW(r.Raise(), EXError);
  EXPECT_EQ(r.Code, 3u);
}

// The first thread has no scope, so its 44 lands in the main record. The second thread installs
// its own record, so its 1000 stays there and the main record reads 0 after the join.
TEST(Errors, ThreadsShareTheMainRecordUnlessRegistered) {
  XClearError();
  std::thread([] { XSetError(44); }).join();
  EXPECT_EQ(XErrorCode(), 44u);  // an unregistered thread works on the main thread's record
  XClearError();
  std::thread t([] {
    TXErrorData own;
    TXThreadErrorScope scope(own);
    XSetError(1000);
    EXPECT_EQ(XErrorCode(), 1000u);
  });
  t.join();
  EXPECT_EQ(XErrorCode(), 0u);
}

TEST(Errors, MainThreadOverrideWorksOnAnotherThreadsRecord) {
  XClearError();
  TXErrorData netRecord;
  std::promise<std::thread::id> registered;
  std::promise<void> done;
  // The worker blocks on done so that its registration stays live while the main thread sends its
  // XSetError to that thread's record. Resetting the override to a default id before releasing the
  // worker keeps later main-thread errors in the main record.
  std::thread worker([&] {
    TXThreadErrorScope scope(netRecord);
    registered.set_value(std::this_thread::get_id());
    done.get_future().wait();
  });
  XSetMainThreadOverride(registered.get_future().get());
  XSetError(1000, 7);
  XSetMainThreadOverride(std::thread::id{});
  done.set_value();
  worker.join();
  EXPECT_EQ(netRecord.Code, 1000u);
  EXPECT_EQ(XErrorCode(), 0u);
}
