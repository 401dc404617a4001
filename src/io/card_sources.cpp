/*
 * Collects what is known of a card's volume and opens cards only for reading. For a folder the
 * details come from statvfs. For a device or image they come from the boot sector, topped up by
 * the FAT32 information sector and, for a mounted device, by its mount. The same details travel
 * with a card image as a tagged text trailer appended after the copied bytes, which the image
 * source looks for in the file's last 32 KiB. A process-wide table of granted read-only
 * descriptors lets the disk stream use one opened elsewhere when its own open is refused.
 */
#include "io/card_sources.h"

#include <map>
#include <mutex>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include "core/error_records.h"
#include "io/card_mounts.h"
#include "io/file_system_detection.h"
#include "io/little_endian.h"

namespace XCore {

// ---- volume information ----------------------------------------------------------------------

namespace {

// The first mount of device dev: its mount point and file-system type.
bool FindMount(dev_t dev, std::string& mountPoint, std::string& fsType) {
  // Only the first mountinfo line with this device number counts; later mounts of the same device
  // are ignored.
  const std::string wanted = std::to_string(major(dev)) + ":" + std::to_string(minor(dev));
  for (const TXMount& m : XReadMounts()) {
    if (m.MajorMinor != wanted) continue;
    mountPoint = m.Point;
    fsType = m.Type;
    return true;
  }
  return false;
}

// The mount whose mount point is the longest leading part of folder (resolved).
bool FindMountOf(const std::string& folder, std::string& mountPoint, std::string& fsType) {
  char resolved[PATH_MAX];
  if (!::realpath(folder.c_str(), resolved)) return false;
  const std::string path = resolved;
  size_t best = 0;
  bool found = false;
  for (const TXMount& m : XReadMounts()) {
    // "/" needs its own case because "//" never prefixes a path. The added slash keeps /media/CARD
    // from covering /media/CARD2.
    const bool covers = m.Point == "/" || path == m.Point || path.compare(0, m.Point.size() + 1, m.Point + "/") == 0;
    // The longest point wins, so /media/CARD/DCIM picks /media/CARD over /. An equal length
    // replaces the earlier match, so among mounts stacked on one point the later line wins.
    if (!covers || m.Point.size() < best) continue;
    best = m.Point.size();
    mountPoint = m.Point;
    fsType = m.Type;
    found = true;
  }
  return found;
}

void FromStatvfs(const struct statvfs& vfs, TXDiskInfoRecord& info, bool geometry) {
  // The fragment size is the unit of f_blocks and f_bavail; f_bsize, then 512, are used when it is
  // zero.
  int64_t unit = vfs.f_frsize ? static_cast<int64_t>(vfs.f_frsize) : static_cast<int64_t>(vfs.f_bsize);
  if (unit <= 0) unit = 512;
  info.FreeBytes = static_cast<int64_t>(vfs.f_bavail) * unit;
  // Without geometry, sizes already taken from a boot sector survive and only the free counts
  // change. Geometry is also filled in when no cluster size is known yet.
  if (geometry || info.ClusterSize == 0) {
    info.BytesPerSector = info.BytesPerSector ? info.BytesPerSector : 512;
    info.ClusterSize = static_cast<uint32_t>(unit);
    info.SectorsPerCluster = info.ClusterSize / info.BytesPerSector;
    info.TotalClusters = static_cast<int64_t>(vfs.f_blocks);
    info.TotalBytes = info.TotalClusters * unit;
    info.MaxComponentLength = static_cast<uint32_t>(vfs.f_namemax);
  }
  // Free units are converted to the cluster size in use: 800 free 4096-byte units with 32768-byte
  // clusters give 100 clusters.
  if (info.ClusterSize) info.FreeClusters = static_cast<int64_t>(vfs.f_bfree) * unit / info.ClusterSize;
}

}  // namespace

bool XGetVolumeInformation(const std::string& path, TXDiskInfoRecord& info, int fd, const TXCardReader& reader) {
  info.Clear();
  try {
    struct stat st {};
    int own = -1;
    // Without a caller's descriptor, a folder is described by its file system, and anything else
    // is opened here.
    if (fd < 0) {
      if (::stat(path.c_str(), &st) != 0) return false;
      if (S_ISDIR(st.st_mode)) {
        struct statvfs vfs {};
        if (::statvfs(path.c_str(), &vfs) != 0) return false;
        std::string point, type;
        if (FindMountOf(path, point, type)) {
          info.RootPath = XIncludeTrailingDelimiter(point);
          info.FileSystemName = type;
        }
        FromStatvfs(vfs, info, true);
        info.DiskSize = info.TotalBytes;
        return true;
      }
      own = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
      if (own < 0) return false;
      fd = own;
    }
    // closer holds own, which stays -1 when the caller passed fd. Every return therefore closes
    // only a descriptor opened here, never the caller's.
    struct CloseOwn {
      int fd;
      ~CloseOwn() {
        if (fd >= 0) ::close(fd);
      }
    } closer{own};
    if (::fstat(fd, &st) != 0) return false;

    uint32_t deviceSector = 0;
    if (S_ISBLK(st.st_mode)) {
      uint64_t bytes = 0;
      // Device size and logical sector size come from the block layer; a regular file (an image)
      // is as large as its contents.
      if (::ioctl(fd, BLKGETSIZE64, &bytes) == 0) info.DiskSize = static_cast<int64_t>(bytes);
      int sector = 0;
      if (::ioctl(fd, BLKSSZGET, &sector) == 0 && sector > 0) deviceSector = static_cast<uint32_t>(sector);
    } else if (S_ISREG(st.st_mode)) {
      info.DiskSize = st.st_size;
    }

    const TXCardReader& read = reader ? reader : XCardReader();
    uint8_t sector[512];
    int err = 0;
    bool known = XReadFully(read, fd, sector, sizeof sector, 0, err) == 512 && XReadBootSectorInfo(sector, info);
    if (known && info.FileSystemName == "FAT32") {
      // The free count of the FAT32 information sector, when it is plausible.
      const int64_t at = static_cast<int64_t>(LE16(sector + 48)) * info.BytesPerSector;
      uint8_t fsinfo[512];
      // Offset 48 of a FAT32 boot sector gives the information sector's number, scaled by the
      // sector size; sector 1 with 512-byte sectors lies at 512. The boot-sector values stay when
      // that number is 0, the read is short, the fixed words at 0 and 484 differ, or the free
      // count exceeds TotalClusters.
      if (LE16(sector + 48) != 0 && XReadFully(read, fd, fsinfo, sizeof fsinfo, at, err) == 512 &&
          LE32(fsinfo) == 0x41615252 && LE32(fsinfo + 484) == 0x61417272 && LE32(fsinfo + 488) <= info.TotalClusters) {
        info.FreeClusters = LE32(fsinfo + 488);
        info.FreeBytes = info.FreeClusters * info.ClusterSize;
      }
    }
    // The device's own sector size fills BytesPerSector only when no boot sector was recognised.
    if (!known && deviceSector) info.BytesPerSector = deviceSector;

    std::string point, type;
    // A mounted device gains its root path, a file-system name when the boot sector gave none, and
    // free space from statvfs. It takes geometry from statvfs only when the boot sector was not
    // understood. A successful statvfs alone makes the result true.
    if (S_ISBLK(st.st_mode) && FindMount(st.st_rdev, point, type)) {
      info.RootPath = XIncludeTrailingDelimiter(point);
      if (info.FileSystemName.empty()) info.FileSystemName = type;
      struct statvfs vfs {};
      if (::statvfs(point.c_str(), &vfs) == 0) {
        FromStatvfs(vfs, info, !known);
        known = true;
      }
    } else {
      info.RootPath = path;
    }
    // False means neither the boot sector nor a mount told anything, but any sizes set above
    // remain in info.
    return known;
  } catch (const std::exception&) {
    return false;
  }
}

// ---- the information trailer -----------------------------------------------------------------

std::string XEscapeTrailerText(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '&': out += "&amp;"; break;
      case '\'': out += "&apos;"; break;
      case '"': out += "&quot;"; break;
      default: out += c;
    }
  }
  return out;
}

