// Forms: windows that announce what the user is about to do and let observers refuse it.
//
// TXCustomForm raises a TXRequestActionAspect to its observable before it closes (-3), moves
// (-4), resizes (-5), maximizes (-6) or minimizes (-7); an observer that sets Refused stops it.
// An action that went ahead is announced as TXActionAspect (Param 0). Showing and hiding raise
// TXShownAspect and TXHiddenAspect; destruction TXDestroyingAspect. Forms are made with XNewForm,
// which runs InitForm, gives the form the standard font and registers its Localize:
//
//   auto* form = XNewForm<TXHelpFrm>();
//   form->Observable()->AddObserver<TXRequestActionAspect>(this, &TXView::OnRequest);
//
// TXWinForm and TXForm are the older family that message boxes and the older dialog components
// use: the same steps without requests.
//
// Result numbers are the command results (1 OK, 2 Cancel, 6 Yes, 7 No); closing a window from
// its title bar or with Esc gives 2.
#pragma once

#include <QDialog>
#include <vector>

#include "core/gears.h"

class QAbstractButton;

namespace XLumen {

// The actions a form asks for before doing them.
enum : int32_t {
  xaFormClose = -3,
  xaFormMove = -4,
  xaFormSize = -5,
  xaFormMaximize = -6,
  xaFormMinimize = -7,
};

// What the framework's forms share: the hooks in the order the platform form calls them.
class TXFormHooks {
public:
  virtual ~TXFormHooks() = default;
  virtual void InitForm() {}   // after construction, before the form is first used
  virtual void DoneForm() {}   // before destruction (see RunDoneForm)
  virtual void FormHidden() {}
  virtual void FormShown() {}
  virtual void Localize() {}   // sets every text from the language table
  virtual int ShowFormModal() = 0;

protected:
  // C++ destructors cannot reach an override, so forms run DoneForm when a deferred deletion
  // (deleteLater, as dialog objects free their forms) is about to happen; a form deleted directly
  // runs it from the framework's destructor, where only the framework's own steps remain.
  void RunDoneForm() {
    if (!FDone) {
      FDone = true;
      DoneForm();
    }
  }

private:
  bool FDone = false;
};

class TXCustomForm : public QDialog, public TXFormHooks {
  Q_OBJECT
public:
  explicit TXCustomForm(QWidget* parent = nullptr);
  ~TXCustomForm() override;

  // Notifications of and about the form (sender: the observable).
  XCore::TXObservable* Observable() const { return FObservable; }
  // A visible listed form is in the application's window list.
  bool Listed() const { return FListed; }
  void SetListed(bool listed);
  // Closing the main form tells the application that it is ending.
  bool IsMainForm() const { return FMainForm; }
  void SetMainForm(bool main) { FMainForm = main; }

  int ShowFormModal() override { return exec(); }
  // Asks the observers first; false when one refused.
  bool RequestAction(int32_t action);
  void RequestMinimize();
  void RequestMaximize();

  // Run by XNewForm once the form is constructed.
  void Construct();

protected:
  void closeEvent(QCloseEvent* e) override;
  void resizeEvent(QResizeEvent* e) override;
  void moveEvent(QMoveEvent* e) override;
  void changeEvent(QEvent* e) override;
  void showEvent(QShowEvent* e) override;
  void hideEvent(QHideEvent* e) override;
  void reject() override;  // Esc and the title bar's close give result 2
  bool event(QEvent* e) override;

public:
  // Asks for -3 first (unless the close already did).
  void done(int result) override;

private:
  void Announce(int32_t action);
  XCore::TXObservable* FObservable = nullptr;
  bool FListed = true;
  bool FMainForm = false;
  bool FConstructed = false;
  bool FReverting = false;
  bool FClosing = false;
};

// A form that a dialog object fills and reads back.
class TXDialogForm : public TXCustomForm {
  Q_OBJECT
public:
  using TXCustomForm::TXCustomForm;
  virtual void SetOptions(XCore::TXPersistent* options) {}
  virtual void SetData(XCore::TXPersistent* data) {}  // fill the controls
  virtual void GetData(XCore::TXPersistent* data) {}  // read the controls back
};

// The older form family.
class TXWinForm : public QDialog, public TXFormHooks {
  Q_OBJECT
public:
  explicit TXWinForm(QWidget* parent = nullptr);
  ~TXWinForm() override;
  int ShowFormModal() override { return exec(); }
  void Construct();
  // The button that Esc clicks (none: Esc does nothing).
  void SetCancelButton(QAbstractButton* b) { FCancel = b; }

protected:
  void keyPressEvent(QKeyEvent* e) override;
  void showEvent(QShowEvent* e) override;
  void hideEvent(QHideEvent* e) override;
  void reject() override;
  bool event(QEvent* e) override;

private:
  QAbstractButton* FCancel = nullptr;
  bool FConstructed = false;
};

// The older form with the skin's frame (the platform draws the frame here).
class TXForm : public TXWinForm {
  Q_OBJECT
public:
  using TXWinForm::TXWinForm;
};

// Constructs a form and runs the framework's after-construction steps.
template <class F, class... A>
F* XNewForm(A&&... args) {
  F* f = new F(std::forward<A>(args)...);
  f->Construct();
  return f;
}

// The application's window list: the visible listed forms, in the order they were made.
std::vector<TXCustomForm*> XWindowList();
// Drops forms that are gone or hidden (the list is also refreshed as forms show and hide).
void XRefreshWindowList();

}  // namespace XLumen
