/*
 * Checks that test objects survive round trips through the object text forms (XML and form text,
 * plain or compressed), the container filer, the XML and tag filers, and the settings files. Fill
 * and ExpectFilled work as a pair: one sets every published field to an awkward value and the
 * other asserts each value read back. Several container tests also open the saved bytes with
 * TXQStream to check the group layout directly. Before a call that is expected to fail, the tests
 * clear the error record, so XErrorCode reports that call's code alone.
 */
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
#include "filer_test_objects.h"

using namespace XCore;

namespace {

// Each value stresses one path through the writers: markup characters in the name, a negative
// number, a 64-bit value above 32 bits (2^40), a fraction, a set with two members, quotes and
// non-ASCII bytes in Text, and two entries, the second with Count left at 0.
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

// Mirrors Fill field by field. When is compared exactly, so each text form must write a double
// with enough digits to read back the same value.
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

// Pins the exact XML for a data index holding one stream: the root object carries ObjClassName and
// a nested Obj element, and the stream appears as an i element named after it.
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

// In each form, the text must be recognised by DetectTextForm, must name its class, and must read
// back in three ways: into an existing object, from zlib-compressed text, and through
// DeserializeNew.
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
    // The reader is not told that this text is compressed; it must accept the zlib stream as
    // given.
    ASSERT_TRUE(DeserializeInto(c.p, ZCompress(text)));
    ExpectFilled(c.p);
    // Created by class name.
    TXPersistent* made = DeserializeNew(text);
    ASSERT_NE(made, nullptr);
    // DeserializeNew creates the object from the stored class name, so the result must really be a
    // TXTestObject.
    ExpectFilled(dynamic_cast<TXTestObject*>(made));
    XFree(made);
  }
}

// Form text quotes strings with single quotes and doubles any inner quote; it writes collections
// as < item ... end>, ends lines with CRLF and indents two spaces per level. Properties left at
// their initial values, such as Big and Flag, do not appear.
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
  // Replacing the 12 characters of TXTestObject makes the stored class unknown. Both reading into
  // an object and creating one from that text must then fail.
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
  // 5000 bytes of 'L' go out in two ways. Compressed form text carries them as a CData hex block
  // and writes no Data entry. Uncompressed XML writes them under Data. Both versions must read
  // back the same bytes.
  auto* box = XCreate<TXStreamBox>(nullptr);
  box->SetName("lgStream");
  box->Data()->SetData(std::string(5000, 'L'));
  box->Data()->DataClass = ".xlg";
  box->Data()->Version = "0.0.0.0";
  box->Data()->Size = 5000;
  box->Data()->Compressed = true;
  // The name passed to the writer becomes the object name in the header line, before the class
  // name.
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
  // The fourth argument turns on indentation: two spaces per level after each CRLF, with the name
  // still escaped. The indented text must read back as well.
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

// Differs from the base filer only in the first ident byte and the name. A load compares the
// container against this identity, as the refusal at the end of the next test shows.
class TXTestFiler : public TXRStreamFiler {
public:
  TXTestFiler() {
    Identity.Ident[0] = 77;
    Identity.Name = "Test";
  }
};

}  // namespace

// The three items are 1000, 1001 and 1002 bytes long, filled with 'a', 'b' and 'c', so a mixed-up
// order or length would show up after the load.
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
  // The last argument picks the entry: 0 reads item 0's key, 1 reads its object text. The object
  // text carries DataClass but not the bytes.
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
  // Keys filters by item name. The two unlisted items are passed over and the load still succeeds.
  k.AddGroup<TXRStreamItemsFilerGroup>(some)->Keys = {"Finish"};
  ASSERT_TRUE(k.LoadFromStream(store));
  ASSERT_EQ(some->Count(), 1);
  EXPECT_EQ(some->ItemAs<TXStreamItem>(0)->Name, "Finish");
  // A container of another identity is refused.
  TXRStreamFiler other;
  // This filer differs from the writer only in Ident[0] (78 instead of 77), and that is enough for
  // the load to fail with a nonzero error code.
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
  // The process id keeps the file name apart from other runs of these tests.
  std::string path = "/tmp/qu_filer_" + std::to_string(::getpid()) + ".xtc";
  auto* item = XCreate<TXCollection>(TXImageItem::StaticClass());
  auto* img = static_cast<TXImageItem*>(item->Add());
  img->Name = "banner";
  QImage pic(6, 4, QImage::Format_RGB32);
  pic.fill(Qt::red);
  // A 6 by 4 red image assigned as PNG. After the load, DataClass, the width and the first pixel
  // must all match.
  ASSERT_TRUE(img->Data()->AssignImage(pic, kGraphicPng));
  {
    TXRStreamFiler f;
    f.AddGroup<TXTocItemFilerGroup>(img);
    ASSERT_TRUE(f.SaveToFile(path));
    // SaveToFile starts the file and SaveIntoFile adds to it, so the group then holds two items of
    // kind 3, each with a second entry of kind -6.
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
  // Once the file has been removed, loading it fails with error code 4.
  EXPECT_FALSE(r.LoadFromFile(path));
  EXPECT_EQ(XErrorCode(), 4u);
  XFree(item);
  XFree(coll);
}

