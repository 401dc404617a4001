/*
 * Builds and runs modal message boxes. Build places either a word-wrapped text label or a
 * composer-filled area beside an optional picture, adds an optional check box, and puts the
 * command frame in a bottom panel. It then sizes the fixed window from those parts. XRunMessageBox
 * takes ownership of a built form, disables the program's other visible top-level windows while it
 * runs, and frees the form when it returns. Each Show function fills a fresh TXMessageBoxContent
 * and hands the box built from it to XRunMessageBox.
 */
#include "ui/message_box.h"

#include <QApplication>
#include <QFontMetrics>
#include <QPainter>
#include <QPointer>
#include <QScreen>
#include <QStyle>
#include <algorithm>
#include <memory>
#include <vector>

#include "ui/screen_metrics.h"
#include "ui/skins.h"
#include "ui/standard_fonts.h"
#include "ui/texts.h"
#include "ui/uninstaller_command_frames.h"
#include "lang/keyed_table.h"
#include "text_ids.h"

namespace XLumen {

namespace {
// All sizes here are design pixels at 96 per inch and go through XScaled before use.
constexpr int kMargin = 16;
constexpr int kIconSize = 32;
constexpr int kCheckMargin = 8;
// The panel height comes from these: 2 × 6 + 23 + 2 = 37 design pixels, which is 37 at 96 dpi and
// 46 at 120 dpi.
constexpr int kButtonHeight = 23, kButtonMargin = 6, kPanelLine = 2;

// The bottom panel: a line in the skin's accent colour over a slightly darker band.
class BottomPanel : public QWidget {
public:
  using QWidget::QWidget;

protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    const QColor window = palette().color(QPalette::Window);
    // A light palette gets a band 4 % darker than the window and a dark palette one 12 % lighter,
    // so the band differs from the window either way.
    p.fillRect(rect(), XIsDarkPalette(palette()) ? window.lighter(112) : window.darker(104));
    const TXSkin* skin = XSkinEngine()->Current();
    // The line spans the full width and is XScaled(kPanelLine) high; with no current skin the
    // palette's Mid colour is used instead.
    p.fillRect(QRect(0, 0, width(), XScaled(kPanelLine)),
               skin ? skin->AccentColor() : palette().color(QPalette::Mid));
  }
};

// The box is centred on the active window's screen, or on the primary screen when no window is
// active or the active one reports no screen.
QScreen* ScreenOfActiveWindow() {
  if (QWidget* active = QApplication::activeWindow())
    if (QScreen* s = active->screen()) return s;
  return QGuiApplication::primaryScreen();
}

// Disables every other visible window for the box's lifetime and activates the noted one after.
class OtherWindowsDisabled {
public:
  // The active window is noted in the initializer, before anything is disabled. Only windows that
  // are visible and enabled are touched, so a window that was already disabled stays disabled
  // afterwards.
  explicit OtherWindowsDisabled(QWidget* box) : FActive(QApplication::activeWindow()) {
    for (QWidget* w : QApplication::topLevelWidgets())
      if (w != box && w->isVisible() && w->isEnabled()) {
        w->setEnabled(false);
        FDisabled.emplace_back(w);
      }
  }
  ~OtherWindowsDisabled() {
    // A QPointer entry turns null when its window is deleted during the run, so deleted windows
    // are skipped.
    for (QPointer<QWidget>& w : FDisabled)
      if (w) w->setEnabled(true);
    // Activation is handed back only if the noted window still exists.
    if (FActive) FActive->activateWindow();
  }

private:
  QPointer<QWidget> FActive;
  std::vector<QPointer<QWidget>> FDisabled;
};
}  // namespace

TXMessageBoxForm::TXMessageBoxForm(const TXMessageBoxContent& box, QWidget* parent) : TXWinForm(parent) {
  // The box is a dialog with only a title and a close button, and it stays above other windows.
  setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::WindowStaysOnTopHint);
  setObjectName("MessageBox");
  Build(box);
}

