/*
 * Keeps a chain of tagged records in a stream: a header at offset 0, then objects each preceded by
 * a link record (tag, CRC, next offset), closed by an end record. Groups carry an optional
 * compressed payload checked by CRC; items carry a table of entry records followed by the entries'
 * bytes, written through BeginItem, then WriteEntry per slot, then EndItem. All positions are
 * relative to BaseOffset, and WritePos marks where the next link goes; AddGroup and BeginItem
 * first put an end record there, so the chain stays closed while the object after it is written.
 * ReadDirectory walks the links to rebuild groups and items without inflating anything; ReadEntry
 * and ReadPayload inflate on demand within the inflate allowance, and CopyTo writes a compacted
 * chain of the live records.
 */
#include "formats/container.h"
#include "core/publishing.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "core/error_records.h"
#include "formats/compression.h"
#include "formats/worker_glue.h"
#include "io/little_endian.h"

namespace XCore {

using XPlatform::TFileStream;

namespace {

// Answers true only for an existing regular file; a directory or a failing stat answers false.
bool FileExists(const std::string& name) {
  struct stat st {};
  return ::stat(name.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Writes count bytes of source (from 0) compressed at level into dest at its position; answers
// the stored size. Level 0 still writes a zlib stream (stored blocks).
int64_t CompressInto(TStream& dest, TStream& source, int64_t count, int level, IXWorker* worker) {
  // The stored size is the advance of dest's position, so dest must already sit where the block
  // goes and the count includes the zlib header and trailer.
  int64_t start = dest.GetPosition();
  {
    TXZCompressionStream z(dest, level);
    // The source is rewound, so count bytes are always taken from its start, whatever its position
    // was.
    source.SetPosition(0);
    z.CopyFrom(source, count, worker);
    // Finish writes the rest of the deflate output into dest before the position is read below.
    z.Finish();
  }
  return dest.GetPosition() - start;
}

}  // namespace

// --- objects ---------------------------------------------------------------------------------------------

bool TXQGroupObject::ReadPayload(TXRStream& s) {
  Payload.Clear();
  // An empty payload is valid only when its stored CRC is also 0; nothing is read.
  if (PayloadSize == 0) return PayloadCrc == 0;
  // A size above INT64_MAX could not be passed as the signed stored size below.
  if (!HasOffset() || !s.Stream() || PayloadSize > uint64_t(INT64_MAX)) return false;
  // The payload sits right after the group record; it is inflated, checked against PayloadCrc and
  // bounded by what the container's inflate allowance still permits.
  bool ok = ReadBlockCrc(*s.Stream(), s.BaseOffset + Offset + kXGroupSize, static_cast<int64_t>(PayloadSize), true,
                         PayloadCrc, nullptr, Payload, false, s.InflateAllowance());
  // The allowance is charged with whatever reached Payload, also when the read failed.
  s.CountInflated(Payload.GetSize());
  // A failed read leaves no partial payload behind.
  if (!ok) Payload.Clear();
  Payload.SetPosition(0);
  return ok;
}

// Offset must already point just past the link slot; afterwards PayloadSize holds the compressed
// size, which AddGroup uses to place the next link.
bool TXQGroupObject::WriteObject(TXRStream& s, TStream* payload) {
  // Compress the payload into a temporary buffer first.
  TXStringStream packed;
  PayloadCrc = 0;
  PayloadSize = 0;
  Payload.Clear();
  if (payload && payload->GetSize() > 0) {
    Payload.CopyFrom(*payload, 0);
    uint32_t crc = 0;
    // The CRC covers the uncompressed bytes, which is what ReadBlockCrc checks after inflating.
    if (!CrcOfWholeStream(Payload, crc)) return false;
    PayloadCrc = crc;
    // Even level 0 goes through the compressor and yields a zlib stream, matching ReadPayload's
    // compressed = true.
    PayloadSize = static_cast<uint64_t>(CompressInto(packed, Payload, Payload.GetSize(), s.CompressionLevel, nullptr));
  }
  uint8_t buf[kXGroupSize];
  // Record layout: tag in bytes 0-3, CRC of the encoded record in 4-7, the record from byte 8; the
  // CRC is taken after encoding because it covers those bytes.
  PutLE32(buf, s.TagGroup);
  EncodeRecord(buf + 8);
  PutLE32(buf + 4, CrcOfBuffer(buf + 8, kXGroupRecSize));
  s.WriteAt(Offset, buf, kXGroupSize);
  // The compressed payload follows the record directly; nothing more is written for an empty
  // payload.
  if (PayloadSize) s.WriteAt(Offset + kXGroupSize, packed.Memory(), static_cast<int64_t>(PayloadSize));
  Loaded = true;
  return true;
}

bool TXQHeaderObject::ReadTable(TXRStream& s) {
  Entries.clear();
  // Example: stream size 1000, BaseOffset 0, TableOffset 900: a table needing more than 100 bytes
  // is rejected before the vector is allocated.
  const int64_t n = int64_t(DeclaredEntryCount) * kXResRecSize;
  // The count comes from the file: nothing is allocated for a table the stream cannot hold.
  if (n > s.StreamSize() - s.BaseOffset - TableOffset()) return false;
  std::vector<uint8_t> t(static_cast<size_t>(n));
  // A zero count reads nothing, and the CRC is then taken over zero bytes.
  if (n && !s.ReadAt(TableOffset(), t.data(), n)) return false;
  if (CrcOfBuffer(t.data(), n) != TableCrc) return false;
  // Entries are sized before DecodeTable fills them from the raw bytes.
  Entries.assign(DeclaredEntryCount, TXRResRec{});
  DecodeTable(t.data());
  return true;
}

// Record and table go out in one WriteAt; BeginItem writes them with blank entries and EndItem
// rewrites the same bytes once sizes and CRCs are known, which fits because the entry count is
// fixed in BeginItem.
bool TXQHeaderObject::WriteObject(TXRStream& s) {
  std::vector<uint8_t> table = EncodeTable();
  // TableCrc is set before EncodeRecord so the record carries the CRC of the table written with
  // it.
  TableCrc = CrcOfBuffer(table.data(), static_cast<int64_t>(table.size()));
  std::vector<uint8_t> buf(kXItemSize + table.size());
  PutLE32(buf.data(), s.TagItem);
  EncodeRecord(buf.data() + 8);
  PutLE32(buf.data() + 4, CrcOfBuffer(buf.data() + 8, kXItemRecSize));
  if (!table.empty()) std::memcpy(buf.data() + kXItemSize, table.data(), table.size());
  s.WriteAt(Offset, buf.data(), static_cast<int64_t>(buf.size()));
  return true;
}

// --- the container ---------------------------------------------------------------------------------------

X_REGISTER_CLASS(TXQStream)

TXQStream::TXQStream() {
  // ReadDirectory, EndItem and the add methods create their objects only through these factories.
  NewGroup = [] { return std::make_unique<TXQGroupObject>(); };
  NewItem = [] { return std::make_unique<TXQHeaderObject>(); };
  SetTags();
}

TXQStream::~TXQStream() = default;

// ReadDirectory checks this CRC over the 8-byte next offset before following it.
void TXQStream::WriteLink(int64_t pos, int64_t next) {
  uint8_t b[kXLinkSize];
  PutLE32(b, TagLink);
  PutLE64(b + 8, static_cast<uint64_t>(next));
  PutLE32(b + 4, CrcOfBuffer(b + 8, 8));
  WriteAt(pos, b, kXLinkSize);
}

void TXQStream::WriteEnd(int64_t pos) {
  // Apart from its tag the end record is zero; the scan stops at the tag without checking a CRC.
  uint8_t b[kXLinkSize] = {};
  PutLE32(b, TagEnd);
  WriteAt(pos, b, kXLinkSize);
}

bool TXQStream::WriteHeader(bool raise) {
  // Version 1 is the only value ReadHeader accepts.
  Version = 1;
  uint8_t b[kXHeaderSize] = {};
  PutLE32(b, TagHeader);
  PutLE32(b + 8, Version);
  for (int i = 0; i < 5; ++i) PutLE32(b + 12 + 4 * i, Ident[i]);
  PutShortName(b + 32, Name);
  // The header CRC covers kXHeaderCrcSize bytes from byte 8: version, the five Ident words and the
  // short name.
  PutLE32(b + 4, CrcOfBuffer(b + 8, kXHeaderCrcSize));
  try {
    WriteAt(0, b, kXHeaderSize);
  } catch (const EXError&) {
    throw;
  } catch (...) {
    return Fail(errWriteFailed, raise);
  }
  // A fresh container's first link goes right after the header; with groups already present or
  // when appending, WritePos is left alone.
  if (FGroups.empty() && !FAppending) WritePos = kXHeaderSize;
  return true;
}

bool TXQStream::ReadHeader(bool raise) {
  uint8_t b[8 + kXHeaderCrcSize];
  if (!ReadAt(0, b, sizeof b)) return Fail(errXHeader, raise);
  uint32_t version = LE32(b + 8);
  // The version is checked before tag and CRC, so an unknown version reports errXHeader rather
  // than errCRCData.
  if (version != 1) return Fail(errXHeader, raise);
  if (LE32(b) != TagHeader || LE32(b + 4) != CrcOfBuffer(b + 8, kXHeaderCrcSize)) return Fail(errCRCData, raise);
  Version = version;
  for (int i = 0; i < 5; ++i) Ident[i] = LE32(b + 12 + 4 * i);
  Name = GetShortName(b + 32);
  // The handler sees the decoded Version, Ident and Name and can reject the header, reported as
  // errCRCData.
  if (OnCheckHeader) {
    bool accept = true;
    OnCheckHeader(*this, accept);
    if (!accept) return Fail(errCRCData, raise);
  }
  return true;
}

// Errors on single records are only noted (the first code is kept) and the walk continues; bad
// link records abort it. A scan that finished answers true even when records were skipped or no
// end record was found.
bool TXQStream::ReadDirectory(bool raise, IXWorker* worker) {
  uint32_t first = 0;
  auto note = [&](uint32_t code) {
    if (!first) {
      first = code;
      Fail(code, false);
    }
  };
  auto abortScan = [&](uint32_t code) {
    note(code);
    // When no code has been recorded yet, errXScan is used so the failure still carries a code.
    if (!first) note(errXScan);
    FDamaged = true;
    return Fail(first, raise);  // records the first code again, raises when asked
  };

  FGroups.clear();
  FCurrentGroup = nullptr;
  FEndSeen = false;
  if (!ReadHeader(false)) {
    uint32_t c = XErrorCode();
    // A header failure keeps errCRCData when ReadHeader reported it, otherwise it counts as
    // errXHeader.
    note(c == uint32_t(errCRCData) ? uint32_t(errCRCData) : uint32_t(errXHeader));
    FDamaged = true;
    return Fail(first, raise);
  }
  // WritePos follows the walk, so afterwards it sits on the end record or the point where the walk
  // stopped, and a later add writes from there.
  WritePos = kXHeaderSize;
  const int64_t size = StreamSize();
  int lastPercent = -1;
  while (BaseOffset + WritePos < size) {
    if (ScanProgressPercent && worker) {
      // Example: 250 of 1000 bytes walked reports 25; a report goes out only when the percentage
      // changes.
      int pc = PercentOf(BaseOffset + WritePos, size);
      if (pc != lastPercent) ReportWorkerPercent(worker, lastPercent = pc);
    }
    uint8_t link[kXLinkSize];
    if (!ReadAt(WritePos, link, kXLinkSize)) {
      // A partial record at the end of the stream: the walk stops here.
      break;
    }
    uint32_t tag = LE32(link);
    if (tag == TagEnd) {
      FEndSeen = true;
      break;
    }
    // Any other tag where a link is expected aborts the scan.
    if (tag != TagLink) return abortScan(errCRCData);
    int64_t next = static_cast<int64_t>(LE64(link + 8));
    // A zero link ends the walk without an end record, so errXNoEnd is noted below.
    if (next == 0) break;
    if (LE32(link + 4) != CrcOfBuffer(link + 8, 8)) return abortScan(errCRCData);
    // Because next must exceed WritePos, each step moves forward and the walk always ends.
    if (next <= WritePos) break;  // a link that does not lead forward ends the walk like next = 0
    const int64_t objOff = WritePos + kXLinkSize;
    uint8_t otag[4];
    // If the object tag cannot be read, or it is neither group nor item, the link is still
    // followed to next.
    if (ReadAt(objOff, otag, 4)) {
      uint32_t t = LE32(otag);
      if (t == TagGroup) {
        uint8_t rec[4 + kXGroupRecSize];
        if (!ReadAt(objOff + 4, rec, sizeof rec)) {
          break;  // cut off by the end of the stream: the walk stops at its link
        } else if (LE32(rec) != CrcOfBuffer(rec + 4, kXGroupRecSize)) {
          // A group record with a bad CRC is skipped; the walk continues at next.
          note(errCRCData);
        } else {
          std::unique_ptr<TXRGroupObject> g = NewGroup();
          g->Offset = objOff;
          g->Loaded = true;
          g->DecodeRecord(rec + 4);
          // For a duplicate GroupID the group seen first stays; only an existing group without an
          // offset, like those created below for early items, takes this record's fields and keeps
          // its items.
          if (TXRGroupObject* have = FGroups.FindByID(g->GroupID)) {
            if (!have->HasOffset()) {
              have->Offset = g->Offset;
              have->Loaded = g->Loaded;
              have->PayloadCrc = g->PayloadCrc;
              have->Name = g->Name;
              have->Removed = g->Removed;
              have->PayloadSize = g->PayloadSize;
              have->Payload.Clear();
            }
          } else {
            FGroups.push_back(std::move(g));
          }
          // The payload stays in the file until asked for: a scan inflates nothing.
        }
      } else if (t == TagItem) {
        uint8_t rec[4 + kXItemRecSize];
        if (!ReadAt(objOff + 4, rec, sizeof rec)) {
          break;
        } else if (LE32(rec) != CrcOfBuffer(rec + 4, kXItemRecSize)) {
          // An item record with a bad CRC is skipped like a bad group.
          note(errCRCData);
        } else {
          std::unique_ptr<TXRHeaderObject> it = NewItem();
          it->Offset = objOff;
          it->Loaded = true;
          it->DecodeRecord(rec + 4);
          // An item whose group has not appeared yet gets a group with Offset -1 under its
          // GroupID, which a later group record fills in.
          TXRGroupObject* g = FGroups.FindByID(it->GroupID);
          if (!g) {
            std::unique_ptr<TXRGroupObject> ph = NewGroup();
            ph->Offset = -1;
            ph->Loaded = true;
            ph->GroupID = it->GroupID;
            g = ph.get();
            FGroups.push_back(std::move(ph));
          }
          TXRHeaderObject* item = it.get();
          g->Items.push_back(std::move(it));
          // A table too large for the stream or with a bad CRC leaves the item listed but
          // unloaded, so ReadEntry reports errCRCData for it; the scan notes nothing.
          if (!item->ReadTable(*this)) {
            item->Loaded = false;
            item->Entries.clear();
            item->Entries.shrink_to_fit();
          }
        }
      }
    }
    WritePos = next;
  }
  if (!FEndSeen) note(errXNoEnd);
  // A finished scan always ends its progress at 100.
  if (ScanProgressPercent && worker && lastPercent != 100) ReportWorkerPercent(worker, 100);
  return true;
}

bool TXQStream::AddGroup(uint32_t groupID, const std::string& name, IXWorker* worker, TStream* payload, bool raise) {
  // No group can be added while an item is open, since its entries are being written past
  // WritePos.
  if (!FOpen || !(FMode & xomWrite) || !FStream || FWritingItem) return Fail(errWriteFailed, raise);
  std::unique_ptr<TXRGroupObject> g = NewGroup();
  g->GroupID = groupID;
  uint8_t tmp[51];
  // The name goes through the short-name encoding so the in-memory name equals what the file
  // holds.
  PutShortName(tmp, name);
  g->Name = GetShortName(tmp);
  try {
    WriteEnd(WritePos);
    g->Offset = WritePos + kXLinkSize;
    if (!g->WriteObject(*this, payload)) return Fail(errWriteFailed, raise);
    // Example: WritePos 100: the group starts at 100 + kXLinkSize and next is that plus
    // kXGroupSize plus the compressed payload size.
    int64_t next = g->Offset + kXGroupSize + static_cast<int64_t>(g->PayloadSize);
    // The link is written only after the group, so an interrupted write leaves the end record at
    // WritePos closing the chain before it.
    WriteLink(WritePos, next);
    WritePos = next;
    WriteEnd(WritePos);
  } catch (const EXError&) {
    throw;
  } catch (...) {
    return Fail(errWriteFailed, raise);
  }
  FGroups.push_back(std::move(g));
  return true;
}

// The item record and its blank table are written after the link slot at WritePos; WritePos itself
// stays until EndItem, so the chain still ends there while entries are written.
bool TXQStream::BeginItem(uint32_t groupID, uint32_t itemKind, IXWorker* worker, uint16_t entryCount, bool raise) {
  if (!FOpen || !(FMode & xomWrite) || !FStream || FWritingItem) return Fail(errWriteFailed, raise);
  std::unique_ptr<TXRHeaderObject> it = NewItem();
  it->GroupID = groupID;
  it->ItemKind = itemKind;
  it->Entries.assign(entryCount, TXRResRec{});
  try {
    WriteEnd(WritePos);
    it->Offset = WritePos + kXLinkSize;
    it->WriteObject(*this);
  } catch (const EXError&) {
    throw;
  } catch (...) {
    return Fail(errWriteFailed, raise);
  }
  it->Loaded = true;
  FEntriesWritten = 0;
  // Entry data starts right after the table; FEntryPos advances by each stored size.
  FEntryPos = it->DataOffset();
  FPendingItemGroup = FGroups.FindByID(groupID);
  // The group may be absent; EndItem then creates one with Offset -1.
  if (FPendingItemGroup) FCurrentGroup = FPendingItemGroup;
  FWritingItem = it.get();
  // FPendingItem owns the item while FWritingItem points to it for WriteEntry and EndItem.
  FPendingItem = std::move(it);
  return true;
}

bool TXQStream::WriteEntry(int32_t kind, TStream& source, IXWorker* worker, bool raise) {
  // Slots are filled in order; one call past EntryCount fails.
  if (!FOpen || !(FMode & xomWrite) || !FWritingItem || FEntriesWritten >= FWritingItem->EntryCount())
    return Fail(errWriteFailed, raise);
  TXRResRec& slot = FWritingItem->Entries[FEntriesWritten];
  TXRResRec rec;
  rec.Kind = kind;
  try {
    // An empty source stores a record with only its kind set and size 0.
    int64_t count = source.GetSize();
    if (count > 0) {
      uint32_t crc = 0;
      // The CRC covers the uncompressed bytes, which ReadEntry checks after reading.
      if (!CrcOfStream(source, 0, count, crc, raise)) return false;
      rec.Crc = crc;
      FStream->SetPosition(BaseOffset + FEntryPos);
      // A negative kind is stored compressed, any other kind as raw bytes; ReadEntry decides by
      // the same sign.
      if (kind < 0) {
        rec.Size = static_cast<uint64_t>(CompressInto(*FStream, source, count, CompressionLevel, worker));
      } else {
        source.SetPosition(0);
        FStream->CopyFrom(source, count);
        rec.Size = static_cast<uint64_t>(count);
      }
    }
  } catch (const EXError&) {
    throw;
  } catch (...) {
    return Fail(errWriteFailed, raise);
  }
  // The slot and FEntryPos change only after the data is written, so after a failure the next
  // WriteEntry writes from the same position.
  slot = rec;
  FEntryPos += static_cast<int64_t>(rec.Size);
  ++FEntriesWritten;
  return true;
}

bool TXQStream::WriteEntry(int32_t kind, const void* buffer, int64_t count, IXWorker* worker, bool raise) {
  // A negative count is treated as an empty entry.
  XPlatform::TBytesStream src(buffer, static_cast<size_t>(std::max<int64_t>(count, 0)));
  return WriteEntry(kind, src, worker, raise);
}

bool TXQStream::EndItem(IXWorker* worker, bool raise) {
  if (!FOpen || !(FMode & xomWrite) || !FWritingItem) return Fail(errWriteFailed, raise);
  std::unique_ptr<TXRHeaderObject> it = std::move(FPendingItem);
  FWritingItem = nullptr;
  // Example: DataOffset 300 with entries stored as 40 and 60 bytes gives end 400, where the next
  // link goes.
  const int64_t end = FEntryPos;
  try {
    // The record and table are rewritten in place with the final sizes and CRCs before the link
    // makes the item reachable.
    it->WriteObject(*this);
    WriteLink(WritePos, end);
    WritePos = end;
    WriteEnd(WritePos);
  } catch (const EXError&) {
    throw;
  } catch (...) {
    return Fail(errWriteFailed, raise);
  }
  TXRGroupObject* g = FPendingItemGroup ? FPendingItemGroup : FGroups.FindByID(it->GroupID);
  if (!g) {
    std::unique_ptr<TXRGroupObject> ph = NewGroup();
    ph->Offset = -1;
    ph->Loaded = true;
    ph->GroupID = it->GroupID;
    g = ph.get();
    FGroups.push_back(std::move(ph));
  }
  g->Items.push_back(std::move(it));
  FPendingItemGroup = nullptr;
  FEntriesWritten = 0;
  return true;
}

bool TXQStream::ReadEntry(TXRHeaderObject* item, int index, IXWorker* worker, TStream& dest, bool raise) {
  // Reset first so it is nonzero only after a successful read.
  FLastEntryCount = 0;
  if (!FOpen || !(FMode & xomRead) || !FStream || !item || index < 0) return Fail(errReadFailed, raise);
  if (!item->Loaded) return Fail(errCRCData, raise);
  if (index >= item->EntryCount()) return Fail(errReadFailed, raise);
  const TXRResRec& e = item->Entries[index];
  int64_t off = item->EntryOffset(index);
  if (off < 0 || e.Size > uint64_t(INT64_MAX)) return Fail(errReadFailed, raise);
  try {
    dest.SetPosition(0);
  } catch (...) {
    return Fail(errReadFailed, raise);
  }
  if (e.Size != 0) {
    // Only compressed entries are bounded by the inflate allowance and charged with what reached
    // dest.
    const bool ok = ReadBlock(*FStream, BaseOffset + off, static_cast<int64_t>(e.Size), e.Kind < 0, worker, dest,
                              false, e.Kind < 0 ? InflateAllowance() : -1);
    if (e.Kind < 0) CountInflated(dest.GetPosition());
    if (!ok) return Fail(errReadFailed, raise);
  }
  uint32_t crc = 0;
  // The CRC is taken over dest's whole content and compared with the entry's CRC.
  if (!CrcOfWholeStream(dest, crc, false)) return Fail(errCRC, raise);
  if (crc != e.Crc) return Fail(errCRCData, raise);
  FLastEntryCount = item->EntryCount();
  return true;
}

bool TXQStream::ReadEntry(TXRHeaderObject* item, int index, IXWorker* worker, void* buffer, int64_t bufSize,
                          int64_t& read, bool raise) {
  read = 0;
  TXStringStream tmp;
  if (!ReadEntry(item, index, worker, tmp, raise)) return false;
  // At most bufSize bytes are copied; a shorter buffer is checked over the shortened bytes against
  // the entry's full CRC.
  read = std::min<int64_t>(bufSize, tmp.GetSize());
  if (read > 0) std::memcpy(buffer, tmp.Memory(), static_cast<size_t>(read));
  // The CRC is checked over the bytes read.
  if (CrcOfBuffer(buffer, read) != item->Entries[index].Crc) {
    FLastEntryCount = 0;
    return Fail(errCRCData, raise);
  }
  return true;
}

bool TXQStream::OpenCommon(uint8_t mode, TStream* stream, bool append, bool raise, IXWorker* worker,
                           int64_t baseOffset) {
  // The fields are set before any check so that Close on failure sees what was opened.
  FStream = stream;
  BaseOffset = baseOffset;
  FMode = mode;
  FOpen = true;
  FAppending = append;
  bool ok = false;
  try {
    if (!stream || baseOffset < 0) {
      Fail(errReadFailed, false);
    } else {
      const int64_t size = stream->GetSize();
      // The stream counts as empty when it holds no bytes beyond BaseOffset.
      const bool empty = size <= baseOffset;
      if ((mode & xomCreate) || ((mode & xomOpenCreate) && empty)) {
        ok = WriteHeader(false);
        if (ok && append) WritePos = kXHeaderSize;
      } else if (append) {
        // Appending starts at the stream's end, backed up over a trailing end or link record so
        // the next add overwrites it; only the header is checked, records are not scanned.
        WritePos = size - baseOffset;
        if (WritePos >= kXHeaderSize + kXLinkSize) {
          uint8_t last[4];
          if (ReadAt(WritePos - kXLinkSize, last, 4)) {
            uint32_t t = LE32(last);
            if (t == TagEnd || t == TagLink) WritePos -= kXLinkSize;
          }
        }
        ok = ReadHeader(false);
      } else {
        // A plain open scans the whole directory.
        ok = ReadDirectory(false, worker);
      }
    }
  } catch (const EXError&) {
    throw;
  } catch (...) {
    Fail(errReadFailed, false);
    ok = false;
  }
  if (!ok) {
    // The code is saved before Close and raised after it.
    uint32_t code = XErrorCode();
    Close();
    if (raise) XSetError(code, 0, {}, true);
  }
  return ok;
}

bool TXQStream::OpenStream(uint8_t mode, TStream* stream, bool raise, IXWorker* worker, int64_t baseOffset) {
  ResetContainer();
  return OpenCommon(mode, stream, false, raise, worker, baseOffset);
}

bool TXQStream::OpenStreamAppend(uint8_t mode, TStream* stream, bool raise, IXWorker* worker, int64_t baseOffset) {
  ResetContainer();
  return OpenCommon(mode, stream, true, raise, worker, baseOffset);
}

std::unique_ptr<TStream> TXQStream::OpenFileStream(uint8_t mode, const std::string& fileName, int64_t baseOffset,
                                                   bool raise, bool& ok) {
  using namespace XPlatform;
  ok = false;
  try {
    uint16_t fm;
    if (mode & xomCreate) {
      // Creating with a base offset over an existing file opens it read-write, keeping the bytes
      // before BaseOffset.
      if (baseOffset > 0 && FileExists(fileName))
        fm = fmOpenReadWrite | fmShareExclusive;
      else
        fm = fmCreate;
    } else if (mode & xomOpenCreate) {
      fm = FileExists(fileName) ? (fmOpenReadWrite | fmShareExclusive) : fmCreate;
    } else if (mode & xomWrite) {
      fm = fmOpenReadWrite | fmShareExclusive;
    } else {
      fm = fmOpenRead | fmShareDenyWrite;
    }
    auto f = std::make_unique<TFileStream>(fileName, fm);
    ok = true;
    return f;
  } catch (const EFOpenError& e) {
    // Open errors map to errReadFailed and create errors to errWriteFailed, each with the system
    // code and the file name.
    Fail(errReadFailed, raise, e.ErrorCode, fileName);
  } catch (const EFCreateError& e) {
    Fail(errWriteFailed, raise, e.ErrorCode, fileName);
  } catch (const EXError&) {
    throw;
  } catch (...) {
    Fail(errReadFailed, raise, 0, fileName);
  }
  return nullptr;
}

bool TXQStream::OpenFile(uint8_t mode, const std::string& fileName, bool raise, IXWorker* worker, int64_t baseOffset) {
  ResetContainer();
  bool ok = false;
  std::unique_ptr<TStream> f = OpenFileStream(mode, fileName, baseOffset, raise, ok);
  if (!ok) return false;
  TStream* s = f.get();
  // FOwnedStream keeps the file alive; OpenCommon gets a borrowed pointer to it.
  FOwnedStream = std::move(f);
  return OpenCommon(mode, s, false, raise, worker, baseOffset);
}

bool TXQStream::OpenFileAppend(uint8_t mode, const std::string& fileName, bool raise, IXWorker* worker,
                               int64_t baseOffset) {
  ResetContainer();
  bool ok = false;
  std::unique_ptr<TStream> f = OpenFileStream(mode, fileName, baseOffset, raise, ok);
  if (!ok) return false;
  TStream* s = f.get();
  FOwnedStream = std::move(f);
  return OpenCommon(mode, s, true, raise, worker, baseOffset);
}

bool TXQStream::CopyTo(TStream& dest, IXWorker* worker, bool raise) {
  if (!FOpen || !(FMode & xomRead) || !FStream) return Fail(errWriteFailed, raise);
  size_t items = 0;
  for (auto& g : FGroups) items += g->Items.size();
  // Steps: one for the header, one per item, two at the end, so 3 + items in all.
  WorkerSetSteps(worker, static_cast<int>(3 + items));
  try {
    const int64_t srcSize = FStream->GetSize();
    auto copyRange = [&](int64_t from, int64_t count) {
      // Each range is checked against the source's size before anything is copied.
      if (from < 0 || count < 0 || BaseOffset + from > srcSize || count > srcSize - BaseOffset - from)
        throw XPlatform::EReadError();
      FStream->SetPosition(BaseOffset + from);
      dest.CopyFrom(*FStream, count);
    };
    auto link = [&](int64_t next) {
      uint8_t b[kXLinkSize];
      PutLE32(b, TagLink);
      PutLE64(b + 8, static_cast<uint64_t>(next));
      PutLE32(b + 4, CrcOfBuffer(b + 8, 8));
      dest.WriteBuffer(b, kXLinkSize);
    };
    // The header is copied unchanged, CRC included.
    dest.SetPosition(0);
    copyRange(0, kXHeaderSize);
    WorkerStep(worker);
    for (auto& g : FGroups) {
      // Groups without an offset, unloaded or removed are left out with all their items, still
      // stepping progress for each item.
      if (!g->HasOffset() || !g->Loaded || g->Removed) {
        for (size_t i = 0; i < g->Items.size(); ++i) WorkerStep(worker);
        continue;
      }
      if (g->PayloadSize > uint64_t(INT64_MAX - kXGroupSize)) throw XPlatform::EReadError();
      const int64_t gsize = kXGroupSize + static_cast<int64_t>(g->PayloadSize);
      // Links are recomputed for positions in dest: at position 200 with gsize 120, next is 200 +
      // kXLinkSize + 120.
      link(dest.GetPosition() + kXLinkSize + gsize);
      copyRange(g->Offset, gsize);
      for (auto& it : g->Items) {
        WorkerStep(worker);
        if (!it->Loaded || it->Removed) continue;
        int64_t isize = it->TotalSize();
        // A negative item size counts as damage and ends the copy with errWriteFailed.
        if (isize < 0) throw XPlatform::EReadError();
        link(dest.GetPosition() + kXLinkSize + isize);
        copyRange(it->Offset, isize);
      }
    }
    WorkerStep(worker);
    uint8_t e[kXLinkSize] = {};
    PutLE32(e, TagEnd);
    dest.WriteBuffer(e, kXLinkSize);
    WorkerStep(worker);
  } catch (const EXError&) {
    throw;
  } catch (...) {
    return Fail(errWriteFailed, raise);
  }
  return true;
}

}  // namespace XCore
