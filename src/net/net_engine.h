// The network engine: runs jobs (downloads, script calls) on threads of their own and frees
// them on its window's thread once they have ended and their dialog is gone.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/gears.h"
#include "net/net_data.h"
#include "net/net_threads.h"

namespace XNet {

class TXNetWrapper;

// Dialog flags: one value both selects and drives the download dialog.
enum : uint32_t {
  ndShow = 1u << 0,         // show the download dialog
  ndModal = 1u << 1,        // show it modally
  ndCloseWhenDone = 1u << 2,  // the close-when-done box is ticked (and hidden)
  ndShowTarget = 1u << 3,   // show the target path
  ndAskTarget = 1u << 4,    // ask for the target file first
  ndOfferOpen = 1u << 5,    // when done, offer to open (or run) the files
};

// The download dialog as the engine drives it; built by the Widgets layer (net/download_dialog).
class IXNetDialog {
public:
  virtual ~IXNetDialog() = default;
  virtual void NetStart(uint32_t dialogFlags, const std::string& caption) = 0;
  virtual void NetTarget(const std::string& path) = 0;
  virtual void NetProgress(const TXNetProgress& progress) = 0;
  // Success flag, the result text; then the files to offer (with ndOfferOpen).
  virtual void NetFinish(bool success, const std::string& text, const std::vector<std::string>& offered) = 0;
  virtual bool NetShowing() const = 0;
};

// One job: its data, thread, dialog and completion callback.
class TXNetWrapper : public XCore::TXGear {
  X_CLASS(TXNetWrapper, XCore::TXGear)
  TXNetWrapper();
  ~TXNetWrapper() override;

  TXInternetDataFiler* Filer() const { return FFiler.get(); }
  IXNetDialog* Dialog() const { return FDialog.get(); }
  TXCustomNetThread* Thread() const { return FThread.get(); }
  bool Finished() const { return FFinished; }
  uint32_t ResultCode() const { return FResultCode; }
  const std::string& ResultText() const { return FResultText; }
  const std::string& ResultDetail() const { return FResultDetail; }
  void Cancel();  // asks the thread to stop; the job then ends with code 1

  std::string Caption;
  uint32_t DialogFlags = 0;
  std::function<void(TXNetWrapper*)> OnComplete;

private:
  friend class TXNetEngine;
  std::unique_ptr<TXInternetDataFiler> FFiler;
  std::unique_ptr<IXNetDialog> FDialog;
  std::shared_ptr<TXNetJobChannel> FChannel;
  std::unique_ptr<TXCustomNetThread> FThread;
  bool FFinished = false;
  bool FCompleting = false;  // its dialog and callback are running (they may run an event loop)
  uint32_t FResultCode = 0;
  std::string FResultText, FResultDetail;
};

class TXNetEngine : public XCore::TXEngine {
  X_CLASS(TXNetEngine, XCore::TXEngine)
  ~TXNetEngine() override;  // stops every job's thread

  // Posted to the engine's window: frees the finished jobs whose dialog is not showing.
  static constexpr uint32_t WM_NET_FREE_JOBS = 0xB021;

  std::function<void()> OnActivate;    // the first job started
  std::function<void()> OnDeactivate;  // the last job ended
  // A job that ran the check request first ended with something new (before its callback).
  std::function<void(TXNetWrapper*)> OnCheckFileUpdates;
  std::function<void(TXNetWrapper*)> OnDownloadComplete;
  // Makes the dialog of a job that asks for one (ndShow); none without a Widgets layer.
  std::function<std::unique_ptr<IXNetDialog>(TXNetWrapper&)> DialogFactory;
  // Asks for the target of a download (ndAskTarget): the suggestion in, the choice out; false
  // when the user cancels.
  std::function<bool(std::string& target)> ChooseTarget;
  // Every new job's HTTP options start from these (a test shortens the read time-out).
  TXHttpOptions HttpOptions;

  // A download into memory (when asked or without a target) or to disk. The target goes through
  // the text macros first. Null when the user cancelled the target choice.
  TXNetWrapper* Download(const std::string& caption, const std::string& address, uint32_t dialogFlags, bool inMemory,
                         const std::vector<std::string>& postParams, const std::string& targetFileName,
                         std::function<void(TXNetWrapper*)> onComplete);
  // Starts a job over a prepared data filer (script jobs, several files).
  TXNetWrapper* Start(std::unique_ptr<TXInternetDataFiler> filer, const std::string& caption, uint32_t dialogFlags,
                      std::function<void(TXNetWrapper*)> onComplete);
  // A data filer with the engine's HTTP options and the process's proxy settings.
  std::unique_ptr<TXInternetDataFiler> NewFiler() const;

  int JobCount() const { return static_cast<int>(FJobs.size()); }
  int RunningCount() const { return FRunning; }
  void FreeFinishedJobs();
  void WindowProc(XPlatform::TMessage& msg) override;

private:
  void JobEnded(TXNetWrapper* job);
  std::vector<std::unique_ptr<TXNetWrapper>> FJobs;
  int FRunning = 0;
};

}  // namespace XNet
