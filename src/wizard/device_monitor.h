// Tells when block devices come and go (a card inserted or pulled): the kernel's device events
// read from a netlink socket on the event loop. Events of a burst are gathered: at most one signal
// per settle interval, the first one interval after the burst began, however long it lasts.
#pragma once

#include <QObject>
#include <QSocketNotifier>
#include <QTimer>

#include <cstdint>
#include <string_view>

namespace XDR {

class TXBlockDeviceMonitor : public QObject {
  Q_OBJECT
public:
  // listen false: no socket, only what TakeMessage is given (tests).
  explicit TXBlockDeviceMonitor(QObject* parent = nullptr, bool listen = true);
  ~TXBlockDeviceMonitor() override;
  bool IsListening() const { return FSocket >= 0; }
  void SetSettleInterval(int ms) { FSettle.setInterval(ms); }

  // One message as it came from the socket, with its sender's port: only the kernel's (port 0)
  // count, as anyone privileged may send to the group. The socket reader calls it; so may tests.
  void TakeMessage(std::string_view message, uint32_t senderPort);
  int IgnoredMessages() const { return FIgnored; }

signals:
  // A block device was added, removed or changed ("add", "/devices/virtual/block/loop0").
  void BlockEvent(const QString& action, const QString& devicePath);
  void DevicesChanged();

private:
  void ReadEvents();
  void Changed();
  int FSocket = -1;
  int FIgnored = 0;
  QSocketNotifier* FNotifier = nullptr;
  QTimer FSettle;
};

}  // namespace XDR
