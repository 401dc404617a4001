#include "wizard/thumbnail_captions.h"

#include <QApplication>
#include <QListView>
#include <QTextLayout>

#include <algorithm>

namespace XDR {

namespace {
// Lays text out in lines of width; the last of maxLines takes the rest, elided in the middle so the
// extension stays seen. full: nothing was elided.
QStringList Lines(const QString& text, const QFont& font, int width, int maxLines, QTextOption::WrapMode mode, bool& full) {
  const QFontMetrics metrics(font);
  QStringList lines;
  QTextLayout layout(text, font);
  QTextOption wrap;
  wrap.setWrapMode(mode);
  layout.setTextOption(wrap);
  layout.beginLayout();
  int start = 0;
  full = true;
  for (;;) {
    QTextLine line = layout.createLine();
    if (!line.isValid()) break;
    line.setLineWidth(width);
    if (lines.size() + 1 == maxLines) {
      const QString rest = text.mid(start);
      lines << metrics.elidedText(rest, Qt::ElideMiddle, width);
      full = lines.last() == rest;
      break;
    }
    lines << text.mid(start, line.textLength());
    start += line.textLength();
  }
  layout.endLayout();
  return lines;
}
}  // namespace

QStringList XCaptionLines(const QString& text, const QFont& font, int width, int maxLines) {
  if (text.isEmpty() || maxLines <= 0) return {};
  width = std::max(width, 1);
  // Between words where that fits; else anywhere, which holds the most (a break after a leading
  // "!" would waste the first line).
  bool full = false;
  QStringList lines = Lines(text, font, width, maxLines, QTextOption::WrapAtWordBoundaryOrAnywhere, full);
  if (!full) lines = Lines(text, font, width, maxLines, QTextOption::WrapAnywhere, full);
  return lines;
}

QStyleOptionViewItem TXThumbnailDelegate::CellOption(const QStyleOptionViewItem& option, const QModelIndex& index) const {
  QStyleOptionViewItem opt(option);
  initStyleOption(&opt, index);
  return opt;
}

QString TXThumbnailDelegate::Caption(const QStyleOptionViewItem& option, const QModelIndex& index) const {
  QStyleOptionViewItem opt = CellOption(option, index);
  const QWidget* w = opt.widget;
  QStyle* style = w ? w->style() : QApplication::style();
  const QString text = opt.text;
  const QRect rect = style->subElementRect(QStyle::SE_ItemViewItemText, &opt, w);
  // The style keeps a margin on each side of the text.
  const int margin = style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, w) + 1;
  return XCaptionLines(text, opt.font, rect.width() - 2 * margin).join('\n');
}

void TXThumbnailDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
  QStyleOptionViewItem opt = CellOption(option, index);
  opt.text = Caption(option, index);
  const QWidget* w = opt.widget;
  (w ? w->style() : QApplication::style())->drawControl(QStyle::CE_ItemViewItem, &opt, painter, w);
}

QSize TXThumbnailDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const {
  // The whole grid cell, less the view's spacing: the caption has the cell's width.
  if (auto* view = qobject_cast<const QListView*>(option.widget); view && view->gridSize().isValid())
    return view->gridSize() - QSize(2 * view->spacing() + 2, 2 * view->spacing() + 2);
  return QStyledItemDelegate::sizeHint(option, index);
}

}  // namespace XDR
