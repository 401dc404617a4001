/*
 * Tests the stored-data objects: stream objects that hold bytes with a data class and metadata,
 * image objects that encode and decode pictures, image collections with merging and sorted copies,
 * the process-wide list of image boxes, and collection items that own a stream object. Objects
 * come from XCreate and are released with XFree, either by hand or through the Owned wrapper. Each
 * test builds objects, moves data between them by Assign, Merge, LoadFromStream or CData, and
 * checks the fields and bytes on the other side.
 */
#include <gtest/gtest.h>

#include <QImage>

#include <cstdio>
#include <string>
#include <unistd.h>

#include "formats/compression.h"
#include "formats/stored_data.h"

using namespace XCore;

namespace {

// Fills every pixel with a colour derived from its coordinates, so encoding and decoding work on a
// real image, not a flat one.
QImage TestPicture(int w, int h) {
  QImage img(w, h, QImage::Format_ARGB32);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) img.setPixel(x, y, qRgba(x * 20, y * 30, 100, 255));
  return img;
}

// Creates a T on construction and frees it on destruction, so early ASSERT returns do not leak; p
// stays reachable for calls that need the raw pointer.
template <class T>
struct Owned {
  T* p = XCreate<T>();
  ~Owned() { XFree(p); }
  T* operator->() { return p; }
};

}  // namespace

TEST(StreamObject, PublishedPropertiesInOrder) {
  std::vector<std::string> names;
  // The published property list must keep this declared order, since the test compares the names
  // as a sequence.
  for (const TXPropInfo* pi : TXCustomSizeStreamObject::StaticClass()->Properties()) names.push_back(pi->Name);
  std::vector<std::string> want = {"Name", "Compressed", "DataClass", "FileName", "Version",
                                   "Size", "TimeStamp", "Width",      "Height"};
  EXPECT_EQ(names, want);
  Owned<TXCustomSizeStreamObject> o;
  const TXClass* c = o->ClassType();
  // Compressed is never a default and is always written; Size 0 counts as default but Width 0 does
  // not.
  EXPECT_FALSE(c->Props("Compressed")->IsDefault(o.p));  // always written
  EXPECT_TRUE(c->Props("Size")->IsDefault(o.p));         // 0 left out
  EXPECT_FALSE(c->Props("Width")->IsDefault(o.p));       // 0 included
}

TEST(StreamObject, LoadAssignClear) {
  Owned<TXStreamObject> a;
  TXStringStream src("hello world");
  // LoadFromStream sets DataClass from its first argument and Size from the number of bytes read.
  ASSERT_TRUE(a->LoadFromStream(".rtf", src));
  EXPECT_EQ(a->DataClass, ".rtf");
  EXPECT_EQ(a->Size, 11);
  a->FileName = "f";
  a->Version = "0.0.0.0";
  a->TimeStamp = 40961.5;
  a->Compressed = true;
  Owned<TXStreamObject> b;
  // Assign copies the bytes and every metadata field checked below.
  b->Assign(a.p);
  EXPECT_EQ(b->DataBytes(), "hello world");
  EXPECT_EQ(b->FileName, "f");
  EXPECT_EQ(b->Version, "0.0.0.0");
  EXPECT_EQ(b->TimeStamp, 40961.5);
  EXPECT_TRUE(b->Compressed);
  EXPECT_EQ(b->Size, 11);
  // Clear resets the data, the class and the time stamp, not just the bytes.
  b->Clear();
  EXPECT_TRUE(b->IsEmpty());
  EXPECT_EQ(b->DataClass, "");
  EXPECT_EQ(b->TimeStamp, 0);
  // A missing file clears and answers false.
  EXPECT_FALSE(a->LoadFromFile("/nonexistent/file.rtf"));
  EXPECT_TRUE(a->IsEmpty());
  EXPECT_EQ(a->DataClass, "");
}

// Data is written only when storing and uncompressed, CData only when storing and compressed; no
// data, or storing off, writes neither.
TEST(StreamObject, BinaryPropertiesFollowStoreDataAndCompressed) {
  struct Case {
    bool store, compressed;
    std::string data;
    const char* written;  // name of the written property, or ""
  } cases[] = {{true, false, "abc", "Data"}, {true, true, "abc", "CData"}, {false, false, "abc", ""},
               {true, true, "", ""},         {true, false, "", ""}};
  for (const auto& c : cases) {
    Owned<TXStreamObject> o;
    o->SetData(c.data);
    o->Compressed = c.compressed;
    o->SetStoreData(c.store);
    std::vector<TXBinaryProperty> props;
    o->DefineBinaryProperties(props);
    std::string written;
    for (auto& p : props)
      if (p.Write) written += p.Name;
    EXPECT_EQ(written, c.written) << c.store << c.compressed << c.data;
  }
}

