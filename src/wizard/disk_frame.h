// The first page: choose the card (a device or a card image file), and its size when it reports
// none. Every change is announced at once as a TXDiskAspect.
#pragma once

#include <QButtonGroup>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

#include "wizard/device_monitor.h"
#include "wizard/drive_list.h"
#include "wizard/frames.h"

namespace XDR {

// The predefined card sizes: item text and mebibytes.
struct TXCardSize {
  const char* Text;
  int64_t MB;
};
extern const TXCardSize kCardSizes[18];

// A size typed by the user, in bytes: the number in the locale's form rounded half to even, times
// a mebibyte or a gibibyte; 0 when it is no number.
int64_t XCustomCardSize(const QString& text, bool gigabytes);

class TXDRDiskFrm : public TXCustomDRFrame {
  Q_OBJECT
public:
  explicit TXDRDiskFrm(TXDREngineBase* engine, QWidget* parent = nullptr);

  void InitFrame() override;
  void FrameShown() override;
  void Localize() override;
  void DataTakeBack(XCore::IXNotification* n) override;

  // Announces the current choice (path, size, cannot-open flag).
  void AnnounceDisk();
  // Opens an image file as the card (the "Open card image" button does this after its dialog).
  void OpenImage(const QString& path);
  int64_t ChosenSize() const;

  QGroupBox* SelectDriveGroupBox;
  TXDriveComboBox* DriveBox;
  QPushButton* RefreshDrivesBtn;
  QPushButton* OpenImageBtn;
  QLabel* Warning1Image;
  QLabel* Label1;
  QLabel* AccessLabel;
  QLabel* CardHelpLabel;
  QGroupBox* SizeGroupBox;
  QRadioButton* FixedSizeBtn;
  QComboBox* SizeBox;
  QRadioButton* CustomSizeBtn;
  QLineEdit* SizeEdit;
  QComboBox* MBGBComboBox;
  QLabel* Info4Image;
  QLabel* Label2;
  QWidget* ComposablePanel;
  bool CannotOpen = false;
  bool Loading = true;

private:
  void DriveChosen();
  void SizeModeClicked();
  void ShowCardHelp();
  TXBlockDeviceMonitor* FMonitor;
  bool FUserChoice = false;
  bool FDevicesChanged = false;
};

}  // namespace XDR
