// Components (an owner frees the components it owns) and collections (ordered items of one item
// class), and property paths through them.
#pragma once

#include "core/object_bases.h"

namespace XCore {

// ---------------------------------------------------------------------------------------------
// Components
// ---------------------------------------------------------------------------------------------

enum class TXOperation { opInsert, opRemove };
enum : uint32_t { csLoading = 1, csDesigning = 2, csDestroying = 4 };

// The platform's component: an owner frees the components it owns (last first) when it is
// destroyed. Components are not counted (_AddRef/_Release answer -1). Published: Name (not
// stored; the filers write it in the object header).
class TXComponent : public TXPersistent, public virtual IXInterface {
  X_CLASS(TXComponent, TXPersistent)
  explicit TXComponent(TXComponent* owner = nullptr);
  ~TXComponent() override;

  int32_t _AddRef() override { return -1; }
  int32_t _Release() override { return -1; }

  TXComponent* Owner() const { return FOwner; }
  const std::string& Name() const { return FName; }
  virtual void SetName(const std::string& name) { FName = name; }
  int ComponentCount() const { return static_cast<int>(FComponents.size()); }
  TXComponent* Components(int i) const { return FComponents.at(i); }
  // The owned component with this name (letter case ignored), or null.
  TXComponent* FindComponent(std::string_view name) const;
  uint32_t ComponentState = 0;
  bool Destroying() const { return ComponentState & csDestroying; }

  void InsertComponent(TXComponent* c);  // takes ownership (removes it from a former owner)
  void RemoveComponent(TXComponent* c);  // gives ownership up
  void DestroyComponents();              // frees every owned component, last first
  // Asks `c` to tell this component (Notification opRemove) when it goes away.
  void FreeNotification(TXComponent* c);
  void RemoveFreeNotification(TXComponent* c);
  // Told about components inserted, and removed or going away (owned ones and free notifiers).
  virtual void Notification(TXComponent* c, TXOperation op) {}

  TXPersistent* GetOwner() const override { return FOwner; }
  std::string GetNamePath() const override { return FName; }
  void BeforeDestruction() override;  // marks csDestroying, sends the free notifications

private:
  void SendFreeNotifications();
  TXComponent* FOwner = nullptr;
  std::string FName;
  std::vector<TXComponent*> FComponents;
  std::vector<TXComponent*> FFreeNotifies;
};

// ---------------------------------------------------------------------------------------------
// Collections
// ---------------------------------------------------------------------------------------------

enum class TXCollectionNotification { cnAdded, cnExtracting, cnDeleting };

class TXCollectionItem : public TXPersistent {
  X_CLASS(TXCollectionItem, TXPersistent)
  // Adds itself to the collection (when given).
  explicit TXCollectionItem(TXCollection* collection = nullptr);
  ~TXCollectionItem() override;

  TXCollection* Collection() const { return FCollection; }
  void SetCollection(TXCollection* c);
  int ID() const { return FID; }
  int Index() const;  // -1 when in no collection
  void SetIndex(int i);
  // Display name: the class name unless a descendant knows better; setting does nothing here.
  virtual std::string GetDisplayName() const { return ClassName(); }
  virtual void SetDisplayName(const std::string& name) {}
  TXPersistent* GetOwner() const override;
  std::string GetNamePath() const override;

protected:
  void Changed(bool allItems);

private:
  friend class TXCollection;
  TXCollection* FCollection = nullptr;
  int FID = 0;
};

class TXCollection : public TXPersistent {
  X_CLASS(TXCollection, TXPersistent)
  explicit TXCollection(const TXClass* itemClass = TXCollectionItem::StaticClass(), TXPersistent* owner = nullptr);
  ~TXCollection() override;

  const TXClass* ItemClass() const { return FItemClass; }
  TXPersistent* Owner() const { return FOwner; }
  void SetOwner(TXPersistent* o) { FOwner = o; }
  int Count() const { return static_cast<int>(FItems.size()); }
  TXCollectionItem* Items(int i) const { return FItems.at(i); }
  template <class T>
  T* ItemAs(int i) const {
    return static_cast<T*>(FItems.at(i));
  }
  const std::vector<TXCollectionItem*>& ItemList() const { return FItems; }

  TXCollectionItem* Add();  // a new item of the item class, appended
  template <class T>
  T* AddAs() {
    return static_cast<T*>(Add());
  }
  TXCollectionItem* Insert(int index);
  void Delete(int index);
  void Clear() override;
  TXCollectionItem* FindItemID(int id) const;
  int IndexOf(const TXCollectionItem* item) const;
  void Exchange(int i, int j);

  void BeginUpdate() { ++FUpdateCount; }
  void EndUpdate();
  int UpdateCount() const { return FUpdateCount; }

  // Clears, then appends one item per source item and assigns it.
  bool AssignFrom(TXPersistent* source) override;
  TXPersistent* GetOwner() const override { return FOwner; }
  std::string GetNamePath() const override;

protected:
  // Hooks: an item changed (null: the collection as a whole) — only outside BeginUpdate/EndUpdate;
  // an item was added / is being removed.
  virtual void Update(TXCollectionItem* item) {}
  virtual void Notify(TXCollectionItem* item, TXCollectionNotification action) {}
  void Changed();

private:
  friend class TXCollectionItem;
  void InsertItem(TXCollectionItem* item);
  void RemoveItem(TXCollectionItem* item);
  const TXClass* FItemClass;
  TXPersistent* FOwner;
  std::vector<TXCollectionItem*> FItems;
  int FNextID = 0;
  int FUpdateCount = 0;
};

// Walks a property path from root: "Sub:" names an owned component of a component (by name),
// "A.B" walks into the object held by property A, "Items[2]" takes item 2 of a collection
// property (an index that is no number counts as 0). Answers the object the last name applies
// to and that name's property (null when the path ends on a collection item); false when the
// path leads nowhere.
bool XResolvePropPath(TXObject* root, std::string_view path, TXObject*& obj, const TXPropInfo*& prop);

// Property access by name; false/empty when the property is absent.
std::string GetPropText(const TXObject* obj, std::string_view name);
bool SetPropText(TXObject* obj, std::string_view name, std::string_view text);

}  // namespace XCore
