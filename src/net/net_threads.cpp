/*
 * Runs a network job on its own thread and reports to the main thread through a shared channel.
 * The channel keeps the latest progress and target under a lock and queues at most one main-thread
 * callback at a time. Execute sets up the HTTP client, calls Prepare and then Transfer, and turns
 * exceptions and cancels into result codes. The plain thread sizes the files with HEAD requests
 * and fetches them into memory or onto disk. The script thread first calls the servers' script,
 * retrying over a refreshed server list, and may then download the listed files through the plain
 * thread's steps.
 */
#include "net/net_threads.h"

#include <chrono>
#include <thread>

#include "formats/filer_base.h"
#include "net/download_target.h"
#include "net/net_answer.h"
#include "net/server_list_xml.h"
#include "platform/clock.h"

namespace XNet {

using namespace XCore;

// --- channel ---------------------------------------------------------------------------------

void TXNetJobChannel::SetProgress(const TXNetProgress& p) {
  {
    std::lock_guard<std::mutex> g(FLock);
    FProgress = p;
  }
  // Post is called outside the lock because it takes the same non-recursive mutex itself.
  Post();
}

void TXNetJobChannel::SetTarget(const std::string& path) {
  {
    std::lock_guard<std::mutex> g(FLock);
    FTarget = path;
  }
  Post();
}

TXNetProgress TXNetJobChannel::Progress() {
  std::lock_guard<std::mutex> g(FLock);
  return FProgress;
}

std::string TXNetJobChannel::Target() {
  std::lock_guard<std::mutex> g(FLock);
  return FTarget;
}

void TXNetJobChannel::Post() {
  {
    std::lock_guard<std::mutex> g(FLock);
    // While a callback is queued, new updates only overwrite the stored values, and that queued
    // callback picks them up.
    if (FPending) return;
    FPending = true;
  }
  // The queued lambda holds a shared pointer, so the channel outlives its wrapper until the
  // callback has run.
  std::shared_ptr<TXNetJobChannel> self = shared_from_this();
  XPlatform::RunOnMainThread([self] {
    {
      std::lock_guard<std::mutex> g(self->FLock);
      // The flag is cleared before OnUpdate runs, so an update arriving during the callback queues
      // a fresh one.
      self->FPending = false;
    }
    if (self->FAlive && self->OnUpdate) self->OnUpdate();
  });
}

// --- the run order ---------------------------------------------------------------------------

TXCustomNetThread::TXCustomNetThread(TXInternetDataFiler& filer, std::shared_ptr<TXNetJobChannel> channel)
    : TThread(true), F(filer), FChannel(std::move(channel)) {}

TXCustomNetThread::~TXCustomNetThread() {
  // Execute uses this object's members: stop it here, before they go.
  Terminate();
  WaitFor();
}

void TXCustomNetThread::Fail(uint32_t code, const std::string& detail, int32_t value) {
  FError.Set(code, value, detail);
}

void TXCustomNetThread::Pause(int ms) {
  // Sleeps in 20 ms steps so a cancel is noticed within about 20 ms; Pause(200) takes at most ten
  // steps.
  for (int waited = 0; waited < ms && !Cancelled(); waited += 20)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
}

void TXCustomNetThread::Execute() {
  TXThreadErrorScope scope(FError);
  FError.Clear();
  FClient.Options = F.HttpOptions;
  FClient.Proxy = F.Proxy;
  FStartTick = XPlatform::GetTickCount64();
  FClient.OnProgress = [this](int64_t done, int64_t total) {
    // Once the job is cancelled, the hook returns false and reports nothing more.
    if (Cancelled()) return false;
    TXNetProgress p;
    p.Done = FBaseDone + done;
    // Progress spans the whole job, with FBaseDone holding what earlier files added. With every
    // size known, the summed FTotal is used. Otherwise the current file's total is added to
    // FBaseDone, or -1 is used when that is unknown too. For example, base 1000, done 500, total
    // 2000 and FTotal -1 give 1500 of 3000.
    p.Total = FTotal >= 0 ? FTotal : (total >= 0 ? FBaseDone + total : -1);
    const double seconds = static_cast<double>(XPlatform::GetTickCount64() - FStartTick) / 1000.0;
    // No speed is given for the first 50 ms, where it would divide by almost nothing.
    if (seconds > 0.05) p.BytesPerSecond = static_cast<double>(p.Done) / seconds;
    if (p.Total >= 0 && p.BytesPerSecond > 0)
      p.SecondsLeft = static_cast<double>(std::max<int64_t>(0, p.Total - p.Done)) / p.BytesPerSecond;
    if (FChannel) FChannel->SetProgress(p);
    return true;
  };
  try {
    // Cancel is checked on both sides of Prepare, so a cancel during preparation skips Transfer.
    if (!Cancelled() && Prepare() && !Cancelled()) Transfer();
  } catch (...) {
    FError.Set(errNetwork);
  }
  // A cancelled job ends as cancelled, whatever the request that was cut reported.
  if (Cancelled() && FError.Code != errNetNothingNew) FError.Set(errCancelled);
}

// --- plain downloads -------------------------------------------------------------------------

bool TXSimpleNetFilerThread::PrepareFiles() {
  TXNetFileCollection& files = *F.Files();
  FClient.FollowRedirects = false;
  bool allKnown = true;
  int64_t total = 0;
  int withAddress = 0;
  for (int i = 0; i < files.Count(); ++i) {
    TXNetFileItem& file = *files.File(i);
    if (file.Address.empty()) continue;
    // Addresses containing ".cgi" get no HEAD request and keep the Size they already had.
    if (file.Address.find(".cgi") == std::string::npos) {
      int64_t size = -1;
      const uint32_t r = FClient.Head(file.Address, size);
      if (r == errCancelled) return false;
      if (r == errNetNotSecure) {
        Fail(r, FClient.LastErrorText());
        return false;
      }
      // A status of 0 means no HTTP answer came at all. Any status, even an error status, keeps
      // the file in the job.
      if (r != errNone && FClient.LastStatus() == 0) {
        // No answer at all: this file cannot be fetched.
        Fail(errNetwork, FClient.LastErrorText(), FClient.LastCurlCode());
        // A cleared address makes both the rest of this loop and Transfer skip the file, while the
        // other files go on.
        file.Address.clear();
        continue;
      }
      file.Size = size;  // a server that refuses HEAD leaves the size unknown
    }
    ++withAddress;
    if (file.Size >= 0)
      total += file.Size;
    else
      allKnown = false;
  }
  if (withAddress == 0) {
    // The first failure's code, such as an earlier errNetwork, is kept rather than overwritten.
    if (FError.Code == errNone) Fail(errNetwork, "nothing to download");
    return false;
  }
  // Files of 100 and unknown size give nsSeveralFiles and FTotal -1. Files of 100 and 50 give
  // nsSizesKnown and FTotal 150.
  F.Status = allKnown ? nsSizesKnown : (files.Count() == 1 ? nsOneFile : nsSeveralFiles);
  FTotal = allKnown ? total : -1;
  FClient.FollowRedirects = true;
  return true;
}

uint32_t TXSimpleNetFilerThread::Fetch(TXNetFileItem& file, TXHttpSink sink) {
  // HasParams chooses between a POST with the form lines and a plain GET.
  return file.HasParams ? FClient.Post(file.Address, file.Params, sink) : FClient.Get(file.Address, sink);
}

bool TXSimpleNetFilerThread::Transfer() {
  TXNetFileCollection& files = *F.Files();
  FBaseDone = 0;
  for (int i = 0; i < files.Count(); ++i) {
    if (Cancelled()) return false;
    TXNetFileItem& file = *files.File(i);
    if (file.Address.empty()) continue;
    // A file without a target name goes into memory even in a file job.
    if ((F.JobFlags & njInMemory) || file.FileName.empty()) {
      // The buffer is cleared both before and after a failed fetch, so no partial data remains.
      file.Data.clear();
      const uint32_t r = Fetch(file, TXHttpSink{&file.Data, -1});
      if (r != errNone) {
        file.Data.clear();
        Fail(r, FClient.LastErrorText(), FClient.LastCurlCode());
        return false;
      }
      file.Downloaded = true;
      // For an in-memory file, the bytes actually received advance the base. For a file on disk,
      // the known size does, or nothing when the size was unknown.
      FBaseDone += static_cast<int64_t>(file.Data.size());
      continue;
    }
    // Only a successful fetch is followed by Publish; a failed fetch calls Discard instead.
    TXDownloadTarget target;
    if (!target.Create(file.FileName)) {
      Fail(errNetFileWrite, file.FileName, errno);
      return false;
    }
    if (FChannel) FChannel->SetTarget(file.FileName);
    const uint32_t r = Fetch(file, TXHttpSink{nullptr, target.Fd()});
    if (r != errNone) {
      target.Discard();
      Fail(r, r == errNetFileWrite ? file.FileName : FClient.LastErrorText(), FClient.LastCurlCode());
      return false;
    }
    if (!target.Publish()) {
      Fail(errNetFileWrite, file.FileName, errno);
      return false;
    }
    // The published path may differ from the name asked for, so the item, the dialog and the
    // offered list all take the published one.
    file.FileName = target.PublishedPath();
    if (FChannel) FChannel->SetTarget(file.FileName);
    file.Downloaded = true;
    if (file.Offer) FOffered.push_back(file.FileName);
    FBaseDone += file.Size >= 0 ? file.Size : 0;
  }
  return true;
}

// --- script jobs -----------------------------------------------------------------------------

uint32_t TXSimpleTagCgiNetFilerThread::PostScript(const std::string& url, const std::vector<std::string>& params,
                                                  TXCgiAnswer& answer) {
  std::string body;
  const uint32_t r = FClient.Post(url, params, TXHttpSink{&body, -1});
  if (r != errNone) {
    Fail(r, FClient.LastErrorText(), FClient.LastCurlCode());
    return r;
  }
  answer = ParseCgiAnswer(body, F.HttpOptions.MaxMemoryBytes);
  // errNetNothingNew is an ordinary answer here, so it is returned without recording an error.
  if (answer.Error != errNone && answer.Error != errNetNothingNew) Fail(answer.Error, "unreadable answer from " + url);
  return answer.Error;
}

uint32_t TXSimpleTagCgiNetFilerThread::CallScript(const TXServerItem& server) {
  const std::string url = server.Address() + F.ScriptPath;
  FClient.FollowRedirects = false;
  TXCgiAnswer answer;
  if (F.JobFlags & njCheckFirst) {
    // When HasDateNotBefore rejects the check answer's payload against LastUpdate, the main
    // request is never sent.
    if (uint32_t r = PostScript(url, F.CheckParams, answer); r != errNone) return r;
    if (!HasDateNotBefore(answer.Payload, F.LastUpdate)) return errNetNothingNew;
  }
  if (uint32_t r = PostScript(url, F.MainParams, answer); r != errNone) return r;
  // A missing filer or an answer without payload is not an error; the data is simply not read.
  if (F.AnswerFiler && answer.HasPayload && !F.AnswerFiler->LoadFromBytes(answer.Payload)) {
    Fail(errReadFailed, "the answer's data could not be read from " + url);
    return errReadFailed;
  }
  // Files is emptied even without njDownloadListed, so a script job never downloads items left
  // from before.
  F.Files()->Clear();
  if (F.JobFlags & njDownloadListed) {
    // The hook reads the answer's objects, which belong to the UI thread's side of the job.
    if (F.OnListFiles && !XPlatform::RunOnMainThreadAndWait([this] { F.OnListFiles(F); }, [this] { return Cancelled(); }))
      return errCancelled;
    // A listing that names no file counts as nothing new.
    if (F.Files()->Count() == 0) return errNetNothingNew;
  }
  return errNone;
}

namespace {
// A refreshed list names plain domains; full addresses only when the list itself came from an
// address (a test or a local mirror), so a hostile list cannot send us elsewhere.
bool Acceptable(const std::string& domain, bool addressesAllowed) {
  // Names longer than 253 characters, the DNS name limit, are rejected.
  if (domain.empty() || domain.size() > 253) return false;
  if (addressesAllowed && (domain.rfind("http://", 0) == 0 || domain.rfind("https://", 0) == 0)) return true;
  for (char c : domain)
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '-'))
      return false;
  return true;
}
}  // namespace

