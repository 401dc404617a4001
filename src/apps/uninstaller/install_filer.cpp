/*
 * Reads and writes install log files through the container filer. TXInstallFilerGroup ties the
 * data items to live streams: the banner image's stream for item 0 and each file item's byte
 * stream for "Data". Before any object is built, TXInstallFiler::DoLoad runs CheckContainer, which
 * records the first reason for refusal in FRefusal. LoadInstallLog and SaveInstallLog wrap the
 * filer and return a one-line reason when they fail.
 */
#include "apps/uninstaller/install_filer.h"
#include "apps/uninstaller/refusal_texts.h"

#include <fcntl.h>

#include "apps/uninstaller/installing_items.h"
#include "apps/uninstaller/safe_files.h"
#include "core/error_records.h"
#include "formats/compression.h"
#include "formats/object_text.h"
#include "formats/container.h"

namespace XInstall {

using XCore::TXDataIndex;
using XCore::TXDataIndexItem;

// The group works on the log's item collection and files objects as form text.
TXInstallFilerGroup::TXInstallFilerGroup(XCore::TXFiler* filer, TXCustomUI* log)
    : TXRStreamFilerGroup(filer, "Data", log, log->Items()), FLog(log) {
  TextForm = XCore::TXTextForm::FormText;
}

// Marking the entry as requested with a target stream makes the reader put its bytes straight into
// the design's banner image; without the entry, the image is left as it was.
bool TXInstallFilerGroup::BeforeReadObjectIndex(TXDataIndex& index) {
  if (TXDataIndexItem* d = index.Find("TopImage")) {
    d->Requested = true;
    d->Stream = &FLog->Design()->TopImage()->DataStream();
  }
  return true;
}

bool TXInstallFilerGroup::BeforeWriteObjectIndex(TXDataIndex& index) {
  index.AddStream("TopImage", &FLog->Design()->TopImage()->DataStream())->EntryKind = ekTopImage;
  return true;
}

// Only file items carry bytes; any other item, or a missing "Data" entry, is left alone.
bool TXInstallFilerGroup::BeforeReadItemIndex(TXPersistent* item, TXDataIndex& index) {
  auto* f = dynamic_cast<TXUIFileItem*>(item);
  if (TXDataIndexItem* d = index.Find("Data"); d && f) {
    d->Requested = true;
    d->Stream = &f->Data()->DataStream();
  }
  return true;
}

bool TXInstallFilerGroup::BeforeWriteItemIndex(TXPersistent* item, TXDataIndex& index) {
  if (auto* f = dynamic_cast<TXUIFileItem*>(item)) index.AddStream("Data", &f->Data()->DataStream());
  return true;
}

// Every container this filer opens caps a single inflated entry at kMaxLogEntry.
TXInstallFiler::TXInstallFiler() {
  ContainerClass = [] {
    auto c = std::make_unique<XCore::TXQStream>();
    c->MaxInflatedSize = kMaxLogEntry;
    return std::unique_ptr<XCore::TXRStream>(std::move(c));
  };
}

// Only the undo object gets a group; other objects are filed without one.
void TXInstallFiler::AddGroupsFor(TXPersistent* object, int) {
  if (auto* log = dynamic_cast<TXCustomUI*>(object)) AddGroup<TXInstallFilerGroup>(log);
}

namespace {

// The class an object entry names; empty when it cannot be read, and too large when its text is.
std::string EntryClass(XCore::TXRStream& c, XCore::TXRHeaderObject* item, int entry, bool& tooLarge) {
  // An entry index past the item's count yields "". Text over kMaxObjectText also yields "" and
  // sets tooLarge, so its class name is never parsed.
  tooLarge = false;
  if (entry >= item->EntryCount()) return {};
  XCore::TXStringStream s;
  if (!c.ReadEntry(item, entry, nullptr, s)) return {};
  tooLarge = s.Bytes().size() > kMaxObjectText;
  return tooLarge ? std::string() : XCore::SerializedClassName(s.DataString());
}

bool IsLogItemClass(const XCore::TXClass* cls) {
  for (const XCore::TXClass* c : InstallItemClasses())
    if (c == cls) return true;
  return false;
}

}  // namespace

// The checks run in this order: the header identity, the "Data" group, the item count, the class
// of item 0, then the class of every later item. Only entry texts are read here, never whole
// objects.
bool TXInstallFiler::CheckContainer(XCore::TStream& stream) {
  auto c = ContainerClass();
  c->OnCheckHeader = [this](XCore::TXRStream& s, bool& accept) { accept = AcceptIdentity(s); };
  if (!c->OpenStream(XCore::xomRead, &stream, false, nullptr, BaseOffset)) {
    FRefusal = XRefusal("ymrnotalogcn");
    return false;
  }
  XCore::TXRGroupObject* g = c->SelectGroup("Data");
  if (!g || g->Items.empty()) {
    FRefusal = XRefusal("ymrnoinstdat");
    return false;
  }
  // Item 0 is the undo object, so 20001 items (20000 log items) pass, while 20002 are refused and
  // the reason reports 20001.
  if (g->Items.size() > static_cast<size_t>(kMaxLogItems) + 1) {
    FRefusal = XRefusal("ymrtoomanyit", {std::to_string(g->Items.size() - 1), std::to_string(kMaxLogItems)});
    return false;
  }
  bool tooLarge = false;
  // The class of item 0 is read from entry 0, and every later item's class from entry 1.
  const std::string top = EntryClass(*c, g->Items[0].get(), 0, tooLarge);
  const XCore::TXClass* topClass = XCore::FindClass(top);
  // The size is tested first, so an oversized text gets its own reason instead of "unknown class".
  if (tooLarge) {
    FRefusal = XRefusal("ymrfirstlarg");
    return false;
  }
  if (!topClass || !topClass->InheritsFrom(TXCustomUI::StaticClass())) {
    FRefusal = top.empty() ? XRefusal("ymrfirstunrd") : XRefusal("ymrfirstclas", {top});
    return false;
  }
  for (size_t i = 1; i < g->Items.size(); ++i) {
    const std::string name = EntryClass(*c, g->Items[i].get(), 1, tooLarge);
    const XCore::TXClass* cls = XCore::FindClass(name);
    if (tooLarge) {
      FRefusal = XRefusal("ymritemlarge", {std::to_string(i)});
      return false;
    }
    if (!cls || !IsLogItemClass(cls)) {
      FRefusal = name.empty() ? XRefusal("ymritemunrdb", {std::to_string(i)})
                             : XRefusal("ymritemclass", {std::to_string(i), name});
      return false;
    }
  }
  return true;
}

// Clearing first means Refusal() describes only this load; the base loader runs only when every
// check has passed.
bool TXInstallFiler::DoLoad(XCore::TStream& stream, XCore::IXWorker* worker) {
  FRefusal.clear();
  if (!CheckContainer(stream)) return false;
  return TXRStreamFiler::DoLoad(stream, worker);
}

// The classes are registered first so that FindClass can resolve the names in the log. The reason
// comes from the refusal if there is one, then the system error text, then a generic text. The log
// is cleared so that a partly read file leaves nothing behind.
bool LoadInstallLog(TXCustomUI& log, const std::string& fileName, std::string& why) {
  RegisterInstallClasses();
  TXInstallFiler filer;
  filer.SetupFor(&log);
  if (filer.LoadFromFile(fileName)) return true;
  why = !filer.Refusal().empty() ? filer.Refusal() : XCore::XErrorText();
  if (why.empty()) why = XRefusal("ymrlogunread");
  log.Clear();
  return false;
}

// The whole log is built in memory first, so a failed save touches no file.
bool SaveInstallLog(TXCustomUI& log, const std::string& fileName, std::string& why) {
  RegisterInstallClasses();
  TXInstallFiler filer;
  filer.SetupFor(&log);
  XPlatform::TMemoryStream m;
  if (!filer.SaveToStream(m)) {
    why = XRefusal("ymrlogunwrit");
    return false;
  }
  std::vector<std::string> names;
  // The last clean name is the file's own name. It is written relative to the opened parent
  // folder.
  if (!SplitCleanPath(fileName, names) || names.empty()) {
    why = XRefusal("ymrnotabspth", {fileName});
    return false;
  }
  TXFd dir(open(ParentPath(fileName).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  const auto& b = m.Bytes();
  if (!dir.Valid() || !WriteFileAt(dir.Get(), names.back(), std::string(b.begin(), b.end()), false)) {
    why = XRefusal("ymrcantcreat", {fileName});
    return false;
  }
  return true;
}

}  // namespace XInstall
