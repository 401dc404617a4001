// Commands, gears and engines: the message queue an engine drains on its window's thread, gears
// registered with an engine and found by name, and the handle manager.
#pragma once

#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "core/notifications.h"

namespace XCore {

// ---------------------------------------------------------------------------------------------
// Commands
// ---------------------------------------------------------------------------------------------

class IXCommand : public virtual IXMessage {
public:
  virtual bool CanExecute() = 0;
  virtual int32_t QueryStatus() = 0;  // 0 unless a command knows better
  virtual void Execute() = 0;
  virtual void Finish() = 0;          // spare hook; empty unless a command needs it
};

class TXCommandNotification : public TXNamedPersistent {
  X_CLASS(TXCommandNotification, TXNamedPersistent)
  using TXNamedPersistent::TXNamedPersistent;
};

class TXCommand : public TXCommandNotification, public virtual IXCommand {
  X_CLASS(TXCommand, TXCommandNotification)
  explicit TXCommand(uint8_t countMode = cmNotCounted) : TXCommandNotification(countMode) {}
  bool CanExecute() override { return true; }
  int32_t QueryStatus() override { return 0; }
  void Execute() override {}
  void Finish() override {}
};

// ---------------------------------------------------------------------------------------------
// Gears and engines
// ---------------------------------------------------------------------------------------------

class IXGearable : public virtual IXObservable {
public:
  virtual void ExecuteCommand(IXCommand* command) = 0;
  virtual void DoCommand(IXCommand* command) = 0;  // the same as ExecuteCommand
  virtual void Post(const XRef<IXMessage>& message) = 0;
  virtual void Send(const XRef<IXMessage>& message) = 0;
};

class IXGear : public virtual IXGearable {
public:
  virtual void StartGears() = 0;
  virtual void StopGears() = 0;
  virtual XRef<IXInterface> QueryService(const std::string& serviceId) = 0;
  virtual std::string GetName() const = 0;
  virtual bool GetActive() const = 0;
  virtual void SetActive(bool value) = 0;
};

using TXGearList = std::vector<XRef<IXGear>>;

class IXEngine : public virtual IXGear {
public:
  virtual void PurgeMessages(const TXObject* target) = 0;
  using IXGearable::Post;
  using IXGearable::Send;
  virtual void Send(TXObject* target, const XRef<IXMessage>& message) = 0;
  virtual void Post(TXObject* target, const XRef<IXMessage>& message) = 0;
  virtual IXGear* FindGear(const std::string& name) = 0;  // exact, case-sensitive
  virtual TXGearList& Gears() = 0;
  // The named gear when it also implements I.
  template <class I>
  I* FindGearAs(const std::string& name) {
    IXGear* g = FindGear(name);
    return g ? dynamic_cast<I*>(g) : nullptr;
  }
};

class IXHandle : public virtual IXInterface {
public:
  virtual XPlatform::THandle GetHandle() = 0;
};

// The engine's first-in, first-out queue of (target, message). Guarded by its own re-entrant lock,
// held only while a pair is appended, taken out or purged.
class TXMessageQueue {
public:
  struct TPair {
    TXObject* Target;
    XRef<IXMessage> Message;
  };
  ~TXMessageQueue();
  void Push(TXObject* target, const XRef<IXMessage>& message);
  bool Pop(TPair& pair);
  void Purge(const TXObject* target);
  void Clear();  // releases every undelivered message
  int Count() const;

private:
  mutable std::recursive_mutex FLock;
  std::deque<TPair> FPairs;
};

// Delivers one pair: a notification to an observable target's Notify, a command to a gearable
// target's ExecuteCommand; anything else is dropped.
void XDeliverMessage(TXObject* target, IXMessage* message);

// The private wake-up message of engine windows.
enum : uint32_t { WM_ENGINE_WAKE = XPlatform::WM_APP + 200 };

class TXCustomGear : public TXObservable, public virtual IXGear {
  X_CLASS(TXCustomGear, TXObservable)
  TXCustomGear() : TXObservable(cmNotCounted) {}

  // Asks CanExecute, then Execute. Gears override it.
  virtual void HandleCommand(IXCommand* command);
  void ExecuteCommand(IXCommand* command) override { HandleCommand(command); }
  void DoCommand(IXCommand* command) override { HandleCommand(command); }
  void Post(const XRef<IXMessage>& message) override;
  void Send(const XRef<IXMessage>& message) override;
  void StartGears() override {}
  void StopGears() override {}
  XRef<IXInterface> QueryService(const std::string& serviceId) override { return nullptr; }
  std::string GetName() const override { return Name; }
  bool GetActive() const override { return FActive; }
  void SetActive(bool value) override { FActive = value; }

  std::string Name;

private:
  bool FActive = false;
};

class TXGear : public TXCustomGear {
  X_CLASS(TXGear, TXCustomGear)
};

class TXCustomEngine : public TXCustomGear, public virtual IXEngine {
  X_CLASS(TXCustomEngine, TXCustomGear)
  TXCustomEngine();
  ~TXCustomEngine() override;

  using TXCustomGear::Post;
  using TXCustomGear::Send;
  void PurgeMessages(const TXObject* target) override { FQueue.Purge(target); }
  void Send(TXObject* target, const XRef<IXMessage>& message) override;
  void Post(TXObject* target, const XRef<IXMessage>& message) override;
  IXGear* FindGear(const std::string& name) override;
  TXGearList& Gears() override { return FGears; }
  void StartGears() override;
  void StopGears() override;

  // Delivers every queued pair, in order, on the calling thread.
  void ProcessMessages();
  virtual XPlatform::THandle GetHandle();
  virtual void WindowProc(XPlatform::TMessage& msg);
  int QueuedCount() const { return FQueue.Count(); }

protected:
  XRef<IXHandle> FHandleOwner;

private:
  TXMessageQueue FQueue;
  TXGearList FGears;
};

// Owns a hidden window bound to a window procedure.
class TXHandleManager : public TXManagedObject, public virtual IXHandle {
  X_CLASS(TXHandleManager, TXManagedObject)
  explicit TXHandleManager(XPlatform::TWndMethod proc, uint8_t countMode = cmCounted);
  ~TXHandleManager() override;
  XPlatform::THandle GetHandle() override;
  XPlatform::THiddenWindow* Window() const { return FWindow.get(); }

private:
  std::unique_ptr<XPlatform::THiddenWindow> FWindow;
};

// An engine with a hidden window on the creating thread: posted wake-ups drain the queue there.
class TXEngine : public TXCustomEngine {
  X_CLASS(TXEngine, TXCustomEngine)
  ~TXEngine() override;
  void Initialize() override;
};

}  // namespace XCore
