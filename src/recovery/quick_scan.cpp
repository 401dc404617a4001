#include "recovery/quick_scan.h"
#include "core/publishing.h"

#include "io/card_sources.h"
#include "recovery/volume_scanner.h"

namespace XDR {

using namespace XCore;

X_REGISTER_CLASS(TXDRDiskQuickScanWorkCommand)

void TXDRQuickScanThread::ScanBody() {
  Operation = "QuickScan";
  TXCustomBufStream* stream = Data->CurrentIO ? Data->CurrentIO->GetStream() : nullptr;
  if (!stream || !Data->Files) return;
  Kept.Clear();
  Data->Files->Clear();
  Data->UsedBlocks.Clear();
  DRGear()->LostFolderStart = -1;

  // The scanner table decides which file system the card holds; its scanner runs its passes.
  TXDRVolumeScanner* scanner = XOpenScanner(Data->Scanners(), Data->CurrentIO);
  if (!scanner) return;
  scanner->TakeSettings(Data->ScanSettings());
  const std::vector<TXDRScanPass> passes = scanner->Passes();
  IXProgress* progress = Worker->GetProgress();
  TXDRWorkerSite site(Worker.get());
  int left = 100;
  for (size_t i = 0; i < passes.size(); ++i) {
    if (IsTerminated()) return;
    if (passes[i].FindsLostFiles && DRGear()->LostFolderStart < 0) DRGear()->LostFolderStart = Data->Files->Count();
    const int share = i + 1 == passes.size() ? left : 100 / int(passes.size());
    left -= share;
    progress->BeginSection(uint8_t(share));
    passes[i].Run(Data->UsedBlocks, site);
    progress->EndSection();
  }
}

TXDRWorkerThread* TXDRDiskQuickScanWorkCommand::CreateThread() {
  auto* t = XCreateWorkerThread<TXDRQuickScanThread>(true, Gear->EndHandler(), Gear, Gear->Data, Gear->Worker.get());
  t->ImagePath = ImagePath;
  t->DiskPath = DiskPath;
  t->DiskSize = DiskSize;
  t->WindowStart = WindowStart;
  t->WindowSize = WindowSize;
  t->OpenMedium = !DiskPath.empty() || !ImagePath.empty();
  return t;
}

}  // namespace XDR
