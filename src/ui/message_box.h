// Message boxes composed at run time: a text (or a composed area), a picture and a command frame.
// The answer is the clicked button's result (1 OK or Back, 2 Cancel or Exit, 6 Yes or Stop,
// 7 No or Continue); closing the box from its title bar answers 2. While a box is up, every other
// window of the program is disabled.
//
//   if (ShowMessageBox(XText(id), XText(captionId), xiQuestion, XFrameClass<TXCmdStopContinue>, 7) == 6) ...
//   bool dontAsk = false;
//   ShowCheckMessageBox(text, caption, {}, dontAsk, XFrameClass<TXCmdOK>, -1, 1, xiInformation);
#pragma once

#include <QCheckBox>
#include <QLabel>
#include <QString>

#include "ui/command_frames.h"
#include "ui/composer.h"
#include "ui/forms.h"
#include "ui/standard_pictures.h"

namespace XLumen {

int ShowMessageBox(const QString& text, const QString& caption, const TXIcon& icon = {},
                   TXCommandFrameClass frame = XFrameClass<TXCmdOK>, int defaultTag = 1);
// checked goes in as the box's first state and comes back with its last.
int ShowCheckMessageBox(const QString& text, const QString& caption, const QString& checkCaption, bool& checked,
                        TXCommandFrameClass frame = XFrameClass<TXCmdOK>, int checkTag = -1, int defaultTag = 1,
                        const TXIcon& icon = {});
int ShowComposedMessageBox(const TXComposeMethod& compose, const QString& caption, const TXIcon& icon = {},
                           TXCommandFrameClass frame = XFrameClass<TXCmdOK>, int defaultTag = 1);

// What a message box is made of; built and laid out, not yet shown.
struct TXMessageBoxSpec {
  QString Text;
  QString Caption;
  TXIcon Icon;
  TXCommandFrameClass Frame = XFrameClass<TXCmdOK>;
  int DefaultTag = 1;
  bool HasCheckBox = false;
  QString CheckCaption;  // empty: the standard "do not show again" text
  bool Checked = false;
  int CheckTag = -1;
  TXComposeMethod Compose;  // set: a composed box (no text, no check box)
};

class TXMessageBoxForm : public TXWinForm {
  Q_OBJECT
public:
  explicit TXMessageBoxForm(const TXMessageBoxSpec& spec, QWidget* parent = nullptr);
  QLabel* MessageLabel = nullptr;
  QLabel* IconLabel = nullptr;
  QCheckBox* CheckBox = nullptr;
  QWidget* BottomPanel = nullptr;
  TXCommandFrame* Frame = nullptr;
  TXComposer* Composer() { return &FComposer; }

private:
  void Build(const TXMessageBoxSpec& spec);
  TXComposer FComposer;
};

// Builds the box (centred on the screen of the active window).
TXMessageBoxForm* XBuildMessageBox(const TXMessageBoxSpec& spec);
// Shows a built box modally with the other windows disabled; answers its result and frees it.
int XRunMessageBox(TXMessageBoxForm* box, bool* checked = nullptr);

}  // namespace XLumen
