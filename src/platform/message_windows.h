// Hidden windows and window messages on the Qt event loop.
//
// A hidden window is a QObject living on the thread that created it (the UI thread here); its
// window procedure runs there. PostMessage may be called from any thread: it is
// QCoreApplication::postEvent of a message event. Each message number has a Qt event type of its
// own, so RemovePendingMessages can drop the waiting posts of one number (removePostedEvents)
// without touching others. A quit request (QCoreApplication::exit) is not a posted window event,
// so removing messages can never swallow it.
//
// A window created with a class name can be published: it then listens on a per-user local socket
// and other processes find it by class name and title (FindWindows) and send it messages
// (SendMessageToWindow). Only registered messages travel, by name, so two processes agree on them;
// the receiver takes only names it has registered itself and only peers of its own user.
#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class QObject;

namespace XPlatform {

using THandle = uintptr_t;  // a window handle; 0 = none

struct TMessage {
  uint32_t Msg = 0;
  uintptr_t WParam = 0;
  intptr_t LParam = 0;
  intptr_t Result = 0;
  std::string Text;  // a message from another process may carry a text (a file name, say)
};

using TWndMethod = std::function<void(TMessage&)>;

enum : uint32_t {
  WM_NULL = 0,
  WM_QUIT = 0x0012,
  WM_TIMECHANGE = 0x001E,
  WM_COPYDATA = 0x004A,
  WM_HOTKEY = 0x0312,
  WM_USER = 0x0400,
  WM_APP = 0x8000,
};

// An exception that escapes a window procedure run by the event loop goes to this handler
// (default: one line on stderr); Qt's loop must never see it.
void SetWindowExceptionHandler(std::function<void(std::exception_ptr)> handler);

// The default window procedure: answers 0.
void DefWindowProc(TMessage& msg);

class THiddenWindow {
public:
  // The window procedure runs on the creating thread. With publish set and a class name given,
  // the window can be found and reached by other processes of the same user.
  explicit THiddenWindow(TWndMethod proc, const std::string& className = {}, const std::string& text = {},
                         bool publish = false);
  ~THiddenWindow();
  THiddenWindow(const THiddenWindow&) = delete;
  THiddenWindow& operator=(const THiddenWindow&) = delete;

  THandle Handle() const { return FHandle; }
  const std::string& ClassName() const { return FClassName; }
  std::string Text() const;
  void SetText(const std::string& text);  // a published window is found under its new text
  bool Published() const;
  void SetProc(TWndMethod proc);
  QObject* Object() const;  // the QObject behind the window (for Qt connections)

  struct Impl;

private:
  THandle FHandle = 0;
  std::string FClassName;
  std::unique_ptr<Impl> FImpl;
};

// Allocates a hidden window bound to a procedure; DeallocateHWnd destroys it.
THandle AllocateHWnd(TWndMethod proc);
void DeallocateHWnd(THandle wnd);
bool IsWindow(THandle wnd);

// Any thread. False when the window does not exist.
bool PostMessage(THandle wnd, uint32_t msg, uintptr_t wParam = 0, intptr_t lParam = 0);
// Runs the window procedure now on the calling thread when that is the window's thread; from
// another thread it waits for the window's thread to run it. 0 when the window does not exist.
intptr_t SendMessage(THandle wnd, uint32_t msg, uintptr_t wParam = 0, intptr_t lParam = 0);
// Drops every posted, not yet handled message of this number for the window.
void RemovePendingMessages(THandle wnd, uint32_t msg);

// Registered message numbers (0xC000 to 0xFFFF), equal for equal names (letter case ignored).
uint32_t RegisterWindowMessage(const std::string& name);
std::string RegisteredMessageName(uint32_t msg);  // empty when msg is not a registered message
uint32_t FindRegisteredMessage(const std::string& name);  // 0 when no message has that name yet

// --- other processes ---------------------------------------------------------------------------

struct TWindowInfo {
  std::string ClassName;
  std::string Text;
  int64_t ProcessId = 0;
  std::string Address;  // local socket path
};

// Published windows of this user (this process included) with the given class name and text;
// an empty class name or text matches any. Windows of processes that have ended are left out.
std::vector<TWindowInfo> FindWindows(const std::string& className, const std::string& text);
// Sends a registered message to a published window and waits for its answer (at most timeoutMs).
// Answers false for any other message, when the window cannot be reached or refuses it.
bool SendMessageToWindow(const TWindowInfo& wnd, uint32_t msg, uintptr_t wParam, intptr_t lParam,
                         intptr_t* result = nullptr, int timeoutMs = 5000);
// The same with a text the receiver finds in TMessage::Text (at most kMaxMessageText bytes).
bool SendMessageToWindow(const TWindowInfo& wnd, uint32_t msg, uintptr_t wParam, intptr_t lParam,
                         const std::string& text, intptr_t* result = nullptr, int timeoutMs = 5000);
constexpr size_t kMaxMessageText = 4096;

// The per-user folder for runtime objects (lock files, window sockets): $XDG_RUNTIME_DIR/belvanta,
// else /tmp/belvanta-<uid>; created with mode 0700. Empty when it cannot be made safely.
std::string RuntimeFolder();

}  // namespace XPlatform
