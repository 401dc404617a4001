// The found files list's picture sizes and its sort box, shared by the view gear that draws the
// icon collections, the model that draws thumbnails into cells and the frame that shows them.
#pragma once

#include <QSize>

namespace XDR {

inline constexpr QSize kLargeCell{120, 120};  // a thumbnail or a large type icon, frame included
inline constexpr QSize kSmallCell{22, 16};    // a type icon of the details view
// The type icons are named by extension (".jpg"); a file of any other type shows this one.
inline constexpr const char* kGenericIconName = "generic";

// The sort box lists "None" first, then one item per list column.
inline constexpr int kSortBoxNone = 0;
inline constexpr int XSortBoxIndexOfColumn(int column) { return column + 1; }
inline constexpr int XColumnOfSortBoxIndex(int index) { return index - 1; }

}  // namespace XDR
