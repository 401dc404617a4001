// The list of cards to choose from: block devices and their partitions with model, size, label,
// file system and path (removable ones first, the system's own disks last and marked), readers
// with no card shown as empty, and the card image files the user opened, each followed by the
// partitions of its table.
#pragma once

#include <QComboBox>
#include <string>
#include <vector>

#include "io/block_devices.h"

namespace XDR {

// One line of the list for a device or partition.
QString XDriveCaption(const XCore::TDeviceInfo& d);
// The lines of a card image file: the file, then the partitions of its table (none when it has no
// table or cannot be read).
std::vector<XCore::TDeviceInfo> XImageRows(const QString& path);
// Removable devices first, then fixed ones, the system's disks last; a disk before its partitions.
void XSortForCards(std::vector<XCore::TDeviceInfo>& list);

class TXDriveComboBox : public QComboBox {
  Q_OBJECT
public:
  explicit TXDriveComboBox(QWidget* parent = nullptr);

  // Reads the devices again, keeps the image files, and selects what was selected (or the first
  // card). Emits DriveChanged once.
  void Refresh();
  // Adds (or finds) an image file and selects it; when its table holds one FAT or exFAT
  // partition, that partition is selected.
  void AddImage(const QString& path);
  // The device or image file to open for the selected line.
  std::string SelectedPath() const;
  bool SelectedIsEmptyReader() const;
  // A partition only the table knows of: its number, window and file system (0 and empty for
  // anything else).
  int SelectedPartition() const;
  int64_t SelectedWindowStart() const;
  int64_t SelectedWindowSize() const;
  QString SelectedFileSystem() const;
  // Where the devices are read from (tests point it at a fake /sys).
  XCore::TDeviceSources Sources;

  void showPopup() override;
  // The closed box's text as drawn: shortened in the middle to the room the box has.
  QString ShownText() const;

signals:
  void DriveChanged();

protected:
  void paintEvent(QPaintEvent* e) override;

private:
  void AddRow(const XCore::TDeviceInfo& d);
  void AddImageRows(const QString& path);
  QStringList FImages;
};

}  // namespace XDR
