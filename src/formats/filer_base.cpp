/*
 * Implements the data-index collections, filer groups and the load and save wrappers that every
 * filer class shares. SetupFor drops the old groups and lets the filer class add new ones.
 * LoadFromStream records how many items each group holds, runs DoLoad or DoLoadAlternative
 * according to LoadMode, and on failure removes the items added since. Saves wrap DoSave the same
 * way, without any rollback. Finish then records a generic error only when none is set yet. The
 * XML filer handles only the first group's object.
 */
#include "formats/filer_base.h"
#include "core/publishing.h"

#include <cerrno>
#include <cstring>

#include "core/error_records.h"
#include "formats/compression.h"
#include "formats/object_text.h"
#include "formats/object_xml.h"
#include "platform/replaced_files.h"

namespace XCore {

using XPlatform::EFOpenError;
using XPlatform::TFileStream;

// A size of zero or less answers an empty string without moving the position; otherwise the stream
// is rewound to 0 and read whole.
std::string ReadWholeStream(TStream& s) {
  int64_t n = s.GetSize();
  std::string out;
  if (n <= 0) return out;
  out.resize(static_cast<size_t>(n));
  s.SetPosition(0);
  s.ReadBuffer(out.data(), n);
  return out;
}

// --- data indexes -------------------------------------------------------------------------------------------

X_PUBLISHED(TXDataIndexItem) {
  p.Prop("Name", &TXDataIndexItem::Name);
  p.Prop("LgID", &TXDataIndexItem::LgID).Default(0);
  p.Prop("Idx", &TXDataIndexItem::Idx).Default(0);
  p.Prop("XFilter", &TXDataIndexItem::XFilter);
}

// Copies only the published fields; the run-time links (Requested, Stream, Text, Object,
// EntryKind) stay as they are. Answers false for a source of another class.
bool TXDataIndexItem::AssignFrom(TXPersistent* source) {
  auto* s = dynamic_cast<TXDataIndexItem*>(source);
  if (!s) return false;
  Name = s->Name;
  LgID = s->LgID;
  Idx = s->Idx;
  XFilter = s->XFilter;
  return true;
}

X_PUBLISHED(TXDataIndex) { p.Prop("DataIndex", &TXDataIndex::DataIndex); }

TXDataIndex::TXDataIndex() : FItems(XCreate<TXCollection>(TXDataIndexItem::StaticClass(), this)) {}

TXDataIndex::~TXDataIndex() { XFree(FItems); }

void TXDataIndex::Clear() { FItems->Clear(); }

// Linear search; with duplicate names the first match wins.
TXDataIndexItem* TXDataIndex::Find(const std::string& name) const {
  for (int i = 0; i < Count(); ++i)
    if (Items(i)->Name == name) return Items(i);
  return nullptr;
}

TXDataIndexItem* TXDataIndex::AddItem(const std::string& name) {
  auto* it = static_cast<TXDataIndexItem*>(FItems->Add());
  it->Name = name;
  // Idx is the position plus BaseEntry: with BaseEntry 2, the item at Index() 0 gets Idx 2 and the
  // next one gets 3.
  it->Idx = it->Index() + BaseEntry;
  return it;
}

TXDataIndexItem* TXDataIndex::AddStream(const std::string& name, TStream* stream) {
  TXDataIndexItem* it = AddItem(name);
  it->Stream = stream;
  return it;
}

TXDataIndexItem* TXDataIndex::AddText(const std::string& name, std::string* text) {
  TXDataIndexItem* it = AddItem(name);
  it->Text = text;
  return it;
}

TXDataIndexItem* TXDataIndex::AddObject(const std::string& name, TXPersistent* obj) {
  TXDataIndexItem* it = AddItem(name);
  it->Object = obj;
  return it;
}

// --- groups -----------------------------------------------------------------------------------------------------

TXFilerGroup::TXFilerGroup(TXFiler* filer, const std::string& name, TXPersistent* object, TXCollection* collection)
    : Name(name), Object(object), Collection(collection), Filer(filer) {}

TXFilerGroup::~TXFilerGroup() = default;

void TXFilerGroup::ClearData() {
  if (Object) Object->Clear();
  if (Collection) Collection->Clear();
}

// Tried in order: IXNameable, then the component name, then a string-kind published "Name"
// property. A null object or none of these gives an empty key.
std::string TXFilerGroup::KeyOf(TXPersistent* obj) {
  if (!obj) return {};
  if (auto* n = dynamic_cast<IXNameable*>(obj)) return n->GetName();
  if (auto* c = dynamic_cast<TXComponent*>(obj)) return c->Name();
  if (const TXPropInfo* pi = obj->ClassType()->Props("Name"))
    if (pi->Kind == TXPropKind::String) return pi->GetStr(obj);
  return {};
}

// A collection takes precedence; the object list is used only when Collection is null. The answer
// is a copy, so callers may reorder it.
std::vector<TXPersistent*> TXFilerGroup::ItemsToWrite() const {
  std::vector<TXPersistent*> items;
  if (Collection)
    for (TXCollectionItem* it : Collection->ItemList()) items.push_back(it);
  else if (ObjectList)
    items = *ObjectList;
  return items;
}

// Does nothing unless the flag bit is set in SaveOptions and the object implements IXFilerable.
void TXFilerGroup::AnnounceWrite(TXPersistent* obj, uint32_t flag) const {
  if (!(SaveOptions & flag)) return;
  if (auto* f = dynamic_cast<IXFilerable*>(obj)) f->BeforeFilerWrite(flag);
}

// An empty Keys list accepts every key.
bool TXFilerGroup::KeyWanted(const std::string& key) const {
  if (Keys.empty()) return true;
  for (const std::string& k : Keys)
    if (k == key) return true;
  return false;
}

// --- filers -------------------------------------------------------------------------------------------------------

TXFiler::TXFiler() = default;
TXFiler::~TXFiler() = default;

TXFilerGroup* TXFiler::FindGroup(const std::string& name) const {
  for (auto& g : FGroups)
    if (g->Name == name) return g.get();
  return nullptr;
}

TXFilerGroup* TXFiler::AddGroup(const std::string& name, TXPersistent* object, TXCollection* collection) {
  return AddGroup<TXFilerGroup>(name, object, collection);
}

// Clearing FGroups destroys the old groups before the filer class adds its own.
void TXFiler::SetupFor(TXPersistent* object, int value) {
  FGroups.clear();
  FSetupObject = object;
  FSetupValue = value;
  AddGroupsFor(object, value);
}

// The code is set only if no error is recorded yet, so a more specific error from DoLoad or DoSave
// survives.
bool TXFiler::Finish(bool ok, uint32_t code, bool raise) {
  if (ok) return true;
  XSetErrorIfEmpty(code, 0, {}, false);
  if (raise) XRaiseError();
  return false;
}

namespace {
// What each group held before a load, so that a failed load keeps none of the items it added.
struct TXGroupMark {
  TXFilerGroup* Group;
  // Collection count at the mark; 0 when the group has no collection.
  int Items;
  // Object list size at the mark; 0 when the group has no list.
  size_t Listed;
};

std::vector<TXGroupMark> MarkGroups(const TXFilerGroupList& groups) {
  std::vector<TXGroupMark> marks;
  for (auto& g : groups)
    marks.push_back({g.get(), g->Collection ? g->Collection->Count() : 0, g->ObjectList ? g->ObjectList->size() : 0});
  return marks;
}

// Trims each collection and object list back to its marked count, deleting from the end.
// Object-list entries above the mark are freed with XFree.
void DropAddedItems(const std::vector<TXGroupMark>& marks) {
  for (const TXGroupMark& m : marks) {
    if (TXCollection* c = m.Group->Collection)
      while (c->Count() > m.Items) c->Delete(c->Count() - 1);
    if (auto* list = m.Group->ObjectList) {
      while (list->size() > m.Listed) {
        XFree(list->back());
        list->pop_back();
      }
    }
  }
}
}  // namespace

bool TXFiler::LoadFromStream(TStream& stream, IXWorker* worker, bool raise) {
  XClearError();
  bool ok = false;
  std::vector<TXGroupMark> marks;
  try {
    // Mode 0 clears before marking, so the marks record empty groups and a failed load leaves them
    // empty rather than restoring the old data.
    if (LoadMode == 0)
      for (auto& g : FGroups) g->ClearData();
    marks = MarkGroups(FGroups);
    switch (LoadMode) {
      case 0:
        ok = DoLoad(stream, worker);
        break;
      // Mode 1 loads on top of the existing data; a rollback removes only appended items, not
      // changes to items that were already there.
      case 1: ok = DoLoad(stream, worker); break;
      case 2: ok = DoLoadAlternative(stream, worker); break;
      default: ok = false;
    }
  } catch (const EXError&) {
    if (raise) {
      DropAddedItems(marks);
      throw;
    }
    ok = false;
  } catch (...) {
    // Any other exception is turned into a failed load, even when raise is set; Finish then raises
    // errReadFailed instead.
    ok = false;
  }
  if (!ok) DropAddedItems(marks);
  return Finish(ok, errReadFailed, raise);
}

bool TXFiler::LoadFromString(const std::string& utf8, IXWorker* worker, bool raise) {
  TXStringStream s(utf8);
  return LoadFromStream(s, worker, raise);
}

// The bytes are handed on unchanged, as if they were UTF-8 text.
bool TXFiler::LoadFromBytes(const std::string& bytes, IXWorker* worker, bool raise) {
  return LoadFromString(bytes, worker, raise);
}

bool TXFiler::LoadFromFile(const std::string& fileName, IXWorker* worker, bool raise) {
  std::unique_ptr<TFileStream> f;
  try {
    f = std::make_unique<TFileStream>(fileName, XPlatform::fmOpenRead | XPlatform::fmShareDenyWrite);
  } catch (const EFOpenError& e) {
    // An open failure is recorded as errOS with the OS code and its message; the load is never
    // attempted.
    XSetError(errOS, e.ErrorCode, std::strerror(e.ErrorCode), raise);
    return false;
  }
  return LoadFromStream(*f, worker, raise);
}

bool TXFiler::SaveToStream(TStream& stream, IXWorker* worker, bool raise) {
  XClearError();
  bool ok = false;
  try {
    ok = DoSave(stream, worker);
  } catch (const EXError&) {
    // Unlike a load, a failed save removes nothing; whatever was written to the stream stays
    // there.
    if (raise) throw;
    ok = false;
  } catch (...) {
    ok = false;
  }
  return Finish(ok, errWriteFailed, raise);
}

bool TXFiler::SaveToString(std::string& utf8, IXWorker* worker, bool raise) {
  TXStringStream s;
  bool ok = SaveToStream(s, worker, raise);
  // utf8 gets whatever was written, even when the save failed.
  utf8 = s.DataString();
  return ok;
}

bool TXFiler::SaveToBytes(std::string& bytes, IXWorker* worker, bool raise) { return SaveToString(bytes, worker, raise); }

bool TXFiler::SaveToFile(const std::string& fileName, IXWorker* worker, bool raise) {
  // Written under a temporary name and published whole: a failed save leaves the old file, and
  // a link under the name is never followed.
  bool wrote = false, saved = false;
  const bool ok = XPlatform::SaveFileReplacing(
      fileName,
      [&](TStream& f) {
        // wrote shows that the callback ran. If it ran and the save failed, the save has already
        // recorded its error. Any other failure came from creating or publishing the file and is
        // reported from errno.
        wrote = true;
        saved = SaveToStream(f, worker, raise);
        return saved;
      },
      0644);
  if (ok) return true;
  if (wrote && !saved) return false;  // the save recorded its own error
  const int e = errno;
  XSetError(errOS, e, std::strerror(e), raise);
  return false;
}

// --- XML filer ----------------------------------------------------------------------------------------------------

bool TXCustomXMLFiler::DoLoad(TStream& stream, IXWorker*) {
  // No group, or a first group without an object, means nothing to load, and that counts as
  // success.
  if (FGroups.empty() || !FGroups[0]->Object) return true;
  return ReadObjectXml(FGroups[0]->Object, ReadWholeStream(stream));
}

bool TXCustomXMLFiler::DoSave(TStream& stream, IXWorker*) {
  if (FGroups.empty() || !FGroups[0]->Object) return true;
  TXPersistent* obj = FGroups[0]->Object;
  // This reaches the object only when soObjectFlag is in the group's SaveOptions.
  FGroups[0]->AnnounceWrite(obj, soObjectFlag);
  auto* comp = dynamic_cast<TXComponent*>(obj);
  // Only a component supplies a name; any other object is written with an empty one.
  std::string text = WriteObjectXml(obj, comp ? comp->Name() : std::string(), comp != nullptr, false);
  stream.WriteBuffer(text.data(), static_cast<int64_t>(text.size()));
  return true;
}

}  // namespace XCore
