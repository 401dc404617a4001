#include "recovery/quick_scan.h"
#include "core/publishing.h"

#include "io/card_sources.h"
#include "recovery/deep_scan.h"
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
  const bool deep = Data->ScanSettings().Deep;
  if (!scanner && !deep) return;
  std::vector<TXDRScanPass> passes;
  if (scanner) {
    scanner->TakeSettings(Data->ScanSettings());
    passes = scanner->Passes();
  }
  if (deep) passes.push_back(DeepPass(scanner, *stream));
  IXProgress* progress = Worker->GetProgress();
  TXDRWorkerSite site(Worker.get());
  // The deep pass reads the whole free space: most of the time goes to it.
  const size_t normal = passes.size() - (deep ? 1 : 0);
  const int budget = !deep ? 100 : normal ? 20 : 0;
  int left = budget;
  for (size_t i = 0; i < passes.size(); ++i) {
    if (IsTerminated()) return;
    if (passes[i].FindsLostFiles && DRGear()->LostFolderStart < 0) DRGear()->LostFolderStart = Data->Files->Count();
    int share = 100 - budget;  // the deep pass
    if (i + 1 == normal) share = left;
    else if (i < normal) left -= share = budget / int(normal);
    progress->BeginSection(uint8_t(share));
    passes[i].Run(Data->UsedBlocks, site);
    progress->EndSection();
  }
}

TXDRScanPass TXDRQuickScanThread::DeepPass(TXDRVolumeScanner* scanner, TStream& disk) {
  return {"deep scan", true, [this, scanner, &disk](TXBlocks&, TXDRScanSite& site) {
            TXBlocks areas;
            int64_t granule = 512;
            if (scanner) {
              // The free clusters, less those of the deleted files the passes found.
              std::vector<TXBlock> taken;
              for (int i = 0; i < Data->Files->Count(); ++i)
                for (const TXBlock& b : Data->Files->Item(i)->Blocks) taken.push_back(b);
              areas = XBlocksWithout(scanner->FreeSpace(), std::move(taken));
              granule = scanner->ClusterBytes();
            } else {
              areas.Add(0, disk.GetSize() / 512 * 512);  // no file system to read: the whole card
            }
            TXDRDeepScan sweep(disk, areas, granule);
            sweep.TakeSettings(Data->ScanSettings());
            sweep.Run(site);
          }};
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