void TXMessageBoxForm::Build(const TXMessageBoxContent& box) {
  // A non-null keyed table means only standard pictures are drawn and the check box's default
  // caption comes from the keyed texts.
  const bool keyed = XKeyedTable() != nullptr;
  const QFont font = XStdFont(sfMessage).Font;
  setFont(font);
  setWindowTitle(box.Caption.isEmpty() ? XAppTitle() : box.Caption);

  // Bottom panel and command frame.
  const int panelHeight = XScaled(2 * kButtonMargin + kButtonHeight + kPanelLine);
  // The panel is created first because the frame is built with the panel as its parent, so the
  // frame's geometry below is relative to the panel.
  BottomPanel = new class BottomPanel(this);
  BottomPanel->setObjectName("BottomPanel");
  Frame = box.Frame(BottomPanel);
  Frame->CheckTag = box.CheckTag;
  Frame->SetDefault(box.DefaultTag);
  SetCancelButton(Frame->CancelButton());

  // Picture: the uninstaller shows only the standard ones.
  const int icon = XScaled(kIconSize);
  QPixmap picture;
  // A non-empty icon that is not drawn leaves picture as a null pixmap.
  if (!box.Icon.Empty() && (!keyed || box.Icon.Standard()))
    picture = XIconPicture(box.Icon, icon, devicePixelRatioF());
  const bool hasIcon = !box.Icon.Empty();  // a missing picture leaves its area empty
  const int m = XScaled(kMargin);
  if (hasIcon) {
    IconLabel = new QLabel(this);
    IconLabel->setObjectName("IconImage");
    IconLabel->setPixmap(picture);
    IconLabel->setGeometry(m, m, icon, icon);
  }
  // This is the horizontal room the picture takes from the text: the icon plus one margin, or 0
  // without an icon.
  const int iconWidth = hasIcon ? icon + m : 0;

  // The caption rule: wide enough for the title and the title bar's buttons.
  int captionButton = style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, this);
  // When the style reports no title bar height, 16 design pixels per button are used.
  if (captionButton <= 0) captionButton = XScaled(16);
  // Example: a 200-pixel title with a 30-pixel title bar gives 260, so even a short message leaves
  // the whole caption visible.
  const int captionWidth = QFontMetrics(XStdFont(sfCaption).Font).horizontalAdvance(windowTitle()) + 2 * captionButton;

  int clientWidth = 0, clientHeight = 0;
  const QRect screen = ScreenOfActiveWindow()->availableGeometry();
  // A set compose method takes this branch, and the text and check box fields are ignored.
  if (box.Compose) {
    // With a picture the composer's origin is to its right, with a margin on each side; without
    // one it is just inside the margin.
    FComposer.Attach(this, QPoint(hasIcon ? iconWidth + m : m, m));
    box.Compose(FComposer);
    FComposer.FitParent();
    // The height is read only after the composer has fitted the form, and is raised to the icon
    // plus a margin when a picture is shown.
    clientHeight = std::max(height(), hasIcon ? icon + m : 0);
    clientWidth = std::max({FComposer.Widest(), Frame->RequiredWidth()}) + 2 * m;
    clientWidth = std::max(clientWidth, captionWidth);
    clientHeight += panelHeight + 2 * m;
  } else {
    // The text is measured word-wrapped within half the screen's free width and an effectively
    // unlimited height (1 << 20), so a long text wraps at that width and grows downward.
    const QRect text = QFontMetrics(font).boundingRect(QRect(0, 0, screen.width() / 2, 1 << 20),
                                                       Qt::TextWordWrap | Qt::AlignLeft, box.Text);
    // The width is the larger of text plus picture and the frame's buttons, plus both margins, and
    // then at least the caption width.
    clientWidth = std::max(text.width() + iconWidth, Frame->RequiredWidth()) + 2 * m;
    clientWidth = std::max(clientWidth, captionWidth);
    const int bodyHeight = std::max(text.height(), hasIcon ? icon : 0);
    clientHeight = panelHeight + bodyHeight + 2 * m;

    MessageLabel = new QLabel(this);
    MessageLabel->setObjectName("MessageLabel");
    MessageLabel->setWordWrap(true);
    MessageLabel->setTextFormat(Qt::PlainText);
    MessageLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    MessageLabel->setText(box.Text);
    int top = m;
    // Short text is centred vertically on the picture: with a 32-pixel icon and 16-pixel text, top
    // is m + 8.
    if (hasIcon && text.height() < icon) top = m + (icon - text.height()) / 2;
    const QRect labelRect(m + iconWidth, top, text.width() + 1, text.height());
    // visualRect mirrors the label rectangle within the client area for a right-to-left layout and
    // leaves it unchanged for left-to-right.
    MessageLabel->setGeometry(QStyle::visualRect(layoutDirection(), QRect(0, 0, clientWidth, clientHeight), labelRect));

    if (box.HasCheckBox) {
      CheckBox = new QCheckBox(this);
      CheckBox->setObjectName("CheckBox");
      QString caption = box.CheckCaption;
      // An empty caption takes the standard text, from the keyed table when there is one.
      if (caption.isEmpty()) caption = keyed ? XKeyedText('t', Keyed::kTextDontShowAgain) : XText(txtDontShowAgain);
      CheckBox->setText(caption);
      CheckBox->setChecked(box.Checked);
      const int c = XScaled(kCheckMargin);
      const int checkHeight = CheckBox->sizeHint().height();
      // The check box can widen the box by its own sizeHint; the label keeps the geometry already
      // set.
      clientWidth = std::max(clientWidth, CheckBox->sizeHint().width() + 2 * c);
      // It sits one check margin below the body (the taller of the text and the picture) and spans
      // the width between the check margins.
      CheckBox->setGeometry(c, m + bodyHeight + c, clientWidth - 2 * c, checkHeight);
      clientHeight += checkHeight + c;
      // Frame is the connection's context, so the connection ends when the frame is destroyed; the
      // direct call that follows gives the frame the initial state.
      connect(CheckBox, &QCheckBox::toggled, Frame, [this] { Frame->LinkCheckBox(CheckBox); });
      Frame->LinkCheckBox(CheckBox);
    }
  }

  // The panel is placed last, once clientHeight includes every part, so it sits at the bottom.
  BottomPanel->setGeometry(0, clientHeight - panelHeight, clientWidth, panelHeight);
  // Inside the panel the frame starts below the accent line.
  Frame->setGeometry(0, XScaled(kPanelLine), clientWidth, panelHeight - XScaled(kPanelLine));
  setFixedSize(clientWidth, clientHeight);
  // The box is centred on the free area of the same screen the text width was measured against.
  move(screen.center() - QPoint(clientWidth / 2, clientHeight / 2));
  // Focus goes to the button whose tag matches the default, if the frame has one.
  if (QPushButton* def = Frame->ButtonByTag(box.DefaultTag)) def->setFocus(Qt::OtherFocusReason);
}

