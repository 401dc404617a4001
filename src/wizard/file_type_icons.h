// The file-type pictures, drawn by code: a picture, a film and a note as the three kinds, a
// coloured badge with an extension's letters, and the two sort arrows.
#pragma once

#include <QColor>
#include <QImage>
#include <QString>

namespace XDR {

enum class TXFileKind { Picture, Video, Audio };

QImage XDrawKindPicture(TXFileKind kind, QSize size);
// A transparent picture of size with the extension's badge in its lower right part.
QImage XDrawExtensionBadge(const QString& extension, TXFileKind kind, QSize size);
QImage XDrawSortArrow(bool up, QSize size);
// The header's background strip and its right-hand picture, whose card lies in its last
// kHeaderCardHeights header heights.
constexpr double kHeaderCardHeights = 1.6;
QImage XDrawHeaderTile(QSize size);
QImage XDrawHeaderTop(QSize size);
QImage XDrawFinishArrow(QSize size);
QImage XDrawQuestionPicture(QSize size, QColor colour);

}  // namespace XDR
