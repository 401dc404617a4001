#include <gtest/gtest.h>
#include "core/publishing.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <unistd.h>

#include "core/error_records.h"
#include "formats/compression.h"
#include "formats/filer_base.h"
#include "formats/object_text.h"
#include "formats/object_form_text.h"
#include "formats/object_xml.h"
#include "formats/settings_files.h"
#include "formats/container_filer.h"
#include "formats/stored_data.h"
#include "formats/tag_text_filer.h"

using namespace XCore;

namespace XCore {

enum TXTestColour { tcRed, tcGreen, tcBlue };
X_ENUM(TXTestColour, "tcRed", "tcGreen", "tcBlue")

class TXTestEntry : public TXCollectionItem {
  X_CLASS(TXTestEntry, TXCollectionItem)
  using TXCollectionItem::TXCollectionItem;
  std::string Name;
  int32_t Count = 0;
  std::string GetDisplayName() const override { return Name; }
  void SetDisplayName(const std::string& n) override { Name = n; }
};

class TXTestObject : public TXNamedPersistent {
  X_CLASS(TXTestObject, TXNamedPersistent)
  TXTestObject() : Entries(XCreate<TXCollection>(TXTestEntry::StaticClass(), this)) {}
  ~TXTestObject() override { XFree(Entries); }
  int32_t Number = 0;
  int64_t Big = 0;
  bool Flag = false;
  double When = 0;
  TXTestColour Colour = tcRed;
  TXSet<TXTestColour> Colours;
  std::string Text;
  std::vector<std::string> Lines;
  TXCollection* Entries;
  TXCollection* GetEntries() const { return Entries; }
  void Clear() override {
    Number = 0;
    Text.clear();
    Entries->Clear();
  }
};

X_PUBLISHED(TXTestEntry) {
  p.Prop("Name", &TXTestEntry::Name);
  p.Prop("Count", &TXTestEntry::Count).Default(0);
}

X_PUBLISHED(TXTestObject) {
  p.Prop("Number", &TXTestObject::Number).Default(0);
  p.Prop("Big", &TXTestObject::Big);
  p.Prop("Flag", &TXTestObject::Flag).Default(false);
  p.Prop("When", &TXTestObject::When);
  p.Prop("Colour", &TXTestObject::Colour).Default(tcRed);
  p.Prop("Colours", &TXTestObject::Colours).Default(TXSet<TXTestColour>{});
  p.Prop("Text", &TXTestObject::Text);
  p.Prop("Lines", &TXTestObject::Lines);
  p.Prop("Entries", &TXTestObject::GetEntries);
}

}  // namespace XCore

namespace {

struct Obj {
  TXTestObject* p = XCreate<TXTestObject>();
  ~Obj() { XFree(p); }
};

void Fill(TXTestObject* o) {
  o->SetName("first & <last>");
  o->Number = -42;
  o->Big = int64_t(1) << 40;
  o->Flag = true;
  o->When = 40961.5850712616;
  o->Colour = tcBlue;
  o->Colours = {tcRed, tcBlue};
  o->Text = "quote ' and \xC3\xA9 and \"x\"";
  o->Lines = {"one", "two"};
  auto* e = static_cast<TXTestEntry*>(o->Entries->Add());
  e->Name = "Words";
  e->Count = 2;
  static_cast<TXTestEntry*>(o->Entries->Add())->Name = "empty";
}

void ExpectFilled(TXTestObject* o) {
  EXPECT_EQ(o->GetName(), "first & <last>");
  EXPECT_EQ(o->Number, -42);
  EXPECT_EQ(o->Big, int64_t(1) << 40);
  EXPECT_TRUE(o->Flag);
  EXPECT_EQ(o->When, 40961.5850712616);
  EXPECT_EQ(o->Colour, tcBlue);
  EXPECT_TRUE(o->Colours.Has(tcRed) && o->Colours.Has(tcBlue) && !o->Colours.Has(tcGreen));
  EXPECT_EQ(o->Text, "quote ' and \xC3\xA9 and \"x\"");
  EXPECT_EQ(o->Lines, (std::vector<std::string>{"one", "two"}));
  ASSERT_EQ(o->Entries->Count(), 2);
  EXPECT_EQ(o->Entries->ItemAs<TXTestEntry>(0)->Name, "Words");
  EXPECT_EQ(o->Entries->ItemAs<TXTestEntry>(0)->Count, 2);
  EXPECT_EQ(o->Entries->ItemAs<TXTestEntry>(1)->Name, "empty");
}

}  // namespace

