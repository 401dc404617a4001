/*
 * The wizard's first page, which lists devices and card image files, checks the chosen one by
 * opening it, and announces the path, size, problem and partition window as a TXDiskAspect. Each
 * selection change runs DriveChosen. It refuses what is no card, asks UDisks2 once for a device
 * the user chose but may not read, and lets ChoosePartition pick or demand a partition. The size
 * group appears only for a source that opens with size 0. A TXBlockDeviceMonitor refreshes the
 * list, deferring the refresh to FrameShown while the page is hidden. AnnounceDisk stays silent
 * until InitFrame clears Loading.
 */
#include "wizard/disk_frame.h"

#include <sys/stat.h>

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLocale>
#include <QStyle>
#include <QVBoxLayout>
#include <cmath>

#include "core/error_records.h"
#include "io/card_sources.h"
#include "io/file_system_detection.h"
#include "recovery/recovery_engine.h"
#include "recovery/volume_scanner.h"
#include "ui/help_dialog.h"
#include "wizard/device_access.h"
#include "wizard/found_files_model.h"
#include "wizard/skin_data.h"
#include "ui/texts.h"
#include "text_ids.h"

namespace XDR {

using namespace XCore;

namespace {
// "FAT16, FAT32 or exFAT": the file systems the scanners read.
QString FileSystemsText() { return QString::fromStdString(XScannableNamesText()); }
}  // namespace

// Sizes are in mebibytes. For example, "1 GB" is 1024 and "4.7 GB" is 4813. ChosenSize indexes
// this table by the SizeBox row, so the order must match the items added in the constructor.
const TXCardSize kCardSizes[18] = {
    {"8 MB", 8},     {"16 MB", 16},   {"32 MB", 32},   {"64 MB", 64},     {"128 MB", 128},   {"256 MB", 256},
    {"512 MB", 512}, {"650 MB", 650}, {"700 MB", 700}, {"1 GB", 1024},    {"2 GB", 2048},    {"4 GB", 4096},
    {"4.7 GB", 4813}, {"8 GB", 8192}, {"16 GB", 16384}, {"32 GB", 32768}, {"64 GB", 65536}, {"128 GB", 131072},
};

int64_t XCustomCardSize(const QString& text, bool gigabytes) {
  bool ok = false;
  const double v = QLocale().toDouble(text.trimmed(), &ok);
  // The 1e9 limit keeps the product within int64. 1e9 gibibytes is about 1.07e18 bytes, under the
  // int64 maximum of about 9.22e18.
  if (!ok || !std::isfinite(v) || v < 0 || v > 1e9) return 0;
  // For example, "2.5" gives 2 and "3.5" gives 4; in a locale with a decimal comma, "2,5" is the
  // form that parses.
  const int64_t n = int64_t(std::nearbyint(v));  // the default rounding mode: halves to even
  // For example, 2 with gigabytes set gives 2 × 1073741824 = 2147483648 bytes.
  return n * (gigabytes ? 1073741824LL : 1048576LL);
}

TXDRDiskFrm::TXDRDiskFrm(TXDREngineBase* engine, QWidget* parent) : TXCustomDRFrame(engine, parent) {
  setObjectName("DiskFrame");
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);

  SelectDriveGroupBox = new QGroupBox("Select drive letter assigned to your memory card or camera", this);
  auto* g1 = new QHBoxLayout(SelectDriveGroupBox);
  auto* left = new QVBoxLayout;
  DriveBox = new TXDriveComboBox(SelectDriveGroupBox);
  DriveBox->setObjectName("DriveBox");
  DriveBox->setMinimumWidth(XScaled(260));
  DriveBox->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
  left->addWidget(DriveBox);
  auto* buttons = new QHBoxLayout;
  RefreshDrivesBtn = new QPushButton("Refresh Drives", SelectDriveGroupBox);
  RefreshDrivesBtn->setObjectName("RefreshDrivesBtn");
  OpenImageBtn = new QPushButton("Open card image\u2026", SelectDriveGroupBox);
  OpenImageBtn->setObjectName("OpenImageBtn");
  buttons->addWidget(RefreshDrivesBtn);
  buttons->addWidget(OpenImageBtn);
  buttons->addStretch();
  left->addLayout(buttons);
  NoticeLabel = new QLabel(SelectDriveGroupBox);
  NoticeLabel->setObjectName("NoticeLabel");
  NoticeLabel->setWordWrap(true);
  NoticeLabel->hide();
  left->addWidget(NoticeLabel);
  left->addStretch();
  // The stretch factors split the group 3:2 between the drive controls and the explanatory text.
  g1->addLayout(left, 3);
  Warning1Image = new QLabel(SelectDriveGroupBox);
  Warning1Image->setFixedSize(XScaled(32), XScaled(32));
  Warning1Image->setAlignment(Qt::AlignTop);
  g1->addWidget(Warning1Image, 0, Qt::AlignTop);
  auto* right = new QVBoxLayout;
  Label1 = new QLabel(SelectDriveGroupBox);
  Label1->setWordWrap(true);
  CardHelpLabel = new QLabel(SelectDriveGroupBox);
  CardHelpLabel->setObjectName("CardHelpLabel");
  CardHelpLabel->setCursor(Qt::PointingHandCursor);
  CardHelpLabel->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
  connect(CardHelpLabel, &QLabel::linkActivated, this, [this] { ShowCardHelp(); });
  right->addWidget(Label1);
  right->addWidget(CardHelpLabel);
  right->addStretch();
  g1->addLayout(right, 2);
  outer->addWidget(SelectDriveGroupBox);

