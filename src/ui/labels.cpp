/*
 * Implements the skinned label and the clickable link label. Each TXLabel owns a control skin made
 * in its constructor and freed in its destructor. TXLinkLabel picks a readable colour through
 * XLinkColor, underlines itself while hovered and, on a left-button release inside it, opens
 * Address or else notifies the engine of Action, then emits Clicked.
 */
#include "ui/labels.h"

#include <QEnterEvent>
#include <QMouseEvent>

#include "core/gears.h"
#include "ui/open_address.h"
#include "ui/skins.h"
#include "ui/standard_fonts.h"

namespace XLumen {

using namespace XCore;

TXLabel::TXLabel(QWidget* parent) : QLabel(parent) { FSkin = XCreate<TXControlSkin>(this); }

TXLabel::~TXLabel() { XFree(FSkin); }

QColor XLinkColor(const QPalette& palette) {
  const QColor background = palette.color(QPalette::Window);
  const TXSkin* skin = XSkinEngine()->Current();
  const bool plain = !skin || skin == XSkinEngine()->DefaultSkin();
  const QColor own = XStdFont(sfLink).Color;
  // With no skin or the default skin, the link font's colour is used if its contrast with the
  // window colour reaches 4.5. Otherwise the palette's link colour is tried against the same
  // limit, and when both fall short the plain window text colour is used.
  if (plain && XContrastRatio(own, background) >= 4.5) return own;
  const QColor link = palette.color(QPalette::Link);
  if (XContrastRatio(link, background) >= 4.5) return link;
  return palette.color(QPalette::WindowText);
}

TXLinkLabel::TXLinkLabel(QWidget* parent) : TXLabel(parent) {
  setFont(XStdFont(sfLink).Font);
  setCursor(Qt::PointingHandCursor);
  setFocusPolicy(Qt::NoFocus);
  UpdateColor();
}

void TXLinkLabel::UpdateColor() {
  QPalette p = palette();
  p.setColor(QPalette::WindowText, XLinkColor(p));
  setPalette(p);
}

void TXLinkLabel::changeEvent(QEvent* e) {
  TXLabel::changeEvent(e);
  // Recomputed on style and theme changes, since both can change the background and link colours.
  if (e->type() == QEvent::StyleChange || e->type() == QEvent::ThemeChange) UpdateColor();
}

void TXLinkLabel::enterEvent(QEnterEvent* e) {
  QFont f = font();
  f.setUnderline(true);
  setFont(f);
  TXLabel::enterEvent(e);
}

void TXLinkLabel::leaveEvent(QEvent* e) {
  QFont f = font();
  f.setUnderline(false);
  setFont(f);
  TXLabel::leaveEvent(e);
}

void TXLinkLabel::mouseReleaseEvent(QMouseEvent* e) {
  TXLabel::mouseReleaseEvent(e);
  // A release outside the label cancels the click, and so does any button other than the left one.
  if (e->button() != Qt::LeftButton || !rect().contains(e->position().toPoint())) return;
  if (!Address.empty()) {
    OpenAddress(QString::fromStdString(Address));
  } else if (Action != 0) {
    if (IXEngine* engine = XAppEngine()) engine->Notify(CreateActionNotification(nullptr, Action));
  }
  emit Clicked();
}

}  // namespace XLumen
