// One HTTP client per network job: a libcurl easy handle with the requests the jobs need (GET,
// POST of form fields, HEAD), the job's proxy, a read time-out taken as a low-speed limit, an
// overall deadline for answers and a minimum rate for downloads, a cap on what an answer may hold,
// and progress with cancellation. Only https:// addresses are used (plain http:// only to this
// machine's loopback address, for a local mirror), and HTTPS certificates are checked.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "net/net_answer.h"

namespace XNet {

struct TXHttpOptions {
  // Less than one byte a second for this long ends a request (also while waiting for the answer).
  int ReadTimeoutSeconds = 30;
  int ConnectTimeoutSeconds = 30;
  // A whole answer read into memory (pages, lists, scripts) ends after this long.
  int DeadlineSeconds = 5 * 60;
  // A download to disk ends when it moves fewer bytes than this in any window of that length.
  int64_t MinBytesPerSecond = 1024;
  int RateWindowSeconds = 60;
  size_t MaxMemoryBytes = kMaxAnswerBytes;  // answers read into memory
  int64_t MaxFileBytes = int64_t(4) << 30;   // downloads to disk
  std::string Referer = "XNet Client 1.0";
  std::string UserAgent = "Mozilla/3.0 (compatible; Indy Library; XNet)";
};

struct TXHttpProxy {
  bool Enabled = false;
  std::string Server;
  int Port = 0;
  std::string User, Password;
};

// Where an answer's body goes: into memory, or appended to an open file.
struct TXHttpSink {
  std::string* Memory = nullptr;
  int Fd = -1;
};

class TXHttpClient {
public:
  TXHttpClient();
  ~TXHttpClient();
  TXHttpClient(const TXHttpClient&) = delete;
  TXHttpClient& operator=(const TXHttpClient&) = delete;

  TXHttpOptions Options;
  TXHttpProxy Proxy;
  bool FollowRedirects = false;  // at most 5, to http and https only (from https: https only)
  // Called as bytes arrive (total -1 when unknown); answering false cancels the request.
  std::function<bool(int64_t done, int64_t total)> OnProgress;

  // Each answers 0 or an error code: 1 cancelled, 30 the file could not be written, 44 the answer
  // is larger than allowed, 1000 no connection, a time-out or an answer status other than 2xx,
  // 1012 a plain http:// address (nothing is sent).
  static bool SecureAddress(const std::string& url);
  uint32_t Head(const std::string& url, int64_t& contentLength);
  uint32_t Get(const std::string& url, TXHttpSink sink);
  // Each line "name=value" is one form field (both URL-encoded on the way).
  uint32_t Post(const std::string& url, const std::vector<std::string>& fields, TXHttpSink sink);

  long LastStatus() const { return FStatus; }
  int LastCurlCode() const { return FCurlCode; }
  const std::string& LastErrorText() const { return FErrorText; }

  // The form body of the lines, as Post sends it.
  std::string FormBody(const std::vector<std::string>& fields);

private:
  uint32_t Perform(const std::string& url, int method, const std::string* body, TXHttpSink sink);
  static size_t WriteBody(char* data, size_t size, size_t count, void* self);
  static int Progress(void* self, int64_t dlTotal, int64_t dlNow, int64_t, int64_t);

  void* FCurl = nullptr;
  TXHttpSink FSink;
  int64_t FWritten = 0;
  bool FTooLarge = false, FWriteFailed = false, FCancelled = false, FStalled = false;
  std::string FStallReason;
  int64_t FLastDone = 0, FWindowDone = 0;
  uint64_t FLastMoveTick = 0, FStartTick = 0, FWindowTick = 0;
  long FStatus = 0;
  int FCurlCode = 0;
  std::string FErrorText;
};

}  // namespace XNet
