/*
 * Tests the run-time class registry and the published-property layer. X_CLASS and X_PUBLISHED
 * register the sample classes, whose properties are then listed, looked up by name, converted to
 * and from text, checked against defaults and resolved through dotted paths. Further tests cover
 * collections that create items of a fixed class, the three reference-counting modes of managed
 * objects, assignment between named persistents, and components that are freed with their owner
 * and send free notifications. Fixtures in qutest come first; each TEST creates its own objects
 * and releases them with Free, XFree or by dropping the last XRef.
 */
#include "core/publishing.h"

#include <gtest/gtest.h>

#include <thread>

using namespace XCore;

namespace qutest {

enum TXColour { clRed, clGreen, clBlue };
// Registers the member names in declaration order; TextFormsRoundTrip shows text input may be
// either a name or an index ("1" reads back as clGreen).
X_ENUM(TXColour, "clRed", "clGreen", "clBlue")

class TXSample : public TXPersistent {
  X_CLASS(TXSample, TXPersistent)
  int32_t Count = 0;
  // Starts at 9 to match Default(9) below, so a fresh object reports this property as default.
  uint32_t LgID = 9;
  int64_t Big = 0;
  // True to match Default(true), for the same reason as LgID.
  bool Flag = true;
  std::string Text;
  double Ratio = 0;
  TXColour Colour = clRed;
  // Published without a Default, so DefaultsAndStored expects IsDefault to be false even on a
  // fresh object.
  TXSet<TXColour> Colours;
  std::vector<std::string> Lines;
  // Getter/setter pair published as "Hidden", so that property reaches the private field only
  // through these two methods.
  int32_t GetHidden() const { return FHidden; }
  void SetHidden(int32_t v) { FHidden = v; }
  // Counts Reset calls; RecordsAncestryAndLookup expects exactly 1 right after CreateObjectByName.
  int ResetCalls = 0;
  void Reset() override {
    ++ResetCalls;
    // Delegates so the base class's reset still runs after the count is bumped.
    TXPersistent::Reset();
  }
private:
  int32_t FHidden = 0;
};

// Registration order here is the order Properties() reports, and each Default is the value
// IsDefault compares against.
X_PUBLISHED(TXSample) {
  p.Prop("Count", &TXSample::Count).Default(0);
  p.Prop("LgID", &TXSample::LgID).Default(9);
  p.Prop("Big", &TXSample::Big);
  p.Prop("Flag", &TXSample::Flag).Default(true);
  p.Prop("Text", &TXSample::Text);
  p.Prop("Ratio", &TXSample::Ratio);
  p.Prop("Colour", &TXSample::Colour).Default(clRed);
  p.Prop("Colours", &TXSample::Colours);
  p.Prop("Lines", &TXSample::Lines);
  // Stored(false) makes IsStored answer false, while the text conversions still read and write the
  // value through the accessors.
  p.Prop("Hidden", &TXSample::GetHidden, &TXSample::SetHidden).Stored(false);
}

class TXSampleItem : public TXCollectionItem {
  X_CLASS(TXSampleItem, TXCollectionItem)
  using TXCollectionItem::TXCollectionItem;
  std::string Name;
  int32_t Idx = 0;
  std::string GetDisplayName() const override { return Name; }
  void SetDisplayName(const std::string& n) override { Name = n; }
  // Copies Name and Idx only from another TXSampleItem and answers false for any other source,
  // leaving this item unchanged; the collection copy test expects Idx to be carried over.
  bool AssignFrom(TXPersistent* s) override {
    if (auto* o = dynamic_cast<TXSampleItem*>(s)) {
      Name = o->Name;
      Idx = o->Idx;
      return true;
    }
    return false;
  }
};
X_PUBLISHED(TXSampleItem) {
  p.Prop("Name", &TXSampleItem::Name);
  p.Prop("Idx", &TXSampleItem::Idx);
}

class TXDerivedSample : public TXSample {
  X_CLASS(TXDerivedSample, TXSample)
  TXDerivedSample() : FItems(XCreate<TXCollection>(TXSampleItem::StaticClass(), this)) {}
  ~TXDerivedSample() override { XFree(FItems); }
  TXCollection* Items() const { return FItems; }
  std::string Extra;
private:
  TXCollection* FItems;
};
X_PUBLISHED(TXDerivedSample) {
  p.Prop("Extra", &TXDerivedSample::Extra);
  // Published through a getter only; PropertiesInDeclarationOrderWithInherited expects it to be
  // read-only and of Collection kind.
  p.Prop("Items", &TXDerivedSample::Items);
  // Overrides the inherited default with 5, but the property stays in its inherited first place
  // and is not listed twice.
  p.Prop("Count", &TXDerivedSample::Count).Default(5);  // re-declared: keeps its place
}

}  // namespace qutest

