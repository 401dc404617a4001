/*
 * Implements the persistent objects of the recovery work: split items that hold a file's blocks,
 * found-file items with their names, dates and thumbnail, collections that answer for their
 * checked items, and the file-type switches. TXDRFileTypes keeps one boolean per switch, the three
 * group switches first and then one per extension of the file-type table in that table's order,
 * and publishes up to kMaxSwitches of them as properties named from the table. Copies go through
 * AssignFrom, which returns false when the source is of an unrelated class. Case-insensitive
 * sorted text lists hold the enabled extensions.
 */
#include "recovery/found_files.h"
#include "core/publishing.h"

#include <algorithm>
#include <strings.h>
#include <utility>

#include "core/text_helpers.h"
#include "io/card_sources.h"
#include "recovery/file_type_table.h"
#include "recovery/volume_scanner.h"

namespace XDR {

using XCore::TXPersistent;

// --- split items ------------------------------------------------------------------------------

bool TXSplitItem::AssignFrom(TXPersistent* source) {
  // dynamic_cast gives null for a source of another class, and false then tells the caller nothing
  // was copied.
  auto* s = dynamic_cast<TXSplitItem*>(source);
  if (!s) return false;
  // The blocks are added one by one into a fresh list, recounted once after the last Add, then
  // moved in, so the old Blocks are replaced as a whole rather than merged.
  TXBlocks copy;
  for (const XCore::TXBlock& b : s->Blocks) copy.Add(b);
  copy.Recount();
  Blocks = std::move(copy);
  return true;
}

// A linear search with FComparer: the first item whose blocks compare equal, or -1 when none does.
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

// Returns empty for an empty parent or when the path would pass kMaxCardFolderBytes. Slashes and
// NULs in name become underscores so the name stays one folder level: parent "/card", name "a/b"
// gives "/card/a_b".
std::string XCardSubfolder(const std::string& parent, const std::string& name) {
  if (parent.empty()) return {};
  std::string path = parent;
  if (path.back() != '/') path.push_back('/');
  for (char c : name) path.push_back(c == '/' || c == '\0' ? '_' : c);
  return path.size() > kMaxCardFolderBytes ? std::string() : path;
}

// Extension is the text from the last dot on, in the name's own case, or "." when there is no dot
// or the only dot leads: "IMG.JPG" gives ".JPG", ".hidden" gives ".".
void TXDRFileItem::TakeLongName(const std::string& longName) {
  LongName = longName;
  FileName = longName;
  const size_t dot = longName.rfind('.');
  Extension = dot == std::string::npos || dot == 0 ? "." : longName.substr(dot);
}

// A source that is only a split item copies its blocks alone; a file item copies each field, the
// thumbnail through its own Assign, and then the blocks through the base.
bool TXDRFileItem::AssignFrom(TXPersistent* source) {
  auto* s = dynamic_cast<TXDRFileItem*>(source);
  if (!s) return TXSplitItem::AssignFrom(source);
  Checked = s->Checked;
  Incomplete = s->Incomplete;
  StartRebuilt = s->StartRebuilt;
  PiecesJoined = s->PiecesJoined;
  FileName = s->FileName;
  LongName = s->LongName;
  ShortName = s->ShortName;
  Folder = s->Folder;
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

TXDRFileTypes::TXDRFileTypes() : FValues(size_t(Count()), true) {}

// Follows the table, so rows added later change Count for objects built after; an existing
// object's FValues keeps the size it was built with until SetAll or AssignFrom.
int TXDRFileTypes::Count() { return kGroups + int(FileTypeExtensions().size()); }

const std::vector<std::string>& TXDRFileTypes::Extensions() { return FileTypeExtensions(); }

int TXDRFileTypes::GroupOf(int extensionIndex) { return int(FileTypeGroupAt(extensionIndex)); }

// Indices below kGroups name a group; higher ones name an extension with its dot replaced by an
// underscore: ".jpg" as the first extension gives "_jpg" at index 3.
std::string TXDRFileTypes::PropertyName(int i) {
  static const char* const kGroupNames[kGroups] = {"Images", "Video", "Audio"};
  if (i < kGroups) return kGroupNames[i];
  return "_" + Extensions()[size_t(i - kGroups)].substr(1);
}

// Lower-cases, then maps spelling variants to the table's spelling: ".JPEG" gives ".jpg". An
// extension that is no alias comes back only lower-cased, whether or not the table has it.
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

// Matches without regard to case and reads false for an unknown extension. Only the extension's
// own switch is read, not its group's, unlike GetEnabledExtensions.
bool TXDRFileTypes::Enabled(const std::string& extension) const {
  const auto& ext = Extensions();
  for (size_t i = 0; i < ext.size(); ++i)
    if (strcasecmp(ext[i].c_str(), extension.c_str()) == 0) return Get(kGroups + int(i));
  return false;
}

void TXDRFileTypes::SetEnabled(const std::string& extension, bool v) {
  const auto& ext = Extensions();
  for (size_t i = 0; i < ext.size(); ++i)
    if (strcasecmp(ext[i].c_str(), extension.c_str()) == 0) Set(kGroups + int(i), v);
}

// Resizes to the current Count as well, with every switch on.
void TXDRFileTypes::SetAll() { FValues.assign(size_t(Count()), true); }

bool TXDRFileTypes::AssignFrom(TXPersistent* source) {
  auto* s = dynamic_cast<TXDRFileTypes*>(source);
  if (!s) return false;
  FValues = s->FValues;
  return true;
}

// An extension counts only when both its group switch and its own switch are on. FEnabled is
// rebuilt on each call, so the returned reference holds this call's result until the next call.
const std::vector<std::string>& TXDRFileTypes::GetEnabledExtensions() {
  FEnabled.clear();
  const auto& ext = Extensions();
  for (size_t i = 0; i < ext.size(); ++i)
    if (Get(GroupOf(int(i))) && Get(kGroups + int(i))) XAddSorted(FEnabled, ext[i]);
  return FEnabled;
}

namespace {
// Expands to one Prop call per index from 0 to kMaxSwitches - 1, since GetAt and SetAt take the
// index as a template argument; indices at or past the number of names publish nothing. The names
// are built once, on the first call, so rows added later never gain a property.
template <int... I>
void PublishFileTypes(XCore::TXPublisher<TXDRFileTypes>& p, std::integer_sequence<int, I...>) {
  static const std::vector<std::string> names = [] {
    std::vector<std::string> n;
    for (int i = 0; i < std::min(TXDRFileTypes::Count(), TXDRFileTypes::kMaxSwitches); ++i)
      n.push_back(TXDRFileTypes::PropertyName(i));
    return n;
  }();
  ((I < int(names.size()) ? (void)p.Prop(names[I].c_str(), &TXDRFileTypes::GetAt<I>, &TXDRFileTypes::SetAt<I>).Default(true)
                          : void()),
   ...);
}
}  // namespace

X_PUBLISHED(TXDRFileTypes) { PublishFileTypes(p, std::make_integer_sequence<int, TXDRFileTypes::kMaxSwitches>{}); }

// --- work data and aspects ------------------------------------------------------------------

TXDRData::TXDRData()
    : FImageIO(std::make_unique<XCore::TXFileDiskIO>()),
      FDriveIO(std::make_unique<XCore::TXDiskIO>()),
      FScanners(XCreateScanners()),
      FScanSettings(std::make_unique<TXDRScanSettings>()) {}

TXDRData::~TXDRData() = default;

// CurrentIO is set to null before both devices are closed, then every scanner is cleared; the
// objects themselves stay for reuse.
void TXDRData::Clear() {
  CurrentIO = nullptr;
  if (FImageIO) FImageIO->Close();
  if (FDriveIO) FDriveIO->Close();
  for (const auto& scanner : FScanners) scanner->Clear();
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

// Inserts at the lower_bound position of the case-insensitive order and skips text already present
// in any case: with {".jpg"}, adding ".JPG" finds the equal entry and returns.
void XAddSorted(std::vector<std::string>& list, const std::string& text) {
  auto it = std::lower_bound(list.begin(), list.end(), text, TextLess);
  if (it != list.end() && strcasecmp(it->c_str(), text.c_str()) == 0) return;
  list.insert(it, text);
}

// The binary search needs the list sorted in the same case-insensitive order, as XAddSorted keeps
// it.
bool XContainsText(const std::vector<std::string>& sortedList, const std::string& text) {
  auto it = std::lower_bound(sortedList.begin(), sortedList.end(), text, TextLess);
  return it != sortedList.end() && strcasecmp(it->c_str(), text.c_str()) == 0;
}

}  // namespace XDR
