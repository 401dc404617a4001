/*
 * Restores found files into a folder. XRestoreFile copies one item into a temporary file, flushes
 * it, optionally sets the card's times, closes it and publishes it under its final or
 * ".incomplete" name; any failure discards the temporary. RestoreFiles runs it for each checked
 * item, reusing one open subfolder while consecutive items share a card folder. The restore thread
 * opens the medium, calls RestoreFiles with the gear's options, unhooks the medium and ends by
 * error code.
 */
#include "recovery/restore.h"
#include "core/publishing.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <memory>

#include "core/error_records.h"
#include "io/card_sources.h"
#include "io/stream_source.h"
#include "io/target_folder.h"
#include "platform/clock.h"

namespace XDR {

using namespace XCore;

namespace {

// "DSC01234.JPG" -> "DSC01234.incomplete.JPG"
std::string IncompleteName(const std::string& name) {
  size_t dot = name.rfind('.');
  // "README" becomes "README.incomplete"; a leading dot is no extension, so ".hidden" becomes
  // ".hidden.incomplete".
  if (dot == std::string::npos || dot == 0) return name + ".incomplete";
  return name.substr(0, dot) + ".incomplete" + name.substr(dot);
}

}  // namespace

std::string XSafeFileName(const std::string& name) {
  std::string r;
  // Bytes of 0x80 and above pass unchanged, so UTF-8 names are kept.
  for (char c : name) r += (c == '/' || static_cast<unsigned char>(c) < 0x20) ? '_' : c;
  if (r.empty() || r == "." || r == "..") return "_";
  if (r.size() <= kMaxSafeNameBytes) return r;
  // An exFAT name of 255 characters can be three times as many bytes, more than a Linux file name
  // holds: shorten the stem at a character boundary and keep the extension.
  const size_t dot = r.rfind('.');
  // An extension longer than 16 bytes, dot included, is dropped; a 300-byte name ending ".JPG"
  // keeps ".JPG" and a 196-byte stem.
  const std::string ext = dot != std::string::npos && r.size() - dot <= 16 ? r.substr(dot) : std::string();
  size_t cut = kMaxSafeNameBytes - ext.size();
  while (cut > 0 && (static_cast<unsigned char>(r[cut]) & 0xC0) == 0x80) --cut;  // not inside a UTF-8 sequence
  return r.substr(0, cut) + ext;
}

std::vector<std::string> XKeptFolderNames(const TXDRFileItem& item) {
  std::vector<std::string> names;
  const std::string& f = item.Folder;
  // An empty or relative Folder, or "/" itself, gives no names.
  if (f.size() < 2 || f[0] != '/') return names;
  for (size_t at = 1;;) {
    // "/DCIM/100CANON" gives "DCIM" and "100CANON"; "/DCIM/" gives "DCIM" and "_".
    const size_t slash = std::min(f.find('/', at), f.size());
    names.push_back(XSafeFileName(f.substr(at, slash - at)));
    if (slash == f.size()) return names;
    at = slash + 1;
  }
}

bool XApplyCardTimes(int fd, const TXDRFileItem& item) {
  if (fd < 0 || item.Modified <= 0) return false;
  auto toTimespec = [](double dateTime, timespec& out) {
    int year, month, day, hour, minute, second, msec;
    XPlatform::DecodeDateTime(dateTime, year, month, day, hour, minute, second, msec);
    struct tm t {};
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = hour;
    t.tm_min = minute;
    t.tm_sec = second;
    t.tm_isdst = -1;  // the card kept local time; let the zone rules decide
    const time_t at = ::mktime(&t);
    if (at == time_t(-1)) return false;
    out.tv_sec = at;
    // Milliseconds become nanoseconds for the timespec.
    out.tv_nsec = long(msec) * 1000000L;
    return true;
  };
  // futimens takes the access time first and the modification time second.
  timespec times[2];
  if (!toTimespec(item.Modified, times[1])) return false;
  if (item.Accessed <= 0 || !toTimespec(item.Accessed, times[0])) times[0] = times[1];
  return ::futimens(fd, times) == 0;
}

TXDRRestoreFileResult XRestoreFile(const TXDRFileItem& item, XPlatform::TStream& card, TXTargetFolder& folder,
                                   bool cardTimes) {
  TXDRRestoreFileResult result;
  const std::string name = XSafeFileName(item.FileName);
  std::string temp;
  // On failure the errno that CreateTemporary left is reported.
  const int fd = folder.CreateTemporary(name, temp);
  if (fd < 0) {
    result.SystemError = errno;
    return result;
  }
  // The closer closes fd on any early exit, exceptions included, until it is disarmed.
  struct TCloser {
    int Fd;
    ~TCloser() {
      if (Fd >= 0) ::close(Fd);
    }
  } closer{fd};
  try {
    XPlatform::THandleStream file(fd);
    // errno is cleared so that copyErrno reflects only the copy.
    errno = 0;
    const bool copied = item.Blocks.CopyTo(card, file);
    const int copyErrno = errno;
    result.Code = XErrorCode();
    // EINVAL means the descriptor does not support syncing, and it counts as flushed.
    const bool flushed = ::fsync(fd) == 0 || errno == EINVAL;
    const int flushErrno = errno;
    if (copied && cardTimes) XApplyCardTimes(fd, item);  // a file system without times keeps today's
    const bool closed = ::close(fd) == 0;
    // Disarmed so that the descriptor is not closed a second time.
    closer.Fd = -1;

    if (copied && flushed && closed) {
      result.Code = errNone;
      // Publish gives the unique name it chose, or an empty string on failure.
      result.Path = folder.Publish(temp, item.Incomplete ? IncompleteName(name) : name);
      if (result.Path.empty()) {
        result.SystemError = errno;
        folder.Discard(temp);
        return result;
      }
      result.Path = folder.PathOf(result.Path);
      result.Outcome = item.Incomplete ? TXDRRestoreOutcome::Incomplete : TXDRRestoreOutcome::Restored;
      return result;
    }
    // With a lost card even the bytes already copied are discarded.
    if (result.Code == errDriveAbsent) {
      folder.Discard(temp);
      result.Outcome = TXDRRestoreOutcome::CardLost;
      return result;
    }
    // A soft read error after a clean flush and close keeps the partial bytes.
    if (!copied && result.Code != errNone && XIsSoftReadError(result.Code) && flushed && closed) {
      // The card gave part of the file: keep those bytes under a name that says so.
      result.Path = folder.Publish(temp, IncompleteName(name));
      if (!result.Path.empty()) {
        result.Path = folder.PathOf(result.Path);
        result.Outcome = TXDRRestoreOutcome::Incomplete;
        return result;
      }
      result.SystemError = errno;
    } else {
      // A flush failure is reported first, then the copy's errno, and otherwise EIO.
      result.SystemError = !flushed ? flushErrno : (copyErrno ? copyErrno : EIO);
    }
    folder.Discard(temp);
    result.Outcome = TXDRRestoreOutcome::WriteFailed;
    return result;
  } catch (...) {
    // An escalated cancel or lost card removes the temporary and propagates.
    folder.Discard(temp);
    throw;
  }
}

TXDRRestoreFileResult XRestoreFile(const TXDRFileItem& item, XPlatform::TStream& card, const std::string& folder,
                                   bool cardTimes) {
  // This overload opens the folder again on each call.
  TXTargetFolder target;
  if (!target.Open(folder)) {
    TXDRRestoreFileResult result;
    result.SystemError = errno;
    return result;
  }
  return XRestoreFile(item, card, target, cardTimes);
}

void RestoreFiles(const std::string& folder, TXDRFileCollection* files, XPlatform::TStream& stream, IXWorker* worker,
                  std::vector<TXDRRestoreRecord>* records, bool cardTimes, bool keepFolders) {
  // The folder is created even when there are no files.
  XForceFolder(folder);
  if (!files) return;
  TXTargetFolder target;
  const bool open = target.Open(folder);
  // errno is saved at once, because later calls overwrite it.
  const int openErrno = errno;
  // The card folder the last file went into, held open for the next one of the same folder.
  TXTargetFolder kept;
  std::string keptFolder;
  int keptErrno = 0;
  const int count = files->Count();
  for (int i = 0; i < count; ++i) {
    // Checked between files only, so the file being written is finished first.
    if (XDRShuttingDown() || (worker && worker->IsTerminated())) break;
    TXDRFileItem* item = files->Item(i);
    if (item->Checked) {
      TXDRRestoreRecord rec;
      rec.Index = i;
      try {
        if (open && keepFolders) {
          // "/DCIM/100" twice and then "/MISC" opens two subfolders; a folder that returns after
          // another is opened again.
          if (!kept.IsOpen() || keptFolder != item->Folder) {
            keptFolder = item->Folder;
            // A failed open is not retried for the following files of the same folder, which all
            // get its errno.
            keptErrno = kept.OpenSubfolder(target, XKeptFolderNames(*item), true) ? 0 : errno;
          }
          if (keptErrno == 0) rec.Result = XRestoreFile(*item, stream, kept, cardTimes);
          else rec.Result.SystemError = keptErrno;
        } else if (open) {
          rec.Result = XRestoreFile(*item, stream, target, cardTimes);
        } else {
          rec.Result.SystemError = openErrno;
        }
      } catch (...) {
        // An escalated code (a lost card) ends the loop; the file was not kept.
        rec.Result.Outcome = TXDRRestoreOutcome::CardLost;
        // The record is appended before the rethrow, so the file that stopped the run is listed.
        rec.Result.Code = XErrorCode();
        if (records) records->push_back(rec);
        throw;
      }
      if (records) records->push_back(rec);
    }
    // Unchecked items count too; with three items the progress goes 333, 667, 1000, and count is
    // positive inside the loop.
    if (worker) worker->GetProgress()->SetPermille(static_cast<uint16_t>((int64_t(i + 1) * 1000 + count / 2) / count));
  }
}

X_REGISTER_CLASS(TXDRDiskRestoreFilesWorkCommand)

void TXDRRestoreFilesThread::Execute() {
  // StoreResult files this name under RestoreResult.
  Operation = "Restore";
  Worker->SetName(Operation);
  XClearError();
  Worker->GetProgress()->Reset();
  Worker->Restart();
  // Reapplies a cancel that the restart would otherwise lose.
  if (Terminated()) Worker->Cancel();  // a cancel that came before the restart still counts
  DRGear()->RestoreRecords.clear();
  try {
    // Nothing is restored when the medium does not open or has no stream; the thread still ends by
    // code.
    if (OpenTheMedium() && Data->CurrentIO && Data->CurrentIO->GetStream())
      RestoreFiles(Folder, Data->Files, *Data->CurrentIO->GetStream(), Worker.get(), &DRGear()->RestoreRecords,
                   DRGear()->RestoreCardTimes, DRGear()->RestoreKeepFolders);
  } catch (...) {
    // what happened is in the thread's error record
  }
  // The medium is unhooked whether or not the restore threw.
  UnhookMedium();
  if (XDRShuttingDown()) return;  // the gear raises no end notification then
  TerminateByCode();
}

TXDRWorkerThread* TXDRDiskRestoreFilesWorkCommand::CreateThread() {
  auto* t = XCreateWorkerThread<TXDRRestoreFilesThread>(true, Gear->EndHandler(), Gear, Gear->Data, Gear->Worker.get());
  t->Folder = Folder;
  t->ImagePath = ImagePath;
  t->DiskPath = DiskPath;
  t->DiskSize = DiskSize;
  t->WindowStart = WindowStart;
  t->WindowSize = WindowSize;
  // The medium is opened only when the command names a device or an image.
  t->OpenMedium = !DiskPath.empty() || !ImagePath.empty();
  return t;
}

}  // namespace XDR
