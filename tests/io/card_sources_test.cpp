/*
 * Tests the layer a card is read from: the XML-like information trailer that ends a saved image,
 * boot-sector decoding, image files opened through TXFileDiskIO, raw volumes or devices opened
 * through TXDiskIO, volume information of folders, name and folder helpers, and read-only
 * descriptors granted for a device. Volumes are built with truncate and mkfs.fat when installed,
 * and loop-device cases also need root and losetup, otherwise they skip. Fault cases install a
 * FaultyReader through ReaderScope so that card reads pass through an injectable reader, and error
 * checks read the recorded code through XErrorCode and XErrorData.
 */
#include "io/card_sources.h"

#include <gtest/gtest.h>
#include <fcntl.h>

#include <random>

#include "io_fixture.h"

using namespace XCore;
using namespace iotest;

namespace {

// True when the shell finds mkfs.fat on PATH or as an executable in /usr/sbin, a folder that may
// be missing from PATH; std::system gives 0 only when the command list succeeds.
bool HaveMkfsFat() { return std::system("command -v mkfs.fat >/dev/null 2>&1 || test -x /usr/sbin/mkfs.fat") == 0; }

// A FAT volume made by mkfs.fat in a file of sizeMiB MiB.
std::string MakeVolume(const TempDir& dir, const std::string& name, int sizeMiB, const std::string& mkfsArgs) {
  const std::string path = dir / name;
  // truncate makes a file of sizeMiB MiB first, then mkfs.fat formats it in place; PATH is
  // extended with /usr/sbin for the same reason as in HaveMkfsFat, and mkfs output is silenced.
  const std::string cmd = "truncate -s " + std::to_string(sizeMiB) + "M '" + path + "' && PATH=$PATH:/usr/sbin mkfs.fat " +
                          mkfsArgs + " '" + path + "' >/dev/null";
  // A failing command counts as a test failure, but the path is still returned, so the caller goes
  // on with whatever file exists.
  EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
  return path;
}

// Reads the whole stream into a string from offset 0, whatever the current position; the buffer is
// sized from GetSize first, so an empty stream gives an empty string.
std::string Slurp(XPlatform::TStream& s) {
  std::string out(static_cast<size_t>(s.GetSize()), '\0');
  s.Seek(0, TSeekOrigin::soBeginning);
  s.ReadBuffer(out.data(), static_cast<int64_t>(out.size()));
  return out;
}

}  // namespace

// ---- the information trailer -----------------------------------------------------------------

TEST(DiskTrailer, IsWrittenExactlyAndReadBack) {
  TXDiskInfoRecord info;
  info.VolumeSerial = 3735928559u;
  info.MaxComponentLength = 255;
  // Every character XML escapes appears in the name: < > & ' and " must each come out as its
  // entity and read back as itself.
  info.VolumeName = "A<b>&'\"c";
  info.FileSystemName = "FAT32";
  info.BytesPerSector = 512;
  info.ClusterSize = 4096;
  info.TotalClusters = 10000;
  info.FreeClusters = 2500;
  // The expected text has no tag for the flags, so they are not written and read back as 0 below.
  info.FileSystemFlags = 7;
  const std::string text = XDiskInfoTrailer(info);
  // The exact text: CRLF after the opening tag and before the closing one, the tags in a fixed
  // order, and every value in decimal.
  EXPECT_EQ(text,
            "<xml>\r\n<volume_serial>3735928559</volume_serial><volume_max_length>255</volume_max_length>"
            "<volume_name>A&lt;b&gt;&amp;&apos;&quot;c</volume_name><file_system>FAT32</file_system>"
            "<sector_size>512</sector_size><cluster_size>4096</cluster_size><total_clusters>10000</total_clusters>"
            "<free_clusters>2500</free_clusters>\r\n</xml>");
  TXDiskInfoRecord back;
  XParseDiskInfoTrailer(text, back);
  EXPECT_EQ(back.VolumeName, info.VolumeName);
  EXPECT_EQ(back.VolumeSerial, info.VolumeSerial);
  // Derived on reading: SectorsPerCluster = 4096 / 512 = 8, TotalBytes = 10000 * 4096 =
  // 40,960,000, FreeBytes = 2500 * 4096 = 10,240,000.
  EXPECT_EQ(back.SectorsPerCluster, 8u);
  EXPECT_EQ(back.TotalBytes, 10000 * 4096);
  EXPECT_EQ(back.FreeBytes, 2500 * 4096);
  EXPECT_EQ(back.FileSystemFlags, 0u);
}

