// Filer progress (the steps a worker is told while saving and loading) and the save flags an
// object is told before it is written.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "core/aspects.h"
#include "core/workers.h"
#include "formats/container_filer.h"
#include "formats/filer_base.h"
#include "formats/object_xml.h"
#include "formats/tag_text_filer.h"
#include "filer_test_objects.h"

using namespace XCore;

namespace XCore {

// Told before a filer writes it: leaves the flag in a property, so the written text shows it.
class TXTestToldEntry : public TXTestEntry, public IXFilerable {
  X_CLASS(TXTestToldEntry, TXTestEntry)
  using TXTestEntry::TXTestEntry;
  void BeforeFilerWrite(uint32_t flag) override { Count = static_cast<int32_t>(flag); }
};
class TXTestToldObject : public TXTestObject, public IXFilerable {
  X_CLASS(TXTestToldObject, TXTestObject)
  void BeforeFilerWrite(uint32_t flag) override { Number = static_cast<int32_t>(flag); }
};
X_REGISTER_CLASS(TXTestToldEntry)
X_REGISTER_CLASS(TXTestToldObject)

}  // namespace XCore

namespace {

// The positions a worker's observers are told.
struct RecordedWorker {
  TXWorker* W = XCreate<TXWorker>();
  std::vector<int32_t> Positions;
  TXObject Hook;
  RecordedWorker() {
    W->AddObserver(TXProgressChangedAspect::StaticClass(), TXNotificationMethod::Bind(&Hook, [this](IXNotification* n) {
                     Positions.push_back(n->AspectAs<TXProgressChangedAspect>()->Position);
                   }));
  }
  ~RecordedWorker() { XFree(W); }
};

// An object and a collection of n named entries.
struct Filed {
  Obj Object;
  TXCollection* Items;
  explicit Filed(int n, const XCore::TXClass* itemClass = TXTestEntry::StaticClass())
      : Items(XCreate<TXCollection>(itemClass)) {
    Object.p->Number = 5;
    for (int i = 0; i < n; ++i) {
      auto* e = static_cast<TXTestEntry*>(Items->Add());
      e->Name = "e" + std::to_string(i);
      e->Count = 7;
    }
  }
  ~Filed() { XFree(Items); }
};

}  // namespace

