/*
 * Builds the wizard window: a header panel painted from the skin's tile and top pictures, carrying
 * the page caption and a progress bar. Below it come a main panel for the page frames and a
 * command bar of About, a composable area, Back, Next, Cancel and Help. The page gear drives the
 * window through OnHeader, OnButton and OnProgress. In turn, the window raises notifications on
 * its own observable for Back, Next, Cancel and action requests, and reads a request's Refused
 * flag after raising it to decide resizing, closing and maximising. Return and Esc are routed
 * through Next and Cancel.
 */
#include "wizard/wizard_window.h"

#include <QCloseEvent>
#include <QFrame>
#include <QGraphicsDropShadowEffect>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPainter>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>

#include "ui/screen_metrics.h"
#include "wizard/file_type_icons.h"
#include "ui/texts.h"
#include "text_ids.h"

namespace XDR {

using namespace XCore;

// --- header panel --------------------------------------------------------------------------------

TXWizTopPanel::TXWizTopPanel(QWidget* parent) : QWidget(parent) {
  setObjectName("TopPanel");
  // PaintBackground scales the pictures to this height.
  setFixedHeight(XScaled(60));
  FImage = new QLabel(this);
  FImage->setObjectName("SubImage");
  FLabel = new QLabel(this);
  FLabel->setObjectName("SubLabel");
  QFont f("Verdana");
  f.setBold(true);
  f.setPixelSize(XScaled(21));
  FLabel->setFont(f);
  FLabel->setStyleSheet("color: white; background: transparent;");
  // A one-pixel black shadow, unblurred, keeps the white caption legible over any part of the
  // pictures.
  auto* shadow = new QGraphicsDropShadowEffect(FLabel);
  shadow->setColor(Qt::black);
  shadow->setOffset(1, 1);
  shadow->setBlurRadius(0);
  FLabel->setGraphicsEffect(shadow);
  FLabel->move(XScaled(12), XScaled(16));
  FProgress = new QProgressBar(this);
  FProgress->setObjectName("SubProgress");
  // Progress runs from 0 to 1000; SetProgress clamps into this range, so 1200 shows a full bar.
  FProgress->setRange(0, 1000);
  FProgress->setTextVisible(false);
  // Hidden until a page's header asks for progress.
  FProgress->hide();
}

void TXWizTopPanel::SetPageCaption(const QString& caption) {
  FCaption = caption;
  // Re-placed because the caption's width decides where the bar fits.
  PlaceProgress();
}

void TXWizTopPanel::SetShowProgress(bool on) {
  FProgress->setVisible(on);
  PlaceProgress();
}

void TXWizTopPanel::PlaceProgress() {
  // Beside the caption when there is room, else under it: the bar never covers the caption, nor
  // the card in the top picture.
  const int card = FTop.isNull() ? 0 : int(height() * kHeaderCardHeights);
  // The caption ends before the card in the top picture; the whole of it is in the tooltip.
  const int room = std::max(XScaled(40), this->width() - card - XScaled(20));
  // With no top picture, a panel 640 wide at scale 1 gives the caption 620 pixels; the room never
  // drops below 40 scaled pixels.
  const QString shown = FLabel->fontMetrics().elidedText(FCaption, Qt::ElideRight, room);
  FLabel->setText(shown);
  FLabel->setToolTip(shown == FCaption ? QString() : FCaption);
  FLabel->adjustSize();
  // The bar starts at 220 scaled pixels, or 16 past the caption's end if that is further right.
  const int left = std::max(XScaled(220), FLabel->geometry().right() + XScaled(16));
  const int width = this->width() - card - left - XScaled(8);
  // The bar sits beside the caption when it is hidden or at least 120 wide. For example, a 640
  // panel with no top picture and a caption ending at 300 gives left 316 and width 316, so the bar
  // stays beside the caption.
  if (!FProgress->isVisible() || width >= XScaled(120)) {
    FLabel->move(XScaled(12), XScaled(16));
    FProgress->setGeometry(left, XScaled(21), std::max(10, width), XScaled(17));
  } else {
    // Otherwise the caption moves up and a thinner bar spans the panel beneath it.
    FLabel->move(XScaled(12), XScaled(6));
    FProgress->setGeometry(XScaled(12), XScaled(38), std::max(10, this->width() - card - XScaled(20)), XScaled(14));
  }
}
void TXWizTopPanel::SetProgress(int position) { FProgress->setValue(std::clamp(position, 0, 1000)); }

void TXWizTopPanel::SetPictures(const QImage& tile, const QImage& top) {
  FTile = tile;
  FTop = top;
  // Repainted at once rather than on the next resize; the caption's room also depends on the top
  // picture.
  FImage->setPixmap(QPixmap::fromImage(PaintBackground(size())));
  PlaceProgress();
}

QImage TXWizTopPanel::PaintBackground(QSize sz) const {
  // An empty size, or no pictures at all, gives a null image and a blank background label.
  if (sz.isEmpty() || (FTile.isNull() && FTop.isNull())) return {};
  QImage img(sz, QImage::Format_ARGB32_Premultiplied);
  img.fill(palette().color(QPalette::Window));
  QPainter p(&img);
  p.setRenderHint(QPainter::SmoothPixmapTransform);
  int right = sz.width();
  if (!FTop.isNull()) {
    // The top picture keeps its aspect ratio at the panel's height and is drawn at the right edge;
    // the std::max calls keep both the divisor and the width at least 1.
    const int w = std::max(1, XScaled(FTop.width()) * sz.height() / std::max(1, XScaled(FTop.height())));
    right = sz.width() - w;
    p.drawImage(QRect(right, 0, w, sz.height()), FTop);
  }
  if (!FTile.isNull()) {
    // The tile is stretched to the panel's height only, then repeated leftwards from the top
    // picture's left edge until it passes x 0.
    const QImage t = FTile.scaled(FTile.width(), sz.height(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    for (int x = right - t.width(); x + t.width() > 0; x -= t.width()) p.drawImage(x, 0, t);
  }
  return img;
}

void TXWizTopPanel::resizeEvent(QResizeEvent* e) {
  QWidget::resizeEvent(e);
  PlaceProgress();
  // The background label covers the whole panel and is lowered beneath the caption and the bar.
  FImage->setGeometry(rect());
  FImage->setPixmap(QPixmap::fromImage(PaintBackground(size())));
  FImage->lower();
}

// --- main window ---------------------------------------------------------------------------------

TXDPRFrm::TXDPRFrm(QWidget* parent) : QWidget(parent) {
  setObjectName("WizardWindow");
  // Freed in the destructor.
  FObservable = XCreate<TXObservable>(cmNotCounted);
  // 640 x 480 is the floor that ApplyResizeRule and ShowNormal640 restore.
  setMinimumSize(640, 480);
  resize(640, 480);
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->setSpacing(0);
  TopPanel = new TXWizTopPanel(this);
  outer->addWidget(TopPanel);
  MainPanel = new QWidget(this);
  MainPanel->setObjectName("MainPanel");
  outer->addWidget(MainPanel, 1);
  CommandPanel = new QWidget(this);
  CommandPanel->setObjectName("CommandPanel");
  auto* cmd = new QVBoxLayout(CommandPanel);
  cmd->setContentsMargins(0, 0, 0, 0);
  cmd->setSpacing(0);
  auto* bevel = new QFrame(CommandPanel);
  bevel->setFrameShape(QFrame::HLine);
  bevel->setFrameShadow(QFrame::Sunken);
  cmd->addWidget(bevel);
  auto* bar = new QHBoxLayout;
  bar->setContentsMargins(XScaled(8), XScaled(5), XScaled(8), XScaled(5));
  bar->setSpacing(XScaled(6));  // its own: a nested layout would take the panel's 0
  AboutBtn = new QPushButton("About", CommandPanel);
  AboutBtn->setObjectName("AboutBtn");
  ComposerArea = new QWidget(CommandPanel);
  ComposerArea->setObjectName("ComposerArea");
  BackBtn = new QPushButton("< Back", CommandPanel);
  BackBtn->setObjectName("BackBtn");
  NextBtn = new QPushButton("Next >", CommandPanel);
  NextBtn->setObjectName("NextBtn");
  // keyPressEvent also sends Return to Next.
  NextBtn->setDefault(true);
  CancelBtn = new QPushButton("Cancel", CommandPanel);
  CancelBtn->setObjectName("CancelBtn");
  HelpBtn = new QPushButton("Help", CommandPanel);
  HelpBtn->setObjectName("HelpBtn");
  // Hidden until the page gear's button notifications show them.
  for (QPushButton* b : {BackBtn, NextBtn, CancelBtn}) b->hide();
  bar->addWidget(AboutBtn);
  bar->addSpacing(XScaled(3));  // the composable area starts 9 pixels right of About
  bar->addWidget(ComposerArea, 1);
  bar->addWidget(BackBtn);
  bar->addWidget(NextBtn);
  bar->addWidget(CancelBtn);
  bar->addWidget(HelpBtn);
  cmd->addLayout(bar);
  outer->addWidget(CommandPanel);

  // A click that reaches a button the page has just hidden or disabled does nothing: a double
  // click on Next moves one page only.
  connect(BackBtn, &QPushButton::clicked, this, [this] {
    if (BackBtn->isVisible() && BackBtn->isEnabled()) Raise(CreateActionPreviousNotification(nullptr));
  });
  connect(NextBtn, &QPushButton::clicked, this, [this] {
    if (NextBtn->isVisible() && NextBtn->isEnabled()) Raise(CreateActionNextNotification(nullptr));
  });
  connect(CancelBtn, &QPushButton::clicked, this, [this] {
    if (CancelBtn->isVisible() && CancelBtn->isEnabled()) CancelClicked();
  });
  connect(AboutBtn, &QPushButton::clicked, this, [] {
    // About and Help go to the application engine rather than through the page gear, and do
    // nothing when there is no engine.
    if (IXEngine* e = XAppEngine()) e->Notify(CreateActionAboutNotification(nullptr));
  });
  connect(HelpBtn, &QPushButton::clicked, this, [] {
    if (IXEngine* e = XAppEngine()) e->Notify(CreateActionHelpNotification(nullptr));
  });
  XLumen::XCentreOnScreen(this);
}

TXDPRFrm::~TXDPRFrm() { XFree(FObservable); }

void TXDPRFrm::Localize() {
  setWindowTitle(XLumen::XAppTitle());
  AboutBtn->setText(XLumen::XText(XLumen::txtAbout));
  HelpBtn->setText(XLumen::XText(XLumen::txtHelp));
  // Found by the object names set in the header panel's constructor.
  if (auto* progress = TopPanel->findChild<QProgressBar*>("SubProgress")) progress->setAccessibleName(XLumen::XText(XLumen::txtProgressName));
  if (auto* logo = TopPanel->findChild<QLabel*>("SubImage")) logo->setAccessibleName(XLumen::XAppTitle());  // the product's picture
}

void TXDPRFrm::OnHeader(IXNotification* n) {
  auto* a = n->AspectAs<TXWizardHeaderChangedAspect>();
  if (!a) return;
  // A page that was showing progress leaves the bar at zero for the next page.
  if (TopPanel->ShowProgress()) TopPanel->SetProgress(0);
  TopPanel->SetPageCaption(QString::fromStdString(a->Caption));
  TopPanel->SetShowProgress(a->ShowProgress);
  PutCommandsLastInTabOrder();  // a new page: its commands and links stand where they now are
}

void TXDPRFrm::OnButton(IXNotification* n) {
  auto* a = n->AspectAs<TXWizardButtonChangedAspect>();
  if (!a) return;
  // Only the previous, next and cancel aspects name a button; any other button aspect is ignored.
  QPushButton* b = n->AspectAs<TXWizardPreviousButtonChangedAspect>() ? BackBtn
                   : n->AspectAs<TXWizardNextButtonChangedAspect>()   ? NextBtn
                   : n->AspectAs<TXWizardCancelButtonChangedAspect>() ? CancelBtn
                                                                      : nullptr;
  if (!b) return;
  b->setText(QString::fromStdString(a->Caption));
  b->setEnabled(a->Enabled);
  b->setVisible(a->Visible);
}

void TXDPRFrm::OnProgress(IXNotification* n) {
  if (auto* a = n->AspectAs<TXProgressChangedAspect>()) TopPanel->SetProgress(a->Position);
}

bool TXDPRFrm::RequestAction(int32_t action) {
  auto n = CreateRequestActionNotification(nullptr, action);
  Raise(n);
  // Observers may set Refused while the notification is raised; true means none refused.
  return !n->AspectAs<TXRequestActionAspect>()->Refused;
}

void TXDPRFrm::CancelClicked() {
  auto n = CreateRequestActionCancelNotification(nullptr);
  Raise(n);
  // The cancel action follows only when no observer refused the cancel request.
  if (!n->AspectAs<TXRequestActionAspect>()->Refused) Raise(CreateActionCancelNotification(nullptr));
}

void TXDPRFrm::ApplyResizeRule() {
  // Unless the request is refused, the window is resizable and maximisable; a refusal freezes it
  // at its current size.
  if (RequestAction(-5)) {
    setMinimumSize(640, 480);
    setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    setWindowFlag(Qt::WindowMaximizeButtonHint, true);
  } else {
    const QSize s = size();
    setFixedSize(s);
  }
}

void TXDPRFrm::PutCommandsLastInTabOrder() {
  // The commands as they stand in the bar: About, the decoration's links, Back, Next, Cancel, Help.
  std::vector<QWidget*> commands{AboutBtn};
  QWidget* lastOfPages = nullptr;
  // One pass over the focus chain: composable-area widgets join the commands in chain order, and
  // the last main-panel widget marks where the commands go.
  for (QWidget* w = nextInFocusChain(); w && w != this; w = w->nextInFocusChain()) {
    if (ComposerArea->isAncestorOf(w)) commands.push_back(w);
    else if (MainPanel->isAncestorOf(w)) lastOfPages = w;
  }
  // With no page widget in the chain, the tab order is left as it is.
  if (!lastOfPages) return;
  commands.insert(commands.end(), {BackBtn, NextBtn, CancelBtn, HelpBtn});
  for (QWidget* c : commands) {
    // Each command is placed right after the previous one, so the chain ends About, links, Back,
    // Next, Cancel, Help.
    QWidget::setTabOrder(lastOfPages, c);
    lastOfPages = c;
  }
}

void TXDPRFrm::ShowNormal640() {
  // FReverting keeps changeEvent from asking about this state change.
  FReverting = true;
  if (isMaximized()) showNormal();
  setMinimumSize(640, 480);
  setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
  resize(640, 480);
  // Back where it was before a page maximised it, not in the corner the window manager picks.
  if (FHavePlace) move(FPlace);
  // The saved place is used once; the next maximise records a new one.
  FHavePlace = false;
  FReverting = false;
}

void TXDPRFrm::ShowMaximizedForPage() {
  // Only the first maximise records the place, so maximising an already maximised window keeps the
  // original position.
  if (!isMaximized() && !FHavePlace) {
    FPlace = pos();
    FHavePlace = true;
  }
  setMinimumSize(640, 480);
  setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
  // A hidden window gets the maximised state now and takes it when shown.
  if (isVisible()) showMaximized();
  else setWindowState(windowState() | Qt::WindowMaximized);
}

void TXDPRFrm::Terminate() {
  // FTerminating lets closeEvent accept without asking the page states.
  FTerminating = true;
  close();
}

void TXDPRFrm::closeEvent(QCloseEvent* e) {
  // A close not forced by Terminate asks the page states; a refusal ignores the event and the
  // window stays open.
  if (FTerminating || RequestAction(-3)) {
    // Set so that any later close event is accepted without asking again.
    FTerminating = true;
    e->accept();
    QWidget::closeEvent(e);
  } else {
    e->ignore();
  }
}

void TXDPRFrm::changeEvent(QEvent* e) {
  QWidget::changeEvent(e);
  // FReverting is set by ShowNormal640 and by the deferred revert below, so only other changes are
  // checked.
  if (e->type() == QEvent::WindowStateChange && !FReverting && isMaximized()) {
    const auto* sc = static_cast<QWindowStateChangeEvent*>(e);
    // Only a change into the maximised state asks. A refusal restores the normal state through a
    // zero timer, after this event has been handled.
    if (!(sc->oldState() & Qt::WindowMaximized) && !RequestAction(-6)) {
      FReverting = true;
      QTimer::singleShot(0, this, [this] {
        showNormal();
        FReverting = false;
      });
    }
  }
}

void TXDPRFrm::keyPressEvent(QKeyEvent* e) {
  // Esc and Return go through click(), so the clicked handlers' checks and the cancel request
  // still apply.
  if (e->key() == Qt::Key_Escape && CancelBtn->isVisible() && CancelBtn->isEnabled()) {
    CancelBtn->click();
    return;
  }
  if ((e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) && NextBtn->isVisible() && NextBtn->isEnabled()) {
    NextBtn->click();
    return;
  }
  // Other keys, and Esc or Return whose button is hidden or disabled, get the default handling.
  QWidget::keyPressEvent(e);
}

}  // namespace XDR
