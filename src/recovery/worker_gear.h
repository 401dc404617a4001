// The recovery's worker gear, the work commands that start its threads, and the
// thread bases: opening the medium with slow-read reporting, and the scan thread with its filter
// of candidate files.
//
// At most one thread runs at a time. A thread works on the gear's work data (TXDRData) and reports
// through the gear's worker: progress and accepted files are posted (they reach the view gear on
// the user-interface thread), the end arrives as TXOperationThreadTerminatedAspect.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "core/gears.h"
#include "core/workers.h"
#include "io/byte_search.h"
#include "recovery/found_files.h"
#include "recovery/fat_recovery.h"

namespace XDR {

class TXDREngineBase;

using TXDRWorkerThread = XCore::TXWorkerThread<TXDRData>;

// Whether the application is shutting down (long operations stop and raise no end notification).
bool XDRShuttingDown();

// Codes after which a scan or a restore still ends as a success: none, and the read failures a bad
// sector gives (12 and 13 positioning, 39 read past the end, 44 read failed). A lost card (11) is
// not one of them.
bool XIsSoftReadError(uint32_t code);

enum class TXDRRestoreOutcome {
  Restored,     // complete, under Path
  Incomplete,   // the card could not give every byte: what was read is kept under Path, whose name
                // says so ("DSC01234.incomplete.JPG")
  CardLost,     // the card went away (code 11): nothing kept
  WriteFailed,  // the file could not be created or written (full disk, access denied): nothing kept
};

struct TXDRRestoreFileResult {
  TXDRRestoreOutcome Outcome = TXDRRestoreOutcome::WriteFailed;
  std::string Path;       // the final file (Restored, Incomplete)
  uint32_t Code = 0;      // the thread's error code after the copy
  int SystemError = 0;    // errno of a failed create or write
};

// One file's outcome in a restore run, with its index in the found-file collection.
struct TXDRRestoreRecord {
  int Index = 0;
  TXDRRestoreFileResult Result;
};

class TXDRWorkerGear : public XCore::TXThreadWorkerGear<TXDRData> {
  X_CLASS(TXDRWorkerGear, XCore::TXWorkerGear)
  void Initialize() override;

  std::atomic<bool> WatchSlowReads{false};
  TXDREngineBase* Engine = nullptr;

  // The number of found files when the lost-folder search of the last scan began (-1 before):
  // deleted files accepted from then on come from lost folders.
  std::atomic<int> LostFolderStart{-1};
  // The outcome of each checked file of the last restore (written by the restore thread, read
  // after its end notification).
  std::vector<TXDRRestoreRecord> RestoreRecords;
  // Restored files take the times the card recorded (the command line); off, they keep the time
  // they were written (the wizard).
  bool RestoreCardTimes = false;
  // Restored files go into their card folders under the target (the command line's
  // --keep-folders); off, all into the target itself.
  bool RestoreKeepFolders = false;

  // Closes the medium the work data has open, so that none stays open while the user chooses.
  void CloseMedium();
  // Work commands run here directly: Execute, then WatchSlowReads is set when a scan started.
  void HandleCommand(XCore::IXCommand* command) override;
  void OnAssemble(XCore::IXNotification* n) override;

  // The damaged-card question: once per scan, for a read slower than 3000 ms.
  void CheckSlowRead(XCore::IXNotification* n);
  void CancelOperation(XCore::IXNotification* n);
  void OperationTerminated(XCore::IXNotification* n);

  // The end handler that threads of this gear are made with.
  TXDRWorkerThread::TEndHandler EndHandler();

protected:
  // While the application shuts down a thread's end raises no notification; the gear still
  // forgets the thread, which frees itself.
  void ThreadEnded(XPlatform::TThread* thread) override;
};

// ---- work commands ---------------------------------------------------------------------------

class TXDRWorkCommand : public XCore::TXCommand {
  X_CLASS(TXDRWorkCommand, XCore::TXCommand)
  explicit TXDRWorkCommand(TXDRWorkerGear* gear = nullptr) : XCore::TXCommand(XCore::cmCounted), Gear(gear) {}

  TXDRWorkerGear* Gear;
  bool Started = false;  // Execute started a thread

  // Unless there is no gear or its thread runs: copies the enabled extensions into the work data,
  // creates the thread, makes it the gear's thread and starts it.
  void Execute() override;
  virtual TXDRWorkerThread* CreateThread() = 0;
};

class TXDRDiskWorkCommand : public TXDRWorkCommand {
  X_CLASS(TXDRDiskWorkCommand, TXDRWorkCommand)
  TXDRDiskWorkCommand(TXDRWorkerGear* gear = nullptr, int64_t diskSize = 0, std::string diskPath = {})
      : TXDRWorkCommand(gear), DiskPath(std::move(diskPath)), DiskSize(diskSize) {}
  std::string DiskPath;
  int64_t DiskSize;
  // A card image file to read instead of a device (the command line's image sources).
  std::string ImagePath;
  // The partition to read of a whole card: WindowSize bytes from WindowStart (0: all of it).
  int64_t WindowStart = 0;
  int64_t WindowSize = 0;
};

// ---- threads ---------------------------------------------------------------------------------

class TXCustomDRThread : public TXDRWorkerThread {
public:
  using XCore::TXWorkerThread<TXDRData>::TXWorkerThread;

  std::string Operation;
  bool OpenMedium = false;
  std::string ImagePath;
  std::string DiskPath;
  int64_t DiskSize = 0;
  int64_t WindowStart = 0;
  int64_t WindowSize = 0;

  TXDRWorkerGear* DRGear() const { return static_cast<TXDRWorkerGear*>(Gear); }

protected:
  void InitThread() override { FreeOnTerminate = true; }
  ~TXCustomDRThread() override;
  // Opens DiskPath (a device) or ImagePath (a card image), at its window, into the work data's
  // CurrentIO, applies DiskSize and hooks the slow-read report. False, with the worker terminated by the error
  // record, when it cannot be opened or reports no size (code 11).
  bool OpenTheMedium();
  // Takes the slow-read report off the medium's stream: the stream outlives the thread (the
  // found-files preview reads it), the handler does not.
  void UnhookMedium();
  // Terminates the worker by the thread's error code: 0, 12, 13, 39 and 44 end as a success.
  void TerminateByCode();
  void SlowRead(int64_t milliseconds);
};

class TXCustomDRScanThread : public TXCustomDRThread {
public:
  using TXCustomDRThread::TXCustomDRThread;

  int Counter = 0;

protected:
  void Execute() override;
  virtual void ScanBody() = 0;
  // The filter of candidate files, on the scan thread.
  void FilterFoundFile(XCore::IXNotification* n);
  // Whether the filter would keep a candidate (its type is looked for, and a deleted one does not
  // lie over the clusters of a file already kept); the scan asks before drawing its picture.
  bool Wanted(const TXDRFileItem& candidate) const;
  // The interval lists of the files kept so far, for the duplicate test in constant time.
  XCore::TXBlocksIndex Kept;
  // The worker was told to stop, or the application is shutting down.
  bool IsTerminated();
};

}  // namespace XDR
