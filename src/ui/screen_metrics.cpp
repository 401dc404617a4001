/*
 * Converts 96-dpi design lengths to the primary screen's logical resolution and centres windows on
 * a screen, assuming 96 dpi when there is no screen.
 */
#include "ui/screen_metrics.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <cmath>

namespace XLumen {

double XPixelsPerInch() {
  const QScreen* s = QGuiApplication::primaryScreen();
  if (!s) return 96.0;
  return s->logicalDotsPerInchY() * s->devicePixelRatio();
}

int XScaled(int designPixels) {
  const QScreen* s = QGuiApplication::primaryScreen();
  const double logical = s ? s->logicalDotsPerInchY() : 96.0;
  // Example: 16 design pixels at 144 logical dpi give 24; lround rounds halves away from zero, and
  // 37 at 120 dpi (46.25) gives 46.
  return static_cast<int>(std::lround(designPixels * logical / 96.0));
}

void XCentreOnScreen(QWidget* window, QScreen* screen) {
  if (!screen) screen = QGuiApplication::primaryScreen();
  // Nothing moves when there is no window or no screen.
  if (window && screen) window->move(screen->availableGeometry().center() - window->rect().center());
}

}  // namespace XLumen
