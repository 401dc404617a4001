// Modal message boxes of the wizard: a text, an icon, buttons that answer the command results
// (1 OK or Back, 2 Exit, 6 Stop, 7 Continue) and an optional check box. Closing the box answers 2.
#pragma once

#include <QMessageBox>
#include <QString>
#include <vector>

namespace XDR {

struct TXPromptButton {
  QString Caption;
  int Result;
};

struct TXPrompt {
  QString Text;
  QString Caption;  // empty: the application's title
  QMessageBox::Icon Icon = QMessageBox::Warning;
  std::vector<TXPromptButton> Buttons;  // empty: one OK button
  int DefaultResult = 1;
  QString CheckCaption;       // set: the box has a check box
  int NeedsCheck = -1;        // the button enabled only while the box is ticked
};

// Shows the box modally; checked (when given) receives the check box's state.
int XShowPrompt(const TXPrompt& prompt, bool* checked = nullptr);
// The usual boxes: a text with an icon and buttons (none: OK).
int XShowPrompt(const QString& text, QMessageBox::Icon icon = QMessageBox::Warning,
                std::vector<TXPromptButton> buttons = {}, int defaultResult = 1);

// The command frames the wizard uses.
std::vector<TXPromptButton> XStopContinueButtons();
std::vector<TXPromptButton> XBackExitButtons();

}  // namespace XDR
