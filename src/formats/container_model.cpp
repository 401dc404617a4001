/*
 * Provides the format-independent part of the tagged container. It converts names between UTF-8
 * and the single-byte encoding stored in records. It encodes item records, group records and entry
 * tables as fixed-size little-endian bytes. It also holds TXRStream's shared state and helpers.
 * The helpers resolve group names, wrap strings in string streams and call the virtual BeginItem,
 * WriteEntry, EndItem and ReadEntry that a concrete container such as TXQStream supplies. Reads go
 * through ReadAt, which checks every range against the stream size relative to BaseOffset.
 */
#include "formats/container_model.h"
#include "core/publishing.h"

#include <QString>

#include <algorithm>
#include <cstring>

#include "core/error_records.h"
#include "formats/compression.h"
#include "formats/worker_glue.h"
#include "formats/le_bytes.h"

namespace XCore {

namespace {

// Indexed by byte minus 0x80 for bytes 0x80 to 0x9F. Each entry is the UTF-16 unit that byte
// stands for, and both conversions below use it.
const char16_t kCp1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

using LE::Get32;
using LE::Get64;
using LE::Put32;
using LE::Put64;

}  // namespace

// UTF-16 units below 0x80 and from 0xA0 to 0xFF become the byte of the same value; for example,
// U+00E9 becomes byte 0xE9. Other units are searched for in the table, and a unit that is not
// found becomes '?'.
std::string Utf8ToAnsi(const std::string& s) {
  QString q = QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
  std::string out;
  out.reserve(s.size());
  for (qsizetype i = 0; i < q.size(); ++i) {
    char16_t c = q.at(i).unicode();
    // A surrogate pair becomes a single '?' by skipping its low half. A high surrogate at the very
    // end falls through to the table search and also becomes '?'.
    if (QChar::isHighSurrogate(c) && i + 1 < q.size()) {
      ++i;
      out.push_back('?');
      continue;
    }
    if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) {
      out.push_back(static_cast<char>(c));
      continue;
    }
    char mapped = '?';
    for (int k = 0; k < 32; ++k)
      if (kCp1252High[k] == c) {
        mapped = static_cast<char>(0x80 + k);
        break;
      }
    out.push_back(mapped);
  }
  return out;
}

// Inverse of Utf8ToAnsi: bytes 0x80 to 0x9F go through the table, and every other byte becomes the
// code point of the same value. Byte 0xE9 thus returns as U+00E9.
std::string AnsiToUtf8(const std::string& s) {
  QString q;
  q.reserve(static_cast<qsizetype>(s.size()));
  for (unsigned char c : s) {
    if (c >= 0x80 && c < 0xA0)
      q.append(QChar(kCp1252High[c - 0x80]));
    else
      q.append(QChar(char16_t(c)));
  }
  QByteArray b = q.toUtf8();
  return std::string(b.constData(), static_cast<size_t>(b.size()));
}

// The 51-byte field is a length byte, then the name bytes, with the rest zero. The cut to
// kXNameMax happens after conversion, so the limit counts single-byte characters.
void PutShortName(uint8_t* dst, const std::string& utf8Name) {
  std::memset(dst, 0, 51);
  std::string a = Utf8ToAnsi(utf8Name);
  if (a.size() > kXNameMax) a.resize(kXNameMax);
  dst[0] = static_cast<uint8_t>(a.size());
  std::memcpy(dst + 1, a.data(), a.size());
}

std::string GetShortName(const uint8_t* src) {
  // The stored length is clamped, so a length byte above kXNameMax never reads past the field.
  size_t n = std::min<size_t>(src[0], kXNameMax);
  return AnsiToUtf8(std::string(reinterpret_cast<const char*>(src + 1), n));
}

// --- items -------------------------------------------------------------------------------------------

int64_t TXRHeaderObject::EntryOffset(int n) const {
  // Entries lie back to back after DataOffset. Example: with DataOffset 100 and entry sizes 10 and
  // 20, EntryOffset(2) is 130. An n beyond the table stops at its end, and -1 means the sum would
  // overflow int64_t.
  int64_t off = DataOffset();
  for (int i = 0; i < n && i < static_cast<int>(Entries.size()); ++i) {
    if (Entries[i].Size > uint64_t(INT64_MAX - off)) return -1;
    off += static_cast<int64_t>(Entries[i].Size);
  }
  return off;
}