  SizeGroupBox = new QGroupBox("Select Size", this);
  SizeGroupBox->setObjectName("SizeGroupBox");
  auto* g2 = new QHBoxLayout(SizeGroupBox);
  auto* sl = new QVBoxLayout;
  FixedSizeBtn = new QRadioButton("Predefined size", SizeGroupBox);
  FixedSizeBtn->setChecked(true);
  SizeBox = new QComboBox(SizeGroupBox);
  SizeBox->setObjectName("SizeBox");
  for (const TXCardSize& s : kCardSizes) SizeBox->addItem(s.Text);
  CustomSizeBtn = new QRadioButton("Custom size", SizeGroupBox);
  auto* custom = new QHBoxLayout;
  SizeEdit = new QLineEdit("8", SizeGroupBox);
  SizeEdit->setObjectName("SizeEdit");
  MBGBComboBox = new QComboBox(SizeGroupBox);
  MBGBComboBox->addItems({"MB", "GB"});
  custom->addWidget(SizeEdit);
  custom->addWidget(MBGBComboBox);
  sl->addWidget(FixedSizeBtn);
  sl->addWidget(SizeBox);
  sl->addWidget(CustomSizeBtn);
  sl->addLayout(custom);
  g2->addLayout(sl, 3);
  Info4Image = new QLabel(SizeGroupBox);
  Info4Image->setFixedSize(XScaled(32), XScaled(32));
  g2->addWidget(Info4Image, 0, Qt::AlignTop);
  Label2 = new QLabel(SizeGroupBox);
  Label2->setWordWrap(true);
  g2->addWidget(Label2, 2, Qt::AlignTop);
  // Hidden until DriveChosen finds a source that opens but reports no size.
  SizeGroupBox->hide();
  outer->addWidget(SizeGroupBox);
  outer->addStretch();
  ComposablePanel = new QWidget(this);
  ComposablePanel->setObjectName("ComposablePanel");
  ComposablePanel->setMinimumHeight(XScaled(65));
  outer->addWidget(ComposablePanel);

  // These start disabled, matching FixedSizeBtn being checked; SizeModeClicked keeps them in step
  // afterwards.
  SizeEdit->setEnabled(false);
  MBGBComboBox->setEnabled(false);
  // DriveChanged also fires after each Refresh and AddImage, so every rebuild of the list
  // re-checks the choice.
  connect(DriveBox, &TXDriveComboBox::DriveChanged, this, [this] { DriveChosen(); });
  // The list announces a new line before it tells that the user picked it: a device this user may
  // not read is asked for (through UDisks2) only now.
  connect(DriveBox, &QComboBox::activated, this, [this](int) {
    // activated comes only from the user picking a line. It re-runs the check only when the last
    // check was refused without a user choice, which is the case where UDisks2 was not asked.
    if (!FAccessDenied) return;
    FUserChoice = true;
    DriveChosen();
  });
  connect(RefreshDrivesBtn, &QPushButton::clicked, this, [this] {
    // A refresh counts as the user's choice, so a refused device is then asked for through
    // UDisks2.
    FUserChoice = true;
    DriveBox->Refresh();
  });
  connect(OpenImageBtn, &QPushButton::clicked, this, [this] {
    // The dialog title is the button's text without its trailing ellipsis.
    const QString f = QFileDialog::getOpenFileName(this, OpenImageBtn->text().remove(QChar(0x2026)), QDir::homePath(),
                                                   "Card images (*.img *.dd *.raw *.bin *.iso);;All files (*)");
    if (!f.isEmpty()) OpenImage(f);
  });
  connect(FixedSizeBtn, &QRadioButton::clicked, this, [this] { SizeModeClicked(); });
  connect(CustomSizeBtn, &QRadioButton::clicked, this, [this] { SizeModeClicked(); });
  // Any edit of the size re-announces the disk, because ChosenSize reads these widgets.
  connect(SizeBox, &QComboBox::currentIndexChanged, this, [this](int) { AnnounceDisk(); });
  connect(SizeEdit, &QLineEdit::textChanged, this, [this](const QString&) { AnnounceDisk(); });
  connect(MBGBComboBox, &QComboBox::currentIndexChanged, this, [this](int) { AnnounceDisk(); });

