// The recovery engine and its data and view gears.
//
// The engine owns three gears that never call each other: when it is assembled each gear registers
// observers on the others, and from then on actions, progress, found files and the ends of the
// operations travel as notifications:
//
//   registered on     aspect                                   observer
//   worker gear       TXOperationThreadTerminatedAspect        data gear: StoreResult
//   view gear         TXDiskAspect                             data gear: SelectDisk
//   worker gear       progress, add-file, log, thread ended    view gear: passes them on at once
//   view gear         TXDRAction                               engine: OnAction
//   view gear         TXActionCancelAspect                     worker gear: CancelOperation
//   worker gear       TXTimeElapsedTicks                       worker gear: CheckSlowRead
//   worker gear       TXOperationTerminatedAspect              worker gear: clears WatchSlowReads
//
// Front ends (the wizard, the command line) observe the view gear and raise actions on it:
//
//   auto* engine = XCreate<TXDPREngine>(settings, nullptr);
//   engine->ViewGear->Notify(XCreateNotification<TXDiskAspect>(nullptr, "/dev/sdb1", 0));
//   engine->ViewGear->Notify(XCreateNotification<TXDRActionDeepScan>(nullptr));
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "core/gears.h"
#include "core/error_records.h"
#include "formats/stored_data.h"
#include "recovery/found_files.h"
#include "recovery/worker_gear.h"
#include "recovery/recovery_settings.h"

namespace XDR {

class TXDREngineBase;
class IXDRSkin;  // the wizard's skin interface; only held here

// The medium the user chose: a device or card image path, the size the user gave for a medium
// that reports none (0 otherwise), and a flag set when it cannot be read, with the reason for the
// user (empty: it could not be opened). A partition of a whole card is read as a window of it:
// WindowSize bytes from WindowStart (WindowSize 0: the whole source).
class TXDiskAspect : public XCore::TXCustomAspect {
  X_CLASS(TXDiskAspect, XCore::TXCustomAspect)
  explicit TXDiskAspect(std::string path = {}, int64_t size = 0, uint8_t flag = 0)
      : Path(std::move(path)), Size(size), Flag(flag) {}
  void Assign(const TXDiskAspect& source) {
    Path = source.Path;
    Size = source.Size;
    Flag = source.Flag;
    Problem = source.Problem;
    WindowStart = source.WindowStart;
    WindowSize = source.WindowSize;
  }
  std::string Path;
  int64_t Size;
  uint8_t Flag;
  std::string Problem;
  int64_t WindowStart = 0;
  int64_t WindowSize = 0;
};

class TXDRDataGear : public XCore::TXGear {
  X_CLASS(TXDRDataGear, XCore::TXGear)
  ~TXDRDataGear() override;
  void Initialize() override;

  TXDREngineBase* Engine = nullptr;
  IXDRIni* Settings = nullptr;
  XCore::TXErrorData ImageFileResult;
  XCore::TXErrorData ScanResult;
  XCore::TXErrorData RestoreResult;
  TXDiskAspect* SelectedDisk = nullptr;  // owned
  std::string RestoreFolder;
  TXDRFileCollection* Files = nullptr;  // owned
  // The search of the whole card after a scan: the number of files found when it began (-1: none
  // under way), and whether one went to its end since the scan.
  int CardSearchFrom = -1;
  bool CardSearched = false;

  std::string GetDiskPath() const { return SelectedDisk->Path; }
  int64_t GetDiskSize() const { return SelectedDisk->Size; }

  virtual void OnAssemble(XCore::IXNotification* n);

  // Copies the error record of an ended operation by its name ("Scan", "DeepScan", "ImageFile",
  // "Restore"; any other name goes nowhere).
  void StoreResult(XCore::IXNotification* n);
  void SelectDisk(XCore::IXNotification* n);
};

class TXDRViewGear : public XCore::TXGear {
  X_CLASS(TXDRViewGear, XCore::TXGear)