using namespace qutest;

TEST(Classes, RecordsAncestryAndLookup) {
  const TXClass* c = FindClass("TXDerivedSample");
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c, TXDerivedSample::StaticClass());
  // Lookup by class name ignores case.
  EXPECT_EQ(FindClass("txderivedsample"), c);
  EXPECT_EQ(c->Parent(), TXSample::StaticClass());
  EXPECT_TRUE(c->InheritsFrom(TXPersistent::StaticClass()));
  EXPECT_TRUE(c->InheritsFrom(TXObject::StaticClass()));
  EXPECT_FALSE(TXSample::StaticClass()->InheritsFrom(c));
  EXPECT_EQ(FindClass("NoSuchClass"), nullptr);
  // Creating by name yields a TXObject that has been reset once and has no flags set.
  TXObject* o = CreateObjectByName("TXDerivedSample");
  ASSERT_NE(o, nullptr);
  EXPECT_EQ(o->ClassName(), "TXDerivedSample");
  EXPECT_TRUE(o->Is<TXSample>());
  EXPECT_EQ(static_cast<TXSample*>(o)->ResetCalls, 1);
  EXPECT_EQ(static_cast<TXSample*>(o)->Flags, 0);
  o->Free();
}

TEST(Classes, PropertiesInDeclarationOrderWithInherited) {
  std::vector<std::string> names;
  // Inherited properties come first in the ancestor's registration order, then this class's own
  // Extra and Items; the re-declared Count appears once, in front.
  for (const TXPropInfo* p : TXDerivedSample::StaticClass()->Properties()) names.push_back(p->Name);
  std::vector<std::string> want{"Count", "LgID", "Big", "Flag", "Text", "Ratio", "Colour", "Colours", "Lines",
                                "Hidden", "Extra", "Items"};
  EXPECT_EQ(names, want);
  // Props lookup ignores case, and the base and derived classes each keep their own default for
  // Count.
  EXPECT_EQ(TXDerivedSample::StaticClass()->Props("count")->Default, 5);
  EXPECT_EQ(TXSample::StaticClass()->Props("count")->Default, 0);
  EXPECT_EQ(TXDerivedSample::StaticClass()->Props("Items")->Kind, TXPropKind::Collection);
  EXPECT_TRUE(TXDerivedSample::StaticClass()->Props("Items")->ReadOnly);
}

TEST(Classes, TextFormsRoundTrip) {
  TXSample* s = XCreate<TXSample>();
  struct Case { const char* prop; const char* in; const char* out; bool ok; };
  // A failed set answers false and keeps the previous value, so its "out" repeats the case before
  // it: "x" after "-42" still reads "-42". Booleans parse regardless of case and print as
  // True/False, large reals print as "1E20", "1,5" is rejected, spaces inside a set are trimmed,
  // one unknown member rejects the whole set, and lines are joined with CRLF.
  const Case cases[] = {
      {"Count", "-42", "-42", true},   {"Count", "x", "-42", false},
      {"LgID", "4294967295", "4294967295", true},
      {"Big", "-9000000000", "-9000000000", true},
      {"Flag", "false", "False", true}, {"Flag", "TRUE", "True", true}, {"Flag", "maybe", "True", false},
      {"Text", "a&b", "a&b", true},
      {"Ratio", "0.1", "0.1", true},   {"Ratio", "45000.25", "45000.25", true}, {"Ratio", "1e20", "1E20", true},
      {"Ratio", "1,5", "1E20", false},
      {"Colour", "clBlue", "clBlue", true}, {"Colour", "1", "clGreen", true}, {"Colour", "clPink", "clGreen", false},
      {"Colours", "[clRed,clBlue]", "[clRed,clBlue]", true}, {"Colours", "[]", "[]", true},
      {"Colours", "[ clGreen , clBlue ]", "[clGreen,clBlue]", true}, {"Colours", "[clX]", "[clGreen,clBlue]", false},
      {"Lines", "a\r\nb\nc", "a\r\nb\r\nc", true},
      {"Hidden", "7", "7", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.prop) + "=" + c.in);
    EXPECT_EQ(SetPropText(s, c.prop, c.in), c.ok);
    EXPECT_EQ(GetPropText(s, c.prop), c.out);
  }
  // The state left by the last successful set, since "[clX]" was rejected.
  EXPECT_EQ(s->Colours, (TXSet<TXColour>{clGreen, clBlue}));
  // Both "\r\n" and "\n" split lines, so "a\r\nb\nc" gives three.
  EXPECT_EQ(s->Lines.size(), 3u);
  s->Free();
}

