/*
 * Command frames are rows of right-anchored buttons whose tags are their click results. Construct
 * runs once, through XNewFrame. It takes the command handler from the nearest ancestor window that
 * names one, lets the subclass create its buttons, and registers SetCaptions as the localizer.
 * SetCaptions sets each caption and tag. Setting the last one makes FitButtons widen every button
 * to the widest caption. Layout places buttons from the right edge, using the design pitch until
 * the buttons have been widened. A click's result goes first to the handler; otherwise it closes
 * or hides the window.
 */
#include "ui/command_frames.h"

#include <QCheckBox>
#include <QDialog>
#include <QFontMetrics>
#include <QResizeEvent>
#include <algorithm>

#include "lang/language_table.h"
#include "ui/forms.h"
#include "ui/open_address.h"
#include "ui/screen_metrics.h"
#include "ui/texts.h"
#include "text_ids.h"

namespace XLumen {

namespace {
// Design geometry at 96 pixels per inch.
constexpr int kDesignWidth = 451, kDesignHeight = 35;
constexpr int kButtonWidth = 75, kButtonHeight = 23, kButtonTop = 6;
// 75 + 6 = 81: each design button takes its width plus one gap.
constexpr int kDesignPitch = 81;                     // 75 wide, 6 apart, 6 from the right edge
constexpr int kFittedMargin = 8, kFittedGap = 7;     // after the buttons were widened
constexpr int kCaptionPadding = 20;
}  // namespace

// Only the frame's own size is set here. Buttons are made later, by Construct.
TXCommandFrame::TXCommandFrame(QWidget* parent, bool scaled) : QFrame(parent), FScaled(scaled) {
  resize(S(kDesignWidth), S(kDesignHeight));
  setMinimumHeight(S(kDesignHeight));
  FButtonWidth = S(kButtonWidth);
}

TXCommandFrame::~TXCommandFrame() {
  // Only a constructed frame registered a localizer.
  if (FConstructed) UnregisterLocalizer(this);
}

int TXCommandFrame::S(int v) const { return FScaled ? XScaled(v) : v; }

void TXCommandFrame::Construct() {
  if (FConstructed) return;
  FConstructed = true;
  // The search stops at the first ancestor whose property gives a handler.
  for (QWidget* w = parentWidget(); w && !Handler; w = w->parentWidget()) {
    const QVariant h = w->property(kCommandHandlerProperty);
    // The property holds the handler's address as an integer.
    if (h.isValid()) Handler = reinterpret_cast<IXCommandHandler*>(h.value<quintptr>());
  }
  CreateButtons();
  RegisterLocalizer(this, [this] { SetCaptions(); });
  FrameCreated();
}

TXButton* TXCommandFrame::AddButton() {
  auto* b = new TXButton(this);
  b->setAutoDefault(false);
  b->resize(FButtonWidth, S(kButtonHeight));
  connect(b, &QPushButton::clicked, this, [this, b] { OnButtonClick(b); });
  FButtons.push_back(b);
  ButtonCreated(b);
  // Each new button relays the row out, so the earlier buttons move one place to the left.
  Layout();
  return b;
}

void TXCommandFrame::SetButton(int index, const QString& caption, int tag) {
  // An out-of-range index is ignored.
  if (index < 0 || index >= static_cast<int>(FButtons.size())) return;
  FButtons[index]->setText(caption);
  FButtons[index]->Tag = tag;
  // Fitting waits for the last caption, so the width is measured over all of them.
  if (index == static_cast<int>(FButtons.size()) - 1) FitButtons();
}

void TXCommandFrame::FitButtons() {
  int width = S(kButtonWidth);
  for (const TXButton* b : FButtons)
    width = std::max(width, b->fontMetrics().horizontalAdvance(XWithoutMnemonic(b->text())) + S(kCaptionPadding));
  // An unchanged width keeps the design layout, because FFitted stays false. Once it is set, it is
  // never cleared.
  if (width == FButtonWidth) return;
  FButtonWidth = width;
  FFitted = true;
  Layout();
}

void TXCommandFrame::resizeEvent(QResizeEvent* e) {
  QFrame::resizeEvent(e);
  Layout();
}

void TXCommandFrame::Layout() {
  const int n = static_cast<int>(FButtons.size());
  for (int i = 0; i < n; ++i) {
    const int fromRight = n - 1 - i;  // 0 for the last button
    int left;
    if (FFitted)
      left = width() - S(kFittedMargin) - (fromRight + 1) * FButtonWidth - fromRight * S(kFittedGap);
    else
      left = width() - (fromRight + 1) * S(kDesignPitch);
    FButtons[i]->setGeometry(left, S(kButtonTop), FButtonWidth, S(kButtonHeight));
  }
}

int TXCommandFrame::RequiredWidth() const {
  const int n = static_cast<int>(FButtons.size());
  if (n == 0) return 0;
  // Example: two fitted buttons 110 wide need 16 + 220 + 7 = 243.
  if (FFitted) return 2 * S(kFittedMargin) + n * FButtonWidth + (n - 1) * S(kFittedGap);
  // This is n pitches plus one leading gap of 6.
  return n * S(kDesignPitch) + S(kDesignPitch - kButtonWidth);
}

QSize TXCommandFrame::sizeHint() const { return QSize(RequiredWidth(), S(kDesignHeight)); }

TXButton* TXCommandFrame::ButtonByTag(int tag) const {
  for (TXButton* b : FButtons)
    if (b->Tag == tag) return b;
  return nullptr;
}

TXButton* TXCommandFrame::CancelButton() const {
  return FCancelIndex >= 0 && FCancelIndex < static_cast<int>(FButtons.size()) ? FButtons[FCancelIndex] : nullptr;
}

void TXCommandFrame::SetDefault(int tag) {
  TXButton* chosen = ButtonByTag(tag);
  for (TXButton* b : FButtons) b->setDefault(b == chosen);
  if (FButtons.empty()) return;
  // When no button has the tag, the rotation starts at the first button.
  const auto start = std::find(FButtons.begin(), FButtons.end(), chosen ? chosen : FButtons.front());
  std::vector<TXButton*> order(start, FButtons.end());
  order.insert(order.end(), FButtons.begin(), start);
  // Example: with the tag on the second of three buttons, the tab order is 2, 3, 1.
  for (size_t i = 0; i + 1 < order.size(); ++i) QWidget::setTabOrder(order[i], order[i + 1]);
  order.front()->setFocus(Qt::OtherFocusReason);
}

void TXCommandFrame::LinkCheckBox(const QCheckBox* box) {
  // CheckTag -1 means no button is linked to a box.
  if (CheckTag == -1 || !box) return;
  if (TXButton* b = ButtonByTag(CheckTag)) b->setEnabled(box->isChecked());
}

void TXCommandFrame::SetButtonVisible(int tag, bool visible) {
  if (TXButton* b = ButtonByTag(tag)) b->setVisible(visible);
}
void TXCommandFrame::SetButtonEnabled(int tag, bool enabled) {
  if (TXButton* b = ButtonByTag(tag)) b->setEnabled(enabled);
}
void TXCommandFrame::SetButtonTag(int tag, int newTag) {
  if (TXButton* b = ButtonByTag(tag)) b->Tag = newTag;
}

void TXCommandFrame::OnButtonClick(TXButton* button) {
  int result = button->Tag;
  if (Handler)
    if (const int translated = Handler->TranslateResult(result)) result = translated;
  // Negative results count as 0: they are signalled but close nothing.
  if (result < 0) result = 0;
  FLastResult = result;
  emit Clicked(result);
  if (result <= 0) return;
  if (Handler) {
    Handler->CloseWithResult(result);
    return;
  }
  QWidget* form = window();
  // The main form is closed rather than hidden.
  if (auto* custom = qobject_cast<TXCustomForm*>(form); custom && custom->IsMainForm()) {
    custom->close();
  } else if (auto* dialog = qobject_cast<QDialog*>(form)) {
    dialog->done(result);  // a modal run ends with it; a modeless dialog hides
  } else {
    form->hide();
  }
}

// --- the frames ----------------------------------------------------------------------------------

void TXCmdOK::CreateButtons() { AddButton(); }
void TXCmdOK::SetCaptions() { SetButton(0, XText(txtOK), 1); }
void TXCmdClose::SetCaptions() { SetButton(0, XText(txtClose), 1); }

void TXCmd2ButtonFrame::CreateButtons() {
  AddButton();
  AddButton();
}

void TXCmd3ButtonFrame::CreateButtons() {
  AddButton();
  AddButton();
  AddButton();
}

void TXCmdStopContinue::SetCaptions() {
  SetCancelIndex(1);
  SetButton(0, XText(txtStop), 6);
  SetButton(1, XText(txtContinue), 7);
}

void TXCmdBackExit::SetCaptions() {
  SetCancelIndex(1);
  SetButton(0, XText(txtBack), 1);
  SetButton(1, XText(txtExit), 2);
}

void TXCmdRunOpenFolderCancel::SetCaptions() {
  SetCancelIndex(2);
  SetButton(0, XText(txtRun), 1);
  SetButton(1, XText(txtOpenFolder), 6);
  SetButton(2, XText(txtCancel), 2);
}

void TXCmdOpenOpenFolderCancel::SetCaptions() {
  SetCancelIndex(2);
  SetButton(0, XText(txtOpen), 1);
  SetButton(1, XText(txtOpenFolder), 6);
  SetButton(2, XText(txtCancel), 2);
}

void TXCmdLearnMoreStopContinue::SetCaptions() {
  SetCancelIndex(2);
  SetButton(0, QStringLiteral("Learn More..."), 0);
  SetButton(1, XText(txtStop), 6);
  SetButton(2, XText(txtContinue), 7);
}

void TXCmdLearnMoreStopContinue::OnButtonClick(TXButton* button) {
  // Learn More's tag is 0, so after the address opens the base click closes nothing, unless the
  // handler translates it.
  if (button == Buttons().front() && !WebAddress.empty()) OpenWebAddress(QString::fromStdString(WebAddress));
  TXCmd3ButtonFrame::OnButtonClick(button);
}

}  // namespace XLumen
