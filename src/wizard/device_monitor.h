// Tells when block devices come and go (a card inserted or pulled): the kernel's device events
// read from a netlink socket on the event loop. Bursts of events give one signal.
#pragma once

#include <QObject>
#include <QSocketNotifier>
#include <QTimer>

namespace XDR {

class TXBlockDeviceMonitor : public QObject {
  Q_OBJECT
public:
  explicit TXBlockDeviceMonitor(QObject* parent = nullptr);
  ~TXBlockDeviceMonitor() override;
  bool IsListening() const { return FSocket >= 0; }

signals:
  void DevicesChanged();

private:
  void ReadEvents();
  int FSocket = -1;
  QSocketNotifier* FNotifier = nullptr;
  QTimer FSettle;
};

}  // namespace XDR
