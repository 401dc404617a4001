// The last two pages: restoring (the header's progress bar alone) and finish (where the files
// went, a button to open that folder, and the language data's "Finish" picture).
#pragma once

#include <QGroupBox>
#include <QLabel>
#include <QPushButton>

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

  QGroupBox* GroupBox2;
  QLabel* FinishImage;
  QLabel* FolderLink;
  QPushButton* OpenFolderBtn;
  QLabel* ContainedImage;
  QWidget* ComposablePanel;

protected:
  bool eventFilter(QObject* watched, QEvent* e) override;

private:
  void ShowFolder();
  QString FFolder;
};

}  // namespace XDR
