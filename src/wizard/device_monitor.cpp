#include "wizard/device_monitor.h"

#include <linux/netlink.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <string_view>

namespace XDR {

TXBlockDeviceMonitor::TXBlockDeviceMonitor(QObject* parent) : QObject(parent) {
  FSettle.setSingleShot(true);
  FSettle.setInterval(400);
  connect(&FSettle, &QTimer::timeout, this, &TXBlockDeviceMonitor::DevicesChanged);
  FSocket = ::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, NETLINK_KOBJECT_UEVENT);
  if (FSocket < 0) return;
  sockaddr_nl addr{};
  addr.nl_family = AF_NETLINK;
  addr.nl_groups = 1;  // the kernel's own events
  if (::bind(FSocket, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(FSocket);
    FSocket = -1;
    return;
  }
  FNotifier = new QSocketNotifier(FSocket, QSocketNotifier::Read, this);
  connect(FNotifier, &QSocketNotifier::activated, this, &TXBlockDeviceMonitor::ReadEvents);
}

TXBlockDeviceMonitor::~TXBlockDeviceMonitor() {
  delete FNotifier;
  if (FSocket >= 0) ::close(FSocket);
}

void TXBlockDeviceMonitor::ReadEvents() {
  char buf[8192];
  // Drain what is there; a message is "action@path" followed by NUL-separated KEY=VALUE fields.
  for (int i = 0; i < 64; ++i) {
    const ssize_t n = ::recv(FSocket, buf, sizeof buf, MSG_DONTWAIT);
    if (n <= 0) break;
    std::string_view all(buf, size_t(n));
    bool block = false;
    for (size_t at = 0; at < all.size();) {
      const size_t end = all.find('\0', at);
      const std::string_view field = all.substr(at, end == std::string_view::npos ? std::string_view::npos : end - at);
      if (field == "SUBSYSTEM=block") block = true;
      if (end == std::string_view::npos) break;
      at = end + 1;
    }
    if (block) FSettle.start();
  }
}

}  // namespace XDR