TEST(Classes, DefaultsAndStored) {
  TXSample* s = XCreate<TXSample>();
  const TXClass* c = s->ClassType();
  EXPECT_TRUE(c->Props("Count")->IsDefault(s));
  EXPECT_TRUE(c->Props("LgID")->IsDefault(s));
  EXPECT_TRUE(c->Props("Flag")->IsDefault(s));
  EXPECT_TRUE(c->Props("Text")->IsDefault(s));
  EXPECT_FALSE(c->Props("Colours")->IsDefault(s));  // no default given: always written
  // Moving LgID away from its default of 9 makes it non-default.
  s->LgID = 7;
  EXPECT_FALSE(c->Props("LgID")->IsDefault(s));
  EXPECT_FALSE(c->Props("Hidden")->IsStored(s));
  EXPECT_TRUE(c->Props("Count")->IsStored(s));
  s->Free();
}

TEST(Classes, CollectionsCreateItemsOfTheirClass) {
  TXDerivedSample* d = XCreate<TXDerivedSample>();
  // The published getter returns the same collection that Items() does.
  TXCollection* items = static_cast<TXCollection*>(d->ClassType()->Props("Items")->GetObject(d));
  ASSERT_EQ(items, d->Items());
  auto* a = items->AddAs<TXSampleItem>();
  a->Name = "Words";
  a->Idx = 2;
  auto* b = items->AddAs<TXSampleItem>();
  b->SetDisplayName("Data");
  EXPECT_EQ(items->Count(), 2);
  // Items are indexed from 0 in the order they were added.
  EXPECT_EQ(b->Index(), 1);
  EXPECT_EQ(items->Items(0)->GetDisplayName(), "Words");
  // Moving b to position 0 pushes a to 1, so item 0 is now "Data".
  b->SetIndex(0);
  EXPECT_EQ(items->ItemAs<TXSampleItem>(0)->Name, "Data");
  // A collection with no owner, released below with Free.
  TXCollection* copy = XCreate<TXCollection>(TXSampleItem::StaticClass());
  // After the reorder, item 1 is a, so the copy's item 1 must carry Idx 2.
  copy->Assign(items);
  ASSERT_EQ(copy->Count(), 2);
  EXPECT_EQ(copy->ItemAs<TXSampleItem>(1)->Idx, 2);
  // Removes b, which now sits at index 0.
  items->Delete(0);
  EXPECT_EQ(items->Count(), 1);
  // Freeing an item directly also takes it out of its collection.
  a->Free();
  EXPECT_EQ(items->Count(), 0);
  copy->Free();
  d->Free();
}

namespace {
// Test object that counts its destructions through the given pointer and passes the counting mode
// to TXManagedObject.
class TXCounted : public TXManagedObject {
public:
  explicit TXCounted(uint8_t mode, int* destroyed) : TXManagedObject(mode), FDestroyed(destroyed) {}
  ~TXCounted() override { ++*FDestroyed; }
  int32_t CountDuringInit = -5;
  // The base Initialize runs first, then a temporary reference is taken. RefCount is read while
  // self is still held, so CountingModes expects 2 in the counted modes and 1 for cmNotCounted.
  void Initialize() override {
    TXManagedObject::Initialize();
    XRef<TXCounted> self(this);  // taking and dropping a reference while constructing frees nothing
    CountDuringInit = RefCount();
  }
private:
  int* FDestroyed;
};
}  // namespace

