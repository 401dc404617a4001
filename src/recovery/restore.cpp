#include "recovery/restore.h"
#include "core/publishing.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <memory>

#include "core/error_records.h"
#include "io/card_sources.h"
#include "io/stream_source.h"
#include "platform/clock.h"

namespace XDR {

using namespace XCore;

namespace {

std::string Join(const std::string& folder, const std::string& name) {
  return XIncludeTrailingDelimiter(folder) + name;
}

// "DSC01234.JPG" -> "DSC01234.incomplete.JPG"
std::string IncompleteName(const std::string& name) {
  size_t dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0) return name + ".incomplete";
  return name.substr(0, dot) + ".incomplete" + name.substr(dot);
}

// Renames without replacing an existing file; a file system that cannot promise that gets a
// plain rename after the existence check.
bool RenameNoReplace(const std::string& from, const std::string& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
  if (errno != EINVAL && errno != ENOSYS) return false;
  struct stat st {};
  if (::lstat(to.c_str(), &st) == 0) {
    errno = EEXIST;
    return false;
  }
  return ::rename(from.c_str(), to.c_str()) == 0;
}

// Moves the finished temporary file to the first free name of the form UniqueFileName gives.
std::string Publish(const std::string& temp, const std::string& wanted) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::string target = UniqueFileName(wanted);
    if (target.empty()) return {};
    if (RenameNoReplace(temp, target)) return target;
    if (errno != EEXIST) return {};
  }
  return {};
}

}  // namespace

std::string XSafeFileName(const std::string& name) {
  std::string r;
  for (char c : name) r += (c == '/' || static_cast<unsigned char>(c) < 0x20) ? '_' : c;
  if (r.empty() || r == "." || r == "..") return "_";
  return r;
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
    out.tv_nsec = long(msec) * 1000000L;
    return true;
  };
  timespec times[2];
  if (!toTimespec(item.Modified, times[1])) return false;
  if (item.Accessed <= 0 || !toTimespec(item.Accessed, times[0])) times[0] = times[1];
  return ::futimens(fd, times) == 0;
}

TXDRRestoreFileResult XRestoreFile(const TXDRFileItem& item, XPlatform::TStream& card, const std::string& folder,
                                   bool cardTimes) {
  TXDRRestoreFileResult result;
  const std::string name = XSafeFileName(item.FileName);
  const std::string temp = UniqueFileName(Join(folder, ".~" + name + ".part"));
  if (temp.empty()) {
    result.SystemError = errno;
    return result;
  }
  bool created = false;
  try {
    std::unique_ptr<XPlatform::TStream> file;
    try {
      file = XCreateTargetFile(temp);
      created = true;
    } catch (const XPlatform::EFCreateError& e) {
      result.SystemError = e.ErrorCode;
      return result;
    }
    errno = 0;
    const bool copied = item.Blocks.CopyTo(card, *file);
    const int copyErrno = errno;
    result.Code = XErrorCode();
    bool flushed = true;
    if (auto* h = dynamic_cast<XPlatform::THandleStream*>(file.get())) {
      flushed = ::fsync(h->Handle()) == 0 || errno == EINVAL;
      if (copied && cardTimes) XApplyCardTimes(h->Handle(), item);  // a file system without times keeps today's
    }
    const int flushErrno = errno;
    file.reset();  // closes

    if (copied && flushed) {
      result.Code = errNone;
      result.Path = Publish(temp, Join(folder, name));
      if (result.Path.empty()) {
        result.SystemError = errno;
        ::unlink(temp.c_str());
        return result;
      }
      result.Outcome = TXDRRestoreOutcome::Restored;
      return result;
    }
    if (result.Code == errDriveAbsent) {
      ::unlink(temp.c_str());
      result.Outcome = TXDRRestoreOutcome::CardLost;
      return result;
    }
    if (!copied && (result.Code == errSeekFailed || result.Code == errReadFailed || result.Code == errReadPastEnd ||
                    result.Code == 12) && flushed) {
      // The card gave part of the file: keep those bytes under a name that says so.
      result.Path = Publish(temp, Join(folder, IncompleteName(name)));
      if (!result.Path.empty()) {
        result.Outcome = TXDRRestoreOutcome::Incomplete;
        return result;
      }
      result.SystemError = errno;
    } else {
      result.SystemError = !flushed ? flushErrno : (copyErrno ? copyErrno : EIO);
    }
    ::unlink(temp.c_str());
    result.Outcome = TXDRRestoreOutcome::WriteFailed;
    return result;
  } catch (...) {
    if (created) ::unlink(temp.c_str());
    throw;
  }
}

void RestoreFiles(const std::string& folder, TXDRFileCollection* files, XPlatform::TStream& stream, IXWorker* worker,
                  std::vector<TXDRRestoreRecord>* records, bool cardTimes) {
  XForceFolder(folder);
  if (!files) return;
  const int count = files->Count();
  for (int i = 0; i < count; ++i) {
    if (XDRShuttingDown() || (worker && worker->IsTerminated())) break;
    TXDRFileItem* item = files->Item(i);
    if (item->Checked) {
      TXDRRestoreRecord rec;
      rec.Index = i;
      try {
        rec.Result = XRestoreFile(*item, stream, folder, cardTimes);
      } catch (...) {
        // An escalated code (a lost card) ends the loop; the file was not kept.
        rec.Result.Outcome = TXDRRestoreOutcome::CardLost;
        rec.Result.Code = XErrorCode();
        if (records) records->push_back(rec);
        throw;
      }
      if (records) records->push_back(rec);
    }
    if (worker) worker->GetProgress()->SetPermille(static_cast<uint16_t>((int64_t(i + 1) * 1000 + count / 2) / count));
  }
}

X_REGISTER_CLASS(TXDRDiskRestoreFilesWorkCommand)

void TXDRRestoreFilesThread::Execute() {
  Operation = "Restore";
  Worker->SetName(Operation);
  XClearError();
  Worker->GetProgress()->Reset();
  Worker->Restart();
  if (Terminated()) Worker->Cancel();  // a cancel that came before the restart still counts
  DRGear()->RestoreRecords.clear();
  try {
    if (OpenTheMedium() && Data->CurrentIO && Data->CurrentIO->GetStream())
      RestoreFiles(Folder, Data->Files, *Data->CurrentIO->GetStream(), Worker.get(), &DRGear()->RestoreRecords,
                   DRGear()->RestoreCardTimes);
  } catch (...) {
    // what happened is in the thread's error record
  }
  if (XDRShuttingDown()) {
    OnTerminate = nullptr;
    return;
  }
  TerminateByCode();
}

TXDRWorkerThread* TXDRDiskRestoreFilesWorkCommand::CreateThread() {
  auto* t = XCreateWorkerThread<TXDRRestoreFilesThread>(true, Gear->EndHandler(), Gear, Gear->Data, Gear->Worker.get());
  t->Folder = Folder;
  t->ImagePath = ImagePath;
  t->DiskPath = DiskPath;
  t->DiskSize = DiskSize;
  t->OpenMedium = !DiskPath.empty() || !ImagePath.empty();
  return t;
}

}  // namespace XDR
