#include "recovery/quick_scan.h"
#include "core/publishing.h"

#include <algorithm>
#include <chrono>

#include "io/card_sources.h"
#include "recovery/deep_scan.h"
#include "recovery/volume_scanner.h"

namespace XDR {

using namespace XCore;

X_REGISTER_CLASS(TXDRDiskQuickScanWorkCommand)

namespace {

// The sweep decodes every JPEG it meets: on two cores it keeps up with about this much of a card
// each second, however fast the card reads (bench/deep_scan.py).
constexpr double kSweepBytesPerSecondCeiling = 40.0 * (1 << 20);
// A card whose sample could not be read is taken to be slow.
constexpr double kSweepBytesPerSecondFloor = 2.0 * (1 << 20);

// The areas the sweep reads: the free space less every found file's clusters.
TXBlocks SweepAreas(TXDRVolumeScanner* scanner, const TXDRFileCollection& files, TStream& disk) {
  if (!scanner) {
    TXBlocks all;
    all.Add(0, disk.GetSize() / 512 * 512);  // no file system to read: the whole card
    return all;
  }
  std::vector<TXBlock> taken;
  for (int i = 0; i < files.Count(); ++i)
    for (const TXBlock& b : files.Item(i)->Blocks) taken.push_back(b);
  return XBlocksWithout(scanner->FreeSpace(), std::move(taken));
}

}  // namespace

void TXDRQuickScanThread::ScanBody() {
  Operation = KeepFound ? "CardSearch" : "QuickScan";
  TXCustomBufStream* stream = Data->CurrentIO ? Data->CurrentIO->GetStream() : nullptr;
  if (!stream || !Data->Files) return;
  Kept.Clear();
  if (KeepFound) {
    for (int i = 0; i < Data->Files->Count(); ++i) Kept.Add(Data->Files->Item(i)->Blocks);
  } else {
    Data->Files->Clear();
    Data->UsedBlocks.Clear();
    Data->SweepBytes = 0;  // measured again at the end: a stopped scan offers no search
    DRGear()->LostFolderStart = -1;
  }

  // The scanner table decides which file system the card holds; its scanner runs its passes.
  TXDRVolumeScanner* scanner = XOpenScanner(Data->Scanners(), Data->CurrentIO);
  const bool deep = KeepFound || Data->ScanSettings().Deep;
  if (!scanner && !deep) return;
  std::vector<TXDRScanPass> passes;
  if (scanner && !KeepFound) {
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
  if (!deep && !IsTerminated()) MeasureSweep(scanner, *stream);
}

void TXDRQuickScanThread::MeasureSweep(TXDRVolumeScanner* scanner, TStream& disk) {
  const TXBlocks areas = SweepAreas(scanner, *Data->Files, disk);
  Data->SweepBytes = areas.TotalSize;
  Data->SweepReadBytesPerSecond = 0;
  if (areas.Empty()) return;
  // One read of the sweep's size from the middle of the first area.
  const TXBlock& first = areas[0];
  const int64_t n = std::min<int64_t>(first.Size, TXDRDeepScan::kReadBytes);
  std::vector<uint8_t> sample(static_cast<size_t>(n));
  const auto began = std::chrono::steady_clock::now();
  Data->SweepReadBytesPerSecond = kSweepBytesPerSecondFloor;
  if (!ReadAt(disk, sample.data(), int32_t(n), first.Offset + (first.Size - n) / 2 / 512 * 512)) return;
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
  Data->SweepReadBytesPerSecond = std::min(kSweepBytesPerSecondCeiling, double(n) / std::max(seconds, 1e-6));
}

TXDRScanPass TXDRQuickScanThread::DeepPass(TXDRVolumeScanner* scanner, TStream& disk) {
  return {"deep scan", true, [this, scanner, &disk](TXBlocks&, TXDRScanSite& site) {
            const TXBlocks areas = SweepAreas(scanner, *Data->Files, disk);
            TXDRDeepScan sweep(disk, areas, scanner ? scanner->ClusterBytes() : 512);
            sweep.TakeSettings(Data->ScanSettings());
            sweep.Run(site);
          }};
}

TXDRWorkerThread* TXDRDiskQuickScanWorkCommand::CreateThread() {
  auto* t = XCreateWorkerThread<TXDRQuickScanThread>(true, Gear->EndHandler(), Gear, Gear->Data, Gear->Worker.get());
  t->KeepFound = KeepFound;
  t->ImagePath = ImagePath;
  t->DiskPath = DiskPath;
  t->DiskSize = DiskSize;
  t->WindowStart = WindowStart;
  t->WindowSize = WindowSize;
  t->OpenMedium = !DiskPath.empty() || !ImagePath.empty();
  return t;
}

}  // namespace XDR
