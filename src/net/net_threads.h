// The threads of network jobs, one per job, each with an HTTP client of its own.
//   TXCustomNetThread              the run order, the error record, progress and cancellation
//   TXSimpleNetFilerThread         plain downloads: sizes by HEAD, then each file in turn
//   TXSimpleTagCgiNetFilerThread   script jobs: the scripts over the server list, refreshing the
//                                  list when no server answers, then optionally the listed files
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/error_records.h"
#include "net/http_client.h"
#include "net/net_data.h"
#include "platform/thread.h"

namespace XNet {

struct TXNetProgress {
  int64_t Done = 0;
  int64_t Total = -1;  // -1: unknown (the bar runs as a marquee)
  double BytesPerSecond = 0;
  double SecondsLeft = -1;
};

// What a job's thread hands to the UI thread while it runs: the latest progress, the target
// path and the files to offer. Updates are coalesced: at most one is queued at a time.
class TXNetJobChannel : public std::enable_shared_from_this<TXNetJobChannel> {
public:
  std::function<void()> OnUpdate;  // UI thread; set before the thread starts
  void SetProgress(const TXNetProgress& p);
  void SetTarget(const std::string& path);
  TXNetProgress Progress();
  std::string Target();
  void Close() { FAlive = false; }  // the job is going away; queued updates do nothing

private:
  void Post();
  std::mutex FLock;
  TXNetProgress FProgress;
  std::string FTarget;
  bool FPending = false;
  std::atomic<bool> FAlive{true};
};

class TXCustomNetThread : public XPlatform::TThread {
public:
  TXCustomNetThread(TXInternetDataFiler& filer, std::shared_ptr<TXNetJobChannel> channel);
  ~TXCustomNetThread() override;

  // The code that ended the run (0 success, 1 cancelled, errNetNothingNew, ...) and its detail
  // (the file name for code 30, the client's error text otherwise).
  uint32_t ResultCode() const { return FError.Code; }
  const std::string& ResultDetail() const { return FError.Text; }
  // Files downloaded to disk that asked to be offered.
  const std::vector<std::string>& Offered() const { return FOffered; }

protected:
  void Execute() override;
  // Preparation; false ends the run with the recorded error.
  virtual bool Prepare() = 0;
  // The transfer phase; false ends the run with the recorded error.
  virtual bool Transfer() { return true; }
  bool Cancelled() const { return Terminated(); }
  // Sleeps up to ms, waking early when cancelled.
  void Pause(int ms);
  void Fail(uint32_t code, const std::string& detail = {}, int32_t value = 0);

  TXInternetDataFiler& F;
  TXHttpClient FClient;
  XCore::TXErrorData FError;
  std::shared_ptr<TXNetJobChannel> FChannel;
  std::vector<std::string> FOffered;
  // Progress over the whole job: bytes of earlier files plus the current one.
  int64_t FBaseDone = 0, FTotal = -1;
  uint64_t FStartTick = 0;
};

class TXSimpleNetFilerThread : public TXCustomNetThread {
public:
  using TXCustomNetThread::TXCustomNetThread;

protected:
  bool Prepare() override { return PrepareFiles(); }
  bool Transfer() override;
  // HEAD for each address without ".cgi"; the status byte; redirects on.
  bool PrepareFiles();
  uint32_t Fetch(TXNetFileItem& file, TXHttpSink sink);
};

class TXSimpleTagCgiNetFilerThread : public TXSimpleNetFilerThread {
public:
  using TXSimpleNetFilerThread::TXSimpleNetFilerThread;
  // A refreshed server list is cut to this many servers.
  static constexpr int kMaxServers = 16;

protected:
  bool Prepare() override;
  bool Transfer() override;
  // One server: the check request (with njCheckFirst), then the main request. 0 or an error.
  uint32_t CallScript(const TXServerItem& server);
  // Asks the built-in servers, then the job's, for the server list. True when one answered.
  bool RefreshServers();
  // Posts and reads one script answer into answer; 0 or an error.
  uint32_t PostScript(const std::string& url, const std::vector<std::string>& params, struct TXCgiAnswer& answer);

private:
  bool FHaveFiles = false;
};

}  // namespace XNet
