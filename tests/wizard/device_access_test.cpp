// Reading a card the user may not open through UDisks2, over a private D-Bus daemon standing in for
// the system bus, with a small UDisks2 of our own that answers OpenDevice as told.
#include "wizard_fixture.h"

#include "../fixtures/cards/exfat_card.h"

#include <fcntl.h>
#include <linux/capability.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/syscall.h>

#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusUnixFileDescriptor>
#include <QProcess>
#include <QThread>

#include <atomic>
#include <cstring>
#include <fstream>
#include <mutex>
#include <set>

#include "io/card_sources.h"
#include "recovery/found_files.h"
#include "wizard/device_access.h"

using namespace QuWizTest;
using namespace XDR;

namespace {

constexpr const char* kStandInConnection = "qu-udisks-stand-in";

// Answers OpenDevice(s mode, a{sv} options) -> h as the test says, and keeps what it was asked.
class TUDisksStandIn : public QObject, protected QDBusContext {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.freedesktop.UDisks2.Block")
public:
  enum TAnswer { aReadOnly, aWritable, aNotAuthorized, aSilent };
  std::atomic<int> Answer{aReadOnly};
  std::atomic<int> ReadOnlyFd{-1}, WritableFd{-1};

  struct TCall {
    QString Mode;
    QVariantMap Options;
  };
  std::vector<TCall> Calls() {
    std::lock_guard<std::mutex> lock(FLock);
    return FCalls;
  }

public slots:
  QDBusUnixFileDescriptor OpenDevice(const QString& mode, const QVariantMap& options) {
    {
      std::lock_guard<std::mutex> lock(FLock);
      FCalls.push_back({mode, options});
    }
    switch (Answer.load()) {
      case aNotAuthorized:
        sendErrorReply("org.freedesktop.UDisks2.Error.NotAuthorizedCanObtain", "Not authorized to perform operation");
        return {};
      case aSilent:
        setDelayedReply(true);  // and never answer
        return {};
      case aWritable:
        return QDBusUnixFileDescriptor(WritableFd.load());
      default:
        return QDBusUnixFileDescriptor(ReadOnlyFd.load());
    }
  }

private:
  std::mutex FLock;
  std::vector<TCall> FCalls;
};

// Takes away this thread's power to open files whatever their mode (root's), so that a device node
// of mode 0 cannot be opened; threads started meanwhile inherit that. Nothing to take for others.
class TNoFileOverride {
public:
  TNoFileOverride() {
    if (::geteuid() != 0 || ::syscall(SYS_capget, &FHead, FSaved) != 0) return;
    __user_cap_data_struct reduced[2] = {FSaved[0], FSaved[1]};
    reduced[0].effective &= ~((1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH));
    FTaken = ::syscall(SYS_capset, &FHead, reduced) == 0;
  }
  ~TNoFileOverride() {
    if (FTaken) ::syscall(SYS_capset, &FHead, FSaved);
  }
  bool Ok() const { return ::geteuid() != 0 || FTaken; }

private:
  __user_cap_header_struct FHead{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct FSaved[2]{};
  bool FTaken = false;
};

class TUDisksTest : public TWizardTest {
protected:
  static void SetUpTestSuite() {
    App();
    const std::string dir = PrivateRoot() + "/system-bus";
    fs::create_directories(dir);
    std::ofstream(dir + "/bus.conf")
        << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
           " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
           "<busconfig><type>session</type><listen>unix:path="
        << dir << "/socket</listen><auth>EXTERNAL</auth>"
        << "<policy context=\"default\"><allow send_destination=\"*\"/><allow receive_sender=\"*\"/><allow own=\"*\"/></policy></busconfig>\n";
    Daemon = new QProcess;
    Daemon->setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });  // gone with the test
    Daemon->start("dbus-daemon", {"--config-file=" + QString::fromStdString(dir) + "/bus.conf", "--nofork", "--print-address"});
    if (!Daemon->waitForStarted(5000) || !Daemon->waitForReadyRead(5000)) return;
    Address = QString::fromUtf8(Daemon->readLine()).trimmed();
    qputenv("DBUS_SYSTEM_BUS_ADDRESS", Address.toUtf8());
    Thread = new QThread;
    Service = new TUDisksStandIn;
    Service->moveToThread(Thread);
    Thread->start();
    QDBusConnection bus = QDBusConnection::connectToBus(Address, kStandInConnection);
    // The tests register objects for the devices they use.
    bus.registerService("org.freedesktop.UDisks2");
  }
  static void TearDownTestSuite() {
    if (Thread) {
      QDBusConnection::disconnectFromBus(kStandInConnection);
      Thread->quit();
      Thread->wait();
      delete Service;
      delete Thread;
    }
    if (Daemon) {
      Daemon->terminate();
      Daemon->waitForFinished(5000);
      delete Daemon;
    }
    Service = nullptr;
    Thread = nullptr;
    Daemon = nullptr;
  }
  void SetUp() override {
    TWizardTest::SetUp();
    if (IsSkipped()) return;
    if (Address.isEmpty()) GTEST_SKIP() << "dbus-daemon could not be started";
    qputenv("DBUS_SYSTEM_BUS_ADDRESS", Address.toUtf8());
  }
  static void SetPresent(bool present) {
    QDBusConnection bus(kStandInConnection);
    if (present) bus.registerService("org.freedesktop.UDisks2");
    else bus.unregisterService("org.freedesktop.UDisks2");
  }

