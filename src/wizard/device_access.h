// Reading a card the user may not open: UDisks2 opens the device read-only on the user's behalf
// (polkit asks for the password), and the descriptor is granted to the card layer. The wizard
// itself never runs as root.
#pragma once

#include <QString>
#include <string>

namespace XDR {

// How long to wait for UDisks2: long enough for the user to type a password.
constexpr int kUDisksTimeoutMs = 120000;

// Asks UDisks2 (org.freedesktop.UDisks2.Block.OpenDevice, mode "r") for the device, over the system
// bus ($DBUS_SYSTEM_BUS_ADDRESS when set). True when a read-only descriptor of that very device was
// granted; otherwise error tells why.
bool XOpenDeviceThroughUDisks(const std::string& devicePath, QString& error, int timeoutMs = kUDisksTimeoutMs);
// UDisks2's object for a block device: /org/freedesktop/UDisks2/block_devices/ + its kernel name,
// each byte outside [A-Za-z0-9_] written as _ and two hex digits.
QString XUDisksBlockObjectPath(const std::string& kernelName);
// The kernel's name of a device node (sdb1 for /dev/sdb1 or a link to it; dm-0 for
// /dev/mapper/x); for anything else the last part of the path.
std::string XKernelDeviceName(const std::string& devicePath);
// The message for a device that cannot be opened: how to get access.
QString XDeviceAccessMessage(const std::string& devicePath, const QString& why);

}  // namespace XDR
