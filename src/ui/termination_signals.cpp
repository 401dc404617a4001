/*
 * Carries SIGTERM, SIGINT and SIGHUP into the Qt event loop through a pipe. The handler only
 * writes a byte to the pipe's write end, and a socket notifier on the read end runs the action on
 * the UI thread.
 */
#include "ui/termination_signals.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QSocketNotifier>

#include <cerrno>

namespace XLumen {

namespace {

int gSignalPipe[2] = {-1, -1};
// Set by the first signal; a later signal sees it set.
volatile sig_atomic_t gSignalled = 0;

void OnSignal(int sig) {
  if (gSignalled) {  // the orderly end was asked for once already
    ::signal(sig, SIG_DFL);
    ::raise(sig);
    return;
  }
  gSignalled = 1;
  // The write can change errno, which the interrupted code may still read.
  const int saved = errno;
  const char byte = static_cast<char>(sig);
  [[maybe_unused]] ssize_t n = ::write(gSignalPipe[1], &byte, 1);
  errno = saved;
}

}  // namespace

void XOnTerminationSignal(std::function<void()> action) {
  // An existing pipe or a failed pipe2 makes this call do nothing.
  if (gSignalPipe[0] >= 0 || ::pipe2(gSignalPipe, O_CLOEXEC | O_NONBLOCK) != 0) return;
  auto* notifier = new QSocketNotifier(gSignalPipe[0], QSocketNotifier::Read, QCoreApplication::instance());
  QObject::connect(notifier, &QSocketNotifier::activated, notifier, [notifier, action = std::move(action)] {
    char byte;
    // The nonblocking read stops once the pipe is empty.
    while (::read(gSignalPipe[0], &byte, 1) > 0) {
    }
    // Disabling the notifier keeps later bytes from running the action again.
    notifier->setEnabled(false);
    if (action) action();
  });
  struct sigaction sa {};
  sa.sa_handler = OnSignal;
  sigemptyset(&sa.sa_mask);
  for (int sig : {SIGTERM, SIGINT, SIGHUP}) ::sigaction(sig, &sa, nullptr);
}

}  // namespace XLumen
