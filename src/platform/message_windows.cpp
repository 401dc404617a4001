/*
 * Implements hidden windows as QObjects that receive messages as Qt events, in three layers. A
 * process-wide table maps message numbers to Qt event types and maps names to registered numbers.
 * A handle registry lets PostMessage, SendMessage and RemovePendingMessages find a window's object
 * under a lock. Publishing adds a QLocalServer and an info file for the window in a per-user
 * folder; FindWindows reads those files, and SendMessageToWindow connects to a socket and
 * exchanges one text line per request.
 */
#include "platform/message_windows.h"

#include "platform/percent_encoding.h"

#include <QCoreApplication>
#include <QEvent>
#include <QLocalServer>
#include <QLocalSocket>
#include <QMetaObject>
#include <QObject>
#include <QThread>

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>

namespace XPlatform {

namespace {

// Lower-cases ASCII letters only: other bytes, UTF-8 sequences included, stay unchanged, so names
// that differ only in non-ASCII case stay distinct.
std::string Lower(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  return s;
}

// --- message numbers and their event types ---------------------------------------------------

struct MessageTables {
  std::mutex Lock;
  std::map<uint32_t, QEvent::Type> EventTypes;
  std::map<std::string, uint32_t> Registered;  // lower-case name -> number
  std::map<uint32_t, std::string> RegisteredNames;
  // The next number to hand out; once it passes 0xFFFF, RegisterWindowMessage answers 0.
  uint32_t NextRegistered = 0xC000;
};

MessageTables& Tables() {
  // The tables are allocated once and never deleted, so they stay usable from code that runs
  // during static destruction.
  static MessageTables* t = new MessageTables;
  return *t;
}

QEvent::Type EventTypeFor(uint32_t msg) {
  MessageTables& t = Tables();
  std::lock_guard<std::mutex> g(t.Lock);
  auto it = t.EventTypes.find(msg);
  if (it != t.EventTypes.end()) return it->second;
  // Each distinct message number gets its own Qt event type the first time it is posted or
  // removed, and keeps it from then on.
  auto type = static_cast<QEvent::Type>(QEvent::registerEventType());
  t.EventTypes.emplace(msg, type);
  return type;
}

std::mutex gHandlerLock;
std::function<void(std::exception_ptr)> gHandler;

void HandleWindowException(std::exception_ptr e) {
  // The handler is copied under the lock and called outside it, so a handler may itself call
  // SetWindowExceptionHandler without deadlocking.
  std::function<void(std::exception_ptr)> h;
  {
    std::lock_guard<std::mutex> g(gHandlerLock);
    h = gHandler;
  }
  if (h) {
    h(e);
    return;
  }
  try {
    std::rethrow_exception(e);
  } catch (const std::exception& x) {
    std::fprintf(stderr, "Unhandled exception in a window procedure: %s\n", x.what());
  } catch (...) {
    std::fprintf(stderr, "Unhandled exception in a window procedure\n");
  }
}

class TMessageEvent : public QEvent {
public:
  TMessageEvent(QEvent::Type type, const TMessage& m) : QEvent(type), Msg(m) {}
  TMessage Msg;
};

}  // namespace

// --- windows -----------------------------------------------------------------------------------

struct THiddenWindow::Impl : public QObject {
  explicit Impl(TWndMethod proc) : Proc(std::move(proc)) {}
  ~Impl() override { Unpublish(); }

  bool event(QEvent* e) override {
    // Only message events are taken here; every other event, such as timers or deferred deletion,
    // goes to QObject's default handling.
    if (auto* me = dynamic_cast<TMessageEvent*>(e)) {
      try {
        Dispatch(me->Msg);
      } catch (...) {
        HandleWindowException(std::current_exception());
      }
      // The event is marked as handled even when the procedure threw.
      return true;
    }
    return QObject::event(e);
  }

  void Dispatch(TMessage& m) {
    if (Proc)
      Proc(m);
    else
      DefWindowProc(m);
  }

  void Publish(const std::string& className, const std::string& text, THandle handle);
  void WriteInfo();
  void Unpublish();
  void Serve(QLocalSocket* s);

