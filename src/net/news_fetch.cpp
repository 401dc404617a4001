#include "net/news_fetch.h"

#include "net/net_settings.h"
#include "net/packed_names.h"
#include "net/request_params.h"

namespace XNet {

namespace {
constexpr int kTocTimeoutSeconds = 15;
}  // namespace

void TocServerListParams(std::vector<std::string>& lines) { TXPostParamsStringsWriter("toc").Write(lines); }

void TocMainParams(const TXTocRequest& request, std::vector<std::string>& lines) {
  TXPostParamsWriter w;
  w.Ids = request.ReleaseCode;
  w.Idw = request.Idw;
  w.Write(lines);
}

TXNetWrapper* StartTocFetch(TXNetEngine& engine, const TXTocRequest& request, TXTocFetched onFetched) {
  // The answer's filer and collection live as long as the job's callback.
  struct Answer {
    TXTocEntries Entries{XCore::XCreate<TXTocCollection>()};
    TXTocItemTagFiler Filer;
  };
  auto answer = std::make_shared<Answer>();
  answer->Filer.AddGroup("toc", nullptr, answer->Entries.get());

  const TXNetSettings& settings = XNetSettings();
  auto filer = engine.NewFiler();
  filer->JobFlags = njInMemory | njScript;
  for (const std::string& s : request.Servers.empty() ? settings.Servers() : request.Servers) filer->Servers()->AddDomain(s);
  // A list of our own (a mirror, a test server) is also where a new list is asked for.
  filer->BuiltInServers = settings.HasOwnServers() || !request.Servers.empty() ? filer->Servers()->Domains() : BuiltInServers();
  filer->ScriptPath = TocScriptPath();
  filer->ServerListScriptPath = ServerListScriptPath();
  TocServerListParams(filer->ServerListParams);
  TocMainParams(request, filer->MainParams);
  filer->AnswerFiler = &answer->Filer;
  filer->AnswerCollection = answer->Entries.get();
  // The user waits on this answer: one server, one try, 15 s to connect and 15 s of silence at most.
  filer->OneAttempt = true;
  filer->HttpOptions.ConnectTimeoutSeconds = kTocTimeoutSeconds;
  filer->HttpOptions.ReadTimeoutSeconds = settings.ReadTimeout > 0 ? settings.ReadTimeout : kTocTimeoutSeconds;
  return engine.Start(std::move(filer), "toc", request.DialogFlags, [answer, onFetched](TXNetWrapper* w) {
    TXTocEntries entries;
    if (w->ResultCode() == XCore::errNone) {
      entries.reset(XCore::XCreate<TXTocCollection>());
      entries->AssignFrom(answer->Entries.get());
    }
    if (onFetched) onFetched(w->ResultCode(), w->ResultText(), entries);
  });
}

}  // namespace XNet
