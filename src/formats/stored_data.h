// Stored data blocks (TXStreamObject and its holders) and pictures kept
// as stored data (TXImageObject, TXImageItem, TXImageCollection, TXImagesBox).
//
// A stream object writes its bytes into an object text as one of two binary properties after its
// published ones: "Data" (the bytes as they are) or "CData" (one zlib stream), and only while
// StoreData is set and the data is not empty.
#pragma once

#include <QColor>
#include <QImage>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "core/components.h"
#include "platform/stream.h"

namespace XCore {

using XPlatform::TMemoryStream;
using XPlatform::TStream;

// A binary property that an object adds to its text form after its published properties.
struct TXBinaryProperty {
  std::string Name;
  std::function<void(TStream& dest)> Write;  // null: not written
  std::function<void(TStream& source)> Read;
};

// Implemented by objects that carry binary properties (the object writers ask for them).
class IXBinaryProperties {
public:
  virtual ~IXBinaryProperties() = default;
  virtual void DefineBinaryProperties(std::vector<TXBinaryProperty>& props) = 0;
};

// Published: Name, Compressed, DataClass, FileName, Version, Size, TimeStamp.
class TXStreamObject : public TXNamedPersistent, public IXBinaryProperties {
  X_CLASS(TXStreamObject, TXNamedPersistent)
  TXStreamObject() = default;

  bool Compressed = false;
  std::string DataClass;  // ".xlg", ".rtf" or a graphic class name ("TBitmap")
  std::string FileName;
  std::string Version;
  int64_t Size = 0;        // informational: the data size when it was loaded
  double TimeStamp = 0;    // day number with fraction

  TMemoryStream& DataStream() { return FData; }
  const TMemoryStream& DataStream() const { return FData; }
  bool StoreData() const { return FStoreData; }
  void SetStoreData(bool v) { FStoreData = v; }
  bool IsEmpty() const { return FData.Bytes().empty(); }
  std::string DataBytes() const { return std::string(FData.Bytes().begin(), FData.Bytes().end()); }

  bool AssignFrom(TXPersistent* source) override;
  void Clear() override;
  // Clear, set DataClass, copy the whole source, set Size. false (cleared) on any failure.
  virtual bool LoadFromStream(const std::string& dataClass, TStream& source);
  // Clear, load the file; DataClass = its extension in lower case with the dot; Size. The flag
  // runs the file-information hook.
  virtual bool LoadFromFile(const std::string& fileName, bool readFileInfo = false);
  // Appends the data to dest.
  void SaveToStream(TStream& dest) const;
  void SetData(const std::string& bytes);

  void DefineBinaryProperties(std::vector<TXBinaryProperty>& props) override;
  // "Data" / "CData" in and out (also used by the writers directly).
  void WriteData(TStream& dest) const;
  void ReadData(TStream& source);
  void WriteCData(TStream& dest) const;  // errors while compressing are swallowed
  void ReadCData(TStream& source);       // keeps what was decoded up to an error

protected:
  virtual void ReadFileInfo(const std::string& fileName) {}
  TMemoryStream FData;
  bool FStoreData = true;
  int32_t FInflateChunk = 64 * 1024;  // bytes decoded per step when reading "CData"
};

// Adds Width and Height (always written) for picture data.
class TXCustomSizeStreamObject : public TXStreamObject {
  X_CLASS(TXCustomSizeStreamObject, TXStreamObject)
  int32_t Width = 0;
  int32_t Height = 0;
  bool AssignFrom(TXPersistent* source) override;
  void Clear() override;
};

// A component that carries one data block as its published Data.
class TXStreamBox : public TXComponent {
  X_CLASS(TXStreamBox, TXComponent)
  explicit TXStreamBox(TXComponent* owner = nullptr);
  ~TXStreamBox() override;
  TXStreamObject* Data() const { return FData; }
  bool AssignFrom(TXPersistent* source) override;

private:
  TXStreamObject* FData;
};

// A collection item with a published Name and an owned stream object.
class TXCustomStreamItem : public TXCollectionItem {
  X_CLASS(TXCustomStreamItem, TXCollectionItem)
  explicit TXCustomStreamItem(TXCollection* collection = nullptr);
  ~TXCustomStreamItem() override;

