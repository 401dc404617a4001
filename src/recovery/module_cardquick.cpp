/*
 * Runs the quick scan of a medium: the command's CreateThread builds a worker thread carrying the
 * image or disk path and size, and the thread's ScanBody clears the file list and used blocks,
 * loads the file system, then walks its directory tree and its lost folders, half the progress
 * each.
 */
#include "recovery/module_cardquick.h"

#include "io/disk.h"

namespace XDR {

using namespace XCore;

X_REGISTER_CLASS(TXDRDiskQuickScanWorkCommand)

void TXDRQuickScanThread::ScanBody() {
  Operation = "QuickScan";
  TXCustomBufStream* stream = Data->CurrentIO ? Data->CurrentIO->GetStream() : nullptr;
  if (!stream || !Data->Files) return;
  Search.Stream = stream;
  Data->Files->Clear();
  Data->UsedBlocks.Clear();
  // Stays -1 until the tree scan is done, and also when loading fails or the scan is stopped.
  DRGear()->LostFolderStart = -1;

  TXDRDisk* disk = Data->Disk();
  if (!disk->Load(*stream, Data->CurrentIO->DiskInfo.FileSystemName, stream->GetSize())) return;
  if (IsTerminated()) return;
  BeginSection(50);
  disk->ScanDirectoryTree(Data->UsedBlocks, *this);
  EndSection();
  if (IsTerminated()) return;
  // Entries from this index on come from the lost-folder scan.
  DRGear()->LostFolderStart = Data->Files->Count();
  BeginSection(50);
  disk->ScanLostFolders(*this);
  EndSection();
}

TXDRWorkerThread* TXDRDiskQuickScanWorkCommand::CreateThread() {
  auto* t = XCreateWorkerThread<TXDRQuickScanThread>(true, Gear->EndHandler(), Gear, Gear->Data, Gear->Worker.get());
  t->ImagePath = ImagePath;
  t->DiskPath = DiskPath;
  t->DiskSize = DiskSize;
  // The medium is opened only when a disk or image path was given.
  t->OpenMedium = !DiskPath.empty() || !ImagePath.empty();
  return t;
}

}  // namespace XDR
