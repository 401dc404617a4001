// The abstract tagged container TXRStream and its in-memory
// objects (groups, items, entry records). The byte format itself is implemented by TXQStream
// (formats/container.h).
//
// All integers little-endian; offsets relative to BaseOffset.
//
//   file header (107 bytes)    0 tag "XXFQ" | 4 crc of 75 bytes at 8 | 8 Version | 12 Ident[5]
//                              | 32 Name (length byte + 50) | 83 reserved (24)
//   link record (16 bytes)     0 tag "XXNQ" | 4 crc of next | 8 next (int64)
//   end record (16 bytes)      0 tag "XXEQ" | 4 zero (12)
//   group object (93 + payload)  tag "XXGQ" | crc of record | record (85):
//                              0 payload crc | 4 group id | 8 Name (51) | 59 res | 60 Removed
//                              | 61 res (16) | 77 PayloadSize (uint64)
//   item object (36 + 16 n + data)  tag "XXHQ" | crc of record | record (28):
//                              0 table crc | 4 group id | 8 ItemKind | 12 res | 13 Removed
//                              | 14 res (4) | 18 EntryCount (uint16) | 20 res (8)
//   entry record (16 bytes)    0 crc | 4 kind (int32; < 0 compressed) | 8 size (uint64)
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/object_bases.h"
#include "platform/stream.h"

namespace XCore {

class IXWorker;
using XPlatform::TMemoryStream;
using XPlatform::TStream;

// Open mode bits.
enum : uint8_t {
  xomCreate = 1,      // write a new file header at BaseOffset
  xomOpenCreate = 2,  // open existing, create when the stream is empty from BaseOffset on
  xomRead = 4,        // ReadEntry and CopyTo allowed
  xomWrite = 8,       // AddGroup, BeginItem, WriteEntry, EndItem allowed
};

// Container error codes (40, 41, 44, 45 are in core/error_records.h).
enum : uint32_t {
  errXHeader = 42,   // file header unreadable or its version not 1
  errXScan = 46,     // the scan aborted; the container is marked damaged
  errXNoEnd = 47,    // the scan found no end record (not raised)
};

constexpr int kXHeaderSize = 107;
constexpr int kXHeaderCrcSize = 75;
constexpr int kXLinkSize = 16;
constexpr int kXGroupRecSize = 85;
constexpr int kXGroupSize = 93;
constexpr int kXItemRecSize = 28;
constexpr int kXItemSize = 36;
constexpr int kXResRecSize = 16;
constexpr int kXNameMax = 50;

// Tag suffixes (high half of a tag) and the base (low half).
constexpr uint32_t TagOf(char a, char b, char c, char d) {
  return uint32_t(uint8_t(a)) | uint32_t(uint8_t(b)) << 8 | uint32_t(uint8_t(c)) << 16 | uint32_t(uint8_t(d)) << 24;
}
constexpr uint32_t kXTagBase = TagOf('X', 'X', 0, 0);
constexpr uint32_t kXSufHeader = TagOf(0, 0, 'F', 'Q');
constexpr uint32_t kXSufLink = TagOf(0, 0, 'N', 'Q');
constexpr uint32_t kXSufGroup = TagOf(0, 0, 'G', 'Q');
constexpr uint32_t kXSufItem = TagOf(0, 0, 'H', 'Q');
constexpr uint32_t kXSufEnd = TagOf(0, 0, 'E', 'Q');

// The identity record: five numbers and a name.
struct TXRIdentity {
  uint32_t Ident[5] = {0, 0, 0, 0, 0};
  std::string Name;
  bool IsEmpty() const { return !Ident[0] && !Ident[1] && !Ident[2] && !Ident[3] && !Ident[4] && Name.empty(); }
  bool NumbersEqual(const TXRIdentity& o) const {
    for (int i = 0; i < 5; ++i)
      if (Ident[i] != o.Ident[i]) return false;
    return true;
  }
};

struct TXRResRec {
  uint32_t Crc = 0;
  int32_t Kind = 0;
  uint64_t Size = 0;
};

// ANSI (Windows-1252) conversions for names stored in containers.
std::string Utf8ToAnsi(const std::string& s);
std::string AnsiToUtf8(const std::string& s);
// A stored name: length byte + up to 50 ANSI characters, zero-padded to 51 bytes.
void PutShortName(uint8_t* dst51, const std::string& utf8Name);
std::string GetShortName(const uint8_t* src51);

class TXRStream;

class TXRObject {
public:
  virtual ~TXRObject() = default;
  int64_t Offset = -1;  // where its tag is; -1: none (a placeholder group)
  bool Loaded = false;
  bool HasOffset() const { return Offset >= 0; }
};

class TXRHeaderObject : public TXRObject {
public:
  // Item record.
  uint32_t TableCrc = 0;
  uint32_t GroupID = 0;
  uint32_t ItemKind = 0;
  bool Removed = false;
  // The entry count the record declares; the table is allocated only once it is known to fit in
  // the stream.
  uint16_t DeclaredEntryCount = 0;
  std::vector<TXRResRec> Entries;  // sized to EntryCount

