// The last two pages: restoring (the header's progress bar alone) and finish (where the files
// went, a button to open that folder, how many of the checked files came back and why the others
// did not, a way to recover those into another folder, and the language data's "Finish" picture).
#pragma once

#include <QGroupBox>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>

#include "recovery/restore_summary.h"
#include "ui/composer.h"
#include "wizard/frames.h"

namespace XDR {

class TXDRRestoringFrm : public TXCustomDRFrame {
  Q_OBJECT
public:
  using TXCustomDRFrame::TXCustomDRFrame;
};

class TXDRFinishFrm : public TXCustomDRFrame {
  Q_OBJECT
public:
  explicit TXDRFinishFrm(TXDREngineBase* engine, QWidget* parent = nullptr);
  void InitFrame() override;
  void Localize() override;
  void DataChanged(XCore::IXNotification* n) override;
  // Opens the folder in the file manager; answers the address handed to the desktop.
  QString OpenFolder();
  QString FolderText() const { return FFolder; }
  const TXDRRestoreSummary& Summary() const { return FSummary; }

  QGroupBox* GroupBox2;
  QLabel* FinishImage;
  QLabel* FolderLink;
  QPushButton* OpenFolderBtn;
  QLabel* ResultImage;   // the warning picture, shown when some files did not come back
  QLabel* ResultLabel;   // "Recovered N of M files into FOLDER"
  QLabel* ReasonsLabel;  // one line per reason, with its count
  QPushButton* DetailsBtn;
  QPushButton* RecoverRestBtn;
  QListWidget* DetailsList;  // the files not written and why
  QLabel* ContainedImage;
  QWidget* ComposablePanel;
  XLumen::TXComposer XComposer;  // lays out the skin's decoration

protected:
  bool eventFilter(QObject* watched, QEvent* e) override;

private:
  void ShowFolder();
  void ShowSummary();
  void ShowDetails(bool on);
  QWidget* Filler;
  QString FFolder;
  TXDRRestoreSummary FSummary;
};

// The words of a reason a file was not recovered, for the finish page.
QString XRestoreFailureText(TXDRRestoreFailure why);

}  // namespace XDR
