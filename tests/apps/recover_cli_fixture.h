// Running quorvin-recover in tests: as a child process (stdout, stderr and the exit code), or in
// this process through RunRecover when a test needs the card-read seam (a pulled card, a slow one).
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCryptographicHash>
#include <QFile>

#include <filesystem>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "apps/recover/recover_app.h"
#include "apps/recover/recover_run.h"

namespace QuCliTest {

inline std::string Md5Of(const std::vector<uint8_t>& b) {
  return QCryptographicHash::hash(QByteArrayView(reinterpret_cast<const char*>(b.data()), qsizetype(b.size())),
                                  QCryptographicHash::Md5)
      .toHex()
      .toStdString();
}

struct TResult {
  int Code = -1;
  std::string Out, Err;
};

inline std::string ReadAllFd(int fd) {
  std::string s;
  char buf[4096];
  ssize_t n;
  while ((n = ::read(fd, buf, sizeof buf)) > 0) s.append(buf, size_t(n));
  return s;
}

// Runs the built program. fileSizeLimit > 0 limits the size of files it writes (a full disk);
// stdoutFile, when given, receives stdout (such as /dev/full) instead of the pipe.
inline TResult RunCli(const std::vector<std::string>& args, long fileSizeLimit = 0, const char* stdoutFile = nullptr) {
  int out[2], err[2];
  if (::pipe(out) != 0 || ::pipe(err) != 0) return {};
  pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(out[1], 1);
    if (stdoutFile) {
      const int fd = ::open(stdoutFile, O_WRONLY);
      ::dup2(fd, 1);
    }
    ::dup2(err[1], 2);
    ::close(out[0]);
    ::close(err[0]);
    int devnull = ::open("/dev/null", O_RDONLY);
    ::dup2(devnull, 0);
    if (fileSizeLimit > 0) {
      signal(SIGXFSZ, SIG_IGN);
      rlimit r{rlim_t(fileSizeLimit), rlim_t(fileSizeLimit)};
      ::setrlimit(RLIMIT_FSIZE, &r);
    }
    std::vector<char*> argv;
    static std::string exe = QU_RECOVER_EXE;
    argv.push_back(exe.data());
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    ::execv(exe.c_str(), argv.data());
    ::_exit(127);
  }
  ::close(out[1]);
  ::close(err[1]);
  TResult r;
  // Read both pipes without deadlock: stderr is small, read stdout first then stderr.
  r.Out = ReadAllFd(out[0]);
  r.Err = ReadAllFd(err[0]);
  ::close(out[0]);
  ::close(err[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  r.Code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return r;
}

// Runs RunRecover in this process with std::cout and std::cerr captured.
inline TResult RunInProcess(std::vector<std::string> args) {
  XRecover::ResetInterrupted();
  args.insert(args.begin(), "quorvin-recover");
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::ostringstream out, err;
  auto* oldOut = std::cout.rdbuf(out.rdbuf());
  auto* oldErr = std::cerr.rdbuf(err.rdbuf());
  TResult r;
  r.Code = XRecover::RunRecover(int(args.size()), argv.data());
  std::cout.rdbuf(oldOut);
  std::cerr.rdbuf(oldErr);
  r.Out = out.str();
  r.Err = err.str();
  return r;
}

inline std::string Md5File(const std::filesystem::path& p) {
  QFile f(QString::fromStdString(p.string()));
  if (!f.open(QIODevice::ReadOnly)) return {};
  return QCryptographicHash::hash(f.readAll(), QCryptographicHash::Md5).toHex().toStdString();
}

// The restored files of a folder (the restore's own reports left out).
inline std::map<std::string, std::string> FolderMd5(const std::filesystem::path& dir) {
  std::map<std::string, std::string> m;
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(dir, ec))
    if (e.path().filename().string().rfind("quorvin-report", 0) != 0) m[e.path().filename().string()] = Md5File(e.path());
  return m;
}

inline size_t Lines(const std::string& s) { return size_t(std::count(s.begin(), s.end(), '\n')); }

}  // namespace QuCliTest
