// Fetching the news: the "toc" script job over the server list, whose answer fills a new entry
// collection. The news dialog starts it and shows what it brings.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "net/net_engine.h"
#include "net/news_entries.h"

namespace XNet {

struct TXTocRequest {
  std::vector<std::string> Servers;  // empty: from the network settings
  std::string ReleaseCode;           // sent as "ids"
  std::string Idw;                   // sent as "idw" when given
  uint32_t DialogFlags = ndShow | ndCloseWhenDone;
};

// Runs on the UI thread when the job has ended: its code, the result text, and the entries
// (null unless the code is 0; the callee may take them over with std::move).
using TXTocFetched = std::function<void(uint32_t code, const std::string& text, TXTocEntries& entries)>;

// The request parameters: the server-list request's and the main request's.
void TocServerListParams(std::vector<std::string>& lines);
void TocMainParams(const TXTocRequest& request, std::vector<std::string>& lines);

TXNetWrapper* StartTocFetch(TXNetEngine& engine, const TXTocRequest& request, TXTocFetched onFetched);

}  // namespace XNet