TXMessageBoxForm* XBuildMessageBox(const TXMessageBoxContent& box) { return XNewForm<TXMessageBoxForm>(box); }

int XRunMessageBox(TXMessageBoxForm* box, bool* checked) {
  // The form is owned from the start, so it is freed on every exit from this function, including
  // an exception from the modal run.
  std::unique_ptr<TXMessageBoxForm> owned(box);
  int result = 2;
  {
    // The guard's scope ends before the check box is read, so the other windows are enabled again,
    // and the noted window reactivated, as soon as the run ends.
    OtherWindowsDisabled guard(box);
    result = box->ShowFormModal();
  }
  // The check box is read while the form still exists; the form is destroyed only when owned goes
  // out of scope. Without a check box, checked is left untouched.
  if (checked && box->CheckBox) *checked = box->CheckBox->isChecked();
  return result;
}

int ShowMessageBox(const QString& text, const QString& caption, const TXIcon& icon, TXCommandFrameClass frame,
                   int defaultTag) {
  TXMessageBoxContent s;
  s.Text = text;
  s.Caption = caption;
  s.Icon = icon;
  s.Frame = frame;
  s.DefaultTag = defaultTag;
  return XRunMessageBox(XBuildMessageBox(s));
}

int ShowCheckMessageBox(const QString& text, const QString& caption, const QString& checkCaption, bool& checked,
                        TXCommandFrameClass frame, int checkTag, int defaultTag, const TXIcon& icon) {
  TXMessageBoxContent s;
  s.Text = text;
  s.Caption = caption;
  s.Icon = icon;
  s.Frame = frame;
  s.DefaultTag = defaultTag;
  s.HasCheckBox = true;
  s.CheckCaption = checkCaption;
  s.Checked = checked;
  s.CheckTag = checkTag;
  // Passing &checked writes the box's final check state back into the caller's variable.
  return XRunMessageBox(XBuildMessageBox(s), &checked);
}

int ShowComposedMessageBox(const TXComposeMethod& compose, const QString& caption, const TXIcon& icon,
                           TXCommandFrameClass frame, int defaultTag) {
  TXMessageBoxContent s;
  s.Caption = caption;
  s.Icon = icon;
  s.Frame = frame;
  s.DefaultTag = defaultTag;
  // No text is set; the compose method alone fills the area.
  s.Compose = compose;
  return XRunMessageBox(XBuildMessageBox(s));
}

}  // namespace XLumen