  std::string Name;
  std::string GetName() const { return Name; }
  void SetName(const std::string& n) { Name = n; }
  std::string GetDisplayName() const override { return Name.empty() ? TXCollectionItem::GetDisplayName() : Name; }
  void SetDisplayName(const std::string& name) override { Name = name; }
  TXStreamObject* StreamObject() const { return FStreamObject; }
  // From another item (copies its stream object and name) or from a stream object.
  bool AssignFrom(TXPersistent* source) override;

protected:
  // Descendants create their own kind of stream object.
  virtual TXStreamObject* CreateStreamObject();
  void Initialize() override;
  TXStreamObject* FStreamObject = nullptr;
};

class TXStreamItem : public TXCustomStreamItem {
  X_CLASS(TXStreamItem, TXCustomStreamItem)
  using TXCustomStreamItem::TXCustomStreamItem;
  TXStreamObject* Data() const { return FStreamObject; }
};

// --- pictures ------------------------------------------------------------------------------------

// Graphic class names and the picture formats behind them.
extern const char* const kGraphicBitmap;  // "TBitmap"
extern const char* const kGraphicPng;     // "TPngImage"
extern const char* const kGraphicIcon;    // "TIcon"
extern const char* const kGraphicJpeg;    // "TJPEGImage"
// The QImage format name of a graphic class ("BMP", "PNG", "ICO", "JPG"); null when unknown.
const char* GraphicFormat(const std::string& graphicClass);
// The graphic class for a file extension (".png" → "TPngImage"); empty when unknown.
std::string GraphicClassForExtension(const std::string& ext);

class TXImageItem;

// A picture stored in the form of its graphic class, with its width and height.
class TXImageObject : public TXCustomSizeStreamObject {
  X_CLASS(TXImageObject, TXCustomSizeStreamObject)

  // From another image object (copy), an image item (its Data); anything else answers false.
  bool AssignFrom(TXPersistent* source) override;
  // From a picture: the picture saves itself in the form of graphicClass.
  bool AssignImage(const QImage& image, const std::string& graphicClass);
  // Only data that the graphic class can read is accepted.
  bool LoadFromStream(const std::string& graphicClass, TStream& source) override;
  // The picture class follows the extension; DataClass becomes the class name.
  bool LoadFromFile(const std::string& fileName, bool readFileInfo = false) override;
  bool HasOwnTransparency() const { return DataClass == kGraphicIcon || DataClass == kGraphicPng; }
  bool IsIcon() const { return DataClass == kGraphicIcon; }
  // The picture decoded from the data; a null image for an unknown class or unreadable data.
  QImage ToImage() const;
};

class TXImageItem : public TXCustomStreamItem {
  X_CLASS(TXImageItem, TXCustomStreamItem)
  using TXCustomStreamItem::TXCustomStreamItem;
  TXImageObject* Data() const { return static_cast<TXImageObject*>(FStreamObject); }

protected:
  TXStreamObject* CreateStreamObject() override;
};

// Adds a second picture for a thumbnail.
class TXThnImageItem : public TXImageItem {
  X_CLASS(TXThnImageItem, TXImageItem)
  explicit TXThnImageItem(TXCollection* collection = nullptr);
  ~TXThnImageItem() override;
  TXImageObject* Thumbnail() const { return FThumbnail; }
  bool AssignFrom(TXPersistent* source) override;

private:
  TXImageObject* FThumbnail;
};

// Merge modes of TXImageCollection::Merge.
enum : int { imAddMissing = 0, imAll = 1, imStopOnDuplicate = 2, imOverwrite = 3 };

// Raised by a merge in mode 2 ("Duplicate: " + name).
class EXListError : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

class TXImageCollection : public TXCollection {
  X_CLASS(TXImageCollection, TXCollection)
  explicit TXImageCollection(const TXClass* itemClass = TXImageItem::StaticClass(), TXPersistent* owner = nullptr);

  bool Sorted = false;
  TXImageItem* Items(int i) const { return ItemAs<TXImageItem>(i); }
  // First item whose name matches, letter case ignored.
  TXImageItem* Find(const std::string& name) const;
  int IndexOfName(const std::string& name) const;
  TXImageItem* AddImage(const std::string& name);
  // Appends a copy of every item (after Clear when assigning).
  bool AssignFrom(TXPersistent* source) override;
  void Merge(const TXImageCollection& source, int mode);
  void SortByName();
  // Each item drawn, in order, onto a cell of the given size filled with the background colour.
  std::vector<QImage> ToImageList(int width, int height, QColor background) const;
};

class TXImageGroupItem : public TXImageItem {
  X_CLASS(TXImageGroupItem, TXImageItem)
  explicit TXImageGroupItem(TXCollection* collection = nullptr);
  ~TXImageGroupItem() override;
  TXImageCollection* Images() const { return FImages; }
  bool AssignFrom(TXPersistent* source) override;

private:
  TXImageCollection* FImages;
};

// A component with one published Images collection. Every box joins a process-wide list.
class TXImagesBox : public TXComponent {
  X_CLASS(TXImagesBox, TXComponent)
  explicit TXImagesBox(TXComponent* owner = nullptr);
  ~TXImagesBox() override;
  TXImageCollection* Images() const { return FImages; }
  bool AssignFrom(TXPersistent* source) override;

private:
  TXImageCollection* FImages;
};

// The box with exactly this component name, or null.
TXImagesBox* FindImagesBox(const std::string& name);
std::vector<TXImagesBox*> ImagesBoxes();

}  // namespace XCore
