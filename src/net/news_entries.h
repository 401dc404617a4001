// The news entries the maker's server sends: entries with dates, captions and RTF texts per
// language, an optional picture and action controls; the groups they are shown in; how they are
// stored (one container per entry, a list as tag text); and the order, grouping and version
// filter of the news dialog.
#pragma once

#include <QImage>
#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "core/application.h"
#include "formats/container_filer.h"
#include "formats/stored_data.h"

namespace XNet {

// One text in one language. Published: LgID, Text.
class TXLgStringItem : public XCore::TXCollectionItem {
  X_CLASS(TXLgStringItem, XCore::TXCollectionItem)
  using XCore::TXCollectionItem::TXCollectionItem;
  uint32_t LgID = 0;
  std::string Text;
  bool AssignFrom(XCore::TXPersistent* source) override;
};

// A text in several languages.
class TXLgStrings : public XCore::TXCollection {
  X_CLASS(TXLgStrings, XCore::TXCollection)
  TXLgStrings() : XCore::TXCollection(TXLgStringItem::StaticClass()) {}
  void Set(uint32_t lgID, const std::string& text);
  // The text of the language; else the English one (9); else the first; else empty.
  std::string Text(uint32_t lgID) const;
  std::string Current() const;  // in the current language
};

// Action kinds.
enum : int32_t { xhtMin = 1, xhtMax = 2, xhtClose = 3, xhtExe = 24, xhtMail = 25, xhtWeb = 26, xhtDownload = 27, xhtCgiDownload = 28 };

// One action control of an entry. Published: Name, Hit, Cursor, Command, Args, ControlType, Log,
// Default, Caption, Argument, Hint, ActionData.
class TXTocActionItem : public XCore::TXCollectionItem {
  X_CLASS(TXTocActionItem, XCore::TXCollectionItem)
  explicit TXTocActionItem(XCore::TXCollection* collection = nullptr);
  ~TXTocActionItem() override;
  std::string Name;
  int32_t Hit = 0;
  int32_t Cursor = 0;
  std::string Command, Args;
  int32_t ControlType = 0;  // 1: a check box; otherwise a link
  bool Log = false;
  bool Default = false;
  bool Checked = false;  // a check box's state
  TXLgStrings* Caption() const { return FCaption; }
  TXLgStrings* Argument() const { return FArgument; }
  TXLgStrings* Hint() const { return FHint; }
  TXLgStrings* ActionData() const { return FActionData; }
  std::string GetDisplayName() const override { return Name; }
  void SetDisplayName(const std::string& n) override { Name = n; }
  bool AssignFrom(XCore::TXPersistent* source) override;

private:
  TXLgStrings *FCaption, *FArgument, *FHint, *FActionData;
};

class TXTocActionCollection : public XCore::TXCollection {
  X_CLASS(TXTocActionCollection, XCore::TXCollection)
  TXTocActionCollection() : XCore::TXCollection(TXTocActionItem::StaticClass()) {}
  TXTocActionItem* Action(int i) const { return ItemAs<TXTocActionItem>(i); }
  TXTocActionItem* Find(const std::string& name) const;
};

// One news entry. Published: Name, Data (the picture), TocDate, GroupName, Action, ImageAction,
// TocData, Caption, Rtf, Actions.
class TXTocItem : public XCore::TXImageItem {
  X_CLASS(TXTocItem, XCore::TXImageItem)
  explicit TXTocItem(XCore::TXCollection* collection = nullptr);
  ~TXTocItem() override;
  double TocDate = 0;
  std::string GroupName;  // "group": the entry defines a group
  std::string Action, ImageAction;
  std::string TocData;  // free tag text; "version" holds the version an update entry announces
  TXLgStrings* Caption() const { return FCaption; }
  TXLgStrings* Rtf() const { return FRtf; }
  TXTocActionCollection* Actions() const { return FActions; }
  bool AssignFrom(XCore::TXPersistent* source) override;

private:
  TXLgStrings *FCaption, *FRtf;
  TXTocActionCollection* FActions;
};

// A group of entries. Published: Name, GroupDate, Caption.
class TXTocGroupItem : public XCore::TXCollectionItem {
  X_CLASS(TXTocGroupItem, XCore::TXCollectionItem)
  explicit TXTocGroupItem(XCore::TXCollection* collection = nullptr);
  ~TXTocGroupItem() override;
  std::string Name;
  double GroupDate = 0;
  TXLgStrings* Caption() const { return FCaption; }

private:
  TXLgStrings* FCaption;
};

class TXTocGroupCollection : public XCore::TXCollection {
  X_CLASS(TXTocGroupCollection, XCore::TXCollection)
  TXTocGroupCollection() : XCore::TXCollection(TXTocGroupItem::StaticClass()) {}
  TXTocGroupItem* Group(int i) const { return ItemAs<TXTocGroupItem>(i); }
};

class TXTocCollection : public XCore::TXCollection {
  X_CLASS(TXTocCollection, XCore::TXCollection)
  TXTocCollection() : XCore::TXCollection(TXTocItem::StaticClass()) {}
  TXTocItem* Entry(int i) const { return ItemAs<TXTocItem>(i); }
  TXTocItem* Find(const std::string& name) const;
  bool LogActions = false;
  std::vector<std::string> DefaultLog, OtherLog;  // "entry=action caption"
  std::set<std::string> Hidden;                   // names of hidden entries
  bool AssignFrom(XCore::TXPersistent* source) override;
};

// Owns a collection of entries (freed through the object model).
struct TXFreeObject {
  void operator()(XCore::TXObject* p) const { XCore::XFree(p); }
};
using TXTocEntries = std::unique_ptr<TXTocCollection, TXFreeObject>;

// A single entry as a container (identity 250, 250, 0, 0, 0, "TocItem"): one group "TocItem"
// whose object is the entry, with its picture as data item "Data".
class TXTocItemFiler : public XCore::TXRStreamFiler {
public:
  TXTocItemFiler();

protected:
  void AddGroupsFor(XCore::TXPersistent* object, int value) override;
};

// A list of entries as tag text: "toc" holding one "toc_item" per entry (its key the entry's
// name) whose "bin" holds the entry's container bytes as they are. Set up for a TXTocCollection.
class TXTocItemTagFiler : public XCore::TXFiler {
public:
  // More entries than this in one answer are not read.
  static constexpr int kMaxEntries = 256;

protected:
  bool DoLoad(XPlatform::TStream& stream, XCore::IXWorker* worker) override;
  bool DoSave(XPlatform::TStream& stream, XCore::IXWorker* worker) override;
};

// The entry's picture, decoded only when its data and size are sane (at most 4 MiB of data and
// 1024 pixels a side); a null image otherwise.
QImage DecodeEntryPicture(TXTocItem& entry);

// Removes the entry named "update" when the running program is as new as the version in its
// TocData ("5.1.0.50"; missing parts 0), comparing build first. Answers whether it was removed.
bool FilterUpdateEntry(TXTocCollection& entries, const XCore::TXAPVersion& running);

// Entries (and groups) without a date first, then the latest first.
void SortEntries(TXTocCollection& entries);
void SortGroups(TXTocGroupCollection& groups);

// The panels the dialog shows: the groups with their entries, in order.
struct TXTocPanelGroup {
  std::string Caption;  // empty for the single group without captions
  std::vector<TXTocItem*> Entries;
};
// Groups as the dialog builds them. Without showGroups: one group with every entry (hidden ones
// too), even when there are none. With showGroups: entries whose GroupName is "group" become the
// groups (when there are none yet), else one group per distinct GroupName; hidden entries and
// entries of unknown groups are left out; empty groups are dropped.
std::vector<TXTocPanelGroup> BuildPanelGroups(TXTocCollection& entries, TXTocGroupCollection& groups, bool showGroups);

// What a download action's Args say (tag text: "rename", "open", "url", "file", "param").
struct TXTocDownload {
  std::string Url, File, Param;
  bool Rename = false, Open = false;
  uint32_t DialogFlags() const;  // 9 or 25 with rename; plus 32 with open, else 4
};
TXTocDownload ParseDownloadArgs(const std::string& args);

}  // namespace XNet