// Saving: every item is one step of the group, 10% of it for beginning the item, 80% for its
// entries, 10% for ending it. Loading: one step per container item and one more.
TEST(FilerProgress, ContainerSavesTenEightyTenPerItemAndLoadsOneStepPerItem) {
  struct Case {
    const char* name;
    int items;
    bool withObject;
    std::vector<std::string> keys;
    std::vector<int32_t> loaded;
  } cases[] = {
      {"object alone", 0, true, {}, {500, 1000}},
      {"object and three items", 3, true, {}, {200, 400, 600, 800, 1000}},
      {"two items, no object", 2, false, {}, {333, 667, 1000}},
      {"items passed over by the key list", 3, true, {"e1"}, {200, 400, 600, 800, 1000}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Filed a(c.items);
    TXRStreamFiler f;
    f.AddGroup<TXRStreamFilerGroup>("Main", c.withObject ? a.Object.p : nullptr, a.Items);
    RecordedWorker saving;
    std::string bytes;
    ASSERT_TRUE(f.SaveToBytes(bytes, saving.W));
    const int written = c.items + (c.withObject ? 1 : 0);
    const int span = 1000 / written;  // the cases divide evenly
    for (int i = 0; i < written; ++i)
      for (int mark : {span / 10, span * 9 / 10, span}) {
        const int32_t want = i * span + mark;
        EXPECT_NE(std::find(saving.Positions.begin(), saving.Positions.end(), want), saving.Positions.end())
            << "item " << i << " position " << want;
      }
    ASSERT_FALSE(saving.Positions.empty());
    EXPECT_EQ(saving.Positions.back(), 1000);
    EXPECT_TRUE(std::is_sorted(saving.Positions.begin(), saving.Positions.end()));

    Filed b(0);
    TXRStreamFiler r;
    r.AddGroup<TXRStreamFilerGroup>("Main", c.withObject ? b.Object.p : nullptr, b.Items)->Keys = c.keys;
    RecordedWorker loading;
    ASSERT_TRUE(r.LoadFromBytes(bytes, loading.W));
    EXPECT_EQ(loading.Positions, c.loaded);
    EXPECT_EQ(b.Items->Count(), c.keys.empty() ? c.items : 1);
  }
}

TEST(FilerProgress, TagTextOneStepPerElement) {
  Filed a(3);
  TXTagFiler f;
  f.AddGroup<TXTagFilerGroup>("Main", a.Object.p, a.Items);
  RecordedWorker saving;
  std::string text;
  ASSERT_TRUE(f.SaveToString(text, saving.W));
  EXPECT_EQ(saving.Positions, (std::vector<int32_t>{250, 500, 750, 1000}));  // the object and three items

  Filed b(0);
  TXTagFiler r;
  r.AddGroup<TXTagFilerGroup>("Main", b.Object.p, b.Items);
  RecordedWorker loading;
  ASSERT_TRUE(r.LoadFromString(text, loading.W));
  EXPECT_EQ(loading.Positions, (std::vector<int32_t>{250, 500, 750, 1000}));  // three items and one more
  EXPECT_EQ(b.Items->Count(), 3);
}

// Save bit 3 tells the group's object, bit 5 each item, that it is about to be written; what
// they do then is in the text written.
TEST(FilerSaveFlags, ObjectAndItemsAreToldBeforeTheyAreWritten) {
  const int32_t objectTold = soObjectFlag, itemTold = soItemFlag, objectAsWas = 5, itemAsWas = 7;
  struct Case {
    const char* name;
    bool tagText;
    uint32_t add, remove;  // changes to the group class's save options
    int32_t object, item;  // as read back
  } cases[] = {
      {"container defaults (1, 2, 4)", false, 0, 0, objectAsWas, itemAsWas},
      {"container with bit 3", false, soObjectFlag, 0, objectTold, itemAsWas},
      {"container with bit 5", false, soItemFlag, 0, objectAsWas, itemTold},
      {"tag text defaults (1, 3, 5)", true, 0, 0, objectTold, itemTold},
      {"tag text without bits 3 and 5", true, 0, soObjectFlag | soItemFlag, objectAsWas, itemAsWas},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Filed a(2, TXTestToldEntry::StaticClass());
    TXTestToldObject* told = XCreate<TXTestToldObject>();
    told->Number = objectAsWas;
    std::unique_ptr<TXFiler> f, r;
    if (c.tagText) {
      f = std::make_unique<TXTagFiler>();
      r = std::make_unique<TXTagFiler>();
      f->AddGroup<TXTagFilerGroup>("Main", told, a.Items);
    } else {
      f = std::make_unique<TXRStreamFiler>();
      r = std::make_unique<TXRStreamFiler>();
      f->AddGroup<TXRStreamFilerGroup>("Main", told, a.Items);
    }
    f->Groups()[0]->SaveOptions = (f->Groups()[0]->SaveOptions | c.add) & ~c.remove;
    std::string bytes;
    ASSERT_TRUE(f->SaveToBytes(bytes));

    Filed b(0, TXTestToldEntry::StaticClass());
    TXTestToldObject* back = XCreate<TXTestToldObject>();
    if (c.tagText)
      r->AddGroup<TXTagFilerGroup>("Main", back, b.Items);
    else
      r->AddGroup<TXRStreamFilerGroup>("Main", back, b.Items);
    ASSERT_TRUE(r->LoadFromBytes(bytes));
    EXPECT_EQ(back->Number, c.object);
    ASSERT_EQ(b.Items->Count(), 2);
    for (int i = 0; i < 2; ++i) EXPECT_EQ(b.Items->ItemAs<TXTestEntry>(i)->Count, c.item) << i;
    XFree(told);
    XFree(back);
  }
  // The XML filer files its object alone, with the object's flag.
  TXTestToldObject* told = XCreate<TXTestToldObject>();
  TXMLFiler x;
  x.AddGroup("Main", told);
  std::string xml;
  ASSERT_TRUE(x.SaveToString(xml));
  EXPECT_NE(xml.find("<p name=\"Number\">8</p>"), std::string::npos) << xml;
  XFree(told);
}

// Saving to a file: a finished file takes the name (an old regular file is replaced whole); a
// link under the name is not followed and a failed save keeps the old file.
TEST(StreamFiler, SaveToFileNeverWritesThroughALinkNorLeavesHalfAFile) {
  const std::string dir = "/tmp/qu_filer_file_" + std::to_string(::getpid());
  std::filesystem::remove_all(dir);
  ASSERT_TRUE(std::filesystem::create_directory(dir));
  const std::string path = dir + "/out.xtc", target = dir + "/target", link = dir + "/link.xtc";
  { std::FILE* t = std::fopen(target.c_str(), "w"); std::fputs("keep me", t); std::fclose(t); }
  ASSERT_EQ(::symlink(target.c_str(), link.c_str()), 0);
  Filed a(2);
  TXRStreamFiler f;
  f.AddGroup<TXRStreamFilerGroup>("Main", a.Object.p, a.Items);
  ASSERT_TRUE(f.SaveToFile(path));
  a.Items->Delete(1);
  ASSERT_TRUE(f.SaveToFile(path));  // replaced whole, not appended to
  Filed b(0);
  TXRStreamFiler r;
  r.AddGroup<TXRStreamFilerGroup>("Main", b.Object.p, b.Items);
  ASSERT_TRUE(r.LoadFromFile(path));
  EXPECT_EQ(b.Items->Count(), 1);

  XClearError();
  EXPECT_FALSE(f.SaveToFile(link));
  EXPECT_EQ(XErrorCode(), 4u);
  char buf[16] = {};
  std::FILE* t = std::fopen(target.c_str(), "r");
  ASSERT_NE(t, nullptr);
  EXPECT_STREQ(std::fgets(buf, sizeof buf, t), "keep me");
  std::fclose(t);

  // A save that fails half-way (a group without a container group class) keeps the old file.
  TXRStreamFiler bad;
  bad.AddGroup("Plain", a.Object.p);
  XClearError();
  EXPECT_FALSE(bad.SaveToFile(path));
  EXPECT_EQ(XErrorCode(), 45u);
  Filed c(0);
  TXRStreamFiler again;
  again.AddGroup<TXRStreamFilerGroup>("Main", c.Object.p, c.Items);
  EXPECT_TRUE(again.LoadFromFile(path));
  EXPECT_EQ(c.Items->Count(), 1);
  // Nothing else is left in the folder.
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"link.xtc", "out.xtc", "target"}));
  std::filesystem::remove_all(dir);
}
