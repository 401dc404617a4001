/*
 * Implements the news entry model: per-language texts, action controls, entries and groups. Each
 * is published for the object model and deep-copied by AssignFrom, which copies the contents of
 * owned TXLgStrings rather than pointers. TXTocItemTagFiler reads and writes a list as tag text,
 * wrapping each entry's own container bytes from TXTocItemFiler in a bin element. For the dialog,
 * FilterUpdateEntry drops an outdated update announcement. BuildPanelGroups then turns
 * group-defining entries into groups, sorts by date and splits the entries into panels.
 * DecodeEntryPicture and ParseDownloadArgs read an entry's picture and a download action's
 * arguments.
 */
#include "net/news_entries.h"

#include <QBuffer>
#include <QImageReader>
#include <algorithm>

#include "core/publishing.h"
#include "core/text_helpers.h"
#include "formats/tag_text_filer.h"
#include "lang/language_table.h"
#include "net/net_answer.h"

namespace XNet {

using namespace XCore;

// --- texts per language ---------------------------------------------------------------------

X_PUBLISHED(TXLgStringItem) {
  p.Prop("LgID", &TXLgStringItem::LgID).Default(0);
  p.Prop("Text", &TXLgStringItem::Text);
}

// Only another TXLgStringItem is copied field by field; any other source goes to the base, which
// decides whether it can be assigned.
bool TXLgStringItem::AssignFrom(TXPersistent* source) {
  auto* s = dynamic_cast<TXLgStringItem*>(source);
  if (!s) return TXCollectionItem::AssignFrom(source);
  LgID = s->LgID;
  Text = s->Text;
  return true;
}

X_REGISTER_CLASS(TXLgStrings)

void TXLgStrings::Set(uint32_t lgID, const std::string& text) {
  for (int i = 0; i < Count(); ++i)
    if (auto* it = ItemAs<TXLgStringItem>(i); it->LgID == lgID) {
      it->Text = text;
      return;
    }
  auto* it = AddAs<TXLgStringItem>();
  it->LgID = lgID;
  it->Text = text;
}

// One pass both looks for the exact language and remembers the first kDefaultLgID item. For items
// [7, 9, 12]: asking for 12 gives the third, and asking for 3 gives the second, the default one.
// For items [7, 12], asking for 3 gives the first.
std::string TXLgStrings::Text(uint32_t lgID) const {
  const TXLgStringItem* english = nullptr;
  for (int i = 0; i < Count(); ++i) {
    auto* it = ItemAs<TXLgStringItem>(i);
    if (it->LgID == lgID) return it->Text;
    if (it->LgID == XLumen::kDefaultLgID && !english) english = it;
  }
  if (english) return english->Text;
  return Count() > 0 ? ItemAs<TXLgStringItem>(0)->Text : std::string();
}

std::string TXLgStrings::Current() const {
  XLumen::TXLg* lg = XLumen::XLg();
  // A missing language object or a language ID of 0 falls back to kDefaultLgID, so Current never
  // asks Text for 0.
  const uint32_t id = lg && lg->LgID() ? lg->LgID() : XLumen::kDefaultLgID;
  return Text(id);
}

namespace {
void CopyStrings(TXLgStrings* to, TXLgStrings* from) { to->AssignFrom(from); }
}  // namespace

// --- actions -------------------------------------------------------------------------------------

X_PUBLISHED(TXTocActionItem) {
  p.Prop("Name", &TXTocActionItem::Name);
  p.Prop("Hit", &TXTocActionItem::Hit).Default(0);
  p.Prop("Cursor", &TXTocActionItem::Cursor).Default(0);
  p.Prop("Command", &TXTocActionItem::Command);
  p.Prop("Args", &TXTocActionItem::Args);
  p.Prop("ControlType", &TXTocActionItem::ControlType).Default(0);
  p.Prop("Log", &TXTocActionItem::Log).Default(false);
  p.Prop("Default", &TXTocActionItem::Default).Default(false);
  p.Prop("Caption", &TXTocActionItem::Caption);
  p.Prop("Argument", &TXTocActionItem::Argument);
  p.Prop("Hint", &TXTocActionItem::Hint);
  p.Prop("ActionData", &TXTocActionItem::ActionData);
}

// Each action owns its four text collections, created here and freed in the destructor. AssignFrom
// copies their items, never the pointers.
TXTocActionItem::TXTocActionItem(TXCollection* collection)
    : TXCollectionItem(collection),
      FCaption(XCreate<TXLgStrings>()),
      FArgument(XCreate<TXLgStrings>()),
      FHint(XCreate<TXLgStrings>()),
      FActionData(XCreate<TXLgStrings>()) {}

TXTocActionItem::~TXTocActionItem() {
  XFree(FCaption);
  XFree(FArgument);
  XFree(FHint);
  XFree(FActionData);
}

bool TXTocActionItem::AssignFrom(TXPersistent* source) {
  auto* s = dynamic_cast<TXTocActionItem*>(source);
  if (!s) return TXCollectionItem::AssignFrom(source);
  Name = s->Name;
  Hit = s->Hit;
  Cursor = s->Cursor;
  Command = s->Command;
  Args = s->Args;
  ControlType = s->ControlType;
  Log = s->Log;
  Default = s->Default;
  // Checked is copied here even though it is not in the published list above.
  Checked = s->Checked;
  CopyStrings(FCaption, s->FCaption);
  CopyStrings(FArgument, s->FArgument);
  CopyStrings(FHint, s->FHint);
  CopyStrings(FActionData, s->FActionData);
  return true;
}

X_REGISTER_CLASS(TXTocActionCollection)

TXTocActionItem* TXTocActionCollection::Find(const std::string& name) const {
  // An empty name matches nothing, not even an action with an empty Name. Names compare with
  // XSameText, and the first match wins.
  for (int i = 0; i < Count(); ++i)
    if (!name.empty() && XSameText(Action(i)->Name, name)) return Action(i);
  return nullptr;
}

// --- entries and groups -----------------------------------------------------------------------

X_PUBLISHED(TXTocItem) {
  p.Prop("TocDate", &TXTocItem::TocDate);
  p.Prop("GroupName", &TXTocItem::GroupName);
  p.Prop("Action", &TXTocItem::Action);
  p.Prop("ImageAction", &TXTocItem::ImageAction);
  p.Prop("TocData", &TXTocItem::TocData);
  p.Prop("Caption", &TXTocItem::Caption);
  p.Prop("Rtf", &TXTocItem::Rtf);
  p.Prop("Actions", &TXTocItem::Actions);
}

TXTocItem::TXTocItem(TXCollection* collection)
    : TXImageItem(collection),
      FCaption(XCreate<TXLgStrings>()),
      FRtf(XCreate<TXLgStrings>()),
      FActions(XCreate<TXTocActionCollection>()) {}

TXTocItem::~TXTocItem() {
  XFree(FCaption);
  XFree(FRtf);
  XFree(FActions);
}

// Name and the picture data are copied besides the published fields. The picture is copied only
// when both sides already have a Data object.
bool TXTocItem::AssignFrom(TXPersistent* source) {
  auto* s = dynamic_cast<TXTocItem*>(source);
  if (!s) return TXImageItem::AssignFrom(source);
  Name = s->Name;
  if (Data() && s->Data()) Data()->AssignFrom(s->Data());
  TocDate = s->TocDate;
  GroupName = s->GroupName;
  Action = s->Action;
  ImageAction = s->ImageAction;
  TocData = s->TocData;
  CopyStrings(FCaption, s->FCaption);
  CopyStrings(FRtf, s->FRtf);
  FActions->AssignFrom(s->FActions);
  return true;
}

X_PUBLISHED(TXTocGroupItem) {
  p.Prop("Name", &TXTocGroupItem::Name);
  p.Prop("GroupDate", &TXTocGroupItem::GroupDate);
  p.Prop("Caption", &TXTocGroupItem::Caption);
}

// The group owns its caption collection for its whole life.
TXTocGroupItem::TXTocGroupItem(TXCollection* collection) : TXCollectionItem(collection), FCaption(XCreate<TXLgStrings>()) {}
TXTocGroupItem::~TXTocGroupItem() { XFree(FCaption); }

X_REGISTER_CLASS(TXTocGroupCollection)
X_REGISTER_CLASS(TXTocCollection)

TXTocItem* TXTocCollection::Find(const std::string& name) const {
  // Entry names compare with exact std::string equality, unlike action names; the first match
  // wins.
  for (int i = 0; i < Count(); ++i)
    if (Entry(i)->Name == name) return Entry(i);
  return nullptr;
}

// The base copies the items first. The list's own state is copied only from another
// TXTocCollection, and a failed base copy returns before touching it.
bool TXTocCollection::AssignFrom(TXPersistent* source) {
  if (!TXCollection::AssignFrom(source)) return false;
  if (auto* s = dynamic_cast<TXTocCollection*>(source)) {
    LogActions = s->LogActions;
    DefaultLog = s->DefaultLog;
    OtherLog = s->OtherLog;
    Hidden = s->Hidden;
  }
  return true;
}

// --- storage -------------------------------------------------------------------------------------

TXTocItemFiler::TXTocItemFiler() {
  Identity.Ident[0] = 250;
  Identity.Ident[1] = 250;
  Identity.Name = "TocItem";
}

// The int argument is ignored; each filed object gets one TXTocItemFilerGroup.
void TXTocItemFiler::AddGroupsFor(TXPersistent* object, int) { AddGroup<TXTocItemFilerGroup>(object); }

namespace {
// The bytes of "bin": from right after its opening tag to the first closing tag after it.
bool BinContent(std::string_view item, std::string_view& bytes) {
  size_t open = item.find("<bin");
  // The character after "<bin" must be '>' or a space, so longer tag names are skipped. For
  // "<binary><bin>x</bin>", the first hit at 0 has 'a' there, so the search moves on to the second
  // tag. A "<bin" at the very end stops the loop, and the '>' search then fails.
  while (open != std::string_view::npos && open + 4 < item.size() && item[open + 4] != '>' && item[open + 4] != ' ')
    open = item.find("<bin", open + 1);
  if (open == std::string_view::npos) return false;
  const size_t gt = item.find('>', open);
  if (gt == std::string_view::npos) return false;
  // The close tag is searched only after the tag's '>', so "<bin a=1>xy</bin>" gives the bytes
  // "xy".
  const size_t close = item.find("</bin>", gt + 1);
  if (close == std::string_view::npos) return false;
  bytes = item.substr(gt + 1, close - gt - 1);
  return true;
}
}  // namespace

// Entries are appended to whatever the target collection already holds. A missing "toc" element
// fails the whole load.
bool TXTocItemTagFiler::DoLoad(XPlatform::TStream& stream, IXWorker*) {
  TXTocCollection* entries = FGroups.empty() ? nullptr : dynamic_cast<TXTocCollection*>(FGroups[0]->Collection);
  if (!entries) entries = dynamic_cast<TXTocCollection*>(SetupObject());
  if (!entries) return false;
  const std::string text = ReadWholeStream(stream);
  std::string toc;
  if (!FindElementText(text, "toc", toc)) return false;
  int read = 0;
  for (const TXTagElement& e : FindTagElements(toc, "toc_item")) {
    // read counts every toc_item, skipped ones included, so at most kMaxEntries items are
    // examined, not kept.
    if (read++ >= kMaxEntries) break;
    std::string_view bytes;
    // An item without a bin element is passed over before anything is added.
    if (!BinContent(e.Content, bytes)) continue;
    // The entry is added first so the container filer loads straight into it; a failed load
    // removes it again by its index.
    auto* entry = entries->AddAs<TXTocItem>();
    TXTocItemFiler filer;
    filer.SetupFor(entry);
    if (!filer.LoadFromBytes(std::string(bytes))) {
      entries->Delete(entry->Index());  // an entry that does not load is left out
      continue;
    }
    // The toc_item key is assigned after loading, so it is the name the entry keeps.
    entry->Name = e.Key;
  }
  return true;
}

// Only the collection from the first group is written. If any entry's container bytes fail to
// save, the save ends before anything reaches the stream, because the body is written in one piece
// at the end.
bool TXTocItemTagFiler::DoSave(XPlatform::TStream& stream, IXWorker*) {
  TXTocCollection* entries = FGroups.empty() ? nullptr : dynamic_cast<TXTocCollection*>(FGroups[0]->Collection);
  if (!entries) return false;
  std::string items;
  for (int i = 0; i < entries->Count(); ++i) {
    TXTocItemFiler filer;
    filer.SetupFor(entries->Entry(i));
    std::string bytes;
    if (!filer.SaveToBytes(bytes)) return false;
    // Items are joined with CRLF, with none before the first.
    if (!items.empty()) items += "\r\n";
    items += TagElement("toc_item", "<bin>" + bytes + "</bin>", entries->Entry(i)->Name, true);
  }
  const std::string body = TagElement("toc", items);
  stream.WriteBuffer(body.data(), static_cast<int64_t>(body.size()));
  return true;
}

// --- pictures -----------------------------------------------------------------------------------

namespace {
constexpr int kMaxPictureSide = 1024;
// 4 << 20 is 4,194,304 bytes.
constexpr qsizetype kMaxPictureBytes = 4 << 20;
}  // namespace

QImage DecodeEntryPicture(TXTocItem& entry) {
  TXImageObject* data = entry.Data();
  if (!data) return {};
  const auto& bytes = data->DataStream().Bytes();
  if (bytes.empty() || static_cast<qsizetype>(bytes.size()) > kMaxPictureBytes) return {};
  // fromRawData wraps the entry's bytes without copying. raw and buffer are locals that end with
  // this call, while the data stream is not touched meanwhile.
  QByteArray raw = QByteArray::fromRawData(reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size()));
  QBuffer buffer(&raw);
  buffer.open(QIODevice::ReadOnly);
  QImageReader reader(&buffer);
  reader.setAllocationLimit(16);  // MiB
  // QImageReader::size reads the image header, so an invalid size or a side over 1024 is refused
  // before any pixels are decoded.
  const QSize size = reader.size();
  if (!size.isValid() || size.width() > kMaxPictureSide || size.height() > kMaxPictureSide) return {};
  QImage img;
  if (!reader.read(&img)) return {};
  return img;
}

