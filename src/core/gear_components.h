// The component-based gear framework — gear components carrying integer commands,
// deferred commands and start timers, gear boxes, engine boxes and the application's message
// window. The names live in namespace XEngine, apart from the interface-based gears of XCore;
// their class records are registered as "XEngine.<name>".
//
//   auto* msgWnd = XCreate<XEngine::TXMsgWindow>(owner);   // hidden "TPUtilWindow" titled with
//   msgWnd->OnTerminate = [] { qApp->quit(); };             // the application title
//   XEngine::RunLater(100, [] { LoadData(); });
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/components.h"
#include "platform/message_windows.h"

class QTimer;

namespace XEngine {

using XCore::TXComponent;
using XPlatform::THandle;
using XPlatform::TMessage;

// An integer command: a leading integer (0), a command, a text, a second integer, a second
// text and small flags.
struct TXGearCommand {
  int32_t Lead = 0;
  int32_t Command = 0;
  std::string Text;
  int32_t Param = 0;
  std::string Text2;
  uint8_t Flags = 0;
};

class TXGear;
using TXCommandEvent = std::function<void(TXGear* sender, const TXGearCommand& cmd)>;

class TXGear : public TXComponent {
  X_CLASS(TXGear, TXComponent)
  explicit TXGear(TXComponent* owner = nullptr) : TXComponent(owner) {}
  void BeforeDestruction() override;  // clears Enabled; releases an attached window

  bool Enabled() const { return FEnabled; }
  virtual void SetEnabled(bool value) { FEnabled = value; }
  virtual void Changed() {}
  virtual void HandleCommand(const TXGearCommand& cmd) {}
  virtual bool CanClose() { return true; }
  virtual void SetHandle(THandle wnd) { FHandle = wnd; }
  virtual void ReleaseHandle() {}
  virtual int32_t HotKeyCommand(int32_t hotKeyId) { return 0; }
  THandle Handle() const { return FHandle; }

  // HandleCommand, then OnCommand when assigned.
  void DoCommand(const TXGearCommand& cmd);
  // HandleCommand after 20 ms and, with OnCommand assigned, the event after 50 ms (UI thread).
  void PostCommand(const TXGearCommand& cmd);

