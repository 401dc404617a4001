/*
 * Checks the Linux platform layer: the day-number clock and named mutexes kept as lock files under
 * a runtime folder. It also covers hidden windows that handle posted and sent messages on their
 * own thread and can publish themselves on a Unix socket for other processes. Further tests cover
 * TThread, detached work that answers on the UI thread, and the probe for whether a folder accepts
 * new files. Tests that need a runtime folder point XDG_RUNTIME_DIR at a temporary one through
 * RuntimeDir, and tests that run events first make the single QCoreApplication through App.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <memory>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <csignal>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "platform/clock.h"
#include "platform/exclusive_files.h"
#include "platform/named_mutex.h"
#include "platform/thread.h"
#include "platform/message_windows.h"

using namespace XPlatform;

namespace {

// Makes the QCoreApplication on the first call and keeps it for the whole run; argc and argv are
// static because Qt needs them to outlive the application.
QCoreApplication* App() {
  static int argc = 1;
  static char name[] = "platform_tests";
  static char* argv[] = {name, nullptr};
  static QCoreApplication* app = new QCoreApplication(argc, argv);
  return app;
}

// Runs events in 20 ms slices until done answers true or timeoutMs passes, then asks done once
// more, so a result that came in the last slice still counts.
bool PumpUntil(const std::function<bool()>& done, int timeoutMs = 10000) {
  App();
  QElapsedTimer t;
  t.start();
  while (!done() && t.elapsed() < timeoutMs) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  return done();
}

// Points XDG_RUNTIME_DIR at a fresh temporary folder for one test and unsets it at the end, so the
// files mutexes and windows make go there instead of into the user's runtime folder.
struct RuntimeDir {
  QTemporaryDir Dir;
  RuntimeDir() { setenv("XDG_RUNTIME_DIR", Dir.path().toLocal8Bit().constData(), 1); }
  ~RuntimeDir() { unsetenv("XDG_RUNTIME_DIR"); }
};

}  // namespace

// Day 0 is the first case. Two days later is 2.0 and the day before is -1; noon adds 0.5 and six
// in the morning adds 0.25. Each value must decode back to the same parts.
TEST(Clock, DayNumbersSince1899) {
  struct Case { int y, m, d, h, n, s, ms; double dt; };
  const Case cases[] = {
      {1899, 12, 30, 0, 0, 0, 0, 0.0},     {1900, 1, 1, 0, 0, 0, 0, 2.0},
      {1970, 1, 1, 0, 0, 0, 0, 25569.0},   {2000, 2, 29, 12, 0, 0, 0, 36585.5},
      {1899, 12, 29, 0, 0, 0, 0, -1.0},    {2024, 12, 31, 6, 0, 0, 0, 45657.25},
  };
  for (const Case& c : cases) {
    EXPECT_DOUBLE_EQ(EncodeDateTime(c.y, c.m, c.d, c.h, c.n, c.s, c.ms), c.dt) << c.y << "-" << c.m << "-" << c.d;
    int y, m, d, h, n, s, ms;
    DecodeDateTime(c.dt, y, m, d, h, n, s, ms);
    EXPECT_EQ(std::vector<int>({y, m, d, h, n, s, ms}), std::vector<int>({c.y, c.m, c.d, c.h, c.n, c.s, c.ms}));
  }
  int y, m, d, h, n, s, ms;
  // A time one millisecond short of the next second must survive encoding and decoding without
  // being rounded into that next second.
  DecodeDateTime(EncodeDateTime(2026, 7, 4, 23, 59, 58, 999), y, m, d, h, n, s, ms);
  EXPECT_EQ(std::vector<int>({y, m, d, h, n, s, ms}), std::vector<int>({2026, 7, 4, 23, 59, 58, 999}));
  EXPECT_DOUBLE_EQ(DateTimeToUnix(UnixToDateTime(1700000000.5)), 1700000000.5);
  // The bound of 1.0 is a whole day, so local time and UTC agree within it at any time zone
  // offset.
  EXPECT_NEAR(Now(), NowUtc(), 1.0);
  EXPECT_DOUBLE_EQ(Today(), std::floor(Now()));
  uint64_t a = GetTickCount64();
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_GE(GetTickCount64() - a, 19u);
}

// While one TNamedMutex owns the name, NamedMutexExists sees it, and a second TNamedMutex of that
// name reports AlreadyExists and is not owned, even in the same process. Release frees the name
// again.
TEST(NamedMutex, ExistsWhileHeld) {
  RuntimeDir rt;
  const std::string name = "Local\\Belvanta Quorvin Undelete";
  EXPECT_FALSE(NamedMutexExists(name));
  {
    TNamedMutex first(name);
    EXPECT_TRUE(first.Owned());
    EXPECT_FALSE(first.AlreadyExists());
    EXPECT_TRUE(NamedMutexExists(name));
    TNamedMutex second(name);  // even in the same process
    EXPECT_TRUE(second.AlreadyExists());
    EXPECT_FALSE(second.Owned());
    EXPECT_FALSE(NamedMutexExists("Local\\Another"));
    first.Release();
    EXPECT_FALSE(NamedMutexExists(name));
  }
  // Names with separators stay inside the mutex folder.
  std::string path = NamedMutexPath("Local\\../../x/y");
  EXPECT_EQ(path.find("/../"), std::string::npos);
  // The last slash has to be the one ending /mutex/, so the whole name, separators included,
  // becomes a single file directly in that folder.
  EXPECT_EQ(path.rfind('/'), path.find("/mutex/") + 6);
}

// Another process asking whether the mutex exists, again and again, must never make this one
// fail to take it.
TEST(NamedMutex, AskingFromAnotherProcessNeverTakesIt) {
  RuntimeDir rt;
  const std::string name = "Local\\Asked";
  { TNamedMutex made(name); }  // the lock file exists from here on
  // The pipe holds the child back until the parent is about to loop, so the asking and the taking
  // overlap.
  int go[2];
  ASSERT_EQ(::pipe(go), 0);
  pid_t asker = ::fork();
  if (asker == 0) {
    ::close(go[1]);
    char c;
    // If the pipe closes without a byte, the child leaves with status 2 instead of looping.
    if (::read(go[0], &c, 1) != 1) ::_exit(2);
    // The child asks forever, until the parent ends it with SIGKILL.
    for (;;) (void)NamedMutexExists(name);
  }
  ::close(go[0]);
  ASSERT_EQ(::write(go[1], "x", 1), 1);
  int refused = 0;
  // Takes the mutex 20000 times while the child keeps asking; not one attempt may be refused.
  for (int i = 0; i < 20000; ++i) {
    TNamedMutex m(name);
    if (!m.Owned()) ++refused;
  }
  ::kill(asker, SIGKILL);
  ::waitpid(asker, nullptr, 0);
  ::close(go[1]);
  EXPECT_EQ(refused, 0);
  // After the child is killed and reaped, the mutex can still be taken and is seen as existing.
  TNamedMutex held(name);
  ASSERT_TRUE(held.Owned());
  EXPECT_TRUE(NamedMutexExists(name));
}

// RuntimeFolder makes its folder with mode 0700. Once that folder is replaced by a symlink to a
// 0755 folder, it answers some other path instead of the link.
TEST(RuntimeFolder, RefusesAFolderOfSomeoneElse) {
  RuntimeDir rt;
  std::string dir = RuntimeFolder();
  ASSERT_FALSE(dir.empty());
  struct stat st;
  ASSERT_EQ(stat(dir.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  // A symlink planted in its place is not followed.
  std::string victim = rt.Dir.path().toStdString() + "/elsewhere";
  mkdir(victim.c_str(), 0755);
  rmdir(dir.c_str());
  ASSERT_EQ(symlink(victim.c_str(), dir.c_str()), 0);
  EXPECT_NE(RuntimeFolder(), dir);
}

// Registered numbers lie between 0xC000 and 0xFFFF, and names match regardless of case. Different
// names get different numbers, and a number gives back its name. WM_USER is not registered, so it
// gives an empty name.
TEST(Windows, RegisteredMessagesAgreeByName) {
  uint32_t a = RegisterWindowMessage("TSMActivateApplication");
  EXPECT_GE(a, 0xC000u);
  EXPECT_LE(a, 0xFFFFu);
  EXPECT_EQ(RegisterWindowMessage("tsmACTIVATEapplication"), a);
  EXPECT_NE(RegisterWindowMessage("XM_Progress"), a);
  EXPECT_EQ(RegisteredMessageName(a), "TSMActivateApplication");
  EXPECT_EQ(RegisteredMessageName(WM_USER), "");
}

// Messages posted from this thread or another are handled on the thread that made the window.
// RemovePendingMessages drops all five queued WM_USER + 1 messages before any event runs, leaving
// the other two in posting order.
TEST(Windows, PostedMessagesArriveOnWindowThreadAndCanBeDropped) {
  App();
  std::vector<std::pair<uint32_t, uintptr_t>> got;
  std::vector<std::thread::id> threads;
  THiddenWindow w([&](TMessage& m) {
    got.push_back({m.Msg, m.WParam});
    threads.push_back(std::this_thread::get_id());
    m.Result = 42;
  });
  for (uintptr_t i = 0; i < 5; ++i) EXPECT_TRUE(PostMessage(w.Handle(), WM_USER + 1, i));
  EXPECT_TRUE(PostMessage(w.Handle(), WM_USER + 2, 9));
  std::thread poster([&] { PostMessage(w.Handle(), WM_USER + 3, 7); });
  poster.join();
  RemovePendingMessages(w.Handle(), WM_USER + 1);  // only this number goes
  PumpUntil([&] { return got.size() >= 2; });
  // One more round of events, so that any message arriving after the second would show up in got
  // and fail the comparison.
  QCoreApplication::processEvents();
  EXPECT_EQ(got, (std::vector<std::pair<uint32_t, uintptr_t>>{{WM_USER + 2, 9}, {WM_USER + 3, 7}}));
  for (auto id : threads) EXPECT_EQ(id, std::this_thread::get_id());
  // SendMessage from another thread waits for the window's thread.
  intptr_t r = 0;
  // The sender blocks until this thread, pumping events, runs the handler; the handler's Result of
  // 42 is what SendMessage answers.
  std::thread sender([&] { r = SendMessage(w.Handle(), WM_USER + 4, 1); });
  PumpUntil([&] { return got.size() == 3; });
  sender.join();
  EXPECT_EQ(r, 42);
  // From the window's own thread, SendMessage answers 42 without any events being run.
  EXPECT_EQ(SendMessage(w.Handle(), WM_USER + 5), 42);
  EXPECT_FALSE(PostMessage(0xFFFFFF, WM_USER));  // no such window
}

// A message posted before the window is deleted is never delivered, and posting to the stale
// handle fails, since IsWindow no longer knows it.
TEST(Windows, PostToWindowDestroyedMeanwhileIsSafe) {
  App();
  int calls = 0;
  auto* w = new THiddenWindow([&](TMessage&) { ++calls; });
  THandle h = w->Handle();
  PostMessage(h, WM_USER);
  delete w;
  EXPECT_FALSE(IsWindow(h));
  EXPECT_FALSE(PostMessage(h, WM_USER));
  QCoreApplication::processEvents();
  EXPECT_EQ(calls, 0);
}

// Published windows are found by class and text regardless of case, and unpublished ones are not
// found at all. SetText changes what a window is found by, and SendMessageToWindow reaches it from
// another thread with two numbers and an optional text.
TEST(Windows, PublishedWindowsAreFoundAndReachedByClassAndText) {
  App();
  RuntimeDir rt;
  uint32_t msg = RegisterWindowMessage("Ping Message");
  std::vector<std::string> got;
  THiddenWindow w([&](TMessage& m) {
    if (m.Msg == msg) {
      got.push_back(std::to_string(m.WParam) + "/" + std::to_string(m.LParam) + "/" + m.Text);
      m.Result = 77;
    }
  }, "TPUtilWindow", "Belvanta Quorvin Undelete", true);
  THiddenWindow other([](TMessage&) {}, "OtherClass", "Belvanta Quorvin Undelete", true);
  THiddenWindow hidden([](TMessage&) {}, "TPUtilWindow", "Belvanta Quorvin Undelete", false);
  EXPECT_TRUE(w.Published());
  auto found = FindWindows("tputilwindow", "belvanta quorvin undelete");
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].Text, "Belvanta Quorvin Undelete");
  // Empty class and text match every published window, which here is w and other but not hidden.
  EXPECT_EQ(FindWindows("", "").size(), 2u);
  w.SetText("Renamed / with slash");
  EXPECT_TRUE(FindWindows("TPUtilWindow", "Belvanta Quorvin Undelete").empty());
  found = FindWindows("TPUtilWindow", "Renamed / with slash");
  ASSERT_EQ(found.size(), 1u);
  // The window runs on this thread, so the sender must be another one.
  std::atomic<bool> ok{false};
  intptr_t result = 0;
  std::thread sender([&] { ok = SendMessageToWindow(found[0], msg, 2, -5, &result); });
  PumpUntil([&] { return !got.empty(); });
  sender.join();
  EXPECT_TRUE(ok);
  EXPECT_EQ(result, 77);
  EXPECT_EQ(got, (std::vector<std::string>{"2/-5/"}));
  // A text travels whole: blanks, a line break, non-ASCII bytes; one too long is not sent.
  const std::string name = "/home/ana/Karte 1 \xc5\xa1\n%20.img";
  std::thread withText([&] { ok = SendMessageToWindow(found[0], msg, 1, 0, name, &result); });
  PumpUntil([&] { return got.size() == 2; });
  withText.join();
  EXPECT_TRUE(ok);
  EXPECT_EQ(got.back(), "1/0/" + name);
  const std::string longest(kMaxMessageText, '/');  // each byte percent-encoded
  std::thread withLongest([&] { ok = SendMessageToWindow(found[0], msg, 1, 0, longest, &result); });
  PumpUntil([&] { return got.size() == 3; });
  withLongest.join();
  EXPECT_TRUE(ok);
  EXPECT_EQ(got.back(), "1/0/" + longest);
  // One byte over kMaxMessageText is refused.
  EXPECT_FALSE(SendMessageToWindow(found[0], msg, 1, 0, std::string(kMaxMessageText + 1, 'a'), nullptr, 500));
  TWindowInfo gone = found[0];
  // An address that names no socket makes the send fail.
  gone.Address += ".missing";
  EXPECT_FALSE(SendMessageToWindow(gone, msg, 2, 0, nullptr, 500));
}

namespace {

// A raw client of a published window: sends the bytes, then reads until the server answers a
// line or closes. Answers what came back.
std::string RawExchange(const std::string& path, const std::string& bytes) {
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return "socket failed";
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  // The brace initialization leaves sun_path zeroed, and strncpy writes at most one byte less than
  // its size, so a path that is too long is cut but still ends in zero.
  std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(fd);
    return "connect failed";
  }
  // A ten-second receive timeout keeps the test from hanging when the server neither answers nor
  // closes.
  timeval tv{10, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  size_t sent = 0;
  while (sent < bytes.size()) {
    // MSG_NOSIGNAL turns a peer that has closed into an error return instead of SIGPIPE, so the
    // loop simply stops.
    ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) break;
    sent += static_cast<size_t>(n);
  }
  std::string got;
  char buf[256];
  // Reads until a newline arrives or the peer closes, fails or times out; anything after the
  // newline in the same read is kept.
  while (got.find('\n') == std::string::npos) {
    ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n <= 0) break;
    got.append(buf, static_cast<size_t>(n));
  }
  ::close(fd);
  return got;
}

}  // namespace

// Requests from other processes: only registered names cross, lines are bounded, and a peer of
// another user is turned away even when the file modes would let it in.
TEST(Windows, PublishedWindowsRefuseNumbersLongLinesAndOtherUsers) {
  App();
  RuntimeDir rt;
  const uint32_t ping = RegisterWindowMessage("Ping Message");
  std::vector<uint32_t> seen;
  THiddenWindow w([&](TMessage& m) {
    seen.push_back(m.Msg);
    m.Result = 5;
  }, "TPUtilWindow", "Hostile", true);
  auto found = FindWindows("TPUtilWindow", "Hostile");
  ASSERT_EQ(found.size(), 1u);
  const std::string sock = found[0].Address;
  struct stat st {};
  // The folder holding the published windows must have mode 0700.
  ASSERT_EQ(::stat((std::string(rt.Dir.path().toStdString()) + "/belvanta").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);

  struct Case {
    std::string Request, Answer;
  };
  // ERR is the answer for a message named by #number (even a registered one), an unregistered
  // name, a missing argument, or 100000 bytes with no line end. Only the registered name, in any
  // letter case and with both arguments, reaches the handler, which answers RES with its Result.
  const Case cases[] = {
      {"MSG #74 0 4660\n", "ERR\n"},                  // WM_COPYDATA with a made-up pointer
      {"MSG #" + std::to_string(ping) + " 1 2\n", "ERR\n"},  // even a registered number
      {"MSG Never%20Registered 0 0\n", "ERR\n"},
      {"MSG Ping%20Message 1\n", "ERR\n"},
      {std::string(100000, 'A'), "ERR\n"},              // no line end in sight
      {"MSG ping%20message 3 -4\n", "RES 5\n"},
  };
  for (const Case& c : cases) {
    std::string got;
    // The client runs on its own thread because the window serves requests only while this thread
    // runs events.
    std::thread client([&] { got = RawExchange(sock, c.Request); });
    PumpUntil([&] { return !got.empty(); });
    client.join();
    EXPECT_EQ(got, c.Answer) << c.Request.substr(0, 40);
  }
  // Of all the requests, only the last one reached the handler.
  EXPECT_EQ(seen, std::vector<uint32_t>{ping});
  // WM_COPYDATA sent through SendMessageToWindow is refused as well.
  EXPECT_FALSE(SendMessageToWindow(found[0], WM_COPYDATA, 0, 4660, nullptr, 500));

  // Switching to another user needs root, so without it the test ends here.
  if (::getuid() != 0) GTEST_SKIP() << "the other-user case needs root to switch users";
  // Open the modes up so that only the peer check stands in the way.
  const std::string base = rt.Dir.path().toStdString();
  // Mode 0711 lets another user pass through the folders and 0777 on the socket lets it connect,
  // so only the server's peer check can turn it away.
  for (const std::string& d : {base, base + "/belvanta", base + "/belvanta/windows"}) ::chmod(d.c_str(), 0711);
  ::chmod(sock.c_str(), 0777);
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  pid_t pid = ::fork();
  if (pid == 0) {
    ::close(fds[0]);
    // The group is dropped first, because setgid is no longer allowed once setuid has given up
    // root.
    std::string got = ::setgid(65534) == 0 && ::setuid(65534) == 0 ? RawExchange(sock, "MSG Ping%20Message 7 7\n")
                                                                   : "setuid failed";
    ssize_t n = ::write(fds[1], got.data(), got.size());
    ::_exit(n < 0 ? 1 : 0);
  }
  ::close(fds[1]);
  std::string got;
  // Reading on a thread while the main thread runs events keeps the pipe from filling and lets the
  // window serve the child.
  std::thread reader([&] {
    char buf[256];
    ssize_t n;
    while ((n = ::read(fds[0], buf, sizeof buf)) > 0) got.append(buf, static_cast<size_t>(n));
  });
  int status = 0;
  // Runs events until the child is reaped, since its request is served only by this thread's
  // events.
  PumpUntil([&] { return ::waitpid(pid, &status, WNOHANG) == pid; });
  reader.join();
  ::close(fds[0]);
  // The connection itself must succeed; what must fail is the answer, with no RES and no further
  // call of the handler.
  EXPECT_NE(got, "connect failed");
  EXPECT_EQ(got.find("RES"), std::string::npos) << got;
  EXPECT_EQ(seen.size(), 1u);
}

namespace {
// Counts one loop every 100 microseconds until it is terminated or has counted a million loops,
// and records the thread it ran on.
class TCountThread : public TThread {
public:
  using TThread::TThread;
  ~TCountThread() override {  // Execute uses Loops: stop before it goes
    Terminate();
    WaitFor();
  }
  std::atomic<int> Loops{0};
  std::thread::id Ran;
  void Execute() override {
    Ran = std::this_thread::get_id();
    while (!Terminated() && Loops < 1000000) {
      ++Loops;
      std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
  }
};
// Throws from Execute, so a test can see where the exception ends up.
class TThrowingThread : public TThread {
public:
  using TThread::TThread;
  void Execute() override { throw std::runtime_error("boom"); }
};
}  // namespace

// With FreeOnTerminate set, the thread frees itself after OnTerminate, which runs on the main
// thread once the thread has been terminated; t must not be used after ended turns true.
TEST(Threads, EndEventRunsOnMainThreadAfterTerminate) {
  App();
  auto* t = new TCountThread(true);
  std::thread::id endThread;
  bool ended = false;
  t->OnTerminate = [&](TThread*) {
    endThread = std::this_thread::get_id();
    ended = true;
  };
  t->FreeOnTerminate = true;
  t->Start();
  // Waiting for a few loops makes sure Terminate stops an Execute that is already running.
  ASSERT_TRUE(PumpUntil([&] { return t->Loops > 3; }));
  t->Terminate();
  ASSERT_TRUE(PumpUntil([&] { return ended; }));
  EXPECT_EQ(endThread, std::this_thread::get_id());  // freed itself afterwards (ASan checks)
}

// An exception from Execute is kept in FatalException and the thread still counts as Finished.
// Destroying a running thread terminates it and waits, and its end event is then never delivered.
TEST(Threads, ExceptionsStayOnTheThreadAndDestructorWaits) {
  App();
  {
    std::unique_ptr<TThrowingThread> t(XNewThread<TThrowingThread>(false));  // runs at once
    t->WaitFor();
    EXPECT_TRUE(t->Finished());
    EXPECT_TRUE(t->FatalException() != nullptr);
  }
  bool ended = false;
  {
    std::unique_ptr<TCountThread> t(XNewThread<TCountThread>(false));
    t->OnTerminate = [&](TThread*) { ended = true; };
    while (t->Loops < 2) std::this_thread::yield();
  }  // terminates and waits; the late end event is dropped
  // Running events after the destruction gives a queued end event the chance to run; it must not.
  QCoreApplication::processEvents();
  EXPECT_FALSE(ended);
}

// RunDetached runs the work on another thread and the answer on the UI thread, but the answer runs
// only while the receiver is still alive.
TEST(Threads, DetachedWorkAnswersOnTheUIThreadUnlessItsReceiverIsGone) {
  App();
  auto receiver = std::make_shared<int>(0);
  std::thread::id workThread, answerThread;
  int answered = 0;
  RunDetached<int>([&] { workThread = std::this_thread::get_id(); return 42; },
                   [&](const int& v) { answerThread = std::this_thread::get_id(); answered = v; }, receiver);
  ASSERT_TRUE(PumpUntil([&] { return answered != 0; }));
  EXPECT_EQ(answered, 42);
  EXPECT_EQ(answerThread, std::this_thread::get_id());
  EXPECT_NE(workThread, std::this_thread::get_id());

  std::atomic<bool> release{false}, worked{false};
  bool late = false;
  RunDetached<int>([&] {
        while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        worked = true;
        return 1;
      },
      [&](const int&) { late = true; }, receiver);
  receiver.reset();  // the window that asked has closed
  release = true;
  ASSERT_TRUE(PumpUntil([&] { return worked.load(); }));
  // Runs events for 200 ms after the work is done, giving a late answer time to arrive if it were
  // going to.
  QElapsedTimer settle;
  settle.start();
  while (settle.elapsed() < 200) QCoreApplication::processEvents();
  EXPECT_FALSE(late);
}

// CanCreateFileIn answers whether a new file can be made in the folder. It leaves no new entry
// behind and does not touch an existing tmp.tmp. For a missing path or for a file, it fails with
// ENOENT or ENOTDIR in errno.
TEST(ExclusiveFiles, CanCreateFileInLeavesTheFolderAsItWas) {
  QTemporaryDir tmp;
  ASSERT_TRUE(tmp.isValid());
  const std::string base = tmp.path().toStdString();
  const std::string taken = base + "/tmp.tmp";
  std::FILE* f = std::fopen(taken.c_str(), "w");  // an existing name stays alone
  ASSERT_NE(f, nullptr);
  std::fclose(f);
  EXPECT_TRUE(CanCreateFileIn(base));
  EXPECT_EQ(QDir(tmp.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), QStringList{"tmp.tmp"});
  struct Case {
    std::string folder;
    int error;
  };
  for (const Case& c : {Case{base + "/missing", ENOENT}, Case{taken, ENOTDIR}}) {
    errno = 0;
    EXPECT_FALSE(CanCreateFileIn(c.folder)) << c.folder;
    EXPECT_EQ(errno, c.error) << c.folder;
  }
  EXPECT_FALSE(CanCreateFileIn("/proc/self"));  // no files can be made there, even by root
  // Root passes mode checks, so the read-only 0500 case runs only for other users; the mode is set
  // back to 0700 so that the temporary folder can be removed.
  if (getuid() != 0) {
    ::chmod(base.c_str(), 0500);
    EXPECT_FALSE(CanCreateFileIn(base));
    ::chmod(base.c_str(), 0700);
  }
}