TEST(ObjectText, DataIndexXmlHasTheExactForm) {
  TXDataIndex* idx = XCreate<TXDataIndex>();
  TXStringStream dummy;
  idx->AddStream("Words", &dummy);
  EXPECT_EQ(SerializeObject(idx),
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"
            "<objects><o name=\"\"><p name=\"ObjClassName\">TXDataIndex</p><o name=\"Obj\"><o name=\"DataIndex\">"
            "<i name=\"Words\"><p name=\"Name\">Words</p><p name=\"Idx\">2</p></i></o></o></o></objects>");
  XFree(idx);
}

TEST(ObjectText, RoundTripsInBothFormsAndThroughZlib) {
  Obj a;
  Fill(a.p);
  for (TXTextForm form : {TXTextForm::Xml, TXTextForm::FormText}) {
    std::string text = SerializeObject(a.p, form);
    EXPECT_EQ(DetectTextForm(text), form);
    EXPECT_EQ(SerializedClassName(text), "TXTestObject");
    Obj b;
    ASSERT_TRUE(DeserializeInto(b.p, text)) << text;
    ExpectFilled(b.p);
    // Wrapped in a zlib stream.
    Obj c;
    ASSERT_TRUE(DeserializeInto(c.p, ZCompress(text)));
    ExpectFilled(c.p);
    // Created by class name.
    TXPersistent* made = DeserializeNew(text);
    ASSERT_NE(made, nullptr);
    ExpectFilled(dynamic_cast<TXTestObject*>(made));
    XFree(made);
  }
}

TEST(ObjectText, FormTextNotation) {
  Obj a;
  a.p->Number = 9;
  a.p->Text = "it's";
  static_cast<TXTestEntry*>(a.p->Entries->Add())->Name = "Words";
  std::string text = SerializeObject(a.p, TXTextForm::FormText);
  EXPECT_EQ(text,
            "object TXObjectComponent\r\n"
            "  ObjClassName = 'TXTestObject'\r\n"
            "  Obj.Number = 9\r\n"
            "  Obj.Text = 'it''s'\r\n"
            "  Obj.Entries = <\r\n"
            "    item\r\n"
            "      Name = 'Words'\r\n"
            "    end>\r\n"
            "end\r\n");
}

TEST(ObjectText, ReadingIsLenient) {
  // Unknown properties are passed over; a number that does not parse reads as 0; an unknown
  // class fails.
  Obj a;
  a.p->Number = 5;
  std::string xml =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<objects><o name=\"\"><p name=\"ObjClassName\">TXTestObject</p>"
      "<o name=\"Obj\"><p name=\"Nope\">1</p><p name=\"Number\">x12</p><p name=\"Text\">a&amp;b</p></o></o></objects>";
  ASSERT_TRUE(DeserializeInto(a.p, xml));
  EXPECT_EQ(a.p->Number, 0);
  EXPECT_EQ(a.p->Text, "a&b");
  std::string unknown = xml;
  unknown.replace(unknown.find("TXTestObject"), 12, "TXNoSuchThing");
  EXPECT_FALSE(DeserializeInto(a.p, unknown));
  EXPECT_EQ(DeserializeNew(unknown), nullptr);
  // Garbage of every kind fails cleanly.
  for (std::string bad : {std::string(), std::string("object"), std::string("<?xml"), std::string("\x78\x9C\x01"),
                          std::string("object X\r\n  A = <\r\n    item\r\n"), std::string("object X\r\n  A = {zz}\r\nend"),
                          std::string("object X\r\n  A = <\r\n    item["), std::string("object X: Y [")})
    EXPECT_FALSE(DeserializeInto(a.p, bad));
}