  FMonitor = new TXBlockDeviceMonitor(this);
  connect(FMonitor, &TXBlockDeviceMonitor::DevicesChanged, this, [this] {
    // On another page the choice must stay what the scan or restore reads: look again on return.
    if (isVisible()) DriveBox->Refresh();
    else FDevicesChanged = true;
  });
}

void TXDRDiskFrm::InitFrame() {
  // Without an engine there is no skin, so no decoration is composed.
  if (Engine()) XComposeDecoration(Engine()->ViewGear->Skin, "Disk", XComposer, ComposablePanel, {XScaled(12), XScaled(6)});
  DriveBox->Refresh();
  // The Refresh above reaches AnnounceDisk while Loading is still true, so nothing is announced
  // during setup.
  Loading = false;
}

namespace {

// Whether the volume at the start of stream shows a file system the scan reads, in its boot
// sector or in a backup of it (FAT32 keeps one at sector 6, exFAT its boot region at 12).
bool ShowsScannableVolume(XPlatform::TStream& stream, int64_t size) {
  // Sectors 0, 6 and 12 are tried in turn, and the first that shows a scannable file system
  // settles it.
  for (int64_t sector : {0, 6, 12}) {
    uint8_t boot[512];
    // Stops at a sector that would pass the end of the source. For example, a 4096-byte source (8
    // sectors) gets sectors 0 and 6 but not 12, since 13 × 512 = 6656.
    if ((sector + 1) * 512 > size) break;
    try {
      stream.SetPosition(sector * 512);
      stream.ReadBuffer(boot, sizeof boot);
    } catch (const std::exception&) {
      return true;  // unreadable here: the scan tells what it can read
    }
    if (XDR::XIsScannable(XCore::XFileSystemName(XCore::XDetectFileSystem(boot).Named))) return true;
  }
  return false;
}

}  // namespace

void TXDRDiskFrm::OpenImage(const QString& path) {
  // An image opened by the user counts as a user choice for the check that AddImage triggers.
  FUserChoice = true;
  DriveBox->AddImage(path);
}