// 70000 bytes, with every seventh byte set to one of 13 letters, give data that compresses but is
// not uniform.
TEST(StreamObject, CDataRoundTripAndDamage) {
  Owned<TXStreamObject> o;
  std::string data(70000, 'z');
  for (size_t i = 0; i < data.size(); i += 7) data[i] = static_cast<char>('a' + i % 13);
  o->SetData(data);
  TXStringStream cdata;
  o->WriteCData(cdata);
  EXPECT_EQ(static_cast<uint8_t>(cdata.Bytes()[0]), 0x78);
  Owned<TXStreamObject> back;
  back->ReadCData(cdata);
  EXPECT_EQ(back->DataBytes(), data);
  // A damaged CData yields a prefix of the data without an error.
  TXStringStream cut(cdata.DataString().substr(0, cdata.DataString().size() / 3));
  back->ReadCData(cut);
  EXPECT_LT(back->DataBytes().size(), data.size());
  EXPECT_EQ(data.compare(0, back->DataBytes().size(), back->DataBytes()), 0);
}

// Every graphic class must encode the picture, record its size, decode back to the same size, and
// reload from its own bytes.
TEST(ImageObject, EncodesAndDecodesEachGraphicClass) {
  QImage pic = TestPicture(9, 5);
  for (const char* cls : {kGraphicBitmap, kGraphicPng, kGraphicIcon, kGraphicJpeg}) {
    Owned<TXImageObject> o;
    ASSERT_TRUE(o->AssignImage(pic, cls)) << cls;
    EXPECT_EQ(o->DataClass, cls);
    EXPECT_EQ(o->Width, 9);
    EXPECT_EQ(o->Height, 5);
    QImage back = o->ToImage();
    ASSERT_FALSE(back.isNull()) << cls;
    EXPECT_EQ(back.size(), pic.size());
    // LoadFromStream accepts only what the class reads.
    TXStringStream bytes(o->DataBytes());
    Owned<TXImageObject> l;
    ASSERT_TRUE(l->LoadFromStream(cls, bytes)) << cls;
    EXPECT_EQ(l->Width, 9);
    // Only the icon and PNG classes report their own transparency.
    EXPECT_EQ(o->HasOwnTransparency(), std::string(cls) == kGraphicIcon || std::string(cls) == kGraphicPng);
  }
  Owned<TXImageObject> bad;
  TXStringStream junk("not a picture");
  // Bytes that do not decode as the stated class are rejected and leave the object empty.
  EXPECT_FALSE(bad->LoadFromStream(kGraphicPng, junk));
  EXPECT_TRUE(bad->IsEmpty());
  // An unknown class name leaves the picture empty.
  bad->DataClass = "TMetafile";
  bad->SetData("whatever");
  EXPECT_TRUE(bad->ToImage().isNull());
}

TEST(ImageObject, LoadFromFileTakesTheClassFromTheExtension) {
  // The process id makes the file name unique, so parallel runs do not collide.
  std::string path = "/tmp/qu_img_" + std::to_string(::getpid()) + ".png";
  ASSERT_TRUE(TestPicture(4, 3).save(QString::fromStdString(path), "PNG"));
  Owned<TXImageObject> o;
  ASSERT_TRUE(o->LoadFromFile(path));
  EXPECT_EQ(o->DataClass, "TPngImage");
  EXPECT_EQ(o->Width, 4);
  EXPECT_EQ(o->Height, 3);
  std::remove(path.c_str());
}

