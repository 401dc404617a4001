/*
 * Runs one HTTP request at a time on a libcurl easy handle owned by the client. Head, Get and Post
 * all go through Perform, which clears the per-request state, refuses insecure addresses, sets up
 * curl and runs the transfer. During the transfer, WriteBody sends the body to the sink and
 * Progress enforces time-outs and cancellation; both reach the client through the this pointer and
 * leave flags behind. After the transfer, Perform turns those flags and curl's result into one
 * error code, in a fixed order of precedence.
 */
#include "net/http_client.h"

#include <curl/curl.h>
#include <strings.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>

#include "core/error_records.h"
#include "platform/clock.h"

namespace XNet {

namespace {

// Before each request, redirects included: plain HTTP goes to this machine's loopback address
// only, so a local mirror cannot send a request on to a plain-HTTP host elsewhere.
int LoopbackOnlyForPlainHttp(void* clientp, char* primaryIp, char*, int, int) {
  // Runs before each request and each redirect. The effective URL gives the scheme of that hop,
  // and primaryIp is the address actually connected to, so a name that resolves to a remote host
  // is refused as well.
  char* url = nullptr;
  curl_easy_getinfo(static_cast<CURL*>(clientp), CURLINFO_EFFECTIVE_URL, &url);
  if (!url || strncasecmp(url, "https://", 8) == 0) return CURL_PREREQFUNC_OK;
  const std::string ip = primaryIp ? primaryIp : "";
  return ip == "127.0.0.1" || ip == "::1" ? CURL_PREREQFUNC_OK : CURL_PREREQFUNC_ABORT;
}
// Method values passed to Perform: HEAD sets NOBODY, POST sets the body, and GET uses curl's
// default.
enum { mGet, mPost, mHead };

// Global init must not race with other threads or run after handles exist, so it runs once per
// process, before the first easy handle.
void GlobalInit() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}
}  // namespace

TXHttpClient::TXHttpClient() {
  GlobalInit();
  // May be null; Perform then answers errNetwork without sending anything.
  FCurl = curl_easy_init();
}

TXHttpClient::~TXHttpClient() {
  if (FCurl) curl_easy_cleanup(static_cast<CURL*>(FCurl));
}

// Any return other than n makes curl stop the transfer with a write error; the flags tell Perform
// why. With MaxMemoryBytes of 8388608 and 8388600 bytes held, a 16-byte chunk is refused. When the
// sink is neither memory nor a file, the bytes are counted and dropped.
size_t TXHttpClient::WriteBody(char* data, size_t size, size_t count, void* self) {
  auto* c = static_cast<TXHttpClient*>(self);
  const size_t n = size * count;
  if (c->FSink.Memory) {
    if (c->FSink.Memory->size() + n > c->Options.MaxMemoryBytes) {
      c->FTooLarge = true;
      return 0;
    }
    c->FSink.Memory->append(data, n);
  } else if (c->FSink.Fd >= 0) {
    if (c->FWritten + static_cast<int64_t>(n) > c->Options.MaxFileBytes) {
      c->FTooLarge = true;
      return 0;
    }
    // Loops over partial writes and retries on EINTR; a write of 0 bytes counts as a failure, so
    // the loop cannot spin.
    for (size_t done = 0; done < n;) {
      ssize_t w = ::write(c->FSink.Fd, data + done, n - done);
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) {
        c->FWriteFailed = true;
        return 0;
      }
      done += static_cast<size_t>(w);
    }
  }
  c->FWritten += static_cast<int64_t>(n);
  return n;
}