TEST(ObjectText, StreamObjectCarriesCDataOrData) {
  auto* box = XCreate<TXStreamBox>(nullptr);
  box->SetName("lgStream");
  box->Data()->SetData(std::string(5000, 'L'));
  box->Data()->DataClass = ".xlg";
  box->Data()->Version = "0.0.0.0";
  box->Data()->Size = 5000;
  box->Data()->Compressed = true;
  std::string text = WriteObjectFormText(box, box->Name());
  EXPECT_NE(text.find("object lgStream: TXStreamBox\r\n"), std::string::npos);
  EXPECT_NE(text.find("  Data.Compressed = True\r\n"), std::string::npos);
  EXPECT_NE(text.find("  Data.CData = {\r\n    789C"), std::string::npos);
  EXPECT_EQ(text.find("Data.Data ="), std::string::npos);
  auto* back = XCreate<TXStreamBox>(nullptr);
  ASSERT_TRUE(ReadObjectText(back, text));
  EXPECT_EQ(back->Data()->DataBytes(), std::string(5000, 'L'));
  EXPECT_EQ(back->Data()->Size, 5000);
  // Uncompressed: Data; XML works the same way.
  box->Data()->Compressed = false;
  std::string xml = WriteObjectXml(box, box->Name(), true);
  EXPECT_NE(xml.find("<p name=\"Data\">4C4C"), std::string::npos);
  auto* back2 = XCreate<TXStreamBox>(nullptr);
  ASSERT_TRUE(ReadObjectText(back2, xml));
  EXPECT_EQ(back2->Data()->DataBytes(), std::string(5000, 'L'));
  XFree(box);
  XFree(back);
  XFree(back2);
}

TEST(ObjectText, IndentedXmlReadsBack) {
  Obj a;
  Fill(a.p);
  std::string xml = WriteObjectXml(a.p, {}, false, true);
  EXPECT_NE(xml.find("\r\n  <o>\r\n    <p name=\"Name\">first &amp; &lt;last&gt;</p>\r\n    <p name=\"Number\">-42</p>"),
            std::string::npos)
      << xml;
  Obj b;
  ASSERT_TRUE(ReadObjectText(b.p, xml));
  EXPECT_EQ(b.p->Number, -42);
  EXPECT_EQ(b.p->Entries->Count(), 2);
}

// --- container filer -------------------------------------------------------------------------------------

namespace {

class TXTestFiler : public TXRStreamFiler {
public:
  TXTestFiler() {
    Identity.Ident[0] = 77;
    Identity.Name = "Test";
  }
};

}  // namespace