std::string XUnescapeTrailerText(const std::string& text) {
  static const struct {
    const char* entity;
    char c;
  } kEntities[] = {{"&lt;", '<'}, {"&gt;", '>'}, {"&amp;", '&'}, {"&apos;", '\''}, {"&quot;", '"'}};
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    bool replaced = false;
    // Only the five entities that XEscapeTrailerText writes are decoded; any other '&' is copied
    // as it stands.
    if (text[i] == '&') {
      for (const auto& e : kEntities) {
        const size_t n = std::strlen(e.entity);
        if (text.compare(i, n, e.entity) == 0) {
          out += e.c;
          i += n;
          replaced = true;
          break;
        }
      }
    }
    if (!replaced) out += text[i++];
  }
  return out;
}

namespace {

const char* const kTrailerNames[] = {"volume_serial", "volume_max_length", "volume_name", "file_system",
                                     "sector_size", "cluster_size", "total_clusters", "free_clusters"};

std::string Element(const char* name, const std::string& value) {
  return std::string("<") + name + ">" + value + "</" + name + ">";
}

// The text between the first opening and the first closing tag of name; empty when either is
// missing or they are out of order.
std::string ElementText(const std::string& text, const char* name) {
  const std::string open = std::string("<") + name + ">", close = std::string("</") + name + ">";
  const size_t a = text.find(open), b = text.find(close);
  // Both tags are searched from the start, so a closing tag before the opening one gives empty
  // text rather than a later pair.
  if (a == std::string::npos || b == std::string::npos || b < a + open.size()) return {};
  return XUnescapeTrailerText(text.substr(a + open.size(), b - a - open.size()));
}

// A decimal number, or 0 when the text is not one or does not fit.
int64_t Number(const std::string& s, int64_t min, int64_t max) {
  if (s.empty()) return 0;
  // One optional sign, then digits only: "+5" is 5, while "-" alone and "5k" are 0.
  size_t i = s[0] == '-' || s[0] == '+' ? 1 : 0;
  if (i == s.size()) return 0;
  __int128 v = 0;
  for (; i < s.size(); ++i) {
    if (s[i] < '0' || s[i] > '9') return 0;
    v = v * 10 + (s[i] - '0');
    // The 128-bit accumulator stops at INT64_MAX + 1, the magnitude of INT64_MIN, so
    // "-9223372036854775808" is still accepted.
    if (v > static_cast<__int128>(INT64_MAX) + 1) return 0;
  }
  if (s[0] == '-') v = -v;
  // A value outside [min, max] also reads as 0; "4294967296" with the 32-bit bound gives 0.
  return v < min || v > max ? 0 : static_cast<int64_t>(v);
}

int64_t Product(int64_t a, int64_t b) {
  int64_t r;
  return __builtin_mul_overflow(a, b, &r) ? 0 : r;
}

}  // namespace