bool TXSimpleTagCgiNetFilerThread::RefreshServers() {
  // The built-in servers are asked first, then the current list's domains. The first answer that
  // yields at least one acceptable entry replaces the list.
  std::vector<std::string> askList = F.BuiltInServers;
  for (const std::string& d : F.Servers()->Domains()) askList.push_back(d);
  for (const std::string& domain : askList) {
    if (Cancelled()) return false;
    TXCgiAnswer answer;
    if (PostScript(TXServerItem::AddressOf(domain) + F.ServerListScriptPath, F.ServerListParams, answer) != errNone) continue;
    std::vector<std::string> listed, domains;
    TXServerListLimits limits;
    limits.MaxServers = kMaxServers;
    const bool loaded = ReadServerListXml(answer.Payload, listed, limits, [this] { return Cancelled(); });
    if (Cancelled()) return false;
    // Full addresses are accepted only when the list itself came from a domain written with a
    // scheme.
    const bool addresses = domain.find("://") != std::string::npos;
    for (const std::string& d : listed)
      if (Acceptable(d, addresses)) domains.push_back(d);
    // A list that failed to load, or whose entries were all rejected, leaves Servers unchanged,
    // and the next domain is asked.
    if (!loaded || domains.empty()) continue;
    F.Servers()->Clear();
    for (const std::string& d : domains) F.Servers()->AddDomain(d);
    return true;
  }
  return false;
}

