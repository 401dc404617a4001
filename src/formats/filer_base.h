// The filer framework. A filer saves the objects and collections named by its groups to a
// store and loads them back; the filer class decides the store (tagged container, tag text, XML).
// Objects go through their published properties (object_text.h).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/components.h"
#include "platform/stream.h"

namespace XCore {

class IXWorker;
class TXFiler;
using XPlatform::TStream;

// --- data indexes ---------------------------------------------------------------------------------------

// One data block stored beside an object: Idx is its entry number within the container item.
// Published: Name, LgID, Idx, XFilter.
class TXDataIndexItem : public TXCollectionItem {
  X_CLASS(TXDataIndexItem, TXCollectionItem)
  using TXCollectionItem::TXCollectionItem;

  std::string Name;
  uint32_t LgID = 0;
  int32_t Idx = 0;
  std::string XFilter;

  // Run-time links: where the data lives (one of them), and whether a load wants it.
  bool Requested = false;
  TStream* Stream = nullptr;
  std::string* Text = nullptr;
  TXPersistent* Object = nullptr;
  int32_t EntryKind = 0;  // container entry kind of the data; 0: the usual kind of its sort

  std::string GetDisplayName() const override { return Name; }
  void SetDisplayName(const std::string& n) override { Name = n; }
  bool AssignFrom(TXPersistent* source) override;
};

// Published: DataIndex (collection of TXDataIndexItem).
class TXDataIndex : public TXPersistent {
  X_CLASS(TXDataIndex, TXPersistent)
  TXDataIndex();
  ~TXDataIndex() override;
  TXCollection* DataIndex() const { return FItems; }
  int Count() const { return FItems->Count(); }
  TXDataIndexItem* Items(int i) const { return FItems->ItemAs<TXDataIndexItem>(i); }
  TXDataIndexItem* Find(const std::string& name) const;
  // A new data item whose Idx is its position + BaseEntry.
  TXDataIndexItem* AddStream(const std::string& name, TStream* stream);
  TXDataIndexItem* AddText(const std::string& name, std::string* text);
  TXDataIndexItem* AddObject(const std::string& name, TXPersistent* obj);
  void Clear() override;
  int BaseEntry = 2;

private:
  TXDataIndexItem* AddItem(const std::string& name);
  TXCollection* FItems;
};

// --- groups -------------------------------------------------------------------------------------------------

// An object that wants to know when a filer is about to write it (to settle what it stores).
class IXFilerable {
public:
  virtual ~IXFilerable() = default;
  // flag: soObjectFlag when it is written as a group's own object, soItemFlag as an item.
  virtual void BeforeFilerWrite(uint32_t flag) = 0;
};

// Load options (bits numbered from 1).
enum : uint32_t {
  loObject = 1u << 1,       // read the group's own object
  loObjectData = 1u << 2,   // read the data of the group object's data index
  loKept = 1u << 3,
  loItemData = 1u << 4,     // read the data of each item's data index
};
// Save options.
enum : uint32_t {
  soObject = 1u << 1,       // write the group's own object
  soObjectData = 1u << 2,   // write the group object's data index and data
  soObjectFlag = 1u << 3,   // passed to the group object before it is written
  soItemData = 1u << 4,     // write each item's data index and data
  soItemFlag = 1u << 5,     // passed to each item before it is written
};

class TXFilerGroup {
public:
  TXFilerGroup(TXFiler* filer, const std::string& name, TXPersistent* object, TXCollection* collection);
  virtual ~TXFilerGroup();

  std::string Name;
  TXPersistent* Object = nullptr;
  TXCollection* Collection = nullptr;
  std::vector<TXPersistent*>* ObjectList = nullptr;  // alternative to a collection (items owned by the caller)
  TXFiler* Filer = nullptr;
  std::vector<std::string> Keys;  // when not empty, only items with these keys are loaded
  uint32_t LoadOptions = loObject | loObjectData | loKept | loItemData;
  uint32_t SaveOptions = soObject | soObjectFlag | soItemFlag;

