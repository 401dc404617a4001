// The quick scan of a card, the only scan of the program. The scanner table finds the scanner of
// the card's file system, which opens the volume; then its passes run in order (the directory
// tree, then the lost folders in the free clusters).
#pragma once

#include "recovery/volume_scanner.h"
#include "recovery/worker_gear.h"

namespace XDR {

class TXDRQuickScanThread : public TXCustomDRScanThread {
public:
  using TXCustomDRScanThread::TXCustomDRScanThread;
  // Only the sweep, keeping the files the last scan found.
  bool KeepFound = false;

protected:
  void ScanBody() override;

private:
  // The sweep of what no pass found (the whole card when scanner is null).
  TXDRScanPass DeepPass(TXDRVolumeScanner* scanner, XPlatform::TStream& disk);
  // What the sweep would read after the passes: into the work data, with a sample's read speed.
  void MeasureSweep(TXDRVolumeScanner* scanner, XPlatform::TStream& disk);
};

class TXDRDiskQuickScanWorkCommand : public TXDRDiskWorkCommand {
  X_CLASS(TXDRDiskQuickScanWorkCommand, TXDRDiskWorkCommand)
  using TXDRDiskWorkCommand::TXDRDiskWorkCommand;
  bool KeepFound = false;
  TXDRWorkerThread* CreateThread() override;
};

}  // namespace XDR
