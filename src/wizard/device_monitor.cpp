#include "wizard/device_monitor.h"

#include <linux/netlink.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

namespace XDR {

TXBlockDeviceMonitor::TXBlockDeviceMonitor(QObject* parent, bool listen) : QObject(parent) {
  FSettle.setSingleShot(true);
  FSettle.setTimerType(Qt::PreciseTimer);
  FSettle.setInterval(400);
  connect(&FSettle, &QTimer::timeout, this, &TXBlockDeviceMonitor::DevicesChanged);
  if (!listen) return;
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

void TXBlockDeviceMonitor::Changed() {
  // Not restarted by later events: a steady stream of them still refreshes once per interval.
  if (!FSettle.isActive()) FSettle.start();
}

void TXBlockDeviceMonitor::ReadEvents() {
  char buf[8192];
  // What is there now, a bounded number at a time: the notifier calls again for the rest.
  for (int i = 0; i < 64; ++i) {
    sockaddr_nl from{};
    socklen_t fromSize = sizeof from;
    const ssize_t n = ::recvfrom(FSocket, buf, sizeof buf, MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&from), &fromSize);
    if (n < 0 && errno == ENOBUFS) {  // the queue overflowed: events were lost, so look again
      Changed();
      continue;
    }
    if (n <= 0) break;
    TakeMessage(std::string_view(buf, size_t(n)), fromSize >= sizeof from && from.nl_family == AF_NETLINK ? from.nl_pid : ~0u);
  }
}

void TXBlockDeviceMonitor::TakeMessage(std::string_view message, uint32_t senderPort) {
  if (senderPort != 0) {
    ++FIgnored;
    return;
  }
  // "action@path", then NUL-separated KEY=VALUE fields.
  std::string_view action, devicePath;
  bool block = false;
  for (size_t at = 0; at < message.size();) {
    size_t end = message.find('\0', at);
    if (end == std::string_view::npos) end = message.size();
    const std::string_view field = message.substr(at, end - at);
    if (field == "SUBSYSTEM=block") block = true;
    else if (field.starts_with("ACTION=")) action = field.substr(7);
    else if (field.starts_with("DEVPATH=")) devicePath = field.substr(8);
    at = end + 1;
  }
  if (!block) return;
  emit BlockEvent(QString::fromUtf8(action.data(), qsizetype(action.size())),
                  QString::fromUtf8(devicePath.data(), qsizetype(devicePath.size())));
  Changed();
}

}  // namespace XDR
