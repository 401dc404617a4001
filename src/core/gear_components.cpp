/*
 * Implements gears and their timers, gear boxes, and the hidden message windows that feed them. A
 * gear handles commands directly through DoCommand, or deferred through self-freeing single-shot
 * timers that it owns. A gear box keeps non-owning links to its gears, kept current by free
 * notifications, and passes handle, close and release requests on to them. An engine box owns a
 * hidden window whose hotkey messages turn into commands. TXMsgWindow adds the activation and
 * WM_COPYDATA handling, and hands every other message on to the engine box.
 */
#include "core/gear_components.h"
#include "core/publishing.h"

#include <QMetaObject>
#include <QTimer>

#include <algorithm>

#include "core/application.h"

namespace XEngine {

// --- gears -----------------------------------------------------------------------------------

X_REGISTER_CLASS_NAMED(TXGear, "XEngine.TXGear")

void TXGear::BeforeDestruction() {
  // The gear is disabled and its handle released before the free notifications go out, so notified
  // peers see a gear that is already inert.
  FEnabled = false;
  if (FHandle) ReleaseHandle();
  TXComponent::BeforeDestruction();
}

void TXGear::DoCommand(const TXGearCommand& cmd) {
  HandleCommand(cmd);
  if (OnCommand) OnCommand(this, cmd);
}

void TXGear::PostCommand(const TXGearCommand& cmd) {
  // The timers are owned by the gear, so a gear that goes first takes them along.
  auto* t = XCore::XCreate<TXIntCommandTimer>(this, cmd, [this](const TXGearCommand& c) { HandleCommand(c); });
  t->Start(20);
  if (OnCommand) {
    auto* e = XCore::XCreate<TXIntCommandTimer>(this, cmd, [this](const TXGearCommand& c) {
      if (OnCommand) OnCommand(this, c);
    });
    e->Start(50);
  }
}

// --- timers ----------------------------------------------------------------------------------

X_REGISTER_CLASS_NAMED(TXStartComponentTimer, "XEngine.TXStartComponentTimer")

TXStartComponentTimer::TXStartComponentTimer(TXComponent* owner) : TXComponent(owner), FTimer(std::make_unique<QTimer>()) {
  FTimer->setSingleShot(true);
  // The QTimer is the connection's context, so destroying it with this component drops a queued
  // Tick. The queued connection makes Tick run from the event loop.
  QObject::connect(FTimer.get(), &QTimer::timeout, FTimer.get(), [this] { Tick(); }, Qt::QueuedConnection);
}

TXStartComponentTimer::~TXStartComponentTimer() = default;

void TXStartComponentTimer::Start(int milliseconds) { FTimer->start(milliseconds); }
void TXStartComponentTimer::Stop() { FTimer->stop(); }
bool TXStartComponentTimer::Active() const { return FTimer->isActive(); }

// Not inside the timer's own event: leave the owner (so it no longer frees this) and go later.
void TXStartComponentTimer::FreeLater() {
  // Leaving the owner stops its DestroyComponents from freeing this timer a second time. The
  // queued Free runs only after the current event returns.
  if (Owner()) Owner()->RemoveComponent(this);
  QMetaObject::invokeMethod(
      FTimer.get(), [this] { Free(); }, Qt::QueuedConnection);
}

X_REGISTER_CLASS_NAMED(TXIntCommandTimer, "XEngine.TXIntCommandTimer")

void TXIntCommandTimer::Tick() {
  Stop();
  // Target is moved out, so a repeated Tick finds it empty. The command runs from local copies,
  // which do not depend on the timer object.
  TTarget target = std::move(Target);
  TXGearCommand cmd = Command;
  FreeLater();
  if (target) target(cmd);
}

X_REGISTER_CLASS_NAMED(TXStartTimer, "XEngine.TXStartTimer")

void TXStartTimer::Tick() {
  Stop();
  std::function<void()> h = std::move(Handler);
  FreeLater();
  if (h) h();
}

TXStartTimer* RunLater(int milliseconds, std::function<void()> handler) {
  // Without an owner, the timer is freed only by FreeLater after it fires.
  auto* t = XCore::XCreate<TXStartTimer>(nullptr, std::move(handler));
  t->Start(milliseconds);
  return t;
}

// --- message gears ---------------------------------------------------------------------------

X_REGISTER_CLASS_NAMED(TXMessageGear, "XEngine.TXMessageGear")

void TXMessageGear::Initialize() {
  TXGear::Initialize();
  // The hidden window is created after the base class has initialized, and it forwards every
  // message to WndProc.
  FWindow = CreateWindow();
}

TXMessageGear::~TXMessageGear() = default;

std::unique_ptr<XPlatform::THiddenWindow> TXMessageGear::CreateWindow() {
  return std::make_unique<XPlatform::THiddenWindow>([this](TMessage& m) { WndProc(m); });
}

// The handle is 0 while no window exists.
THandle TXMessageGear::OwnHandle() const { return FWindow ? FWindow->Handle() : 0; }

void TXMessageGear::AttachOwnHandle() { SetHandle(OwnHandle()); }

// --- gear boxes ------------------------------------------------------------------------------

X_REGISTER_CLASS_NAMED(TXGearBox, "XEngine.TXGearBox")

void TXGearBox::AddGear(TXGear* g) {
  // Null, the box itself and duplicates are ignored. The free-notification link later removes the
  // gear from FGears through Notification when the gear goes away.
  if (!g || g == this || std::find(FGears.begin(), FGears.end(), g) != FGears.end()) return;
  FGears.push_back(g);
  g->FreeNotification(this);
}

void TXGearBox::RemoveGear(TXGear* g) {
  auto it = std::find(FGears.begin(), FGears.end(), g);
  if (it == FGears.end()) return;
  FGears.erase(it);
  g->RemoveFreeNotification(this);
}

void TXGearBox::Notification(TXComponent* c, XCore::TXOperation op) {
  TXGear::Notification(c, op);
  // Any component that goes away is removed from FGears, whether it is a gear or another free
  // notifier.
  if (op == XCore::TXOperation::opRemove) FGears.erase(std::remove(FGears.begin(), FGears.end(), c), FGears.end());
}

bool TXGearBox::CanClose() {
  bool all = true;
  // Every gear is asked, even after one has refused.
  for (TXGear* g : TXGearList(FGears))
    if (!g->CanClose()) all = false;
  return all;
}

void TXGearBox::SetHandle(THandle wnd) {
  TXGear::SetHandle(wnd);
  for (TXGear* g : TXGearList(FGears)) {
    // Message gears are tested first. They and engine boxes attach their own hidden window; every
    // other gear gets the box's handle.
    if (auto* mg = dynamic_cast<TXMessageGear*>(g))
      mg->AttachOwnHandle();
    else if (auto* eb = dynamic_cast<TXEngineBox*>(g))
      eb->AttachOwnHandle();
    else
      g->SetHandle(wnd);
  }
}

void TXGearBox::ReleaseHandle() {
  for (TXGear* g : TXGearList(FGears)) g->ReleaseHandle();
}

// --- engine boxes ----------------------------------------------------------------------------

X_REGISTER_CLASS_NAMED(TXEngineBox, "XEngine.TXEngineBox")

void TXEngineBox::Initialize() {
  TXGearBox::Initialize();
  FWindow = CreateWindow();
}

TXEngineBox::~TXEngineBox() = default;

std::unique_ptr<XPlatform::THiddenWindow> TXEngineBox::CreateWindow() {
  return std::make_unique<XPlatform::THiddenWindow>([this](TMessage& m) { WndProc(m); });
}

THandle TXEngineBox::OwnHandle() const { return FWindow ? FWindow->Handle() : 0; }

void TXEngineBox::WndProc(TMessage& msg) {
  if (msg.Msg == XPlatform::WM_HOTKEY) {
    bool answered = false;
    for (TXGear* g : TXGearList(Gears())) {
      // WParam carries the hotkey. Each gear that maps it to a nonzero command has that command
      // dispatched through the box, tagged with the gear's name. Several gears may answer the same
      // hotkey.
      int32_t cmd = g->HotKeyCommand(static_cast<int32_t>(msg.WParam));
      if (cmd != 0) {
        answered = true;
        DoCommand(TXGearCommand{0, cmd, g->Name(), 0, std::string(), 30});
      }
    }
    // Only an unanswered hotkey reaches DefWindowProc.
    if (answered) return;
  }
  XPlatform::DefWindowProc(msg);
}

bool TXEngineBox::CanClose() {
  bool r = TXGearBox::CanClose();
  // After the gears are asked, the box attaches its own window handle again, whatever the answer
  // was.
  AttachOwnHandle();
  return r;
}

// --- the message window ----------------------------------------------------------------------

X_REGISTER_CLASS_NAMED(TXMsgWindow, "XEngine.TXMsgWindow")

std::unique_ptr<XPlatform::THiddenWindow> TXMsgWindow::CreateWindow() {
  // While designing, the window gets an empty title and false as its last argument. Otherwise it
  // gets the application title and true.
  const bool designing = ComponentState & XCore::csDesigning;
  return std::make_unique<XPlatform::THiddenWindow>([this](TMessage& m) { WndProc(m); }, kMsgWindowClass,
                                                    designing ? std::string() : XCore::XApplicationTitle(), !designing);
}

TXMsgWindow::~TXMsgWindow() = default;

void TXMsgWindow::WndProc(TMessage& msg) {
  // The activation message with WParam 2 calls OnTerminate and answers 1 without reaching the
  // engine box.
  if (msg.Msg == XCore::XMsgActivateApplication() && msg.WParam == 2) {
    if (OnTerminate) OnTerminate();
    msg.Result = 1;
    return;
  }
  if (msg.Msg == XPlatform::WM_COPYDATA) {
    auto* cd = reinterpret_cast<const TCopyDataStruct*>(msg.LParam);
    std::string text;
    uintptr_t number = 0;
    if (cd) {
      number = cd->dwData;
      // cbData - 1 bytes are taken, so the last byte is dropped. For example, cbData 6 yields 5
      // characters.
      if (cd->lpData && cd->cbData > 0) text.assign(static_cast<const char*>(cd->lpData), cd->cbData - 1);
    }
    // Number 1 brings the application forward, restoring it first when it is minimized, before
    // OnWMCopyData runs.
    if (number == 1) {
      if (AppMinimized())
        RestoreApp();
      else
        BringToFront();
    }
    if (OnWMCopyData) OnWMCopyData(msg.WParam, text, number);
    msg.Result = 1;
    return;
  }
  bool handled = false;
  // OnXMessage can claim any other message. Unclaimed ones go to the engine box, which handles
  // hotkeys and passes the rest to the default window procedure.
  if (OnXMessage) OnXMessage(msg, handled);
  if (!handled) TXEngineBox::WndProc(msg);
}

}  // namespace XEngine