  // When this is empty, messages go to DefWindowProc.
  TWndMethod Proc;
  std::string ClassName;
  std::string Text;
  // Non-null exactly while the window is published; it is created as a Qt child of this object.
  QLocalServer* Server = nullptr;
  std::string SocketPath, InfoPath;
};

namespace {

struct WindowRegistry {
  std::mutex Lock;
  std::map<THandle, THiddenWindow::Impl*> Windows;
  // Handles start at 1 and only grow, so 0 never names a window and no handle is reused within the
  // process.
  THandle Next = 1;
};

WindowRegistry& Windows() {
  static WindowRegistry* r = new WindowRegistry;
  return *r;
}

// Holds the windows made by AllocateHWnd, which callers hold only through their handles.
std::map<THandle, THiddenWindow*>& Allocated() {
  static auto* m = new std::map<THandle, THiddenWindow*>;
  return *m;
}
std::mutex gAllocatedLock;

// A request line: its words and a text of kMaxMessageText bytes, each percent-encoded (3 bytes).
constexpr qint64 kMaxRequestLine = 512 + 3 * kMaxMessageText;

// Only processes of this user may talk to a published window.
bool PeerIsThisUser(QLocalSocket* s) {
  // SO_PEERCRED gives the uid of the process at the other end of the Unix socket; a missing
  // descriptor or a failed call counts as another user.
  struct ucred cred {};
  socklen_t len = sizeof cred;
  const int fd = static_cast<int>(s->socketDescriptor());
  return fd >= 0 && ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) == 0 && len == sizeof cred &&
         cred.uid == ::getuid();
}

// Signal 0 only checks that the process exists; EPERM means it exists but belongs to another user.
bool ProcessAlive(int64_t pid) { return pid > 0 && (kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM); }

std::string WindowsFolder() {
  std::string base = RuntimeFolder();
  if (base.empty()) return {};
  std::string dir = base + "/windows";
  // The folder is created with mode 0700. An existing entry is accepted only if lstat shows a real
  // directory, not a link, owned by this user; any group or other access is then removed.
  if (mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return {};
  struct stat st {};
  if (lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != getuid()) return {};
  if ((st.st_mode & 0077) != 0 && chmod(dir.c_str(), 0700) != 0) return {};
  return dir;
}

}  // namespace

void DefWindowProc(TMessage& msg) { msg.Result = 0; }

void SetWindowExceptionHandler(std::function<void(std::exception_ptr)> handler) {
  std::lock_guard<std::mutex> g(gHandlerLock);
  gHandler = std::move(handler);
}

THiddenWindow::THiddenWindow(TWndMethod proc, const std::string& className, const std::string& text, bool publish)
    : FClassName(className), FImpl(std::make_unique<Impl>(std::move(proc))) {
  FImpl->ClassName = className;
  FImpl->Text = text;
  WindowRegistry& r = Windows();
  {
    std::lock_guard<std::mutex> g(r.Lock);
    // The handle is taken and the window registered before publishing, because the handle is part
    // of the published file names.
    FHandle = r.Next++;
    r.Windows.emplace(FHandle, FImpl.get());
  }
  if (publish && !className.empty()) FImpl->Publish(className, text, FHandle);
}

THiddenWindow::~THiddenWindow() {
  WindowRegistry& r = Windows();
  {
    std::lock_guard<std::mutex> g(r.Lock);
    r.Windows.erase(FHandle);
  }
  // The object is reset only after it has been unregistered, and PostMessage holds the same lock
  // while posting, so no new event can reach the object once its deletion starts.
  FImpl.reset();  // ~QObject drops the events still posted to it
}

std::string THiddenWindow::Text() const { return FImpl->Text; }

void THiddenWindow::SetText(const std::string& text) {
  FImpl->Text = text;
  // Only a listening window rewrites its info file; an unpublished window just keeps the new text.
  if (FImpl->Server) FImpl->WriteInfo();
}

// A failed listen or an unusable folder leaves Server null, so the window is simply unpublished,
// with no error reported.
bool THiddenWindow::Published() const { return FImpl->Server != nullptr; }

void THiddenWindow::SetProc(TWndMethod proc) { FImpl->Proc = std::move(proc); }

QObject* THiddenWindow::Object() const { return FImpl.get(); }

void THiddenWindow::Impl::Publish(const std::string& className, const std::string& text, THandle handle) {
  std::string dir = WindowsFolder();
  if (dir.empty()) return;
  // Example: process 4242 with handle 3 gets "4242-3.sock" and "4242-3.info"; FindWindows reads
  // the pid back from the leading number of the name.
  std::string stem = dir + "/" + std::to_string(getpid()) + "-" + std::to_string(handle);
  SocketPath = stem + ".sock";
  InfoPath = stem + ".info";
  Server = new QLocalServer(this);
  Server->setSocketOptions(QLocalServer::UserAccessOption);
  // A leftover socket file at the same path, from an earlier process with the same pid, is removed
  // first; otherwise listen would fail.
  QLocalServer::removeServer(QString::fromStdString(SocketPath));
  if (!Server->listen(QString::fromStdString(SocketPath))) {
    delete Server;
    Server = nullptr;
    return;
  }
  QObject::connect(Server, &QLocalServer::newConnection, this, [this] {
    while (QLocalSocket* s = Server->nextPendingConnection()) {
      // Accepted sockets are deleted when they disconnect; refused ones are aborted and deleted at
      // once.
      QObject::connect(s, &QLocalSocket::disconnected, s, &QObject::deleteLater);
      if (!PeerIsThisUser(s)) {
        s->abort();
        s->deleteLater();
        continue;
      }
      // Qt stops reading once this much waits unread: a line can never grow past it.
      s->setReadBufferSize(kMaxRequestLine);
      QObject::connect(s, &QLocalSocket::readyRead, this, [this, s] { Serve(s); });
      // Data can arrive before readyRead is connected, so whatever is already waiting is served
      // now rather than waiting for another signal.
      if (s->bytesAvailable() > 0) Serve(s);
    }
  });
  ClassName = className;
  Text = text;
  WriteInfo();
}

void THiddenWindow::Impl::WriteInfo() {
  // The info file is this window's own and is replaced when its text changes: the new one is
  // written under a fresh name (never through a link) and renamed over it in one step, so a
  // reader sees the old text or the new one, never half of one.
  std::string tmp = InfoPath + ".tmp";
  ::unlink(tmp.c_str());
  // O_EXCL with O_NOFOLLOW refuses any entry or link already at the temporary path; the unlink
  // just before clears a leftover from an earlier failed write.
  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return;
  // Both fields are percent-encoded, so a newline inside the text cannot break the two-line format
  // that FindWindows reads.
  const std::string body = XPercentEncode(ClassName) + "\n" + XPercentEncode(Text) + "\n";
  bool ok = ::write(fd, body.data(), body.size()) == static_cast<ssize_t>(body.size());
  // close is checked as well, since a write error may only show there; the order of the operands
  // makes sure the file is closed even when the write failed.
  ok = ::close(fd) == 0 && ok;
  // On any failure the temporary file is removed and the previous info file stays in place.
  if (!ok || std::rename(tmp.c_str(), InfoPath.c_str()) != 0) ::unlink(tmp.c_str());
}

void THiddenWindow::Impl::Unpublish() {
  if (!Server) return;
  Server->close();
  // Once the info file is gone, FindWindows no longer lists the window.
  unlink(InfoPath.c_str());
  QLocalServer::removeServer(QString::fromStdString(SocketPath));
  // Server stays a Qt child of this object and is freed with it.
  Server = nullptr;
}

// One request a line: "MSG <registered message name> <wparam> <lparam> [<text>]" (name and text
// percent-encoded); the answer:
// "RES <result>", or "ERR" for a request that is refused. Only messages this process has
// registered by name cross: plain numbers (among them those whose lParam is a pointer, such as
// WM_COPYDATA) mean nothing in another address space.
void THiddenWindow::Impl::Serve(QLocalSocket* s) {
  while (s->canReadLine()) {
    QByteArray line = s->readLine(kMaxRequestLine).trimmed();
    std::istringstream in(line.toStdString());
    std::string verb, name;
    unsigned long long w = 0;
    long long l = 0;
    std::string text;
    in >> verb >> name >> w >> l;
    const uint32_t msg = verb == "MSG" && !in.fail() ? FindRegisteredMessage(XPercentDecode(name)) : 0;
    if (msg != 0 && (in >> text)) text = XPercentDecode(text);
    if (msg == 0) {
      s->write("ERR\n");
      continue;
    }
    TMessage m;
    m.Msg = msg;
    m.WParam = static_cast<uintptr_t>(w);
    m.LParam = static_cast<intptr_t>(l);
    m.Text = std::move(text);
    try {
      Dispatch(m);
    } catch (...) {
      HandleWindowException(std::current_exception());
    }
    // The answer is sent even when the procedure threw, carrying whatever Result it had set by
    // then.
    s->write(("RES " + std::to_string(static_cast<long long>(m.Result)) + "\n").c_str());
    s->flush();
  }
  // A full read buffer with no newline in it would never be read further, so the connection is
  // answered ERR and closed.
  if (s->bytesAvailable() >= kMaxRequestLine) {  // a line longer than any request
    s->write("ERR\n");
    s->flush();
    s->abort();
  }
}

THandle AllocateHWnd(TWndMethod proc) {
  // The window is created on the calling thread, so its procedure runs on that thread.
  auto* w = new THiddenWindow(std::move(proc));
  std::lock_guard<std::mutex> g(gAllocatedLock);
  Allocated().emplace(w->Handle(), w);
  return w->Handle();
}

void DeallocateHWnd(THandle wnd) {
  THiddenWindow* w = nullptr;
  {
    std::lock_guard<std::mutex> g(gAllocatedLock);
    auto it = Allocated().find(wnd);
    if (it == Allocated().end()) return;
    w = it->second;
    Allocated().erase(it);
  }
  // The window is deleted outside the lock; a handle that is unknown or already freed is ignored.
  delete w;
}

bool IsWindow(THandle wnd) {
  WindowRegistry& r = Windows();
  std::lock_guard<std::mutex> g(r.Lock);
  return r.Windows.count(wnd) != 0;
}

bool PostMessage(THandle wnd, uint32_t msg, uintptr_t wParam, intptr_t lParam) {
  // The event type is fetched before the registry lock is taken, so the table lock and the
  // registry lock are never held together.
  QEvent::Type type = EventTypeFor(msg);
  WindowRegistry& r = Windows();
  std::lock_guard<std::mutex> g(r.Lock);  // held while posting, so the window cannot go meanwhile
  auto it = r.Windows.find(wnd);
  if (it == r.Windows.end()) return false;
  TMessage m;
  m.Msg = msg;
  m.WParam = wParam;
  m.LParam = lParam;
  // postEvent takes ownership of the event.
  QCoreApplication::postEvent(it->second, new TMessageEvent(type, m));
  return true;
}

intptr_t SendMessage(THandle wnd, uint32_t msg, uintptr_t wParam, intptr_t lParam) {
  THiddenWindow::Impl* impl = nullptr;
  {
    WindowRegistry& r = Windows();
    std::lock_guard<std::mutex> g(r.Lock);
    auto it = r.Windows.find(wnd);
    if (it == r.Windows.end()) return 0;
    impl = it->second;
  }
  TMessage m;
  m.Msg = msg;
  m.WParam = wParam;
  m.LParam = lParam;
  // On the window's own thread the procedure runs directly, so a procedure can send to its own
  // window without deadlocking. From any other thread, BlockingQueuedConnection waits until the
  // window's thread has run it, which is why m may be captured by reference.
  if (impl->thread() == QThread::currentThread())
    impl->Dispatch(m);
  else
    QMetaObject::invokeMethod(impl, [impl, &m] { impl->Dispatch(m); }, Qt::BlockingQueuedConnection);
  return m.Result;
}

void RemovePendingMessages(THandle wnd, uint32_t msg) {
  QEvent::Type type = EventTypeFor(msg);
  WindowRegistry& r = Windows();
  std::lock_guard<std::mutex> g(r.Lock);
  auto it = r.Windows.find(wnd);
  // Only this number's posts are dropped, because each number has its own event type.
  if (it != r.Windows.end()) QCoreApplication::removePostedEvents(it->second, type);
}

uint32_t RegisterWindowMessage(const std::string& name) {
  if (name.empty()) return 0;
  MessageTables& t = Tables();
  std::lock_guard<std::mutex> g(t.Lock);
  // The key is case-folded, but the name as first given is stored for RegisteredMessageName, so
  // that spelling is what travels to other processes.
  std::string key = Lower(name);
  auto it = t.Registered.find(key);
  if (it != t.Registered.end()) return it->second;
  // Example: 0xC000..0xFFFF holds 16384 numbers, so the 16385th distinct name would get 0x10000
  // and is refused with 0.
  if (t.NextRegistered > 0xFFFF) return 0;
  uint32_t n = t.NextRegistered++;
  t.Registered.emplace(key, n);
  t.RegisteredNames.emplace(n, name);
  return n;
}

uint32_t FindRegisteredMessage(const std::string& name) {
  MessageTables& t = Tables();
  std::lock_guard<std::mutex> g(t.Lock);
  // Unlike RegisterWindowMessage, this never adds an unknown name, so requests from other
  // processes cannot enlarge the table.
  auto it = t.Registered.find(Lower(name));
  return it == t.Registered.end() ? 0 : it->second;
}

std::string RegisteredMessageName(uint32_t msg) {
  MessageTables& t = Tables();
  std::lock_guard<std::mutex> g(t.Lock);
  auto it = t.RegisteredNames.find(msg);
  return it == t.RegisteredNames.end() ? std::string() : it->second;
}

// --- other processes -----------------------------------------------------------------------------

std::string RuntimeFolder() {
  auto ensure = [](const std::string& dir, bool checkOwner) -> bool {
    if (mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return false;
    struct stat st;
    // lstat rejects a symbolic link at the path instead of following it.
    if (lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
    if (checkOwner) {
      if (st.st_uid != getuid()) return false;  // someone else made it: never use it
      if ((st.st_mode & 0077) != 0 && chmod(dir.c_str(), 0700) != 0) return false;
    }
    return true;
  };
  const char* xdg = std::getenv("XDG_RUNTIME_DIR");
  // Only an absolute XDG_RUNTIME_DIR is used; when it is unset, relative or unusable, a folder
  // under /tmp named with the uid is used instead.
  if (xdg && *xdg && xdg[0] == '/') {
    std::string dir = std::string(xdg) + "/belvanta";
    if (ensure(dir, true)) return dir;
  }
  std::string dir = "/tmp/belvanta-" + std::to_string(getuid());
  if (ensure(dir, true)) return dir;
  return {};
}

std::vector<TWindowInfo> FindWindows(const std::string& className, const std::string& text) {
  std::vector<TWindowInfo> result;
  std::string dir = WindowsFolder();
  if (dir.empty()) return result;
  DIR* d = opendir(dir.c_str());
  if (!d) return result;
  std::vector<std::string> names;
  while (dirent* e = readdir(d)) {
    std::string n = e->d_name;
    // Only ".info" entries name windows; the stem is kept to find the socket next to it, and
    // sorting gives a stable order.
    if (n.size() > 5 && n.compare(n.size() - 5, 5, ".info") == 0) names.push_back(n.substr(0, n.size() - 5));
  }
  closedir(d);
  std::sort(names.begin(), names.end());
  for (const std::string& stem : names) {
    // atoll reads the leading pid digits and stops at the '-'.
    int64_t pid = std::atoll(stem.c_str());
    std::string info = dir + "/" + stem + ".info", sock = dir + "/" + stem + ".sock";
    if (!ProcessAlive(pid)) {  // left behind by a process that ended without cleaning up
      unlink(info.c_str());
      unlink(sock.c_str());
      continue;
    }
    std::ifstream f(info);
    std::string cls, txt;
    // An info file that lacks either line is skipped.
    if (!std::getline(f, cls) || !std::getline(f, txt)) continue;
    TWindowInfo w{XPercentDecode(cls), XPercentDecode(txt), pid, sock};
    // Matching ignores ASCII case, as registered names do.
    if (!className.empty() && Lower(w.ClassName) != Lower(className)) continue;
    if (!text.empty() && Lower(w.Text) != Lower(text)) continue;
    result.push_back(std::move(w));
  }
  return result;
}

bool SendMessageToWindow(const TWindowInfo& wnd, uint32_t msg, uintptr_t wParam, intptr_t lParam, intptr_t* result,
                         int timeoutMs) {
  return SendMessageToWindow(wnd, msg, wParam, lParam, std::string(), result, timeoutMs);
}

bool SendMessageToWindow(const TWindowInfo& wnd, uint32_t msg, uintptr_t wParam, intptr_t lParam,
                         const std::string& text, intptr_t* result, int timeoutMs) {
  std::string name = RegisteredMessageName(msg);
  if (name.empty()) return false;  // only registered messages mean the same in another process
  // An over-long text is refused before connecting, since the receiver's line limit is sized for
  // kMaxMessageText.
  if (text.size() > kMaxMessageText) return false;
  QLocalSocket s;
  s.connectToServer(QString::fromStdString(wnd.Address));
  // Each wait gets the full timeoutMs, so the whole call can take several times that long.
  if (!s.waitForConnected(timeoutMs)) return false;
  std::string req = "MSG " + XPercentEncode(name) + " " +
                    std::to_string(static_cast<unsigned long long>(wParam)) + " " +
                    std::to_string(static_cast<long long>(lParam)) +
                    (text.empty() ? std::string() : " " + XPercentEncode(text)) + "\n";
  s.write(req.c_str());
  if (!s.waitForBytesWritten(timeoutMs)) return false;
  QByteArray answer;
  // Reads until a whole answer line has arrived; more than 4096 bytes without a newline ends the
  // call with false.
  while (!answer.contains('\n')) {
    if (!s.waitForReadyRead(timeoutMs)) return false;
    answer += s.readAll();
    if (answer.size() > 4096) return false;
  }
  std::istringstream in(answer.toStdString());
  std::string verb;
  long long res = 0;
  in >> verb >> res;
  // "ERR", or any answer not starting with RES, gives false and leaves *result untouched.
  if (verb != "RES") return false;
  if (result) *result = static_cast<intptr_t>(res);
  s.disconnectFromServer();
  return true;
}

}  // namespace XPlatform
