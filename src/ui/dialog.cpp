/*
 * Runs the dialog object's life: Initialize makes the observable and the parts, and CreateFormNow
 * makes the form and subscribes OnFormHidden to its hidden notification. ExecuteResult and Show
 * push the parts into the form with PutData. When the form hides, OnFormHidden records its result,
 * reads the data back unless the result is 2, and frees the form when FreeDlg is set. Close and
 * ExecuteResult set LastResult, and OnFormHidden fills it only while it is still 0.
 */
#include "ui/dialog.h"

#include "core/publishing.h"

#include <exception>

#include "lang/language_table.h"

namespace XLumen {

using namespace XCore;

X_REGISTER_CLASS(TXDialogOptions)
X_REGISTER_CLASS(TXDialogData)
X_REGISTER_CLASS(TXDialogBase)

void TXDialogBase::Initialize() {
  TXComponent::Initialize();
  FObservable = XCreate<TXContainedObservable>(this);
  // Observers run on the owner when it is an engine, else on the application's engine.
  IXEngine* engine = Owner() ? dynamic_cast<IXEngine*>(Owner()) : nullptr;
  FObservable->SetEngine(engine ? engine : XAppEngine());
  FFreeDlg = true;
  CreateParts();
  RegisterLocalizer(this, [this] { Localize(); });
  if (!FFreeDlg) CreateFormNow();
}

void TXDialogBase::BeforeDestruction() {
  UnregisterLocalizer(this);
  FObservable->Notify(CreateDestroyingNotification(this));
  // Closing with 2 before DestroyForm ends a run still in progress as cancelled, so the data is
  // not read back.
  Close(2);
  DestroyForm();
  TXComponent::BeforeDestruction();
}

TXDialogBase::~TXDialogBase() {
  XFree(FOptions);
  XFree(FData);
  XFree(FObservable);
}

void TXDialogBase::SetParts(TXPersistent* options, TXPersistent* data) {
  XFree(FOptions);
  XFree(FData);
  FOptions = options;
  FData = data;
}

void TXDialogBase::SetForm(TXDialogForm* form) {
  FForm = form;
  FFormGuard = form;
}

void TXDialogBase::CreateFormNow() {
  CreateForm();
  if (FForm)
    FForm->Observable()->AddObserver(TXHiddenAspect::StaticClass(),
                                     TXNotificationMethod(this, &TXDialogBase::OnFormHidden));
}

void TXDialogBase::OnFormHidden(IXNotification*) {
  if (!FForm) return;
  // A result already set by Close wins over the form's own result.
  if (LastResult == 0) LastResult = FForm->result();
  GetData();
  if (FFreeDlg) DestroyForm();
}

void TXDialogBase::DestroyForm() {
  // FForm is cleared first so that a reentrant call returns early; an empty guard means Qt already
  // deleted the form, which must not be touched then.
  TXDialogForm* form = std::exchange(FForm, nullptr);
  if (!form || !FFormGuard) return;
  form->Observable()->RemoveObserverObject(this);
  // The form may be inside its own hide or modal run: let the event loop free it.
  form->hide();
  form->deleteLater();
  FFormGuard.clear();
}

void TXDialogBase::SetFreeDlg(bool value) {
  FFreeDlg = value;
  if (value) {
    if (FForm && !FForm->isVisible()) DestroyForm();
  } else if (!FForm) {
    CreateFormNow();
  }
}

void TXDialogBase::PutData() {
  if (!FForm) return;
  FForm->SetOptions(FOptions);
  FForm->SetData(FData);
}

void TXDialogBase::GetData() {
  if (FForm && LastResult != 2) FForm->GetData(FData);
}

int TXDialogBase::RunModal() {
  PutData();
  FRunning = true;
  const int r = FForm->ShowFormModal();
  FRunning = false;
  return r;
}

int TXDialogBase::ExecuteResult() {
  LastResult = 0;
  if (FormShowing()) return 0;
  // Stays 2 when no form could be made.
  int result = 2;
  try {
    if (!FForm) CreateFormNow();
    if (FForm) result = RunModal();
  } catch (const std::exception&) {
    FRunning = false;
    result = 2;
  }
  LastResult = result;
  XRefreshWindowList();
  return result;
}

bool TXDialogBase::Show() {
  if (!FForm) CreateFormNow();
  if (!FForm) return false;
  LastResult = 0;
  PutData();
  FForm->show();
  return true;
}

bool TXDialogBase::Close(int result) {
  LastResult = result;
  if (!FForm) return false;
  if (FRunning || FForm->isModal())
    FForm->done(result);
  else
    FForm->hide();
  return true;
}

}  // namespace XLumen
