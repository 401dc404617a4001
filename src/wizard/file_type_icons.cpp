/*
 * Draws the wizard's small pictures with QPainter into QImages of whatever size the caller asks
 * for, placing every shape as a fraction of that size so the drawings scale instead of stretching
 * a bitmap. Most pictures start from a transparent premultiplied ARGB image; the header tile is
 * opaque, and the header top paints over a fresh tile. KindColour is shared by the kind picture
 * and the extension badge, so a file type's badge and its picture carry the same colour. The
 * functions keep no state and can be called in any order.
 */
#include "wizard/file_type_icons.h"

#include <QFont>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>

namespace XDR {

namespace {

// Every overlay picture starts from this fully transparent image, so only the painted shapes cover
// what lies beneath it.
QImage Transparent(QSize size) {
  QImage img(size, QImage::Format_ARGB32_Premultiplied);
  img.fill(Qt::transparent);
  return img;
}

QColor KindColour(TXFileKind kind) {
  switch (kind) {
    case TXFileKind::Picture: return QColor(38, 112, 196);
    case TXFileKind::Video: return QColor(196, 72, 40);
    case TXFileKind::Audio: return QColor(46, 140, 70);
  }
  // Reached only for a value outside the three listed kinds, since each case returns.
  return Qt::gray;
}

}  // namespace

QImage XDrawKindPicture(TXFileKind kind, QSize size) {
  QImage img = Transparent(size);
  QPainter p(&img);
  p.setRenderHint(QPainter::Antialiasing);
  const double w = size.width(), h = size.height();
  // The margin is 8% of the shorter side but never under one pixel: a 48 by 48 picture gets m =
  // 3.84, a page 40.32 wide, and an inner drawing area inset by another 3.84 on each side.
  const double m = std::max(1.0, std::min(w, h) * 0.08);
  const QRectF page(m, m, w - 2 * m, h - 2 * m);
  const QColor c = KindColour(kind);
  // The outline is a third of the margin, at least one pixel, so it thickens with the picture.
  p.setPen(QPen(c.darker(140), std::max(1.0, m / 3)));
  p.setBrush(QColor(250, 250, 250));
  p.drawRoundedRect(page, m, m);
  const QRectF in = page.adjusted(m, m, -m, -m);
  switch (kind) {
    case TXFileKind::Picture: {
      // sky, sun and two hills
      QLinearGradient sky(in.topLeft(), in.bottomLeft());
      sky.setColorAt(0, QColor(150, 200, 245));
      sky.setColorAt(1, QColor(220, 236, 250));
      p.setPen(Qt::NoPen);
      p.setBrush(sky);
      p.drawRect(in);
      p.setBrush(QColor(250, 196, 40));
      p.drawEllipse(QPointF(in.left() + in.width() * 0.72, in.top() + in.height() * 0.28), in.width() * 0.12,
                    in.width() * 0.12);
      QPainterPath hills;
      hills.moveTo(in.bottomLeft());
      hills.lineTo(in.left() + in.width() * 0.35, in.top() + in.height() * 0.45);
      hills.lineTo(in.left() + in.width() * 0.6, in.top() + in.height() * 0.75);
      hills.lineTo(in.left() + in.width() * 0.8, in.top() + in.height() * 0.55);
      hills.lineTo(in.bottomRight());
      hills.closeSubpath();
      p.setBrush(QColor(70, 150, 80));
      p.drawPath(hills);
      break;
    }
    case TXFileKind::Video: {
      p.setPen(Qt::NoPen);
      p.setBrush(QColor(40, 40, 48));
      p.drawRect(in);
      p.setBrush(QColor(235, 235, 235));
      const int holes = 4;
      // Nine equal slots across the width hold four holes and five gaps, so hole i starts at slot
      // 2i+1; at a 36-pixel inner width each hole is 4 pixels wide, one row near the top edge and
      // one near the bottom.
      const double hw = in.width() / (holes * 2 + 1), hh = in.height() * 0.1;
      for (int i = 0; i < holes; ++i) {
        const double x = in.left() + hw * (1 + 2 * i);
        p.drawRect(QRectF(x, in.top() + hh * 0.4, hw, hh));
        p.drawRect(QRectF(x, in.bottom() - hh * 1.4, hw, hh));
      }
      QPainterPath play;
      const QPointF c0 = in.center();
      // The play triangle is sized from the shorter side so it stays inside a frame that is not
      // square.
      const double r = std::min(in.width(), in.height()) * 0.2;
      play.moveTo(c0.x() - r * 0.7, c0.y() - r);
      play.lineTo(c0.x() + r, c0.y());
      play.lineTo(c0.x() - r * 0.7, c0.y() + r);
      play.closeSubpath();
      p.setBrush(c.lighter(130));
      p.drawPath(play);
      break;
    }
    case TXFileKind::Audio: {
      p.setPen(Qt::NoPen);
      p.setBrush(QColor(232, 244, 234));
      p.drawRect(in);
      p.setBrush(c);
      const double r = std::min(in.width(), in.height()) * 0.14;
      const QPointF a(in.left() + in.width() * 0.32, in.top() + in.height() * 0.74);
      const QPointF b(in.left() + in.width() * 0.68, in.top() + in.height() * 0.66);
      p.drawEllipse(a, r * 1.2, r);
      p.drawEllipse(b, r * 1.2, r);
      p.setPen(QPen(c, std::max(1.0, r * 0.35)));
      // Each stem rises from the right edge of its note head; the second stem ends higher, and the
      // thicker line drawn next joins the two tops as the beam.
      p.drawLine(QPointF(a.x() + r * 1.1, a.y()), QPointF(a.x() + r * 1.1, in.top() + in.height() * 0.22));
      p.drawLine(QPointF(b.x() + r * 1.1, b.y()), QPointF(b.x() + r * 1.1, in.top() + in.height() * 0.14));
      p.setPen(QPen(c, std::max(1.0, r * 0.6)));
      p.drawLine(QPointF(a.x() + r * 1.1, in.top() + in.height() * 0.22),
                 QPointF(b.x() + r * 1.1, in.top() + in.height() * 0.14));
      break;
    }
  }
  return img;
}

QImage XDrawExtensionBadge(const QString& extension, TXFileKind kind, QSize size) {
  QImage img = Transparent(size);
  // A leading dot is dropped and the rest upper-cased, so ".jpg" and "jpg" give the same badge; an
  // empty extension returns the bare transparent image.
  QString text = extension.startsWith('.') ? extension.mid(1) : extension;
  text = text.toUpper();
  if (text.isEmpty()) return img;
  QPainter p(&img);
  p.setRenderHint(QPainter::Antialiasing);
  p.setRenderHint(QPainter::TextAntialiasing);
  // Under 32 pixels high the badge uses a fixed 7-pixel font with no extra height; otherwise the
  // font is a seventh of the height but at least 9, so a 48-high picture gets 9 pixels and a
  // 96-high one 13.
  const bool small = size.height() < 32;
  QFont f("DejaVu Sans");
  f.setBold(true);
  f.setPixelSize(small ? 7 : std::max(9, size.height() / 7));
  p.setFont(f);
  const QFontMetrics fm(f);
  const int pad = small ? 1 : 3;
  // The badge is as wide as the text plus padding, capped at the picture's width so it never
  // starts left of the image, and it is anchored to the lower right corner.
  const int bw = std::min(size.width(), fm.horizontalAdvance(text) + 2 * pad);
  const int bh = fm.height() + (small ? 0 : 2);
  const QRect badge(size.width() - bw, size.height() - bh, bw, bh);
  p.setPen(Qt::NoPen);
  p.setBrush(KindColour(kind));
  p.drawRoundedRect(badge, small ? 1 : 3, small ? 1 : 3);
  p.setPen(Qt::white);
  p.drawText(badge, Qt::AlignCenter, text);
  return img;
}

QImage XDrawSortArrow(bool up, QSize size) {
  QImage img = Transparent(size);
  QPainter p(&img);
  p.setRenderHint(QPainter::Antialiasing);
  // The triangle spans 60% of the shorter side in width and 36% in height around the centre; up
  // puts its point above its base.
  const double cx = size.width() / 2.0, cy = size.height() / 2.0, r = std::min(size.width(), size.height()) * 0.3;
  QPainterPath t;
  if (up) {
    t.moveTo(cx - r, cy + r * 0.6);
    t.lineTo(cx + r, cy + r * 0.6);
    t.lineTo(cx, cy - r * 0.6);
  } else {
    t.moveTo(cx - r, cy - r * 0.6);
    t.lineTo(cx + r, cy - r * 0.6);
    t.lineTo(cx, cy + r * 0.6);
  }
  t.closeSubpath();
  p.fillPath(t, QColor(90, 90, 90));
  return img;
}

QImage XDrawHeaderTile(QSize size) {
  // Opaque format: the gradient below covers every pixel, so no transparent fill is needed first.
  QImage img(size, QImage::Format_RGB32);
  QPainter p(&img);
  QLinearGradient g(0, 0, 0, size.height());
  g.setColorAt(0, QColor(24, 118, 150));
  g.setColorAt(1, QColor(8, 70, 98));
  p.fillRect(img.rect(), g);
  p.setPen(QColor(255, 255, 255, 28));
  // Lines run at 45 degrees from the bottom edge to the top, every 12 pixels; starting one height
  // left of zero lets the first lines enter through the left side so the left corner is covered
  // too.
  for (int x = -size.height(); x < size.width(); x += 12) p.drawLine(x, size.height(), x + size.height(), 0);
  return img;
}

QImage XDrawHeaderTop(QSize size) {
  QImage img = XDrawHeaderTile(size);
  QPainter p(&img);
  p.setRenderHint(QPainter::Antialiasing);
  // a card with its contacts, leaning into the header
  const double h = size.height();
  // The card is drawn in a frame moved to 1.5 heights from the right edge and turned 12 degrees
  // anticlockwise, so the card stays within the strip's right end that kHeaderCardHeights
  // describes.
  p.translate(size.width() - h * 1.5, h * 0.12);
  p.rotate(-12);
  QPainterPath card;
  // The outline cuts the top left corner diagonally; the four small rectangles drawn after it are
  // the contacts along the top edge.
  card.moveTo(0, h * 0.18);
  card.lineTo(h * 0.18, 0);
  card.lineTo(h * 0.62, 0);
  card.lineTo(h * 0.62, h * 0.8);
  card.lineTo(0, h * 0.8);
  card.closeSubpath();
  p.setPen(QPen(QColor(255, 255, 255, 200), 1.5));
  p.setBrush(QColor(232, 182, 60));
  p.drawPath(card);
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(255, 236, 170));
  for (int i = 0; i < 4; ++i) p.drawRect(QRectF(h * (0.2 + 0.1 * i), h * 0.05, h * 0.06, h * 0.16));
  return img;
}

