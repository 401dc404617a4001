// The older dialog components the network and news dialogs are built on: a gear that owns a
// form made from a form class, with a caption and a form style, runs it modally and remembers
// the result. Command frames inside the form find the component as their handler (dynamic
// property "xCommandHandler" on the form), so a click closes the component with its result.
//
//   auto* dlg = XCreate<TXCustomDialog>(owner);
//   dlg->Caption = "News"; dlg->ContentFrameClass = [](QWidget* p) { return new TXNewsFrame(p); };
//   dlg->CloseFrameClass = XFrameClass<TXCmdClose>;
//   int result = dlg->Execute();
#pragma once

#include <QPointer>
#include <QSize>
#include <QString>
#include <functional>
#include <string>

#include "core/gear_components.h"
#include "ui/command_frames.h"
#include "ui/forms.h"

namespace XLumen {

// Border style dialog, centred on the screen, on the monitor of the active window.
struct TXFormStyle {
  bool DialogBorder = true;
  bool ScreenCentre = true;
  bool ActiveFormMonitor = true;
};

using TXWinFormClass = std::function<TXWinForm*()>;

// Content frames send this code (with the result as text) to close their dialog.
inline constexpr int kContentCloseMessage = 104;

class TXCustomWinDialog : public XEngine::TXGear, public IXCommandHandler {
  X_CLASS(TXCustomWinDialog, XEngine::TXGear)
  explicit TXCustomWinDialog(XCore::TXComponent* owner = nullptr) : TXGear(owner) {}
  ~TXCustomWinDialog() override;

  TXWinFormClass FormClass;  // null: a plain TXWinForm
  TXFormStyle FormStyle;
  QString Caption;
  bool FreeAfterUse = true;
  bool Silent = false;  // no message box when the run fails
  int LastResult = 0;
  TXWinForm* Form() const { return FForm; }

  // Runs the form modally: the result, 0 when it is already up (it is brought to the front),
  // 2 when the run failed.
  int Execute();
  void CloseWithResult(int result) override;
  // A content frame's message: code 104 closes with the text's number (2 when it is none).
  void ContentMessage(int code, const QString& text);
  void CreateFormNow();
  void FreeForm();

protected:
  virtual void BeforeShow() {}
  virtual void ApplyStyle();

private:
  QPointer<TXWinForm> FForm;
  bool FRunning = false;
};

class TXCustomDialog : public TXCustomWinDialog {
  X_CLASS(TXCustomDialog, TXCustomWinDialog)
  using TXCustomWinDialog::TXCustomWinDialog;

  std::function<QWidget*(QWidget* parent)> ContentFrameClass;
  TXCommandFrameClass CloseFrameClass = nullptr;  // null: no close frame
  QSize Size{400, 300};                           // the content's design size
  std::function<void(TXCustomDialog*)> OnBeforeShow;
  std::function<void(TXCustomDialog*, int result)> OnClosed;
  QWidget* ContentFrame() const { return FContent; }
  TXCommandFrame* CloseFrame() const { return FCloseFrame; }
  void CloseWithResult(int result) override;

protected:
  void BeforeShow() override;

private:
  QPointer<QWidget> FContent;
  QPointer<TXCommandFrame> FCloseFrame;
};

class TXCustomCancelDialog : public TXCustomDialog {
  X_CLASS(TXCustomCancelDialog, TXCustomDialog)
  using TXCustomDialog::TXCustomDialog;
  bool CanCancel = true;
  bool Canceled = false;
  // A cancel (2) is ignored while CanCancel is false, and marks Canceled otherwise.
  void CloseWithResult(int result) override;
};

class TXCustomFolderDialog : public TXCustomDialog {
  X_CLASS(TXCustomFolderDialog, TXCustomDialog)
  using TXCustomDialog::TXCustomDialog;
  std::string Folder;
};

}  // namespace XLumen