  uint16_t EntryCount() const { return static_cast<uint16_t>(Entries.size()); }
  int64_t TableOffset() const { return Offset + kXItemSize; }
  int64_t DataOffset() const { return Offset + kXItemSize + int64_t(kXResRecSize) * EntryCount(); }
  // Offset of entry n (relative to BaseOffset); -1 when the sizes overflow.
  int64_t EntryOffset(int n) const;
  // Size of the whole object (fixed part, table, stored bytes); -1 on overflow.
  int64_t TotalSize() const;

  void EncodeRecord(uint8_t rec[kXItemRecSize]) const;
  void DecodeRecord(const uint8_t rec[kXItemRecSize]);
  std::vector<uint8_t> EncodeTable() const;
  void DecodeTable(const uint8_t* data);
  uint32_t ComputeTableCrc() const;

  // Format hooks (TXQHeaderObject implements them).
  virtual bool ReadTable(TXRStream& s) = 0;
  virtual bool WriteObject(TXRStream& s) = 0;
};

class TXRHeaderList : public std::vector<std::unique_ptr<TXRHeaderObject>> {};

class TXRGroupObject : public TXRObject {
public:
  // Group record.
  uint32_t PayloadCrc = 0;
  uint32_t GroupID = 0;
  std::string Name;  // UTF-8 in memory, ANSI on disk
  bool Removed = false;
  uint64_t PayloadSize = 0;
  TMemoryStream Payload;  // read on demand (ReadPayload), never by the scan
  TXRHeaderList Items;

  void EncodeRecord(uint8_t rec[kXGroupRecSize]) const;
  void DecodeRecord(const uint8_t rec[kXGroupRecSize]);

  virtual bool ReadPayload(TXRStream& s) = 0;
  virtual bool WriteObject(TXRStream& s, TStream* payload) = 0;
};

class TXRGroupList : public std::vector<std::unique_ptr<TXRGroupObject>> {
public:
  TXRGroupObject* FindByID(uint32_t id) const;
  TXRGroupObject* FindByName(const std::string& name) const;
  uint32_t NextID() const;
};

// Event asked when a container's header has been read: set accept to false to refuse it.
using TXCheckHeaderEvent = std::function<void(TXRStream& sender, bool& accept)>;

class TXRStream : public TXPersistent {
  X_CLASS(TXRStream, TXPersistent)
  TXRStream();
  ~TXRStream() override;

  // --- virtual operations, in slot order --------------------------------------------------------
  virtual void SetTags();
  virtual void ResetContainer();  // forgets the stream and the directory
  virtual bool ReadDirectory(bool raise = false, IXWorker* worker = nullptr) = 0;
  virtual bool AddGroup(uint32_t groupID, const std::string& name, IXWorker* worker, TStream* payload,
                        bool raise = false) = 0;
  virtual bool BeginItem(uint32_t groupID, uint32_t itemKind, IXWorker* worker, uint16_t entryCount,
                         bool raise = false) = 0;
  virtual bool WriteEntry(int32_t kind, const void* buffer, int64_t count, IXWorker* worker, bool raise = false) = 0;
  virtual bool WriteEntry(int32_t kind, TStream& source, IXWorker* worker, bool raise = false) = 0;
  virtual bool EndItem(IXWorker* worker, bool raise = false) = 0;
  // Buffer read: reads at most bufSize bytes; the CRC is checked over the bytes read. Answers the
  // number of bytes in read.
  virtual bool ReadEntry(TXRHeaderObject* item, int index, IXWorker* worker, void* buffer, int64_t bufSize,
                         int64_t& read, bool raise = false) = 0;
  virtual bool ReadEntry(TXRHeaderObject* item, int index, IXWorker* worker, TStream& dest, bool raise = false) = 0;
  virtual bool OpenStream(uint8_t mode, TStream* stream, bool raise = false, IXWorker* worker = nullptr,
                          int64_t baseOffset = 0) = 0;
  virtual bool OpenFile(uint8_t mode, const std::string& fileName, bool raise = false, IXWorker* worker = nullptr,
                        int64_t baseOffset = 0) = 0;
  virtual bool OpenStreamAppend(uint8_t mode, TStream* stream, bool raise = false, IXWorker* worker = nullptr,
                                int64_t baseOffset = 0) {
    return OpenStream(mode, stream, raise, worker, baseOffset);
  }
  virtual bool OpenFileAppend(uint8_t mode, const std::string& fileName, bool raise = false,
                              IXWorker* worker = nullptr, int64_t baseOffset = 0) {
    return OpenFile(mode, fileName, raise, worker, baseOffset);
  }
  virtual bool CopyTo(TStream& dest, IXWorker* worker, bool raise = false) = 0;