std::string XDiskInfoTrailer(const TXDiskInfoRecord& info) {
  // This is the layout XIsDiskInfoTrailer accepts: the opening line, the eight elements back to
  // back in kTrailerNames order, then the closing line. Text values are escaped, so they hold no
  // '<'.
  std::string t = "<xml>\r\n";
  t += Element(kTrailerNames[0], std::to_string(info.VolumeSerial));
  t += Element(kTrailerNames[1], std::to_string(info.MaxComponentLength));
  t += Element(kTrailerNames[2], XEscapeTrailerText(info.VolumeName));
  t += Element(kTrailerNames[3], XEscapeTrailerText(info.FileSystemName));
  t += Element(kTrailerNames[4], std::to_string(info.BytesPerSector));
  t += Element(kTrailerNames[5], std::to_string(info.ClusterSize));
  t += Element(kTrailerNames[6], std::to_string(info.TotalClusters));
  t += Element(kTrailerNames[7], std::to_string(info.FreeClusters));
  t += "\r\n</xml>";
  return t;
}

bool XIsDiskInfoTrailer(const std::string& text) {
  static const std::string kOpen = "<xml>\r\n", kClose = "\r\n</xml>";
  if (text.size() < kOpen.size() + kClose.size() || text.compare(0, kOpen.size(), kOpen) != 0 ||
      text.compare(text.size() - kClose.size(), kClose.size(), kClose) != 0)
    return false;
  // The eight elements, in order, and nothing else between them.
  size_t at = kOpen.size();
  for (const char* name : kTrailerNames) {
    const std::string open = std::string("<") + name + ">", close = std::string("</") + name + ">";
    if (text.compare(at, open.size(), open) != 0) return false;
    const size_t end = text.find(close, at + open.size());
    // A '<' before the closing tag means a nested or stray tag and is refused; escaped values
    // never contain one.
    if (end == std::string::npos || text.find('<', at + open.size()) != end) return false;
    at = end + close.size();
  }
  return at == text.size() - kClose.size();
}

