/*
 * Lets the wizard read a block device the user may not open, by asking UDisks2 on the system bus
 * to open it read-only and handing the returned descriptor to the card layer through
 * XGrantDeviceDescriptor. XKernelDeviceName turns a device path into the kernel's name,
 * XUDisksBlockObjectPath turns that name into UDisks2's object path, and XOpenDeviceThroughUDisks
 * uses both to build its OpenDevice call. XDeviceAccessMessage writes the advice shown when access
 * stays refused, choosing it by the device's group and mode.
 */
#include "wizard/device_access.h"

#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusUnixFileDescriptor>
#include <QVariantMap>

#include <filesystem>

#include "io/card_sources.h"

namespace XDR {

namespace {
constexpr const char* kService = "org.freedesktop.UDisks2";
// The name the per-request connection is registered under; both the failure path and the normal
// path remove it by this name, so the next request starts afresh.
constexpr const char* kConnection = "qu-udisks";
}  // namespace

QString XUDisksBlockObjectPath(const std::string& kernelName) {
  QString path = "/org/freedesktop/UDisks2/block_devices/";
  for (unsigned char c : kernelName) {
    // Each byte outside [A-Za-z0-9_] becomes _ and two lowercase hex digits. For example, "dm-0"
    // gives "dm_2d0", because '-' is 0x2d. Looping over unsigned char keeps bytes above 127 at two
    // digits.
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_')
      path += QChar(c);
    else
      path += QString("_%1").arg(unsigned(c), 2, 16, QChar('0'));
  }
  return path;
}

std::string XKernelDeviceName(const std::string& devicePath) {
  struct stat st {};
  if (::stat(devicePath.c_str(), &st) == 0 && S_ISBLK(st.st_mode)) {
    std::error_code ec;
    // /sys/dev/block/MAJOR:MINOR links into the device's sysfs directory, whose last component is
    // the kernel name. For example, 8:17 resolves to a directory ending in sdb1. stat follows
    // links, so a link to /dev/sdb1 lands here too.
    const std::string sys =
        "/sys/dev/block/" + std::to_string(major(st.st_rdev)) + ":" + std::to_string(minor(st.st_rdev));
    const std::filesystem::path real = std::filesystem::canonical(sys, ec);
    if (!ec && !real.filename().empty()) return real.filename().string();
  }
  // Reached for a path that is no block device, or whose sysfs link cannot be resolved.
  return std::filesystem::path(devicePath).filename().string();
}

bool XOpenDeviceThroughUDisks(const std::string& devicePath, QString& error, int timeoutMs) {
  // A connection of its own for each request: the bus address is read now, and nothing of the
  // request outlives it.
  QString address = qEnvironmentVariable("DBUS_SYSTEM_BUS_ADDRESS");
  if (address.isEmpty()) address = "unix:path=/run/dbus/system_bus_socket";
  QDBusMessage reply;
  {
    // If the connection fails, the name is still removed, so a later call is not handed the dead
    // connection.
    QDBusConnection bus = QDBusConnection::connectToBus(address, kConnection);
    if (!bus.isConnected()) {
      error = "the system message bus is not running";
      QDBusConnection::disconnectFromBus(kConnection);
      return false;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(kService, XUDisksBlockObjectPath(XKernelDeviceName(devicePath)),
                                                       "org.freedesktop.UDisks2.Block", "OpenDevice");
    QVariantMap options;
    options.insert("auth.no_user_interaction", false);  // let polkit ask for the password
    // OpenDevice takes the mode string and an a{sv} options map.
    call << QString("r") << options;
    // The call blocks for up to timeoutMs while polkit may be waiting for the password.
    reply = bus.call(call, QDBus::Block, timeoutMs);
  }
  // Placed after the scope, so the QDBusConnection object is gone before its name is removed.
  QDBusConnection::disconnectFromBus(kConnection);
  if (reply.type() == QDBusMessage::ErrorMessage) {
    // The readable message is preferred; the error name is used only when the message is empty.
    error = reply.errorMessage().isEmpty() ? reply.errorName() : reply.errorMessage();
    return false;
  }
  const QList<QVariant> args = reply.arguments();
  if (reply.type() != QDBusMessage::ReplyMessage || args.size() != 1 || !args[0].canConvert<QDBusUnixFileDescriptor>()) {
    error = "UDisks2 gave no descriptor";
    return false;
  }
  const QDBusUnixFileDescriptor granted = args[0].value<QDBusUnixFileDescriptor>();
  // A close-on-exec duplicate is taken, so this descriptor stays open after granted and its own
  // descriptor go away.
  const int fd = granted.isValid() ? ::fcntl(granted.fileDescriptor(), F_DUPFD_CLOEXEC, 0) : -1;
  if (fd < 0) {
    error = "UDisks2 gave no descriptor";
    return false;
  }
  // Used only to choose which reason is reported if the grant is refused.
  const bool canWrite = (::fcntl(fd, F_GETFL) & O_ACCMODE) != O_RDONLY;
  if (!XCore::XGrantDeviceDescriptor(devicePath, fd)) {
    error = canWrite ? "UDisks2 gave a descriptor that can write" : "UDisks2 gave a descriptor of another device";
    return false;
  }
  return true;
}

QString XDeviceAccessMessage(const std::string& devicePath, const QString& why) {
  const QString path = QString::fromStdString(devicePath);
  struct stat st {};
  // g is null when stat fails or the group id has no entry.
  const struct group* g = ::stat(devicePath.c_str(), &st) == 0 ? ::getgrgid(st.st_gid) : nullptr;
  // Joining the device's group helps only when that group may read it, and root's group would hand
  // out far more than this device: then only the password prompt (UDisks2) or sudo are offered.
  if (g && (st.st_mode & S_IRGRP) && st.st_gid != 0)
    return QString("You may not read %1 (%2). Allow it when your system asks for your password, or join the "
                   "\"%3\" group (sudo usermod -aG %3 $USER, then log in again) and press Refresh Drives.")
        .arg(path, why, QString::fromLocal8Bit(g->gr_name));
  // The fallback shows the mode in octal, padded to four digits, such as 0660. If stat failed, st
  // stays zeroed and the mode reads 0000.
  return QString("You may not read %1 (%2; mode %3). Allow it when your system asks for your password, or "
                 "save the card as an image with sudo quorvin-recover image %1 card.img and open the image.")
      .arg(path, why, QString::number(st.st_mode & 07777, 8).rightJustified(4, '0'));
}

}  // namespace XDR
