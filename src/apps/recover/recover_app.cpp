#include "apps/recover/recover_app.h"

#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "io/block_devices.h"
#include "apps/recover/options.h"
#include "apps/recover/progress_display.h"
#include "apps/recover/recover_run.h"
#include "apps/recover/report.h"
#include "apps/recover/source.h"
#include "core/error_records.h"
#include "io/card_mounts.h"
#include "io/card_sources.h"
#include "io/target_folder.h"

namespace XRecover {

using namespace XCore;
namespace fs = std::filesystem;

namespace {

std::atomic<bool> gInterrupted{false};
std::atomic<int> gSignal{0};

// The first signal stops the run at its next check (the file being written is finished and kept);
// a second ends the process at once, after removing the file it was writing.
void OnSignal(int sig) {
  const int first = gSignal.exchange(sig);
  gInterrupted = true;
  if (first == 0) return;
  XRemovePendingTemporaries();
  ::_exit(128 + sig);
}

int Fail(int code, const std::string& message) {
  std::cerr << "quorvin-recover: " << message << '\n';
  return code;
}

int TerminalWidth() {
  winsize ws{};
  if (::ioctl(STDERR_FILENO, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0) return ws.ws_col;
  return 80;
}

int RunDevices(const TOptions& o) {
  auto devices = ListDevices();
  if (o.Json)
    WriteDeviceJson(std::cout, devices);
  else if (devices.empty())
    std::cout << "No block devices found.\n";
  else
    WriteDeviceTable(std::cout, devices);
  bool anyUnreadable = false;
  for (const auto& d : devices) anyUnreadable |= !d.Readable;
  if (anyUnreadable && !o.Json && ::geteuid() != 0)
    std::cerr << "Devices marked \"no\" under Readable cannot be read by you: " << AccessHint(devices.front().Path) << ".\n";
  return exFound;
}

int RunImage(const TOptions& o, TProgressDisplay& progress) {
  struct stat st {};
  if (::stat(o.Source.c_str(), &st) != 0)
    return Fail(exCardProblem, errno == ENOENT ? o.Source + ": no such device" : o.Source + ": " + std::strerror(errno));
  if (S_ISDIR(st.st_mode)) return Fail(exCardProblem, o.Source + " is a folder, not a device");
  if (!S_ISBLK(st.st_mode) && !S_ISREG(st.st_mode)) return Fail(exCardProblem, o.Source + " is not a block device");
  if (::access(o.Source.c_str(), R_OK) != 0 && errno == EACCES)
    return Fail(exCardProblem, DescribeCardError(o.Source, errDriveAccessDenied, EACCES));

  const fs::path target = fs::absolute(o.Target);
  const std::string folder = target.parent_path().string(), name = target.filename().string();
  if (name.empty() || name == "." || name == "..") return Fail(exUsage, o.Target + " is no file name");
  if (XFolderIsOnCard(folder, o.Source))
    return Fail(exTargetProblem, o.Target + " lies on the card being saved; choose a folder on another drive");
  struct stat existing {};
  if (::lstat(target.c_str(), &existing) == 0) return Fail(exTargetProblem, o.Target + " already exists; choose a new file name");
  if (!XForceFolder(folder)) return Fail(exTargetProblem, "cannot create the folder " + folder + " (" + std::strerror(errno) + ")");
  TXTargetFolder into;
  if (!into.Open(folder)) return Fail(exTargetProblem, "cannot open the folder " + folder + " (" + std::strerror(errno) + ")");

  TXDiskIO io;
  XClearError();
  if (!io.Open(o.Source, ioRead)) {
    TXErrorData* err = XErrorData();
    std::string msg = DescribeCardError(o.Source, err ? err->Code : errUnspecified, err ? err->Value : 0);
    XClearError();
    return Fail(exCardProblem, msg);
  }
  const int64_t known = io.DiskInfo.DiskSize;
  if (o.Size > 0 && known > 0 && o.Size > known)
    return Fail(exUsage, "--size " + FormatSize(o.Size) + " is beyond the end of " + o.Source + " (" + FormatSize(known) + ")");
  int64_t size = o.Size > 0 ? o.Size : known;
  if (size <= 0) return Fail(exCardProblem, o.Source + " reports no size; give the card's size with --size");
  io.GetStream()->SetSize(size);
  struct statvfs vfs {};
  if (::statvfs(folder.c_str(), &vfs) == 0 && int64_t(vfs.f_bavail) * int64_t(vfs.f_frsize) < size)
    std::cerr << "quorvin-recover: warning: " << folder << " has " << FormatSize(int64_t(vfs.f_bavail) * int64_t(vfs.f_frsize))
              << " free, the image needs " << FormatSize(size) << '\n';

  std::string temp;
  const int fd = into.CreateTemporary(name, temp);
  if (fd < 0) return Fail(exTargetProblem, "cannot create " + o.Target + " (" + std::strerror(errno) + ")");
  progress.Start("Imaging", size);
  io.GetStream()->OnFill = [&](TXCustomBufStream*, int64_t start) {
    if (gInterrupted) throw EXError(errCancelled);
    progress.Update(static_cast<int>(start * 1000 / size));
  };
  errno = 0;
  bool ok;
  {
    XPlatform::THandleStream file(fd);
    ok = io.CopyTo(file);
  }
  const int copyErrno = errno;
  const uint32_t code = XErrorCode();
  if (ok) ok = ::fsync(fd) == 0;
  ok = ::close(fd) == 0 && ok;
  io.Close();
  if (!ok) {
    into.Discard(temp);
    progress.Finish();
    if (gInterrupted) return Fail(CancelledExitCode(), "stopped; no image was written");
    if (code == errDriveAbsent || code == errReadFailed || code == errSeekFailed)
      return Fail(exCardProblem, DescribeCardError(o.Source, code, 0) + "; no image was written");
    return Fail(exTargetProblem, "cannot write " + o.Target + " (" + std::strerror(copyErrno ? copyErrno : EIO) + "); nothing was kept");
  }
  if (into.Publish(temp, name, false).empty()) {
    const int e = errno;
    into.Discard(temp);
    progress.Finish();
    return Fail(exTargetProblem, "cannot write " + o.Target + " (" + std::strerror(e) + "); nothing was kept");
  }
  progress.Update(1000);
  progress.Finish();
  std::cout << "Saved " << o.Source << " (" << FormatSize(size) << ") as the card image " << o.Target
            << ", with its information trailer.\n";
  return exFound;
}

}  // namespace

bool Interrupted() { return gInterrupted; }
void ResetInterrupted() {
  gInterrupted = false;
  gSignal = 0;
}
int CancelledExitCode() {
  const int sig = gSignal.load();
  return sig ? 128 + sig : exCancelled;
}

int RunRecover(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  TOptions o;
  std::string error;
  if (!ParseOptions(args, o, error)) {
    std::cerr << "quorvin-recover: " << error << "\nTry 'quorvin-recover --help'.\n";
    return exUsage;
  }
  switch (o.Command) {
    case TCommand::Help: std::cout << HelpText(); return exFound;
    case TCommand::Version: std::cout << VersionText(); return exFound;
    case TCommand::Devices: return RunDevices(o);
    default: break;
  }

  struct sigaction sa {};
  sa.sa_handler = OnSignal;
  for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) sigaction(sig, &sa, nullptr);
  signal(SIGPIPE, SIG_IGN);  // a closed output fails the write instead of ending the run midway

  TProgressDisplay::TStyle style = TProgressDisplay::TStyle::None;
  switch (o.Progress) {
    case TProgressMode::Auto:
      style = ::isatty(STDERR_FILENO) ? TProgressDisplay::TStyle::Bar : TProgressDisplay::TStyle::Lines;
      break;
    case TProgressMode::Bar: style = TProgressDisplay::TStyle::Bar; break;
    case TProgressMode::Lines: style = TProgressDisplay::TStyle::Lines; break;
    case TProgressMode::None: break;
  }
  TProgressDisplay progress(std::cerr, style, TerminalWidth());

  if (o.Command == TCommand::Image) return RunImage(o, progress);
  return RunScanOrRestore(argc, argv, o, progress);
}

}  // namespace XRecover