TEST(DiskTrailer, BadValuesReadAsZero) {
  struct Case { std::string text; uint32_t sector; int64_t clusters; int64_t totalBytes; };
  // Each case gives the BytesPerSector, TotalClusters and TotalBytes left after parsing: a value
  // with trailing junk reads as 0 while the other tags still parse; 4294967296 is one past
  // uint32_t's range; a negative cluster count is kept, giving 512 * -3 = -1536 bytes; INT64_MAX
  // clusters with no sector size keep the count but the total stays 0; a closing tag before its
  // opening one and an empty value both read as 0.
  const Case cases[] = {
      {"<sector_size>12x</sector_size><total_clusters>5</total_clusters>", 0, 5, 0},
      {"<sector_size>4294967296</sector_size>", 0, 0, 0},                                 // does not fit
      {"<sector_size>512</sector_size><cluster_size>512</cluster_size><total_clusters>-3</total_clusters>", 512, -3, -1536},
      {"<cluster_size>65536</cluster_size><total_clusters>9223372036854775807</total_clusters>", 0, INT64_MAX, 0},
      {"</sector_size>512<sector_size>", 0, 0, 0},                                        // tags out of order
      {"<sector_size></sector_size>", 0, 0, 0},
  };
  for (const Case& c : cases) {
    TXDiskInfoRecord r;
    XParseDiskInfoTrailer(c.text, r);
    EXPECT_EQ(r.BytesPerSector, c.sector) << c.text;
    EXPECT_EQ(r.TotalClusters, c.clusters) << c.text;
    EXPECT_EQ(r.TotalBytes, c.totalBytes) << c.text;
  }
  // Entities are decoded once: &amp;lt; becomes &lt; and not <, while an unknown entity or one
  // without its semicolon stays as written.
  EXPECT_EQ(XUnescapeTrailerText("&amp;lt; &bogus; &quot"), "&lt; &bogus; &quot");
}

TEST(BootSector, AnyBytesDecodeSafely) {
  // A fixed seed, so every run decodes the same 20,000 sectors.
  std::mt19937 rng(5);
  uint8_t sector[512];
  int decoded = 0;
  for (int round = 0; round < 20000; ++round) {
    for (uint8_t& b : sector) b = static_cast<uint8_t>(rng());
    // Half the rounds look like a plausible parameter block, so the arithmetic gets exercised.
    if (round % 2) {
      // Offsets 11 and 12 are bytes per sector, little-endian: low byte 0 and high byte 2<<k give
      // 512, 1024, 2048 or 4096; offset 13 is sectors per cluster, a power of two from 1 to 128.
      sector[11] = 0, sector[12] = static_cast<uint8_t>(2 << (rng() % 4));
      sector[13] = static_cast<uint8_t>(1 << (rng() % 8));
    }
    // Every seventh round writes a file-system name at offset 3: NTFS when round is an odd
    // multiple of 7, EXFAT when it is a multiple of 14.
    if (round % 7 == 0) memcpy(sector + 3, round % 14 ? "NTFS    " : "EXFAT   ", 8);
    TXDiskInfoRecord info;
    // Whatever decodes, however random the bytes, must give a nonnegative size and a cluster size
    // equal to sector size times sectors per cluster.
    if (XReadBootSectorInfo(sector, info)) {
      ++decoded;
      EXPECT_GE(info.TotalBytes, 0);
      EXPECT_EQ(info.ClusterSize, info.BytesPerSector * info.SectorsPerCluster);
    }
  }
  // At least 100 rounds must decode, so the checks inside the loop are actually exercised.
  EXPECT_GT(decoded, 100);
}

// ---- image sources ---------------------------------------------------------------------------

TEST(FileDiskIO, AnImageWithoutTrailerHasOnlyItsSize) {
  TempDir dir;
  const std::string name = PatternFile(dir, "plain.img", 100000);
  const FileStamp before = FileStamp::Of(name);
  TXFileDiskIO io;
  ASSERT_TRUE(io.Open(name, ioRead));
  TXDiskInfoRecord expected;
  // Without a trailer, both sizes are the file length and every other field keeps its default.
  expected.TotalBytes = expected.DiskSize = 100000;
  EXPECT_EQ(io.DiskInfo, expected);
  TXCustomBufStream* stream = io.GetStream();
  ASSERT_NE(stream, nullptr);
  EXPECT_EQ(stream->BufferSize(), kCardBufferSize);
  EXPECT_EQ(Slurp(*stream), std::string(reinterpret_cast<const char*>(before.Bytes.data()), before.Bytes.size()));
  // Reopening an image keeps the very same stream object.
  EXPECT_TRUE(io.Reopen());
  EXPECT_EQ(io.GetStream(), stream) << "an image stays as it is";
  io.Close();
  EXPECT_EQ(io.GetStream(), nullptr);
  EXPECT_TRUE(FileStamp::Of(name) == before) << "reading an image changes nothing";
}

