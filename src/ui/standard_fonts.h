// The framework's ten standard fonts, made from the desktop's fonts at start and again whenever a
// window asks after the desktop changed them (XRebuildStdFonts).
//
//   label->setFont(XStdFont(sfTitle).Font);
//   link palette colour: XStdFont(sfLink).Color
#pragma once

#include <QColor>
#include <QFont>
#include <QStringList>
#include <array>

namespace XLumen {

enum TXStdFontIndex {
  sfMessage = 1,      // the standard font of every form and message box text
  sfMessageSmaller,   // one point smaller
  sfMessage10,        // the message face at 10 points
  sfBold,
  sfTitle,            // 10 points bold
  sfHot,              // three points larger, in the desktop's hot-light (link) colour
  sfLink,             // colour 0, 102, 204
  sfLinkLight,        // colour 51, 153, 255, underlined
  sfCaption,          // message boxes measure their caption with it
  sfCaptionCalibri,   // the caption font, or Calibri where the desktop uses Segoe and has Calibri
};

struct TXStdFont {
  QFont Font;
  QColor Color;  // invalid: the palette's text colour
};

using TXStdFonts = std::array<TXStdFont, 10>;

// The ten fonts from a message font and a caption font; families lists the installed families
// (for the Calibri rule), hotLight is the desktop's link colour.
TXStdFonts XMakeStdFonts(const QFont& message, const QFont& caption, const QColor& hotLight,
                         const QStringList& families);
// Font 1..10 (index out of range: font 1). Built from the desktop on first use.
const TXStdFont& XStdFont(int index);
void XRebuildStdFonts();

}  // namespace XLumen