int64_t TXRHeaderObject::TotalSize() const {
  // TotalSize spans from the item's Offset to the end of its last entry. A -1 from EntryOffset is
  // passed on.
  int64_t end = EntryOffset(EntryCount());
  return end < 0 ? -1 : end - Offset;
}

// Record layout: table CRC at byte 0, group ID at 4, item kind at 8, removed flag at 13, and the
// entry count as a 16-bit little-endian value at 18. All other bytes are zero.
void TXRHeaderObject::EncodeRecord(uint8_t rec[kXItemRecSize]) const {
  std::memset(rec, 0, kXItemRecSize);
  Put32(rec + 0, TableCrc);
  Put32(rec + 4, GroupID);
  Put32(rec + 8, ItemKind);
  rec[13] = Removed ? 1 : 0;
  rec[18] = uint8_t(EntryCount());
  rec[19] = uint8_t(EntryCount() >> 8);
}

void TXRHeaderObject::DecodeRecord(const uint8_t rec[kXItemRecSize]) {
  TableCrc = Get32(rec + 0);
  GroupID = Get32(rec + 4);
  ItemKind = Get32(rec + 8);
  Removed = rec[13] != 0;
  // The declared count is kept while Entries is emptied. DecodeTable fills only as many entries as
  // Entries holds, so Entries must be sized before the table is decoded.
  DeclaredEntryCount = static_cast<uint16_t>(rec[18] | rec[19] << 8);
  Entries.clear();
}

std::vector<uint8_t> TXRHeaderObject::EncodeTable() const {
  // Each entry takes kXResRecSize bytes: CRC at 0, kind at 4 with its sign kept through the cast,
  // and the 64-bit size at 8.
  std::vector<uint8_t> t(Entries.size() * kXResRecSize);
  for (size_t i = 0; i < Entries.size(); ++i) {
    uint8_t* p = t.data() + i * kXResRecSize;
    Put32(p, Entries[i].Crc);
    Put32(p + 4, static_cast<uint32_t>(Entries[i].Kind));
    Put64(p + 8, Entries[i].Size);
  }
  return t;
}

void TXRHeaderObject::DecodeTable(const uint8_t* data) {
  for (size_t i = 0; i < Entries.size(); ++i) {
    const uint8_t* p = data + i * kXResRecSize;
    Entries[i].Crc = Get32(p);
    Entries[i].Kind = static_cast<int32_t>(Get32(p + 4));
    Entries[i].Size = Get64(p + 8);
  }
}

uint32_t TXRHeaderObject::ComputeTableCrc() const {
  std::vector<uint8_t> t = EncodeTable();
  // The CRC is taken over the same bytes EncodeTable produces, so it covers exactly the stored
  // table.
  return CrcOfBuffer(t.data(), static_cast<int64_t>(t.size()));
}

// --- groups ------------------------------------------------------------------------------------------

void TXRGroupObject::EncodeRecord(uint8_t rec[kXGroupRecSize]) const {
  // Group record layout: payload CRC at 0, ID at 4, the 51-byte short name from 8, removed flag at
  // 60, and the 64-bit payload size at 77.
  std::memset(rec, 0, kXGroupRecSize);
  Put32(rec + 0, PayloadCrc);
  Put32(rec + 4, GroupID);
  PutShortName(rec + 8, Name);
  rec[60] = Removed ? 1 : 0;
  Put64(rec + 77, PayloadSize);
}

void TXRGroupObject::DecodeRecord(const uint8_t rec[kXGroupRecSize]) {
  PayloadCrc = Get32(rec + 0);
  GroupID = Get32(rec + 4);
  Name = GetShortName(rec + 8);
  Removed = rec[60] != 0;
  PayloadSize = Get64(rec + 77);
}

TXRGroupObject* TXRGroupList::FindByID(uint32_t id) const {
  for (auto& g : *this)
    if (g->GroupID == id) return g.get();
  return nullptr;
}

TXRGroupObject* TXRGroupList::FindByName(const std::string& name) const {
  for (auto& g : *this)
    if (g->Name == name) return g.get();
  return nullptr;
}