void TXDRDiskFrm::DriveChosen() {
  const std::string path = DriveBox->SelectedPath();
  // Reads and resets the flag in one step, so only this check sees the user's choice.
  const bool user = std::exchange(FUserChoice, false);
  NoticeLabel->hide();
  Problem.clear();
  // These are nonzero only for a partition row that the table knows of; DriveChosen may leave them
  // as they are, or ChoosePartition may narrow them to one partition.
  WindowStart = DriveBox->SelectedWindowStart();
  WindowSize = DriveBox->SelectedWindowSize();
  TXPartitionTable table;
  bool opened = false;
  int64_t size = 0;
  uint32_t code = 0;
  // Only card image files and block devices are cards; a character device (/dev/zero) or a
  // folder is refused before anything reads it.
  struct stat st {};
  // stat follows links. A missing path leaves present false with no Problem, so opening it is
  // still tried.
  const bool present = !path.empty() && ::stat(path.c_str(), &st) == 0;
  const bool imageFile = present && S_ISREG(st.st_mode);
  // A path that exists but is neither a regular file nor a block device sets Problem, which skips
  // the open below.
  if (present && !imageFile && !S_ISBLK(st.st_mode)) Problem = XLumen::XText(XLumen::txtNoFileSystem);
  if (!path.empty() && !DriveBox->SelectedIsEmptyReader() && Problem.isEmpty()) {
    // There are at most two attempts. The second runs only after UDisks2 granted a descriptor on
    // the first.
    for (int attempt = 0; attempt < 2 && !opened; ++attempt) {
      TXDiskIO io;
      XClearError();
      try {
        opened = io.Open(path, ioRead);
        if (opened) size = io.DiskInfo.DiskSize;
        // The table is read only for a whole source that has a size.
        if (opened && WindowSize == 0 && size > 0) table = XReadPartitionTable(*io.GetStream(), size);
        // Something that is no card at all is refused now, not after a scan that finds nothing.
        if (opened && WindowSize == 0 && table.Scheme == TXPartitionScheme::None && DriveBox->SelectedPartition() == 0) {
          // With no table on a whole source, an empty image file is refused as empty, and a source
          // with a size but no scannable boot sector is refused as having no file system. A block
          // device of size 0 is not refused here; it gets the size group instead.
          if (size == 0 && imageFile)
            Problem = XLumen::XText(XLumen::txtEmptyFile);
          else if (size > 0 && !ShowsScannableVolume(*io.GetStream(), size))
            Problem = XLumen::XText(XLumen::txtNoFileSystem);
        }
      } catch (const std::exception&) {
        // A failure after a successful open with a size still counts as opened. Anything else
        // counts as not opened.
        opened = opened && size > 0;  // an unreadable table: the card is read as it is
      }
      // The error code is taken before the clear, because the break test and the notices below
      // depend on it.
      code = XErrorCode();
      XClearError();
      io.Close();
      // A device the user may not read: ask UDisks2 for a read-only descriptor, once, when
      // the user chose it.
      if (opened || code != errDriveAccessDenied || !user || attempt > 0) break;
      QString why;
      // On success the loop opens the path again. On failure the reason from UDisks2 goes into the
      // notice and the loop ends.
      if (!XOpenDeviceThroughUDisks(path, why)) {
        NoticeLabel->setText(XDeviceAccessMessage(path, why));
        NoticeLabel->show();
        break;
      }
    }
    // An access-denied failure that shows no notice yet gets the general message. This covers a
    // choice the user did not make, and a second refusal after a grant.
    if (!opened && code == errDriveAccessDenied && NoticeLabel->isHidden()) {
      NoticeLabel->setText(XDeviceAccessMessage(path, "permission denied"));
      NoticeLabel->show();
    }
  }
  // This is set only for a refusal without a user choice, so the next activated signal on that
  // line is the one that asks UDisks2.
  FAccessDenied = !opened && code == errDriveAccessDenied && !user;
  if (opened) {
    CannotOpen = false;
    ChoosePartition(table);
    // The size group is shown only when the source opened with size 0 and has no Problem.
    if (size != 0 || !Problem.isEmpty()) {
      SizeGroupBox->hide();
    } else {
      SizeGroupBox->show();
      SizeEdit->setText(QLocale().toString(double(size) / 1073741824.0, 'f', 2));
    }
  } else {
    if (!Problem.isEmpty()) {
      NoticeLabel->setText(Problem);
      NoticeLabel->show();
    }
    SizeGroupBox->hide();
    CannotOpen = true;
    // The signal blocker keeps the clear from announcing the disk before the AnnounceDisk call
    // below runs.
    QSignalBlocker quiet(SizeEdit);
    SizeEdit->clear();
  }
  AnnounceDisk();
}

void TXDRDiskFrm::ChoosePartition(const TXPartitionTable& table) {
  const QString path = QString::fromStdString(DriveBox->SelectedPath());
  QString note;
  // A partition row is accepted as it is; only a file system the scanners cannot read gives a
  // Problem.
  if (const int chosen = DriveBox->SelectedPartition(); chosen != 0) {
    if (!XIsScannable(DriveBox->SelectedFileSystem().toStdString()))
      Problem = QString("Partition %1 of %2 holds no %3 file system: there is nothing on it that this program can read.")
                    .arg(chosen)
                    .arg(path, FileSystemsText());
  } else if (table.Scheme != TXPartitionScheme::None) {
    const auto scannable = XScannablePartitions(table);
    // With exactly one scannable partition, the window is narrowed to it and the notice names it.
    if (scannable.size() == 1) {
      // The only partition with photos on it is the card as the user knows it.
      const TXPartition& p = *scannable.front();
      WindowStart = p.Start;
      WindowSize = p.Size;
      note = QString("Partition %1 of this card (%2, %3) is read.")
                 .arg(p.Index)
                 .arg(QString::fromStdString(p.FileSystem), XByteSizeText(p.Size));
    } else if (scannable.empty()) {
      Problem = QString("%1 holds a partition table but no partition with a %2 file system: there is nothing on it "
                        "that this program can read.")
                    .arg(path, FileSystemsText());
    } else {
      // With several scannable partitions, the user must pick one of the partition rows, so the
      // whole disk is refused.
      Problem = QString("%1 holds %2 partitions with a FAT or exFAT file system. Choose the one to scan in the list: "
                        "they are the lines below it.")
                    .arg(path)
                    .arg(scannable.size());
    }
  }
  // A Problem takes the notice's place, replacing the partition note.
  if (!Problem.isEmpty()) note = Problem;
  if (!note.isEmpty()) {
    NoticeLabel->setText(note);
    NoticeLabel->show();
  }
}