TEST(StreamFiler, StreamsGroupRoundTripAndLayout) {
  auto* items = XCreate<TXCollection>(TXStreamItem::StaticClass());
  const char* names[] = {"dprlicense", "dprhelp", "Finish"};
  for (int i = 0; i < 3; ++i) {
    auto* it = static_cast<TXStreamItem*>(items->Add());
    it->Name = names[i];
    it->Data()->DataClass = ".rtf";
    it->Data()->SetData(std::string(1000 + i, static_cast<char>('a' + i)));
  }
  TXTestFiler f;
  f.AddGroup<TXRStreamItemsFilerGroup>(items);
  TXStringStream store;
  ASSERT_TRUE(f.SaveToStream(store));

  // Layout: group "Streams" with three items of kind 2: key, item, index, data.
  TXQStream q;
  ASSERT_TRUE(q.OpenStream(xomRead, &store));
  EXPECT_EQ(q.Ident[0], 77u);
  TXRGroupObject* g = q.SelectGroup("Streams");
  ASSERT_NE(g, nullptr);
  ASSERT_EQ(g->Items.size(), 3u);
  const TXRHeaderObject* it0 = g->Items[0].get();
  EXPECT_EQ(it0->ItemKind, 2u);
  ASSERT_EQ(it0->EntryCount(), 4);
  EXPECT_EQ(it0->Entries[0].Kind, -1);
  EXPECT_EQ(it0->Entries[1].Kind, -4);
  EXPECT_EQ(it0->Entries[2].Kind, -6);
  EXPECT_EQ(it0->Entries[3].Kind, -2);
  std::string key, obj;
  ASSERT_TRUE(q.ReadItemEntryString("Streams", 0, nullptr, key, 0));
  EXPECT_EQ(key, "dprlicense");
  ASSERT_TRUE(q.ReadItemEntryString("Streams", 0, nullptr, obj, 1));
  EXPECT_EQ(obj.find("CData"), std::string::npos);  // the bytes travel as the data entry only
  EXPECT_NE(obj.find("<p name=\"DataClass\">.rtf</p>"), std::string::npos);

  auto* back = XCreate<TXCollection>(TXStreamItem::StaticClass());
  TXTestFiler r;
  r.AddGroup<TXRStreamItemsFilerGroup>(back);
  ASSERT_TRUE(r.LoadFromStream(store));
  ASSERT_EQ(back->Count(), 3);
  for (int i = 0; i < 3; ++i) {
    auto* it = back->ItemAs<TXStreamItem>(i);
    EXPECT_EQ(it->Name, names[i]);
    EXPECT_EQ(it->Data()->DataBytes(), std::string(1000 + i, static_cast<char>('a' + i)));
  }
  // With a key list only the listed items load, without an error for the others.
  auto* some = XCreate<TXCollection>(TXStreamItem::StaticClass());
  TXTestFiler k;
  k.AddGroup<TXRStreamItemsFilerGroup>(some)->Keys = {"Finish"};
  ASSERT_TRUE(k.LoadFromStream(store));
  ASSERT_EQ(some->Count(), 1);
  EXPECT_EQ(some->ItemAs<TXStreamItem>(0)->Name, "Finish");
  // A container of another identity is refused.
  TXRStreamFiler other;
  other.Identity.Ident[0] = 78;
  auto* none = XCreate<TXCollection>(TXStreamItem::StaticClass());
  other.AddGroup<TXRStreamItemsFilerGroup>(none);
  XClearError();
  EXPECT_FALSE(other.LoadFromStream(store));
  EXPECT_NE(XErrorCode(), 0u);
  XFree(items);
  XFree(back);
  XFree(some);
  XFree(none);
}

TEST(StreamFiler, GroupObjectWithDataAndSavingTwiceAppends) {
  std::string path = "/tmp/qu_filer_" + std::to_string(::getpid()) + ".xtc";
  auto* item = XCreate<TXCollection>(TXImageItem::StaticClass());
  auto* img = static_cast<TXImageItem*>(item->Add());
  img->Name = "banner";
  QImage pic(6, 4, QImage::Format_RGB32);
  pic.fill(Qt::red);
  ASSERT_TRUE(img->Data()->AssignImage(pic, kGraphicPng));
  {
    TXRStreamFiler f;
    f.AddGroup<TXTocItemFilerGroup>(img);
    ASSERT_TRUE(f.SaveToFile(path));
    ASSERT_TRUE(f.SaveIntoFile(path));  // a second copy of the group object
  }
  TXQStream q;
  ASSERT_TRUE(q.OpenFile(xomRead, path));
  TXRGroupObject* g = q.SelectGroup("TocItem");
  ASSERT_NE(g, nullptr);
  EXPECT_EQ(g->Items.size(), 2u);
  EXPECT_EQ(g->Items[0]->ItemKind, 3u);
  EXPECT_EQ(g->Items[0]->Entries[1].Kind, -6);
  q.Close();
  auto* coll = XCreate<TXCollection>(TXImageItem::StaticClass());
  auto* loaded = static_cast<TXImageItem*>(coll->Add());
  TXRStreamFiler r;
  r.AddGroup<TXTocItemFilerGroup>(loaded);
  ASSERT_TRUE(r.LoadFromFile(path));
  EXPECT_EQ(loaded->Name, "banner");
  EXPECT_EQ(loaded->Data()->DataClass, "TPngImage");
  EXPECT_EQ(loaded->Data()->Width, 6);
  EXPECT_EQ(loaded->Data()->ToImage().pixel(0, 0), pic.pixel(0, 0));
  std::remove(path.c_str());
  XClearError();
  EXPECT_FALSE(r.LoadFromFile(path));
  EXPECT_EQ(XErrorCode(), 4u);
  XFree(item);
  XFree(coll);
}