TEST(Classes, CountingModes) {
  struct Case { uint8_t mode; int32_t addRef; int destroyedAfterLastRelease; };
  // For cmNotCounted, _AddRef and _Release both answer -1 and nothing is destroyed. In the counted
  // modes the count after creation is 0, so _AddRef answers 1 and _Release answers 0 and destroys
  // the object.
  const Case cases[] = {{cmNotCounted, -1, 0}, {cmCounted, 1, 1}, {cmAtomic, 1, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(int(c.mode));
    int destroyed = 0;
    TXCounted* o = XCreate<TXCounted>(c.mode, &destroyed);
    EXPECT_EQ(o->State(), msAlive);
    EXPECT_EQ(o->CountDuringInit, c.mode == cmNotCounted ? 1 : 2);
    EXPECT_EQ(destroyed, 0);
    EXPECT_EQ(o->_AddRef(), c.addRef);
    EXPECT_EQ(o->_Release(), c.mode == cmNotCounted ? -1 : 0);
    EXPECT_EQ(destroyed, c.destroyedAfterLastRelease);
    // References to a non-counted object never free it; only the explicit Free below does.
    if (c.mode == cmNotCounted) {
      { XRef<TXCounted> r(o); XRef<TXCounted> r2 = r; }
      EXPECT_EQ(destroyed, 0);
      o->Free();
      EXPECT_EQ(destroyed, 1);
    }
  }
}

TEST(Classes, DestroyingCountedObjectInUseRaises) {
  int destroyed = 0;
  XRef<TXCounted> r = XCreate<TXCounted>(cmCounted, &destroyed);
  EXPECT_THROW(
      {
        try {
          // Free while r still holds a reference raises EInvalidOperation and leaves the object
          // alive; it is rethrown so EXPECT_THROW sees it.
          r->Free();
        } catch (const EInvalidOperation& e) {
          EXPECT_STREQ(e.what(), "Interface Destruction Error");
          throw;
        }
      },
      EInvalidOperation);
  EXPECT_EQ(destroyed, 0);
  // Dropping the last reference is what destroys the object.
  r = nullptr;
  EXPECT_EQ(destroyed, 1);
}

TEST(Classes, AtomicCountAcrossThreads) {
  int destroyed = 0;
  XRef<TXCounted> r = XCreate<TXCounted>(cmAtomic, &destroyed);
  // Each thread copies and drops the shared reference 100000 times, and all of these changes must
  // balance back to r's single reference.
  auto work = [&] { for (int i = 0; i < 100000; ++i) { XRef<TXCounted> c = r; } };
  std::thread a(work), b(work);
  a.join();
  b.join();
  EXPECT_EQ(r->RefCount(), 1);
  r = nullptr;
  EXPECT_EQ(destroyed, 1);
}

TEST(Classes, NamedPersistentAssign) {
  XRef<TXNamedPersistent> a = XCreate<TXNamedPersistent>(cmCounted);
  XRef<TXNamedPersistent> b = XCreate<TXNamedPersistent>(cmCounted);
  a->SetName("alpha");
  b->Assign(a.get());
  EXPECT_EQ(b->GetName(), "alpha");
  a->SetName("beta");
  // AssignNoName copies everything but the name, so b stays "alpha" even though a is now "beta".
  b->AssignNoName(a.get());
  EXPECT_EQ(b->GetName(), "alpha");
  // Neither pfAssigning nor pfKeepName may remain set once the assignment has finished.
  EXPECT_EQ(b->Flags & (pfAssigning | pfKeepName), 0);
  XRef<IXNameable> n = XQuery<IXNameable>(a);
  ASSERT_TRUE(n);
  EXPECT_EQ(n->GetName(), "beta");
  // AssignInterface takes the name from the IXNameable view of a.
  b->AssignInterface(n.get());
  EXPECT_EQ(b->GetName(), "beta");
  // The name is also exposed as the published property "Name".
  EXPECT_EQ(GetPropText(a.get(), "Name"), "beta");
  TXSample* plain = XCreate<TXSample>();
  EXPECT_FALSE(XQuery<IXNameable>(plain));  // no such interface: null, nothing raised
  plain->Free();
}

TEST(Classes, AssignUnsupportedRaisesConvertError) {
  TXSample* a = XCreate<TXSample>();
  TXCollection* c = XCreate<TXCollection>();
  // A collection cannot take its contents from a TXSample, so Assign raises EConvertError and
  // still clears pfAssigning.
  EXPECT_THROW(c->Assign(a), EConvertError);
  EXPECT_EQ(c->Flags & pfAssigning, 0);
  a->Free();
  c->Free();
}

namespace {
// Component that, while Log is set, records its own destruction and every opRemove notification it
// receives.
class TXWatch : public TXComponent {
public:
  using TXComponent::TXComponent;
  std::vector<std::string>* Log = nullptr;
  ~TXWatch() override { if (Log) Log->push_back("free " + Name()); }
  void Notification(TXComponent* c, TXOperation op) override {
    if (Log && op == TXOperation::opRemove) Log->push_back(Name() + " told " + c->Name());
  }
};
}  // namespace

// The owner has no Log, so only a, b and other write to the log.
TEST(Classes, ComponentsFreedWithOwner) {
  std::vector<std::string> log;
  TXWatch* owner = XCreate<TXWatch>(nullptr);
  owner->SetName("owner");
  TXWatch* a = XCreate<TXWatch>(owner);
  a->SetName("a");
  a->Log = &log;
  TXWatch* b = XCreate<TXWatch>(owner);
  b->SetName("b");
  b->Log = &log;
  TXWatch* other = XCreate<TXWatch>(nullptr);
  other->SetName("other");
  other->Log = &log;
  // Asks other to be notified when a goes away, even though a belongs to a different owner.
  other->FreeNotification(a);
  EXPECT_EQ(owner->ComponentCount(), 2);
  // Lookup of an owned component by name ignores case.
  EXPECT_EQ(owner->FindComponent("B"), b);
  owner->Free();
  // Owned components are freed last-created first, and other is told about a before a's destructor
  // runs.
  std::vector<std::string> want{"free b", "other told a", "free a"};
  EXPECT_EQ(log, want);
  // Cleared so other's destructor adds nothing to the log.
  other->Log = nullptr;
  other->Free();
}

TEST(Classes, PropertyPaths) {
  TXWatch* owner = XCreate<TXWatch>(nullptr);
  TXDerivedSample* d = XCreate<TXDerivedSample>();
  d->Items()->AddAs<TXSampleItem>()->Name = "Words";
  d->Items()->AddAs<TXSampleItem>()->Name = "Data";
  struct Case { const char* path; bool ok; const char* prop; const TXObject* obj; };
  TXObject* item1 = d->Items()->Items(1);
  // "Items[x]" has no number and selects item 0. "Items[1]" with nothing after it yields the item
  // and a null property. Failures include an index past the end, an unknown name, a step through a
  // non-object property, an unknown property on an item, and "sub:" on an object that owns no such
  // component.
  const Case cases[] = {
      {"Count", true, "Count", d},         {"Items[1].Name", true, "Name", item1},
      {"Items[x].Name", true, "Name", d->Items()->Items(0)},  // no number: item 0
      {"Items[1]", true, nullptr, item1},  {"Items[5].Name", false, nullptr, nullptr},
      {"Nope", false, nullptr, nullptr},   {"Count.Name", false, nullptr, nullptr},
      {"Items[1].Nope", false, nullptr, nullptr}, {"sub:Name", false, nullptr, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    TXObject* obj = nullptr;
    const TXPropInfo* prop = nullptr;
    EXPECT_EQ(XResolvePropPath(d, c.path, obj, prop), c.ok);
    // obj and prop are checked only when resolution succeeds.
    if (!c.ok) continue;
    EXPECT_EQ(obj, c.obj);
    EXPECT_EQ(prop ? prop->Name : std::string(), c.prop ? c.prop : "");
  }
  TXWatch* sub = XCreate<TXWatch>(owner);
  sub->SetName("Sub");
  TXObject* obj = nullptr;
  const TXPropInfo* prop = nullptr;
  // "name:" picks a component owned by the root, and "sub" matches "Sub" regardless of case.
  ASSERT_TRUE(XResolvePropPath(owner, "sub:Name", obj, prop));
  EXPECT_EQ(obj, sub);
  EXPECT_EQ(prop->GetText(obj), "Sub");
  d->Free();
  // Freeing the owner also frees sub.
  owner->Free();
}