  TXCommandEvent OnCommand;
  TXCommandEvent OnIntCommand;

private:
  bool FEnabled = true;
  THandle FHandle = 0;
};

using TXGearList = std::vector<TXGear*>;

// A one-shot timer component whose handler is its own Tick.
class TXStartComponentTimer : public TXComponent {
  X_CLASS(TXStartComponentTimer, TXComponent)
  explicit TXStartComponentTimer(TXComponent* owner = nullptr);
  ~TXStartComponentTimer() override;
  void Start(int milliseconds);
  void Stop();
  bool Active() const;

protected:
  virtual void Tick() {}
  void FreeLater();

private:
  std::unique_ptr<QTimer> FTimer;
};

// Calls its target with the stored command when it ticks, then frees itself.
class TXIntCommandTimer : public TXStartComponentTimer {
  X_CLASS(TXIntCommandTimer, TXStartComponentTimer)
  using TTarget = std::function<void(const TXGearCommand&)>;
  TXIntCommandTimer(TXComponent* owner = nullptr, TXGearCommand cmd = {}, TTarget target = nullptr)
      : TXStartComponentTimer(owner), Command(std::move(cmd)), Target(std::move(target)) {}
  TXGearCommand Command;
  TTarget Target;

protected:
  void Tick() override;
};

// A one-shot timer: when it fires it stops, runs its handler and frees itself.
class TXStartTimer : public TXStartComponentTimer {
  X_CLASS(TXStartTimer, TXStartComponentTimer)
  explicit TXStartTimer(TXComponent* owner = nullptr, std::function<void()> handler = nullptr)
      : TXStartComponentTimer(owner), Handler(std::move(handler)) {}
  std::function<void()> Handler;

protected:
  void Tick() override;
};

// Runs handler once, milliseconds from now, on the UI thread's event loop.
TXStartTimer* RunLater(int milliseconds, std::function<void()> handler);

// A gear with a hidden tool window of its own.
class TXMessageGear : public TXGear {
  X_CLASS(TXMessageGear, TXGear)
  explicit TXMessageGear(TXComponent* owner = nullptr) : TXGear(owner) {}
  ~TXMessageGear() override;
  void Initialize() override;
  virtual void WndProc(TMessage& msg) { XPlatform::DefWindowProc(msg); }
  void AttachOwnHandle();
  THandle OwnHandle() const;

protected:
  virtual std::unique_ptr<XPlatform::THiddenWindow> CreateWindow();
  std::unique_ptr<XPlatform::THiddenWindow> FWindow;
};

class TXEngineBox;

// A gear of child gears (not owned; they belong to their owner component).
class TXGearBox : public TXGear {
  X_CLASS(TXGearBox, TXGear)
  explicit TXGearBox(TXComponent* owner = nullptr) : TXGear(owner) {}
  TXGearList& Gears() { return FGears; }
  void AddGear(TXGear* g);
  void RemoveGear(TXGear* g);
  // True only when every child answers true (all are asked).
  bool CanClose() override;
  // Child by child: a message gear attaches its own window, an engine box re-attaches its own,
  // any other gear receives this window.
  void SetHandle(THandle wnd) override;
  void ReleaseHandle() override;
  void Notification(TXComponent* c, XCore::TXOperation op) override;

private:
  TXGearList FGears;
};

// A gear box with a hidden tool window; hot keys become commands of the children.
class TXEngineBox : public TXGearBox {
  X_CLASS(TXEngineBox, TXGearBox)
  explicit TXEngineBox(TXComponent* owner = nullptr) : TXGearBox(owner) {}
  ~TXEngineBox() override;
  void Initialize() override;
  virtual void WndProc(TMessage& msg);
  bool CanClose() override;
  void AttachOwnHandle() { TXGearBox::SetHandle(OwnHandle()); }
  THandle OwnHandle() const;
  XPlatform::THiddenWindow* Window() const { return FWindow.get(); }

protected:
  virtual std::unique_ptr<XPlatform::THiddenWindow> CreateWindow();
  std::unique_ptr<XPlatform::THiddenWindow> FWindow;
};

// The copy-data block handed with WM_COPYDATA (lParam points to it).
struct TCopyDataStruct {
  uintptr_t dwData = 0;
  uint32_t cbData = 0;
  const void* lpData = nullptr;
};

// The application's message window: its hidden window has the class "TPUtilWindow" and the
// application title as its text, and is published, so that other programs find it and can ask
// it to close with "TSMActivateApplication" (first parameter 2), which raises OnTerminate.
class TXMsgWindow : public TXEngineBox {
  X_CLASS(TXMsgWindow, TXEngineBox)
  explicit TXMsgWindow(TXComponent* owner = nullptr) : TXEngineBox(owner) {}
  ~TXMsgWindow() override;
  void WndProc(TMessage& msg) override;

  virtual void MinimizeApp() {}
  virtual void RestoreApp() {}
  virtual void ShowOwner() {}
  virtual bool AppMinimized() const { return false; }
  virtual void BringToFront() {}

  // Application events forwarded by the UI layer (each only when assigned).
  std::function<void()> OnActionExecute, OnActionUpdate, OnActivate, OnDeactivate, OnIdle, OnMinimize,
      OnRestore, OnSettingChange, OnModalBegin, OnModalEnd, OnOpen;
  std::function<void(std::exception_ptr)> OnException;
  std::function<bool(const std::string&)> OnHelp;
  std::function<void(const std::string&)> OnHint;
  std::function<void(TMessage&, bool& handled)> OnMessage, OnShortCut, OnShowHint;
  std::function<void(TMessage&, bool& handled)> OnXMessage;
  std::function<void()> OnTerminate;
  std::function<void(uintptr_t wParam, const std::string& text, uintptr_t number)> OnWMCopyData;

protected:
  std::unique_ptr<XPlatform::THiddenWindow> CreateWindow() override;
};

inline constexpr const char* kMsgWindowClass = "TPUtilWindow";

}  // namespace XEngine
