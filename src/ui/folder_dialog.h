// The folder dialog: a tree of the file system (hidden folders included) to pick or create the
// folder that found files are restored into. The places list next to the buttons jumps to the home
// folder, the Pictures folder and every mounted removable medium.
//
//   auto* dlg = XCreate<TXFolderDialog>(nullptr);
//   dlg->Options()->Caption = ...; dlg->Options()->Instruction = ...;
//   dlg->Data()->Folder = lastFolder;
//   if (dlg->Execute()) restoreTo = dlg->Data()->Folder;   // always with a trailing "/"
#pragma once

#include <QString>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "ui/dialog.h"

class QComboBox;
class QFileSystemModel;
class QLabel;
class QLineEdit;
class QPushButton;
class QTimer;
class QTreeView;

namespace XLumen {

class TXFolderDialogOptions : public TXDialogOptions {
  X_CLASS(TXFolderDialogOptions, TXDialogOptions)
  using TXDialogOptions::TXDialogOptions;
  std::string Caption;
  std::string Instruction;
};

class TXFolderDialogData : public TXDialogData {
  X_CLASS(TXFolderDialogData, TXDialogData)
  using TXDialogData::TXDialogData;
  std::string Folder;
};

// Creates parent/base, else parent/base1, parent/base2, ... (the first name that is free), without
// following links; answers the new folder's path, empty when none could be made.
QString XCreateNumberedFolder(const QString& parent, const QString& baseName);
// (label, path) of the places offered first: home and Pictures.
std::vector<std::pair<QString, QString>> XFolderPlaces();
// (label, path) of the mounted removable media; asks every mount, so it may block on a dead one.
std::vector<std::pair<QString, QString>> XRemovableMediaPlaces();

class TXFolderFrm : public TXDialogForm {
  Q_OBJECT
public:
  explicit TXFolderFrm(QWidget* parent = nullptr);
  QLabel* InstructionLabel = nullptr;
  QLineEdit* FolderEdit = nullptr;
  QTreeView* FolderTreeView = nullptr;
  QFileSystemModel* FolderModel = nullptr;
  QPushButton* NewFolderBtn = nullptr;
  QComboBox* PlacesBox = nullptr;
  QPushButton* OKBtn = nullptr;
  QPushButton* CancelBtn = nullptr;
  QLabel* InfoLabel = nullptr;  // hidden

  void Localize() override;
  void SetOptions(XCore::TXPersistent* options) override;
  void SetData(XCore::TXPersistent* data) override;
  void GetData(XCore::TXPersistent* data) override;

  QString SelectedPath() const;
  // Selects an existing folder in the tree and keeps it in view while the tree is still being
  // listed, until the user moves in the tree.
  bool SelectFolder(const QString& path);
  // "Create New Folder": answers the new folder, empty when nothing was made.
  QString CreateNewFolder();
  // Whether the selected folder's write test is still out (OK and New Folder wait for it).
  bool Probing() const { return !FProbing.isEmpty(); }

protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void showEvent(QShowEvent* event) override;

private:
  void SelectionChanged();
  void ProbeAnswered(const QString& path, bool writable);
  void UpdateOK();
  void RevealLater();
  void Reveal();

  QString FProbing;  // the folder whose write test runs
  QString FWanted;  // the folder chosen by a call, kept selected and in view until the user moves
  QTimer* FRevealTimer = nullptr;
  std::shared_ptr<int> FAlive = std::make_shared<int>(0);  // late answers find it expired
};

class TXFolderDialog : public TXDialog<TXFolderDialogOptions, TXFolderDialogData, TXFolderFrm> {
  X_CLASS(TXFolderDialog, TXDialogBase)
  using TXDialog::TXDialog;
};

}  // namespace XLumen