QImage XDrawFinishArrow(QSize size) {
  QImage img = Transparent(size);
  QPainter p(&img);
  p.setRenderHint(QPainter::Antialiasing);
  const double w = size.width(), h = size.height();
  QPainterPath a;
  a.moveTo(w * 0.1, h * 0.38);
  a.lineTo(w * 0.55, h * 0.38);
  a.lineTo(w * 0.55, h * 0.15);
  a.lineTo(w * 0.92, h * 0.5);
  a.lineTo(w * 0.55, h * 0.85);
  a.lineTo(w * 0.55, h * 0.62);
  a.lineTo(w * 0.1, h * 0.62);
  a.closeSubpath();
  // The outline thickness grows with the width, never under one pixel.
  p.setPen(QPen(QColor(20, 100, 40), std::max(1.0, w / 32)));
  p.setBrush(QColor(60, 170, 80));
  p.drawPath(a);
  return img;
}

QImage XDrawQuestionPicture(QSize size, QColor colour) {
  QImage img = Transparent(size);
  QPainter p(&img);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  p.setBrush(colour);
  // The circle is inset one pixel on every side so its antialiased edge is not clipped by the
  // image border.
  p.drawEllipse(QRectF(QPointF(1, 1), QSizeF(size) - QSizeF(2, 2)));
  QFont f("DejaVu Sans");
  f.setBold(true);
  // The question mark's pixel size is two thirds of the height, and it is centred over the whole
  // image.
  f.setPixelSize(size.height() * 2 / 3);
  p.setFont(f);
  p.setPen(Qt::white);
  p.drawText(img.rect(), Qt::AlignCenter, "?");
  return img;
}

}  // namespace XDR
