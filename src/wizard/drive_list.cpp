#include "wizard/drive_list.h"

#include <QFileInfo>

#include <algorithm>

#include "wizard/found_files_model.h"

namespace XDR {

using XCore::TDeviceInfo;

namespace {
enum : int { PathRole = Qt::UserRole + 1, EmptyRole };
}

QString XDriveCaption(const TDeviceInfo& d) {
  QStringList parts;
  QString model = QString::fromStdString(d.Vendor + (d.Vendor.empty() ? "" : " ") + d.Model).simplified();
  if (model.isEmpty()) model = d.Removable ? "Card reader" : "Disk";
  if (d.IsPartition) model = "  " + QString::fromStdString(d.Name);
  parts << model;
  parts << (d.NoMedium ? QString("no card") : XByteSizeText(d.Size));
  if (!d.Label.empty()) parts << QString("\"%1\"").arg(QString::fromStdString(d.Label));
  if (!d.FileSystem.empty()) parts << QString::fromStdString(d.FileSystem);
  QString caption = parts.join(" \u2013 ") + "  (" + QString::fromStdString(d.Path) + ")";
  if (d.IsSystem) caption += "  [system disk]";
  return caption;
}

void XSortForCards(std::vector<TDeviceInfo>& list) {
  auto rank = [](const TDeviceInfo& d) { return d.IsSystem ? 2 : d.Removable ? 0 : 1; };
  std::stable_sort(list.begin(), list.end(), [&](const TDeviceInfo& a, const TDeviceInfo& b) { return rank(a) < rank(b); });
}

TXDriveComboBox::TXDriveComboBox(QWidget* parent) : QComboBox(parent) {
  Sources.KeepEmptyReaders = true;
  connect(this, &QComboBox::currentIndexChanged, this, [this](int) { emit DriveChanged(); });
}

void TXDriveComboBox::Refresh() {
  const QString before = currentData(PathRole).toString();
  std::vector<TDeviceInfo> devices = XCore::ListDevices(Sources);
  XSortForCards(devices);
  QSignalBlocker quiet(this);
  clear();
  for (const TDeviceInfo& d : devices) {
    addItem(XDriveCaption(d));
    setItemData(count() - 1, QString::fromStdString(d.Path), PathRole);
    setItemData(count() - 1, d.NoMedium, EmptyRole);
  }
  for (const QString& img : FImages) {
    addItem(QString("Card image \u2013 %1  (%2)").arg(QFileInfo(img).fileName(), img));
    setItemData(count() - 1, img, PathRole);
  }
  int at = before.isEmpty() ? -1 : findData(before, PathRole);
  if (at < 0 && count() > 0) at = 0;
  setCurrentIndex(at);
  quiet.unblock();
  emit DriveChanged();
}

void TXDriveComboBox::AddImage(const QString& path) {
  if (!FImages.contains(path)) {
    FImages << path;
    addItem(QString("Card image \u2013 %1  (%2)").arg(QFileInfo(path).fileName(), path));
    setItemData(count() - 1, path, PathRole);
  }
  const int at = findData(path, PathRole);
  if (at == currentIndex()) emit DriveChanged();
  else setCurrentIndex(at);
}

std::string TXDriveComboBox::SelectedPath() const { return currentData(PathRole).toString().toStdString(); }
bool TXDriveComboBox::SelectedIsEmptyReader() const { return currentData(EmptyRole).toBool(); }

}  // namespace XDR
