/*
 * Implements the frame bases. A frame starts hidden with its own observable, bound to the
 * application engine when there is one. ShowIn places it in a page and HideFrame takes it out, and
 * each of these, like resizing, ends in a virtual hook for subclasses. A wizard frame binds the
 * observable to its own engine instead. Its owner calls Construct after construction, because a
 * virtual call made inside a constructor does not reach the subclass's InitFrame or Localize.
 */
#include "wizard/frames.h"

#include <QEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QVBoxLayout>

#include "lang/language_table.h"
#include "recovery/recovery_engine.h"

namespace XDR {

using namespace XCore;

int XScaled(int pixels) {
  // Qt scales by the device pixel ratio already; logical dots per inch above 96 add to that.
  const QScreen* s = QGuiApplication::primaryScreen();
  // Without a screen the ratio falls back to 96, so pixels come back unchanged.
  const double dpi = s ? s->logicalDotsPerInch() : 96.0;
  // At 144 dpi XScaled(8) is int(12 + 0.5) = 12, and at 120 dpi it is int(10.5) = 10; at 96 dpi or
  // below the value is returned as is.
  return dpi > 96.0 ? int(pixels * dpi / 96.0 + 0.5) : pixels;
}

TXCustomFrame::TXCustomFrame(QWidget* parent) : QWidget(parent) {
  FObservable = XCreate<TXContainedObservable>(nullptr);
  if (IXEngine* e = XAppEngine()) FObservable->SetEngine(e);
  // Stays hidden until ShowIn.
  hide();
}

TXCustomFrame::~TXCustomFrame() {
  // Unregistered before the observable is freed.
  XLumen::UnregisterLocalizer(this);
  XFree(FObservable);
}

void TXCustomFrame::ShowIn(QWidget* parent) {
  if (parentWidget() != parent) setParent(parent);
  // A parent without a layout gets a margin-free vertical one, so the frame fills it.
  if (!parent->layout()) {
    auto* l = new QVBoxLayout(parent);
    l->setContentsMargins(0, 0, 0, 0);
  }
  // Aligned to fill the page area.
  if (parent->layout()->indexOf(this) < 0) parent->layout()->addWidget(this);
  show();
  FrameShown();
}

void TXCustomFrame::HideFrame() {
  hide();
  FrameHidden();
}

void TXCustomFrame::resizeEvent(QResizeEvent* e) {
  QWidget::resizeEvent(e);
  FrameResized();
}

void TXCustomFrame::changeEvent(QEvent* e) {
  QWidget::changeEvent(e);
}

TXCustomDRFrame::TXCustomDRFrame(TXDREngineBase* engine, QWidget* parent) : TXCustomFrame(parent), FEngine(engine) {
  // With a null engine the observable keeps the engine bound by the base constructor.
  if (engine) Observable()->SetEngine(engine);
  setContentsMargins(XScaled(8), XScaled(12), XScaled(8), XScaled(8));
}

void TXCustomDRFrame::Construct() {
  InitFrame();
  XLumen::RegisterLocalizer(this, [this] { Localize(); });
}

}  // namespace XDR
