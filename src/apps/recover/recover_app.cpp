/*
 * Runs one quorvin-recover command and turns it into an exit code. RunRecover clears the streams'
 * error state, runs RunCommand, and passes the result through CheckOutput, so output that never
 * reached its reader turns success into exTargetProblem. RunCommand answers help, version and
 * devices at once. For the other commands it installs the signal handler, picks the progress
 * style, and hands over to RunImage or RunScanOrRestore. OnSignal writes the two atomics; the
 * running command polls Interrupted(), and CancelledExitCode() turns the stored signal into the
 * exit code.
 */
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
#include "apps/recover/image_command.h"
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
  // exchange returns the signal stored before; 0 means none since start or since ResetInterrupted,
  // so this signal only marks the run as interrupted.
  const int first = gSignal.exchange(sig);
  gInterrupted = true;
  if (first == 0) return;
  // A second signal: _exit skips atexit handlers and stream flushing, and SIGINT (2) exits with
  // 130.
  XRemovePendingTemporaries();
  ::_exit(128 + sig);
}

int TerminalWidth() {
  winsize ws{};
  // Measured on stderr, where the bar is drawn; 80 when stderr is no terminal or reports 0
  // columns.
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
  // The hint is given only with table output and only to a non-root user, and it names the first
  // device's path.
  if (anyUnreadable && !o.Json && ::geteuid() != 0)
    std::cerr << "Devices marked \"no\" under Readable cannot be read by you: " << AccessHint(devices.front().Path) << ".\n";
  // exFound even when the list is empty or some devices are unreadable.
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
  // 128 + signal as shells report it, e.g. SIGTERM (15) gives 143; exCancelled when the run was
  // stopped without a signal.
  return sig ? 128 + sig : exCancelled;
}

int Fail(int code, const std::string& message) {
  std::cerr << "quorvin-recover: " << message << '\n';
  return code;
}

namespace {

int RunCommand(int argc, char** argv);

// A table or JSON that did not reach its reader is a failure, whatever the command did.
int CheckOutput(int code) {
  std::cout.flush();
  // Both the C++ stream and the C stdio stream are checked; errno is kept before flushing stderr
  // can change it.
  const bool outFailed = !std::cout || std::fflush(stdout) != 0 || std::ferror(stdout);
  const int e = errno;
  std::cerr.flush();
  const bool errFailed = !std::cerr || std::fflush(stderr) != 0 || std::ferror(stderr);
  if (!outFailed && !errFailed) return code;
  if (!errFailed) std::cerr << "quorvin-recover: cannot write the output (" << std::strerror(e ? e : EIO) << ")" << std::endl;
  // Only the two success codes are replaced; a failure code from the command is kept.
  return code == exFound || code == exNothingFound ? exTargetProblem : code;
}

}  // namespace

int RunRecover(int argc, char** argv) {
  // Clears failure state left by an earlier run in the same process, which CheckOutput would
  // otherwise count against this one.
  std::cout.clear();
  std::cerr.clear();
  std::clearerr(stdout);
  std::clearerr(stderr);
  return CheckOutput(RunCommand(argc, argv));
}

namespace {

int RunCommand(int argc, char** argv) {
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
      // Auto draws the bar only when stderr is a terminal.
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

}  // namespace

}  // namespace XRecover
