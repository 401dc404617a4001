// What a recovery run knows. The found-file record and its collection, the table of
// file types the user can look for, and the work data handed to the worker threads.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/components.h"
#include "core/aspects.h"
#include "formats/stored_data.h"
#include "io/block_intervals.h"

namespace XCore {
class TXCustomDiskIO;
class TXFileDiskIO;
class TXDiskIO;
}  // namespace XCore

namespace XDR {

using XCore::TXBlocks;

// How a found file was found and checked. The bit of each member in a status set is 1 << position.
enum TXDRFileStatusValue : uint8_t {
  drValidated,     // the content was validated
  drThnValidated,  // a thumbnail was produced and checks out
  drThnError,      // producing the thumbnail failed
  drEntry,         // from a live directory entry
  drDeletedEntry,  // from a deleted directory entry (or a lost folder)
  drScanValid,     // carved: found by the deep pass from its content and checked
  drScanError,     // reserved: found by a raw search, failed its check
};
X_ENUM(TXDRFileStatusValue, "drValidated", "drThnValidated", "drThnError", "drEntry", "drDeletedEntry",
       "drScanValid", "drScanError")
using TXDRFileStatusSet = XCore::TXSet<TXDRFileStatusValue>;

// A collection item that owns the list of card intervals holding its data.
class TXSplitItem : public XCore::TXCollectionItem {
  X_CLASS(TXSplitItem, XCore::TXCollectionItem)
  using XCore::TXCollectionItem::TXCollectionItem;

  TXBlocks Blocks;

  void Clear() override { Blocks.Clear(); }
  virtual bool IsEmpty() const { return Blocks.Empty(); }
  int64_t GetSize() const { return Blocks.TotalSize; }
  // Copies the intervals of another split item, merging touching ones as Add does.
  bool AssignFrom(XCore::TXPersistent* source) override;
};

// A collection of split items that can find an item by its interval list.
class TXSplitCollection : public XCore::TXCollection {
  X_CLASS(TXSplitCollection, XCore::TXCollection)
  explicit TXSplitCollection(const XCore::TXClass* itemClass = TXSplitItem::StaticClass(),
                             XCore::TXPersistent* owner = nullptr)
      : XCore::TXCollection(itemClass, owner) {}

  // Index of the first item whose intervals equal blocks (same count, starts and lengths), or -1.
  int IndexOfBlocks(const TXBlocks& blocks) const;
  const XCore::TXBlocksComparer& Comparer() const { return FComparer; }

private:
  XCore::TXBlocksComparer FComparer;
};

struct TXDRDimensions {
  int32_t Width = 0;
  int32_t Height = 0;
  bool operator==(const TXDRDimensions&) const = default;
  std::string ToString() const { return std::to_string(Width) + "x" + std::to_string(Height); }
};

// A found file: where its bytes lie, its name and times from the directory entry, how it was
// found, and its picture.
class TXDRFileItem : public TXSplitItem {
  X_CLASS(TXDRFileItem, TXSplitItem)
  explicit TXDRFileItem(XCore::TXCollection* collection = nullptr);
  ~TXDRFileItem() override;

  TXDRFileStatusSet Status;
  bool Checked = true;
  // The card holds only part of the file (its cluster chain ends early or loops, or the card or
  // image ends inside it): restored as far as it goes, under a name that says so.
  bool Incomplete = false;
  // A deleted file whose first cluster was rebuilt (its entry kept only the low word).
  bool StartRebuilt = false;
  // A deleted file whose clusters from its first on were not all its own: its pieces were found
  // around the other data (Blocks holds them).
  bool PiecesJoined = false;
  std::string FileName;   // shown and used when restoring, extension included
  std::string LongName;   // the long name (VFAT, or an exFAT file's only name), UTF-8; empty when the card has none
  std::string ShortName;  // the 8.3 name as restored from the card (a lost first letter as "!"); empty on exFAT
  std::string Extension;  // with its leading ".", as found
  // The card folder its entry was in: "/" for the root, "/DCIM/100CAMER" below it (names joined
  // by "/", a "/" or NUL inside a name read as "_"); empty when not known (a lost folder's files).
  std::string Folder;
  double Created = 0;     // date-times: days since 1899-12-30; 0 when unknown
  double Modified = 0;
  double Accessed = 0;
  // When the photo or video was taken, as the file itself says (local time); none when it does not.
  std::optional<double> DateTaken;
  int32_t LargeIconIndex = -1;
  int32_t SmallIconIndex = -1;
  TXDRDimensions Dimensions;
  XCore::TXImageObject* Thumbnail;  // owned; empty until a recogniser draws the picture

