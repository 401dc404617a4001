// What a network job works on: the server list, the files to fetch, and the job's data filer
// (servers, request parameters, script path, the filer that reads the answer and the
// collection it fills, the files, flags).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "core/components.h"
#include "net/http_client.h"

namespace XCore {
class TXFiler;
}

namespace XNet {

// A server of the maker. Published: Domain. A domain is requested as "https://www." + domain;
// one written with its scheme ("http://127.0.0.1:8080") is taken as it is.
class TXServerItem : public XCore::TXCollectionItem {
  X_CLASS(TXServerItem, XCore::TXCollectionItem)
  using XCore::TXCollectionItem::TXCollectionItem;
  std::string Domain;
  std::string Address() const { return AddressOf(Domain); }
  static std::string AddressOf(const std::string& domain);
  std::string GetDisplayName() const override { return Domain; }
  bool AssignFrom(XCore::TXPersistent* source) override;
};

class TXServerCollection : public XCore::TXCollection {
  X_CLASS(TXServerCollection, XCore::TXCollection)
  TXServerCollection() : XCore::TXCollection(TXServerItem::StaticClass()) {}
  TXServerItem* Server(int i) const { return ItemAs<TXServerItem>(i); }
  void AddDomain(const std::string& domain);
  std::vector<std::string> Domains() const;
};

// One file to fetch. Size is -1 until known.
class TXNetFileItem : public XCore::TXCollectionItem {
  X_CLASS(TXNetFileItem, XCore::TXCollectionItem)
  using XCore::TXCollectionItem::TXCollectionItem;
  std::string Address;
  std::string FileName;  // the target on disk; empty for a download into memory
  std::vector<std::string> Params;  // POST form lines "name=value"
  bool HasParams = false;
  std::string Data;  // an in-memory download
  int64_t Size = -1;
  bool Offer = false;       // offer the file for opening when done
  bool Downloaded = false;
};

class TXNetFileCollection : public XCore::TXCollection {
  X_CLASS(TXNetFileCollection, XCore::TXCollection)
  TXNetFileCollection() : XCore::TXCollection(TXNetFileItem::StaticClass()) {}
  TXNetFileItem* File(int i) const { return ItemAs<TXNetFileItem>(i); }
};

// The program's own entry. Published: GroupID, AppID, Version, Path.
class TXAppInfoItem : public XCore::TXCollectionItem {
  X_CLASS(TXAppInfoItem, XCore::TXCollectionItem)
  using XCore::TXCollectionItem::TXCollectionItem;
  std::string GroupID, AppID, Version, Path;
};
// The running program's entry: filled by XFillAppInfo at start-up.
TXAppInfoItem& XAppInfo();
// Fills it: the program's file and version, and the identity the product module set.
void XFillAppInfo();

// Status byte shared by a job's files.
enum : uint8_t { nsSizesKnown = 1, nsOneFile = 2, nsSeveralFiles = 3 };
// Job flags.
enum : uint32_t {
  njInMemory = 1u << 0,      // into the items' memory instead of files
  njScript = 1u << 1,        // a script job over the server list
  njCheckFirst = 1u << 2,    // run the check request first
  njDownloadListed = 1u << 3,  // download the files the answer lists
};

class TXInternetDataFiler : public XCore::TXComponent {
  X_CLASS(TXInternetDataFiler, XCore::TXComponent)
  explicit TXInternetDataFiler(XCore::TXComponent* owner = nullptr);
  ~TXInternetDataFiler() override;

  TXServerCollection* Servers() const { return FServers; }
  TXServerCollection* NewServers() const { return FNewServers; }  // replaces Servers at the start when not empty
  TXNetFileCollection* Files() const { return FFiles; }

  std::vector<std::string> ServerListParams, CheckParams, MainParams;
  std::string ScriptPath;
  std::string ServerListScriptPath;
  std::vector<std::string> BuiltInServers;  // asked first when the server list is refreshed
  double LastUpdate = 0;
  XCore::TXFiler* AnswerFiler = nullptr;        // not owned; reads the answer's payload
  XCore::TXPersistent* AnswerCollection = nullptr;  // not owned; what the filer fills
  uint8_t Status = 0;
  uint32_t JobFlags = 0;
  TXHttpOptions HttpOptions;
  // The first server once: no second round over a refreshed server list (a question the user
  // waits on, such as the update check).
  bool OneAttempt = false;
  TXHttpProxy Proxy;
  // With njDownloadListed: fills Files from the answer; runs on the UI thread while the job's
  // thread waits.
  std::function<void(TXInternetDataFiler&)> OnListFiles;

private:
  TXServerCollection* FServers;
  TXServerCollection* FNewServers;
  TXNetFileCollection* FFiles;
};

}  // namespace XNet