  // Hooks (all succeed in the base class).
  virtual bool BeforeReadObjectIndex(TXDataIndex& index) { return true; }
  virtual bool BeforeWriteObjectIndex(TXDataIndex& index) { return true; }
  virtual bool BeforeReadItemIndex(TXPersistent* item, TXDataIndex& index) { return true; }
  virtual bool BeforeWriteItemIndex(TXPersistent* item, TXDataIndex& index) { return true; }
  // Empties the object's data and the collection (load mode 0).
  virtual void ClearData();
  // The key of an item or object: the name of a named one, else empty.
  static std::string KeyOf(TXPersistent* obj);
  // The key written for one of the group's items (KeyOf unless the group class says otherwise).
  virtual std::string ItemKey(TXPersistent* item) const { return KeyOf(item); }
  bool KeyWanted(const std::string& key) const;
  // The items to write: the collection's, else the object list's.
  std::vector<TXPersistent*> ItemsToWrite() const;
  // Tells a filerable object that it is about to be written, when the save options pass the
  // flag (soObjectFlag or soItemFlag) on.
  void AnnounceWrite(TXPersistent* obj, uint32_t flag) const;
};

using TXFilerGroupList = std::vector<std::unique_ptr<TXFilerGroup>>;

// --- filers ---------------------------------------------------------------------------------------------------

class TXFiler {
public:
  TXFiler();
  virtual ~TXFiler();

  TXFilerGroupList& Groups() { return FGroups; }
  TXFilerGroup* FindGroup(const std::string& name) const;
  template <class G, class... A>
  G* AddGroup(A&&... args) {
    auto g = std::make_unique<G>(this, std::forward<A>(args)...);
    G* p = g.get();
    FGroups.push_back(std::move(g));
    return p;
  }
  TXFilerGroup* AddGroup(const std::string& name, TXPersistent* object, TXCollection* collection = nullptr);

  // Clears the groups and lets the filer class add its groups for the object.
  void SetupFor(TXPersistent* object, int value = 0);
  TXPersistent* SetupObject() const { return FSetupObject; }
  int SetupValue() const { return FSetupValue; }
  uint8_t LoadMode = 0;  // 0 clear first, 1 load into what is there, 2 the class's alternative

  bool LoadFromString(const std::string& utf8, IXWorker* worker = nullptr, bool raise = false);
  bool LoadFromBytes(const std::string& bytes, IXWorker* worker = nullptr, bool raise = false);
  bool LoadFromStream(TStream& stream, IXWorker* worker = nullptr, bool raise = false);
  bool LoadFromFile(const std::string& fileName, IXWorker* worker = nullptr, bool raise = false);
  bool SaveToString(std::string& utf8, IXWorker* worker = nullptr, bool raise = false);
  bool SaveToBytes(std::string& bytes, IXWorker* worker = nullptr, bool raise = false);
  bool SaveToStream(TStream& stream, IXWorker* worker = nullptr, bool raise = false);
  bool SaveToFile(const std::string& fileName, IXWorker* worker = nullptr, bool raise = false);

protected:
  virtual void AddGroupsFor(TXPersistent* object, int value) {}
  virtual bool DoLoad(TStream& stream, IXWorker* worker) = 0;
  virtual bool DoLoadAlternative(TStream& stream, IXWorker* worker) { return false; }
  virtual bool DoSave(TStream& stream, IXWorker* worker) = 0;
  bool Finish(bool ok, uint32_t code, bool raise);

  TXFilerGroupList FGroups;
  TXPersistent* FSetupObject = nullptr;
  int FSetupValue = 0;
};

// Files the object of its first group alone, as XML (root "objects", one "o").
class TXCustomXMLFiler : public TXFiler {
protected:
  bool DoLoad(TStream& stream, IXWorker* worker) override;
  bool DoLoadAlternative(TStream& stream, IXWorker* worker) override { return DoLoad(stream, worker); }
  bool DoSave(TStream& stream, IXWorker* worker) override;
};
class TXMLFiler : public TXCustomXMLFiler {};

// One-call loads: a filer of class F set up for the object, loading from a stream, a string or a
// file.
template <class F>
bool FilerLoadFromStream(TXPersistent* object, TStream& stream, IXWorker* worker = nullptr, bool raise = false) {
  F filer;
  filer.SetupFor(object);
  return filer.LoadFromStream(stream, worker, raise);
}
template <class F>
bool FilerLoadFromString(TXPersistent* object, const std::string& text, IXWorker* worker = nullptr, bool raise = false) {
  F filer;
  filer.SetupFor(object);
  return filer.LoadFromString(text, worker, raise);
}
template <class F>
bool FilerLoadFromFile(TXPersistent* object, const std::string& fileName, IXWorker* worker = nullptr,
                       bool raise = false) {
  F filer;
  filer.SetupFor(object);
  return filer.LoadFromFile(fileName, worker, raise);
}

// Reads a whole stream from its start.
std::string ReadWholeStream(TStream& s);

}  // namespace XCore
