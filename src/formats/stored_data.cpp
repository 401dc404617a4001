/*
 * Holds stored data and pictures as byte buffers tagged with a class, and groups pictures into
 * named collections. TXStreamObject keeps its bytes in FData and sets Size from their length; it
 * streams them as a plain "Data" or a zlib "CData" binary property. TXImageObject's load methods
 * keep bytes only when QImageReader decodes them as BMP, PNG, ICO or JPEG, and take Width and
 * Height from the decoded picture. Stream items create their stream object in Initialize.
 * TXImagesBox instances register in a process-wide, mutex-guarded list that FindImagesBox searches
 * by name.
 */
#include "formats/stored_data.h"

#include <QBuffer>
#include <QByteArray>
#include <QImageReader>
#include <QPainter>

#include <algorithm>
#include <mutex>

#include "formats/compression.h"
#include "core/publishing.h"

namespace XCore {

namespace {

// Returns the text from the last dot, dot included, or empty when there is no dot or the dot lies
// in a directory part; "a/b.png" gives ".png" and "a.d/file" gives empty. Only '/' counts as a
// separator.
std::string ExtensionOf(const std::string& fileName) {
  size_t slash = fileName.find_last_of('/');
  size_t dot = fileName.find_last_of('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return {};
  return fileName.substr(dot);
}

}  // namespace

// --- TXStreamObject ----------------------------------------------------------------------------------

X_PUBLISHED(TXStreamObject) {
  p.Prop("Compressed", &TXStreamObject::Compressed);  // no default: always written
  p.Prop("DataClass", &TXStreamObject::DataClass);
  p.Prop("FileName", &TXStreamObject::FileName);
  p.Prop("Version", &TXStreamObject::Version);
  p.Prop("Size", &TXStreamObject::Size);
  p.Prop("TimeStamp", &TXStreamObject::TimeStamp);
}

// A source that is not a stream object goes wholly to the base. Otherwise the base copies first,
// and self-assignment stops after that. Size is recomputed from the copied bytes rather than
// copied, and the position is rewound.
bool TXStreamObject::AssignFrom(TXPersistent* source) {
  auto* src = dynamic_cast<TXStreamObject*>(source);
  if (!src) return TXNamedPersistent::AssignFrom(source);
  TXNamedPersistent::AssignFrom(source);
  if (src == this) return true;
  DataClass = src->DataClass;
  FData.Bytes() = src->FData.Bytes();
  FData.SetPosition(0);
  FileName = src->FileName;
  Version = src->Version;
  TimeStamp = src->TimeStamp;
  Compressed = src->Compressed;
  Size = FData.GetSize();
  return true;
}

// Compressed keeps its value, so a reloaded object keeps its storage choice.
void TXStreamObject::Clear() {
  DataClass.clear();
  FData.Clear();
  FileName.clear();
  Version.clear();
  Size = 0;
  TimeStamp = 0;
}

// Copies the whole source from position zero, whatever its current position. An empty source loads
// as empty data with the given class. On any exception the object is cleared and the answer is
// false.
bool TXStreamObject::LoadFromStream(const std::string& dataClass, TStream& source) {
  try {
    Clear();
    DataClass = dataClass;
    int64_t n = source.GetSize();
    source.SetPosition(0);
    if (n > 0) FData.CopyFrom(source, n);
    FData.SetPosition(0);
    Size = FData.GetSize();
    return true;
  } catch (...) {
    Clear();
    return false;
  }
}

// DataClass becomes the lowercased extension with its dot, so "Photo.PNG" gives ".png". File info
// is read after the bytes, and only when asked.
bool TXStreamObject::LoadFromFile(const std::string& fileName, bool readFileInfo) {
  try {
    Clear();
    FData.LoadFromFile(fileName);
    DataClass = XLowerCase(ExtensionOf(fileName));
    Size = FData.GetSize();
    if (readFileInfo) ReadFileInfo(fileName);
    return true;
  } catch (...) {
    Clear();
    return false;
  }
}

// Writes the whole buffer from its start, ignoring FData's position; empty data writes nothing.
void TXStreamObject::SaveToStream(TStream& dest) const {
  if (!FData.Bytes().empty()) dest.WriteBuffer(FData.Bytes().data(), static_cast<int64_t>(FData.Bytes().size()));
}

// Size is not updated here, so callers set it themselves, as AssignImage does.
void TXStreamObject::SetData(const std::string& bytes) {
  FData.Clear();
  if (!bytes.empty()) FData.WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
  FData.SetPosition(0);
}

// Both properties are always declared with a reader, so either form can be read back. At most one
// gets a writer: Data when uncompressed, CData when Compressed, and neither when FStoreData is off
// or the object is empty.
void TXStreamObject::DefineBinaryProperties(std::vector<TXBinaryProperty>& props) {
  const bool store = FStoreData && !IsEmpty();
  props.push_back({"Data", store && !Compressed ? std::function<void(TStream&)>([this](TStream& d) { WriteData(d); })
                                                : nullptr,
                   [this](TStream& s) { ReadData(s); }});
  props.push_back({"CData", store && Compressed ? std::function<void(TStream&)>([this](TStream& d) { WriteCData(d); })
                                                : nullptr,
                   [this](TStream& s) { ReadCData(s); }});
}

void TXStreamObject::WriteData(TStream& dest) const { SaveToStream(dest); }

// Replaces the bytes with the whole property stream from position zero; Size is left unchanged.
void TXStreamObject::ReadData(TStream& source) {
  FData.Clear();
  source.SetPosition(0);
  int64_t n = source.GetSize();
  if (n > 0) FData.CopyFrom(source, n);
  FData.SetPosition(0);
}

// Compresses the whole buffer at the default level; Finish runs inside the try, so a failure there
// is swallowed too.
void TXStreamObject::WriteCData(TStream& dest) const {
  try {
    TXZCompressionStream z(dest, zcDefault);
    if (!FData.Bytes().empty()) z.WriteBuffer(FData.Bytes().data(), static_cast<int64_t>(FData.Bytes().size()));
    z.Finish();
  } catch (...) {
    // The property keeps what was written.
  }
}

namespace {
// Limit on decompressed CData, 256 << 20 bytes (256 MiB).
constexpr int64_t kMaxCData = int64_t(256) << 20;
}  // namespace

// Inflates the whole property stream from position zero in FInflateChunk pieces, passing kMaxCData
// as the limit. Size is not updated here, and the position is rewound even after a failure.
void TXStreamObject::ReadCData(TStream& source) {
  FData.Clear();
  try {
    source.SetPosition(0);
    TXZDecompressionStream z(source);
    z.InflateTo(FData, kMaxCData, FInflateChunk);  // no stored block of ours is that large
  } catch (...) {
    // A damaged CData keeps what was decoded.
  }
  FData.SetPosition(0);
}

// --- TXCustomSizeStreamObject ---------------------------------------------------------------------------

X_PUBLISHED(TXCustomSizeStreamObject) {
  p.Prop("Width", &TXCustomSizeStreamObject::Width).NoDefault();
  p.Prop("Height", &TXCustomSizeStreamObject::Height).NoDefault();
}

// The base copy runs first. Width and Height are copied only from another sized object, and the
// base's answer is returned.
bool TXCustomSizeStreamObject::AssignFrom(TXPersistent* source) {
  bool r = TXStreamObject::AssignFrom(source);
  if (auto* src = dynamic_cast<TXCustomSizeStreamObject*>(source)) {
    Width = src->Width;
    Height = src->Height;
  }
  return r;
}

void TXCustomSizeStreamObject::Clear() {
  TXStreamObject::Clear();
  Width = 0;
  Height = 0;
}

// --- TXStreamBox -------------------------------------------------------------------------------------------

X_PUBLISHED(TXStreamBox) { p.Prop("Data", &TXStreamBox::Data); }

// The box owns this stream object for its whole life; the destructor frees it.
TXStreamBox::TXStreamBox(TXComponent* owner) : TXComponent(owner), FData(XCreate<TXStreamObject>()) {}

TXStreamBox::~TXStreamBox() { XFree(FData); }

// Accepts another box or a bare stream object, copying into the owned object; any other source
// answers false and changes nothing.
bool TXStreamBox::AssignFrom(TXPersistent* source) {
  if (auto* b = dynamic_cast<TXStreamBox*>(source)) {
    FData->Assign(b->FData);
    return true;
  }
  if (auto* o = dynamic_cast<TXStreamObject*>(source)) {
    FData->Assign(o);
    return true;
  }
  return false;
}

// --- stream items ---------------------------------------------------------------------------------------------

X_PUBLISHED(TXCustomStreamItem) { p.Prop("Name", &TXCustomStreamItem::GetName, &TXCustomStreamItem::SetName); }

TXCustomStreamItem::TXCustomStreamItem(TXCollection* collection) : TXCollectionItem(collection) {}

TXCustomStreamItem::~TXCustomStreamItem() { XFree(FStreamObject); }

TXStreamObject* TXCustomStreamItem::CreateStreamObject() { return XCreate<TXStreamObject>(); }

// The stream object is made through CreateStreamObject, which TXImageItem overrides to make a
// TXImageObject; an existing object is kept.
void TXCustomStreamItem::Initialize() {
  TXCollectionItem::Initialize();
  if (!FStreamObject) FStreamObject = CreateStreamObject();
}

// From another item it copies the name and, when both have one, the stream object. From a bare
// stream object it copies only the data. Anything else answers false.
bool TXCustomStreamItem::AssignFrom(TXPersistent* source) {
  if (auto* it = dynamic_cast<TXCustomStreamItem*>(source)) {
    Name = it->Name;
    if (FStreamObject && it->FStreamObject) FStreamObject->Assign(it->FStreamObject);
    return true;
  }
  if (auto* o = dynamic_cast<TXStreamObject*>(source)) {
    if (FStreamObject) FStreamObject->Assign(o);
    return true;
  }
  return false;
}

X_PUBLISHED(TXStreamItem) { p.Prop("Data", &TXStreamItem::Data); }

// --- pictures -------------------------------------------------------------------------------------------------

const char* const kGraphicBitmap = "TBitmap";
const char* const kGraphicPng = "TPngImage";
const char* const kGraphicIcon = "TIcon";
const char* const kGraphicJpeg = "TJPEGImage";

// Gives the Qt image format name for a graphic class; unknown classes give nullptr, which
// DecodePicture and AssignImage treat as failure.
const char* GraphicFormat(const std::string& graphicClass) {
  if (graphicClass == kGraphicBitmap) return "BMP";
  if (graphicClass == kGraphicPng) return "PNG";
  if (graphicClass == kGraphicIcon) return "ICO";
  if (graphicClass == kGraphicJpeg) return "JPG";
  return nullptr;
}

// Case-insensitive, with the extension given dot included as ExtensionOf returns it: ".JPEG" gives
// TJPEGImage and ".gif" gives empty.
std::string GraphicClassForExtension(const std::string& ext) {
  std::string e = XLowerCase(ext);
  if (e == ".bmp") return kGraphicBitmap;
  if (e == ".png") return kGraphicPng;
  if (e == ".ico") return kGraphicIcon;
  if (e == ".jpg" || e == ".jpeg" || e == ".jpe" || e == ".jfif") return kGraphicJpeg;
  return {};
}

namespace {

// Wraps the bytes without copying them, so data must outlive the reader. The format comes only
// from the class and is never sniffed from content, so bytes of another format fail.
bool DecodePicture(const std::string& graphicClass, const uint8_t* data, size_t size, QImage& out) {
  const char* fmt = GraphicFormat(graphicClass);
  if (!fmt || size == 0) return false;
  QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
  QBuffer buf(&bytes);
  buf.open(QIODevice::ReadOnly);
  QImageReader reader(&buf, fmt);
  reader.setDecideFormatFromContent(false);
  // A picture larger than this is no picture of ours.
  QSize sz = reader.size();
  // The header size is checked before decoding. 8192 x 8192 is exactly 67,108,864 pixels and
  // passes, while 8193 x 8192 fails. An invalid size skips this check.
  if (sz.isValid() && (int64_t(sz.width()) * sz.height() > 64LL * 1024 * 1024)) return false;
  out = reader.read();
  return !out.isNull();
}

}  // namespace

X_REGISTER_CLASS(TXImageObject)

bool TXImageObject::AssignFrom(TXPersistent* source) {
  if (auto* item = dynamic_cast<TXImageItem*>(source)) source = item->Data();
  if (source == this) return true;
  Clear();  // a failed assignment leaves no picture of before
  if (!dynamic_cast<TXImageObject*>(source)) return false;
  try {
    return TXCustomSizeStreamObject::AssignFrom(source);
  } catch (...) {
    Clear();
    return false;
  }
}

// Stores the image encoded in the class's format, not its pixels, with Width and Height taken from
// the image. An unknown class, a null image or a failed encode leaves the object cleared.
bool TXImageObject::AssignImage(const QImage& image, const std::string& graphicClass) {
  try {
    Clear();
    const char* fmt = GraphicFormat(graphicClass);
    if (!fmt || image.isNull()) return false;
    QByteArray bytes;
    QBuffer buf(&bytes);
    buf.open(QIODevice::WriteOnly);
    if (!image.save(&buf, fmt)) {
      Clear();
      return false;
    }
    DataClass = graphicClass;
    SetData(std::string(bytes.constData(), static_cast<size_t>(bytes.size())));
    Size = FData.GetSize();
    Width = image.width();
    Height = image.height();
    return true;
  } catch (...) {
    Clear();
    return false;
  }
}

// The source is copied to memory so the same bytes can be both decoded and stored. Decoding is
// checked first and clears the object on failure. Only then does the base load the copy.
bool TXImageObject::LoadFromStream(const std::string& graphicClass, TStream& source) {
  try {
    TXStringStream copy;
    source.SetPosition(0);
    int64_t n = source.GetSize();
    if (n > 0) copy.CopyFrom(source, n);
    QImage img;
    if (!DecodePicture(graphicClass, copy.Memory(), static_cast<size_t>(copy.GetSize()), img)) {
      Clear();
      return false;
    }
    if (!TXCustomSizeStreamObject::LoadFromStream(graphicClass, copy)) return false;
    Width = img.width();
    Height = img.height();
    return true;
  } catch (...) {
    Clear();
    return false;
  }
}

// The class is chosen from the extension before reading. The base sets DataClass to the lowercased
// extension, which is then replaced by the graphic class, so "x.JPG" becomes TJPEGImage. Bytes
// that fail to decode clear the object.
bool TXImageObject::LoadFromFile(const std::string& fileName, bool readFileInfo) {
  std::string cls = GraphicClassForExtension(ExtensionOf(fileName));
  if (cls.empty()) {
    Clear();
    return false;
  }
  if (!TXCustomSizeStreamObject::LoadFromFile(fileName, readFileInfo)) return false;
  QImage img;
  if (!DecodePicture(cls, FData.Memory(), static_cast<size_t>(FData.GetSize()), img)) {
    Clear();
    return false;
  }
  DataClass = cls;
  Width = img.width();
  Height = img.height();
  return true;
}

// Decodes the stored bytes on every call; a failure or exception gives a null image.
QImage TXImageObject::ToImage() const {
  QImage img;
  try {
    DecodePicture(DataClass, FData.Bytes().data(), FData.Bytes().size(), img);
  } catch (...) {
    return QImage();
  }
  return img;
}

X_PUBLISHED(TXImageItem) { p.Prop("Data", &TXImageItem::Data); }

TXStreamObject* TXImageItem::CreateStreamObject() { return XCreate<TXImageObject>(); }

X_REGISTER_CLASS(TXThnImageItem)

TXThnImageItem::TXThnImageItem(TXCollection* collection)
    : TXImageItem(collection), FThumbnail(XCreate<TXImageObject>()) {}

TXThnImageItem::~TXThnImageItem() { XFree(FThumbnail); }

bool TXThnImageItem::AssignFrom(TXPersistent* source) {
  bool r = TXImageItem::AssignFrom(source);
  if (auto* t = dynamic_cast<TXThnImageItem*>(source)) FThumbnail->Assign(t->FThumbnail);
  return r;
}

// --- TXImageCollection --------------------------------------------------------------------------------------

X_REGISTER_CLASS(TXImageCollection)

TXImageCollection::TXImageCollection(const TXClass* itemClass, TXPersistent* owner) : TXCollection(itemClass, owner) {}

// Linear, case-insensitive search; when names repeat, the first match wins.
TXImageItem* TXImageCollection::Find(const std::string& name) const {
  int i = IndexOfName(name);
  return i < 0 ? nullptr : Items(i);
}

int TXImageCollection::IndexOfName(const std::string& name) const {
  for (int i = 0; i < Count(); ++i)
    if (XSameText(Items(i)->Name, name)) return i;
  return -1;
}

TXImageItem* TXImageCollection::AddImage(const std::string& name) {
  auto* it = static_cast<TXImageItem*>(Add());
  it->Name = name;
  return it;
}

// Rebuilds from another image collection inside one update bracket and sorts afterwards if Sorted.
// EndUpdate also runs when an exception escapes, and the exception is rethrown.
bool TXImageCollection::AssignFrom(TXPersistent* source) {
  auto* src = dynamic_cast<TXImageCollection*>(source);
  if (!src) return TXCollection::AssignFrom(source);
  if (src == this) return true;
  BeginUpdate();
  try {
    Clear();
    for (int i = 0; i < src->Count(); ++i) Add()->Assign(src->Items(i));
    if (Sorted) SortByName();
  } catch (...) {
    EndUpdate();
    throw;
  }
  EndUpdate();
  return true;
}

// Find looks at this collection as it grows, so repeated names within source also count. Under
// imAddMissing a second same-named item is skipped, and under imOverwrite it overwrites the one
// just added. Unknown modes append every item. On a throw the items already merged stay, and the
// list is still sorted and the update closed.
void TXImageCollection::Merge(const TXImageCollection& source, int mode) {
  BeginUpdate();
  try {
    for (int i = 0; i < source.Count(); ++i) {
      TXImageItem* s = source.Items(i);
      TXImageItem* have = Find(s->Name);
      switch (mode) {
        case imAddMissing:
          if (!have) Add()->Assign(s);
          break;
        case imStopOnDuplicate:
          if (have) throw EXListError("Duplicate: " + s->Name);
          Add()->Assign(s);
          break;
        case imOverwrite:
          if (have)
            have->Assign(s);
          else
            Add()->Assign(s);
          break;
        default:
          Add()->Assign(s);
      }
    }
  } catch (...) {
    if (Sorted) SortByName();
    EndUpdate();
    throw;
  }
  if (Sorted) SortByName();
  EndUpdate();
}

// Sorts by lowercased name, and equal names keep their order. Each item is then moved with
// SetIndex in turn, so it lands at its final index.
void TXImageCollection::SortByName() {
  // Stable insertion by exchanging positions keeps item identities.
  std::vector<TXCollectionItem*> order(ItemList());
  std::stable_sort(order.begin(), order.end(), [](TXCollectionItem* a, TXCollectionItem* b) {
    const std::string& x = static_cast<TXImageItem*>(a)->Name;
    const std::string& y = static_cast<TXImageItem*>(b)->Name;
    return XLowerCase(x) < XLowerCase(y);
  });
  for (int i = 0; i < static_cast<int>(order.size()); ++i) order[i]->SetIndex(i);
}

// Each cell is a width x height ARGB32 image filled with background, with the picture drawn
// unscaled at the top-left and clipped. Items without a picture give a plain cell, so there is one
// cell per item.
std::vector<QImage> TXImageCollection::ToImageList(int width, int height, QColor background) const {
  std::vector<QImage> list;
  for (int i = 0; i < Count(); ++i) {
    QImage cell(width, height, QImage::Format_ARGB32);
    cell.fill(background);
    QImage pic = Items(i)->Data()->ToImage();
    if (!pic.isNull()) {
      QPainter painter(&cell);
      painter.drawImage(0, 0, pic);
    }
    list.push_back(cell);
  }
  return list;
}

X_REGISTER_CLASS(TXImageGroupItem)

TXImageGroupItem::TXImageGroupItem(TXCollection* collection)
    : TXImageItem(collection), FImages(XCreate<TXImageCollection>()) {}

TXImageGroupItem::~TXImageGroupItem() { XFree(FImages); }

bool TXImageGroupItem::AssignFrom(TXPersistent* source) {
  bool r = TXImageItem::AssignFrom(source);
  if (auto* g = dynamic_cast<TXImageGroupItem*>(source)) FImages->Assign(g->FImages);
  return r;
}

// --- TXImagesBox --------------------------------------------------------------------------------------------

namespace {
// The registry is allocated once and never freed, so boxes destroyed during static teardown can
// still remove themselves. gBoxesLock guards every access.
std::mutex gBoxesLock;
std::vector<TXImagesBox*>& Boxes() {
  static auto* v = new std::vector<TXImagesBox*>;
  return *v;
}
}  // namespace

X_PUBLISHED(TXImagesBox) { p.Prop("Images", &TXImagesBox::Images); }

TXImagesBox::TXImagesBox(TXComponent* owner) : TXComponent(owner), FImages(XCreate<TXImageCollection>()) {
  FImages->SetOwner(this);
  std::lock_guard<std::mutex> g(gBoxesLock);
  Boxes().push_back(this);
}

TXImagesBox::~TXImagesBox() {
  {
    std::lock_guard<std::mutex> g(gBoxesLock);
    auto& v = Boxes();
    v.erase(std::remove(v.begin(), v.end(), this), v.end());
  }
  XFree(FImages);
}

// Clears, then copies each item; unlike TXImageCollection::AssignFrom it neither sorts nor
// brackets updates.
bool TXImagesBox::AssignFrom(TXPersistent* source) {
  if (auto* b = dynamic_cast<TXImagesBox*>(source)) {
    FImages->Clear();
    for (int i = 0; i < b->FImages->Count(); ++i) FImages->Add()->Assign(b->FImages->Items(i));
    return true;
  }
  return false;
}

// Exact, case-sensitive name match; the earliest registered box with that name is returned.
TXImagesBox* FindImagesBox(const std::string& name) {
  std::lock_guard<std::mutex> g(gBoxesLock);
  for (TXImagesBox* b : Boxes())
    if (b->Name() == name) return b;
  return nullptr;
}

// Returns a copy of the registry taken under the lock.
std::vector<TXImagesBox*> ImagesBoxes() {
  std::lock_guard<std::mutex> g(gBoxesLock);
  return Boxes();
}

}  // namespace XCore