  static inline QProcess* Daemon = nullptr;
  static inline QThread* Thread = nullptr;
  static inline TUDisksStandIn* Service = nullptr;
  static inline QString Address;
};

}  // namespace

// The disk page asks UDisks2 for a card the user may not open: what it is given decides whether
// the card can be read, and every refusal says how to get access. The card is a loop device,
// reached through a node of our own that the user may not open.
TEST_F(TUDisksTest, TheDiskPageReadsThroughAGrantedReadOnlyDescriptorAndOnlyThrough) {
  if (::geteuid() != 0 || QuTest::RunTool({"losetup", "--version"}) != 0)
    GTEST_SKIP() << "needs root and losetup: a card device the user may not open";
  TSampleCard card;
  std::string loop;
  if (QuTest::RunTool({"losetup", "-f", "--show", card.Card.Path()}, false, &loop) != 0 || loop.empty())
    GTEST_SKIP() << "no loop device could be attached";
  loop = loop.substr(0, loop.find('\n'));
  struct TDetach {
    std::string Device;
    ~TDetach() { QuTest::RunTool({"losetup", "-d", Device}); }
  } detach{loop};
  struct stat st {};
  ASSERT_EQ(::stat(loop.c_str(), &st), 0);
  const std::string path = PrivateRoot() + "/card-device";
  ::unlink(path.c_str());
  ASSERT_EQ(::mknod(path.c_str(), S_IFBLK, st.st_rdev), 0) << std::strerror(errno);
  // UDisks2 opens the device as root would; the user cannot.
  const int readOnly = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  const int writable = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(readOnly, 0);
  ASSERT_GE(writable, 0);
  Service->ReadOnlyFd = readOnly;
  Service->WritableFd = writable;
  const QString object = "/org/freedesktop/UDisks2/block_devices/" + QString::fromStdString(fs::path(loop).filename().string());
  QDBusConnection(kStandInConnection).registerObject(object, Service, QDBusConnection::ExportAllSlots);
  const QuTest::TBytes before = card.Card.Bytes();
  TNoFileOverride asUser;
  ASSERT_TRUE(asUser.Ok()) << "root's file access could not be set aside";
  ASSERT_LT(::open(path.c_str(), O_RDONLY), 0) << "the card must be closed to the user";

  TXDRDiskFrm* disk = View()->DiskFrame;
  struct TRow {
    const char* Name;
    std::function<void()> Arrange, Restore;
    QString Why;  // in the message; empty when the card opens
  } rows[] = {
      {"writable descriptor", [] { Service->Answer = TUDisksStandIn::aWritable; }, {}, "can write"},
      {"not authorized", [] { Service->Answer = TUDisksStandIn::aNotAuthorized; }, {}, "Not authorized to perform operation"},
      {"no UDisks2 on the bus", [] { SetPresent(false); }, [] { SetPresent(true); }, "org.freedesktop.UDisks2"},
      {"no system bus", [] { qputenv("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/qu-bus"); },
       [] { qputenv("DBUS_SYSTEM_BUS_ADDRESS", Address.toUtf8()); }, "the system message bus is not running"},
      {"read-only descriptor", [] { Service->Answer = TUDisksStandIn::aReadOnly; }, {}, {}},
  };
  for (const TRow& row : rows) {
    SCOPED_TRACE(row.Name);
    row.Arrange();
    const auto start = std::chrono::steady_clock::now();
    disk->OpenImage(QString::fromStdString(path));
    if (row.Restore) row.Restore();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30)) << "the page waited on a missing service";
    if (row.Why.isEmpty()) {
      EXPECT_FALSE(disk->CannotOpen);
      EXPECT_TRUE(disk->NoticeLabel->isHidden());
    } else {
      EXPECT_TRUE(disk->CannotOpen);
      EXPECT_FALSE(disk->NoticeLabel->isHidden());
      const QString text = disk->NoticeLabel->text();
      EXPECT_TRUE(text.contains(row.Why)) << text.toStdString();
      // The device is root's with mode 0000: no group to join, least of all root's.
      EXPECT_FALSE(text.contains("usermod")) << text.toStdString();
      EXPECT_TRUE(text.contains("mode 0000") && text.contains("sudo quorvin-recover image")) << text.toStdString();
      EXPECT_EQ(XCore::XDuplicateGrantedDescriptor(path), -1) << "a refused descriptor was kept";
    }
  }
  // Every request asked for reading only, and let polkit ask the user.
  const auto calls = Service->Calls();
  ASSERT_EQ(calls.size(), 3u);  // the two without a service on the bus never reached it
  for (const auto& c : calls) {
    EXPECT_EQ(c.Mode, "r");
    EXPECT_EQ(c.Options.keys(), QStringList{"auth.no_user_interaction"});
    EXPECT_EQ(c.Options.value("auth.no_user_interaction"), QVariant(false));
  }

  // The scan (a thread of its own, as closed out as the page) reads the card through the grant.
  ClickNext();
  ASSERT_TRUE(WaitPage(wpImages)) << "page " << int(Page());
  std::set<std::string> found;
  for (int i = 0; i < Files()->Count(); ++i) found.insert(Files()->Item(i)->FileName);
  EXPECT_GE(found.size(), 4u);
  EXPECT_TRUE(found.count("IMG_0001.JPG")) << "the card was not read";
  View()->PageGear->GoToPage(wpDisk);  // the medium is let go
  XCore::XGrantDeviceDescriptor(path, -1);
  QDBusConnection(kStandInConnection).unregisterObject(object);
  ::close(readOnly);
  ::close(writable);
  ::unlink(path.c_str());
  EXPECT_EQ(card.Card.Bytes(), before);
}

