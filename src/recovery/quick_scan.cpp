#include "recovery/quick_scan.h"
#include "core/publishing.h"

#include "io/card_sources.h"
#include "recovery/exfat_recovery.h"
#include "recovery/fat_recovery.h"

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

  // The boot sector decides: a FAT16 or FAT32 volume, else an exFAT one (whose backup boot region
  // serves when the main one is damaged).
  TXDRDisk* fat = Data->Disk();
  TXDRExFatDisk* exfat = Data->ExFatDisk();
  if (fat->Load(Data->CurrentIO)) {
    Walk(*fat);
  } else {
    // The scan's recogniser settings live on the FAT disk, where callers set them.
    exfat->TakeSettings(*fat);
    if (exfat->Load(Data->CurrentIO)) Walk(*exfat);
  }
}

template <class Disk>
void TXDRQuickScanThread::Walk(Disk& disk) {
  if (IsTerminated()) return;
  IXProgress* progress = Worker->GetProgress();
  progress->BeginSection(50);
  disk.ScanDirectoryTree(Data->UsedBlocks, Worker.get());
  progress->EndSection();
  if (IsTerminated()) return;
  DRGear()->LostFolderStart = Data->Files->Count();
  progress->BeginSection(50);
  disk.ScanLostFolders(Worker.get());
  progress->EndSection();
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
