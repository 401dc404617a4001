#include "recovery/quick_scan.h"
#include "core/publishing.h"

#include "io/card_sources.h"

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

  TXDRDisk* disk = Data->Disk();
  if (!disk->Load(Data->CurrentIO)) return;
  if (IsTerminated()) return;
  IXProgress* progress = Worker->GetProgress();
  progress->BeginSection(50);
  disk->ScanDirectoryTree(Data->UsedBlocks, Worker.get());
  progress->EndSection();
  if (IsTerminated()) return;
  DRGear()->LostFolderStart = Data->Files->Count();
  progress->BeginSection(50);
  disk->ScanLostFolders(Worker.get());
  progress->EndSection();
}

TXDRWorkerThread* TXDRDiskQuickScanWorkCommand::CreateThread() {
  auto* t = XCreateWorkerThread<TXDRQuickScanThread>(true, Gear->EndHandler(), Gear, Gear->Data, Gear->Worker.get());
  t->ImagePath = ImagePath;
  t->DiskPath = DiskPath;
  t->DiskSize = DiskSize;
  t->OpenMedium = !DiskPath.empty() || !ImagePath.empty();
  return t;
}

}  // namespace XDR
