// The list of cards to choose from: block devices and their partitions with model, size, label,
// file system and path (removable ones first, the system's own disks last and marked), readers
// with no card shown as empty, and the card image files the user opened.
#pragma once

#include <QComboBox>
#include <string>
#include <vector>

#include "io/block_devices.h"

namespace XDR {

// One line of the list for a device.
QString XDriveCaption(const XCore::TDeviceInfo& d);
// Removable devices first, then fixed ones, the system's disks last; a disk before its partitions.
void XSortForCards(std::vector<XCore::TDeviceInfo>& list);

class TXDriveComboBox : public QComboBox {
  Q_OBJECT
public:
  explicit TXDriveComboBox(QWidget* parent = nullptr);

  // Reads the devices again, keeps the image files, and selects what was selected (or the first
  // card). Emits DriveChanged once.
  void Refresh();
  // Adds (or finds) an image file and selects it.
  void AddImage(const QString& path);
  std::string SelectedPath() const;
  bool SelectedIsEmptyReader() const;
  // Where the devices are read from (tests point it at a fake /sys).
  XCore::TDeviceSources Sources;

signals:
  void DriveChanged();

private:
  QStringList FImages;
};

}  // namespace XDR