// Each mode starts from fresh collections: destination "a","B" tagged "dst", source "b","c" tagged
// "src". Names match case-insensitively, so source "b" collides with "B".
TEST(ImageCollection, MergeModes) {
  auto make = [](std::initializer_list<const char*> names, const char* tag) {
    auto* c = XCreate<TXImageCollection>();
    for (const char* n : names) c->AddImage(n)->Data()->Version = tag;
    return c;
  };
  struct Case {
    int mode;
    std::vector<std::string> names;
    std::string versionOfB;
    bool throws;
  } cases[] = {
      {imAddMissing, {"a", "B", "c"}, "dst", false},
      {imAll, {"a", "B", "b", "c"}, "dst", false},
      {imStopOnDuplicate, {"a", "B"}, "dst", true},
      {imOverwrite, {"a", "b", "c"}, "src", false},  // the overwritten item takes the source's name
  };
  for (const auto& c : cases) {
    TXImageCollection* dst = make({"a", "B"}, "dst");
    TXImageCollection* src = make({"b", "c"}, "src");
    if (c.throws) {
      try {
        dst->Merge(*src, c.mode);
        ADD_FAILURE() << "no error in mode " << c.mode;
      } catch (const EXListError& e) {
        // The message names the source item that collided.
        EXPECT_STREQ(e.what(), "Duplicate: b");
      }
    } else {
      dst->Merge(*src, c.mode);
    }
    std::vector<std::string> names;
    for (int i = 0; i < dst->Count(); ++i) names.push_back(dst->Items(i)->Name);
    EXPECT_EQ(names, c.names) << "mode " << c.mode;
    // Find ignores case, so "b" finds whichever of "B" or "b" comes first.
    EXPECT_EQ(dst->Find("b")->Data()->Version, c.versionOfB) << "mode " << c.mode;
    XFree(dst);
    XFree(src);
  }
}

TEST(ImageCollection, SortedCopyAndCaseInsensitiveFind) {
  auto* src = XCreate<TXImageCollection>();
  for (const char* n : {"delta", "Alpha", "charlie", "bravo"}) src->AddImage(n);
  auto* dst = XCreate<TXImageCollection>();
  // With Sorted set before Assign, the copied items are ordered by name ignoring case, so "Alpha"
  // comes before "bravo".
  dst->Sorted = true;
  dst->Assign(src);
  std::vector<std::string> names;
  for (int i = 0; i < dst->Count(); ++i) names.push_back(dst->Items(i)->Name);
  EXPECT_EQ(names, (std::vector<std::string>{"Alpha", "bravo", "charlie", "delta"}));
  EXPECT_EQ(dst->Find("ALPHA"), dst->Items(0));
  EXPECT_EQ(dst->Find("echo"), nullptr);
  XFree(src);
  XFree(dst);
}

// Creating a box registers it, lookup by name is case-sensitive, and freeing it removes it from
// the list.
TEST(ImagesBox, ProcessWideListFindsByExactName) {
  auto* a = XCreate<TXImagesBox>(nullptr);
  a->SetName("Skin");
  a->Images()->AddImage("x");
  EXPECT_EQ(FindImagesBox("Skin"), a);
  EXPECT_EQ(FindImagesBox("skin"), nullptr);
  auto* b = XCreate<TXImagesBox>(nullptr);
  b->Images()->AddImage("old");
  // Assign replaces the images of the target rather than adding to them.
  b->Assign(a);
  ASSERT_EQ(b->Images()->Count(), 1);
  EXPECT_EQ(b->Images()->Items(0)->Name, "x");
  XFree(a);
  EXPECT_EQ(FindImagesBox("Skin"), nullptr);
  XFree(b);
}

TEST(StreamItems, AssignCopiesTheStreamObject) {
  auto* coll = XCreate<TXCollection>(TXStreamItem::StaticClass());
  auto* a = static_cast<TXStreamItem*>(coll->Add());
  a->Name = "dprhelp";
  a->Data()->SetData("{\\rtf1}");
  a->Data()->DataClass = ".rtf";
  auto* b = static_cast<TXStreamItem*>(coll->Add());
  b->Assign(a);
  EXPECT_EQ(b->Name, "dprhelp");
  EXPECT_EQ(b->Data()->DataBytes(), "{\\rtf1}");
  // Each item owns its own stream object; Assign copies the contents, not the pointer.
  EXPECT_NE(b->Data(), a->Data());
  auto* img = XCreate<TXImageCollection>();
  TXImageItem* ii = img->AddImage("pic");
  ASSERT_TRUE(ii->Data()->AssignImage(TestPicture(2, 2), kGraphicPng));
  auto* copy = XCreate<TXImageObject>();
  copy->Assign(ii);
  EXPECT_EQ(copy->Width, 2);
  // From anything that is no picture: false, and no picture of before is left.
  EXPECT_FALSE(copy->AssignFrom(a->Data()));
  EXPECT_EQ(copy->Width, 0);
  EXPECT_EQ(copy->DataBytes(), "");
  EXPECT_EQ(copy->DataClass, "");
  XFree(copy);
  XFree(img);
  XFree(coll);
}