void XParseDiskInfoTrailer(const std::string& text, TXDiskInfoRecord& info) {
  const int64_t u32 = UINT32_MAX;
  // A missing or malformed element becomes 0 or empty. Fields of info not assigned here keep their
  // values.
  info.VolumeSerial = static_cast<uint32_t>(Number(ElementText(text, kTrailerNames[0]), 0, u32));
  info.MaxComponentLength = static_cast<uint32_t>(Number(ElementText(text, kTrailerNames[1]), 0, u32));
  info.VolumeName = ElementText(text, kTrailerNames[2]);
  info.FileSystemName = ElementText(text, kTrailerNames[3]);
  info.BytesPerSector = static_cast<uint32_t>(Number(ElementText(text, kTrailerNames[4]), 0, u32));
  info.ClusterSize = static_cast<uint32_t>(Number(ElementText(text, kTrailerNames[5]), 0, u32));
  info.TotalClusters = Number(ElementText(text, kTrailerNames[6]), INT64_MIN, INT64_MAX);
  info.FreeClusters = Number(ElementText(text, kTrailerNames[7]), INT64_MIN, INT64_MAX);
  info.FileSystemFlags = 0;
  // ClusterSize 32768 with TotalClusters 1000 gives TotalBytes 32768000. A zero BytesPerSector
  // leaves SectorsPerCluster as it was.
  if (info.BytesPerSector != 0) info.SectorsPerCluster = info.ClusterSize / info.BytesPerSector;
  info.TotalBytes = Product(info.TotalClusters, info.ClusterSize);
  info.FreeBytes = Product(info.FreeClusters, info.ClusterSize);
}

// ---- granted descriptors -----------------------------------------------------------------------

namespace {
// gGrantLock guards every use of the map from Grants(), which maps a path to the descriptor held
// for it.
std::mutex gGrantLock;
std::map<std::string, int>& Grants() {
  static std::map<std::string, int> grants;
  return grants;
}

// Whether fd is open on the file that path names now: the same device number for a device (the
// descriptor may come from another mount of /dev), and the same node when both lie on one file
// system. A card pulled and put back gets a new node, and the old descriptor reads nothing.
bool IsOpenOn(int fd, const std::string& path) {
  struct stat held {}, named {};
  if (::fstat(fd, &held) != 0 || ::stat(path.c_str(), &named) != 0) return false;
  if ((held.st_mode & S_IFMT) != (named.st_mode & S_IFMT)) return false;
  if (S_ISBLK(named.st_mode) && held.st_rdev != named.st_rdev) return false;
  if (!S_ISBLK(named.st_mode) && held.st_dev != named.st_dev) return false;
  // For other files both st_dev values are equal by now, so the inode decides. For devices, a
  // different st_dev (another /dev mount) passes on rdev alone, but the same st_dev still needs
  // the same inode.
  return held.st_dev != named.st_dev || held.st_ino == named.st_ino;
}
}  // namespace

bool XGrantDeviceDescriptor(const std::string& path, int fd) {
  if (fd >= 0) {
    const int flags = ::fcntl(fd, F_GETFL);
    // The grant owns fd from here on: one not opened read-only, or no longer the file at path, is
    // closed and refused.
    if (flags < 0 || (flags & O_ACCMODE) != O_RDONLY || !IsOpenOn(fd, path)) {
      ::close(fd);
      return false;
    }
  }
  std::lock_guard<std::mutex> lock(gGrantLock);
  auto it = Grants().find(path);
  // Any earlier grant for path is closed and dropped first. A negative fd therefore only revokes,
  // and the answer is still true.
  if (it != Grants().end()) {
    ::close(it->second);
    Grants().erase(it);
  }
  if (fd >= 0) Grants()[path] = fd;
  return true;
}

