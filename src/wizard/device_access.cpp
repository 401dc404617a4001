#include "wizard/device_access.h"

#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDBusConnection>
#include <QDBusInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusReply>
#include <QDBusUnixFileDescriptor>
#include <QVariantMap>

#include "io/card_sources.h"

namespace XDR {

namespace {
constexpr const char* kService = "org.freedesktop.UDisks2";

// UDisks2 names block devices by their kernel name: /org/freedesktop/UDisks2/block_devices/sdb1.
QString ObjectPathOf(const std::string& devicePath) {
  QString name = QString::fromStdString(devicePath).section('/', -1);
  QString escaped;
  for (QChar c : name) {
    if (c.isLetterOrNumber() && c.unicode() < 128) escaped += c;
    else escaped += QString("_%1").arg(c.unicode(), 2, 16, QChar('0'));
  }
  return "/org/freedesktop/UDisks2/block_devices/" + escaped;
}
}  // namespace

bool XOpenDeviceThroughUDisks(const std::string& devicePath, QString& error) {
  QDBusConnection bus = QDBusConnection::systemBus();
  if (!bus.isConnected()) {
    error = "the system message bus is not running";
    return false;
  }
  QDBusInterface block(kService, ObjectPathOf(devicePath), "org.freedesktop.UDisks2.Block", bus);
  if (!block.isValid()) {
    error = "UDisks2 does not know the device (" + block.lastError().message() + ")";
    return false;
  }
  block.setTimeout(120000);  // the password dialog may take a while
  QVariantMap options;
  options.insert("auth.no_user_interaction", false);
  QDBusReply<QDBusUnixFileDescriptor> reply = block.call("OpenDevice", QString("r"), options);
  if (!reply.isValid()) {
    error = reply.error().message();
    return false;
  }
  const int fd = ::fcntl(reply.value().fileDescriptor(), F_DUPFD_CLOEXEC, 0);
  if (fd < 0) {
    error = "the granted descriptor could not be kept";
    return false;
  }
  if (!XCore::XGrantDeviceDescriptor(devicePath, fd)) {
    error = "the granted descriptor was not read-only";
    return false;
  }
  return true;
}

QString XDeviceAccessMessage(const std::string& devicePath, const QString& why) {
  QString group = "disk";
  struct stat st {};
  if (::stat(devicePath.c_str(), &st) == 0)
    if (struct group* g = ::getgrgid(st.st_gid)) group = g->gr_name;
  return QString("You may not read %1 (%2). Allow it when your system asks for your password, or join the "
                 "\"%3\" group (sudo usermod -aG %3 $USER, then log in again) and press Refresh Drives.")
      .arg(QString::fromStdString(devicePath), why, group);
}

}  // namespace XDR
