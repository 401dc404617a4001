// Tells when block devices come and go (a card inserted or pulled): udev's events, read through
// libudev on the event loop once udev has processed them (permissions and properties set). Where
// no udev daemon runs (containers, early boot) the kernel's own events are read instead. libudev
// takes only events from udev or the kernel, never ones another process forged. Events of a burst
// are gathered: at most one signal per settle interval, the first one interval after the burst
// began, however long it lasts.
#pragma once

#include <QObject>
#include <QSocketNotifier>
#include <QTimer>

struct udev;
struct udev_monitor;

namespace XDR {

class TXBlockDeviceMonitor : public QObject {
  Q_OBJECT
public:
  // listen false: no monitor, only what TakeEvent is given (tests).
  explicit TXBlockDeviceMonitor(QObject* parent = nullptr, bool listen = true);
  ~TXBlockDeviceMonitor() override;
  bool IsListening() const { return FMonitor != nullptr; }
  // "udev", or "kernel" where no udev daemon runs; empty when not listening.
  const char* Source() const { return FSource; }
  void SetSettleInterval(int ms) { FSettle.setInterval(ms); }

  // One event of a block device as libudev reports it ("add", "/devices/virtual/block/loop0").
  // The monitor's reader calls it; so may tests.
  void TakeEvent(const QString& action, const QString& devicePath);

signals:
  // A block device was added, removed or changed ("add", "/devices/virtual/block/loop0").
  void BlockEvent(const QString& action, const QString& devicePath);
  void DevicesChanged();

private:
  void ReadEvents();
  void Changed();
  struct udev* FUdev = nullptr;
  struct udev_monitor* FMonitor = nullptr;
  const char* FSource = "";
  QSocketNotifier* FNotifier = nullptr;
  QTimer FSettle;
};

}  // namespace XDR