int XDuplicateGrantedDescriptor(const std::string& path) {
  std::lock_guard<std::mutex> lock(gGrantLock);
  auto it = Grants().find(path);
  if (it == Grants().end()) return -1;
  if (!IsOpenOn(it->second, path)) {  // the device went away since: the grant is void
    ::close(it->second);
    Grants().erase(it);
    return -1;
  }
  // The caller gets its own close-on-exec duplicate to close, and the grant stays for later opens;
  // a failing fcntl gives -1.
  return ::fcntl(it->second, F_DUPFD_CLOEXEC, 0);
}

// ---- TXBufDiskStream -------------------------------------------------------------------------

TXBufDiskStream::TXBufDiskStream(const std::string& path, int32_t bufferSize, uint8_t openFlags)
    : TXCustomBufStream(nullptr, std::max(bufferSize - bufferSize % 512, 512), false), FPath(path) {
  // The base buffer is rounded down to whole 512-byte sectors with one sector at least: 5000 gives
  // 4608, 100 gives 512.
  XClearError();
  while (FPath.size() > 1 && FPath.back() == '/') FPath.pop_back();
  // The card is never opened for writing.
  if (openFlags & ioWrite) XSetError(errDriveAccessDenied, EACCES, FPath, true);
  // Non-blocking until the type is known: opening a FIFO would otherwise wait for a writer.
  FHandle = ::open(FPath.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  // A refused open (EACCES or EPERM) retries with a duplicate of a descriptor granted for the same
  // path. Other errors go straight to the failure below.
  int e = FHandle < 0 ? errno : 0;
  if (FHandle < 0 && (e == EACCES || e == EPERM)) {
    const int granted = XDuplicateGrantedDescriptor(FPath);
    if (granted >= 0) {
      FHandle = granted;
      e = 0;
    }
  }
  if (FHandle >= 0) {
    struct stat st {};
    if (::fstat(FHandle, &st) != 0) {
      e = errno;
    } else if (!S_ISBLK(st.st_mode) && !S_ISREG(st.st_mode)) {
      // Only block devices and regular files (images) are kept; a directory reports EISDIR and
      // anything else ENOTBLK.
      e = S_ISDIR(st.st_mode) ? EISDIR : ENOTBLK;
    } else if (::fcntl(FHandle, F_SETFL, ::fcntl(FHandle, F_GETFL) & ~O_NONBLOCK) != 0) {
      e = errno;
    }
    // Clearing O_NONBLOCK after the type check makes later reads wait for the device. Any failure
    // here closes the handle and is reported like a failed open.
    if (e != 0) {
      ::close(FHandle);
      FHandle = -1;
    }
  }
  if (FHandle < 0) {
    // The error record gets the specific code first (absent drive, denied access) and the general
    // OS code after. The failure then leaves as an exception.
    if (e == ENOENT || e == ENXIO || e == ENODEV || e == ENOMEDIUM) XSetError(errDriveAbsent, e, FPath, true);
    if (e == EACCES || e == EPERM || e == EROFS) XSetError(errDriveAccessDenied, e, FPath, true);
    XSetError(errOS, e, FPath);
    throw XPlatform::EFCreateError("Cannot create file \"" + FPath + "\". " + std::strerror(e), e);
  }
  // A throwing constructor never runs the destructor, so the handle is closed here before
  // rethrowing.
  try {
    XGetVolumeInformation(FPath, FInfo, FHandle, Reader);
  } catch (...) {
    ::close(FHandle);
    throw;
  }
  // Size is the device or image size found while reading volume information, and OpenedSize is
  // measured on the descriptor itself; XRegisterCard is undone in the destructor.
  Size = FInfo.DiskSize;
  OpenedSize = XDescriptorSize(FHandle);
  XRegisterCard(FHandle);
}

TXBufDiskStream::~TXBufDiskStream() {
  if (FHandle >= 0) {
    XUnregisterCard(FHandle);
    ::close(FHandle);
  }
}

void TXBufDiskStream::Fill() { FillFromDescriptor(FHandle, FPath, true, nullptr, 0); }
bool TXBufDiskStream::ReadDirect(uint8_t* target, int32_t count) {
  return FillFromDescriptor(FHandle, FPath, true, target, count);
}

void TXBufDiskStream::ReadTimed(int64_t elapsedMs) {
  // Only reads taking more than one second are reported, and only when OnSlowRead is set.
  if (elapsedMs > 1000 && OnSlowRead) OnSlowRead(this, elapsedMs);
}

// ---- the stream sources ----------------------------------------------------------------------

bool TXFileDiskIO::OpenSource() {
  using namespace XPlatform;
  // A card image is a card: never opened for writing.
  if (OpenFlags & ioWrite) XSetErrorIfEmpty(errFileAccessDenied, EACCES, Path, true);
  // A write request records its error only when none is recorded yet; the image is still opened
  // read-only and exclusive.
  const uint16_t mode = fmOpenRead | fmShareExclusive;
  std::unique_ptr<TXBufFileStream> stream;
  try {
    stream = std::make_unique<TXBufFileStream>(Path, mode, kCardBufferSize);
  } catch (const EFOpenError& e) {
    const int err = e.ErrorCode;
    // Open errors map to not found (ENOENT, ENOTDIR), access denied (EACCES, EPERM) or a general
    // OS error. Again an earlier record is not overwritten.
    const uint32_t code = err == ENOENT || err == ENOTDIR ? errFileNotFound
                          : err == EACCES || err == EPERM  ? errFileAccessDenied
                                                           : errOS;
    XSetErrorIfEmpty(code, err, Path, true);
    return false;
  }
  DiskInfo.Clear();
  const int64_t size = stream->GetSize();
  // Both sizes start as the whole file length, trailer included. A valid trailer then replaces
  // TotalBytes with clusters times cluster size.
  DiskInfo.TotalBytes = DiskInfo.DiskSize = size;
  // The trailer is the last "<xml>" of the last 32 KiB, taken only when what follows it is a whole
  // trailer ending the file: the bytes "<xml>" inside a card's data are no trailer.
  const int64_t tailStart = std::max<int64_t>(0, size - 32768);
  // A file under 32 KiB is searched whole; an empty file skips the search.
  std::string tail(static_cast<size_t>(size - tailStart), '\0');
  if (!tail.empty() && ReadAt(*stream, tail.data(), static_cast<int32_t>(tail.size()), tailStart)) {
    const size_t at = tail.rfind("<xml>");
    // In a 10 MiB image the search covers the last 32 KiB. The last "<xml>" there counts only if
    // XIsDiskInfoTrailer finds the exact layout running to the file's final byte.
    if (at != std::string::npos && XIsDiskInfoTrailer(tail.substr(at))) {
      XParseDiskInfoTrailer(tail.substr(at), DiskInfo);
      DiskInfo.DiskSize = size;
    }
  }
  FStream = std::move(stream);
  return true;
}

bool TXDiskIO::OpenSource() {
  DiskInfo.Clear();
  // The stream's constructor throws when the card cannot be opened, so failure leaves by exception
  // and true is the only answer.
  auto stream = std::make_unique<TXBufDiskStream>(Path, kCardBufferSize, OpenFlags);
  DiskInfo = stream->VolumeInfo();
  FStream = std::move(stream);
  return true;
}

bool TXDiskIO::ReopenSource() { return Open(Path, OpenFlags); }

bool TXCustomDiskIO::ApplyWindow() {
  if (WindowSize <= 0) return true;
  if (!TXStreamIO::ApplyWindow()) return false;
  // Once the base has narrowed the stream to the window, only the sector size survives. Everything
  // else is re-read from the window's first sector.
  const uint32_t bytesPerSector = DiskInfo.BytesPerSector;
  DiskInfo.Clear();
  DiskInfo.BytesPerSector = bytesPerSector;
  DiskInfo.TotalBytes = DiskInfo.DiskSize = FStream->GetSize();
  uint8_t sector[512];
  if (ReadAt(*FStream, sector, 512, 0)) XReadBootSectorInfo(sector, DiskInfo);
  // DiskSize is set again after the boot sector is read, so it stays the window's length.
  DiskInfo.DiskSize = FStream->GetSize();
  return true;
}

bool TXDiskIO::CopySourceTo(XPlatform::TStream& target) {
  TXStreamIO::CopySourceTo(target);
  // The trailer follows the copied bytes, which is where TXFileDiskIO::OpenSource looks for it
  // when the copy is opened as an image.
  const std::string trailer = XDiskInfoTrailer(DiskInfo);
  target.WriteBuffer(trailer.data(), static_cast<int64_t>(trailer.size()));
  return true;
}

}  // namespace XCore
