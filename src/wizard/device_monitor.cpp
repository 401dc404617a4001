#include "wizard/device_monitor.h"

#include <libudev.h>
#include <unistd.h>

#include <cerrno>

namespace XDR {

TXBlockDeviceMonitor::TXBlockDeviceMonitor(QObject* parent, bool listen) : QObject(parent) {
  FSettle.setSingleShot(true);
  FSettle.setTimerType(Qt::PreciseTimer);
  FSettle.setInterval(400);
  connect(&FSettle, &QTimer::timeout, this, &TXBlockDeviceMonitor::DevicesChanged);
  if (!listen || !(FUdev = udev_new())) return;
  // udev's control socket tells that its daemon runs; without one no "udev" event would ever come.
  const char* source = ::access("/run/udev/control", F_OK) == 0 ? "udev" : "kernel";
  udev_monitor* monitor = udev_monitor_new_from_netlink(FUdev, source);
  if (!monitor || udev_monitor_filter_add_match_subsystem_devtype(monitor, "block", nullptr) < 0 ||
      udev_monitor_enable_receiving(monitor) < 0) {
    if (monitor) udev_monitor_unref(monitor);
    return;
  }
  FMonitor = monitor;
  FSource = source;
  FNotifier = new QSocketNotifier(udev_monitor_get_fd(FMonitor), QSocketNotifier::Read, this);
  connect(FNotifier, &QSocketNotifier::activated, this, &TXBlockDeviceMonitor::ReadEvents);
}

TXBlockDeviceMonitor::~TXBlockDeviceMonitor() {
  delete FNotifier;
  if (FMonitor) udev_monitor_unref(FMonitor);
  if (FUdev) udev_unref(FUdev);
}

void TXBlockDeviceMonitor::Changed() {
  // Not restarted by later events: a steady stream of them still refreshes once per interval.
  if (!FSettle.isActive()) FSettle.start();
}

void TXBlockDeviceMonitor::ReadEvents() {
  // What is there now, a bounded number at a time: the notifier calls again for the rest.
  for (int i = 0; i < 64; ++i) {
    errno = 0;
    udev_device* device = udev_monitor_receive_device(FMonitor);
    if (!device) {
      if (errno == ENOBUFS) {  // the queue overflowed: events were lost, so look again
        Changed();
        continue;
      }
      break;  // nothing more now, or a message libudev refused (not from udev or the kernel)
    }
    const char* action = udev_device_get_action(device);
    const char* path = udev_device_get_devpath(device);
    TakeEvent(QString::fromUtf8(action ? action : ""), QString::fromUtf8(path ? path : ""));
    udev_device_unref(device);
  }
}

void TXBlockDeviceMonitor::TakeEvent(const QString& action, const QString& devicePath) {
  if (action.isEmpty() || devicePath.isEmpty()) return;
  emit BlockEvent(action, devicePath);
  Changed();
}

}  // namespace XDR
