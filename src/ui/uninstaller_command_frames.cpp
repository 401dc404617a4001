/*
 * Sets up the uninstaller's command frames. Each SetCaptions takes its button captions from the
 * keyed table's kind 'c', gives each button the result number it answers, and names the button
 * that Esc picks.
 */
#include "ui/uninstaller_command_frames.h"

#include "ui/texts.h"

namespace XLumen::Keyed {

namespace {
QString Caption(const char* key) { return XKeyedText('c', key); }
}  // namespace

// Only this frame adds its button itself; the two- and three-button frames take theirs from their
// base classes.
void TXCmdOK::CreateButtons() { AddButton(); }
void TXCmdOK::SetCaptions() { SetButton(0, Caption(kCaptionOK), 1); }

void TXCmdOKCancel::SetCaptions() {
  // Esc picks button 1, Cancel.
  SetCancelIndex(1);
  SetButton(0, Caption(kCaptionOK), 1);
  SetButton(1, Caption(kCaptionCancel), 2);
}

void TXCmdYesNo::SetCaptions() {
  SetCancelIndex(1);
  SetButton(0, Caption(kCaptionYes), 6);
  SetButton(1, Caption(kCaptionNo), 7);
}

void TXCmdDeleteCancel::SetCaptions() {
  SetCancelIndex(1);
  SetButton(0, Caption(kCaptionDelete), 6);
  // Cancel answers 7 here, not 2 as in TXCmdOKCancel, so callers read it as No.
  SetButton(1, Caption(kCaptionCancel), 7);
}

void TXCmdRenameOverwriteCancel::SetCaptions() {
  SetCancelIndex(2);
  SetButton(0, Caption(kCaptionRename), 1);
  SetButton(1, Caption(kCaptionOverwrite), 4);
  SetButton(2, Caption(kCaptionCancel), 2);
}

}  // namespace XLumen::Keyed
