/*
 * Wires the recovery engine's three gears and starts its work. Assemble points each gear at the
 * engine, registers the gears' OnAssemble handlers on the engine and then raises the assemble
 * notification, in which the data gear and the view gear subscribe to the worker and view gears.
 * From then on the data gear keeps each ended operation's error record and a copy of the chosen
 * disk, and the view gear relays the worker's notifications to its own observers. Deep scan and
 * restore actions become work commands for the worker gear, with SetSource choosing between image
 * file and device.
 */
#include "recovery/recovery_engine.h"
#include "core/publishing.h"

#include <sys/stat.h>

#include "recovery/restore.h"
#include "recovery/quick_scan.h"

namespace XDR {

using namespace XCore;

X_REGISTER_CLASS(TXDiskAspect)
X_REGISTER_CLASS(TXDRDataGear)
X_REGISTER_CLASS(TXDRViewGear)
X_REGISTER_CLASS(TXDREngineBase)
X_REGISTER_CLASS(TXDPRDataGear)
X_REGISTER_CLASS(TXDPRViewGear)

// ---- data gear -------------------------------------------------------------------------------

TXDRDataGear::~TXDRDataGear() {
  // Both objects are owned by this gear and were created in Initialize.
  XFree(Files);
  XFree(SelectedDisk);
}

void TXDRDataGear::Initialize() {
  TXGear::Initialize();
  // GetDiskPath and GetDiskSize dereference SelectedDisk without a check, so they need Initialize
  // to have run.
  SelectedDisk = XCreate<TXDiskAspect>();
  Files = XCreate<TXDRFileCollection>();
}

void TXDRDataGear::OnAssemble(IXNotification* n) {
  // Assemble sets Engine before it raises this notification; a gear that is absent simply gets no
  // observer.
  if (!n->AspectAs<TXAssembleAspect>() || !Engine) return;
  if (Engine->WorkerGear)
    Engine->WorkerGear->AddObserver(TXOperationThreadTerminatedAspect::StaticClass(), XMethod(this, &TXDRDataGear::StoreResult));
  if (Engine->ViewGear) Engine->ViewGear->AddObserver(TXDiskAspect::StaticClass(), XMethod(this, &TXDRDataGear::SelectDisk));
}

void TXDRDataGear::StoreResult(IXNotification* n) {
  auto* a = n->AspectAs<TXOperationThreadTerminatedAspect>();
  if (!a) return;
  // All four scan operations, QuickScan and CardSearch included, share ScanResult; any other name
  // changes no record.
  if (a->Operation == "Scan" || a->Operation == "DeepScan" || a->Operation == "QuickScan" || a->Operation == "CardSearch")
    ScanResult = a->Error;
  else if (a->Operation == "ImageFile")
    ImageFileResult = a->Error;
  else if (a->Operation == "Restore")
    RestoreResult = a->Error;
}

void TXDRDataGear::SelectDisk(IXNotification* n) {
  // The gear keeps its own copy, window fields included, so the selection outlives the
  // notification's aspect.
  if (auto* a = n->AspectAs<TXDiskAspect>()) SelectedDisk->Assign(*a);
}

// ---- view gear -------------------------------------------------------------------------------

void TXDRViewGear::OnAssemble(IXNotification* n) {
  // Without a worker gear nothing is relayed and the view gear's observers see no progress or
  // found files.
  if (!n->AspectAs<TXAssembleAspect>() || !Engine || !Engine->WorkerGear) return;
  for (const TXClass* c : {TXProgressAspect::StaticClass(), TXDRAddFileAspect::StaticClass(), TXLogClearAspect::StaticClass(),
                           TXLogStringAspect::StaticClass(), TXOperationThreadTerminatedAspect::StaticClass()})
    Engine->WorkerGear->AddObserver(c, XMethod(this, &TXDRViewGear::PassOn));
}

// The worker's notification object itself is raised again, so front ends observe only the view
// gear.
void TXDRViewGear::PassOn(IXNotification* n) { Notify(XRef<IXNotification>(n)); }

namespace {
// A regular file is read as a card image; anything else as a device. The chosen partition's window
// goes with it.
void SetSource(TXDRDiskWorkCommand& cmd, const TXDiskAspect& disk) {
  // The window is copied for both kinds of source.
  cmd.WindowStart = disk.WindowStart;
  cmd.WindowSize = disk.WindowSize;
  struct stat st {};
  // A path that fails stat, such as one that does not exist, stays a device path; a regular file
  // such as "card.img" moves to ImagePath and leaves DiskPath empty.
  if (!cmd.DiskPath.empty() && ::stat(cmd.DiskPath.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
    cmd.ImagePath = cmd.DiskPath;
    cmd.DiskPath.clear();
  }
}
}  // namespace

// ---- engine ----------------------------------------------------------------------------------

void TXDREngineBase::Initialize() {
  // The base engine is initialized before the escalation is changed.
  TXEngine::Initialize();
  // A cancel or a lost medium becomes an exception where a layer checks its error record. The
  // recovery threads share this (the main thread's) record.
  TXErrorEscalation esc;
  // The current escalation is kept and only its Raise set is replaced; with no error record the
  // defaults are used.
  if (TXErrorData* rec = XErrorData()) esc = rec->Escalation;
  esc.Raise = EscalationSet({errCancelled, errDriveAbsent});
  XSetEscalation(esc);
}

void TXDREngineBase::Assemble(TXDRDataGear* data, TXDRViewGear* view, TXWorkerGear* worker) {
  DataGear = data;
  DataGear->SetEngine(this);
  DataGear->Engine = this;
  // Engine is set on each gear before its OnAssemble is registered, since those handlers read it.
  AddObserver(TXAssembleAspect::StaticClass(), XMethod(DataGear, &TXDRDataGear::OnAssemble));

  ViewGear = view;
  ViewGear->SetEngine(this);
  ViewGear->Engine = this;
  AddObserver(TXAssembleAspect::StaticClass(), XMethod(ViewGear, &TXDRViewGear::OnAssemble));
  // OnAction does nothing in the base class; the product engine overrides it to call
  // DispatchAction.
  ViewGear->AddObserver(TXDRAction::StaticClass(), XMethod(this, &TXDREngineBase::OnAction));

  WorkerGear = worker;
  WorkerGear->SetEngine(this);
  AddObserver(TXAssembleAspect::StaticClass(), XMethod(WorkerGear, &TXWorkerGear::OnAssemble));

  // Settings and skin come from the engine's constructor.
  DataGear->Settings = FSettings;
  ViewGear->Skin = FSkin;

  // Raised last, so every gear already points at the engine when its handler runs.
  Notify(CreateAssembleNotification(this));
}

TXDREngineBase::~TXDREngineBase() {
  // The first loop only unhooks: the engine drops each gear's observers, every other gear drops
  // them too, and each gear drops the engine's.
  TXObject* gears[] = {WorkerGear, DataGear, ViewGear};
  for (TXObject* g : gears) {
    if (!g) continue;
    RemoveObserverObject(g);
    for (TXObject* other : gears)
      if (other && other != g)
        if (auto* obs = dynamic_cast<IXObservable*>(other)) obs->RemoveObserverObject(TXNotificationMethod::Identity(g));
    if (auto* obs = dynamic_cast<IXObservable*>(g)) obs->RemoveObserverObject(TXNotificationMethod::Identity(static_cast<TXObject*>(this)));
  }
  // Freeing waits until all unhooking is done, so no observer list still refers to a freed gear; a
  // throwing XFree does not stop the others.
  for (TXObject* g : gears) {
    try {
      XFree(g);
    } catch (...) {
      // the engine's own destruction goes on
    }
  }
  WorkerGear = nullptr;
  DataGear = nullptr;
  ViewGear = nullptr;
}

// Null when the worker gear is not a TXDRWorkerGear, and then both Start methods do nothing.
TXDRWorkerGear* TXDREngineBase::DRWorkerGear() const { return dynamic_cast<TXDRWorkerGear*>(WorkerGear); }

void TXDREngineBase::StartScan(bool keepFound) {
  TXDRWorkerGear* gear = DRWorkerGear();
  if (!gear || !DataGear) return;
  // Path and size are read from the selected disk at the moment of the call.
  XRef<TXDRDiskQuickScanWorkCommand> cmd(XCreate<TXDRDiskQuickScanWorkCommand>(gear, DataGear->GetDiskSize(), DataGear->GetDiskPath()));
  cmd->KeepFound = keepFound;
  SetSource(*cmd, *DataGear->SelectedDisk);
  // The XRef holds the command for as long as HandleCommand runs.
  gear->HandleCommand(cmd.get());
}

void TXDREngineBase::StartRestore() {
  TXDRWorkerGear* gear = DRWorkerGear();
  if (!gear || !DataGear) return;
  // The target folder is the data gear's RestoreFolder as it stands now.
  XRef<TXDRDiskRestoreFilesWorkCommand> cmd(XCreate<TXDRDiskRestoreFilesWorkCommand>(
      gear, DataGear->GetDiskSize(), DataGear->GetDiskPath(), DataGear->RestoreFolder));
  SetSource(*cmd, *DataGear->SelectedDisk);
  gear->HandleCommand(cmd.get());
}

void TXDREngineBase::DispatchAction(IXNotification* n) {
  // A deep scan action runs the quick-scan command; any action other than these two is ignored.
  if (auto* a = n->AspectAs<TXDRActionDeepScan>())
    StartScan(a->KeepFound);
  else if (n->AspectAs<TXDRActionRestoreFiles>())
    StartRestore();
}

}  // namespace XDR