// With soObject cleared on both sides, the group holds only collection items, so item 0 of the
// container is the first entry and not the object.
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
  // This reader matches the earlier one in everything but the group name.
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
  // The object element is written with no name attribute, directly after the objects root.
  EXPECT_EQ(xml.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<objects><o><p ", 0), 0u) << xml;
  Obj b;
  TXMLFiler xr;
  xr.AddGroup("Main", b.p);
  ASSERT_TRUE(xr.LoadFromString(xml));
  ExpectFilled(b.p);
  TXMLFiler empty;
  std::string nothing;
  // A filer with no groups still saves successfully and writes nothing at all, not even the XML
  // declaration.
  EXPECT_TRUE(empty.SaveToString(nothing));
  EXPECT_EQ(nothing, "");

  // The group's collection is filed apart from its object.
  Obj list;
  Fill(list.p);
  // Clearing a's own entries means every entry in the saved tags comes from list. The check below
  // that c.p->Entries stays empty then shows that the group's collection is not read into the
  // object's own.
  a.p->Entries->Clear();
  TXTagFiler t;
  t.RootTag = "news";
  t.AddGroup<TXTagFilerGroup>("Main", a.p, list.p->Entries);
  std::string tags;
  ASSERT_TRUE(t.SaveToString(tags));
  // RootTag names the outer element and the group name the next one; 16 is the length of the
  // expected prefix.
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
// Its initial values (lgID 9, ShowThumbnails true) match the published defaults, so the test below
// sets every field away from them.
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
  // Both the plain and the compressed save must load back. The plain output is indented XML whose
  // root object is named after the component; the compressed output is checked by its first byte
  // only.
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
    // Rewinding lets the load read the bytes that the save just wrote into the same stream.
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
  // The groups added here are the ones SetupFor leaves in the filer. Only a TXTestObject gets a
  // group: "Entries", with no group object. Any other object leaves the filer without groups.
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
  // These helpers create a TXEntriesFiler, set it up for the target object and load, so a single
  // call fills b's entries from the bytes.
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
  // mixed holds one test entry and one data index item. Passing them through ObjectList, and not
  // through a collection, lets one group store items of two classes.
  std::vector<TXPersistent*> mixed{src.p->Entries->Items(0), idx->Items(0)};

  TXRStreamFiler w;
  // The group has no object and no collection; ObjectList supplies the items to write.
  w.AddGroup<TXRStreamFilerGroup>("Entries", nullptr, nullptr)->ObjectList = &mixed;
  w.Groups()[0]->SaveOptions &= ~soObject;
  std::string bytes;
  ASSERT_TRUE(w.SaveToBytes(bytes));
  TXTagFiler t;
  t.AddGroup<TXTagFilerGroup>("Entries", nullptr, nullptr)->ObjectList = &mixed;
  std::string tags;
  ASSERT_TRUE(t.SaveToString(tags));

  // With LoadMode 0, the entry already in the collection is gone after the failed load. With mode
  // 1 it stays, and no loaded item is added. The tag reader leaves dst2 empty in both modes.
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
    // The second save appends another copy of the group. The object is read from the first copy
    // and is not made into an item. The four items load in file order, so items 2 and 3 are the
    // second copy's Words and empty.
    ASSERT_TRUE(f.SaveIntoFile(path));
  }
  Obj b, entries;
  TXRStreamFiler r;
  r.AddGroup<TXRStreamFilerGroup>("Main", b.p, entries.p->Entries);
  XClearError();
  // The error code is streamed into the assertion message, so a failure shows it.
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
  // Each string covers one case: a control byte in mid-text, an embedded NUL (the length 8 is
  // given because the literal would stop at it), a run of control and whitespace characters, the
  // private-use character next to a control byte, and text that already looks like a character
  // reference, which must stay literal.
  const std::string texts[] = {"a\x01z", std::string("nul\0here", 8), "\x1F\x0B\x0C\t\r\n",
                               "mark \xEF\xA3\xBF and \xEF\xA3\xBF\x01", "&#1; stays text"};
  for (const std::string& t : texts) {
    Obj a;
    a.p->Text = t;
    // The same string is also set as the entry's Name, so it is checked both as a value and as a
    // name.
    static_cast<TXTestEntry*>(a.p->Entries->Add())->Name = t;
    const std::string xml = SerializeObject(a.p);
    Obj b;
    ASSERT_TRUE(DeserializeInto(b.p, xml)) << xml;
    EXPECT_EQ(b.p->Text, t);
    ASSERT_EQ(b.p->Entries->Count(), 1);
    EXPECT_EQ(b.p->Entries->ItemAs<TXTestEntry>(0)->Name, t);
  }
}
