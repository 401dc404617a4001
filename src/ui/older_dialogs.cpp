/*
 * Implements dialog components that create their form lazily, style it, show it modally and record
 * the result. Execute runs these steps in order: CreateFormNow, ApplyStyle, BeforeShow, the modal
 * run, and then FreeForm when FreeAfterUse is set. Subclasses hook BeforeShow to build content and
 * close frames, and CloseWithResult to react to closing. The form stores a pointer to the
 * component as its command handler.
 */
#include "ui/older_dialogs.h"

#include "core/publishing.h"

#include <QApplication>
#include <QScreen>
#include <QVBoxLayout>
#include <exception>

#include "ui/message_box.h"
#include "ui/screen_metrics.h"
#include "ui/texts.h"
#include "text_ids.h"

namespace XLumen {

using namespace XCore;

X_REGISTER_CLASS(TXCustomWinDialog)
X_REGISTER_CLASS(TXCustomDialog)
X_REGISTER_CLASS(TXCustomCancelDialog)
X_REGISTER_CLASS(TXCustomFolderDialog)

TXCustomWinDialog::~TXCustomWinDialog() { FreeForm(); }

void TXCustomWinDialog::CreateFormNow() {
  // A second call keeps the existing form.
  if (FForm) return;
  TXWinForm* form = FormClass ? FormClass() : XNewForm<TXWinForm>();
  // The pointer is converted to IXCommandHandler* before it is stored as an integer, so a reader
  // must cast the integer back to IXCommandHandler*, not to the component type.
  form->setProperty(kCommandHandlerProperty, QVariant::fromValue(reinterpret_cast<quintptr>(
                                                 static_cast<IXCommandHandler*>(this))));
  FForm = form;
}

void TXCustomWinDialog::FreeForm() {
  if (TXWinForm* f = FForm.data()) {
    // The QPointer is cleared before deletion, so Form() returns null from here on.
    FForm.clear();
    // While the modal run is still on the stack the form is only scheduled with deleteLater;
    // otherwise it is deleted at once.
    if (FRunning)
      f->deleteLater();
    else
      delete f;
  }
}

void TXCustomWinDialog::ApplyStyle() {
  if (!FForm) return;
  if (!Caption.isEmpty()) FForm->setWindowTitle(Caption);
  // Changing window flags hides a widget in Qt; this happens before the modal run shows the form.
  if (FormStyle.DialogBorder) FForm->setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
  if (FormStyle.ScreenCentre) {
    QScreen* screen = QGuiApplication::primaryScreen();
    if (FormStyle.ActiveFormMonitor && QApplication::activeWindow()) screen = QApplication::activeWindow()->screen();
    // The size is settled first, so the centre is computed from the final size.
    FForm->adjustSize();
    XCentreOnScreen(FForm, screen);
  }
}

int TXCustomWinDialog::Execute() {
  // A second Execute during a run does not nest another modal loop; it brings the running form
  // forward and answers 0.
  if (FForm && FRunning) {
    FForm->raise();
    FForm->activateWindow();
    return 0;
  }
  int result = 2;
  try {
    CreateFormNow();
    ApplyStyle();
    // BeforeShow runs after ApplyStyle, so a subclass that builds content here must apply the
    // style again, as TXCustomDialog does.
    BeforeShow();
    FRunning = true;
    result = FForm->ShowFormModal();
    FRunning = false;
  } catch (const std::exception&) {
    FRunning = false;
    result = 2;
    // Silent components skip the warning box.
    if (!Silent) ShowMessageBox(XText(txtWindowNotShown), {}, xiWarning, XFrameClass<TXCmdOK>, 1);
  }
  LastResult = result;
  // LastResult is written before the form is freed, so it survives FreeAfterUse.
  if (FreeAfterUse) FreeForm();
  return result;
}

void TXCustomWinDialog::CloseWithResult(int result) {
  LastResult = result;
  if (FForm) FForm->done(result);
}

void TXCustomWinDialog::ContentMessage(int code, const QString& text) {
  if (code != kContentCloseMessage) return;
  bool ok = false;
  // Example: " 5 " gives 5, while "abc" or an empty text gives 2.
  const int r = text.trimmed().toInt(&ok);
  CloseWithResult(ok ? r : 2);
}

void TXCustomDialog::BeforeShow() {
  TXWinForm* form = Form();
  // FContent guards this, so a repeated run of a kept form does not build the content twice.
  if (!form || FContent) return;
  auto* layout = new QVBoxLayout(form);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  if (ContentFrameClass) {
    FContent = ContentFrameClass(form);
    // The design size is scaled: 400 × 300 becomes 500 × 375 at 120 dpi.
    FContent->setMinimumSize(XScaled(Size.width()), XScaled(Size.height()));
    // Stretch 1 gives the content all extra height and keeps the close frame at its own height
    // below it.
    layout->addWidget(FContent, 1);
  }
  if (CloseFrameClass) {
    FCloseFrame = CloseFrameClass(form);
    layout->addWidget(FCloseFrame);
    form->SetCancelButton(FCloseFrame->CancelButton());
  }
  // The callback runs after the widgets exist and before the style is applied again, so its
  // changes count toward the final size and centring.
  if (OnBeforeShow) OnBeforeShow(this);
  TXCustomWinDialog::ApplyStyle();
}

void TXCustomDialog::CloseWithResult(int result) {
  TXCustomWinDialog::CloseWithResult(result);
  if (OnClosed) OnClosed(this, result);
}

void TXCustomCancelDialog::CloseWithResult(int result) {
  // Only the cancel result is filtered; every other result closes as usual.
  if (result == 2) {
    if (!CanCancel) return;
    Canceled = true;
  }
  TXCustomDialog::CloseWithResult(result);
}

}  // namespace XLumen
