#include "ui/composer.h"

#include <algorithm>

#include "ui/labels.h"
#include "ui/screen_metrics.h"
#include "ui/skins.h"
#include "ui/standard_fonts.h"

namespace XLumen {

namespace {
constexpr int kLineHeight = 15;
constexpr int kLabelOffset = 5;

void Place(TXLabel* label, const std::string& style, QPoint& pos, int top) {
  if (!style.empty()) label->Skin()->SetStyleName(style);
  label->adjustSize();
  label->move(pos.x(), top);
  label->show();
  pos.rx() += label->width();
}
}  // namespace

QWidget* TXComposableLabel::CreateControl(QWidget* parent, const std::string& style, QPoint& pos) const {
  auto* label = new TXLabel(parent);
  label->setFont(FFont ? *FFont : XStdFont(sfMessage).Font);
  label->setText(FText + ' ');
  Place(label, style, pos, pos.y() + XScaled(kLabelOffset));
  return label;
}

QWidget* TXComposableLinkLabel::CreateControl(QWidget* parent, const std::string& style, QPoint& pos) const {
  auto* link = new TXLinkLabel(parent);
  link->setText(FText + ' ');
  link->Address = FAddress;
  link->Action = FAction;
  Place(link, style, pos, pos.y() + kLabelOffset);
  return link;
}

TXComposer::~TXComposer() { Clear(); }

void TXComposer::Attach(QWidget* parent, QPoint origin) {
  Clear();
  FParent = parent;
  FOrigin = FPos = origin;
  FWidest = 0;
  FLineHeight = 0;
}

IXComposer& TXComposer::Clear() {
  for (QPointer<QWidget>& w : FControls) delete w.data();
  FControls.clear();
  FPos = FOrigin;
  FLineHeight = 0;
  return *this;
}

IXComposer& TXComposer::SetStyle(const std::string& name) {
  FStyle = name;
  return *this;
}

IXComposer& TXComposer::Add(const IXComposable& item) {
  if (!FParent) return *this;
  QWidget* w = item.CreateControl(FParent, FStyle, FPos);
  if (w) {
    FControls.emplace_back(w);
    FLineHeight = std::max(FLineHeight, w->y() - FPos.y() + w->height());
  }
  FWidest = std::max(FWidest, FPos.x());
  return *this;
}

// A line is 15 pixels (scaled) high; a larger desktop font makes it as high as its controls, so
// that lines never overlap.
IXComposer& TXComposer::NewLine() {
  const int step = std::max(XScaled(kLineHeight), FLineHeight - XScaled(kLabelOffset) + 1);
  Down(step);
  return *this;
}

void TXComposer::Down(int pixels) {
  FPos.setX(FOrigin.x());
  FPos.ry() += pixels;
  FLineHeight = 0;
}

IXComposer& TXComposer::Skip(int pixels) {
  Down(pixels);
  return *this;
}
IXComposer& TXComposer::Skip1() { return Skip(XScaled(1)); }
IXComposer& TXComposer::Skip5() { return Skip(XScaled(5)); }
IXComposer& TXComposer::Skip8() { return Skip(XScaled(8)); }
IXComposer& TXComposer::Skip20() { return Skip(XScaled(20)); }

IXComposer& TXComposer::FitParent() {
  QWidget* w = FParent;
  if (!w) return *this;
  int tops = 0;
  while (w->property(kAlignClientProperty).toBool() && w->parentWidget()) {
    tops += w->y();
    w = w->parentWidget();
  }
  // The current line's controls count too, when the method did not end with a new line.
  const int bottom = FPos.y() + (FLineHeight > 0 ? FLineHeight : 0);
  w->resize(w->width(), tops + bottom);
  return *this;
}

std::vector<QWidget*> TXComposer::Controls() const {
  std::vector<QWidget*> out;
  for (const QPointer<QWidget>& w : FControls)
    if (w) out.push_back(w.data());
  return out;
}

}  // namespace XLumen