TEST(FileDiskIO, OpenFailuresKeepTheFirstCode) {
  TempDir dir;
  ReaderScope scope({});
  TXFileDiskIO io;
  EXPECT_FALSE(io.Open(dir / "missing.img", ioRead));
  EXPECT_EQ(XErrorCode(), errFileNotFound);
  EXPECT_EQ(io.GetStream(), nullptr);
  // A second failure while a code is recorded leaves errFileNotFound in place; only after
  // XClearError does the folder's own failure show, as errOS carrying EISDIR.
  EXPECT_FALSE(io.Open(dir.Path.string(), ioRead));  // a folder
  EXPECT_EQ(XErrorCode(), errFileNotFound) << "the first error wins";
  XClearError();
  EXPECT_FALSE(io.Open(dir.Path.string(), ioRead));
  EXPECT_EQ(XErrorCode(), errOS);
  EXPECT_EQ(XErrorData()->Value, EISDIR);
  // With no image open, copying and saving both fail.
  EXPECT_FALSE(io.CopyTo(*std::make_unique<XPlatform::TMemoryStream>()));
  EXPECT_FALSE(io.SaveToFile(dir / "x.img"));

  const std::string image = PatternFile(dir, "card.img", 1000);
  const FileStamp before = FileStamp::Of(image);
  XClearError();
  // Write access is refused with errFileAccessDenied, and the stamp check below shows the file is
  // untouched.
  EXPECT_FALSE(io.Open(image, ioRead | ioWrite)) << "an image is never opened for writing";
  EXPECT_EQ(XErrorCode(), errFileAccessDenied);
  EXPECT_TRUE(FileStamp::Of(image) == before);
}

TEST(FileDiskIO, ASmallImageIsSearchedFromItsStart) {
  TempDir dir;
  const std::string name = dir / "small.img";
  TXDiskInfoRecord info;
  info.VolumeName = "SMALL";
  info.BytesPerSector = 512;
  info.ClusterSize = 1024;
  info.TotalClusters = 7;
  const std::string trailer = XDiskInfoTrailer(info);
  // Ten filler bytes and then the trailer, so the trailer begins almost at the file's start.
  std::vector<uint8_t> bytes(10, 0x55);
  bytes.insert(bytes.end(), trailer.begin(), trailer.end());
  WriteFile(name, bytes);
  TXFileDiskIO io;
  ASSERT_TRUE(io.Open(name, ioRead));
  EXPECT_EQ(io.DiskInfo.VolumeName, "SMALL");
  // TotalBytes comes from the trailer, 7 * 1024 = 7168, while DiskSize is the file's full length.
  EXPECT_EQ(io.DiskInfo.TotalBytes, 7 * 1024);
  EXPECT_EQ(io.DiskInfo.DiskSize, static_cast<int64_t>(bytes.size())) << "the trailer counts in the size";
}

// The bytes "<xml>" inside a card's data are no trailer: only a whole trailer that ends the file
// counts, and a real one is found after such bytes.
TEST(FileDiskIO, ATrailerIsTakenOnlyWhole) {
  TempDir dir;
  TXDiskInfoRecord info;
  info.VolumeName = "CARD";
  info.BytesPerSector = 512;
  info.ClusterSize = 4096;
  info.TotalClusters = 9;
  const std::string trailer = XDiskInfoTrailer(info);
  // Each tail is appended to the same card data; taken says whether its trailer must be read.
  struct Case {
    const char* what;
    std::string tail;
    bool taken;
  } cases[] = {
      {"a stray tag in the data", "<xml> holiday notes", false},
      {"a trailer with bytes after it", trailer + "xx", false},
      {"a trailer cut short", trailer.substr(0, trailer.size() - 3), false},
      {"a stray tag, then a trailer", "<xml>junk" + trailer, true},
      {"a trailer", trailer, true},
  };
  for (const Case& c : cases) {
    const std::string name = dir / "card.img";
    // 60,000 pattern bytes stand for the card's data before each tail.
    std::vector<uint8_t> bytes = PatternBytes(60000);
    bytes.insert(bytes.end(), c.tail.begin(), c.tail.end());
    WriteFile(name, bytes);
    TXFileDiskIO io;
    ASSERT_TRUE(io.Open(name, ioRead)) << c.what;
    EXPECT_EQ(io.DiskInfo.VolumeName, c.taken ? "CARD" : "") << c.what;
    // When the tail is taken, TotalBytes is 9 * 4096 = 36,864; otherwise it falls back to the
    // file's length, and VolumeName stays empty.
    EXPECT_EQ(io.DiskInfo.TotalBytes, c.taken ? 9 * 4096 : int64_t(bytes.size())) << c.what;
    EXPECT_EQ(io.DiskInfo.DiskSize, int64_t(bytes.size())) << c.what;
  }
}