TEST_F(TUDisksTest, AServiceThatNeverAnswersIsGivenUpAfterTheTimeOut) {
  TSampleCard card;
  // Its object's name has the dots of the file's name escaped.
  const QString object = "/org/freedesktop/UDisks2/block_devices/" +
                         QString::fromStdString(fs::path(card.Card.Path()).filename().string()).replace(".", "_2e");
  QDBusConnection(kStandInConnection).registerObject(object, Service, QDBusConnection::ExportAllSlots);
  Service->Answer = TUDisksStandIn::aSilent;
  const size_t asked = Service->Calls().size();
  QString why;
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(XOpenDeviceThroughUDisks(card.Card.Path(), why, 300));
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
  EXPECT_EQ(Service->Calls().size(), asked + 1) << why.toStdString();
  EXPECT_FALSE(why.isEmpty());
  EXPECT_EQ(XCore::XDuplicateGrantedDescriptor(card.Card.Path()), -1);
  Service->Answer = TUDisksStandIn::aReadOnly;
  QDBusConnection(kStandInConnection).unregisterObject(object);
}

TEST(UDisksNames, BlockObjectsAreNamedAsUDisksNamesThem) {
  const struct {
    const char* Kernel;
    const char* Object;
  } names[] = {
      {"mmcblk0p1", "mmcblk0p1"}, {"nvme0n1p2", "nvme0n1p2"}, {"sdb1", "sdb1"},
      {"dm-0", "dm_2d0"},         {"md_home", "md_home"},     {"cciss!c0d0", "cciss_21c0d0"},
      {"card.img", "card_2eimg"},
  };
  for (const auto& n : names)
    EXPECT_EQ(XUDisksBlockObjectPath(n.Kernel).toStdString(), std::string("/org/freedesktop/UDisks2/block_devices/") + n.Object);
  // A device is named by the kernel whatever path leads to it.
  EXPECT_EQ(XKernelDeviceName("/tmp/some/card.img"), "card.img");
  struct stat st {};
  if (::stat("/dev/loop0", &st) == 0 && S_ISBLK(st.st_mode)) {
    const std::string link = PrivateRoot() + "/card-link";
    fs::remove(link);
    fs::create_symlink("/dev/loop0", link);
    EXPECT_EQ(XKernelDeviceName(link), "loop0");
  }
}

#include "device_access_test.moc"
