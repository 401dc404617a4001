/*
 * RunImage checks that the source is a readable block device or regular file and that the target
 * folder lies elsewhere. It then loads the map of a resumed copy, or refuses when NAME,
 * NAME.incomplete or NAME.map exists. It opens the card, settles the size, prefers an O_DIRECT
 * descriptor with the device's logical sector size, and runs TXCardImager with a map saver and a
 * progress callback. A finished copy gets its data hash, the disk-info trailer, truncation and
 * fsync, then its final name; any other copy is kept as NAME.incomplete. A summary is printed
 * before the exit code is chosen.
 */
#include "apps/recover/image_command.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>

#include "apps/recover/card_imaging.h"
#include "apps/recover/output_folder.h"
#include "apps/recover/recover_run.h"
#include "apps/recover/report.h"
#include "apps/recover/source.h"
#include "core/error_records.h"
#include "io/card_mounts.h"
#include "io/card_sources.h"
#include "io/target_folder.h"
#include "platform/exclusive_files.h"
#include "platform/replaced_files.h"

namespace XRecover {

using namespace XCore;
namespace fs = std::filesystem;

namespace {

constexpr int64_t kMaxMapFile = 64 << 20;

bool ReadMapFile(int folderFd, const std::string& name, TXRescueMap& map, std::string& error) {
  const int fd = ::openat(folderFd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    error = std::strerror(errno);
    return false;
  }
  std::string text;
  char buf[65536];
  ssize_t n;
  while ((n = ::read(fd, buf, sizeof buf)) > 0 && int64_t(text.size()) < kMaxMapFile) text.append(buf, size_t(n));
  ::close(fd);
  if (n < 0 || int64_t(text.size()) >= kMaxMapFile) {
    error = n < 0 ? std::strerror(errno) : "too large for a map file";
    return false;
  }
  return map.Parse(text, error);
}

bool Exists(int folderFd, const std::string& name) {
  struct stat st {};
  // With AT_SYMLINK_NOFOLLOW a dangling symbolic link still counts as existing, so that name is
  // never taken over.
  return ::fstatat(folderFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
}

}  // namespace

int RunImage(const TOptions& o, TProgressDisplay& progress) {
  const std::time_t started = std::time(nullptr);
  struct stat st {};
  if (::stat(o.Source.c_str(), &st) != 0)
    return Fail(exCardProblem, errno == ENOENT ? o.Source + ": no such device" : o.Source + ": " + std::strerror(errno));
  if (S_ISDIR(st.st_mode)) return Fail(exCardProblem, o.Source + " is a folder, not a device");
  if (!S_ISBLK(st.st_mode) && !S_ISREG(st.st_mode)) return Fail(exCardProblem, o.Source + " is not a block device");
  // Only a permission refusal fails here; other errors are left for the open below.
  if (::access(o.Source.c_str(), R_OK) != 0 && errno == EACCES)
    return Fail(exCardProblem, DescribeCardError(o.Source, errDriveAccessDenied, EACCES));

  const fs::path target = fs::absolute(o.Target).lexically_normal();
  const std::string folder = target.parent_path().string(), name = target.filename().string();
  if (name.empty() || name == "." || name == "..") return Fail(exUsage, o.Target + " is no file name");
  const std::string partName = name + ".incomplete", mapName = name + ".map";
  if (XFolderIsOnCard(folder, o.Source))
    return Fail(exTargetProblem, o.Target + " lies on the card being saved; choose a folder on another drive");
  bool createdFolder = false;
  std::string error;
  if (!MakeLastFolder(folder, createdFolder, error)) return Fail(exTargetProblem, error);
  TXTargetFolder into;
  if (!into.Open(folder)) return Fail(exTargetProblem, "cannot open the folder " + folder + " (" + std::strerror(errno) + ")");

  TXRescueMap map;
  if (o.Resume) {
    // Resuming needs NAME.incomplete; when only NAME exists the copy was already finished.
    if (!Exists(into.Fd(), partName)) {
      if (Exists(into.Fd(), name))
        return Fail(exTargetProblem, o.Target + " is complete already; nothing to resume");
      return Fail(exTargetProblem, "nothing to resume: " + into.PathOf(partName) + " does not exist");
    }
    if (!ReadMapFile(into.Fd(), mapName, map, error))
      return Fail(exTargetProblem, "cannot resume from " + into.PathOf(mapName) + ": " + error);
  } else {
    // A fresh copy refuses when any of the three names exists, so an earlier image or map is never
    // overwritten.
    for (const std::string& n : {name, partName, mapName})
      if (Exists(into.Fd(), n))
        return Fail(exTargetProblem, into.PathOf(n) + " already exists; choose a new file name (or --resume to continue it)");
  }

  TXDiskIO io;
  XClearError();
  if (!io.Open(o.Source, ioRead)) {
    TXErrorData* err = XErrorData();
    std::string msg = DescribeCardError(o.Source, err ? err->Code : errUnspecified, err ? err->Value : 0);
    XClearError();
    return Fail(exCardProblem, msg);
  }
  XClearError();
  const int64_t known = io.DiskInfo.DiskSize > 0 ? io.DiskInfo.DiskSize : XDescriptorSize(static_cast<TXBufDiskStream*>(io.GetStream())->Handle());
  // --size may shorten the copy but never reach past a known device end; when the size is unknown
  // any --size is taken.
  if (o.Size > 0 && known > 0 && o.Size > known)
    return Fail(exUsage, "--size " + FormatSize(o.Size) + " is beyond the end of " + o.Source + " (" + FormatSize(known) + ")");
  const int64_t size = o.Size > 0 ? o.Size : known;
  if (size <= 0) return Fail(exCardProblem, o.Source + " reports no size; give the card's size with --size");
  // A map of another size is refused as belonging to another card or partition.
  if (o.Resume && map.Size() != size)
    return Fail(exTargetProblem, into.PathOf(mapName) + " maps " + std::to_string(map.Size()) + " bytes, but " + o.Source +
                                     " has " + std::to_string(size) + "; it belongs to another card");
  if (!o.Resume) map.Reset(size);
  struct statvfs vfs {};
  // Too little free space only warns; the copy goes on.
  if (::statvfs(folder.c_str(), &vfs) == 0 && int64_t(vfs.f_bavail) * int64_t(vfs.f_frsize) < size)
    std::cerr << "quorvin-recover: warning: " << folder << " has " << FormatSize(int64_t(vfs.f_bavail) * int64_t(vfs.f_frsize))
              << " free, the image needs " << FormatSize(size) << '\n';

  // A new image is written under a hidden temporary; an image being resumed is the one kept.
  std::string temp;
  // A fresh copy goes to a temporary made by CreateTemporary; a resume reopens NAME.incomplete
  // read-write so the bytes already copied are kept.
  const int fd = o.Resume ? ::openat(into.Fd(), partName.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC) : into.CreateTemporary(name, temp);
  if (fd < 0) return Fail(exTargetProblem, "cannot create " + o.Target + " (" + std::strerror(errno) + ")");
  if (o.Resume) {
    struct stat img {};
    if (::fstat(fd, &img) != 0 || !S_ISREG(img.st_mode)) {
      ::close(fd);
      return Fail(exTargetProblem, into.PathOf(partName) + " is not a regular file");
    }
  }
  const std::string mapPath = into.PathOf(mapName);
  const std::string command = "quorvin-recover image " + o.Source + " " + o.Target;
  char startText[64];
  std::strftime(startText, sizeof startText, "%Y-%m-%d %H:%M:%S", std::localtime(&started));
  bool mapSaved = true;
  auto saveMap = [&] {
    const std::string text = map.Text({"Mapfile. Created by " + VersionText().substr(0, VersionText().size() - 1),
                                       "Command line: " + command, std::string("Start time:   ") + startText});
    // mapSaved stays false once any save has failed, since each result is combined with the
    // earlier ones.
    mapSaved = XPlatform::SaveFileReplacing(mapPath, [&](XPlatform::TStream& f) {
      f.WriteBuffer(text.data(), int64_t(text.size()));
      return true;
    }, 0644) && mapSaved;
  };

  // A device is read around its page cache: a failed read then fails only the sectors it asked
  // for, not the pages the kernel would read ahead with them.
  int cardFd = static_cast<TXBufDiskStream*>(io.GetStream())->Handle();
  int directFd = -1;
  int sectorSize = 512;
  if (S_ISBLK(st.st_mode)) {
    directFd = ::open(o.Source.c_str(), O_RDONLY | O_DIRECT | O_CLOEXEC);
    int logical = 0;
    // O_DIRECT is kept only when the logical sector size is 512 to 4096 and divides the card size,
    // so every aligned block and sector read stays in range; otherwise the buffered descriptor and
    // 512-byte sectors are used.
    if (directFd >= 0 && ::ioctl(directFd, BLKSSZGET, &logical) == 0 && logical >= 512 && logical <= 4096 && size % logical == 0) {
      cardFd = directFd;
      sectorSize = logical;
    } else if (directFd >= 0) {
      ::close(directFd);
      directFd = -1;
    }
  }
  TXDigest streamed(TDigestKind::Sha256);
  TXCardImager imager(cardFd, fd, map);
  imager.SectorSize = sectorSize;
  imager.Retries = o.Retries;
  imager.StreamDigest = &streamed;
  imager.Stopping = [] { return Interrupted(); };
  imager.SaveMap = saveMap;
  progress.Start("Imaging", size);
  imager.OnProgress = [&] {
    const int64_t good = map.Bytes(TXRescueMap::stFinished), bad = map.Bytes(TXRescueMap::stBad);
    progress.Detail = "read " + FormatSize(good) + ", unreadable " + FormatSize(bad);
    // Progress counts read and unreadable bytes in thousandths of the size. Example: 250 MB read
    // plus 1 MB bad of 1000 MB gives 251.
    progress.Update(int((good + bad) * 1000 / size));
  };
  const TXCardImager::TEnd end = imager.Run();
  if (directFd >= 0) ::close(directFd);
  progress.Finish();

  const int64_t bad = map.Bytes(TXRescueMap::stBad), untried = size - map.Bytes(TXRescueMap::stFinished) - bad;
  TImageSummary sum;
  sum.Source = o.Source;
  sum.Size = size;
  sum.Map = mapPath;
  sum.ReadBytes = map.Bytes(TXRescueMap::stFinished);
  sum.UnreadableBytes = bad;
  sum.UntriedBytes = untried;
  sum.Started = started;
  sum.Trailer = !o.NoTrailer;

  bool writeOk = end != TXCardImager::TEnd::WriteFailed;
  int writeErrno = imager.Errno();
  if (end == TXCardImager::TEnd::Done) {
    std::string dataHash;
    // The streamed hash is used only when it covers every image byte, and a copy is finalised;
    // otherwise the written image is read back.
    if (imager.StreamDigestWhole()) {
      TXDigest copy(streamed);
      dataHash = copy.Hex();
    } else {
      dataHash = DigestOfDescriptor(TDigestKind::Sha256, fd, 0, size);
    }
    std::string trailer = o.NoTrailer ? std::string() : XDiskInfoTrailer(io.DiskInfo);
    // The trailer goes right after the card's bytes, at offset size.
    if (!trailer.empty() && ::pwrite(fd, trailer.data(), trailer.size(), size) != ssize_t(trailer.size())) {
      writeOk = false;
      writeErrno = errno ? errno : EIO;
    }
    // Truncating to the card size plus the trailer drops anything a resumed file held beyond that.
    if (writeOk && ::ftruncate(fd, size + int64_t(trailer.size())) != 0) writeOk = false, writeErrno = errno;
    if (writeOk && ::fsync(fd) != 0) writeOk = false, writeErrno = errno;
    if (writeOk) {
      if (trailer.empty()) {
        sum.ImageSha256 = dataHash;
      } else {
        // With a trailer the image hash must cover it, so the whole file is read back; the card
        // hash stays the data hash.
        sum.ImageSha256 = DigestOfDescriptor(TDigestKind::Sha256, fd, 0, size + int64_t(trailer.size()));
      }
      // The card hash is given only when no byte was unreadable, since zeros stand in for bad
      // sectors.
      if (bad == 0) sum.CardSha256 = dataHash;
    }
  } else if (::fsync(fd) != 0 && end != TXCardImager::TEnd::WriteFailed) {
    writeOk = false;
    writeErrno = errno;
  }
  if (::close(fd) != 0 && writeOk) writeOk = false, writeErrno = errno;
  io.Close();

  // A finished image takes its name; one that stopped part way is kept as NAME.incomplete, which
  // --resume continues.
  const bool complete = end == TXCardImager::TEnd::Done && writeOk;
  // A resumed copy that stops again keeps its name and is not renamed; a fresh one goes from its
  // temporary to NAME.incomplete or NAME.
  const std::string from = o.Resume ? partName : temp;
  const std::string to = complete ? name : partName;
  if (from != to && into.Publish(from, to, false).empty()) {
    const int e = errno;
    // On a failed rename a fresh temporary is removed, while a resumed file is kept for another
    // try.
    if (!o.Resume) into.Discard(from);
    return Fail(exTargetProblem, "cannot keep " + into.PathOf(to) + " (" + std::strerror(e) + ")");
  }
  sum.Image = into.PathOf(to);
  sum.Complete = complete;
  sum.Finished = std::time(nullptr);
  // A failed map save only warns; the image is still kept and reported.
  if (!mapSaved) std::cerr << "quorvin-recover: warning: the map " << mapPath << " could not be written\n";

  if (o.Json)
    WriteImageJson(std::cout, sum);
  else
    WriteImageSummary(std::cout, sum);
  // The summary is printed for every outcome; then a stop, a lost card and a write error are
  // reported in that order of precedence.
  if (end == TXCardImager::TEnd::Stopped) return Fail(CancelledExitCode(), "stopped; continue with --resume");
  if (end == TXCardImager::TEnd::CardGone)
    return Fail(exCardProblem, o.Source + ": the card went away at byte " + std::to_string(map.CurrentPos) +
                                   "; what was read is kept, continue with --resume");
  if (!writeOk)
    return Fail(exTargetProblem, "cannot write " + o.Target + " (" + std::strerror(writeErrno ? writeErrno : EIO) +
                                     "); what was written is kept, continue with --resume");
  return exFound;
}

}  // namespace XRecover