// Returns one more than the highest ID, so gaps are not reused. IDs 1 and 4 give 5, and an empty
// list gives 1.
uint32_t TXRGroupList::NextID() const {
  uint32_t m = 0;
  for (auto& g : *this) m = std::max(m, g->GroupID);
  return m + 1;
}

// --- the container -----------------------------------------------------------------------------------

X_REGISTER_CLASS(TXRStream)

TXRStream::TXRStream() {
  // The tags follow TagBase only when SetTags runs.
  SetTags();
}

TXRStream::~TXRStream() = default;

void TXRStream::SetTags() {
  TagHeader = TagBase + kXSufHeader;
  TagLink = TagBase + kXSufLink;
  TagGroup = TagBase + kXSufGroup;
  TagItem = TagBase + kXSufItem;
  TagEnd = TagBase + kXSufEnd;
}

// Drops the owned stream and every piece of read and write state, and sets Version back to 1.
void TXRStream::ResetContainer() {
  FOwnedStream.reset();
  FStream = nullptr;
  FGroups.clear();
  FCurrentGroup = nullptr;
  FWritingItem = nullptr;
  FPendingItem.reset();
  FPendingItemGroup = nullptr;
  FEntriesWritten = 0;
  FLastEntryCount = 0;
  FInflated = 0;
  Version = 1;
  BaseOffset = 0;
  WritePos = 0;
  FOpen = FAppending = FDamaged = FEndSeen = false;
  FMode = 0;
}

void TXRStream::SetIdentity(const TXRIdentity& id) {
  Version = 1;
  for (int i = 0; i < 5; ++i) Ident[i] = id.Ident[i];
  // Cut to 50 ANSI characters the way the header stores it.
  uint8_t tmp[51];
  PutShortName(tmp, id.Name);
  Name = GetShortName(tmp);
}

TXRIdentity TXRStream::Identity() const {
  TXRIdentity r;
  for (int i = 0; i < 5; ++i) r.Ident[i] = Ident[i];
  r.Name = Name;
  return r;
}

void TXRStream::Close() {
  FOpen = false;
  FAppending = false;
  ResetContainer();
}

bool TXRStream::Fail(uint32_t code, bool raise, int32_t value, const std::string& text) {
  uint32_t c = code;
  // Codes 40 to 47 are shifted; code 42 with a shift of 100 is reported as 142. The result is
  // always false, so callers can return Fail(...) directly.
  if (ErrorCodeShift != 0 && code >= 40 && code <= 47) c = static_cast<uint32_t>(int32_t(code) + ErrorCodeShift);
  XSetError(c, value, text, raise);
  return false;
}

int64_t TXRStream::StreamSize() { return FStream ? FStream->GetSize() : 0; }

// Budget for decompressed bytes: the stored size times InflateRatio, at least InflateFloor and at
// most MaxInflatedTotal, less what has already been inflated, capped at MaxInflatedSize. The
// division test keeps stored * InflateRatio from overflowing. Example: 1000 stored bytes, ratio 10
// and floor 4096 give 10000. With 3000 already inflated and large caps, 7000 remain.
int64_t TXRStream::InflateAllowance() {
  const int64_t stored = std::max<int64_t>(StreamSize() - BaseOffset, 0);
  const int64_t byRatio = stored > MaxInflatedTotal / std::max<int64_t>(InflateRatio, 1) ? MaxInflatedTotal
                                                                                        : stored * InflateRatio;
  const int64_t total = std::min(MaxInflatedTotal, std::max(InflateFloor, byRatio));
  return std::max<int64_t>(0, std::min(MaxInflatedSize, total - FInflated));
}

bool TXRStream::ReadAt(int64_t offset, void* buffer, int64_t count) {
  if (!FStream || offset < 0 || count < 0) return false;
  int64_t size = FStream->GetSize();
  int64_t abs = BaseOffset + offset;
  // Offsets are relative to BaseOffset. A range that reaches past the end of the stream is
  // rejected before any seek.
  if (abs < 0 || abs > size || count > size - abs) return false;
  try {
    FStream->SetPosition(abs);
    FStream->ReadBuffer(buffer, count);
    return true;
  } catch (...) {
    return false;
  }
}