  TXDREngineBase* Engine = nullptr;
  XCore::IXInterface* Window = nullptr;  // the wizard window's interface, set by the wizard
  IXDRSkin* Skin = nullptr;

  virtual void OnAssemble(XCore::IXNotification* n);

protected:
  // Passes a notification of the worker gear on to this gear's observers at once.
  void PassOn(XCore::IXNotification* n);
};

// The front ends' answer to the damaged-card question: 6 stop, 7 continue.
enum : int { drStop = 6, drContinue = 7 };

class TXDREngineBase : public XCore::TXEngine {
  X_CLASS(TXDREngineBase, XCore::TXEngine)
  ~TXDREngineBase() override;
  void Initialize() override;

  TXDRDataGear* DataGear = nullptr;
  TXDRViewGear* ViewGear = nullptr;
  XCore::TXWorkerGear* WorkerGear = nullptr;

  // The damaged-card warning (its lines) and the command-frame class of its buttons; the
  // nothing-found and parting messages; the finish page's web address. Set by the product module.
  std::vector<std::string> DamagedCardMessage;
  // The buttons' class by name, as the product declares it; kept for that declaration only: the
  // question below is code and names its frame class itself.
  std::string DamagedCardButtons;
  std::function<void()> NothingFoundMessage;
  std::function<void()> ExitMessage;
  std::string FinishLink;
  // Shows the damaged-card warning and answers drStop or drContinue. The wizard fills it with its
  // message dialog, the command line with a question on the terminal. Unset: the scan goes on.
  std::function<int(TXDREngineBase* engine)> DamagedCardQuestion;
  // Runs when the user stopped at the damaged-card question, after the cancel: the application's
  // shutdown. Unset: nothing more happens.
  std::function<void()> ShutdownApplication;

  virtual void Hook() {}
  virtual void OnAction(XCore::IXNotification* n) {}

  // keepFound: only the sweep of the whole card, adding to the files found so far.
  void StartScan(bool keepFound = false);
  void StartRestore();
  TXDRWorkerGear* DRWorkerGear() const;

protected:
  // Creates and wires the gears (the generic engine passes its gear classes) and assembles them.
  void Assemble(TXDRDataGear* data, TXDRViewGear* view, XCore::TXWorkerGear* worker);
  // The actions of the recovery: deep scan and restore.
  void DispatchAction(XCore::IXNotification* n);

  IXDRIni* FSettings = nullptr;
  IXDRSkin* FSkin = nullptr;
};

// The engine generic over its three gear classes.
template <class TData, class TView, class TWorker>
class TXDREngine : public TXDREngineBase {
public:
  TXDREngine(IXDRIni* settings = nullptr, IXDRSkin* skin = nullptr) {
    FSettings = settings;
    FSkin = skin;
  }
  void Initialize() override {
    TXDREngineBase::Initialize();
    Assemble(XCore::XCreate<TData>(), XCore::XCreate<TView>(), XCore::XCreate<TWorker>());
  }
  TData* Data() const { return static_cast<TData*>(DataGear); }
  TView* View() const { return static_cast<TView*>(ViewGear); }
  TWorker* Worker() const { return static_cast<TWorker*>(WorkerGear); }
};

// The product's gears and engine. The wizard's view gear (which builds the icons) derives from
// TXDPRViewGear; the command line brings a view gear of its own.
class TXDPRDataGear : public TXDRDataGear {
  X_CLASS(TXDPRDataGear, TXDRDataGear)
};
class TXDPRViewGear : public TXDRViewGear {
  X_CLASS(TXDPRViewGear, TXDRViewGear)
};

template <class TView = TXDPRViewGear>
class TXDPREngineOf : public TXDREngine<TXDPRDataGear, TView, TXDRWorkerGear> {
public:
  using TXDREngine<TXDPRDataGear, TView, TXDRWorkerGear>::TXDREngine;
  void OnAction(XCore::IXNotification* n) override { this->DispatchAction(n); }
};
using TXDPREngine = TXDPREngineOf<TXDPRViewGear>;

}  // namespace XDR
