/*
 * Saves and loads filer groups through a tagged container. TXRStreamFiler makes a container in
 * NewContainer (a TXQStream by default), opens it over a stream or file, and hands it to each
 * TXRStreamFilerGroup in turn. SaveGroup writes the group's own object as item 0 and then one item
 * per collection object through WriteItem. LoadGroup reads these back by entry position. Data
 * items (streams, texts, objects) are listed in a TXDataIndex that is written as an entry just
 * before them. Subclasses fill that index in the Before*Index hooks, so each data stream is bound
 * to the right object on both sides. Progress runs through nested worker sections: one step per
 * group, one per item and one per entry.
 */
#include "formats/container_filer.h"

#include <cstring>

#include "core/error_records.h"
#include "formats/compression.h"
#include "formats/object_text.h"
#include "formats/stored_data.h"
#include "formats/worker_glue.h"

namespace XCore {

namespace {

// Kinds are compared by magnitude, so a stored 6 and ekIndex (-6) both count as an index entry.
int32_t Magnitude(int32_t k) { return k < 0 ? -k : k; }

// out is cleared first, so it is empty after a failed read. The read goes through a string stream
// with no worker.
bool ReadEntryString(TXRStream& c, TXRHeaderObject* item, int entry, std::string& out) {
  out.clear();
  TXStringStream s;
  if (!c.ReadEntry(item, entry, nullptr, s)) return false;
  out = s.DataString();
  return true;
}

// Stream objects whose data travels as a data item are serialised without it.
class TXStoreDataOff {
public:
  // Remembers the current StoreData flag and turns it off. A null object leaves the guard inert.
  explicit TXStoreDataOff(TXStreamObject* o) : FObj(o), FWas(o ? o->StoreData() : false) {
    if (FObj) FObj->SetStoreData(false);
  }
  // Runs on scope exit, also during unwinding, so the flag comes back even if serialisation
  // throws.
  ~TXStoreDataOff() {
    if (FObj) FObj->SetStoreData(FWas);
  }

private:
  TXStreamObject* FObj;
  bool FWas;
};

// Anything other than a TXCustomStreamItem yields null, which callers treat as having no data
// stream.
TXStreamObject* StreamObjectOf(TXPersistent* item) {
  if (auto* si = dynamic_cast<TXCustomStreamItem*>(item)) return si->StreamObject();
  return nullptr;
}

}  // namespace

// --- TXRStreamFilerGroup -------------------------------------------------------------------------------------

TXRStreamFilerGroup::TXRStreamFilerGroup(TXFiler* filer, const std::string& name, TXPersistent* object,
                                         TXCollection* collection)
    : TXFilerGroup(filer, name, object, collection), FIndex(XCreate<TXDataIndex>()) {
  // By default a group saves its object, the object's data items and the items' data items.
  SaveOptions = soObject | soObjectData | soItemData;
}

TXRStreamFilerGroup::~TXRStreamFilerGroup() { XFree(FIndex); }

// Progress: the item is one step of the group; 10% for beginning it, 80% for its entries (one
// step each), 10% for ending it.
bool TXRStreamFilerGroup::WriteItem(TXRStream& c, uint32_t kind, TXPersistent* obj, int32_t objKind, bool withKey,
                                    TXDataIndex* index, bool withData, IXWorker* worker) {
  // Entry count example: with a key and 3 data items, count is 1 + 2 + 3 = 6. The entries are key,
  // object, index and three data items.
  const int n = withData && index ? index->Count() : 0;
  const int count = (withKey ? 1 : 0) + 2 + n;
  TXWorkerSection item(worker, TXWorkerSection::kOneStep);
  {
    TXWorkerSection begin(worker, 10);
    if (!c.BeginItemInGroup(Name, kind, worker, static_cast<uint16_t>(count))) return false;
  }
  {
    TXWorkerSection entries(worker, 80);
    // Within the 80% share, each entry gets one step out of count.
    WorkerSetSteps(worker, count);
    // Each entry written is one step; a data stream reports its compression within its step.
    auto entry = [&](const std::function<bool()>& write) {
      TXWorkerSection step(worker, TXWorkerSection::kOneStep);
      return write();
    };
    if (withKey && !entry([&] { return c.WriteEntryString(ekKey, ItemKey(obj)); })) return false;
    std::string text;
    {
      // The guard lives only while the text is produced. The flag is back before any entry is
      // written.
      TXStoreDataOff off(withData && index && index->Find("Data") ? StreamObjectOf(obj) : nullptr);
      text = SerializeObject(obj, TextForm);
    }
    if (!entry([&] { return c.WriteEntryString(objKind, text); })) return false;
    if (n > 0) {
      // The index is written only when there is at least one data item, so a data-less item ends
      // after its object entry.
      if (!entry([&] { return c.WriteEntryString(ekIndex, SerializeObject(index, TextForm)); })) return false;
      for (int i = 0; i < n; ++i) {
        TXDataIndexItem* d = index->Items(i);
        const bool ok = entry([&] {
          // A nonzero EntryKind on the data item replaces ekData.
          if (d->Stream) return c.WriteEntry(d->EntryKind ? d->EntryKind : ekData, *d->Stream, worker);
          if (d->Text) return c.WriteEntryString(ekKey, *d->Text);
          if (d->Object) return c.WriteEntryString(ekObject, SerializeObject(d->Object, TextForm));
          // A data item with nothing attached still writes an empty entry, so each index item
          // keeps one entry.
          return c.WriteEntryString(ekData, "");
        });
        if (!ok) return false;
      }
    }
  }
  TXWorkerSection end(worker, 10);
  return c.EndItem(worker);
}

bool TXRStreamFilerGroup::SaveGroup(TXRStream& c, IXWorker* worker) {
  // AddGroupByName returns true for a group that already exists, so saving again adds items to the
  // existing group.
  if (!c.AddGroupByName(Name)) return false;
  const bool withObject = (SaveOptions & soObject) && Object;
  const std::vector<TXPersistent*> items = ItemsToWrite();
  // One step per item, plus one for the group object when it is written.
  WorkerSetSteps(worker, static_cast<int>(items.size()) + (withObject ? 1 : 0));
  if (withObject) {
    AnnounceWrite(Object, soObjectFlag);
    // FIndex is reused across saves, so it is cleared first. Its data entries start after the
    // object and index entries (ObjectBaseEntries).
    FIndex->Clear();
    FIndex->BaseEntry = ObjectBaseEntries;
    const bool withData = SaveOptions & soObjectData;
    // The hook may fill the index or refuse. A refusal stops the save before anything of the
    // object is written.
    if (withData && !BeforeWriteObjectIndex(*FIndex)) return false;
    if (!WriteItem(c, ObjectItemKind, Object, ekObject, false, FIndex, withData, worker)) return false;
  }
  for (TXPersistent* it : items) {
    AnnounceWrite(it, soItemFlag);
    // Each item gets its own index, freed whether or not its write succeeds.
    TXDataIndex* idx = XCreate<TXDataIndex>();
    idx->BaseEntry = ItemBaseEntries;
    const bool withData = SaveOptions & soItemData;
    bool ok = !withData || BeforeWriteItemIndex(it, *idx);
    // Collection items are written as -4, components as -5 and anything else as -3.
    int32_t kind = dynamic_cast<TXCollectionItem*>(it) ? ekItem : dynamic_cast<TXComponent*>(it) ? ekComponent : ekObject;
    ok = ok && WriteItem(c, ItemKind, it, kind, true, idx, withData, worker);
    XFree(idx);
    if (!ok) return false;
  }
  return true;
}

// Only data items marked Requested are read, and only when their entry lies inside the item. Entry
// 0 and the index entry itself are skipped. Example: with indexEntry 2, an index item with Idx 2
// or 0 is passed over. A target stream is emptied before the read and rewound after it.
bool TXRStreamFilerGroup::ReadData(TXRStream& c, TXRHeaderObject* item, TXDataIndex& index, int indexEntry) {
  for (int i = 0; i < index.Count(); ++i) {
    TXDataIndexItem* d = index.Items(i);
    if (!d->Requested || d->Idx <= 0 || d->Idx >= item->EntryCount() || d->Idx == indexEntry) continue;
    if (d->Stream) {
      d->Stream->SetSize(0);
      if (!c.ReadEntry(item, d->Idx, nullptr, *d->Stream)) return false;
      d->Stream->SetPosition(0);
    } else if (d->Text) {
      if (!ReadEntryString(c, item, d->Idx, *d->Text)) return false;
    } else if (d->Object) {
      std::string text;
      if (!ReadEntryString(c, item, d->Idx, text) || !DeserializeInto(d->Object, text)) return false;
    }
  }
  return true;
}

bool TXRStreamFilerGroup::LoadGroup(TXRStream& c, IXWorker* worker) {
  // Without a group of this name the load fails.
  TXRGroupObject* g = c.SelectGroup(Name);
  if (!g) return false;
  const int count = static_cast<int>(g->Items.size());
  // Progress: one step per item, and one more that the group's end fills.
  WorkerSetSteps(worker, count + 1);
  int start;
  if ((LoadOptions & loObject) && Object) {
    // The object is expected but the group has no item to read it from.
    if (count == 0) return false;
    TXRHeaderObject* item0 = g->Items[0].get();
    std::string text;
    if (!ReadEntryString(c, item0, 0, text) || !DeserializeInto(Object, text)) return false;
    // The data index is read only when entry 1 has index kind. An object saved without data has
    // nothing there.
    if ((LoadOptions & loObjectData) && item0->EntryCount() > 1 && Magnitude(item0->Entries[1].Kind) == 6) {
      FIndex->Clear();
      std::string itext;
      if (!ReadEntryString(c, item0, 1, itext) || !DeserializeInto(FIndex, itext)) return false;
      if (!BeforeReadObjectIndex(*FIndex)) return false;
      if (!ReadData(c, item0, *FIndex, 1)) return false;
    }
    WorkerStep(worker);
    start = 1;
  } else {
    // Without an object nothing was written as item 0.
    start = (SaveOptions & soObject) && Object ? 1 : 0;
    if (start == 1) WorkerStep(worker);  // the object's item, not read
  }
  // Each item is one step, whether it is read or passed over.
  for (int i = start; i < count; ++i, WorkerStep(worker)) {
    TXRHeaderObject* it = g->Items[i].get();
    // A group saved again into the same file holds another copy of its object: that item has
    // the object's kind and starts with the object, where an item starts with its key.
    if (it->ItemKind == ObjectItemKind && it->EntryCount() > 0 && it->Entries[0].Kind == ekObject) continue;
    if (!Keys.empty()) {
      std::string key;
      // The key in entry 0 is read only when a key filter is set.
      if (!ReadEntryString(c, it, 0, key)) return false;
      if (!KeyWanted(key)) continue;
    }
    // With neither a collection nor a list to receive objects, items are passed over unread.
    if (!Collection && !ObjectList) continue;
    std::string text;
    if (!ReadEntryString(c, it, 1, text)) return false;
    TXPersistent* obj = DeserializeNew(text, Collection);
    if (!obj) return false;
    if (ObjectList) ObjectList->push_back(obj);
    // Entry 2 holds the item's data index. It is read only when present and of index kind.
    if ((LoadOptions & loItemData) && it->EntryCount() > 2 && Magnitude(it->Entries[2].Kind) == 6) {
      TXDataIndex* idx = XCreate<TXDataIndex>();
      std::string itext;
      bool ok = ReadEntryString(c, it, 2, itext) && DeserializeInto(idx, itext) && BeforeReadItemIndex(obj, *idx) &&
                ReadData(c, it, *idx, 2);
      XFree(idx);
      if (!ok) return false;
    }
  }
  return true;
}

// --- group classes -------------------------------------------------------------------------------------------

TXRStreamItemsFilerGroup::TXRStreamItemsFilerGroup(TXFiler* filer, TXCollection* items)
    : TXRStreamFilerGroup(filer, "Streams", nullptr, items) {
  // Stream items use item kind 2 instead of the default 4.
  ItemKind = 2;
}

bool TXRStreamItemsFilerGroup::BeforeReadItemIndex(TXPersistent* item, TXDataIndex& index) {
  TXStreamObject* o = StreamObjectOf(item);
  // Only "Data" is requested, and only when the item has a stream object. Other index items stay
  // unrequested, so ReadData skips them.
  if (TXDataIndexItem* d = index.Find("Data"); d && o) {
    d->Requested = true;
    d->Stream = &o->DataStream();
  }
  return true;
}

bool TXRStreamItemsFilerGroup::BeforeWriteItemIndex(TXPersistent* item, TXDataIndex& index) {
  if (TXStreamObject* o = StreamObjectOf(item)) index.AddStream("Data", &o->DataStream());
  return true;
}

TXRImageItemFilerGroup::TXRImageItemFilerGroup(TXFiler* filer, TXPersistent* imageItem, const std::string& name)
    : TXRStreamFilerGroup(filer, name, imageItem, nullptr) {
  ItemKind = 3;
  // The default takes a TXImageItem's Data. Otherwise it takes the object itself if it is a
  // TXImageObject, and otherwise null.
  PictureOf = [](TXPersistent* o) -> TXImageObject* {
    if (auto* ii = dynamic_cast<TXImageItem*>(o)) return ii->Data();
    return dynamic_cast<TXImageObject*>(o);
  };
}

// The object hooks forward to the item hooks, so the group object's picture is handled as a data
// item of item 0.
bool TXRImageItemFilerGroup::BeforeReadObjectIndex(TXDataIndex& index) { return BeforeReadItemIndex(Object, index); }

bool TXRImageItemFilerGroup::BeforeWriteObjectIndex(TXDataIndex& index) { return BeforeWriteItemIndex(Object, index); }

bool TXRImageItemFilerGroup::BeforeReadItemIndex(TXPersistent* item, TXDataIndex& index) {
  TXImageObject* pic = PictureOf ? PictureOf(item) : nullptr;
  if (TXDataIndexItem* d = index.Find("Data"); d && pic) {
    d->Requested = true;
    d->Stream = &pic->DataStream();
  }
  return true;
}

bool TXRImageItemFilerGroup::BeforeWriteItemIndex(TXPersistent* item, TXDataIndex& index) {
  if (TXImageObject* pic = PictureOf ? PictureOf(item) : nullptr) index.AddStream("Data", &pic->DataStream());
  return true;
}

// --- TXRStreamFiler ---------------------------------------------------------------------------------------------

TXRStreamFiler::TXRStreamFiler() {
  // By default the filer works with TXQStream containers.
  ContainerClass = [] { return std::unique_ptr<TXRStream>(new TXQStream); };
}

std::unique_ptr<TXRStream> TXRStreamFiler::NewContainer() {
  std::unique_ptr<TXRStream> c = ContainerClass();
  c->SetIdentity(Identity);
  // The check captures this filer. The containers made here live only within one call of the
  // filer.
  c->OnCheckHeader = [this](TXRStream& s, bool& accept) { accept = AcceptIdentity(s); };
  return c;
}

bool TXRStreamFiler::AcceptIdentity(const TXRStream& c) const {
  // An empty expected identity accepts every container.
  if (Identity.IsEmpty()) return true;
  TXRIdentity got = c.Identity();
  if (!got.NumbersEqual(Identity)) return false;
  // The name is compared only when one is expected.
  return Identity.Name.empty() || got.Name == Identity.Name;
}

bool TXRStreamFiler::DoLoad(TStream& stream, IXWorker* worker) {
  std::unique_ptr<TXRStream> c = NewContainer();
  if (!c->OpenStream(xomRead, &stream, false, worker, BaseOffset)) return false;
  WorkerSetSteps(worker, static_cast<int>(FGroups.size()));  // each group one step
  for (auto& g : FGroups) {
    auto* sg = dynamic_cast<TXRStreamFilerGroup*>(g.get());
    TXWorkerSection group(worker, TXWorkerSection::kOneStep);
    // A group that is not a TXRStreamFilerGroup fails the whole load, as does any group that fails
    // to load.
    if (!sg || !sg->LoadGroup(*c, worker)) return false;
  }
  return true;
}

bool TXRStreamFiler::SaveGroups(TXRStream& c, IXWorker* worker) {
  WorkerSetSteps(worker, static_cast<int>(FGroups.size()));  // each group one step
  for (auto& g : FGroups) {
    auto* sg = dynamic_cast<TXRStreamFilerGroup*>(g.get());
    TXWorkerSection group(worker, TXWorkerSection::kOneStep);
    // Groups are written in FGroups order. The first failure stops the save and leaves the later
    // groups unwritten.
    if (!sg || !sg->SaveGroup(c, worker)) return false;
  }
  return true;
}

bool TXRStreamFiler::DoSave(TStream& stream, IXWorker* worker) {
  std::unique_ptr<TXRStream> c = NewContainer();
  // The container is created over the stream, in contrast to the append paths below.
  if (!c->OpenStream(xomCreate | xomWrite, &stream, false, worker, BaseOffset)) return false;
  return SaveGroups(*c, worker);
}

bool TXRStreamFiler::SaveIntoFile(const std::string& fileName, IXWorker* worker, bool raise) {
  // Any earlier error is dropped before opening, so Finish sees only errors from this call.
  XClearError();
  std::unique_ptr<TXRStream> c = NewContainer();
  bool ok = c->OpenFile(xomRead | xomWrite, fileName, false, worker, BaseOffset) && SaveGroups(*c, worker);
  return Finish(ok, errWriteFailed, raise);
}

bool TXRStreamFiler::SaveAppendFile(const std::string& fileName, IXWorker* worker, bool raise) {
  XClearError();
  std::unique_ptr<TXRStream> c = NewContainer();
  bool ok = c->OpenFileAppend(xomOpenCreate | xomRead | xomWrite, fileName, false, worker, BaseOffset) &&
            SaveGroups(*c, worker);
  return Finish(ok, errWriteFailed, raise);
}

bool TXRStreamFiler::SaveAppendStream(TStream& stream, IXWorker* worker, bool raise) {
  XClearError();
  std::unique_ptr<TXRStream> c = NewContainer();
  bool ok = c->OpenStreamAppend(xomOpenCreate | xomRead | xomWrite, &stream, false, worker, BaseOffset) &&
            SaveGroups(*c, worker);
  return Finish(ok, errWriteFailed, raise);
}

}  // namespace XCore
