// Captions under the found files' thumbnails: a file name on up to two lines, broken where it must
// (camera names have no spaces), shortened in the middle only when two lines cannot hold it.
#pragma once

#include <QFont>
#include <QStringList>
#include <QStyledItemDelegate>

namespace XDR {

// The lines of caption text fitted into width: at most maxLines, the last one elided in the
// middle when the text does not fit.
QStringList XCaptionLines(const QString& text, const QFont& font, int width, int maxLines = 2);

// Draws a thumbnail cell as the style does, with its caption laid out by XCaptionLines over the
// whole grid cell's width (the style alone wraps at the picture's width and at spaces only).
class TXThumbnailDelegate : public QStyledItemDelegate {
public:
  using QStyledItemDelegate::QStyledItemDelegate;
  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  // The caption as it is drawn in a cell of the view, lines joined by '\n'.
  QString Caption(const QStyleOptionViewItem& option, const QModelIndex& index) const;

private:
  QStyleOptionViewItem CellOption(const QStyleOptionViewItem& option, const QModelIndex& index) const;
};

}  // namespace XDR