// ---- device sources (a raw volume file stands in for the device) ------------------------------

TEST(DiskIO, ReadsTheVolumeAndSavesACardImageWithItsTrailer) {
  TempDir dir;
  if (!HaveMkfsFat()) GTEST_SKIP() << "mkfs.fat is not installed";
  // A 40 MiB FAT32 volume whose label holds & and ', so the saved trailer must escape them, with a
  // fixed serial to check.
  const std::string volume = MakeVolume(dir, "card.raw", 40, "-F 32 -n \"CARD&'X\" -i 1234ABCD");
  const FileStamp before = FileStamp::Of(volume);
  TXDiskIO io;
  ASSERT_TRUE(io.Open(volume, ioRead)) << XErrorCode();
  EXPECT_EQ(io.DiskInfo.FileSystemName, "FAT32");
  EXPECT_EQ(io.DiskInfo.VolumeName, "CARD&'X");
  EXPECT_EQ(io.DiskInfo.VolumeSerial, 0x1234ABCDu);
  EXPECT_EQ(io.DiskInfo.BytesPerSector, 512u);
  EXPECT_GT(io.DiskInfo.ClusterSize, 0u);
  EXPECT_GT(io.DiskInfo.FreeClusters, 0) << "from the FAT32 information sector";
  // 40 << 20 = 41,943,040 bytes, the raw file's length.
  EXPECT_EQ(io.DiskInfo.DiskSize, 40 << 20);
  EXPECT_EQ(io.GetStream()->GetSize(), 40 << 20);

  const std::string image = dir / "saved.img";
  ASSERT_TRUE(io.SaveToFile(image));
  // Saving onto the path being read is refused.
  EXPECT_FALSE(io.SaveToFile(volume)) << "never over the card being read";
  io.Close();
  EXPECT_TRUE(FileStamp::Of(volume) == before);

  TXFileDiskIO file;
  ASSERT_TRUE(file.Open(image, ioRead));
  // The image read back must match what the volume gave, except that RootPath and FileSystemFlags
  // are not in the trailer, FreeBytes is recomputed from the clusters, and DiskSize is the saved
  // file's length.
  TXDiskInfoRecord expected = io.DiskInfo;
  expected.RootPath.clear();
  expected.FileSystemFlags = 0;
  expected.FreeBytes = expected.FreeClusters * expected.ClusterSize;
  expected.DiskSize = static_cast<int64_t>(FileStamp::Of(image).Bytes.size());
  EXPECT_EQ(file.DiskInfo, expected);
  const std::vector<uint8_t> saved = FileStamp::Of(image).Bytes;
  // The saved image begins with the volume's exact bytes; the trailer follows them.
  EXPECT_TRUE(std::equal(before.Bytes.begin(), before.Bytes.end(), saved.begin()));
}

TEST(DiskIO, ReadsFat16GeometryAndOpensOnlyForReading) {
  TempDir dir;
  if (!HaveMkfsFat()) GTEST_SKIP() << "mkfs.fat is not installed";
  const std::string volume = MakeVolume(dir, "card16.raw", 20, "-F 16 -n MYCARD -i 0BADF00D");
  ReaderScope scope({});
  TXDiskIO io;
  // A device source refuses write access with errDriveAccessDenied, a drive code, where an image
  // gives errFileAccessDenied.
  EXPECT_FALSE(io.Open(volume, ioRead | ioWrite)) << "write access is refused";
  EXPECT_EQ(XErrorCode(), errDriveAccessDenied);
  // A trailing slash on the volume's path is still accepted.
  ASSERT_TRUE(io.Open(volume + "/", ioRead));
  // A FAT16 volume reports its file system name as FAT.
  EXPECT_EQ(io.DiskInfo.FileSystemName, "FAT");
  EXPECT_EQ(io.DiskInfo.VolumeName, "MYCARD");
  EXPECT_EQ(io.DiskInfo.VolumeSerial, 0x0BADF00Du);
  EXPECT_EQ(io.DiskInfo.TotalBytes, io.DiskInfo.TotalClusters * io.DiskInfo.ClusterSize);
  // The stream answers 0 bytes to a write instead of writing.
  EXPECT_EQ(io.GetStream()->Write("x", 1), 0);
  EXPECT_TRUE(io.Reopen());
}

