// The quick scan of a card, the only scan of the program. It loads the card's
// FAT or exFAT volume, walks the directory tree, then searches the free clusters for lost folders.
#pragma once

#include "recovery/worker_gear.h"

namespace XDR {

class TXDRQuickScanThread : public TXCustomDRScanThread {
public:
  using TXCustomDRScanThread::TXCustomDRScanThread;

protected:
  void ScanBody() override;

private:
  // The tree walk and the lost-folder search of a loaded FAT or exFAT disk.
  template <class Disk>
  void Walk(Disk& disk);
};

class TXDRDiskQuickScanWorkCommand : public TXDRDiskWorkCommand {
  X_CLASS(TXDRDiskQuickScanWorkCommand, TXDRDiskWorkCommand)
  using TXDRDiskWorkCommand::TXDRDiskWorkCommand;
  TXDRWorkerThread* CreateThread() override;
};

}  // namespace XDR
