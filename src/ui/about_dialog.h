// The about dialog: the product's picture, a composed product area (the product module's compose
// method, or the title and the version line), "Check for Updates" (raises action -210 to the
// application engine) and Close.
#pragma once

#include <QGroupBox>
#include <QLabel>
#include <QWidget>
#include <string>

#include "ui/command_frames.h"
#include "ui/composer.h"
#include "ui/dialog.h"

namespace XLumen {

// The product module answers it by opening the news and updates dialog.
inline constexpr int32_t xaCheckForUpdates = -210;

class TXAboutProductOptions : public XCore::TXPersistent {
  X_CLASS(TXAboutProductOptions, XCore::TXPersistent)
  std::string PictureName;  // empty: the application picture for the screen
  TXComposeMethod Compose;  // empty: title and version
};

class TXAboutDialogOptions : public TXDialogOptions {
  X_CLASS(TXAboutDialogOptions, TXDialogOptions)
  explicit TXAboutDialogOptions(XCore::TXComponent* owner = nullptr);
  ~TXAboutDialogOptions() override;
  TXAboutProductOptions* Product() const { return FProduct; }
  bool ShowUserFrame = false;
  bool ShowUpdatesButton = true;
  // The action a "Licence Agreement" button raises; 0: no such button.
  int LicenceAction = 0;

private:
  TXAboutProductOptions* FProduct;
};

class TXAboutDialogData : public TXDialogData {
  X_CLASS(TXAboutDialogData, TXDialogData)
  using TXDialogData::TXDialogData;
};

class TXAboutProductFrm : public QWidget {
  Q_OBJECT
public:
  explicit TXAboutProductFrm(QWidget* parent = nullptr);
  QGroupBox* GroupBox1 = nullptr;
  QLabel* ProgramIcon = nullptr;
  TXComposer ProductComposer;
};

// The application picture the about dialog shows at a screen resolution: "Application48" above
// 96 pixels per inch, else "Application32".
std::string XProductPictureName(double pixelsPerInch);

class TXAboutFrm : public TXDialogForm {
  Q_OBJECT
public:
  explicit TXAboutFrm(QWidget* parent = nullptr);
  TXAboutProductFrm* ProductFrame = nullptr;
  QWidget* ActionPanel = nullptr;
  TXButton* UpdatesBtn = nullptr;
  TXButton* LicenceBtn = nullptr;
  TXButton* CloseBtn = nullptr;
  std::string PictureName;  // the picture ProgramIcon shows

  void InitForm() override;
  void Localize() override;
  void SetOptions(XCore::TXPersistent* options) override;
  // Esc and the title bar answer as Close does (1): Close is the box's cancel button.
  void reject() override { done(1); }

private:
  int FLicenceAction = 0;
};

class TXAboutDialog : public TXDialog<TXAboutDialogOptions, TXAboutDialogData, TXAboutFrm> {
  X_CLASS(TXAboutDialog, TXDialogBase)
  using TXDialog::TXDialog;
};

}  // namespace XLumen