TEST(StreamFiler, GroupWithoutObjectLoadsItemsFromItemZero) {
  Obj a;
  Fill(a.p);
  TXRStreamFiler f;
  TXFilerGroup* g = f.AddGroup<TXRStreamFilerGroup>("Entries", nullptr, a.p->Entries);
  g->SaveOptions &= ~soObject;
  std::string bytes;
  ASSERT_TRUE(f.SaveToBytes(bytes));
  Obj b;
  TXRStreamFiler r;
  TXFilerGroup* rg = r.AddGroup<TXRStreamFilerGroup>("Entries", nullptr, b.p->Entries);
  rg->SaveOptions &= ~soObject;
  ASSERT_TRUE(r.LoadFromBytes(bytes));
  ASSERT_EQ(b.p->Entries->Count(), 2);
  EXPECT_EQ(b.p->Entries->ItemAs<TXTestEntry>(1)->Name, "empty");
  // A group missing from the container fails the load (44).
  TXRStreamFiler m;
  m.AddGroup<TXRStreamFilerGroup>("Missing", nullptr, b.p->Entries);
  XClearError();
  EXPECT_FALSE(m.LoadFromBytes(bytes));
  EXPECT_EQ(XErrorCode(), 44u);
}

TEST(XmlAndTagFilers, RoundTrip) {
  Obj a;
  Fill(a.p);
  TXMLFiler x;
  x.AddGroup("Main", a.p);
  std::string xml;
  ASSERT_TRUE(x.SaveToString(xml));
  EXPECT_EQ(xml.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<objects><o><p ", 0), 0u) << xml;
  Obj b;
  TXMLFiler xr;
  xr.AddGroup("Main", b.p);
  ASSERT_TRUE(xr.LoadFromString(xml));
  ExpectFilled(b.p);
  TXMLFiler empty;
  std::string nothing;
  EXPECT_TRUE(empty.SaveToString(nothing));
  EXPECT_EQ(nothing, "");

  // The group's collection is filed apart from its object.
  Obj list;
  Fill(list.p);
  a.p->Entries->Clear();
  TXTagFiler t;
  t.RootTag = "news";
  t.AddGroup<TXTagFilerGroup>("Main", a.p, list.p->Entries);
  std::string tags;
  ASSERT_TRUE(t.SaveToString(tags));
  EXPECT_EQ(tags.compare(0, 16, "<news>\r\n<Main>\r\n"), 0);
  EXPECT_NE(tags.find("<item name=\"Words\">\r\n"), std::string::npos);
  Obj c, entries;
  TXTagFiler tr;
  tr.RootTag = "news";
  tr.AddGroup<TXTagFilerGroup>("Main", c.p, entries.p->Entries);
  ASSERT_TRUE(tr.LoadFromString(tags));
  EXPECT_EQ(c.p->Number, -42);
  EXPECT_EQ(c.p->Entries->Count(), 0);
  ASSERT_EQ(entries.p->Entries->Count(), 2);
  EXPECT_EQ(entries.p->Entries->ItemAs<TXTestEntry>(0)->Count, 2);
}

namespace XCore {
class TXTestSettings : public TXComponent {
  X_CLASS(TXTestSettings, TXComponent)
  explicit TXTestSettings(TXComponent* owner = nullptr) : TXComponent(owner) {}
  std::string DocType;
  int32_t DocVer = 0;
  uint32_t lgID = 9;
  bool ShowThumbnails = true;
};
X_PUBLISHED(TXTestSettings) {
  p.Prop("DocType", &TXTestSettings::DocType);
  p.Prop("DocVer", &TXTestSettings::DocVer).Default(0);
  p.Prop("lgID", &TXTestSettings::lgID).Default(9);
  p.Prop("ShowThumbnails", &TXTestSettings::ShowThumbnails).Default(true);
}
}  // namespace XCore

TEST(SettingsFiles, IndentedXmlCompressedAndForeignFormText) {
  TXTestSettings a(nullptr);
  a.SetName("Ini");
  a.DocType = "QU";
  a.DocVer = 3;
  a.lgID = 26;
  a.ShowThumbnails = false;
  for (bool compressed : {false, true}) {
    TXStringStream s;
    ASSERT_TRUE(SaveComponentToStream(&a, s, compressed));
    std::string text = s.DataString();
    if (!compressed) {
      EXPECT_EQ(text.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<objects>\r\n  <o name=\"Ini\">\r\n", 0), 0u)
          << text;
      EXPECT_NE(text.find("\r\n    <p name=\"lgID\">26</p>"), std::string::npos);
    } else {
      EXPECT_EQ(static_cast<uint8_t>(text[0]), 0x78);
    }
    TXTestSettings b(nullptr);
    s.SetPosition(0);
    ASSERT_TRUE(LoadComponentFromStream(&b, s));
    EXPECT_EQ(b.DocType, "QU");
    EXPECT_EQ(b.DocVer, 3);
    EXPECT_EQ(b.lgID, 26u);
    EXPECT_FALSE(b.ShowThumbnails);
  }
  // A form text written by a component of another name and class loads too.
  TXStringStream foreign("object Other: TXSomethingElse\r\n  lgID = 7\r\n  Unknown = 1\r\nend\r\n");
  TXTestSettings c(nullptr);
  ASSERT_TRUE(LoadComponentFromStream(&c, foreign));
  EXPECT_EQ(c.lgID, 7u);
  TXStringStream junk("not settings");
  EXPECT_FALSE(LoadComponentFromStream(&c, junk));
}

