/*
 * Supplies the card-reading seam, a registry of open cards, the base stream-source component and
 * small file and folder helpers. Card bytes are read through a process-wide, replaceable
 * TXCardReader: XCardReader hands out a copy, and XReadFully drives it, turning short or
 * interrupted reads into whole ones. While a card stream is open, the fstat identity of what it
 * reads sits in a mutex-guarded multiset, and XCreateTargetFile checks that set and the file type
 * before creating a target. TXStreamIO::Open stores path and flags, closes, then runs the
 * subclass's OpenSource and ApplyWindow, closing again on any failure. CopyTo and SaveToFile then
 * read FStream from offset 0.
 */
#include "io/stream_source.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <mutex>
#include <set>
#include <utility>

#include <QString>

#include "core/error_records.h"
#include "io/card_streams.h"
#include "io/target_folder.h"
#include "platform/exclusive_files.h"

namespace XCore {

using XPlatform::EFCreateError;

// ---- the read seam -------------------------------------------------------------------------

namespace {

// The default reader is a direct pread, with the 64-bit offset narrowed to off_t.
ssize_t PlainPread(int fd, void* buffer, size_t count, int64_t offset) {
  return ::pread(fd, buffer, count, static_cast<off_t>(offset));
}

// Guards the reader slot; the setter and the getter both hold it, so a swap never overlaps a copy.
std::mutex gReaderLock;
// Function-local static: the slot starts as PlainPread on first use, whether XSetCardReader or
// XCardReader comes first.
TXCardReader& CurrentReader() {
  static TXCardReader reader = PlainPread;
  return reader;
}

}  // namespace

TXCardReader XSetCardReader(TXCardReader reader) {
  std::lock_guard<std::mutex> g(gReaderLock);
  TXCardReader previous = std::move(CurrentReader());
  // The old reader is moved out before the new one is stored. An empty function is replaced by
  // PlainPread, so the slot never holds an empty callable for a stream to call.
  CurrentReader() = reader ? std::move(reader) : TXCardReader(PlainPread);
  return previous;
}

TXCardReader XCardReader() {
  std::lock_guard<std::mutex> g(gReaderLock);
  // Answers a copy, so a stream keeps the reader it was made with even if the slot is replaced
  // later.
  return CurrentReader();
}

// Example: with count 4096, a reader answering 1000 and then 3096 takes two passes and answers
// 4096; one answering 1000 and then 0 stops at the end and answers 1000.
ssize_t XReadFully(const TXCardReader& reader, int fd, void* buffer, size_t count, int64_t offset, int& lastErrno) {
  lastErrno = 0;
  auto* p = static_cast<uint8_t*>(buffer);
  size_t done = 0;
  // Every pass either moves forward or ends the loop; an interrupted call is retried a bounded
  // number of times.
  int interrupts = 0;
  while (done < count) {
    // Each pass asks only for the remainder, at the offset advanced by the bytes already read, so
    // a short read never re-reads or skips bytes.
    ssize_t n = reader(fd, p + done, count - done, offset + static_cast<int64_t>(done));
    if (n < 0) {
      // Interruptions share one budget of 99 retries for the whole call; the hundredth is reported
      // like any other error.
      if (errno == EINTR && ++interrupts < 100) continue;
      lastErrno = errno;
      // Nothing read yet: -1, with errno as the reader left it. Otherwise the partial count is
      // answered, and the error survives only in lastErrno.
      if (done == 0) return -1;
      break;
    }
    // A zero-byte read is the end of the source; the bytes read so far are answered with lastErrno
    // still 0.
    if (n == 0) break;
    done += static_cast<size_t>(n);
  }
  return static_cast<ssize_t>(done);
}

int64_t XDescriptorSize(int fd) {
  struct stat st {};
  if (fd < 0 || ::fstat(fd, &st) != 0) return -1;
  // For a block device, st_size does not give its capacity, so the kernel is asked with
  // BLKGETSIZE64.
  if (S_ISBLK(st.st_mode)) {
    uint64_t bytes = 0;
    return ::ioctl(fd, BLKGETSIZE64, &bytes) == 0 ? static_cast<int64_t>(bytes) : -1;
  }
  return st.st_size;
}

// ---- the card guard ------------------------------------------------------------------------

namespace {

// Identity of an open card: the device and inode of the opened entry, plus the device number when
// it is a block device, so that another node for the same device also matches.
struct CardId {
  dev_t Dev;
  ino_t Ino;
  dev_t RDev;  // the device number of a device node, 0 for a file
  // The defaulted comparison orders ids by Dev, then Ino, then RDev, as std::multiset needs.
  auto operator<=>(const CardId&) const = default;
};

std::mutex gCardLock;
// A multiset: a card opened by two streams is entered twice, and each unregister removes one
// entry, so the card stays guarded until its last stream closes. The set is heap-allocated and
// never freed.
std::multiset<CardId>& Cards() {
  static auto* cards = new std::multiset<CardId>;
  return *cards;
}

// RDev is kept only for block devices and is 0 otherwise, so XIsOpenCard's device-number test
// fires only between block devices.
CardId IdOf(const struct stat& st) { return {st.st_dev, st.st_ino, S_ISBLK(st.st_mode) ? st.st_rdev : 0}; }

}  // namespace

void XRegisterCard(int fd) {
  struct stat st {};
  // A negative fd or a failed fstat registers nothing, silently.
  if (fd < 0 || ::fstat(fd, &st) != 0) return;
  const CardId id = IdOf(st);
  std::lock_guard<std::mutex> g(gCardLock);
  Cards().insert(id);
}

void XUnregisterCard(int fd) {
  struct stat st {};
  if (fd < 0 || ::fstat(fd, &st) != 0) return;
  const CardId id = IdOf(st);
  std::lock_guard<std::mutex> g(gCardLock);
  auto it = Cards().find(id);
  // find followed by erase of the iterator removes one occurrence; erasing by key would drop every
  // duplicate.
  if (it != Cards().end()) Cards().erase(it);
}

bool XIsOpenCard(const std::string& fileName) {
  struct stat st {};
  // stat follows links, so a link to an open card is recognised as that card.
  if (::stat(fileName.c_str(), &st) != 0) return false;
  const CardId id = IdOf(st);
  std::lock_guard<std::mutex> g(gCardLock);
  // This is a linear walk rather than a find, because a match on Dev and Ino alone, or on RDev
  // alone, counts, and the set's full-key order cannot answer either.
  for (const CardId& c : Cards()) {
    if (c.Dev == id.Dev && c.Ino == id.Ino) return true;
    if (id.RDev != 0 && c.RDev == id.RDev) return true;
  }
  return false;
}

std::unique_ptr<XPlatform::TStream> XCreateTargetFile(const std::string& fileName) {
  struct stat st {};
  if (::stat(fileName.c_str(), &st) == 0) {
    // Any device node is refused with EPERM before the card check; a file in use as a card is
    // refused with EBUSY. A missing name skips both checks.
    if (S_ISBLK(st.st_mode) || S_ISCHR(st.st_mode))
      throw EFCreateError("Cannot create file \"" + fileName + "\". It is a device.", EPERM);
    if (XIsOpenCard(fileName))
      throw EFCreateError("Cannot create file \"" + fileName + "\". It is the card being read.", EBUSY);
  }
  // fmCreate creates the file, or truncates an existing one.
  return std::make_unique<XPlatform::TFileStream>(fileName, XPlatform::fmCreate);
}

// ---- TXStreamIO -----------------------------------------------------------------------------

TXStreamIO::TXStreamIO() = default;

// Close swallows exceptions, so destruction never throws.
TXStreamIO::~TXStreamIO() { Close(); }

bool TXStreamIO::Open(const std::string& path, uint8_t openFlags) {
  // Path and flags are stored before Close, which in this base class frees only the stream, so
  // OpenSource can use them.
  Path = path;
  OpenFlags = openFlags;
  Close();
  bool ok = false;
  try {
    // The window is applied only when OpenSource succeeded; any exception from either step counts
    // as failure.
    ok = OpenSource() && ApplyWindow();
  } catch (...) {
    ok = false;
  }
  // A partly opened source is closed, so no half-windowed stream remains.
  if (!ok) Close();
  return ok;
}

bool TXStreamIO::ApplyWindow() {
  if (WindowSize <= 0 || !FStream) return true;
  const int64_t whole = FStream->GetSize();
  // Example: for a 1,000,000-byte source, WindowStart 1,000,000 fails with errReadPastEnd;
  // WindowStart 900,000 with WindowSize 200,000 gives a 100,000-byte stream.
  if (WindowStart < 0 || WindowStart >= whole) {
    XSetError(errReadPastEnd);
    return false;
  }
  // Origin shifts every later offset so that stream position 0 is WindowStart in the source; the
  // size is clipped to what remains after it.
  FStream->Origin = WindowStart;
  FStream->SetSize(std::min(WindowSize, whole - WindowStart));
  FStream->Seek(0, XPlatform::TSeekOrigin::soBeginning);
  return true;
}

bool TXStreamIO::Reopen() {
  bool ok = false;
  try {
    // The base ReopenSource answers true; on failure the stream is freed.
    ok = ReopenSource();
  } catch (...) {
    ok = false;
  }
  if (!ok) Close();
  return ok;
}

bool TXStreamIO::Close() {
  try {
    FreeStream();
  } catch (...) {
  }
  // Always answers true, even when freeing threw.
  return true;
}

void TXStreamIO::FreeStream() { FStream.reset(); }

bool TXStreamIO::CopySourceTo(XPlatform::TStream& target) {
  // CopyTo checks FStream before calling this.
  TXCustomBufStream& source = *FStream;
  const int64_t size = source.GetSize();
  // An empty source copies nothing and succeeds.
  if (size <= 0) return true;
  std::vector<uint8_t> chunk(256 * 1024);
  source.Seek(0, XPlatform::TSeekOrigin::soBeginning);
  for (int64_t left = size; left > 0;) {
    // Example: a 600 KiB source is copied in passes of 256, 256 and 88 KiB; n never exceeds the
    // 256 KiB chunk, so it fits int32_t.
    const int32_t n = static_cast<int32_t>(std::min<int64_t>(left, static_cast<int64_t>(chunk.size())));
    // No result is checked here; CopyTo catches std::exception from this loop and answers false.
    source.ReadBuffer(chunk.data(), n);
    target.WriteBuffer(chunk.data(), n);
    left -= n;
  }
  return true;
}

bool TXStreamIO::CopyTo(XPlatform::TStream& target) {
  if (!FStream) return false;
  try {
    // Exceptions that do not derive from std::exception are not caught here.
    return CopySourceTo(target);
  } catch (const std::exception&) {
    return false;
  }
}

bool TXStreamIO::SaveToFile(const std::string& fileName) {
  if (!FStream) return false;
  // The lambda reuses CopyTo, so a failed copy leaves nothing under fileName.
  return XWriteNewFile(fileName, [this](XPlatform::TStream& file) { return CopyTo(file); });
}

// ---- file and folder functions -------------------------------------------------------------

bool XSameFileName(const std::string& a, const std::string& b) {
  // Both names are decoded as UTF-8 into QString before the comparison.
  return QString::fromUtf8(a).compare(QString::fromUtf8(b), Qt::CaseInsensitive) == 0;
}

bool XFileOrFolderExists(const std::string& name) {
  struct stat st {};
  // stat follows links, so a dangling link counts as absent here.
  return !name.empty() && ::stat(name.c_str(), &st) == 0;
}

bool XForceFolder(const std::string& folder) {
  if (folder.empty()) return false;
  // Trailing slashes are removed, a lone "/" kept, so stat and find_last_of see the folder itself.
  std::string path = folder;
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  struct stat st {};
  // An existing entry succeeds only when it is a folder; a file of that name makes the call fail.
  if (::stat(path.c_str(), &st) == 0) return S_ISDIR(st.st_mode);
  size_t slash = path.find_last_of('/');
  // Parents are made first, recursively. A slash at position 0 stops the recursion at the root.
  if (slash != std::string::npos && slash > 0 && !XForceFolder(path.substr(0, slash))) return false;
  // The mode 0777 is reduced by the process umask.
  if (::mkdir(path.c_str(), 0777) == 0) return true;
  // EEXIST after a failed mkdir means the folder appeared in the meantime; that is success only if
  // it is a folder.
  return errno == EEXIST && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

namespace {

// The folder part of a name (up to and including the last '/'), and the extension (from the last
// '.' of the last component).
std::string FolderPart(const std::string& name) {
  size_t slash = name.find_last_of('/');
  return slash == std::string::npos ? std::string() : name.substr(0, slash + 1);
}

size_t ExtensionStart(const std::string& name) {
  size_t slash = name.find_last_of('/');
  size_t dot = name.find_last_of('.');
  // A dot before the last slash belongs to a folder name, so the extension is empty: for "a.b/c"
  // the answer is 5, the length.
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return name.size();
  return dot;
}

}  // namespace

// Example: if "photos/IMG.JPG" exists, base is "photos/IMG", extension is ".JPG", and the
// candidates are "photos/IMG1.JPG", "photos/IMG2.JPG", and so on.
std::string UniqueFileName(const std::string& name) {
  std::string folder = FolderPart(name);
  // The folder is made even when the name turns out to be free; a failure here is ignored.
  if (!folder.empty()) XForceFolder(folder);
  if (!XFileOrFolderExists(name)) return name;
  const size_t ext = ExtensionStart(name);
  const std::string base = name.substr(0, ext), extension = name.substr(ext);
  for (int64_t n = 1; n < INT_MAX; ++n) {
    std::string candidate = base + std::to_string(n) + extension;
    if (!XFileOrFolderExists(candidate)) return candidate;
  }
  return {};
}

std::string XIncludeTrailingDelimiter(const std::string& folder) {
  // A folder already ending in '/' comes back unchanged; an empty one becomes "/".
  if (!folder.empty() && folder.back() == '/') return folder;
  return folder + '/';
}

std::string XUniqueFolderName(const std::string& parent, const std::string& name) {
  try {
    // The number is appended to the whole name: if "Restore" is taken, the next tries are
    // "Restore1" and then "Restore2".
    const std::string first = XIncludeTrailingDelimiter(parent) + name;
    std::string chosen = first;
    for (int64_t n = 1; XFileOrFolderExists(chosen); ++n) {
      if (n >= INT_MAX) return {};
      chosen = first + std::to_string(n);
    }
    // The free name is created before it is answered; a failed creation answers empty.
    return XForceFolder(chosen) ? chosen : std::string();
  } catch (...) {
    return {};
  }
}

bool XFolderWritable(const std::string& folder) {
  // A failure to create the folder is ignored; the writability test decides.
  XForceFolder(folder);
  return XPlatform::CanCreateFileIn(folder);
}

std::string XFilterItem(const std::string& description, const std::string& pattern) {
  // Example: "JPEG" and "*.jpg" give "JPEG (*.jpg)|*.jpg".
  return description + " (" + pattern + ")|" + pattern;
}

}  // namespace XCore
