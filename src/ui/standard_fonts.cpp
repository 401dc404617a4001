/*
 * Builds the ten standard fonts from the desktop's general font, title font and link colour, and
 * keeps them in one cached array that is handed out by a 1-based index. XStdFont builds the cache
 * on its first call; XRebuildStdFonts replaces it whenever it is called again.
 */
#include "ui/standard_fonts.h"

#include <QApplication>
#include <QFontDatabase>
#include <QPalette>
#include <optional>

namespace XLumen {

namespace {
// Empty until the first XStdFont or XRebuildStdFonts call; a function-local static is constructed
// on first use.
std::optional<TXStdFonts>& Fonts() {
  static std::optional<TXStdFonts> fonts;
  return fonts;
}

QFont WithPoints(QFont f, double points) {
  // Sizes of 1 point or less leave the font's own size.
  if (points > 1) f.setPointSizeF(points);
  return f;
}
// A pixel-sized font reports a point size of -1 and counts as 9 points here, so sfMessageSmaller
// gets 8 points.
double PointsOf(const QFont& f) { return f.pointSizeF() > 0 ? f.pointSizeF() : 9.0; }
}  // namespace

TXStdFonts XMakeStdFonts(const QFont& message, const QFont& caption, const QColor& hotLight,
                         const QStringList& families) {
  TXStdFonts f;
  f[0].Font = message;
  f[1].Font = WithPoints(message, PointsOf(message) - 1);
  f[2].Font = WithPoints(message, 10);
  f[3].Font = message;
  f[3].Font.setBold(true);
  f[4].Font = WithPoints(message, 10);
  f[4].Font.setBold(true);
  f[5].Font = WithPoints(message, PointsOf(message) + 3);
  f[5].Color = hotLight;
  f[6].Font = message;
  f[6].Color = QColor(0, 102, 204);
  f[7].Font = message;
  f[7].Font.setUnderline(true);
  f[7].Color = QColor(51, 153, 255);
  f[8].Font = caption;
  f[9].Font = caption;
  // Calibri replaces the caption face only when the message family contains "Segoe" and Calibri is
  // installed.
  if (message.family().contains("Segoe", Qt::CaseInsensitive) && families.contains("Calibri", Qt::CaseInsensitive))
    f[9].Font.setFamily("Calibri");
  return f;
}

void XRebuildStdFonts() {
  // Without a QGuiApplication, defaults are used, and the empty family list means the Calibri rule
  // never applies.
  const bool gui = QGuiApplication::instance() != nullptr;
  const QFont message = gui ? QFontDatabase::systemFont(QFontDatabase::GeneralFont) : QFont();
  const QFont caption = gui ? QFontDatabase::systemFont(QFontDatabase::TitleFont) : message;
  const QColor hot = gui ? QGuiApplication::palette().color(QPalette::Link) : QColor(0, 102, 204);
  Fonts() = XMakeStdFonts(message, caption, hot, gui ? QFontDatabase::families() : QStringList());
}

const TXStdFont& XStdFont(int index) {
  if (!Fonts()) XRebuildStdFonts();
  // 0 or 11 both give sfMessage.
  if (index < 1 || index > 10) index = 1;
  return (*Fonts())[index - 1];
}

}  // namespace XLumen