namespace {
// A filer class that files an object's entries as one container group.
class TXEntriesFiler : public TXRStreamFiler {
protected:
  void AddGroupsFor(TXPersistent* object, int) override {
    if (auto* o = dynamic_cast<TXTestObject*>(object)) AddGroup<TXRStreamFilerGroup>("Entries", nullptr, o->Entries);
  }
};
}  // namespace

TEST(StreamFiler, OneCallLoadsSetTheFilerUpForTheObject) {
  Obj a;
  Fill(a.p);
  TXEntriesFiler f;
  f.SetupFor(a.p);
  ASSERT_EQ(f.Groups().size(), 1u);
  std::string bytes;
  ASSERT_TRUE(f.SaveToBytes(bytes));
  Obj b;
  ASSERT_TRUE(FilerLoadFromString<TXEntriesFiler>(b.p, bytes));
  ASSERT_EQ(b.p->Entries->Count(), 2);
  EXPECT_EQ(b.p->Entries->ItemAs<TXTestEntry>(0)->Name, "Words");
  TXStringStream s(bytes);
  Obj c;
  ASSERT_TRUE(FilerLoadFromStream<TXEntriesFiler>(c.p, s));
  EXPECT_EQ(c.p->Entries->Count(), 2);
}

// A stored item naming a registered class that is not the collection's item class (here the data
// index's own item) must not be created in its place; a failed load keeps none of its items.
TEST(StreamFiler, ItemsOfAnotherClassAreRefusedAndNothingIsKept) {
  Obj src;
  Fill(src.p);
  TXDataIndex* idx = XCreate<TXDataIndex>();
  TXStringStream dummy;
  idx->AddStream("Words", &dummy);
  std::vector<TXPersistent*> mixed{src.p->Entries->Items(0), idx->Items(0)};

  TXRStreamFiler w;
  w.AddGroup<TXRStreamFilerGroup>("Entries", nullptr, nullptr)->ObjectList = &mixed;
  w.Groups()[0]->SaveOptions &= ~soObject;
  std::string bytes;
  ASSERT_TRUE(w.SaveToBytes(bytes));
  TXTagFiler t;
  t.AddGroup<TXTagFilerGroup>("Entries", nullptr, nullptr)->ObjectList = &mixed;
  std::string tags;
  ASSERT_TRUE(t.SaveToString(tags));

  for (uint8_t mode : {0, 1}) {
    Obj dst;
    static_cast<TXTestEntry*>(dst.p->Entries->Add())->Name = "kept";
    TXRStreamFiler r;
    r.LoadMode = mode;
    r.AddGroup<TXRStreamFilerGroup>("Entries", nullptr, dst.p->Entries)->SaveOptions &= ~soObject;
    XClearError();
    EXPECT_FALSE(r.LoadFromBytes(bytes));
    EXPECT_EQ(XErrorCode(), 44u);
    ASSERT_EQ(dst.p->Entries->Count(), mode == 0 ? 0 : 1) << int(mode);
    if (mode == 1) {
      EXPECT_EQ(dst.p->Entries->ItemAs<TXTestEntry>(0)->Name, "kept");
    }

    Obj dst2;
    TXTagFiler tr;
    tr.LoadMode = mode;
    tr.AddGroup<TXTagFilerGroup>("Entries", nullptr, dst2.p->Entries);
    XClearError();
    EXPECT_FALSE(tr.LoadFromString(tags));
    EXPECT_EQ(XErrorCode(), 44u);
    EXPECT_EQ(dst2.p->Entries->Count(), 0);
  }
  XFree(idx);
}

