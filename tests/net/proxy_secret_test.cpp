// The proxy password through a private secret store: a session bus and a gnome-keyring-daemon of
// the test's own, in a temporary home, so that the user's keyring is never touched. Skipped with
// a message where neither can be started.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <map>
#include <optional>

#include "net/proxy_secret.h"
#include "net/proxy_settings.h"
#include "reference_server.h"

using namespace XNet;

namespace {

class PrivateKeyring : public ::testing::Test {
protected:
  void SetUp() override {
    NetTestApp();
    const QString bus = QStandardPaths::findExecutable("dbus-daemon");
    const QString keyring = QStandardPaths::findExecutable("gnome-keyring-daemon");
    if (bus.isEmpty() || keyring.isEmpty()) GTEST_SKIP() << "dbus-daemon or gnome-keyring-daemon is not installed";
    ASSERT_TRUE(Dir.isValid());
    const std::string run = Dir.filePath("run").toStdString();
    mkdir(run.c_str(), 0700);
    for (const auto& [name, value] : std::map<std::string, std::string>{
             {"HOME", Dir.path().toStdString()},
             {"XDG_DATA_HOME", Dir.filePath("data").toStdString()},
             {"XDG_RUNTIME_DIR", run}}) {
      const char* old = getenv(name.c_str());
      Saved[name] = old ? std::optional<std::string>(old) : std::nullopt;
      setenv(name.c_str(), value.c_str(), 1);
    }
    Bus.start(bus, {"--session", "--nofork", "--print-address=1"});
    if (!Bus.waitForReadyRead(5000)) GTEST_SKIP() << "no private session bus could be started";
    const QByteArray address = Bus.readLine().trimmed();
    Saved["DBUS_SESSION_BUS_ADDRESS"] = getenv("DBUS_SESSION_BUS_ADDRESS")
                                            ? std::optional<std::string>(getenv("DBUS_SESSION_BUS_ADDRESS"))
                                            : std::nullopt;
    setenv("DBUS_SESSION_BUS_ADDRESS", address.constData(), 1);
    Keyring.start(keyring, {"--foreground", "--unlock", "--components=secrets"});
    if (!Keyring.waitForStarted(5000)) GTEST_SKIP() << "gnome-keyring-daemon did not start";
    Keyring.write("test-keyring-password");
    Keyring.waitForBytesWritten(5000);
    Keyring.closeWriteChannel();
    // Ready when its login keyring exists: libsecret keeps what it first saw of the store.
    QElapsedTimer t;
    t.start();
    const QString login = Dir.filePath("data/keyrings/login.keyring");
    while (!QFile::exists(login) && t.elapsed() < 10000) Keyring.waitForFinished(100);
    if (!QFile::exists(login)) GTEST_SKIP() << "the private gnome-keyring-daemon made no login keyring";
    QThread::msleep(200);
  }
  void TearDown() override {
    for (QProcess* p : {&Keyring, &Bus})
      if (p->state() != QProcess::NotRunning) {
        p->kill();
        p->waitForFinished(3000);
      }
    for (auto& [name, value] : Saved)
      if (value)
        setenv(name.c_str(), value->c_str(), 1);
      else
        unsetenv(name.c_str());
  }
  QTemporaryDir Dir;
  QProcess Bus, Keyring;
  std::map<std::string, std::optional<std::string>> Saved;
};

TEST_F(PrivateKeyring, PasswordLivesInTheStoreNotInTheSettings) {
  TXProxySettings out;
  out.ProxyServer = "proxy.lan";
  out.ProxyPort = 3128;
  std::string why;
  ASSERT_TRUE(out.SetCredentials("marta", "Tajna-Lozinka-77", &why)) << why;
  // Another process reads the settings: the user from them, the password from the store.
  TXProxySettings in;
  in.ProxyServer = out.ProxyServer;
  in.ProxyPort = out.ProxyPort;
  in.ProxyData = out.ProxyData;
  std::string user, password;
  ASSERT_TRUE(in.Credentials(user, password));
  EXPECT_EQ(user, "marta");
  EXPECT_EQ(password, "Tajna-Lozinka-77");
  // Another proxy server gets no password of this one.
  in.ProxyServer = "other.lan";
  ASSERT_TRUE(in.Credentials(user, password));
  EXPECT_TRUE(password.empty());
  // Clearing the password removes it from the store.
  out.SetCredentials("marta", "");
  EXPECT_FALSE(LookupProxyPassword("proxy.lan:3128", "marta", password));
}

}  // namespace