void TXDRDiskFrm::SizeModeClicked() {
  SizeBox->setEnabled(FixedSizeBtn->isChecked());
  SizeEdit->setEnabled(CustomSizeBtn->isChecked());
  MBGBComboBox->setEnabled(CustomSizeBtn->isChecked());
  AnnounceDisk();
}

int64_t TXDRDiskFrm::ChosenSize() const {
  // 0 while the group is hidden means the source's own size is used.
  if (SizeGroupBox->isHidden()) return 0;
  if (FixedSizeBtn->isChecked()) {
    const int i = SizeBox->currentIndex();
    // For example, row 9 ("1 GB") gives 1024 × 1048576 = 1073741824 bytes. An index outside 0–17
    // gives 0.
    return i >= 0 && i < 18 ? kCardSizes[i].MB * 1048576LL : 0;
  }
  // Row 1 of MBGBComboBox is "GB".
  return XCustomCardSize(SizeEdit->text(), MBGBComboBox->currentIndex() == 1);
}

void TXDRDiskFrm::AnnounceDisk() {
  const int64_t size = ChosenSize();
  if (Loading) return;
  auto n = XCreateNotification<TXDiskAspect>(nullptr, DriveBox->SelectedPath(), size,
                                             uint8_t(CannotOpen || !Problem.isEmpty() ? 1 : 0));
  auto* disk = n->AspectAs<TXDiskAspect>();
  disk->Problem = Problem.toStdString();
  disk->WindowStart = WindowStart;
  disk->WindowSize = WindowSize;
  Raise(n);
}

void TXDRDiskFrm::FrameShown() {
  // Runs the refresh that DevicesChanged put off while the page was hidden.
  if (std::exchange(FDevicesChanged, false)) DriveBox->Refresh();
  AnnounceDisk();
  const int s = XScaled(32);
  Warning1Image->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxWarning).pixmap(s, s));
  Info4Image->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxInformation).pixmap(s, s));
}

// The choice is announced again, because the other pages need the current disk.
void TXDRDiskFrm::DataTakeBack(IXNotification*) { AnnounceDisk(); }

void TXDRDiskFrm::Localize() {
  Warning1Image->setAccessibleName(XLumen::XText(XLumen::txtWarningPictureName));  // for screen readers: the pictures
  Info4Image->setAccessibleName(XLumen::XText(XLumen::txtInformationPictureName));
  SelectDriveGroupBox->setTitle(XLumen::XText(XLumen::txtSelectDevice));
  Label1->setText(XLumen::XText(XLumen::txtChooseDevice));
  Label2->setText(XLumen::XText(XLumen::txtCardSizeHint));
  // The text is escaped for the rich-text label, and any activated link opens the card help.
  CardHelpLabel->setText(QString("<a href=\"help\">%1</a>").arg(XLumen::XText(XLumen::txtFindCardHelp).toHtmlEscaped()));
  RefreshDrivesBtn->setText(XLumen::XText(XLumen::txtRefreshDrives));
  OpenImageBtn->setText(XLumen::XText(XLumen::txtOpenCardImage));
  SizeGroupBox->setTitle(XLumen::XText(XLumen::txtCardSize));
  FixedSizeBtn->setText(XLumen::XText(XLumen::txtStandardSize));
  CustomSizeBtn->setText(XLumen::XText(XLumen::txtCustomSize));
}

void TXDRDiskFrm::ShowCardHelp() {
  // The help dialog is created, run modally and freed here, so nothing of it outlives the call.
  auto* help = XCreate<XLumen::TXHelpDialog>();
  help->Options()->Caption = XLumen::XText(XLumen::txtFindCardHelp).toStdString();
  help->LoadLanguageItem("dprcardhelp");
  help->Execute();
  XFree(help);
}

}  // namespace XDR
