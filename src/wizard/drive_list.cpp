/*
 * A combo box of card sources: the devices that XCore::ListDevices reports, followed by the rows
 * of each card image file added. Each row keeps its read path, empty-reader flag, partition
 * number, window start and size, and file system in item-data roles, and the Selected accessors
 * read these back. Refresh rebuilds the list with removable devices first and system disks last,
 * keeps the selection by path and partition, and emits DriveChanged once. AddImage adds an image's
 * rows once and selects the image or its only scannable partition. Long captions lose their
 * middle, both in the box and in its popup.
 */
#include "wizard/drive_list.h"

#include <fcntl.h>
#include <unistd.h>

#include <QAbstractItemView>
#include <QFileInfo>
#include <QScreen>
#include <QScrollBar>
#include <QStyleOptionComboBox>
#include <QStylePainter>

#include <algorithm>

#include "io/partition_table.h"
#include "recovery/volume_scanner.h"
#include "wizard/found_files_model.h"

namespace XDR {

using XCore::TDeviceInfo;

namespace {
// Consecutive roles above Qt::UserRole, so they cannot collide with Qt's own roles.
enum : int { PathRole = Qt::UserRole + 1, EmptyRole, PartitionRole, StartRole, SizeRole, FileSystemRole };
}

QString XDriveCaption(const TDeviceInfo& d) {
  QStringList parts;
  QString model = QString::fromStdString(d.Vendor + (d.Vendor.empty() ? "" : " ") + d.Model).simplified();
  if (model.isEmpty()) model = d.Removable ? "Card reader" : "Disk";
  // A table partition's number overrides the node name of a partition device. Both kinds are
  // indented under their disk.
  if (d.IsPartition) model = "  " + QString::fromStdString(d.Name);
  if (d.Partition != 0) model = QString("  partition %1").arg(d.Partition);
  parts << model;
  parts << (d.NoMedium ? QString("no card") : XByteSizeText(d.Size));
  if (!d.Label.empty()) parts << QString("\"%1\"").arg(QString::fromStdString(d.Label));
  if (!d.FileSystem.empty()) parts << QString::fromStdString(d.FileSystem);
  else if (d.Partition != 0) parts << "no known file system";
  // The parts are joined with en dashes. A table partition shows its disk's path, because that is
  // the path it is read through.
  QString caption = parts.join(" \u2013 ") + "  (" + QString::fromStdString(d.Partition ? d.DiskPath : d.Path) + ")";
  if (d.IsSystem) caption += "  [system disk]";
  return caption;
}

std::vector<TDeviceInfo> XImageRows(const QString& path) {
  TDeviceInfo image;
  image.Name = QFileInfo(path).fileName().toStdString();
  image.Path = path.toStdString();
  image.Model = "Card image \u2013 " + image.Name;
  image.Size = QFileInfo(path).size();
  std::vector<TDeviceInfo> rows;
  // If the file cannot be opened, only the image's own row is returned, without a file system,
  // label or partitions.
  const int fd = ::open(image.Path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd >= 0) {
    uint8_t sector[512];
    if (::pread(fd, sector, sizeof sector, 0) == 512) XCore::SniffVolume(sector, 512, image.FileSystem, image.Label);
    rows = XCore::TablePartitions(image, fd);
    ::close(fd);
  }
  // The image row comes first and its partitions follow, which is the order AddImage searches in.
  rows.insert(rows.begin(), image);
  return rows;
}

void XSortForCards(std::vector<TDeviceInfo>& list) {
  // Removable devices rank 0, others 1 and system disks 2, and a removable system disk still ranks
  // 2. The stable sort keeps the order from ListDevices within each rank.
  auto rank = [](const TDeviceInfo& d) { return d.IsSystem ? 2 : d.Removable ? 0 : 1; };
  std::stable_sort(list.begin(), list.end(), [&](const TDeviceInfo& a, const TDeviceInfo& b) { return rank(a) < rank(b); });
}

TXDriveComboBox::TXDriveComboBox(QWidget* parent) : QComboBox(parent) {
  // Card readers without a card stay in the list and show "no card".
  Sources.KeepEmptyReaders = true;
  // A line too long for the box loses its middle, not its end (where "[system disk]" and the path
  // are); the whole line is in the tooltip, and the open list is as wide as its longest line.
  view()->setTextElideMode(Qt::ElideMiddle);
  connect(this, &QComboBox::currentIndexChanged, this, [this](int) {
    setToolTip(currentText());
    emit DriveChanged();
  });
}

void TXDriveComboBox::showPopup() {
  // The popup is made as wide as its longest line plus frame and scrollbar, but no wider than the
  // screen, or 4096 px when no screen is known.
  view()->setMinimumWidth(std::min(view()->sizeHintForColumn(0) + 2 * view()->frameWidth() + view()->verticalScrollBar()->sizeHint().width(), screen() ? screen()->availableGeometry().width() : 4096));
  QComboBox::showPopup();
}

QString TXDriveComboBox::ShownText() const {
  QStyleOptionComboBox opt;
  initStyleOption(&opt);
  // Four pixels are kept back from the edit field, and the width is clamped at 0.
  const QRect room = style()->subControlRect(QStyle::CC_ComboBox, &opt, QStyle::SC_ComboBoxEditField, this);
  // The style clips at the end, which cuts what ends a line ("[system disk]"): the middle goes.
  return fontMetrics().elidedText(currentText(), Qt::ElideMiddle, std::max(0, room.width() - 4));
}

void TXDriveComboBox::paintEvent(QPaintEvent*) {
  QStylePainter p(this);
  QStyleOptionComboBox opt;
  initStyleOption(&opt);
  // The frame is drawn first, then the label with the elided text in place of the style's clipped
  // one.
  p.drawComplexControl(QStyle::CC_ComboBox, opt);
  opt.currentText = ShownText();
  p.drawControl(QStyle::CE_ComboBoxLabel, opt);
}

void TXDriveComboBox::AddRow(const TDeviceInfo& d) {
  addItem(XDriveCaption(d));
  const int at = count() - 1;
  // A partition only the table knows of is read through its disk.
  setItemData(at, QString::fromStdString(d.Partition ? d.DiskPath : d.Path), PathRole);
  setItemData(at, d.NoMedium, EmptyRole);
  setItemData(at, d.Partition, PartitionRole);
  setItemData(at, qlonglong(d.Partition ? d.PartitionStart : 0), StartRole);
  setItemData(at, qlonglong(d.Partition ? d.Size : 0), SizeRole);
  setItemData(at, QString::fromStdString(d.FileSystem), FileSystemRole);
}

void TXDriveComboBox::AddImageRows(const QString& path) {
  for (const TDeviceInfo& d : XImageRows(path)) AddRow(d);
}

namespace {
// A row is matched on both path and partition, because a disk and its table partitions share a
// path.
int FindRow(const QComboBox& box, const QString& path, int partition) {
  for (int i = 0; i < box.count(); ++i)
    if (box.itemData(i, PathRole).toString() == path && box.itemData(i, PartitionRole).toInt() == partition) return i;
  return -1;
}
}  // namespace

void TXDriveComboBox::Refresh() {
  // The selection is remembered before clear() discards it.
  const QString before = currentData(PathRole).toString();
  const int beforePartition = currentData(PartitionRole).toInt();
  std::vector<TDeviceInfo> devices = XCore::ListDevices(Sources);
  XSortForCards(devices);
  // Signals stay blocked during the rebuild, so DriveChanged is emitted exactly once, even when
  // the selection is unchanged.
  QSignalBlocker quiet(this);
  clear();
  for (const TDeviceInfo& d : devices) AddRow(d);
  for (const QString& img : FImages) AddImageRows(img);
  int at = before.isEmpty() ? -1 : FindRow(*this, before, beforePartition);
  // If the old line is gone, the first row is selected; in an empty list the index stays -1.
  if (at < 0 && count() > 0) at = 0;
  setCurrentIndex(at);
  quiet.unblock();
  emit DriveChanged();
}

void TXDriveComboBox::AddImage(const QString& path) {
  // An image already in the list is not added again; it is only selected.
  if (!FImages.contains(path)) {
    FImages << path;
    QSignalBlocker quiet(this);
    AddImageRows(path);
  }
  // The image's own row, which has partition 0.
  int at = FindRow(*this, path, 0);
  // The only partition the scan can read is what the user means.
  int scannable = 0, only = -1;
  // This walks only the rows straight after the image row that have its path and a nonzero
  // partition.
  for (int i = at + 1; at >= 0 && i < count() && itemData(i, PathRole).toString() == path && itemData(i, PartitionRole).toInt();
       ++i)
    if (XDR::XIsScannable(itemData(i, FileSystemRole).toString().toStdString())) {
      ++scannable;
      only = i;
    }
  if (scannable == 1) at = only;
  // When the selection stays the same, DriveChanged is still emitted, so the image is checked
  // again.
  if (at == currentIndex()) emit DriveChanged();
  else setCurrentIndex(at);
}

std::string TXDriveComboBox::SelectedPath() const { return currentData(PathRole).toString().toStdString(); }
bool TXDriveComboBox::SelectedIsEmptyReader() const { return currentData(EmptyRole).toBool(); }
int TXDriveComboBox::SelectedPartition() const { return currentData(PartitionRole).toInt(); }
int64_t TXDriveComboBox::SelectedWindowStart() const { return currentData(StartRole).toLongLong(); }
int64_t TXDriveComboBox::SelectedWindowSize() const { return currentData(SizeRole).toLongLong(); }
QString TXDriveComboBox::SelectedFileSystem() const { return currentData(FileSystemRole).toString(); }

}  // namespace XDR
