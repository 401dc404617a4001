// The download dialog: target path, amounts, speed and time left, a progress bar, the
// close-when-done box, and when done the buttons or boxes that offer the downloaded files.
// Downloaded programs never run on their own: "Run" is offered only for a file the user may
// execute, and only after a confirmation that names it; anything else is opened by the desktop.
#pragma once

#include <QCheckBox>
#include <QLabel>
#include <QProgressBar>
#include <string>
#include <vector>

#include "net/net_engine.h"
#include "ui/command_frames.h"
#include "ui/forms.h"

namespace XNet {

class TXNetDownloadDialog : public XLumen::TXWinForm, public IXNetDialog {
  Q_OBJECT
public:
  TXNetDownloadDialog(TXNetEngine* engine, TXNetWrapper* job, QWidget* parent = nullptr);

  QLabel* PathLabel = nullptr;
  QLabel* StatusLabel = nullptr;
  QLabel* SpeedLabel = nullptr;
  QProgressBar* ProgressBar = nullptr;
  QCheckBox* CloseWhenDoneBox = nullptr;
  XLumen::TXButton* OpenBtn = nullptr;
  XLumen::TXButton* OpenFolderBtn = nullptr;
  XLumen::TXButton* CancelBtn = nullptr;

  void NetStart(uint32_t dialogFlags, const std::string& caption) override;
  void NetTarget(const std::string& path) override;
  void NetProgress(const TXNetProgress& progress) override;
  void NetFinish(bool success, const std::string& text, const std::vector<std::string>& offered) override;
  bool NetShowing() const override { return isVisible(); }
  bool Done() const { return FDone; }

  // How a finished file is offered: run (after a confirmation) only when the user may execute it.
  static bool MayRun(const std::string& path);
  // Opens the file (or runs it after the confirmation), or opens its folder.
  static void OpenFile(const std::string& path);
  static void OpenFolder(const std::string& path);
  static void RunFile(const std::string& path);

protected:
  void closeEvent(QCloseEvent* e) override;
  void hideEvent(QHideEvent* e) override;
  void resizeEvent(QResizeEvent* e) override;

private:
  void CancelOrClose();
  void OfferFile(const std::string& path);
  void SetPathText(const QString& text);
  TXNetEngine* FEngine;
  TXNetWrapper* FJob;
  uint32_t FFlags = 0;
  bool FDone = false;
  QString FPath;
  std::string FSingleFile;
};

// Lets the engine show this dialog for jobs that ask for one.
void InstallDownloadDialog(TXNetEngine& engine);

}  // namespace XNet
