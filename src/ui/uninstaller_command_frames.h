// The uninstaller's command frames: captions from the keyed language table (kind "c", the table
// handed over with XSetKeyedTable), and no scaling by pixels per inch.
//
//   XSetKeyedTable(&uninstallerTable);
//   ShowMessageBox(text, caption, xiQuestion, XFrameClass<Keyed::TXCmdYesNo>, 6);
#pragma once

#include "ui/command_frames.h"

namespace XLumen::Keyed {

// The caption keys of the uninstaller's buttons.
inline constexpr const char* kCaptionOK = "ycuwlbrdgkyh";
inline constexpr const char* kCaptionCancel = "ycmrxtrdrmcs";
inline constexpr const char* kCaptionYes = "ychcftdgapfi";
inline constexpr const char* kCaptionNo = "ycmifoakmijh";
inline constexpr const char* kCaptionDelete = "ycooicumubky";
inline constexpr const char* kCaptionRename = "ycplrnlljwwi";
inline constexpr const char* kCaptionOverwrite = "ycmdrfptoudk";
// The default caption of a message box's check box (kind "t").
inline constexpr const char* kTextDontShowAgain = "ytunugjdwopc";

class TXCmdOK : public XLumen::TXCommandFrame {
  Q_OBJECT
public:
  explicit TXCmdOK(QWidget* parent = nullptr) : TXCommandFrame(parent, false) {}
  void CreateButtons() override;
  void SetCaptions() override;  // OK (1)
};

class TXCmdOKCancel : public XLumen::TXCmd2ButtonFrame {
  Q_OBJECT
public:
  explicit TXCmdOKCancel(QWidget* parent = nullptr) : TXCmd2ButtonFrame(parent, false) {}
  void SetCaptions() override;  // OK (1), Cancel (2); Esc: Cancel
};

class TXCmdYesNo : public XLumen::TXCmd2ButtonFrame {
  Q_OBJECT
public:
  explicit TXCmdYesNo(QWidget* parent = nullptr) : TXCmd2ButtonFrame(parent, false) {}
  void SetCaptions() override;  // Yes (6), No (7); Esc: No
};

// Delete and Cancel answer 6 and 7, the results of Yes and No.
class TXCmdDeleteCancel : public XLumen::TXCmd2ButtonFrame {
  Q_OBJECT
public:
  explicit TXCmdDeleteCancel(QWidget* parent = nullptr) : TXCmd2ButtonFrame(parent, false) {}
  void SetCaptions() override;  // Delete (6), Cancel (7); Esc: Cancel
};

class TXCmdRenameOverwriteCancel : public XLumen::TXCmd3ButtonFrame {
  Q_OBJECT
public:
  explicit TXCmdRenameOverwriteCancel(QWidget* parent = nullptr) : TXCmd3ButtonFrame(parent, false) {}
  void SetCaptions() override;  // Rename (1), Overwrite (4), Cancel (2); Esc: Cancel
};

}  // namespace XLumen::Keyed
