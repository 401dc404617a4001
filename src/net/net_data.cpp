/*
 * Registers the network data classes with the publishing system and implements the few members
 * that hold logic: building a server's address, copying a server, listing the domains, the
 * process-wide program entry, and the data filer's owned collections. The filer creates its three
 * collections in its constructor and frees them in its destructor. The pointers its accessors hand
 * out therefore live exactly as long as the filer does.
 */
#include "net/net_data.h"

#include <filesystem>

#include "core/application.h"
#include "core/publishing.h"
#include "net/request_params.h"

namespace XNet {

using namespace XCore;

X_PUBLISHED(TXServerItem) { p.Prop("Domain", &TXServerItem::Domain); }

std::string TXServerItem::AddressOf(const std::string& domain) {
  if (domain.find("://") != std::string::npos) return domain;
  return "https://www." + domain;
}

bool TXServerItem::AssignFrom(TXPersistent* source) {
  auto* s = dynamic_cast<TXServerItem*>(source);
  // Any other source type falls back to the base class's copy rule instead of failing here.
  if (!s) return TXCollectionItem::AssignFrom(source);
  Domain = s->Domain;
  return true;
}

X_REGISTER_CLASS(TXServerCollection)

void TXServerCollection::AddDomain(const std::string& domain) { AddAs<TXServerItem>()->Domain = domain; }

std::vector<std::string> TXServerCollection::Domains() const {
  std::vector<std::string> out;
  for (int i = 0; i < Count(); ++i) out.push_back(Server(i)->Domain);
  return out;
}

X_REGISTER_CLASS(TXNetFileItem)
X_REGISTER_CLASS(TXNetFileCollection)

X_PUBLISHED(TXAppInfoItem) {
  p.Prop("GroupID", &TXAppInfoItem::GroupID);
  p.Prop("AppID", &TXAppInfoItem::AppID);
  p.Prop("Version", &TXAppInfoItem::Version);
  p.Prop("Path", &TXAppInfoItem::Path);
}

TXAppInfoItem& XAppInfo() {
  // Kept to the end of the process: a job's thread may still read it while the program exits.
  static TXAppInfoItem* info = XCreate<TXAppInfoItem>();
  return *info;
}

void XFillAppInfo() {
  TXAppInfoItem& a = XAppInfo();
  std::error_code ec;
  // The error_code overload reports a failed read (no /proc, for instance) through ec instead of
  // throwing, and Path then stays empty.
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
  a.Path = ec ? std::string() : self.string();
  a.Version = TXAPVersion::Program().ToString();
  a.AppID = XNetIdentity().AppCode;
}

X_REGISTER_CLASS(TXInternetDataFiler)

TXInternetDataFiler::TXInternetDataFiler(TXComponent* owner)
    : TXComponent(owner),
      FServers(XCreate<TXServerCollection>()),
      FNewServers(XCreate<TXServerCollection>()),
      FFiles(XCreate<TXNetFileCollection>()) {}

TXInternetDataFiler::~TXInternetDataFiler() {
  XFree(FServers);
  XFree(FNewServers);
  XFree(FFiles);
}

}  // namespace XNet
