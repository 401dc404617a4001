// The dialog object: a component that owns an options object, a data object and (while it
// exists) a form, and moves the data into the form before a run and back out after it.
//
//   auto* dlg = XCreate<TXFolderDialog>(owner);
//   dlg->Options()->Caption = "Restore to";
//   if (dlg->Execute()) use(dlg->Data()->Folder);
//
// With FreeDlg set (the default) the form exists only while it is shown: it is freed whenever it
// hides, after its data was read back (unless the run was cancelled, result 2). ExecuteResult
// answers the modal result, 0 when the form is already being shown, and 2 when the run failed.
#pragma once

#include <QPointer>
#include <type_traits>

#include "core/gears.h"
#include "ui/forms.h"

namespace XLumen {

class TXDialogOptions : public XCore::TXComponent {
  X_CLASS(TXDialogOptions, XCore::TXComponent)
  using TXComponent::TXComponent;
};

class TXDialogData : public XCore::TXComponent {
  X_CLASS(TXDialogData, XCore::TXComponent)
  using TXComponent::TXComponent;
};

class TXDialogBase : public XCore::TXComponent {
  X_CLASS(TXDialogBase, XCore::TXComponent)
  explicit TXDialogBase(XCore::TXComponent* owner = nullptr) : TXComponent(owner) {}
  ~TXDialogBase() override;
  void Initialize() override;
  void BeforeDestruction() override;

  XCore::TXPersistent* OptionsObject() const { return FOptions; }
  XCore::TXPersistent* DataObject() const { return FData; }
  TXDialogForm* Form() const { return FForm; }
  bool FreeDlg() const { return FFreeDlg; }
  void SetFreeDlg(bool value);
  int LastResult = 0;
  XCore::TXObservable* Observable() const { return FObservable; }

  virtual void CreateParts() {}
  virtual void CreateForm() {}
  virtual void DestroyForm();
  virtual void PutData();
  virtual void GetData();
  virtual int RunModal();
  virtual void Localize() {}
  virtual int ExecuteResult();
  bool Execute() { return ExecuteResult() == 1; }
  bool Show();
  bool Close(int result);
  bool HasForm() const { return FForm != nullptr; }
  bool FormVisible() const { return FForm && FForm->isVisible(); }
  bool FormShowing() const { return FForm && (FRunning || FForm->isVisible()); }

protected:
  // CreateForm through SetForm; parts through SetParts (the dialog frees both).
  void SetForm(TXDialogForm* form);
  void SetParts(XCore::TXPersistent* options, XCore::TXPersistent* data);
  void CreateFormNow();

private:
  void OnFormHidden(XCore::IXNotification* n);
  XCore::TXObservable* FObservable = nullptr;
  XCore::TXPersistent* FOptions = nullptr;
  XCore::TXPersistent* FData = nullptr;
  QPointer<TXDialogForm> FFormGuard;
  TXDialogForm* FForm = nullptr;
  bool FFreeDlg = true;
  bool FRunning = false;
};

// The dialog object over its options, data and form classes.
template <class TOptions, class TData, class TForm>
class TXDialog : public TXDialogBase {
public:
  using TXDialogBase::TXDialogBase;
  TOptions* Options() const { return static_cast<TOptions*>(OptionsObject()); }
  TData* Data() const { return static_cast<TData*>(DataObject()); }
  TForm* TypedForm() const { return static_cast<TForm*>(Form()); }

  void CreateParts() override { SetParts(XCore::XCreate<TOptions>(), XCore::XCreate<TData>()); }
  void CreateForm() override { SetForm(XNewForm<TForm>()); }
};

}  // namespace XLumen
