/*
 * Keeps a process-wide record of the framework's forms and runs the form hooks around Qt's dialog
 * events. Every TXCustomForm joins AllForms when it is constructed, and XRefreshWindowList
 * rebuilds ListedForms from it whenever listing or visibility changes. XNewForm must call
 * Construct after the constructor so that InitForm, the font, the icon and the localizer run on
 * the complete object; the destructor or a deferred deletion then runs DoneForm once. Before a
 * spontaneous move, resize, minimize or maximize goes ahead, and before any close, TXCustomForm
 * asks its observers through RequestAction, then either undoes or stops it, or announces it.
 */
#include "ui/forms.h"

#include <QAbstractButton>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QPointer>
#include <algorithm>

#include "core/application.h"
#include "lang/language_table.h"
#include "ui/standard_fonts.h"
#include "ui/standard_pictures.h"

namespace XLumen {

using namespace XCore;

namespace {
// Guarded pointers to every TXCustomForm made, in creation order; a destroyed form's entry turns
// null and is dropped on the next refresh.
std::vector<QPointer<TXCustomForm>>& AllForms() {
  static std::vector<QPointer<TXCustomForm>> forms;
  return forms;
}
// Raw pointers rebuilt by XRefreshWindowList; these do not null themselves, so the form destructor
// removes its own entry.
std::vector<TXCustomForm*>& ListedForms() {
  static std::vector<TXCustomForm*> list;
  return list;
}

// The framework's steps after a form's construction: its font, its icon, its Localize.
template <class F>
void ConstructForm(F* form) {
  form->InitForm();
  form->setFont(XStdFont(sfMessage).Font);
  // A window icon the form set itself (in its constructor or InitForm) is kept; only forms without
  // one get the application icon.
  if (!form->testAttribute(Qt::WA_SetWindowIcon)) form->setWindowIcon(XApplicationIcon());
  // The lambda captures the form, so the destructor must unregister it; it does so only when
  // Construct ran.
  RegisterLocalizer(form, [form] { form->Localize(); });
}
}  // namespace

// Returns a copy, refreshed first, so forms already destroyed or hidden never appear in it.
std::vector<TXCustomForm*> XWindowList() {
  XRefreshWindowList();
  return ListedForms();
}

void XRefreshWindowList() {
  auto& all = AllForms();
  all.erase(std::remove_if(all.begin(), all.end(), [](const QPointer<TXCustomForm>& f) { return f.isNull(); }),
            all.end());
  ListedForms().clear();
  for (const auto& f : all)
    if (f->Listed() && f->isVisible()) ListedForms().push_back(f.data());
}

// --- TXCustomForm --------------------------------------------------------------------------------

TXCustomForm::TXCustomForm(QWidget* parent) : QDialog(parent) {
  FObservable = XCreate<TXObservable>(cmNotCounted);
  FObservable->SetEngine(XAppEngine());
  // Registered before Construct, so a form made with plain new is still counted by the window
  // list.
  AllForms().push_back(this);
}

TXCustomForm::~TXCustomForm() {
  // FConstructed guards both steps: a form that never ran Construct has no localizer and gets no
  // DoneForm.
  if (FConstructed) {
    // Does nothing when a deferred deletion already ran DoneForm, so the hook runs at most once.
    RunDoneForm();
    UnregisterLocalizer(this);
  }
  // Sent before XFree so that observers still see a live observable.
  FObservable->Notify(CreateDestroyingNotification(FObservable));
  auto& listed = ListedForms();
  listed.erase(std::remove(listed.begin(), listed.end(), this), listed.end());
  XFree(FObservable);
}

void TXCustomForm::Construct() {
  if (FConstructed) return;
  FConstructed = true;
  ConstructForm(this);
}

void TXCustomForm::SetListed(bool listed) {
  FListed = listed;
  XRefreshWindowList();
}

bool TXCustomForm::RequestAction(int32_t action) {
  XRef<IXNotification> n = CreateRequestActionNotification(FObservable, action);
  FObservable->Notify(n);
  auto* a = n->AspectAs<TXRequestActionAspect>();
  // With no request aspect on the notification, the action is allowed.
  return !(a && a->Refused);
}

void TXCustomForm::Announce(int32_t action) { FObservable->Notify(CreateActionNotification(FObservable, action)); }

void TXCustomForm::RequestMinimize() { setWindowState(windowState() | Qt::WindowMinimized); }
void TXCustomForm::RequestMaximize() { setWindowState((windowState() & ~Qt::WindowMinimized) | Qt::WindowMaximized); }

void TXCustomForm::done(int result) {
  // FClosing is set only while closeEvent runs, which has already asked and announced, so a close
  // from the title bar is not requested twice.
  if (!FClosing) {
    if (!RequestAction(xaFormClose)) return;
    Announce(xaFormClose);
  }
  QDialog::done(result);
}

void TXCustomForm::reject() { done(2); }

bool TXCustomForm::event(QEvent* e) {
  // Runs DoneForm while the object is still whole, so a subclass's override is reached before the
  // destructors begin.
  if (e->type() == QEvent::DeferredDelete && FConstructed) RunDoneForm();
  return QDialog::event(e);
}

void TXCustomForm::closeEvent(QCloseEvent* e) {
  if (!RequestAction(xaFormClose)) {
    e->ignore();
    return;
  }
  Announce(xaFormClose);
  FClosing = true;
  // The base handler may end in the form's destruction; once self is null, no member may be
  // touched.
  QPointer<TXCustomForm> self(this);
  QDialog::closeEvent(e);
  if (!self) return;
  FClosing = false;
  // Closing the main form ends the application only when the close was accepted.
  if (e->isAccepted() && FMainForm) XCoreApp()->Shutdown();
}

void TXCustomForm::resizeEvent(QResizeEvent* e) {
  QDialog::resizeEvent(e);
  // Only resizes from the window system with a real change are asked about, and the resize back is
  // not asked about again.
  if (FReverting || !e->spontaneous() || !e->oldSize().isValid() || e->oldSize() == e->size()) return;
  if (!RequestAction(xaFormSize)) {
    FReverting = true;
    resize(e->oldSize());
    FReverting = false;
    return;
  }
  Announce(xaFormSize);
}

void TXCustomForm::moveEvent(QMoveEvent* e) {
  QDialog::moveEvent(e);
  if (FReverting || !e->spontaneous() || e->oldPos() == e->pos()) return;
  if (!RequestAction(xaFormMove)) {
    FReverting = true;
    move(e->oldPos());
    FReverting = false;
    return;
  }
  Announce(xaFormMove);
}

void TXCustomForm::changeEvent(QEvent* e) {
  QDialog::changeEvent(e);
  if (e->type() != QEvent::WindowStateChange || FReverting) return;
  const Qt::WindowStates old = static_cast<QWindowStateChangeEvent*>(e)->oldState();
  const Qt::WindowStates now = windowState();
  int32_t action = 0;
  // Only entering minimized or maximized counts; minimizing wins when both bits turn on, e.g. a
  // maximized form that is minimized. Restoring gives no action.
  if ((now & Qt::WindowMinimized) && !(old & Qt::WindowMinimized))
    action = xaFormMinimize;
  else if ((now & Qt::WindowMaximized) && !(old & Qt::WindowMaximized))
    action = xaFormMaximize;
  if (!action) return;
  if (!RequestAction(action)) {
    FReverting = true;
    setWindowState(old);
    FReverting = false;
    return;
  }
  Announce(action);
}

void TXCustomForm::showEvent(QShowEvent* e) {
  QDialog::showEvent(e);
  // Spontaneous shows, such as restoring from the task bar, are ignored.
  if (e->spontaneous()) return;
  FormShown();
  XRefreshWindowList();
  FObservable->Notify(CreateShownNotification(FObservable));
}

void TXCustomForm::hideEvent(QHideEvent* e) {
  QDialog::hideEvent(e);
  if (e->spontaneous()) return;
  FormHidden();
  XRefreshWindowList();
  FObservable->Notify(CreateHiddenNotification(FObservable));
}

// --- TXWinForm -----------------------------------------------------------------------------------

TXWinForm::TXWinForm(QWidget* parent) : QDialog(parent) {}

TXWinForm::~TXWinForm() {
  if (FConstructed) {
    RunDoneForm();
    UnregisterLocalizer(this);
  }
}

void TXWinForm::Construct() {
  if (FConstructed) return;
  FConstructed = true;
  ConstructForm(this);
}

bool TXWinForm::event(QEvent* e) {
  if (e->type() == QEvent::DeferredDelete && FConstructed) RunDoneForm();
  return QDialog::event(e);
}

void TXWinForm::keyPressEvent(QKeyEvent* e) {
  // Esc with no modifiers is always accepted, so QDialog's own Esc handling never runs; with no
  // usable cancel button Esc does nothing.
  if (e->key() == Qt::Key_Escape && e->modifiers() == Qt::NoModifier) {
    if (FCancel && FCancel->isEnabled() && FCancel->isVisible()) FCancel->click();
    e->accept();
    return;
  }
  QDialog::keyPressEvent(e);
}

void TXWinForm::reject() {
  // The title bar's close button; Esc goes through keyPressEvent.
  done(2);
}

void TXWinForm::showEvent(QShowEvent* e) {
  QDialog::showEvent(e);
  if (!e->spontaneous()) FormShown();
}

void TXWinForm::hideEvent(QHideEvent* e) {
  QDialog::hideEvent(e);
  if (!e->spontaneous()) FormHidden();
}

}  // namespace XLumen
