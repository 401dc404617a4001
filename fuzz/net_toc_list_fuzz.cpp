// The news list of a script answer: "toc" tag text whose entries hold containers, then what the
// news dialog does with them (update filter, order and groups).
#include <QCoreApplication>
#include <cstddef>
#include <cstdint>
#include <string>

#include "net/news_entries.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1 << 20)) return 0;
  XNet::TXTocCollection* entries = XCore::XCreate<XNet::TXTocCollection>();
  {
    XNet::TXTocItemTagFiler filer;
    filer.AddGroup("toc", nullptr, entries);
    filer.LoadFromBytes(std::string(reinterpret_cast<const char*>(data), size));
  }
  if (entries->Count() > XNet::TXTocItemTagFiler::kMaxEntries) __builtin_trap();
  XNet::FilterUpdateEntry(*entries, XCore::TXAPVersion::Parse("4.0.0.1"));
  XNet::TXTocGroupCollection* groups = XCore::XCreate<XNet::TXTocGroupCollection>();
  XNet::BuildPanelGroups(*entries, *groups, true);
  XCore::XFree(groups);
  XCore::XFree(entries);
  return 0;
}