TEST(DiskIO, ReadsALoopDevice) {
  TempDir dir;
  if (::geteuid() != 0 || !HaveMkfsFat() || std::system("command -v losetup >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "needs root, mkfs.fat and losetup";
  const std::string volume = MakeVolume(dir, "loop.raw", 40, "-F 32 -n LOOPCARD -i 00C0FFEE");
  const std::string listed = dir / "device";
  // -r attaches read-only and --show prints the chosen device, captured in a file and read back.
  if (std::system(("losetup -f --show -r '" + volume + "' > '" + listed + "' 2>/dev/null").c_str()) != 0)
    GTEST_SKIP() << "no loop device could be attached";
  std::string device;
  std::ifstream(listed) >> device;
  struct Detach {
    std::string device;
    // The destructor runs losetup -d on every exit from the test past this point, failed
    // assertions included.
    ~Detach() { (void)std::system(("losetup -d " + device).c_str()); }
  } detach{device};
  const FileStamp before = FileStamp::Of(volume);
  TXDiskIO io;
  ASSERT_TRUE(io.Open(device, ioRead)) << device << " " << XErrorCode();
  // The size comes from the block device, equal to the 40 MiB backing file.
  EXPECT_EQ(io.DiskInfo.DiskSize, 40 << 20) << "the block-device size";
  EXPECT_EQ(io.GetStream()->GetSize(), 40 << 20);
  EXPECT_EQ(io.DiskInfo.FileSystemName, "FAT32");
  EXPECT_EQ(io.DiskInfo.VolumeName, "LOOPCARD");
  EXPECT_EQ(io.DiskInfo.VolumeSerial, 0x00C0FFEEu);
  // RootPath is the device itself while nothing mounts it.
  EXPECT_EQ(io.DiskInfo.RootPath, device) << "not mounted";
  std::vector<uint8_t> head(512);
  EXPECT_TRUE(ReadAt(*io.GetStream(), head.data(), 512, 0));
  // The first 512 bytes through the device match the backing file's.
  EXPECT_TRUE(std::equal(head.begin(), head.end(), before.Bytes.begin()));
  EXPECT_FALSE(io.Open(device, ioRead | ioWrite));
  EXPECT_EQ(XErrorCode(), errDriveAccessDenied);
  io.Close();
  EXPECT_TRUE(FileStamp::Of(volume) == before);
}

TEST(DiskIO, OpenFailuresGiveTheDriveCodes) {
  ReaderScope scope({});
  struct Case { std::string path; uint32_t code; };
  const Case cases[] = {
      {"/dev/qu-no-such-card", errDriveAbsent},
      {"/tmp", errOS},          // a folder is no volume
      {"/dev/null", errOS},     // nor is a character device
  };
  for (const Case& c : cases) {
    // A code set beforehand must be replaced by the drive code, unlike an image open, which keeps
    // the first code.
    XSetError(errReadFailed);  // drive codes replace an earlier code
    TXDiskIO io;
    EXPECT_FALSE(io.Open(c.path, ioRead)) << c.path;
    EXPECT_EQ(XErrorCode(), c.code) << c.path;
    EXPECT_EQ(io.GetStream(), nullptr);
  }
}

// A FIFO named as a card (device or image) is refused at once instead of waiting for a writer.
TEST(DiskIO, AFifoIsRefusedWithoutWaiting) {
  ReaderScope scope({});
  TempDir dir;
  const std::string fifo = dir / "card.fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // Once through TXDiskIO and once through TXFileDiskIO.
  for (bool asDevice : {true, false}) {
    std::atomic<bool> done{false};
    bool opened = true;
    // The open runs on its own thread so that a blocked open can be noticed: opening a FIFO for
    // reading waits for a writer.
    std::thread opener([&] {
      if (asDevice) {
        TXDiskIO io;
        opened = io.Open(fifo, ioRead);
      } else {
        TXFileDiskIO io;
        opened = io.Open(fifo, ioRead);
      }
      done = true;
    });
    // Should the open block, a writer frees it so that the test ends (and fails).
    for (int i = 0; i < 500 && !done; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // Up to 500 waits of 10 ms, about five seconds, before the open is judged blocked.
    const bool blocked = !done;
    if (blocked) {
      // Opening the write end releases a blocked reader, so join returns and the failure is
      // reported instead of hanging the test.
      int w = ::open(fifo.c_str(), O_WRONLY);
      opener.join();
      if (w >= 0) ::close(w);
    } else {
      opener.join();
    }
    EXPECT_FALSE(blocked) << (asDevice ? "device" : "image");
    EXPECT_FALSE(opened) << (asDevice ? "device" : "image");
    EXPECT_NE(XErrorCode(), 0u);
  }
}

TEST(DiskIO, ReadFaultsReadAsZerosAndAVanishedCardGivesCode11) {
  TempDir dir;
  // Three buffer windows of pattern bytes, with no file system in them.
  const std::string volume = PatternFile(dir, "card.raw", 3 * kCardBufferSize);
  const FileStamp before = FileStamp::Of(volume);
  FaultyReader fr;
  ReaderScope scope(fr.Reader());
  TXDiskIO io;
  ASSERT_TRUE(io.Open(volume, ioRead));
  EXPECT_EQ(io.DiskInfo.DiskSize, 3 * kCardBufferSize);
  // The open succeeds even though no file system is recognized; the name stays empty.
  EXPECT_EQ(io.DiskInfo.FileSystemName, "");
  TXCustomBufStream& s = *io.GetStream();

  // The injected EIO lies in the second window; a guarded read there answers true with zeros and
  // records errReadFailed.
  fr.S->EioAt = kCardBufferSize + 100;
  std::vector<uint8_t> buf(64);
  EXPECT_TRUE(ReadAt(s, buf.data(), 64, kCardBufferSize + 1000));
  EXPECT_EQ(buf, std::vector<uint8_t>(64, 0));
  EXPECT_EQ(XErrorCode(), errReadFailed);
  // Reading the same window again makes no new reader call: the failed window is kept as zeros.
  const int calls = fr.S->Calls;
  EXPECT_TRUE(ReadAt(s, buf.data(), 64, kCardBufferSize));
  EXPECT_EQ(fr.S->Calls, calls);

  // From here every reader call reports ENODEV; an unguarded Read raises errDriveAbsent with
  // ENODEV as the error's value.
  fr.S->VanishAfter = fr.S->Calls;  // every later read: ENODEV
  try {
    s.Seek(2 * kCardBufferSize, TSeekOrigin::soBeginning);
    s.Read(buf.data(), 64);
    FAIL() << "a vanished card raises";
  } catch (const EXError& e) {
    EXPECT_EQ(e.Code, errDriveAbsent);
    EXPECT_EQ(XErrorData()->Value, ENODEV);
  }
  // A copy that runs into the vanished card keeps the bytes read before and says so.
  fr.S->VanishAfter = fr.S->Calls + 1;
  // Two windows plus 10 bytes are copied while only one more reader call succeeds: out gets the
  // first window's kCardBufferSize pattern bytes, CopyTo answers false, and errDriveAbsent is
  // recorded.
  TXBlocks blocks;
  blocks.Add(0, 2 * kCardBufferSize + 10);
  XPlatform::TMemoryStream out;
  EXPECT_FALSE(blocks.CopyTo(s, out));
  ASSERT_EQ(out.GetSize(), kCardBufferSize);
  EXPECT_EQ(out.Bytes(), PatternBytes(kCardBufferSize));
  EXPECT_EQ(XErrorCode(), errDriveAbsent);
  io.Close();
  EXPECT_TRUE(FileStamp::Of(volume) == before);
}

// A pulled card: the kernel sets the device's size to 0, and reads fail with EIO or come back
// short. That is code 11, not a bad sector read as zeros. Shown on a card whose file is cut, and
// on a loop device whose backing file is cut and re-read (losetup -c).
TEST(DiskIO, APulledCardIsCode11NotZeros) {
  TempDir dir;
  ReaderScope scope({});
  // Four windows, so the reads after cutting lie past the one window read before.
  const int64_t size = 4 * kCardBufferSize;
  struct Case {
    const char* how;
    bool loop;
  } cases[] = {{"image file", false}, {"loop device", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.how);
    const std::string volume = PatternFile(dir, std::string(c.how) + ".raw", size);
    std::string device = volume;
    struct Detach {
      std::string device;
      ~Detach() {
        if (!device.empty()) (void)std::system(("losetup -d " + device + " 2>/dev/null").c_str());
      }
    } detach;
    if (c.loop) {
      const std::string listed = dir / "device";
      // Without root or a free loop device only this case is skipped, with a message in gtest's
      // own style, and the image case still runs.
      if (::geteuid() != 0 || std::system(("losetup -f --show -r '" + volume + "' > '" + listed + "' 2>/dev/null").c_str()) != 0) {
        std::cerr << "[  SKIPPED ] the loop-device case needs root and a free loop device\n";
        continue;
      }
      std::ifstream(listed) >> device;
      detach.device = device;
    }
    TXDiskIO io;
    ASSERT_TRUE(io.Open(device, ioRead));
    TXCustomBufStream& s = *io.GetStream();
    std::vector<uint8_t> buf(64);
    ASSERT_TRUE(ReadAt(s, buf.data(), 64, 0));
    // Cutting the file to 0 stands for the pulled card; for the loop device, losetup -c makes the
    // kernel take the backing file's new size.
    ASSERT_EQ(::truncate(volume.c_str(), 0), 0);
    if (c.loop) {
      ASSERT_EQ(std::system(("losetup -c " + device).c_str()), 0);
    }
    // At a window start 64 bytes are read through the buffer; 5000 into the fourth window 64 KiB
    // are read directly, as the trailing note pairs them.
    for (int64_t at : {int64_t(2) * kCardBufferSize, int64_t(3) * kCardBufferSize + 5000}) {  // buffered, direct
      XClearError();
      std::vector<uint8_t> big(at % kCardBufferSize ? 64 * 1024 : 64);
      try {
        s.Seek(at, TSeekOrigin::soBeginning);
        s.Read(big.data(), int32_t(big.size()));
        ADD_FAILURE() << "a pulled card raises at " << at;
      } catch (const EXError& e) {
        // Either way the failure must raise errDriveAbsent, never give zeros.
        EXPECT_EQ(e.Code, errDriveAbsent) << at;
      }
    }
  }
}

TEST(DiskIO, ASlowReadIsReported) {
  TempDir dir;
  const std::string volume = PatternFile(dir, "card.raw", 2 * kCardBufferSize);
  FaultyReader fr;
  // The reader sleeps 1.5 s on the call for the second window.
  fr.S->SlowAt = kCardBufferSize;
  fr.S->SlowMs = 1500;
  ReaderScope scope(fr.Reader());
  TXDiskIO io;
  ASSERT_TRUE(io.Open(volume, ioRead));
  auto* disk = dynamic_cast<TXBufDiskStream*>(io.GetStream());
  ASSERT_NE(disk, nullptr);
  std::vector<int64_t> reported;
  // The callback gets the stream and the read's duration in ms; one slow call gives exactly one
  // report, at least 1400 to allow for timer slack.
  disk->OnSlowRead = [&reported](TXBufDiskStream*, int64_t ms) { reported.push_back(ms); };
  std::vector<uint8_t> buf(2 * kCardBufferSize);
  EXPECT_EQ(disk->Read(buf.data(), 2 * kCardBufferSize), 2 * kCardBufferSize);
  ASSERT_EQ(reported.size(), 1u);
  EXPECT_GE(reported[0], 1400);
  EXPECT_EQ(buf, PatternBytes(2 * kCardBufferSize));
}

TEST(DiskIO, AUserGivenSizeLimitsReading) {
  TempDir dir;
  const std::string volume = PatternFile(dir, "card.raw", 5000);
  TXDiskIO io;
  ASSERT_TRUE(io.Open(volume, ioRead));
  // After SetSize(100) only offsets 0 to 99 count as inside, though the file holds 5000 bytes.
  io.GetStream()->SetSize(100);
  EXPECT_TRUE(SeekInside(*io.GetStream(), 99));
  EXPECT_FALSE(SeekInside(*io.GetStream(), 100));
}

TEST(VolumeInformation, OfAFolderComesFromItsFileSystem) {
  TempDir dir;
  TXDiskInfoRecord info;
  ASSERT_TRUE(XGetVolumeInformation(dir.Path.string(), info));
  EXPECT_GT(info.ClusterSize, 0u);
  EXPECT_GT(info.TotalBytes, 0);
  EXPECT_GT(info.FreeBytes, 0);
  // RootPath is filled and ends with a slash.
  EXPECT_FALSE(info.RootPath.empty());
  EXPECT_EQ(info.RootPath.back(), '/');
  EXPECT_FALSE(XGetVolumeInformation(dir / "missing", info));
}

// ---- file and folder functions ---------------------------------------------------------------

TEST(FileFunctions, UniqueNamesAndFolders) {
  TempDir dir;
  WriteFile(dir / "a.jpg", {1});
  WriteFile(dir / "a1.jpg", {1});
  // Numbers are tried from 1 after the stem: a.jpg and a1.jpg exist, so a2.jpg; a stem ending in
  // digits just gets 1 appended, giving IMG_00011.JPG, and a name without extension takes the
  // number at its end.
  EXPECT_EQ(UniqueFileName(dir / "a.jpg"), dir / "a2.jpg");
  EXPECT_EQ(UniqueFileName(dir / "b.jpg"), dir / "b.jpg");
  WriteFile(dir / "IMG_0001.JPG", {1});
  EXPECT_EQ(UniqueFileName(dir / "IMG_0001.JPG"), dir / "IMG_00011.JPG");
  WriteFile(dir / "noext", {1});
  EXPECT_EQ(UniqueFileName(dir / "noext"), dir / "noext1");
  // A free name in missing folders is returned unchanged, and its folders are created.
  EXPECT_EQ(UniqueFileName(dir / "new/deeper/c.jpg"), dir / "new/deeper/c.jpg");
  EXPECT_TRUE(XFileOrFolderExists(dir / "new/deeper")) << "the folder part is created";

  // The folder returned is created; a trailing slash on the parent is accepted, and a file as
  // parent gives an empty string.
  EXPECT_EQ(XUniqueFolderName(dir.Path.string(), "new"), dir / "new1");
  EXPECT_TRUE(XFileOrFolderExists(dir / "new1"));
  EXPECT_EQ(XUniqueFolderName(dir.Path.string() + "/", "fresh"), dir / "fresh");
  EXPECT_EQ(XUniqueFolderName(dir / "a.jpg", "x"), "") << "a file is no parent";

  EXPECT_TRUE(XForceFolder(dir / "p/q/r/"));
  // A path through a file cannot be forced, nor can an empty one.
  EXPECT_FALSE(XForceFolder(dir / "a.jpg/sub"));
  EXPECT_FALSE(XForceFolder(""));
  // dir/w does not exist beforehand and still answers true, with no tmp.tmp left behind; a file
  // path answers false.
  EXPECT_TRUE(XFolderWritable(dir / "w"));
  EXPECT_FALSE(XFileOrFolderExists(dir / "w/tmp.tmp")) << "the probe is removed";
  EXPECT_FALSE(XFolderWritable(dir / "a.jpg"));

  // The filter item is the label with the patterns in parentheses, a bar, then the patterns again.
  EXPECT_EQ(XFilterItem("Pictures", "*.jpg;*.png"), "Pictures (*.jpg;*.png)|*.jpg;*.png");
  // Names compare without regard to case, also beyond ASCII, but the extensions must match.
  EXPECT_TRUE(XSameFileName("Über.JPG", "über.jpg"));
  EXPECT_FALSE(XSameFileName("a.jpg", "a.jpeg"));
}

TEST(FileFunctions, NoTargetFileOverAnOpenCardOrADevice) {
  TempDir dir;
  const std::string card = PatternFile(dir, "card.img", 4096);
  const FileStamp before = FileStamp::Of(card);
  {
    TXFileDiskIO io;
    ASSERT_TRUE(io.Open(card, ioRead));
    // While the image is open it counts as an open card.
    EXPECT_TRUE(XIsOpenCard(card));
    TXBlocks blocks;
    blocks.Add(0, 100);
    // Saving blocks onto the open card's own path is refused.
    EXPECT_FALSE(blocks.SaveToFile(*io.GetStream(), card));
    // A device as target raises EFCreateError.
    EXPECT_THROW(XCreateTargetFile("/dev/null"), XPlatform::EFCreateError);
  }
  EXPECT_FALSE(XIsOpenCard(card));
  EXPECT_TRUE(FileStamp::Of(card) == before);
}

TEST(GrantedDescriptors, OnlyReadOnlyOnesOfTheNamedFileAreKeptAndLent) {
  char name[] = "/tmp/qu_grant_XXXXXX";
  const int fd = ::mkstemp(name);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::write(fd, "card", 4), 4);
  ::close(fd);
  char other[] = "/tmp/qu_grant_other_XXXXXX";
  ::close(::mkstemp(other));
  const std::string device = name;
  // A descriptor open for writing is refused (and closed): nothing could write the card through it.
  EXPECT_FALSE(XCore::XGrantDeviceDescriptor(device, ::open(name, O_RDWR)));
  // Nothing is granted yet, so duplication gives -1.
  EXPECT_EQ(XCore::XDuplicateGrantedDescriptor(device), -1);
  // So is one open on another file than the one asked for.
  EXPECT_FALSE(XCore::XGrantDeviceDescriptor(device, ::open(other, O_RDONLY)));
  // A device path that does not exist is refused even with a read-only descriptor on a real file.
  EXPECT_FALSE(XCore::XGrantDeviceDescriptor("/dev/qu-no-such-device", ::open(name, O_RDONLY)));
  EXPECT_EQ(XCore::XDuplicateGrantedDescriptor(device), -1);
  ASSERT_TRUE(XCore::XGrantDeviceDescriptor(device, ::open(name, O_RDONLY)));
  const int dup = XCore::XDuplicateGrantedDescriptor(device);
  ASSERT_GE(dup, 0);
  char buf[4];
  // The duplicate reads the file, and a write through it fails since it is read-only.
  EXPECT_EQ(::pread(dup, buf, 4, 0), 4);
  EXPECT_EQ(::write(dup, "x", 1), -1);
  ::close(dup);
  // Granting -1 withdraws the grant and answers true.
  EXPECT_TRUE(XCore::XGrantDeviceDescriptor(device, -1));
  EXPECT_EQ(XCore::XDuplicateGrantedDescriptor(device), -1);
  // The card pulled and another put in under the same name: the old grant lends nothing.
  ASSERT_TRUE(XCore::XGrantDeviceDescriptor(device, ::open(name, O_RDONLY)));
  // Renaming another file over the name swaps the file behind it; duplication then gives -1, so
  // the grant holds for the file checked when granting, not just its name.
  ASSERT_EQ(::rename(other, name), 0);
  EXPECT_EQ(XCore::XDuplicateGrantedDescriptor(device), -1);
  ::unlink(name);
}