// A group with an object and a collection saved twice into one file: the second copy of the
// object is no collection item, and both copies' items load in file order.
TEST(StreamFiler, AGroupSavedTwiceWithObjectAndItemsLoadsAllItems) {
  std::string path = "/tmp/qu_filer_twice_" + std::to_string(::getpid()) + ".xtc";
  std::remove(path.c_str());
  Obj a, list;
  Fill(a.p);
  Fill(list.p);
  a.p->Entries->Clear();
  {
    TXRStreamFiler f;
    f.AddGroup<TXRStreamFilerGroup>("Main", a.p, list.p->Entries);
    ASSERT_TRUE(f.SaveToFile(path));
    ASSERT_TRUE(f.SaveIntoFile(path));
  }
  Obj b, entries;
  TXRStreamFiler r;
  r.AddGroup<TXRStreamFilerGroup>("Main", b.p, entries.p->Entries);
  XClearError();
  ASSERT_TRUE(r.LoadFromFile(path)) << XErrorCode();
  EXPECT_EQ(b.p->Number, -42);
  ASSERT_EQ(entries.p->Entries->Count(), 4);
  EXPECT_EQ(entries.p->Entries->ItemAs<TXTestEntry>(2)->Name, "Words");
  EXPECT_EQ(entries.p->Entries->ItemAs<TXTestEntry>(3)->Name, "empty");
  std::remove(path.c_str());
}

// Control characters in strings are written as character references and read back, in values
// and in names; so is the private-use character that stands in for them while parsing.
TEST(ObjectText, ControlCharactersReadBack) {
  const std::string texts[] = {"a\x01z", std::string("nul\0here", 8), "\x1F\x0B\x0C\t\r\n",
                               "mark \xEF\xA3\xBF and \xEF\xA3\xBF\x01", "&#1; stays text"};
  for (const std::string& t : texts) {
    Obj a;
    a.p->Text = t;
    static_cast<TXTestEntry*>(a.p->Entries->Add())->Name = t;
    const std::string xml = SerializeObject(a.p);
    Obj b;
    ASSERT_TRUE(DeserializeInto(b.p, xml)) << xml;
    EXPECT_EQ(b.p->Text, t);
    ASSERT_EQ(b.p->Entries->Count(), 1);
    EXPECT_EQ(b.p->Entries->ItemAs<TXTestEntry>(0)->Name, t);
  }
}

// --- progress and save flags ------------------------------------------------------------------------------

#include "core/aspects.h"
#include "core/workers.h"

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