  void SetThumbnailValid() { Status.Include(drThnValidated).Exclude(drThnError); }
  void SetThumbnailError() { Status.Include(drThnError).Exclude(drThnValidated); }
  void SetLiveEntry() { Status.Include(drEntry).Exclude(drDeletedEntry); }
  void SetDeletedEntry() { Status.Include(drDeletedEntry).Exclude(drEntry); }
  bool IsDeletedEntry() const { return Status.Has(drDeletedEntry); }
  // Names the file by its long name: FileName and LongName become it, Extension is its part from
  // the last "." ("." when it has none, or only a leading one); ShortName stays.
  void TakeLongName(const std::string& longName);

  bool AssignFrom(XCore::TXPersistent* source) override;
};

// The card folder named name inside the card folder parent ("/" the root): "/" and NUL in the name
// read as "_", so that the path splits back into the card's names. Empty when parent is not known
// or the path would grow past kMaxCardFolderBytes (a card nesting folders without end).
constexpr size_t kMaxCardFolderBytes = 2048;
std::string XCardSubfolder(const std::string& parent, const std::string& name);

// The found files of a recovery run; owns its items.
class TXDRFileCollection : public TXSplitCollection {
  X_CLASS(TXDRFileCollection, TXSplitCollection)
  explicit TXDRFileCollection(XCore::TXPersistent* owner = nullptr)
      : TXSplitCollection(TXDRFileItem::StaticClass(), owner) {}

  TXDRFileItem* Add() { return AddAs<TXDRFileItem>(); }
  TXDRFileItem* Item(int i) const { return ItemAs<TXDRFileItem>(i); }
  bool AnyChecked() const;
  int64_t CheckedSize() const;
};

// The file types to look for: three group switches and one switch per extension of the
// file-type table (file_type_table.h), all published (they are stored with the settings). Names:
// Images, Video, Audio, then _jpg, _arw, ... in table order.
class TXDRFileTypes : public XCore::TXPersistent {
  X_CLASS(TXDRFileTypes, XCore::TXPersistent)
  TXDRFileTypes();
  static constexpr int kGroups = 3;
  // The most switches published; the table stays below it (a test in found_files_test holds it).
  static constexpr int kMaxSwitches = 256;

  // The switches: the groups, then the extensions.
  static int Count();
  // The table's extensions: images, then video, then audio.
  static const std::vector<std::string>& Extensions();
  // The group (0 images, 1 video, 2 audio) of extension i, which is switch kGroups + i.
  static int GroupOf(int extensionIndex);
  // "Images", "Video", "Audio", "_jpg", ...: the property name of switch i.
  static std::string PropertyName(int i);

  bool Get(int i) const { return i >= 0 && size_t(i) < FValues.size() && FValues[size_t(i)]; }
  void Set(int i, bool v) {
    if (i >= 0 && size_t(i) < FValues.size()) FValues[size_t(i)] = v;
  }
  template <int I>
  bool GetAt() const { return Get(I); }
  template <int I>
  void SetAt(bool v) { Set(I, v); }
  bool Images() const { return Get(0); }
  bool Video() const { return Get(1); }
  bool Audio() const { return Get(2); }
  // The table's extension for another spelling of the same format (".jpeg" and ".jpe" -> ".jpg",
  // ".tiff" -> ".tif", ".mpeg" -> ".mpg", ...), lower case; any other extension lower-cased.
  static std::string TableExtension(const std::string& extension);
  // The switch of an extension (".jpg"); false for one not in the table.
  bool Enabled(const std::string& extension) const;
  void SetEnabled(const std::string& extension, bool v);

