/*
 * Tests the TXQStream container. It has a 107-byte header followed by tagged records (16-byte
 * links, groups, items with their entry tables and entry bytes, and an end record), each sealed by
 * a CRC. A container is written through OpenStream, AddGroup…, BeginItem…, WriteEntry… up to the
 * declared entry count, and EndItem, and it is scanned into Groups() when opened for reading. The
 * tests pin the exact byte layout and then cover damaged and truncated input, header checks,
 * access modes, appending, compaction with CopyTo, files, and memory bounds against forged entry
 * tables and inflation bombs, measured in a forked child.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "core/error_records.h"
#include "formats/compression.h"
#include "formats/container.h"

using namespace XCore;
using XPlatform::TMemoryStream;

namespace {

std::string Bytes(TMemoryStream& m) { return std::string(m.Bytes().begin(), m.Bytes().end()); }

// memcpy reads an unaligned 32-bit field in host byte order, and the layout checks compare against
// that.
uint32_t U32(const std::string& s, size_t at) {
  uint32_t v;
  std::memcpy(&v, s.data() + at, 4);
  return v;
}

TXRIdentity Ident(uint32_t a, uint32_t b, uint32_t c, const std::string& name) {
  TXRIdentity id;
  id.Ident[0] = a;
  id.Ident[1] = b;
  id.Ident[2] = c;
  id.Name = name;
  return id;
}

// A container with group "Data" and one item of kind 2 holding "abc" (kind 2) and an empty entry.
void MakeTocContainer(TMemoryStream& m) {
  TXQStream q;
  q.SetIdentity(Ident(250, 250, 0, "TocItem"));
  ASSERT_TRUE(q.OpenStream(xomCreate | xomWrite, &m));
  ASSERT_TRUE(q.AddGroupByName("Data"));
  ASSERT_TRUE(q.BeginItemInGroup("Data", 2, nullptr, 2));
  ASSERT_TRUE(q.WriteEntryString(2, "abc"));
  ASSERT_TRUE(q.WriteEntryString(5, ""));
  ASSERT_TRUE(q.EndItem(nullptr));
  q.Close();
}

std::string TempPath(const char* tag) {
  // The process id keeps concurrent test runs from sharing a file.
  return std::string("/tmp/qu_container_") + tag + "_" + std::to_string(::getpid()) + ".xlg";
}

}  // namespace

TEST(Container, FreshContainerIs107BytesAndScansWith47) {
  TMemoryStream m;
  TXQStream q;
  q.SetIdentity(Ident(100, 7000, 500, "Language"));
  ASSERT_TRUE(q.OpenStream(xomCreate | xomWrite, &m));
  q.Close();
  // Header layout checked below: the tag at 0 and the CRC at 4 cover bytes 8 to 82. Version 1 sits
  // at 8 and the three identity words at 12, 16 and 20. The name length byte at 32 is followed by
  // the name from 33, with room up to 83 for 50 characters, and 24 zero bytes end the header.
  std::string b = Bytes(m);
  ASSERT_EQ(b.size(), 107u);
  EXPECT_EQ(b.substr(0, 4), "XXFQ");
  EXPECT_EQ(U32(b, 4), 0x31A81F30u);  // CRC-32 of the 75 bytes at 8, computed by hand
  EXPECT_EQ(U32(b, 8), 1u);
  EXPECT_EQ(U32(b, 12), 100u);
  EXPECT_EQ(U32(b, 16), 7000u);
  EXPECT_EQ(U32(b, 20), 500u);
  EXPECT_EQ(b[32], 8);
  EXPECT_EQ(b.substr(33, 8), "Language");
  EXPECT_EQ(b.substr(83), std::string(24, '\0'));

  XClearError();
  TXQStream r;
  // A header with no records behind it still opens, but it records 47 and reports that no end
  // record was seen.
  ASSERT_TRUE(r.OpenStream(xomRead, &m));
  EXPECT_EQ(XErrorCode(), 47u);
  EXPECT_FALSE(r.EndSeen());
  EXPECT_TRUE(r.Groups().empty());
  EXPECT_EQ(r.Ident[1], 7000u);
  EXPECT_EQ(r.Name, "Language");
}

TEST(Container, KnownLayoutMatchesHandComputedBytes) {
  TMemoryStream m;
  MakeTocContainer(m);
  std::string b = Bytes(m);
  // The bytes match the sizes above: a link at 107, the 93-byte group record at 123, a link at
  // 216, the 36-byte item record at 232 with its own CRC at 236 and the entry-table CRC at 240,
  // two 16-byte table rows, "abc" at 300 and the end record at 303.
  ASSERT_EQ(b.size(), 319u);  // 107 + 16 + 93 + 16 + 36 + 2*16 + 3 + 16
  EXPECT_EQ(CrcOfBuffer(b.data(), static_cast<int64_t>(b.size())), 0x6E52DBE9u);
  EXPECT_EQ(U32(b, 4), 0xCA3DEF59u);    // header CRC
  EXPECT_EQ(b.substr(107, 4), "XXNQ");
  // A link's CRC at 4 covers the 8 bytes that follow it.
  EXPECT_EQ(U32(b, 111), CrcOfBuffer(b.data() + 115, 8));
  EXPECT_EQ(b.substr(123, 4), "XXGQ");
  EXPECT_EQ(U32(b, 127), 0x5024084Eu);  // group record CRC
  EXPECT_EQ(b.substr(216, 4), "XXNQ");
  EXPECT_EQ(b.substr(232, 4), "XXHQ");
  EXPECT_EQ(U32(b, 236), 0x38CD7CE7u);  // item record CRC
  EXPECT_EQ(U32(b, 240), 0x0852BEDAu);  // entry table CRC
  EXPECT_EQ(b.substr(300, 3), "abc");
  EXPECT_EQ(b.substr(303, 4), "XXEQ");
}

TEST(Container, ScanAndReadEntries) {
  TMemoryStream m;
  MakeTocContainer(m);
  XClearError();
  TXQStream q;
  ASSERT_TRUE(q.OpenStream(xomRead, &m));
  EXPECT_EQ(XErrorCode(), 0u);
  EXPECT_TRUE(q.EndSeen());
  // WritePos points at the end record, where the next write will go.
  EXPECT_EQ(q.WritePos, 303);
  ASSERT_EQ(q.Groups().size(), 1u);
  TXRGroupObject* g = q.Groups()[0].get();
  EXPECT_EQ(g->Name, "Data");
  // The first group gets id 1.
  EXPECT_EQ(g->GroupID, 1u);
  ASSERT_EQ(g->Items.size(), 1u);
  EXPECT_EQ(g->Items[0]->ItemKind, 2u);
  std::string s;
  // The arguments are group name, item index, then the entry index last: entry 0 is "abc" and
  // entry 1 is the empty one.
  ASSERT_TRUE(q.ReadItemEntryString("Data", 0, nullptr, s, 0));
  EXPECT_EQ(s, "abc");
  ASSERT_TRUE(q.ReadItemEntryString("Data", 0, nullptr, s, 1));
  EXPECT_EQ(s, "");
  // Kind filter compares magnitudes.
  TMemoryStream d;
  // -2 matches the stored kind 2, because the filter compares absolute values; 3 matches nothing.
  EXPECT_TRUE(q.ReadItemEntryOfKind("Data", -2, nullptr, d, 0, 0));
  TMemoryStream d2;
  EXPECT_FALSE(q.ReadItemEntryOfKind("Data", 3, nullptr, d2, 0, 0));
  // A destination holding more bytes than the entry fails the CRC check.
  TXStringStream full("abcdef");
  XClearError();
  EXPECT_FALSE(q.ReadEntry(g->Items[0].get(), 0, nullptr, full));
  EXPECT_EQ(XErrorCode(), 41u);
  // Out-of-range entry index.
  TMemoryStream e;
  EXPECT_FALSE(q.ReadEntry(g->Items[0].get(), 2, nullptr, e));
  // Buffer variant.
  char buf[8] = {};
  int64_t got = 0;
  ASSERT_TRUE(q.ReadEntry(g->Items[0].get(), 0, nullptr, buf, sizeof buf, got));
  EXPECT_EQ(got, 3);
  EXPECT_STREQ(buf, "abc");
}

TEST(Container, CompressedEntriesAndEmptyCompressedEntry) {
  TMemoryStream m;
  std::string big(100000, 'q');
  {
    TXQStream q;
    ASSERT_TRUE(q.OpenStream(xomCreate | xomWrite, &m));
    ASSERT_TRUE(q.AddGroupByName("Language"));
    ASSERT_TRUE(q.BeginItemInGroup("Language", 3, nullptr, 3));
    // A negative kind stores the entry compressed, which keeps 100000 repeated bytes far under
    // 1000 in total.
    ASSERT_TRUE(q.WriteEntryString(-3, big));
    ASSERT_TRUE(q.WriteEntryString(-6, ""));
    ASSERT_TRUE(q.WriteEntryString(-2, "words"));
    // Beyond EntryCount: false, nothing written.
    int64_t before = m.GetSize();
    // The item declared 3 entries, so a fourth write fails and the stream does not grow.
    EXPECT_FALSE(q.WriteEntryString(-2, "more"));
    EXPECT_EQ(m.GetSize(), before);
    ASSERT_TRUE(q.EndItem(nullptr));
  }
  EXPECT_LT(m.GetSize(), 1000);
  TXQStream r;
  ASSERT_TRUE(r.OpenStream(xomRead, &m));
  TXRHeaderObject* it = r.Groups()[0]->Items[0].get();
  // The stored kind keeps its sign.
  EXPECT_EQ(it->Entries[0].Kind, -3);
  // An empty compressed entry is stored with size 0 and CRC 0.
  EXPECT_EQ(it->Entries[1].Size, 0u);
  EXPECT_EQ(it->Entries[1].Crc, 0u);
  // Compressed entries carry a zlib stream at the default level.
  int64_t off = it->EntryOffset(0);
  EXPECT_EQ(m.Bytes()[off], 0x78);
  EXPECT_EQ(m.Bytes()[off + 1], 0x9C);
  std::string s;
  ASSERT_TRUE(r.ReadItemEntryString("Language", 0, nullptr, s, 0));
  EXPECT_EQ(s, big);
  ASSERT_TRUE(r.ReadItemEntryString("Language", 0, nullptr, s, 1));
  EXPECT_EQ(s, "");
  ASSERT_TRUE(r.ReadItemEntryString("Language", 0, nullptr, s, 2));
  EXPECT_EQ(s, "words");
}

TEST(Container, ItemBeforeItsGroupGetsAPlaceholderThatTheGroupFills) {
  TMemoryStream m;
  {
    TXQStream q;
    ASSERT_TRUE(q.OpenStream(xomCreate | xomWrite, &m));
    // Group id 7 does not exist yet; the item is held by a placeholder that the later AddGroup
    // with the same id fills with a name and an offset.
    ASSERT_TRUE(q.BeginItem(7, 4, nullptr, 1));
    ASSERT_TRUE(q.WriteEntryString(1, "first"));
    ASSERT_TRUE(q.EndItem(nullptr));
    ASSERT_TRUE(q.AddGroup(7, "Late", nullptr, nullptr));
  }
  TXQStream r;
  ASSERT_TRUE(r.OpenStream(xomRead, &m));
  ASSERT_EQ(r.Groups().size(), 1u);
  TXRGroupObject* g = r.Groups()[0].get();
  EXPECT_TRUE(g->HasOffset());
  EXPECT_EQ(g->Name, "Late");
  ASSERT_EQ(g->Items.size(), 1u);
  std::string s;
  ASSERT_TRUE(r.ReadItemEntryString("Late", 0, nullptr, s, 0));
  EXPECT_EQ(s, "first");
}

TEST(Container, NamesAreCutTo50AnsiCharacters) {
  TMemoryStream m;
  std::string longName(60, 'n');
  {
    TXQStream q;
    // Names are stored in Windows-1252. Characters it cannot hold become '?', and the bytes are
    // converted back to UTF-8 when read.
    q.SetIdentity(Ident(1, 2, 3, "Caf\xC3\xA9 \xE2\x82\xAC \xE4\xB8\xAD"));  // é, €, a CJK character
    ASSERT_TRUE(q.OpenStream(xomCreate | xomWrite, &m));
    ASSERT_TRUE(q.AddGroupByName(longName));
  }
  // Offset 33 is the name's first character, so 33 + 3 is the fourth character, "é".
  EXPECT_EQ(static_cast<uint8_t>(m.Bytes()[33 + 3]), 0xE9);  // é in Windows-1252
  EXPECT_EQ(static_cast<uint8_t>(m.Bytes()[33 + 5]), 0x80);  // €
  EXPECT_EQ(m.Bytes()[33 + 7], '?');
  TXQStream r;
  ASSERT_TRUE(r.OpenStream(xomRead, &m));
  EXPECT_EQ(r.Name, "Caf\xC3\xA9 \xE2\x82\xAC ?");
  // The 60-character group name is cut to 50.
  EXPECT_EQ(r.Groups()[0]->Name, std::string(50, 'n'));
}

TEST(Container, DamagedObjectsAreSkippedAndTheRestReadsBack) {
  TMemoryStream m;
  {
    TXQStream q;
    ASSERT_TRUE(q.OpenStream(xomCreate | xomWrite, &m));
    ASSERT_TRUE(q.AddGroupByName("G"));
    for (int i = 0; i < 3; ++i) {
      ASSERT_TRUE(q.BeginItemInGroup("G", 4, nullptr, 1));
      ASSERT_TRUE(q.WriteEntryString(-1, "item" + std::to_string(i)));
      ASSERT_TRUE(q.EndItem(nullptr));
    }
  }
  TXQStream probe;
  ASSERT_TRUE(probe.OpenStream(xomRead, &m));
  // Record offsets taken from a clean scan, then used to damage copies at known places.
  int64_t item1 = probe.Groups()[0]->Items[1]->Offset;
  int64_t item2 = probe.Groups()[0]->Items[2]->Offset;
  probe.Close();

  // A damaged item record is dropped with 41; the others stay.
  TMemoryStream a;
  a.Bytes() = m.Bytes();
  // A byte inside item 1's record, past the CRC field, breaks its record CRC. The item is dropped,
  // so index 1 now holds item 2.
  a.Bytes()[item1 + 12] ^= 0xFF;
  XClearError();
  TXQStream q1;
  ASSERT_TRUE(q1.OpenStream(xomRead, &a));
  EXPECT_EQ(XErrorCode(), 41u);
  ASSERT_EQ(q1.Groups()[0]->Items.size(), 2u);
  std::string s;
  ASSERT_TRUE(q1.ReadItemEntryString("G", 1, nullptr, s, 0));
  EXPECT_EQ(s, "item2");

  // A damaged entry table leaves the item listed but not loaded.
  TMemoryStream b;
  b.Bytes() = m.Bytes();
  // Item 2's 36-byte record is followed by its entry table, so this byte lies inside the table and
  // only the table's CRC fails.
  b.Bytes()[item2 + 36 + 6] ^= 0x01;
  TXQStream q2;
  ASSERT_TRUE(q2.OpenStream(xomRead, &b));
  ASSERT_EQ(q2.Groups()[0]->Items.size(), 3u);
  EXPECT_FALSE(q2.Groups()[0]->Items[2]->Loaded);
  EXPECT_FALSE(q2.ReadItemEntryString("G", 2, nullptr, s, 0));

  // Damaged entry bytes fail the entry CRC (41) but not the scan.
  TMemoryStream c;
  c.Bytes() = m.Bytes();
  // The single 16-byte table row comes after the record, so this is where item 2's entry bytes
  // begin. The scan does not check entry bytes, but the read does.
  int64_t dataOff = item2 + 36 + 16;
  c.Bytes()[dataOff + 4] ^= 0x10;
  TXQStream q3;
  ASSERT_TRUE(q3.OpenStream(xomRead, &c));
  XClearError();
  EXPECT_FALSE(q3.ReadItemEntryString("G", 2, nullptr, s, 0));
  EXPECT_NE(XErrorCode(), 0u);

  // A truncated container keeps what comes before the cut and records 47.
  TMemoryStream d;
  // The cut falls 10 bytes into item 2's record, so the first two items survive.
  d.Bytes().assign(m.Bytes().begin(), m.Bytes().begin() + item2 + 10);
  XClearError();
  TXQStream q4;
  ASSERT_TRUE(q4.OpenStream(xomRead, &d));
  EXPECT_EQ(XErrorCode(), 47u);
  EXPECT_EQ(q4.Groups()[0]->Items.size(), 2u);

  // A broken link record ends the scan as failed: 41 and the container is closed.
  TMemoryStream e;
  e.Bytes() = m.Bytes();
  // The 16-byte link record before item 1 loses its tag, which fails the whole open rather than
  // one object.
  e.Bytes()[item1 - 16] = 'Z';
  XClearError();
  TXQStream q5;
  EXPECT_FALSE(q5.OpenStream(xomRead, &e));
  EXPECT_EQ(XErrorCode(), 41u);
  EXPECT_FALSE(q5.IsOpen());
  // The third argument turns the same failure into an EXError.
  EXPECT_THROW(q5.OpenStream(xomRead, &e, true), EXError);
}

TEST(Container, HeaderChecks) {
  TMemoryStream m;
  MakeTocContainer(m);
  struct Case {
    const char* what;
    size_t at;
    uint8_t value;
    uint32_t code;
  } cases[] = {{"version", 8, 2, 42}, {"tag", 0, 'Y', 41}, {"name byte", 40, 'x', 41}};
  for (const auto& c : cases) {
    TMemoryStream x;
    x.Bytes() = m.Bytes();
    x.Bytes()[c.at] = c.value;
    XClearError();
    TXQStream q;
    EXPECT_FALSE(q.OpenStream(xomRead, &x)) << c.what;
    EXPECT_EQ(XErrorCode(), c.code) << c.what;
  }
  // Too short for a header.
  TXStringStream tiny("XXFQ");
  TXQStream q;
  XClearError();
  EXPECT_FALSE(q.OpenStream(xomRead, &tiny));
  EXPECT_EQ(XErrorCode(), 42u);
  // OnCheckHeader refuses by identity.
  TXQStream picky;
  // The callback sees the parsed identity; refusing it fails the open with 41.
  picky.OnCheckHeader = [](TXRStream& s, bool& accept) { accept = s.Ident[0] == 100; };
  XClearError();
  EXPECT_FALSE(picky.OpenStream(xomRead, &m));
  EXPECT_EQ(XErrorCode(), 41u);
  picky.OnCheckHeader = [](TXRStream& s, bool& accept) { accept = s.Ident[0] == 250; };
  EXPECT_TRUE(picky.OpenStream(xomRead, &m));
}

TEST(Container, AccessModesAreEnforced) {
  TMemoryStream m;
  MakeTocContainer(m);
  TXQStream r;
  ASSERT_TRUE(r.OpenStream(xomRead, &m));
  int64_t size = m.GetSize();
  // A read-only open refuses to add groups or items and leaves the stream size unchanged.
  EXPECT_FALSE(r.AddGroupByName("New"));
  EXPECT_FALSE(r.BeginItemInGroup("Data", 2, nullptr, 1));
  EXPECT_EQ(m.GetSize(), size);
  TXQStream w;
  ASSERT_TRUE(w.OpenStream(xomWrite, &m));
  TMemoryStream d;
  // A write-only open refuses reads and CopyTo.
  EXPECT_FALSE(w.ReadItemEntry("Data", 0, nullptr, d, 0));
  EXPECT_FALSE(w.CopyTo(d, nullptr));
}

TEST(Container, ExtendAfterScanAndAppendOpen) {
  TMemoryStream m;
  MakeTocContainer(m);
  {
    TXQStream q;
    ASSERT_TRUE(q.OpenStream(xomRead | xomWrite, &m));
    // After a scan, adding an existing group name returns true and adds nothing; the new item is
    // appended behind the existing data.
    ASSERT_TRUE(q.AddGroupByName("Data"));  // exists: nothing added
    ASSERT_TRUE(q.BeginItemInGroup("Data", 2, nullptr, 1));
    ASSERT_TRUE(q.WriteEntryString(2, "second"));
    ASSERT_TRUE(q.EndItem(nullptr));
  }
  {
    // Append-open: no scan; a group by name is always new (id 1) and its record is dropped
    // later, its items attached to the first group with that id.
    TXQStream q;
    ASSERT_TRUE(q.OpenStreamAppend(xomOpenCreate | xomRead | xomWrite, &m));
    EXPECT_TRUE(q.Groups().empty());
    ASSERT_TRUE(q.AddGroupByName("Data"));
    EXPECT_EQ(q.Groups()[0]->GroupID, 1u);
    ASSERT_TRUE(q.BeginItemInGroup("Data", 2, nullptr, 1));
    ASSERT_TRUE(q.WriteEntryString(2, "third"));
    ASSERT_TRUE(q.EndItem(nullptr));
  }
  XClearError();
  TXQStream r;
  ASSERT_TRUE(r.OpenStream(xomRead, &m));
  // The duplicate group record from the append-open leaves no error code, and its item joins the
  // existing "Data" group as a third item.
  EXPECT_EQ(XErrorCode(), 0u);
  ASSERT_EQ(r.Groups().size(), 1u);
  ASSERT_EQ(r.Groups()[0]->Items.size(), 3u);
  std::string s;
  ASSERT_TRUE(r.ReadItemEntryString("Data", 2, nullptr, s, 0));
  EXPECT_EQ(s, "third");

  // Append-open on an empty stream creates the header.
  TMemoryStream empty;
  TXQStream q;
  q.SetIdentity(Ident(9, 9, 9, "N"));
  // On an empty stream, an append-open writes a fresh header with the set identity.
  ASSERT_TRUE(q.OpenStreamAppend(xomOpenCreate | xomRead | xomWrite, &empty));
  ASSERT_TRUE(q.AddGroupByName("X"));
  q.Close();
  TXQStream r2;
  ASSERT_TRUE(r2.OpenStream(xomRead, &empty));
  EXPECT_EQ(r2.Groups()[0]->Name, "X");
}

TEST(Container, CopyToCompactsRemovedAndFailedObjects) {
  TMemoryStream m;
  {
    TXQStream q;
    ASSERT_TRUE(q.OpenStream(xomCreate | xomWrite, &m));
    ASSERT_TRUE(q.AddGroupByName("A"));
    ASSERT_TRUE(q.AddGroupByName("B"));
    for (const char* g : {"A", "B", "A"}) {
      ASSERT_TRUE(q.BeginItemInGroup(g, 4, nullptr, 1));
      ASSERT_TRUE(q.WriteEntryString(-1, std::string("in ") + g));
      ASSERT_TRUE(q.EndItem(nullptr));
    }
  }
  TXQStream q;
  ASSERT_TRUE(q.OpenStream(xomRead, &m));
  // CopyTo leaves out groups marked Removed, together with their items.
  q.Groups()[1]->Removed = true;  // group B goes
  TMemoryStream out;
  ASSERT_TRUE(q.CopyTo(out, nullptr));
  // Header + link + group A + 2 * (link + item A) + end.
  int64_t itemSize = q.Groups()[0]->Items[0]->TotalSize();
  // The size is traced from the layout: 107 header, 16 link and 93 group A, then a 16-byte link
  // plus the item for each of A's two items, and a 16-byte end record.
  EXPECT_EQ(out.GetSize(), 107 + 16 + 93 + 2 * (16 + itemSize) + 16);
  XClearError();
  TXQStream r;
  ASSERT_TRUE(r.OpenStream(xomRead, &out));
  EXPECT_EQ(XErrorCode(), 0u);
  ASSERT_EQ(r.Groups().size(), 1u);
  ASSERT_EQ(r.Groups()[0]->Items.size(), 2u);
  std::string s;
  // Item 1 of A is the third item written, which kept its "in A" entry.
  ASSERT_TRUE(r.ReadItemEntryString("A", 1, nullptr, s, 0));
  EXPECT_EQ(s, "in A");
}

TEST(Container, FilesOpenWithTheirModes) {
  std::string path = TempPath("modes");
  {
    TXQStream q;
    q.SetIdentity(Ident(100, 112, 400, "Language"));
    ASSERT_TRUE(q.OpenFile(xomCreate | xomWrite, path));
    ASSERT_TRUE(q.AddGroupByName("Language"));
  }
  {
    TXQStream q;
    // Reopening for read and write scans the file and appends the new item behind the existing
    // data.
    ASSERT_TRUE(q.OpenFile(xomRead | xomWrite, path));
    ASSERT_TRUE(q.BeginItemInGroup("Language", 3, nullptr, 1));
    ASSERT_TRUE(q.WriteEntryString(-1, "x"));
    ASSERT_TRUE(q.EndItem(nullptr));
  }
  TXQStream r;
  ASSERT_TRUE(r.OpenFile(xomRead, path));
  EXPECT_EQ(r.Ident[1], 112u);
  EXPECT_EQ(r.Groups()[0]->Items.size(), 1u);
  r.Close();
  std::remove(path.c_str());
  XClearError();
  TXQStream missing;
  EXPECT_FALSE(missing.OpenFile(xomRead, path));
  // Opening a missing file for reading fails with 44.
  EXPECT_EQ(XErrorCode(), 44u);
}

namespace {

// Runs fn in a child process and answers how far the child's peak resident size rose above its
// resident size at the start, in MiB (-1 when the child failed or fn answered false).
long PeakGrowthMiB(const std::function<bool()>& fn) {
  int fds[2];
  if (::pipe(fds) != 0) return -1;
  pid_t pid = ::fork();
  // Runs in the forked child, so the peak resident size measured there belongs to fn alone and not
  // to earlier tests in the parent.
  if (pid == 0) {
    ::close(fds[0]);
    long pages = 0, resident = 0;
    if (FILE* f = std::fopen("/proc/self/statm", "r")) {
      // The second field of statm is the resident page count. If it cannot be parsed, the baseline
      // is 0 and the whole peak is counted.
      if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
      std::fclose(f);
    }
    const long startKiB = resident * (::sysconf(_SC_PAGESIZE) / 1024);
    long growth = -1;
    if (fn()) {
      rusage ru{};
      ::getrusage(RUSAGE_SELF, &ru);
      // ru_maxrss is in KiB on Linux, so the difference divided by 1024 gives MiB.
      growth = (ru.ru_maxrss - startKiB) / 1024;
    }
    ssize_t w = ::write(fds[1], &growth, sizeof growth);
    ::_exit(w == sizeof growth ? 0 : 1);
  }
  ::close(fds[1]);
  long growth = -1;
  // A failed fork or a short read from the pipe counts as failure.
  if (pid < 0 || ::read(fds[0], &growth, sizeof growth) != sizeof growth) growth = -1;
  ::close(fds[0]);
  int status = 0;
  // Reaps the child so no zombie is left behind.
  if (pid > 0) ::waitpid(pid, &status, 0);
  return growth;
}

// Fixes the record CRC of the item or group whose tag is at off after its record was patched.
void ResealRecord(std::vector<uint8_t>& b, int64_t off, int recSize) {
  // Matches the layout above, where the record CRC sits at 4 and covers recSize bytes from 8.
  uint32_t crc = CrcOfBuffer(b.data() + off + 8, recSize);
  std::memcpy(b.data() + off + 4, &crc, 4);
}

}  // namespace

// Item records that declare 65535 entries with no table behind them (a ~100 KB file): the scan
// must not allocate the declared tables.
TEST(ContainerBombs, DeclaredEntryTablesAreNotAllocated) {
  TMemoryStream m;
  {
    TXQStream q;
    ASSERT_TRUE(q.OpenStream(xomCreate | xomWrite, &m));
    ASSERT_TRUE(q.AddGroupByName("G"));
    for (int i = 0; i < 2000; ++i) {
      // Each item declares 0 entries, so no tables are written at all.
      ASSERT_TRUE(q.BeginItemInGroup("G", 4, nullptr, 0));
      ASSERT_TRUE(q.EndItem(nullptr));
    }
    for (auto& it : q.Groups()[0]->Items) {
      // These two bytes of the item record are set to 0xFF, the 65535 entries the comment above
      // describes, and the record is resealed so only the missing tables are wrong.
      m.Bytes()[it->Offset + 8 + 18] = 0xFF;
      m.Bytes()[it->Offset + 8 + 19] = 0xFF;
      ResealRecord(m.Bytes(), it->Offset, kXItemRecSize);
    }
  }
  ASSERT_LT(m.GetSize(), 110 * 1024);
  long growth = PeakGrowthMiB([&] {
    TXQStream q;
    if (!q.OpenStream(xomRead, &m) || q.Groups().size() != 1 || q.Groups()[0]->Items.size() != 2000) return false;
    for (auto& it : q.Groups()[0]->Items) {
      // Each forged item must be listed but not loaded, with no entries, and a read of it must
      // fail with 41.
      if (it->Loaded || it->EntryCount() != 0) return false;
      TXStringStream out;
      if (q.ReadEntry(it.get(), 0, nullptr, out) || XErrorCode() != 41) return false;
    }
    return true;
  });
  std::printf("entry-table bomb (%lld bytes): peak resident growth %ld MiB\n", static_cast<long long>(m.GetSize()),
              growth);
  EXPECT_GE(growth, 0);
  // The 64 MiB bound is far below what 2000 tables of 65535 rows would need.
  EXPECT_LT(growth, 64);
}

// Groups and entries that each inflate to 16 MiB of zeros from a few KB: the scan inflates no
// payload, and all reads of one open container together stay within its inflation budget.
TEST(ContainerBombs, InflationIsLazyAndBoundedPerContainer) {
  const std::string zeros(16 << 20, '\0');
  const std::string packed = ZCompress(zeros);
  TXStringStream payload(zeros);
  TMemoryStream m;
  {
    TXQStream q;
    ASSERT_TRUE(q.OpenStream(xomCreate | xomWrite, &m));
    for (int i = 0; i < 12; ++i) {
      // Each group carries the 16 MiB zero payload as well, so every group and every entry
      // inflates to 16 MiB.
      ASSERT_TRUE(q.AddGroup(q.Groups().NextID(), "G" + std::to_string(i), nullptr, &payload));
      ASSERT_TRUE(q.BeginItemInGroup("G" + std::to_string(i), 4, nullptr, 1));
      ASSERT_TRUE(q.WriteEntry(-1, payload, nullptr));
      ASSERT_TRUE(q.EndItem(nullptr));
    }
  }
  // Both payloads of all 12 groups stay packed, plus a little room for records.
  ASSERT_LT(m.GetSize(), 12 * 2 * static_cast<int64_t>(packed.size()) + 4096);

  long scan = PeakGrowthMiB([&] {
    TXQStream q;
    // Opening must inflate no payload at all, which Inflated() confirms.
    return q.OpenStream(xomRead, &m) && q.Groups().size() == 12 && q.Inflated() == 0;
  });
  EXPECT_GE(scan, 0);
  EXPECT_LT(scan, 8);

  // Everything read is kept alive, as a careless caller would: the budget still holds.
  long all = PeakGrowthMiB([&] {
    TXQStream q;
    if (!q.OpenStream(xomRead, &m)) return false;
    std::vector<std::unique_ptr<TXStringStream>> kept;
    int full = 0;
    for (auto& g : q.Groups()) {
      // 24 reads are attempted and all their outputs are kept; only the first may complete, and
      // the running total must stay within InflateFloor.
      if (g->ReadPayload(q)) ++full;
      for (auto& it : g->Items) {
        kept.push_back(std::make_unique<TXStringStream>());
        if (q.ReadEntry(it.get(), 0, nullptr, *kept.back())) ++full;
      }
    }
    // The first 16 MiB read is whole; nothing past the budget is.
    return full == 1 && q.Inflated() <= q.InflateFloor;
  });
  std::printf("inflation bomb (%lld bytes): scan growth %ld MiB, reading everything %ld MiB\n",
              static_cast<long long>(m.GetSize()), scan, all);
  EXPECT_GE(all, 0);
  EXPECT_LT(all, 64);

  // A container of ordinary size reads back whole.
  TXQStream q;
  ASSERT_TRUE(q.OpenStream(xomRead, &m));
  TXStringStream out;
  ASSERT_TRUE(q.ReadEntry(q.Groups()[3]->Items[0].get(), 0, nullptr, out));
  EXPECT_EQ(out.GetSize(), int64_t(zeros.size()));
}