// A nonzero return aborts the transfer with CURLE_ABORTED_BY_CALLBACK; FStalled and FCancelled
// record which check fired. Memory answers are held to DeadlineSeconds from the start of the
// request. File downloads are checked per window: with a 60-second window and 1024 bytes a second,
// fewer than 61440 new bytes in a window ends the request.
int TXHttpClient::Progress(void* self, int64_t dlTotal, int64_t dlNow, int64_t, int64_t) {
  auto* c = static_cast<TXHttpClient*>(self);
  // The read time-out: no new byte for that long ends the request (curl calls this at least once
  // a second, also while nothing arrives).
  const uint64_t now = XPlatform::GetTickCount64();
  if (dlNow != c->FLastDone) {
    c->FLastDone = dlNow;
    c->FLastMoveTick = now;
  } else if (now - c->FLastMoveTick > static_cast<uint64_t>(c->Options.ReadTimeoutSeconds) * 1000) {
    c->FStalled = true;
    c->FStallReason = "no data for " + std::to_string(c->Options.ReadTimeoutSeconds) + " s";
    return 1;
  }
  // A trickle keeps no job alive: answers have a deadline, downloads a minimum rate.
  if (c->FSink.Memory) {
    if (now - c->FStartTick > static_cast<uint64_t>(c->Options.DeadlineSeconds) * 1000) {
      c->FStalled = true;
      c->FStallReason = "no complete answer within " + std::to_string(c->Options.DeadlineSeconds) + " s";
      return 1;
    }
  } else if (now - c->FWindowTick >= static_cast<uint64_t>(c->Options.RateWindowSeconds) * 1000) {
    if (dlNow - c->FWindowDone < c->Options.MinBytesPerSecond * c->Options.RateWindowSeconds) {
      c->FStalled = true;
      c->FStallReason = "slower than " + std::to_string(c->Options.MinBytesPerSecond) + " bytes a second";
      return 1;
    }
    c->FWindowTick = now;
    c->FWindowDone = dlNow;
  }
  // A total of 0 or less (not yet known) is passed on as -1.
  if (c->OnProgress && !c->OnProgress(dlNow, dlTotal > 0 ? dlTotal : -1)) {
    c->FCancelled = true;
    return 1;
  }
  return 0;
}

// Fields are joined with "&". "q=a b" becomes "q=a%20b". A line without "=" sends only its escaped
// name, so "x=1" and "y" give "x=1&y". A value that fails to escape is sent empty.
std::string TXHttpClient::FormBody(const std::vector<std::string>& fields) {
  CURL* curl = static_cast<CURL*>(FCurl);
  auto escape = [curl](const std::string& s) {
    char* e = curl_easy_escape(curl, s.data(), static_cast<int>(s.size()));
    std::string r = e ? e : "";
    curl_free(e);
    return r;
  };
  std::string body;
  for (const std::string& line : fields) {
    const size_t eq = line.find('=');
    if (!body.empty()) body += '&';
    body += escape(line.substr(0, eq));
    if (eq != std::string::npos) body += '=' + escape(line.substr(eq + 1));
  }
  return body;
}

