// Language tables. Every text a window shows is looked up by a 32-bit text identifier
// in the process-wide table; documents and pictures that depend on the language by name. A table
// is filled from a language container (group "Language": the project object, its word list as
// data item "Words", then its named items).
//
// Stored texts: each UTF-8 byte as two radix-36 digits, most significant first, in the digit
// order kLgDigits. Texts with bit 31 of their identifier clear turn "#13#10" into CR LF.
//
// The uninstaller's table (keyed_table.h) finds texts by string keys instead.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/components.h"
#include "formats/container_filer.h"
#include "formats/stored_data.h"
#include "platform/stream.h"

namespace XLumen {

using XCore::TXCollection;
using XCore::TXCollectionItem;
using XCore::TXPersistent;
using XPlatform::TMemoryStream;
using XPlatform::TStream;

// The 36 digit characters in their order (the digit value of a character is its position).
extern const char kLgDigits[37];
std::string PackText(const std::string& utf8);
// Pairs with a character outside the digits are skipped.
std::string UnpackText(const std::string& packed);
// "#13#10" → CR LF.
std::string ExpandLineBreaks(const std::string& s);

constexpr uint32_t kDefaultLgID = 9;

// --- localised collections -----------------------------------------------------------------------------

class IXLocalizable {
public:
  virtual ~IXLocalizable() = default;
  virtual uint32_t GetLgID() const = 0;
  virtual void SetLgID(uint32_t id) = 0;
};

class TXLocalizedPersistent : public XCore::TXNamedPersistent, public IXLocalizable {
  X_CLASS(TXLocalizedPersistent, XCore::TXNamedPersistent)
  uint32_t LgID = 0;
  uint32_t GetLgID() const override { return LgID; }
  void SetLgID(uint32_t id) override { LgID = id; }
  bool AssignFrom(TXPersistent* source) override;
};

// Published: Name, LgID.
class TXLocalizedCollectionItem : public TXCollectionItem, public IXLocalizable {
  X_CLASS(TXLocalizedCollectionItem, TXCollectionItem)
  using TXCollectionItem::TXCollectionItem;
  std::string Name;
  uint32_t LgID = 0;
  uint32_t GetLgID() const override { return LgID; }
  void SetLgID(uint32_t id) override { LgID = id; }
  std::string GetDisplayName() const override { return Name; }
  void SetDisplayName(const std::string& n) override { Name = n; }
  bool AssignFrom(TXPersistent* source) override;
  void Clear() override { LgID = 0; }
};

class TXLocalizedCollection : public TXCollection {
  X_CLASS(TXLocalizedCollection, TXCollection)
  explicit TXLocalizedCollection(const XCore::TXClass* itemClass = TXLocalizedCollectionItem::StaticClass(),
                                 TXPersistent* owner = nullptr);
  ~TXLocalizedCollection() override;
  TXLocalizedPersistent* Localized() const { return FLocalized; }

private:
  TXLocalizedPersistent* FLocalized;
};

// Published: Name, LgID, Text.
class TXStringItem : public TXLocalizedCollectionItem {
  X_CLASS(TXStringItem, TXLocalizedCollectionItem)
  using TXLocalizedCollectionItem::TXLocalizedCollectionItem;
  std::string Text;
  bool AssignFrom(TXPersistent* source) override;
};

class TXStringCollection : public TXLocalizedCollection {
  X_CLASS(TXStringCollection, TXLocalizedCollection)
  TXStringCollection() : TXLocalizedCollection(TXStringItem::StaticClass()) {}
  TXStringItem* Find(const std::string& name) const;  // letter case ignored
  TXStringItem* AddText(const std::string& name, const std::string& text);
};

// --- items and tables ------------------------------------------------------------------------------------------

// A named item whose data object holds the bytes and their kind (".rtf", ".png").
class TXBI : public XCore::TXStreamItem {
  X_CLASS(TXBI, XCore::TXStreamItem)
  using XCore::TXStreamItem::TXStreamItem;
};

class TXBCollection : public TXCollection {
  X_CLASS(TXBCollection, TXCollection)
  explicit TXBCollection(TXPersistent* owner = nullptr) : TXCollection(TXBI::StaticClass(), owner) {}
  TXBI* Items(int i) const { return ItemAs<TXBI>(i); }
  TXBI* Find(const std::string& name) const;  // letter case ignored, first match
};

// The word table: (identifier, stored text) in load order; the first pair of an identifier wins.
class TXW : public std::vector<std::pair<uint32_t, std::string>> {
public:
  const std::string* Find(uint32_t id) const;
};

class TXLg : public TXPersistent {
  X_CLASS(TXLg, TXPersistent)
  TXLg();
  ~TXLg() override;

  TXW Words;
  TXBCollection* Items() const { return FItems; }
  bool AutoNotify = true;

