/*
 * Implements owned components and ordered collections, and resolves property paths through them. A
 * component keeps its owned components in FComponents and frees them last first on destruction.
 * Free-notification links are kept symmetrically in both partners' FFreeNotifies. A collection
 * item is linked through its FCollection pointer, and TXCollection::InsertItem and RemoveItem are
 * the only places that change that pointer. Collection changes go out through Update only while
 * the update count is zero, so BeginUpdate/EndUpdate pairs merge many changes into a single
 * Update(nullptr).
 */
#include "core/components.h"
#include "core/publishing.h"

#include <algorithm>

namespace XCore {

// --- components ------------------------------------------------------------------------------

X_PUBLISHED(TXComponent) {
  p.Prop("Name", &TXComponent::Name, &TXComponent::SetName).Stored(false);
}

TXComponent::TXComponent(TXComponent* owner) {
  // Inserting through the owner sets FOwner and sends the owner its opInsert Notification.
  if (owner) owner->InsertComponent(this);
}

TXComponent::~TXComponent() {
  // Teardown order: free notifications first, then the owner's opRemove Notification, then the
  // owned components. BeforeDestruction may already have emptied FFreeNotifies, and in that case
  // the notifications are not sent a second time.
  ComponentState |= csDestroying;
  SendFreeNotifications();  // when deleted without Free
  if (FOwner) FOwner->RemoveComponent(this);
  DestroyComponents();
}

// Everyone who asked hears of the end while this object is still whole.
void TXComponent::SendFreeNotifications() {
  while (!FFreeNotifies.empty()) {
    // Each link is erased on both sides before Notification runs. The peer's own teardown then
    // cannot call back into this object, and a handler that calls RemoveFreeNotification finds
    // nothing left to remove.
    TXComponent* c = FFreeNotifies.back();
    FFreeNotifies.pop_back();
    auto& back = c->FFreeNotifies;
    back.erase(std::remove(back.begin(), back.end(), this), back.end());
    c->Notification(this, TXOperation::opRemove);
  }
}

void TXComponent::BeforeDestruction() {
  ComponentState |= csDestroying;
  SendFreeNotifications();
  TXPersistent::BeforeDestruction();
}

TXComponent* TXComponent::FindComponent(std::string_view name) const {
  // An empty name never matches, so unnamed components cannot be found.
  if (name.empty()) return nullptr;
  for (TXComponent* c : FComponents)
    if (XSameText(c->FName, name)) return c;
  return nullptr;
}

void TXComponent::InsertComponent(TXComponent* c) {
  // Inserting a component that is already owned here does nothing, so no second opInsert is sent.
  if (!c || c->FOwner == this) return;
  if (c->FOwner) c->FOwner->RemoveComponent(c);
  FComponents.push_back(c);
  c->FOwner = this;
  Notification(c, TXOperation::opInsert);
}

void TXComponent::RemoveComponent(TXComponent* c) {
  auto it = std::find(FComponents.begin(), FComponents.end(), c);
  if (it == FComponents.end()) return;
  FComponents.erase(it);
  // Notification runs before FOwner is cleared, so the handler still sees c->Owner() == this.
  Notification(c, TXOperation::opRemove);
  c->FOwner = nullptr;
}

void TXComponent::DestroyComponents() {
  while (!FComponents.empty()) {
    TXComponent* c = FComponents.back();
    // The component is detached first, which leaves its FOwner null. Its destructor then does not
    // call back into RemoveComponent, and the loop always shrinks the list even when Free throws.
    RemoveComponent(c);
    try {
      c->Free();
    } catch (...) {
      // A component refused to go (counted interface still held): it is leaked, like the platform.
    }
  }
}

void TXComponent::FreeNotification(TXComponent* c) {
  // Null and self are ignored. The link is added to both lists, each only once.
  if (!c || c == this) return;
  if (std::find(FFreeNotifies.begin(), FFreeNotifies.end(), c) == FFreeNotifies.end()) FFreeNotifies.push_back(c);
  if (std::find(c->FFreeNotifies.begin(), c->FFreeNotifies.end(), this) == c->FFreeNotifies.end())
    c->FFreeNotifies.push_back(this);
}

void TXComponent::RemoveFreeNotification(TXComponent* c) {
  if (!c) return;
  FFreeNotifies.erase(std::remove(FFreeNotifies.begin(), FFreeNotifies.end(), c), FFreeNotifies.end());
  c->FFreeNotifies.erase(std::remove(c->FFreeNotifies.begin(), c->FFreeNotifies.end(), this), c->FFreeNotifies.end());
}

// --- collections -----------------------------------------------------------------------------

X_REGISTER_CLASS(TXCollectionItem)

TXCollectionItem::TXCollectionItem(TXCollection* collection) { SetCollection(collection); }

TXCollectionItem::~TXCollectionItem() {
  // RemoveItem clears FCollection and sends cnExtracting and Changed.
  if (FCollection) FCollection->RemoveItem(this);
}

void TXCollectionItem::SetCollection(TXCollection* c) {
  // Only RemoveItem and InsertItem change FCollection, so this method never assigns it directly.
  if (c == FCollection) return;
  if (FCollection) FCollection->RemoveItem(this);
  if (c) c->InsertItem(this);
}

int TXCollectionItem::Index() const { return FCollection ? FCollection->IndexOf(this) : -1; }

void TXCollectionItem::SetIndex(int i) {
  if (!FCollection) return;
  auto& v = FCollection->FItems;
  int cur = Index();
  // The target index is clamped into range. For example, with 3 items, SetIndex(10) becomes 2, and
  // SetIndex(-4) becomes 0.
  if (i < 0) i = 0;
  if (i >= static_cast<int>(v.size())) i = static_cast<int>(v.size()) - 1;
  // An item that is not in the list, or is already in place, causes no Update.
  if (cur < 0 || i == cur) return;
  v.erase(v.begin() + cur);
  v.insert(v.begin() + i, this);
  Changed(true);
}

TXPersistent* TXCollectionItem::GetOwner() const { return FCollection; }

std::string TXCollectionItem::GetNamePath() const {
  if (!FCollection) return ClassName();
  return FCollection->GetNamePath() + "[" + std::to_string(Index()) + "]";
}

void TXCollectionItem::Changed(bool allItems) {
  // A null argument means the whole collection changed. Nothing is sent inside
  // BeginUpdate/EndUpdate.
  if (FCollection && FCollection->FUpdateCount == 0) FCollection->Update(allItems ? nullptr : this);
}

X_REGISTER_CLASS(TXCollection)

TXCollection::TXCollection(const TXClass* itemClass, TXPersistent* owner) : FItemClass(itemClass), FOwner(owner) {}

TXCollection::~TXCollection() {
  // The update count is set and never reset, so no Update hook runs during destruction.
  FUpdateCount = 1;  // no Update hooks while going away
  while (!FItems.empty()) {
    TXCollectionItem* it = FItems.back();
    try {
      it->Free();
    } catch (...) {
      // If Free throws, the item is detached by hand so that the loop still advances.
      RemoveItem(it);
    }
  }
}

TXCollectionItem* TXCollection::Add() {
  // The item class gets this collection as its constructor argument. A TXCollectionItem
  // constructor may therefore already have inserted the item, which is why SetCollection below
  // runs only when it has not.
  TXObject* o = FItemClass ? FItemClass->Create(this) : nullptr;
  auto* item = dynamic_cast<TXCollectionItem*>(o);
  if (!item) {
    XFree(o);
    throw EInvalidOperation("Collection item class cannot be created");
  }
  if (item->FCollection != this) item->SetCollection(this);
  return item;
}

TXCollectionItem* TXCollection::Insert(int index) {
  TXCollectionItem* item = Add();
  // Add appends the item, then SetIndex moves it. For example, Insert(10) on 3 items clamps the
  // index to 3, which is where the item already is, so nothing moves.
  item->SetIndex(index);
  return item;
}

// Items uses at(), so a bad index throws std::out_of_range. Free removes the item through its
// destructor.
void TXCollection::Delete(int index) { Items(index)->Free(); }

void TXCollection::Clear() {
  if (FItems.empty()) return;
  // Freeing the items inside an update block sends one Update(nullptr) at the end instead of one
  // per item. The block is also closed when an exception escapes.
  BeginUpdate();
  try {
    while (!FItems.empty()) FItems.back()->Free();
  } catch (...) {
    EndUpdate();
    throw;
  }
  EndUpdate();
}

TXCollectionItem* TXCollection::FindItemID(int id) const {
  // IDs come from FNextID, which only ever grows. An ID is therefore unique within a collection,
  // and an item that moves to another collection gets a new ID.
  for (TXCollectionItem* it : FItems)
    if (it->FID == id) return it;
  return nullptr;
}

int TXCollection::IndexOf(const TXCollectionItem* item) const {
  auto it = std::find(FItems.begin(), FItems.end(), item);
  return it == FItems.end() ? -1 : static_cast<int>(it - FItems.begin());
}

void TXCollection::Exchange(int i, int j) {
  std::swap(FItems.at(i), FItems.at(j));
  Changed();
}

void TXCollection::EndUpdate() {
  // Unbalanced EndUpdate calls made at a count of zero are ignored.
  if (FUpdateCount > 0 && --FUpdateCount == 0) Changed();
}

void TXCollection::Changed() {
  if (FUpdateCount == 0) Update(nullptr);
}

bool TXCollection::AssignFrom(TXPersistent* source) {
  auto* src = dynamic_cast<TXCollection*>(source);
  if (!src) return false;
  BeginUpdate();
  try {
    // Clear nests inside this update block, so its own EndUpdate does not reach zero. The whole
    // assignment ends in a single Update(nullptr).
    Clear();
    for (TXCollectionItem* it : src->FItems) Add()->Assign(it);
  } catch (...) {
    EndUpdate();
    throw;
  }
  EndUpdate();
  return true;
}

std::string TXCollection::GetNamePath() const {
  if (FOwner) return FOwner->GetNamePath();
  return ClassName();
}

void TXCollection::InsertItem(TXCollectionItem* item) {
  FItems.push_back(item);
  item->FCollection = this;
  // The item takes the next number, even when it has belonged to another collection before.
  item->FID = FNextID++;
  Notify(item, TXCollectionNotification::cnAdded);
  Changed();
}

void TXCollection::RemoveItem(TXCollectionItem* item) {
  Notify(item, TXCollectionNotification::cnExtracting);
  // Searched from the end: clearing frees the last item first, so that emptying a collection of
  // tens of thousands of found files stays linear.
  auto it = std::find(FItems.rbegin(), FItems.rend(), item);
  // The element is found with a reverse iterator, and std::next(it).base() converts that iterator
  // into the forward position of the same element.
  if (it != FItems.rend()) FItems.erase(std::next(it).base());
  item->FCollection = nullptr;
  Changed();
}

// --- property paths --------------------------------------------------------------------------

bool XResolvePropPath(TXObject* root, std::string_view path, TXObject*& obj, const TXPropInfo*& prop) {
  // obj starts at root and prop at null, so callers see defined values on every false return.
  obj = root;
  prop = nullptr;
  if (!root || path.empty()) return false;
  // Only the first colon counts, and only a component root can use it: "Sub:Caption" looks up Sub
  // among root's owned components.
  size_t colon = path.find(':');
  if (colon != std::string_view::npos) {
    auto* comp = dynamic_cast<TXComponent*>(obj);
    TXComponent* sub = comp ? comp->FindComponent(path.substr(0, colon)) : nullptr;
    if (!sub) return false;
    obj = sub;
    path.remove_prefix(colon + 1);
  }
  while (true) {
    size_t dot = path.find('.');
    std::string_view part = path.substr(0, dot);
    std::string_view index;
    size_t br = part.find('[');
    if (br != std::string_view::npos) {
      // Trace of "Items[2].Caption": the part becomes "Items" with index "2", item 2 becomes obj,
      // and the next part "Caption" is the last, so the result is true with Caption's prop.
      if (part.back() != ']') return false;
      index = part.substr(br + 1, part.size() - br - 2);
      part = part.substr(0, br);
    }
    prop = obj->ClassType()->Props(part);
    if (!prop) return false;
    bool last = dot == std::string_view::npos;
    if (br != std::string_view::npos) {
      auto* coll = prop->IsSimple() ? nullptr : dynamic_cast<TXCollection*>(prop->GetObject(obj));
      int64_t i = 0;
      // An index that is not a number parses as 0. A non-collection property then fails the check
      // below.
      if (!coll || !XTextToInt64(index, i)) i = 0;
      if (!coll || i < 0 || i >= coll->Count()) return false;
      obj = coll->Items(static_cast<int>(i));
      prop = nullptr;
      if (last) return true;
    } else if (last) {
      return true;
    } else {
      // A property that is not the last name must hold an object. A simple value property, or a
      // null object, ends the walk with false.
      if (prop->IsSimple()) return false;
      TXObject* next = prop->GetObject(obj);
      if (!next) return false;
      obj = next;
      prop = nullptr;
    }
    // This line is reached only when a dot was found, so dot + 1 is in range.
    path.remove_prefix(dot + 1);
  }
}

std::string GetPropText(const TXObject* obj, std::string_view name) {
  // A null object or an unknown name gives an empty string, and SetPropText gives false.
  const TXPropInfo* p = obj ? obj->ClassType()->Props(name) : nullptr;
  return p ? p->GetText(obj) : std::string();
}

bool SetPropText(TXObject* obj, std::string_view name, std::string_view text) {
  const TXPropInfo* p = obj ? obj->ClassType()->Props(name) : nullptr;
  return p && p->SetText(obj, text);
}

}  // namespace XCore