// Unlike ReadAt there is no range test, and exceptions from the stream reach the caller.
void TXRStream::WriteAt(int64_t offset, const void* buffer, int64_t count) {
  FStream->SetPosition(BaseOffset + offset);
  FStream->WriteBuffer(buffer, count);
}

bool TXRStream::AddGroupByName(const std::string& name, const std::string& payloadText, bool raise) {
  // An existing group is reused as it is, and payloadText is ignored.
  if (FGroups.FindByName(name)) return true;
  TXStringStream payload(payloadText);
  // An empty payload text passes no payload stream at all.
  return AddGroup(FGroups.NextID(), name, nullptr, payloadText.empty() ? nullptr : &payload, raise);
}

TXRGroupObject* TXRStream::SelectGroup(const std::string& name) {
  // The last selected group is cached, so repeated lookups of one name skip the search.
  if (FCurrentGroup && FCurrentGroup->Name == name) return FCurrentGroup;
  FCurrentGroup = FGroups.FindByName(name);
  return FCurrentGroup;
}

bool TXRStream::BeginItemInGroup(const std::string& groupName, uint32_t itemKind, IXWorker* worker,
                                 uint16_t entryCount, bool raise) {
  TXRGroupObject* g = SelectGroup(groupName);
  if (!g) return Fail(errWriteFailed, raise);
  return BeginItem(g->GroupID, itemKind, worker, entryCount, raise);
}

bool TXRStream::WriteEntryString(int32_t kind, const std::string& text, IXWorker* worker, bool raise) {
  TXStringStream s(text);
  return WriteEntry(kind, s, worker, raise);
}

bool TXRStream::WriteItem(const std::string& groupName, uint32_t itemKind, IXWorker* worker, TStream& stream,
                          int32_t entryKind, bool raise) {
  {
    TXWorkerSection begin(worker, 10);
    // Exactly one entry follows, so the item is begun with a count of 1.
    if (!BeginItemInGroup(groupName, itemKind, worker, 1, raise)) return false;
  }
  {
    TXWorkerSection entries(worker, 80);
    if (!WriteEntry(entryKind, stream, worker, raise)) return false;
  }
  TXWorkerSection end(worker, 10);
  return EndItem(worker, raise);
}

bool TXRStream::ReadItemEntry(const std::string& groupName, int itemIndex, IXWorker* worker, TStream& dest,
                              int entryIndex, bool raise) {
  TXRGroupObject* g = SelectGroup(groupName);
  if (!g || itemIndex < 0 || itemIndex >= static_cast<int>(g->Items.size())) return Fail(errReadFailed, raise);
  return ReadEntry(g->Items[itemIndex].get(), entryIndex, worker, dest, raise);
}

bool TXRStream::ReadItemEntryString(const std::string& groupName, int itemIndex, IXWorker* worker, std::string& dest,
                                    int entryIndex, bool raise) {
  dest.clear();
  TXStringStream s;
  if (!ReadItemEntry(groupName, itemIndex, worker, s, entryIndex, raise)) return false;
  dest = s.DataString();
  return true;
}

bool TXRStream::ReadItemEntryOfKind(const std::string& groupName, int32_t kind, IXWorker* worker, TStream& dest,
                                    int entryIndex, int itemIndex, bool raise) {
  TXRGroupObject* g = SelectGroup(groupName);
  if (!g || itemIndex < 0 || itemIndex >= static_cast<int>(g->Items.size())) return Fail(errReadFailed, raise);
  TXRHeaderObject* it = g->Items[itemIndex].get();
  // The entry index is checked against the item's table before its kind is read.
  if (entryIndex < 0 || entryIndex >= it->EntryCount()) return Fail(errReadFailed, raise);
  int32_t k = it->Entries[entryIndex].Kind;
  auto mag = [](int32_t v) { return v < 0 ? -int64_t(v) : int64_t(v); };
  // Kinds are compared by magnitude, so 2 matches -2. A mismatch returns false without recording
  // an error, unlike the range failures above.
  if (mag(k) != mag(kind)) return false;
  return ReadEntry(it, entryIndex, worker, dest, raise);
}

}  // namespace XCore