  std::string GetText(uint32_t id) const;
  // GetText(1) as a number (decimal, or hexadecimal after "$"); 0 when absent or no number.
  uint32_t LgID() const;
  // Appends the stream's lines ("XXXXXXXX=stored") to Words; the global table then runs the
  // localisation listeners when AutoNotify is set.
  void LoadWords(TStream& stream, bool rewind);
  void LoadWordsText(const std::string& text);
  // The data of the named item, or a shared empty stream; never null.
  TMemoryStream& GetItemStream(const std::string& name) const;
  // Adds an item whose data object loads the stream as dataClass; nothing when it refuses.
  bool AddItem(const std::string& name, const std::string& dataClass, TStream& stream);
  void Clear() override;
  bool AssignFrom(TXPersistent* source) override;
  // The current LgID as four lower-case hexadecimal digits.
  std::string GetLanguageCode() const;

private:
  TXBCollection* FItems;
};

// The process-wide table.
TXLg* XLg();

// --- localisation listeners --------------------------------------------------------------------------------------

using TXLocalizeProc = std::function<void()>;
// Appends; unless a switch is in progress, calls it at once.
void RegisterLocalizer(const void* object, TXLocalizeProc proc, int tag = 0);
// Removes the first entry of that object and tag.
void UnregisterLocalizer(const void* object, int tag = 0);
// Unless switching, calls every listener in order; the first that raises ends the walk.
void NotifyLocalizers();
void BeginLanguageSwitch();
void EndLanguageSwitch(bool notify);
bool LanguageSwitching();
int LocalizerCount();

// --- headers and projects -------------------------------------------------------------------------------------------

// One language as offered. Published: Name, LgID, AppID, AppVer, Revision, Author, Contact,
// Comments, Data.
class TXLgHeader : public TXPersistent {
  X_CLASS(TXLgHeader, TXPersistent)
  std::string Name;
  uint32_t LgID = 0, AppID = 0, AppVer = 0;
  std::string Revision, Author, Contact, Comments, Data;
  std::string FileName;     // a language file to read when there is no stream
  TStream* Stream = nullptr;  // the stream the header was read from (not owned)
  void Clear() override;
  bool AssignFrom(TXPersistent* source) override;
};

class TXLgProject : public TXLgHeader {
  X_CLASS(TXLgProject, TXLgHeader)
  TXLgProject();
  ~TXLgProject() override;
  TMemoryStream WordsStream;
  TXBCollection* Items() const { return FItems; }
  void Clear() override;

private:
  TXBCollection* FItems;
};

// Language ids as decimal strings, with a default (9).
class TXLgIDStringList {
public:
  std::vector<std::string> Lines;
  uint32_t DefaultLgID() const { return FDefault; }
  void SetDefaultLgID(uint32_t id);
  std::function<void()> OnDefaultChanged;
  uint32_t LgIDAt(int i) const;  // 9 for an entry that is no number
  int IndexOfLgID(uint32_t id) const;
  void Assign(const TXLgIDStringList& other);

private:
  uint32_t FDefault = kDefaultLgID;
};

// The "Language" group: the project (or header), its words as data item "Words", its items with
// their data as "Data".
class TXLgFilerGroup : public XCore::TXRStreamFilerGroup {
public:
  TXLgFilerGroup(XCore::TXFiler* filer, TXLgHeader* header, bool headerOnly);
  bool BeforeReadObjectIndex(XCore::TXDataIndex& index) override;
  bool BeforeWriteObjectIndex(XCore::TXDataIndex& index) override;
  bool BeforeReadItemIndex(TXPersistent* item, XCore::TXDataIndex& index) override;
  bool BeforeWriteItemIndex(TXPersistent* item, XCore::TXDataIndex& index) override;
  // Language items are found by the name inside them: their key entry stays empty.
  std::string ItemKey(TXPersistent*) const override { return {}; }
};

// The container identity of language data: 100, appID, appVer, 0, 0, "Language".
XCore::TXRIdentity LanguageIdentity(uint32_t appID, uint32_t appVer);

class TXLgFiler : public XCore::TXRStreamFiler {
public:
  TXLgFiler(uint32_t appID, uint32_t appVer);
  bool HeaderOnly = false;

protected:
  void AddGroupsFor(TXPersistent* object, int value) override;
};

bool LoadLanguageProject(TXLgProject& project, TStream& stream, uint32_t appID, uint32_t appVer);
bool LoadLanguageHeader(TXLgHeader& header, TStream& stream, uint32_t appID, uint32_t appVer);
bool SaveLanguageProject(TXLgProject& project, TStream& stream, uint32_t appID, uint32_t appVer);

// --- offering languages (the application wizard's language part) ---------------------------------------------------

// A menu or combo box that lists languages (the user interface implements it).
class IXLanguageList {
public:
  virtual ~IXLanguageList() = default;
  // Replace the entries by names; checked is the entry to mark (-1: none).
  virtual void Fill(const std::vector<std::string>& names, int checked) = 0;
  virtual void Mark(int index) = 0;
};

class TXLanguageOffer {
public:
  TXLanguageOffer();
  ~TXLanguageOffer();
  uint32_t AppID = 7000, AppVer = 500;
  uint32_t CurrentLgID = kDefaultLgID;
  TXLgIDStringList Preferred;
  std::function<void()> OnLanguageChanged;

  // Reads the container's language object; a new LgID joins the headers and the offer.
  bool AddLanguage(TStream* stream);
  bool AddLanguageFile(const std::string& fileName);
  void RebuildOffer();
  // Reads the language at that position of the offer into the global table (falls back to the
  // first offered language that has a stream); answers whether a language was read.
  bool Select(int position);
  bool SelectCurrent();
  const std::vector<TXLgHeader*>& Offered() const { return FOffered; }
  const std::vector<TXLgHeader*>& Headers() const { return FHeaders; }
  void AddList(IXLanguageList* list);
  void RemoveList(IXLanguageList* list);
  int OfferedIndexOf(uint32_t lgID) const;

private:
  void FillLists();
  std::vector<TXLgHeader*> FHeaders;  // owned
  std::vector<TXLgHeader*> FOffered;
  std::vector<IXLanguageList*> FLists;
};

}  // namespace XLumen
