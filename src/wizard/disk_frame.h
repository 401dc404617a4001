// The first page: choose the card (a device or a card image file, or one partition of a whole
// card), and its size when it reports none. Every change is announced at once as a TXDiskAspect.
#pragma once

#include <QButtonGroup>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

#include "io/partition_table.h"
#include "ui/composer.h"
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
  QLabel* NoticeLabel;  // how to get access to a device, or which partition is read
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
  XLumen::TXComposer XComposer;  // lays out the skin's decoration
  bool CannotOpen = false;
  // Why the choice cannot be scanned though it opens (a whole card whose partition the user must
  // choose, or one without a FAT or exFAT partition); empty when it can.
  QString Problem;
  // The partition read of a whole card (WindowSize 0: the whole source).
  int64_t WindowStart = 0;
  int64_t WindowSize = 0;
  bool Loading = true;

private:
  void DriveChosen();
  // Picks the partition to read of a whole card by its table, or says why none can be.
  void ChoosePartition(const XCore::TXPartitionTable& table);
  void SizeModeClicked();
  void ShowCardHelp();
  TXBlockDeviceMonitor* FMonitor;
  bool FUserChoice = false;
  bool FDevicesChanged = false;
  bool FAccessDenied = false;  // the last line was refused and not yet asked for
};

}  // namespace XDR
