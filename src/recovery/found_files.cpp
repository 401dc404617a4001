#include "recovery/found_files.h"
#include "core/publishing.h"

#include <algorithm>
#include <strings.h>
#include <utility>

#include "core/text_helpers.h"
#include "io/card_sources.h"
#include "recovery/exfat_recovery.h"
#include "recovery/fat_recovery.h"

namespace XDR {

using XCore::TXPersistent;

// --- split items ------------------------------------------------------------------------------

bool TXSplitItem::AssignFrom(TXPersistent* source) {
  auto* s = dynamic_cast<TXSplitItem*>(source);
  if (!s) return false;
  TXBlocks copy;
  for (const XCore::TXBlock& b : s->Blocks) copy.Add(b);
  copy.Recount();
  Blocks = std::move(copy);
  return true;
}

int TXSplitCollection::IndexOfBlocks(const TXBlocks& blocks) const {
  for (int i = 0; i < Count(); ++i)
    if (FComparer.Compare(ItemAs<TXSplitItem>(i)->Blocks, blocks) == 0) return i;
  return -1;
}

X_REGISTER_CLASS(TXSplitItem)
X_REGISTER_CLASS(TXSplitCollection)

// --- found files ------------------------------------------------------------------------------

TXDRFileItem::TXDRFileItem(XCore::TXCollection* collection)
    : TXSplitItem(collection), Thumbnail(XCore::XCreate<XCore::TXImageObject>()) {}

TXDRFileItem::~TXDRFileItem() { XCore::XFree(Thumbnail); }

void TXDRFileItem::TakeLongName(const std::string& longName) {
  LongName = longName;
  FileName = longName;
  const size_t dot = longName.rfind('.');
  Extension = dot == std::string::npos || dot == 0 ? "." : longName.substr(dot);
}

bool TXDRFileItem::AssignFrom(TXPersistent* source) {
  auto* s = dynamic_cast<TXDRFileItem*>(source);
  if (!s) return TXSplitItem::AssignFrom(source);
  Checked = s->Checked;
  Incomplete = s->Incomplete;
  FileName = s->FileName;
  LongName = s->LongName;
  ShortName = s->ShortName;
  Extension = s->Extension;
  Created = s->Created;
  Modified = s->Modified;
  Accessed = s->Accessed;
  DateTaken = s->DateTaken;
  Status = s->Status;
  LargeIconIndex = s->LargeIconIndex;
  SmallIconIndex = s->SmallIconIndex;
  Dimensions = s->Dimensions;
  Thumbnail->Assign(s->Thumbnail);
  return TXSplitItem::AssignFrom(source);
}

X_REGISTER_CLASS(TXDRFileItem)

bool TXDRFileCollection::AnyChecked() const {
  for (int i = 0; i < Count(); ++i)
    if (Item(i)->Checked) return true;
  return false;
}

int64_t TXDRFileCollection::CheckedSize() const {
  int64_t total = 0;
  for (int i = 0; i < Count(); ++i)
    if (Item(i)->Checked) total += Item(i)->GetSize();
  return total;
}

X_REGISTER_CLASS(TXDRFileCollection)

// --- file types -------------------------------------------------------------------------------

const std::vector<std::string>& TXDRFileTypes::Extensions() {
  static const std::vector<std::string> kExtensions = {
      // pictures
      ".jpg", ".arw", ".cr2", ".dng", ".nef", ".orf", ".pef", ".raf", ".raw", ".tif", ".3fr", ".ari", ".bay",
      ".bmp", ".cap", ".crw", ".dcr", ".dcs", ".drf", ".eip", ".erf", ".fff", ".gif", ".iiq", ".jp2", ".jps",
      ".k25", ".kdc", ".mef", ".mos", ".mpo", ".mrw", ".nrw", ".pcd", ".png", ".pns", ".psd", ".ptx", ".pxn",
      ".r3d", ".rw1", ".rw2", ".rwz", ".srf", ".sr2", ".x3f",
      // video
      ".avi", ".mov", ".mp4", ".mpg", ".3g2", ".3gp", ".cam", ".flv", ".m1v", ".m2t", ".m2v", ".m4v", ".mpe",
      ".mts", ".rm", ".qt", ".wmv",
      // audio
      ".mp3", ".wma", ".aif", ".amr", ".m4a", ".m4b", ".mid", ".mp2", ".ra", ".wav"};
  return kExtensions;
}

std::string TXDRFileTypes::PropertyName(int i) {
  static const char* const kGroupNames[kGroups] = {"Images", "Video", "Audio"};
  if (i < kGroups) return kGroupNames[i];
  return "_" + Extensions()[size_t(i - kGroups)].substr(1);
}

std::string TXDRFileTypes::TableExtension(const std::string& extension) {
  static const std::pair<const char*, const char*> kAliases[] = {
      {".jpeg", ".jpg"}, {".jpe", ".jpg"}, {".jfif", ".jpg"}, {".tiff", ".tif"}, {".mpeg", ".mpg"},
      {".m2ts", ".mts"}, {".aiff", ".aif"}, {".aifc", ".aif"}, {".midi", ".mid"}, {".3gpp", ".3gp"},
      {".3gpp2", ".3g2"},
  };
  std::string e = XCore::XLowerCase(extension);
  for (auto [alias, table] : kAliases)
    if (e == alias) return table;
  return e;
}

bool TXDRFileTypes::Enabled(const std::string& extension) const {
  const auto& ext = Extensions();
  for (size_t i = 0; i < ext.size(); ++i)
    if (strcasecmp(ext[i].c_str(), extension.c_str()) == 0) return FValues[kGroups + i];
  return false;
}

void TXDRFileTypes::SetEnabled(const std::string& extension, bool v) {
  const auto& ext = Extensions();
  for (size_t i = 0; i < ext.size(); ++i)
    if (strcasecmp(ext[i].c_str(), extension.c_str()) == 0) FValues[kGroups + i] = v;
}

void TXDRFileTypes::SetAll() { std::fill(std::begin(FValues), std::end(FValues), true); }

bool TXDRFileTypes::AssignFrom(TXPersistent* source) {
  auto* s = dynamic_cast<TXDRFileTypes*>(source);
  if (!s) return false;
  std::copy(std::begin(s->FValues), std::end(s->FValues), std::begin(FValues));
  return true;
}

const std::vector<std::string>& TXDRFileTypes::GetEnabledExtensions() {
  FEnabled.clear();
  const auto& ext = Extensions();
  const int groupEnd[kGroups] = {kImages, kImages + kVideo, kImages + kVideo + kAudio};
  int first = 0;
  for (int g = 0; g < kGroups; ++g) {
    if (FValues[g])
      for (int i = first; i < groupEnd[g]; ++i)
        if (FValues[kGroups + i]) XAddSorted(FEnabled, ext[size_t(i)]);
    first = groupEnd[g];
  }
  return FEnabled;
}

namespace {
template <int... I>
void PublishFileTypes(XCore::TXPublisher<TXDRFileTypes>& p, std::integer_sequence<int, I...>) {
  static const std::vector<std::string> names = [] {
    std::vector<std::string> n;
    for (int i = 0; i < TXDRFileTypes::kCount; ++i) n.push_back(TXDRFileTypes::PropertyName(i));
    return n;
  }();
  (p.Prop(names[I].c_str(), &TXDRFileTypes::GetAt<I>, &TXDRFileTypes::SetAt<I>).Default(true), ...);
}
}  // namespace

X_PUBLISHED(TXDRFileTypes) { PublishFileTypes(p, std::make_integer_sequence<int, TXDRFileTypes::kCount>{}); }

// --- work data and aspects ------------------------------------------------------------------

TXDRData::TXDRData()
    : FImageIO(std::make_unique<XCore::TXFileDiskIO>()),
      FDriveIO(std::make_unique<XCore::TXDiskIO>()),
      FDisk(std::make_unique<TXDRDisk>()),
      FExFatDisk(std::make_unique<TXDRExFatDisk>()) {}

TXDRData::~TXDRData() = default;

void TXDRData::Clear() {
  CurrentIO = nullptr;
  if (FImageIO) FImageIO->Close();
  if (FDriveIO) FDriveIO->Close();
  if (FDisk) FDisk->Clear();
  if (FExFatDisk) FExFatDisk->Clear();
}

X_REGISTER_CLASS(TXDRData)

TXDRFoundFileAspect::TXDRFoundFileAspect() : Item(XCore::XCreate<TXDRFileItem>()) {}
TXDRFoundFileAspect::~TXDRFoundFileAspect() { XCore::XFree(Item); }

X_REGISTER_CLASS(TXDRFoundFileAspect)
X_REGISTER_CLASS(TXDRAddFileAspect)
X_REGISTER_CLASS(TXDRDialogInitPageDataPreviewAspect)
X_REGISTER_CLASS(TXDRAction)
X_REGISTER_CLASS(TXDRActionDeepScan)
X_REGISTER_CLASS(TXDRActionRestoreFiles)

// --- sorted text lists ------------------------------------------------------------------------

namespace {
bool TextLess(const std::string& a, const std::string& b) { return strcasecmp(a.c_str(), b.c_str()) < 0; }
}  // namespace

void XAddSorted(std::vector<std::string>& list, const std::string& text) {
  auto it = std::lower_bound(list.begin(), list.end(), text, TextLess);
  if (it != list.end() && strcasecmp(it->c_str(), text.c_str()) == 0) return;
  list.insert(it, text);
}

bool XContainsText(const std::vector<std::string>& sortedList, const std::string& text) {
  auto it = std::lower_bound(sortedList.begin(), sortedList.end(), text, TextLess);
  return it != sortedList.end() && strcasecmp(it->c_str(), text.c_str()) == 0;
}

}  // namespace XDR
