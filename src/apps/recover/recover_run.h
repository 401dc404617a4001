// The scan and restore commands of quorvin-recover: the product's recovery engine with a view gear
// of the command line's own, driven through the same notifications as the wizard.
#pragma once

#include <string>
#include <vector>

#include "apps/recover/options.h"
#include "apps/recover/progress_display.h"
#include "recovery/recovery_engine.h"

namespace XRecover {

// Applies --types and --exclude to the file types. False, with the message, for a name that is no
// group ("images", "video", "audio") and no extension of the table.
bool ApplyTypeOptions(const TOptions& options, XDR::TXDRFileTypes& types, std::string& error);

// Prints "quorvin-recover: message" on stderr and answers code.
int Fail(int code, const std::string& message);

// Whether Ctrl-C was pressed; the reset is for running the program more than once in a process.
bool Interrupted();
void ResetInterrupted();
// The exit code of a run stopped by a signal: 128 + the signal (130 for Ctrl-C, 143 for SIGTERM).
int CancelledExitCode();

// The command line's view gear: shows progress and ends the event loop when the operation ends.
class TXRecoverViewGear : public XDR::TXDPRViewGear {
  X_CLASS(TXRecoverViewGear, XDR::TXDPRViewGear)
  void OnAssemble(XCore::IXNotification* n) override;

  TProgressDisplay* Progress = nullptr;
  bool Ended = false;
  std::string EndedOperation;
  XCore::TXErrorData EndedError;
  std::function<void()> OnEnded;

private:
  void News(XCore::IXNotification* n);
};

using TXRecoverEngine = XDR::TXDPREngineOf<TXRecoverViewGear>;

int RunScanOrRestore(int argc, char** argv, const TOptions& options, TProgressDisplay& progress);

}  // namespace XRecover
