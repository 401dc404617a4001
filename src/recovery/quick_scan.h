// The quick scan of a card, the only scan of the program. It loads the card's
// FAT, walks the directory tree, then searches the free clusters for lost folders.
#pragma once

#include "recovery/worker_gear.h"

namespace XDR {

class TXDRQuickScanThread : public TXCustomDRScanThread {
public:
  using TXCustomDRScanThread::TXCustomDRScanThread;

protected:
  void ScanBody() override;
};

class TXDRDiskQuickScanWorkCommand : public TXDRDiskWorkCommand {
  X_CLASS(TXDRDiskQuickScanWorkCommand, TXDRDiskWorkCommand)
  using TXDRDiskWorkCommand::TXDRDiskWorkCommand;
  TXDRWorkerThread* CreateThread() override;
};

}  // namespace XDR