  void Clear() override { SetAll(); }
  void SetAll();
  bool AssignFrom(XCore::TXPersistent* source) override;
  // Refills the owned list: each extension (lower case, with ".") whose group and own switch are
  // on; sorted, without duplicates.
  const std::vector<std::string>& GetEnabledExtensions();

private:
  std::vector<bool> FValues;
  std::vector<std::string> FEnabled;
};

class TXDRVolumeScanner;
struct TXDRScanSettings;

// What a worker thread works on: the enabled extensions, the card sources, one scanner of each
// file system (volume_scanner.h), the scan's settings, the areas the live files account for, and
// the found-file collection of the run.
class TXDRData : public XCore::TXPersistent {
  X_CLASS(TXDRData, XCore::TXPersistent)
  TXDRData();
  ~TXDRData() override;

  std::vector<std::string> Extensions;        // sorted, no duplicates, compared ignoring case
  XCore::TXCustomDiskIO* CurrentIO = nullptr;  // ImageIO, DriveIO or none
  XCore::TXFileDiskIO* ImageIO() const { return FImageIO.get(); }
  XCore::TXDiskIO* DriveIO() const { return FDriveIO.get(); }
  const std::vector<std::unique_ptr<TXDRVolumeScanner>>& Scanners() const { return FScanners; }
  // The recogniser settings of every scan (the scanner that reads the card takes them).
  TXDRScanSettings& ScanSettings() const { return *FScanSettings; }
  TXBlocks UsedBlocks;
  TXDRFileCollection* Files = nullptr;  // not owned: the data gear's collection
  // What a search of the whole card would read after the last scan (the free clusters no found
  // file claims; the whole card without a readable file system), and how fast the card gave a
  // sample of it, at most what the sweep keeps up with (0: not measured). The wizard's estimate
  // comes from these.
  std::atomic<int64_t> SweepBytes{0};
  std::atomic<double> SweepReadBytesPerSecond{0};

  // CurrentIO none, both sources closed, the scanners cleared.
  void Clear() override;

private:
  std::unique_ptr<XCore::TXFileDiskIO> FImageIO;
  std::unique_ptr<XCore::TXDiskIO> FDriveIO;
  std::vector<std::unique_ptr<TXDRVolumeScanner>> FScanners;
  std::unique_ptr<TXDRScanSettings> FScanSettings;
};

// ---- aspects ---------------------------------------------------------------------------------

// A candidate file from the FAT scan; the aspect owns its item.
class TXDRFoundFileAspect : public XCore::TXCustomAspect {
  X_CLASS(TXDRFoundFileAspect, XCore::TXCustomAspect)
  TXDRFoundFileAspect();
  ~TXDRFoundFileAspect() override;
  TXDRFileItem* Item;
};

// A file joined the run's collection; Item belongs to the collection.
class TXDRAddFileAspect : public XCore::TXCustomAspect {
  X_CLASS(TXDRAddFileAspect, XCore::TXCustomAspect)
  explicit TXDRAddFileAspect(TXDRFileItem* item = nullptr) : Item(item) {}
  TXDRFileItem* Item;
};

// Page data request of the found-files page, with its preview switch.
class TXDRDialogInitPageDataPreviewAspect : public XCore::TXDialogInitPageDataAspect {
  X_CLASS(TXDRDialogInitPageDataPreviewAspect, XCore::TXDialogInitPageDataAspect)
  explicit TXDRDialogInitPageDataPreviewAspect(bool preview = false) : Preview(preview) {}
  bool Preview;
};

// Recovery actions addressed to the engine.
class TXDRAction : public XCore::TXCustomAspect {
  X_CLASS(TXDRAction, XCore::TXCustomAspect)
};
class TXDRActionDeepScan : public TXDRAction {
  X_CLASS(TXDRActionDeepScan, TXDRAction)
  explicit TXDRActionDeepScan(bool keepFound = false) : KeepFound(keepFound) {}
  // Only the sweep of the whole card, after a scan: the files found so far stay and carved ones
  // join them.
  bool KeepFound;
};
class TXDRActionRestoreFiles : public TXDRAction {
  X_CLASS(TXDRActionRestoreFiles, TXDRAction)
};

// Sorted, duplicate-free insertion into a text list compared without regard to letter case.
void XAddSorted(std::vector<std::string>& list, const std::string& text);
bool XContainsText(const std::vector<std::string>& sortedList, const std::string& text);

}  // namespace XDR
