// Reading a card the user may not open: UDisks2 opens the device read-only on the user's behalf
// (polkit asks for the password), and the descriptor is granted to the card layer. The wizard
// itself never runs as root.
#pragma once

#include <QString>
#include <string>

namespace XDR {

// Asks UDisks2 (org.freedesktop.UDisks2.Block.OpenDevice, mode "r") for the device. True when a
// read-only descriptor was granted; otherwise error tells why.
bool XOpenDeviceThroughUDisks(const std::string& devicePath, QString& error);
// The message for a device that cannot be opened: how to get access.
QString XDeviceAccessMessage(const std::string& devicePath, const QString& why);

}  // namespace XDR
