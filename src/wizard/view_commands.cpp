/*
 * Runs the restore-folder dialog, the folder checks and the lost-card message as commands.
 * XChooseRestoreFolder creates the select command and takes its Folder. It then hands that folder,
 * the engine's disk path and the checked size to the disk-and-folder check. That check refuses a
 * folder on the card before the base check creates the folder and compares its free space with the
 * required size. Each command is created, executed once and freed, and its result comes back
 * through the Folder or Passed field, so that field is read before XFree.
 */
#include "wizard/view_commands.h"

#include <sys/statvfs.h>

#include <QDir>

#include "core/publishing.h"
#include "io/card_mounts.h"
#include "io/stream_source.h"
#include "recovery/recovery_engine.h"
#include "ui/command_frames.h"
#include "ui/folder_dialog.h"
#include "ui/message_box.h"
#include "ui/texts.h"
#include "text_ids.h"

namespace XDR {

using namespace XCore;

X_REGISTER_CLASS(TXDRSelectRestoreFolderCommand)
X_REGISTER_CLASS(TXDRCheckRestoreFolderCommand)
X_REGISTER_CLASS(TXDRCheckDiskAndRestoreFolderCommand)
X_REGISTER_CLASS(TXDRDiskDisconnectedCommand)

namespace {

// The answer codes ShowMessageBox returns for the two buttons of the low-space question; only
// kAnswerAnyway lets the check pass.
constexpr int kAnswerOtherFolder = 1, kAnswerAnyway = 6;

// The low-space question: choosing another folder is the default and what Esc answers.
class TXDRCmdOtherFolderOrAnyway : public XLumen::TXCmd2ButtonFrame {
public:
  using XLumen::TXCmd2ButtonFrame::TXCmd2ButtonFrame;
  void SetCaptions() override {
    SetCancelIndex(0);
    SetButton(0, XLumen::XText(XLumen::txtChooseAnotherFolder), kAnswerOtherFolder);
    SetButton(1, XLumen::XText(XLumen::txtRecoverAnyway), kAnswerAnyway);
  }
};

}  // namespace

int64_t XFreeBytesOf(const std::string& folder) {
  struct statvfs v {};
  // -1 when statvfs fails, for example because the folder does not exist; a negative value makes
  // the space check skip its question.
  if (::statvfs(folder.c_str(), &v) != 0) return -1;
  // f_bavail counts the blocks free to unprivileged users, in units of f_frsize; 1000 blocks of
  // 4096 bytes give 4096000. Both are widened to int64_t before multiplying.
  return int64_t(v.f_bavail) * int64_t(v.f_frsize);
}

bool XChooseRestoreFolder(TXDREngineBase* engine) {
  TXDRSelectRestoreFolderCommand* select = XCreate<TXDRSelectRestoreFolderCommand>();
  select->Execute();
  const std::string folder = select->Folder;
  XFree(select);
  // A cancelled or failed dialog checks nothing and leaves RestoreFolder as it was.
  if (folder.empty()) return false;
  TXDRCheckDiskAndRestoreFolderCommand* check = XCreate<TXDRCheckDiskAndRestoreFolderCommand>();
  check->DiskPath = engine->DataGear->GetDiskPath();
  check->RequiredSize = engine->DataGear->Files->CheckedSize();
  check->Folder = folder;
  check->Execute();
  // Passed is copied out because the command is freed on the next line.
  const bool passed = check->Passed;
  XFree(check);
  // RestoreFolder changes only when the checks passed or the user chose to recover anyway.
  if (passed) engine->DataGear->RestoreFolder = folder;
  return passed;
}

void TXDRSelectRestoreFolderCommand::Execute() {
  // Cleared first, so a reused command never reports an earlier choice.
  Folder.clear();
  auto* dlg = XCreate<XLumen::TXFolderDialog>();
  try {
    // A short title; the two-line instruction would be cut in the title bar.
    dlg->Options()->Caption = XLumen::XText(XLumen::txtRestoreFolderTitle).toStdString();
    dlg->Options()->Instruction = XLumen::XText(XLumen::txtChooseRestoreFolder).toStdString();
    dlg->Data()->Folder = QDir::homePath().toStdString();
    if (dlg->Execute()) Folder = dlg->Data()->Folder;  // ends with "/"
  } catch (...) {
    // Any exception from the dialog counts as no choice; dlg is still freed below.
    Folder.clear();
  }
  XFree(dlg);
}

void TXDRCheckRestoreFolderCommand::Execute() {
  Passed = false;
  // An empty Folder fails here too, with the same message.
  if (Folder.empty() || !XForceFolder(Folder)) {
    XLumen::ShowMessageBox(XLumen::XTextFormat(XLumen::txtFolderNotCreated, QString::fromStdString(Folder)), {}, XLumen::xiWarning);
    return;
  }
  const int64_t free = XFreeBytesOf(Folder);
  // An unknown size (-1) skips the question; with RequiredSize at 5 GB and 2 GB free, it is asked.
  if (free >= 0 && free < RequiredSize) {
    // The folder stands for the drive letter of the message. Files that do not fit would be lost
    // to this run, so the user chooses: another folder (the default) or recovering what fits.
    const QString text = XLumen::XFormatText(XLumen::XText(XLumen::txtNotEnoughSpace) + "\r\n" + XLumen::XText(XLumen::txtChooseOtherDrive), {QString::fromStdString(Folder)});
    // Any answer but kAnswerAnyway leaves Passed false.
    if (XLumen::ShowMessageBox(text, {}, XLumen::xiWarning, XLumen::XFrameClass<TXDRCmdOtherFolderOrAnyway>,
                               kAnswerOtherFolder) != kAnswerAnyway)
      return;
  }
  Passed = true;
}

void TXDRCheckDiskAndRestoreFolderCommand::Execute() {
  Passed = false;
  // An empty DiskPath or Folder skips the card test; the base check then reports an empty Folder.
  if (!DiskPath.empty() && !Folder.empty() && XFolderIsOnCard(Folder, DiskPath)) {
    XLumen::ShowMessageBox(XLumen::XText(XLumen::txtFolderOnCard) + "\r\n" + XLumen::XText(XLumen::txtChooseOtherDrive), {}, XLumen::xiWarning);
    return;
  }
  // Passed is set to true only in the base check, so a folder on the card always ends false.
  TXDRCheckRestoreFolderCommand::Execute();
}

QString TXDRDiskDisconnectedCommand::MessageText() {
  return QStringList{
      "Your USB connection failed. You'll have to run the recovery again!",
      "",
      "Make sure that the cables are firmly connected and run the recovery again.",
      " If you're using a camera instead of a card reader, make sure the power adapter is plugged in or better yet, try "
      "using card reader!",
      "Do NOT run the program directly from Internet! If the problem persists, try using another USB cable or a new "
      "card reader."}
      .join("\r\n");
}

void TXDRDiskDisconnectedCommand::Execute() {
  XLumen::ShowMessageBox(MessageText(), {}, XLumen::xiError);
}

}  // namespace XDR
