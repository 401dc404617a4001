/*
 * Lays out composable items (labels, link labels and HTML paragraphs) left to right on lines
 * inside a parent widget. Each item creates its own control at the pen position. The composer
 * records every step (control, new line or skip) and applies it to move the pen and track the
 * current line's height and the widest x. These records let it replay the layout when the parent's
 * width changes and a word-wrapped control is present. FitParent then sizes the parent, or the
 * first ancestor above the parents that carry the align-client property, to the composed height.
 */
#include "ui/composer.h"

#include <QEvent>
#include <QLayout>
#include <QResizeEvent>
#include <algorithm>

#include "ui/labels.h"
#include "ui/open_address.h"
#include "ui/screen_metrics.h"
#include "ui/skins.h"
#include "ui/standard_fonts.h"

namespace XLumen {

namespace {
constexpr int kLineHeight = 15;
constexpr int kLabelOffset = 5;

// Sizes the label to its text and places it at top, then moves the pen's x past it. The caller
// chooses top, and the pen's y is left alone.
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
  // The trailing space separates consecutive labels on a line.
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

QWidget* TXComposableParagraph::CreateControl(QWidget* parent, const std::string& style, QPoint& pos) const {
  auto* label = new TXLabel(parent);
  label->setFont(XStdFont(sfMessage).Font);
  label->setTextFormat(Qt::RichText);
  label->setText(FHtml);
  label->setWordWrap(FWrap);
  label->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
  // Clicked links in the paragraph open through OpenAddress.
  QObject::connect(label, &QLabel::linkActivated, label, [](const QString& address) { OpenAddress(address); });
  Place(label, style, pos, pos.y() + XScaled(kLabelOffset));
  return label;
}

namespace {
// Searches nested layouts recursively.
bool Lays(const QLayout* layout, const QWidget* w) {
  for (int i = 0; layout && i < layout->count(); ++i) {
    QLayoutItem* item = layout->itemAt(i);
    if (item->widget() == w || Lays(item->layout(), w)) return true;
  }
  return false;
}

bool Wraps(QWidget* w) {
  auto* label = qobject_cast<QLabel*>(w);
  return label && label->wordWrap();
}
}  // namespace

// The composer deletes the controls it created.
TXComposer::~TXComposer() { Clear(); }

void TXComposer::Attach(QWidget* parent, QPoint origin) {
  Clear();
  // The resize filter follows the composer to its new parent.
  if (FParent) FParent->removeEventFilter(this);
  FParent = parent;
  if (parent) parent->installEventFilter(this);
  FOrigin = FPos = origin;
  FWidest = 0;
  FLineHeight = 0;
  FFitted = false;
}

IXComposer& TXComposer::Clear() {
  // Every control the steps created is deleted, and the pen returns to the origin.
  for (TStep& s : FSteps) delete s.Widget.data();
  FSteps.clear();
  FPos = FOrigin;
  FLineHeight = 0;
  return *this;
}

void TXComposer::Apply(const TStep& step) {
  switch (step.Kind) {
    case TStep::NewLine: {
      // Example at 96 pixels per inch: a line whose tallest control reaches 25 advances max(15, 25
      // - 5 + 1) = 21.
      const int height = std::max(XScaled(kLineHeight), FLineHeight - XScaled(kLabelOffset) + 1);
      Down(height);
      break;
    }
    case TStep::Skip: Down(step.Offset); break;
    case TStep::Control: {
      QWidget* w = step.Widget;
      if (!w) break;
      if (Wraps(w)) {
        // The rest of the line, never less than a few words' width.
        const int width = std::max(XScaled(120), FParent->width() - FOrigin.x() - FPos.x());
        w->resize(width, w->heightForWidth(width));
      }
      w->move(FPos.x(), FPos.y() + step.Offset);
      FPos.rx() += w->width();
      // The line height includes the control's offset below the pen.
      FLineHeight = std::max(FLineHeight, step.Offset + w->height());
      FWidest = std::max(FWidest, FPos.x());
      break;
    }
  }
}

void TXComposer::Relayout() {
  FPos = FOrigin;
  FLineHeight = 0;
  FWidest = 0;
  // All steps are replayed from the origin, and the parent is refitted if it was fitted before.
  for (const TStep& s : FSteps) Apply(s);
  if (FFitted) FitParent();
}

bool TXComposer::eventFilter(QObject* watched, QEvent* e) {
  if (watched == FParent && e->type() == QEvent::Resize) {
    auto* r = static_cast<QResizeEvent*>(e);
    // Only width changes matter, and only when some control wraps.
    if (r->size().width() != r->oldSize().width() &&
        std::any_of(FSteps.begin(), FSteps.end(), [](const TStep& s) { return Wraps(s.Widget); }))
      Relayout();
  }
  return QObject::eventFilter(watched, e);
}

IXComposer& TXComposer::SetStyle(const std::string& name) {
  FStyle = name;
  return *this;
}

IXComposer& TXComposer::Add(const IXComposable& item) {
  if (!FParent) return *this;
  // The item gets a copy of the pen. The offset stored is how far below the pen the control was
  // placed, for example 5 scaled pixels for a label.
  QPoint at = FPos;
  QWidget* w = item.CreateControl(FParent, FStyle, at);
  if (w) {
    FSteps.push_back({TStep::Control, w, w->y() - FPos.y()});
    Apply(FSteps.back());
  }
  return *this;
}

// A line is 15 pixels (scaled) high; a larger desktop font makes it as high as its controls, so
// that lines never overlap.
IXComposer& TXComposer::NewLine() {
  FSteps.push_back({TStep::NewLine, nullptr, 0});
  Apply(FSteps.back());
  return *this;
}

void TXComposer::Down(int pixels) {
  FPos.setX(FOrigin.x());
  FPos.ry() += pixels;
  FLineHeight = 0;
}

IXComposer& TXComposer::Skip(int pixels) {
  FSteps.push_back({TStep::Skip, nullptr, pixels});
  Apply(FSteps.back());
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
  // Widgets marked align-client are climbed, and their y offsets are added, until an unmarked one
  // is reached.
  while (w->property(kAlignClientProperty).toBool() && w->parentWidget()) {
    tops += w->y();
    w = w->parentWidget();
  }
  // The current line's controls count too, when the method did not end with a new line.
  const int bottom = FPos.y() + (FLineHeight > 0 ? FLineHeight : 0);
  FFitted = true;
  // A window in a layout keeps the height the layout gives it: ask the layout for it instead.
  QWidget* above = w->parentWidget();
  if (above && Lays(above->layout(), w)) w->setMinimumHeight(tops + bottom);
  else w->resize(w->width(), tops + bottom);
  return *this;
}

std::vector<QWidget*> TXComposer::Controls() const {
  std::vector<QWidget*> out;
  for (const TStep& s : FSteps)
    if (s.Widget) out.push_back(s.Widget.data());
  return out;
}

}  // namespace XLumen
