// Starts tools/reference_server.py on 127.0.0.1 with a free port for one test and stops it
// afterwards. Also holds the Qt application and a bounded wait for network jobs.
#pragma once

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QStringList>
#include <functional>
#include <memory>
#include <string>

inline QCoreApplication* NetTestApp() {
  static int argc = 1;
  static char name[] = "net_tests";
  static char* argv[] = {name, nullptr};
  if (!QCoreApplication::instance()) new QCoreApplication(argc, argv);
  return QCoreApplication::instance();
}

// Runs the event loop until done() or timeoutMs passed; answers done().
inline bool WaitUntil(const std::function<bool()>& done, int timeoutMs = 20000) {
  QElapsedTimer t;
  t.start();
  while (!done() && t.elapsed() < timeoutMs) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  return done();
}

class ReferenceServer {
public:
  ReferenceServer() = default;
  ReferenceServer(const ReferenceServer&) = delete;
  ~ReferenceServer() { Stop(); }

  // False when the server did not come up (the reason in Error).
  bool Start(const QStringList& args) {
    FProcess = std::make_unique<QProcess>();
    FProcess->setProcessChannelMode(QProcess::SeparateChannels);
    FProcess->start(QU_PYTHON, QStringList{QU_REFERENCE_SERVER} + args);
    if (!FProcess->waitForStarted(10000)) {
      Error = "cannot start " QU_PYTHON;
      return false;
    }
    QElapsedTimer t;
    t.start();
    while (!FProcess->canReadLine() && t.elapsed() < 10000) FProcess->waitForReadyRead(200);
    const QByteArray line = FProcess->readLine().trimmed();
    if (!line.startsWith("PORT ")) {
      Error = "no port: " + FProcess->readAllStandardError().toStdString();
      return false;
    }
    Port = line.mid(5).toInt();
    return Port > 0;
  }
  void Stop() {
    if (!FProcess) return;
    FProcess->kill();
    FProcess->waitForFinished(5000);
    FProcess.reset();
  }
  std::string Url(const std::string& path = {}) const { return "http://127.0.0.1:" + std::to_string(Port) + path; }

  int Port = 0;
  std::string Error;

private:
  std::unique_ptr<QProcess> FProcess;
};
