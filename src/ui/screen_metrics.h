// Window geometry is designed at 96 pixels per inch. Qt already maps logical pixels onto the
// screen's device pixels; what is left to scale is a desktop whose font resolution differs from 96.
#pragma once

class QScreen;
class QWidget;

namespace XLumen {

// The primary screen's pixels per inch in device pixels (logical resolution × pixel ratio).
double XPixelsPerInch();
// A design length (at 96 pixels per inch) in logical pixels for the current desktop.
int XScaled(int designPixels);
// Moves the window to the middle of the screen's free area (the primary screen when none is given).
void XCentreOnScreen(QWidget* window, QScreen* screen = nullptr);

}  // namespace XLumen
