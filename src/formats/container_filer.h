// The filer over tagged containers, and its group classes.
//
// A group is one container group. With its own object, item 0 (kind 3) holds: entry 0 the object
// (kind -3), entry 1 its data index (-6, when it has data items), then the data items from entry 2.
// Each collection item is one item of the group's item kind: entry 0 its key (-1), entry 1 the
// item (-4 collection item, -5 component, -3 object), entry 2 its data index (-6), then its data
// items from entry 3. Data items: a stream (-2), a text (-1), an object (-3).
#pragma once

#include <functional>

#include "formats/filer_base.h"
#include "formats/container.h"
#include "formats/object_text.h"

namespace XCore {

class TXImageObject;
class TXRStreamFiler;

// Entry kinds.
enum : int32_t { ekKey = -1, ekData = -2, ekObject = -3, ekItem = -4, ekComponent = -5, ekIndex = -6 };

class TXRStreamFilerGroup : public TXFilerGroup {
public:
  TXRStreamFilerGroup(TXFiler* filer, const std::string& name, TXPersistent* object, TXCollection* collection);
  TXDataIndex* ObjectIndex() const { return FIndex; }
  ~TXRStreamFilerGroup() override;

  uint32_t ObjectItemKind = 3;
  uint32_t ItemKind = 4;
  int ObjectBaseEntries = 2;
  int ItemBaseEntries = 3;
  TXTextForm TextForm = TXTextForm::Xml;  // how objects are written (both forms are read)

  virtual bool SaveGroup(TXRStream& c, IXWorker* worker);
  virtual bool LoadGroup(TXRStream& c, IXWorker* worker);

protected:
  bool WriteItem(TXRStream& c, uint32_t kind, TXPersistent* obj, int32_t objKind, bool withKey, TXDataIndex* index,
                 bool withData, IXWorker* worker);
  bool ReadData(TXRStream& c, TXRHeaderObject* item, TXDataIndex& index, int indexEntry);
  TXDataIndex* FIndex;
};

// "Streams": a collection of TXStreamItem, each item's data stream as data item "Data".
class TXRStreamItemsFilerGroup : public TXRStreamFilerGroup {
public:
  TXRStreamItemsFilerGroup(TXFiler* filer, TXCollection* items);
  bool BeforeReadItemIndex(TXPersistent* item, TXDataIndex& index) override;
  bool BeforeWriteItemIndex(TXPersistent* item, TXDataIndex& index) override;
};

// "Data": an image item as the group object, its picture as data item "Data".
class TXRImageItemFilerGroup : public TXRStreamFilerGroup {
public:
  TXRImageItemFilerGroup(TXFiler* filer, TXPersistent* imageItem, const std::string& name = "Data");
  bool BeforeReadObjectIndex(TXDataIndex& index) override;
  bool BeforeWriteObjectIndex(TXDataIndex& index) override;
  bool BeforeReadItemIndex(TXPersistent* item, TXDataIndex& index) override;
  bool BeforeWriteItemIndex(TXPersistent* item, TXDataIndex& index) override;
  // Where the picture of an object lives (an image item's Data by default).
  std::function<TXImageObject*(TXPersistent*)> PictureOf;
};

// "TocItem": a table-of-contents entry as the group object, no collection.
class TXTocItemFilerGroup : public TXRImageItemFilerGroup {
public:
  TXTocItemFilerGroup(TXFiler* filer, TXPersistent* tocItem) : TXRImageItemFilerGroup(filer, tocItem, "TocItem") {}
};

class TXRStreamFiler : public TXFiler {
public:
  TXRStreamFiler();
  int64_t BaseOffset = 0;
  TXRIdentity Identity;  // written into new containers, checked when opening
  std::function<std::unique_ptr<TXRStream>()> ContainerClass;

  // Opens an existing file for reading and writing, scans it and appends new objects.
  bool SaveIntoFile(const std::string& fileName, IXWorker* worker = nullptr, bool raise = false);
  // Finds the end without a scan and appends new objects.
  bool SaveAppendFile(const std::string& fileName, IXWorker* worker = nullptr, bool raise = false);
  bool SaveAppendStream(TStream& stream, IXWorker* worker = nullptr, bool raise = false);
  // Accepts a container whose identity is empty, whose numbers match, or (with a name expected)
  // whose numbers and name match.
  bool AcceptIdentity(const TXRStream& c) const;

protected:
  bool DoLoad(TStream& stream, IXWorker* worker) override;
  bool DoSave(TStream& stream, IXWorker* worker) override;
  bool SaveGroups(TXRStream& c, IXWorker* worker);
  std::unique_ptr<TXRStream> NewContainer();
};

}  // namespace XCore
