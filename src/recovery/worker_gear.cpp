/*
 * Starts recovery work on a worker thread and handles its end, its cancellation and its slow
 * reads. A work command loads the enabled extensions and starts a thread only when none is
 * running. The scan thread opens the drive or image, runs ScanBody, filters each found file
 * through Wanted into the shared file list, and then terminates; soft read errors end it as a
 * success. The disk stream reports slow reads to the gear as elapsed-ticks notifications. During a
 * quick scan, the first read slower than 3000 ms asks the damaged-card question, whose answer can
 * cancel the scan and shut down. Shutdown bypasses most of the end handling.
 */
#include "recovery/worker_gear.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

#include "core/application.h"
#include "io/card_sources.h"
#include "recovery/volume_scanner.h"
#include "recovery/recovery_engine.h"
#include "recovery/quick_scan.h"
#include "core/publishing.h"

namespace XDR {

using namespace XCore;

X_REGISTER_CLASS(TXDRWorkerGear)
X_REGISTER_CLASS(TXDRWorkCommand)
X_REGISTER_CLASS(TXDRDiskWorkCommand)

bool XDRShuttingDown() { return XIsShuttingDown(); }

// These codes, including 12, end a scan without an error record (see TerminateByCode).
bool XIsSoftReadError(uint32_t code) {
  // 12 is a positioning failure of the platform's streams.
  return code == errNone || code == 12 || code == errSeekFailed || code == errReadPastEnd || code == errReadFailed;
}

// ---- worker gear -----------------------------------------------------------------------------

void TXDRWorkerGear::Initialize() {
  TXThreadWorkerGear<TXDRData>::Initialize();
  Name = "Worker";
}

void TXDRWorkerGear::CloseMedium() {
  // Only closes while no thread runs.
  if (Thread || !Data) return;  // the running thread owns the medium
  if (Data->CurrentIO) Data->CurrentIO->Close();
}

void TXDRWorkerGear::HandleCommand(IXCommand* command) {
  auto* work = dynamic_cast<TXDRWorkCommand*>(command);
  if (!work) {
    TXThreadWorkerGear<TXDRData>::HandleCommand(command);
    return;
  }
  // When a thread is already running, Execute starts nothing and Started stays false, so the
  // running scan's slow-read watch is kept.
  work->Execute();
  // A command that started nothing (a thread was running) leaves the watch of the running one.
  if (work->Started) WatchSlowReads = dynamic_cast<TXDRDiskQuickScanWorkCommand*>(work) != nullptr;
}

void TXDRWorkerGear::OnAssemble(IXNotification* n) {
  if (!n->AspectAs<TXAssembleAspect>()) return;
  // A cancel from the view gear is routed to CancelOperation.
  Engine = dynamic_cast<TXDREngineBase*>(GetEngine());
  if (Engine && Engine->ViewGear)
    Engine->ViewGear->AddObserver(TXActionCancelAspect::StaticClass(), XMethod(this, &TXDRWorkerGear::CancelOperation));
  // Files is shared with the data gear, so FilterFoundFile adds into its list.
  if (Engine && Engine->DataGear && Data) Data->Files = Engine->DataGear->Files;
  AddObserver(TXTimeElapsedTicks::StaticClass(), XMethod(this, &TXDRWorkerGear::CheckSlowRead));
  AddObserver(TXOperationTerminatedAspect::StaticClass(), XMethod(this, &TXDRWorkerGear::OperationTerminated));
}

void TXDRWorkerGear::CheckSlowRead(IXNotification* n) {
  auto* a = n->AspectAs<TXTimeElapsedTicks>();
  // Ticks carries the milliseconds of one slow read (see SlowRead). Only a read over 3 seconds
  // counts, and only while a watched worker is running.
  if (!a || !WatchSlowReads || !Worker || Worker->IsTerminated() || a->Ticks <= 3000) return;
  WatchSlowReads = false;  // asked at most once per scan
  int answer = drContinue;
  // Without a question handler the scan continues.
  if (Engine && Engine->DamagedCardQuestion) answer = Engine->DamagedCardQuestion(Engine);
  if (answer != drStop) return;
  XRef<IXNotification> cancel = CreateActionCancelNotification(this);
  CancelOperation(cancel.get());
  if (Engine && Engine->ShutdownApplication) Engine->ShutdownApplication();
}

void TXDRWorkerGear::CancelOperation(IXNotification*) {
  if (!Worker) return;
  WatchSlowReads = false;
  // The worker is marked cancelled before the thread is asked to stop.
  Worker->Cancel();
  CancelThread();
}

void TXDRWorkerGear::OperationTerminated(IXNotification*) { WatchSlowReads = false; }

void TXDRWorkerGear::ThreadEnded(XPlatform::TThread* thread) {
  // During shutdown only the thread pointer is cleared; the base class's end handling is skipped.
  if (XDRShuttingDown()) {
    if (Thread == thread) Thread = nullptr;
    return;
  }
  TXThreadWorkerGear<TXDRData>::ThreadEnded(thread);
}

TXDRWorkerThread::TEndHandler TXDRWorkerGear::EndHandler() {
  // The handler captures this, so the gear must outlive the thread.
  return [this](XPlatform::TThread* t) { ThreadEnded(t); };
}

// ---- work commands ---------------------------------------------------------------------------

void TXDRWorkCommand::Execute() {
  // Reset first, so each early return reports that nothing started.
  Started = false;
  if (!Gear || Gear->Thread || !Gear->Data) return;
  TXDRData* data = Gear->Data;
  IXDRIni* settings = Gear->Engine && Gear->Engine->DataGear ? Gear->Engine->DataGear->Settings : nullptr;
  // The enabled extensions come from the settings. Without settings they come from a temporary
  // file-types object that is freed right away.
  if (settings) {
    data->Extensions = settings->GetEnabledExtensions();
  } else {
    TXDRFileTypes* all = XCreate<TXDRFileTypes>();
    data->Extensions = all->GetEnabledExtensions();
    XFree(all);
  }
  TXDRWorkerThread* thread = CreateThread();
  if (!thread) return;
  // Thread is set before Start, so a second command sees that a thread is running and starts
  // nothing.
  Gear->Thread = thread;
  Started = true;
  thread->Start();
}

// ---- threads ---------------------------------------------------------------------------------

bool TXCustomDRThread::OpenTheMedium() {
  // Threads that do not open the medium use whatever is open already.
  if (!OpenMedium) return true;
  XClearError();
  if (Data->CurrentIO) Data->CurrentIO->Close();
  bool ok = false;
  // The window is copied to both sources, so whichever one opens reads the same window.
  for (XCore::TXCustomDiskIO* io : {static_cast<XCore::TXCustomDiskIO*>(Data->DriveIO()), static_cast<XCore::TXCustomDiskIO*>(Data->ImageIO())}) {
    io->WindowStart = WindowStart;
    io->WindowSize = WindowSize;
  }
  try {
    if (!DiskPath.empty()) {
      Data->CurrentIO = Data->DriveIO();
      ok = Data->DriveIO()->Open(DiskPath, ioRead);
      if (ok) {
        // A nonzero DiskSize overrides the size the source reported.
        if (DiskSize != 0) {
          Data->DriveIO()->DiskInfo.DiskSize = DiskSize;
          Data->DriveIO()->GetStream()->SetSize(DiskSize);
        }
        // A drive that opens with size 0 has errDriveAbsent recorded while ok stays true.
        if (Data->DriveIO()->DiskInfo.DiskSize == 0) XSetError(errDriveAbsent, 0, DiskPath, true);
      }
    } else {
      Data->CurrentIO = Data->ImageIO();
      ok = Data->ImageIO()->Open(ImagePath, ioRead);
      if (ok && DiskSize != 0) {
        Data->ImageIO()->DiskInfo.DiskSize = DiskSize;
        Data->ImageIO()->GetStream()->SetSize(DiskSize);
      }
    }
    // Slow reads are reported only by a buffered disk stream.
    if (ok)
      if (auto* disk = dynamic_cast<TXBufDiskStream*>(Data->CurrentIO->GetStream()))
        disk->OnSlowRead = [this](TXBufDiskStream*, int64_t ms) { SlowRead(ms); };
  } catch (...) {
    ok = false;
  }
  if (!ok) {
    // Ensures a failure carries an error code, so Worker->Terminate gets a record.
    if (XErrorCode() == errNone) XSetError(errUnspecified);
    if (TXErrorData* rec = XErrorData()) Worker->Terminate(*rec);
  }
  return ok;
}

void TXCustomDRThread::UnhookMedium() {
  if (!Data || !Data->CurrentIO) return;
  // Detaches the slow-read callback, which captured this thread.
  if (auto* disk = dynamic_cast<TXBufDiskStream*>(Data->CurrentIO->GetStream())) disk->OnSlowRead = nullptr;
}

TXCustomDRThread::~TXCustomDRThread() = default;

void TXCustomDRThread::SlowRead(int64_t ms) {
  if (XDRShuttingDown()) return;
  // The milliseconds are clamped to fit the notification's int32 field.
  Worker->PostNotification(CreateTimeElapsedTicksNotification(XObjectOf(Worker.get()), static_cast<int32_t>(std::min<int64_t>(ms, INT32_MAX))));
}

void TXCustomDRThread::TerminateByCode() {
  if (Worker->IsCancelled()) return;
  // A cancelled worker keeps its cancellation. A soft read error ends with an empty record; any
  // other error passes a copy of the record.
  if (XIsSoftReadError(XErrorCode())) {
    Worker->Terminate(TXErrorData{});
  } else if (TXErrorData* rec = XErrorData()) {
    TXErrorData copy = *rec;
    Worker->Terminate(copy);
  }
}

void TXCustomDRScanThread::Execute() {
  XClearError();
  Worker->GetProgress()->Reset();
  Worker->Restart();
  if (Terminated()) Worker->Cancel();  // a cancel that came before the restart still counts
  Operation = "Scan";
  Worker->SetName(Operation);
  // The filter observes found files only for this run and is removed below.
  const TXNotificationMethod filter = XMethod(this, &TXCustomDRScanThread::FilterFoundFile);
  Worker->AddObserver(TXDRFoundFileAspect::StaticClass(), filter);
  // Scanners ask Wanted as well, so they can drop files this thread would refuse.
  Data->ScanSettings().Wanted = [this](const TXDRFileItem& item) { return Wanted(item); };
  try {
    if (OpenTheMedium()) ScanBody();
  } catch (...) {
    // what happened is in the thread's error record
  }
  // The filter answers for this thread only.
  Data->ScanSettings().Wanted = nullptr;
  for (const auto& scanner : Data->Scanners()) scanner->Wanted = nullptr;
  UnhookMedium();
  Worker->RemoveObserver(TXDRFoundFileAspect::StaticClass(), filter);
  if (XDRShuttingDown()) return;  // the gear raises no end notification then
  Worker->SetName(Operation);
  TerminateByCode();
}

void TXCustomDRScanThread::FilterFoundFile(IXNotification* n) {
  auto* a = n->AspectAs<TXDRFoundFileAspect>();
  if (!a || !a->Item || !Data->Files) return;
  TXDRFileItem* candidate = a->Item;
  // Empty files and files Wanted refuses are not added.
  if (candidate->GetSize() == 0 || !Wanted(*candidate)) return;
  TXDRFileItem* item = Data->Files->Add();
  item->Assign(candidate);
  // Kept records the blocks of each kept file, so Wanted later rejects a deleted entry over the
  // same blocks.
  Kept.Add(item->Blocks);
  if (item->FileName.empty()) {
    char number[16];
    // Unnamed files are numbered per thread. For example, the third unnamed file with extension
    // ".jpg" becomes "000003.jpg".
    std::snprintf(number, sizeof number, "%06d", ++Counter);
    item->FileName = number + item->Extension;
  }
  Worker->PostNotification(XCreateNotificationMode<TXDRAddFileAspect>(cmAtomic, XObjectOf(Worker.get()), item));
}

bool TXCustomDRScanThread::Wanted(const TXDRFileItem& candidate) const {
  // The extension is mapped through TableExtension before it is matched against the enabled list.
  if (!XContainsText(Data->Extensions, TXDRFileTypes::TableExtension(candidate.Extension))) return false;
  // A deleted entry over the very clusters of a file already found is the same file.
  return !candidate.IsDeletedEntry() || !Kept.Contains(candidate.Blocks);
}

// Any one of the worker's end, this thread's termination or the application's shutdown stops the
// work.
bool TXCustomDRScanThread::IsTerminated() { return Worker->IsTerminated() || Terminated() || XDRShuttingDown(); }

}  // namespace XDR