bool TXSimpleTagCgiNetFilerThread::Prepare() {
  F.Status = nsOneFile;
  // When NewServers is filled, it replaces Servers for this run; NewServers itself is not emptied.
  if (F.NewServers()->Count() > 0) {
    F.Servers()->Clear();
    for (const std::string& d : F.NewServers()->Domains()) F.Servers()->AddDomain(d);
  }
  auto tryAll = [this]() -> uint32_t {
    uint32_t last = errNetwork;
    for (int i = 0; i < F.Servers()->Count(); ++i) {
      if (Cancelled()) return errCancelled;
      const uint32_t r = CallScript(*F.Servers()->Server(i));
      // The loop stops at the first server that succeeds, has nothing new or sees a cancel. Other
      // errors move on to the next server, and the last such error is returned; an empty list
      // returns errNetwork.
      if (r == errNone || r == errNetNothingNew || r == errCancelled) return r;
      last = r;
    }
    return last;
  };
  // OneAttempt asks only the first server; with an empty list it falls back to tryAll, which then
  // returns errNetwork.
  uint32_t r = F.OneAttempt && F.Servers()->Count() > 0 ? CallScript(*F.Servers()->Server(0)) : tryAll();
  // Any other failure gets a 200 ms pause, one refresh of the server list and one more round over
  // it; OneAttempt jobs skip this.
  if (r != errNone && r != errNetNothingNew && r != errCancelled && !F.OneAttempt) {
    Pause(200);
    if (Cancelled()) return false;
    if (!RefreshServers()) {
      Fail(errNetwork, "no server answered");
      return false;
    }
    r = tryAll();
  }
  // Nothing new ends Prepare with that code, and Execute's final cancel check leaves the code in
  // place.
  if (r == errNetNothingNew) {
    FError.Set(errNetNothingNew);
    return false;
  }
  if (r != errNone) {
    // The failing call's value and text are kept under code r; the text is copied first because it
    // is passed back into the object it comes from.
    FError.Set(r, FError.Value, std::string(FError.Text));
    return false;
  }
  FError.Clear();
  // Only njDownloadListed jobs go on to size and fetch the listed files; for all others Transfer
  // does nothing.
  FHaveFiles = (F.JobFlags & njDownloadListed) != 0;
  return FHaveFiles ? PrepareFiles() : true;
}

bool TXSimpleTagCgiNetFilerThread::Transfer() { return FHaveFiles ? TXSimpleNetFilerThread::Transfer() : true; }

}  // namespace XNet