uint32_t TXHttpClient::Perform(const std::string& url, int method, const std::string* body, TXHttpSink sink) {
  CURL* curl = static_cast<CURL*>(FCurl);
  // All per-request state is reset before the early returns, so the Last* getters always describe
  // this call.
  FSink = sink;
  FWritten = 0;
  FTooLarge = FWriteFailed = FCancelled = FStalled = false;
  FLastDone = FWindowDone = 0;
  FLastMoveTick = FStartTick = FWindowTick = XPlatform::GetTickCount64();
  FStallReason.clear();
  FStatus = 0;
  FCurlCode = 0;
  FErrorText.clear();
  if (!curl) {
    FErrorText = "no HTTP client";
    return XCore::errNetwork;
  }
  if (!SecureAddress(url)) {
    FErrorText = url;
    return errNetNotSecure;
  }
  char errorBuffer[CURL_ERROR_SIZE] = {};
  // Clears every option of the previous request, such as NOBODY from a HEAD, before this one is
  // set up.
  curl_easy_reset(curl);
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, errorBuffer);
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
  // A redirect never leaves HTTPS; a local mirror on the loopback address may stay on plain HTTP.
  const bool tls = strncasecmp(url.c_str(), "https://", 8) == 0;
  curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, tls ? "https" : "http,https");
  curl_easy_setopt(curl, CURLOPT_PREREQFUNCTION, LoopbackOnlyForPlainHttp);
  // The handle itself is the callback's data, so the callback can read the effective URL of each
  // hop.
  curl_easy_setopt(curl, CURLOPT_PREREQDATA, curl);
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, FollowRedirects ? 1L : 0L);
  curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 5L);
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, static_cast<long>(Options.ConnectTimeoutSeconds));
  // Less than 1 byte a second for ReadTimeoutSeconds makes curl time out on its own, which also
  // covers the wait for the first byte; that ends as errNetwork with curl's text.
  curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, static_cast<long>(Options.ReadTimeoutSeconds));
  curl_easy_setopt(curl, CURLOPT_REFERER, Options.Referer.c_str());
  curl_easy_setopt(curl, CURLOPT_USERAGENT, Options.UserAgent.c_str());
  // No proxy unless the settings give one: the environment's proxy variables are not used.
  if (Proxy.Enabled && !Proxy.Server.empty()) {
    curl_easy_setopt(curl, CURLOPT_PROXY, Proxy.Server.c_str());
    if (Proxy.Port > 0) curl_easy_setopt(curl, CURLOPT_PROXYPORT, static_cast<long>(Proxy.Port));
    if (!Proxy.User.empty()) {
      curl_easy_setopt(curl, CURLOPT_PROXYUSERNAME, Proxy.User.c_str());
      curl_easy_setopt(curl, CURLOPT_PROXYPASSWORD, Proxy.Password.c_str());
    }
  } else {
    // An empty proxy string makes curl ignore the proxy environment variables.
    curl_easy_setopt(curl, CURLOPT_PROXY, "");
  }
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &TXHttpClient::WriteBody);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, this);
  curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, &TXHttpClient::Progress);
  curl_easy_setopt(curl, CURLOPT_XFERINFODATA, this);
  // MAXFILESIZE lets curl refuse an answer whose announced size is too large before it arrives;
  // WriteBody enforces the same cap while the body streams in.
  const int64_t cap = sink.Memory ? static_cast<int64_t>(Options.MaxMemoryBytes) : Options.MaxFileBytes;
  if (method != mHead) curl_easy_setopt(curl, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(cap));
  if (method == mHead) {
    curl_easy_setopt(curl, CURLOPT_NOBODY, 1L);
  } else if (method == mPost) {
    // The size is set before COPYPOSTFIELDS so curl copies exactly that many bytes; the copy means
    // body need not outlive this call. body must be non-null for POST.
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body->size()));
    curl_easy_setopt(curl, CURLOPT_COPYPOSTFIELDS, body->c_str());
  }

  const CURLcode rc = curl_easy_perform(curl);
  FCurlCode = rc;
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &FStatus);
  FErrorText = errorBuffer[0] ? errorBuffer : curl_easy_strerror(rc);
  // A stall also aborts through the callback, so it is checked before cancellation, or it would be
  // reported as cancelled. A write failure surfaces as a curl write error, so the flags are
  // checked before the generic rc test.
  if (FStalled) {
    FErrorText = FStallReason;
    return XCore::errNetwork;
  }
  if (FCancelled || rc == CURLE_ABORTED_BY_CALLBACK) return XCore::errCancelled;
  if (FTooLarge || rc == CURLE_FILESIZE_EXCEEDED) {
    FErrorText = "the answer is larger than allowed";
    return XCore::errReadFailed;
  }
  if (FWriteFailed) return errNetFileWrite;
  if (rc != CURLE_OK) return XCore::errNetwork;
  // Without FollowRedirects, a 301 or 302 ends here as an error.
  if (FStatus < 200 || FStatus > 299) {
    FErrorText = "HTTP status " + std::to_string(FStatus);
    return XCore::errNetwork;
  }
  return XCore::errNone;
}

// A host comes back from the URL API in brackets when it is IPv6, hence "[::1]". A URL that does
// not parse, including a relative one without a scheme, gives false.
bool TXHttpClient::SecureAddress(const std::string& url) {
  // Read by curl's own parser, so that what is checked is what is asked ("http://127.0.0.1:1@host"
  // is host).
  CURLU* u = curl_url();
  if (!u) return false;
  char *scheme = nullptr, *host = nullptr;
  bool ok = false;
  if (curl_url_set(u, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK &&
      curl_url_get(u, CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK &&
      curl_url_get(u, CURLUPART_HOST, &host, 0) == CURLUE_OK) {
    const std::string sc = scheme, h = host;
    // Plain HTTP only to this machine's loopback address (a local mirror), never through a name.
    ok = sc == "https" || (sc == "http" && (h == "127.0.0.1" || h == "[::1]"));
  }
  curl_free(scheme);
  curl_free(host);
  curl_url_cleanup(u);
  return ok;
}

uint32_t TXHttpClient::Head(const std::string& url, int64_t& contentLength) {
  contentLength = -1;
  std::string none;
  // A memory sink is given so that any body bytes curl passes go to a throwaway string rather than
  // nowhere.
  uint32_t r = Perform(url, mHead, nullptr, TXHttpSink{&none, -1});
  if (r == XCore::errNone) {
    curl_off_t len = -1;
    // contentLength stays -1 on error or when the server announces no length.
    if (curl_easy_getinfo(static_cast<CURL*>(FCurl), CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &len) == CURLE_OK && len >= 0)
      contentLength = len;
  }
  return r;
}

uint32_t TXHttpClient::Get(const std::string& url, TXHttpSink sink) { return Perform(url, mGet, nullptr, sink); }

uint32_t TXHttpClient::Post(const std::string& url, const std::vector<std::string>& fields, TXHttpSink sink) {
  const std::string body = FormBody(fields);
  return Perform(url, mPost, &body, sink);
}

}  // namespace XNet