// --- the dialog's order and groups --------------------------------------------------------------

bool FilterUpdateEntry(TXTocCollection& entries, const TXAPVersion& running) {
  // The entry stays when it has no "version" element or when the running program compares older.
  // An equal version gives Compare 0, so the entry is deleted.
  TXTocItem* update = entries.Find("update");
  if (!update) return false;
  std::string version;
  if (!FindElementText(update->TocData, "version", version)) return false;
  const TXAPVersion offered = TXAPVersion::Parse(std::string(XTrim(version)));
  if (running.Compare(offered) < 0) return false;
  entries.Delete(update->Index());
  return true;
}

namespace {
// Undated first, then the latest first.
template <class T>
void SortByDate(TXCollection& c, double (*dateOf)(T*)) {
  std::vector<T*> items;
  for (int i = 0; i < c.Count(); ++i) items.push_back(c.ItemAs<T>(i));
  // Dates of 0 count as undated. For dates [0, 5, 0, 9] the order becomes [first 0, second 0, 9,
  // 5]; stable_sort keeps equal items, undated ones included, in their old order.
  std::stable_sort(items.begin(), items.end(), [dateOf](T* a, T* b) {
    const double da = dateOf(a), db = dateOf(b);
    if ((da == 0) != (db == 0)) return da == 0;
    return da > db;
  });
  // Positions are written back from 0 upward in sorted order.
  for (int i = 0; i < static_cast<int>(items.size()); ++i) items[i]->SetIndex(i);
}
}  // namespace