  // --- non-virtual helpers ---------------------------------------------------------------------
  void SetIdentity(const TXRIdentity& id);
  TXRIdentity Identity() const;
  void Close();
  bool AddGroupByName(const std::string& name, const std::string& payloadText = {}, bool raise = false);
  TXRGroupObject* SelectGroup(const std::string& name);
  bool BeginItemInGroup(const std::string& groupName, uint32_t itemKind, IXWorker* worker, uint16_t entryCount,
                        bool raise = false);
  bool WriteEntryString(int32_t kind, const std::string& text, IXWorker* worker = nullptr, bool raise = false);
  bool WriteItem(const std::string& groupName, uint32_t itemKind, IXWorker* worker, TStream& stream,
                 int32_t entryKind, bool raise = false);
  bool ReadItemEntry(const std::string& groupName, int itemIndex, IXWorker* worker, TStream& dest, int entryIndex,
                     bool raise = false);
  bool ReadItemEntryString(const std::string& groupName, int itemIndex, IXWorker* worker, std::string& dest,
                           int entryIndex, bool raise = false);
  bool ReadItemEntryOfKind(const std::string& groupName, int32_t kind, IXWorker* worker, TStream& dest,
                           int entryIndex, int itemIndex, bool raise = false);

  // --- state -------------------------------------------------------------------------------------
  uint32_t TagBase = kXTagBase;
  uint32_t TagHeader = 0, TagLink = 0, TagGroup = 0, TagItem = 0, TagEnd = 0;
  uint32_t Version = 1;
  uint32_t Ident[5] = {0, 0, 0, 0, 0};
  std::string Name;  // UTF-8 in memory
  int64_t BaseOffset = 0;
  int64_t WritePos = 0;
  int CompressionLevel = 2;
  TXCheckHeaderEvent OnCheckHeader;
  // Bound on the inflated size of one entry or payload (a guard against hostile containers).
  int64_t MaxInflatedSize = int64_t(1) << 30;
  // Bound on what one open container inflates in all, however its entries are read: the smaller of
  // MaxInflatedTotal and InflateRatio times the container's stored size, but never below
  // InflateFloor (small language and settings containers hold well-compressing text).
  int64_t MaxInflatedTotal = int64_t(256) << 20;
  int64_t InflateFloor = int64_t(16) << 20;
  int64_t InflateRatio = 8;
  // What the next inflation may produce; CountInflated books what one did produce.
  int64_t InflateAllowance();
  void CountInflated(int64_t bytes) { FInflated += bytes > 0 ? bytes : 0; }
  int64_t Inflated() const { return FInflated; }
  // The uninstaller's copy reports its codes 30 lower and its scan progress in percent.
  int32_t ErrorCodeShift = 0;
  bool ScanProgressPercent = false;

  bool IsOpen() const { return FOpen; }
  bool IsAppending() const { return FAppending; }
  bool IsDamaged() const { return FDamaged; }
  bool EndSeen() const { return FEndSeen; }
  uint8_t Mode() const { return FMode; }
  TStream* Stream() const { return FStream; }
  TXRGroupList& Groups() { return FGroups; }
  TXRGroupObject* CurrentGroup() const { return FCurrentGroup; }
  TXRHeaderObject* WritingItem() const { return FWritingItem; }
  int EntriesWritten() const { return FEntriesWritten; }
  int LastEntryCount() const { return FLastEntryCount; }

  // Error recording with the stream's shift; answers false.
  bool Fail(uint32_t code, bool raise, int32_t value = 0, const std::string& text = {});

  // Group and item factories (TXQStream sets them to create its own classes).
  std::function<std::unique_ptr<TXRGroupObject>()> NewGroup;
  std::function<std::unique_ptr<TXRHeaderObject>()> NewItem;

  // Raw access used by the objects: reads / writes at offsets relative to BaseOffset. Reads
  // check the range against the stream's size first.
  bool ReadAt(int64_t offset, void* buffer, int64_t count);
  void WriteAt(int64_t offset, const void* buffer, int64_t count);  // raises on failure
  int64_t StreamSize();

protected:
  TStream* FStream = nullptr;
  std::unique_ptr<TStream> FOwnedStream;
  bool FOpen = false, FAppending = false, FDamaged = false, FEndSeen = false;
  uint8_t FMode = 0;
  TXRGroupList FGroups;
  TXRGroupObject* FCurrentGroup = nullptr;
  TXRHeaderObject* FWritingItem = nullptr;
  std::unique_ptr<TXRHeaderObject> FPendingItem;
  TXRGroupObject* FPendingItemGroup = nullptr;
  int FEntriesWritten = 0;
  int64_t FEntryPos = 0;
  int FLastEntryCount = 0;
  int64_t FInflated = 0;
};

}  // namespace XCore
