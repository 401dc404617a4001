/*
 * Runs the wizard as page states switched by a page gear, with all wiring done through observer
 * notifications. A page state keeps its frame hidden until entered, forwards everything the frame
 * raises through the virtual FrameNotified, and reports how the header and buttons should look as
 * aspect notifications. Enter and Leave bracket a page's time as current, with an init data pass
 * before the frame is shown and an update data pass before it is hidden. The gear owns the states,
 * relays their header and button notifications, turns their Next and Previous actions into
 * GoToPage calls, and sends its init and update data to every state.
 */
#include "wizard/page_states.h"

#include "core/publishing.h"
#include "lang/language_table.h"
#include "ui/texts.h"
#include "text_ids.h"

namespace XDR {

using namespace XCore;

X_REGISTER_CLASS(TXWizardHeaderChangedAspect)
X_REGISTER_CLASS(TXWizardButtonChangedAspect)
X_REGISTER_CLASS(TXWizardPreviousButtonChangedAspect)
X_REGISTER_CLASS(TXWizardNextButtonChangedAspect)
X_REGISTER_CLASS(TXWizardCancelButtonChangedAspect)
X_REGISTER_CLASS(TXWizardPageChangedAspect)
X_REGISTER_CLASS(TXWizardPageState)
X_REGISTER_CLASS(TXWizardPageGear)
X_REGISTER_CLASS(TXDPRWizardPageGear)

// --- page state ----------------------------------------------------------------------------------

TXWizardPageState::TXWizardPageState(IXEngine* engine, TXCustomFrame* frame)
    : TXObservable(cmNotCounted), FFrame(frame), FEngine(engine) {}

// The frame starts hidden and is shown only by Enter. The lambda subscription sends every frame
// notification through the virtual FrameNotified, so subclasses can intercept it. The two aspect
// subscriptions let the frame load and save its controls when this state raises init or update
// data.
void TXWizardPageState::Initialize() {
  TXObservable::Initialize();
  if (FEngine) SetEngine(FEngine);
  if (!FFrame) return;
  FFrame->hide();
  FFrame->Observable()->AddObserver(TXNotificationMethod::Bind(this, [this](IXNotification* n) { OnFrameNotified(n); }));
  AddObserver(TXDialogInitDataAspect::StaticClass(), XMethod(FFrame, &TXCustomFrame::InitDataObserver));
  AddObserver(TXDialogUpdateDataAspect::StaticClass(), XMethod(FFrame, &TXCustomFrame::UpdateDataObserver));
}

// The frame is not owned and can outlive the state, so this state's subscription on it is removed
// here; otherwise the frame would keep calling into a destroyed object.
TXWizardPageState::~TXWizardPageState() {
  if (FFrame) FFrame->Observable()->RemoveObserverObject(this);
}

// Active is set before DoEnter so the hook and data observers already see the page as current. The
// frame is filled with init data before it is shown, and DoEntered runs last, once the frame is
// visible; pages use it to start operations or to move on at once.
void TXWizardPageState::Enter(QWidget* parent, TXDPRPageID previous) {
  Active = true;
  DoEnter(previous);
  InitPageData(CreateDialogInitPageDataNotification(this).get());
  if (FFrame && parent) FFrame->ShowIn(parent);
  DoEntered();
}

// Mirror of Enter. The update pass runs while the frame still holds its controls' values, before
// DoLeave and before the frame is hidden.
void TXWizardPageState::Leave() {
  Active = false;
  UpdatePageData(CreateDialogUpdatePageDataNotification(this).get());
  DoLeave();
  if (FFrame) FFrame->HideFrame();
}

void TXWizardPageState::SetHeader(const std::string& text, bool showProgress) {
  Notify(XCreateNotification<TXWizardHeaderChangedAspect>(this, text, showProgress));
}
// Hiding a button sends an empty caption with visible and enabled both false. The Show variants
// send the localized caption, with an arrow added on the outer side, and both flags true.
void TXWizardPageState::HideBack() { Notify(XCreateNotification<TXWizardPreviousButtonChangedAspect>(this, "", false, false)); }
void TXWizardPageState::ShowBack() {
  Notify(XCreateNotification<TXWizardPreviousButtonChangedAspect>(this, "< " + XLumen::XText(XLumen::txtBack).toStdString(), true, true));
}
void TXWizardPageState::HideNext() { Notify(XCreateNotification<TXWizardNextButtonChangedAspect>(this, "", false, false)); }
void TXWizardPageState::ShowNext() {
  Notify(XCreateNotification<TXWizardNextButtonChangedAspect>(this, XLumen::XText(XLumen::txtNext).toStdString() + " >", true, true));
}
// The Next button stays visible here; only its caption and enabled state vary.
void TXWizardPageState::SetNext(const std::string& text, bool enabled) {
  Notify(XCreateNotification<TXWizardNextButtonChangedAspect>(this, text, true, enabled));
}
void TXWizardPageState::SetCancel(const std::string& text) {
  Notify(XCreateNotification<TXWizardCancelButtonChangedAspect>(this, text, true, true));
}
void TXWizardPageState::ShowCancel() { SetCancel(XLumen::XText(XLumen::txtCancel).toStdString()); }

// --- page gear -----------------------------------------------------------------------------------

TXWizardPageGear::~TXWizardPageGear() {
  // Each state is unsubscribed in both directions before it is freed, so neither side keeps a
  // reference to a freed object. Current points into States and is cleared with it.
  for (TXWizardPageState* s : States) {
    s->RemoveObserverObject(this);
    RemoveObserverObject(s);
    XFree(s);
  }
  States.clear();
  Current = nullptr;
}

// Header and button aspects from the state reach the gear's observers through PassOn, and the
// state's Next and Previous actions drive the gear. The gear's init and update data notifications
// reach every added state, not only the current one.
void TXWizardPageGear::AddPage(TXWizardPageState* state) {
  States.push_back(state);
  state->AddObserver(TXWizardHeaderChangedAspect::StaticClass(), XMethod(this, &TXWizardPageGear::PassOn));
  state->AddObserver(TXWizardButtonChangedAspect::StaticClass(), XMethod(this, &TXWizardPageGear::PassOn));
  state->AddObserver(TXActionNextAspect::StaticClass(), XMethod(this, &TXWizardPageGear::GoNext));
  state->AddObserver(TXActionPreviousAspect::StaticClass(), XMethod(this, &TXWizardPageGear::GoBack));
  AddObserver(TXDialogInitDataAspect::StaticClass(),
              TXNotificationMethod::Bind(state, [state](IXNotification* n) { state->InitPageData(n); }));
  AddObserver(TXDialogUpdateDataAspect::StaticClass(),
              TXNotificationMethod::Bind(state, [state](IXNotification* n) { state->UpdatePageData(n); }));
}

// Linear search in insertion order: the first state with the id wins, and nullptr means none has
// it.
TXWizardPageState* TXWizardPageGear::Find(TXDPRPageID id) const {
  for (TXWizardPageState* s : States)
    if (s->PageID == id) return s;
  return nullptr;
}

// Nothing happens for wpNone, for an id no state has, or for the current page; a NextPage or
// PreviousPage override vetoes a move by returning wpNone. Example: going from wpDisk to
// wpScanning, the disk state leaves, the scanning state enters with previous set to wpDisk, and
// then observers hear PageChanged with wpScanning.
void TXWizardPageGear::GoToPage(TXDPRPageID id) {
  TXWizardPageState* next = id == wpNone ? nullptr : Find(id);
  if (!next) return;
  TXDPRPageID previous = wpNone;
  if (Current) {
    if (Current->PageID == id) return;
    previous = Current->PageID;
    Current->Leave();
  }
  Current = next;
  // Without a host the state enters with no parent, so its frame is not shown.
  Current->Enter(Host ? Host->PageArea() : nullptr, previous);
  Notify(XCreateNotification<TXWizardPageChangedAspect>(this, id));
}

void TXWizardPageGear::FirstPage() {
  if (!States.empty()) GoToPage(States.front()->PageID);
}

void TXWizardPageGear::GoBack(IXNotification*) {
  if (Current) GoToPage(Current->PreviousPage());
}

void TXWizardPageGear::GoNext(IXNotification*) {
  if (Current) GoToPage(Current->NextPage());
}

// Refused is written back into the request aspect, which the window checks before it acts. On
// cancel, CanCancel can name a page through its out parameter; wpNone accepts the cancel without a
// page change. Close goes ahead at once when CanClose is true. Otherwise it is treated as a
// cancel: it is refused if the page refuses, and it becomes an action cancel notification if the
// page accepts. Any other action is relayed to the gear's observers unchanged.
void TXWizardPageGear::OnRequestAction(IXNotification* n) {
  auto* a = n->AspectAs<TXRequestActionAspect>();
  if (!a || !Current) return;
  TXDPRPageID page = wpNone;
  switch (a->Action) {
    case xaCancel:
      if (Current->CanCancel(page)) {
        if (page != wpNone) GoToPage(page);
      } else {
        a->Refused = true;
      }
      break;
    case -6:  // maximize
    case -5:  // resize
      if (!Current->CanResize()) a->Refused = true;
      break;
    case -3:  // close
      if (!Current->CanClose()) {
        if (!Current->CanCancel(page)) {
          a->Refused = true;
          return;
        }
        Notify(CreateActionCancelNotification(this, 0));
      }
      break;
    default:
      Notify(XRef<IXNotification>(n));
  }
}

// Only the scan operations and Restore move the wizard. An error code of 0 or 1 advances through
// the current page's NextPage. A higher code runs the DiskDisconnected callback and then jumps: a
// restore goes back to the found files page, and a scan goes there only when KeepCutScan answers
// true, otherwise to the disk page.
void TXWizardPageGear::OnOperationEnded(IXNotification* n) {
  auto* a = n->AspectAs<TXOperationThreadTerminatedAspect>();
  if (!a) return;
  const bool scan = a->Operation == "Scan" || a->Operation == "DeepScan" || a->Operation == "QuickScan" ||
                    a->Operation == "CardSearch";
  const bool restore = a->Operation == "Restore";
  if (!scan && !restore) return;
  if (a->Error.Code > 1) {
    if (DiskDisconnected) DiskDisconnected();
    // What a scan found before the card went is kept on the found-files page, which says the
    // scan was interrupted; with nothing found the card is chosen again.
    if (scan && KeepCutScan && KeepCutScan()) GoToPage(wpImages);
    else GoToPage(scan ? wpDisk : wpImages);
  } else {
    GoNext();
  }
}

}  // namespace XDR