void SortEntries(TXTocCollection& entries) {
  SortByDate<TXTocItem>(entries, [](TXTocItem* e) { return e->TocDate; });
}

void SortGroups(TXTocGroupCollection& groups) {
  SortByDate<TXTocGroupItem>(groups, [](TXTocGroupItem* g) { return g->GroupDate; });
}

// Groups are derived only when the group collection is empty, which is why Fetched clears it
// before showing new entries.
std::vector<TXTocPanelGroup> BuildPanelGroups(TXTocCollection& entries, TXTocGroupCollection& groups, bool showGroups) {
  if (groups.Count() == 0) {
    // The walk runs backwards because defining entries are deleted during it; a forward walk would
    // skip the entry after each deletion.
    for (int i = entries.Count() - 1; i >= 0; --i) {
      TXTocItem* e = entries.Entry(i);
      if (e->GroupName != "group") continue;
      // The group takes the defining entry's Name, so other entries join it by a GroupName equal
      // to that name.
      auto* g = groups.AddAs<TXTocGroupItem>();
      g->Name = e->Name;
      g->GroupDate = e->TocDate;
      g->Caption()->AssignFrom(e->Caption());
      entries.Delete(i);
    }
    SortGroups(groups);
  }
  // Entries are sorted in place on each call, so the collection's order afterwards is the dialog's
  // order.
  SortEntries(entries);
  std::vector<TXTocPanelGroup> out;
  if (!showGroups) {
    out.emplace_back();
    for (int i = 0; i < entries.Count(); ++i) out.back().Entries.push_back(entries.Entry(i));
    return out;
  }
  // Still no groups means no entry defined one. Each distinct GroupName, in sorted entry order,
  // then becomes an undated group captioned with the name itself in the current language.
  if (groups.Count() == 0) {
    for (int i = 0; i < entries.Count(); ++i) {
      const std::string& name = entries.Entry(i)->GroupName;
      bool known = false;
      for (int k = 0; k < groups.Count() && !known; ++k) known = groups.Group(k)->Name == name;
      if (known) continue;
      auto* g = groups.AddAs<TXTocGroupItem>();
      g->Name = name;
      const uint32_t lg = XLumen::XLg() && XLumen::XLg()->LgID() ? XLumen::XLg()->LgID() : XLumen::kDefaultLgID;
      g->Caption()->Set(lg, name);
    }
  }
  for (int k = 0; k < groups.Count(); ++k) {
    TXTocPanelGroup pg;
    pg.Caption = groups.Group(k)->Caption()->Current();
    for (int i = 0; i < entries.Count(); ++i) {
      TXTocItem* e = entries.Entry(i);
      // An entry whose GroupName matches no group lands in no panel. A group whose entries are all
      // hidden is dropped below.
      if (e->GroupName == groups.Group(k)->Name && !entries.Hidden.count(e->Name)) pg.Entries.push_back(e);
    }
    if (!pg.Entries.empty()) out.push_back(std::move(pg));
  }
  return out;
}

// --- download actions ------------------------------------------------------------------------

uint32_t TXTocDownload::DialogFlags() const { return (Rename ? 25u : 9u) + (Open ? 32u : 4u); }

// Each value is trimmed. A flag is true only for 1, true or yes in any letter case, so "Yes "
// counts and "on" does not.
TXTocDownload ParseDownloadArgs(const std::string& args) {
  TXTocDownload d;
  auto text = [&](const char* tag) {
    std::string v;
    FindElementText(args, tag, v);
    return std::string(XTrim(v));
  };
  auto flag = [&](const char* tag) {
    const std::string v = XLowerCase(text(tag));
    return v == "1" || v == "true" || v == "yes";
  };
  d.Url = text("url");
  d.File = text("file");
  d.Param = text("param");
  d.Rename = flag("rename");
  d.Open = flag("open");
  return d;
}

}  // namespace XNet
