// Cards inserted and pulled: the kernel's device events, what the monitor makes of them, and what
// the disk page does when they come (loop devices stand in for cards, as root).
#include "wizard_fixture.h"

#include <linux/netlink.h>
#include <sys/socket.h>

#include <cstring>
#include <fstream>

#include "../fixtures/cards/exfat_card.h"
#include "recovery/found_files.h"
#include "wizard/device_monitor.h"
#include "wizard/drive_list.h"
#include "wizard/view_commands.h"
#include "text_ids.h"

using namespace QuWizTest;
using namespace XDR;
using Clock = std::chrono::steady_clock;

namespace {

// A kernel device event as it comes from the socket.
std::string Uevent(const std::string& action, const std::string& devicePath, const std::string& subsystem = "block") {
  std::string m = action + "@" + devicePath;
  m.push_back('\0');
  for (const std::string& f : {"ACTION=" + action, "DEVPATH=" + devicePath, "SUBSYSTEM=" + subsystem, std::string("SEQNUM=1")}) {
    m += f;
    m.push_back('\0');
  }
  return m;
}

// Empty when loop devices can be attached here; otherwise why not.
std::string LoopDevicesMissing() {
  if (::geteuid() != 0) return "attaching loop devices needs root";
  if (QuTest::RunTool({"losetup", "--version"}) != 0) return "losetup is not installed";
  if (!fs::exists("/dev/loop-control")) return "this kernel has no loop devices";
  return {};
}

// A card image attached read-only to a loop device, detached with the object (or before).
class TLoopCard {
public:
  explicit TLoopCard(const std::string& image) {
    std::string out;
    if (QuTest::RunTool({"losetup", "-f", "--show", "-r", image}, false, &out) == 0) FDevice = out.substr(0, out.find('\n'));
  }
  ~TLoopCard() { Detach(); }
  void Detach() {
    if (!FDevice.empty()) QuTest::RunTool({"losetup", "-d", FDevice});
    FDevice.clear();
  }
  const std::string& Device() const { return FDevice; }
  std::string Name() const { return fs::path(FDevice).filename().string(); }

private:
  std::string FDevice;
};

int IndexOf(const QComboBox* list, const std::string& path) {
  for (int i = 0; i < list->count(); ++i)
    if (list->itemText(i).endsWith("(" + QString::fromStdString(path) + ")") ||
        list->itemText(i).contains("(" + QString::fromStdString(path) + ")  "))
      return i;
  return -1;
}

// Counts what a monitor tells, with the time of each refresh.
struct TMonitorLog {
  std::vector<QString> Paths;
  std::vector<Clock::time_point> Changes;
  explicit TMonitorLog(TXBlockDeviceMonitor* m) {
    QObject::connect(m, &TXBlockDeviceMonitor::BlockEvent, m, [this](const QString&, const QString& p) { Paths.push_back(p); });
    QObject::connect(m, &TXBlockDeviceMonitor::DevicesChanged, m, [this] { Changes.push_back(Clock::now()); });
  }
  int Count(const std::string& name) const {
    int n = 0;
    for (const QString& p : Paths) n += p.endsWith("/" + QString::fromStdString(name));
    return n;
  }
  bool Saw(const std::string& name) const { return Count(name) > 0; }
};

}  // namespace

TEST(DeviceMonitor, EventsWithoutAnActionOrADeviceAreDropped) {
  App();
  TXBlockDeviceMonitor monitor(nullptr, false);
  monitor.SetSettleInterval(20);
  TMonitorLog log(&monitor);
  monitor.TakeEvent("add", "/devices/virtual/block/loop9");
  monitor.TakeEvent("", "/devices/virtual/block/loop8");
  monitor.TakeEvent("add", "");
  ASSERT_EQ(log.Paths.size(), 1u);
  EXPECT_EQ(log.Paths[0], "/devices/virtual/block/loop9");
  ASSERT_TRUE(WaitFor([&] { return !log.Changes.empty(); }, 5000));
  QTest::qWait(100);
  EXPECT_EQ(log.Changes.size(), 1u);
}

// A device that keeps sending events (a flaky reader) must neither refresh the list on every
// event nor keep it from being refreshed at all.
TEST(DeviceMonitor, AFloodOfEventsRefreshesAtMostOncePerSettleIntervalAndStillRefreshes) {
  App();
  TXBlockDeviceMonitor monitor(nullptr, false);
  const int interval = 100;
  monitor.SetSettleInterval(interval);
  TMonitorLog log(&monitor);
  const auto start = Clock::now();
  Clock::time_point last;
  int sent = 0;
  while (Clock::now() - start < std::chrono::milliseconds(1000)) {
    monitor.TakeEvent("change", "/devices/virtual/block/loop9");
    last = Clock::now();
    ++sent;
    QApplication::processEvents(QEventLoop::AllEvents, 2);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ASSERT_TRUE(WaitFor([&] { return !log.Changes.empty() && log.Changes.back() >= last; }, 5000))
      << "the last events of the flood were not followed by a refresh";
  QTest::qWait(3 * interval);
  EXPECT_GT(sent, 100);
  EXPECT_GE(log.Changes.size(), 3u) << "a steady stream of events held the refresh back";
  for (size_t i = 1; i < log.Changes.size(); ++i)
    EXPECT_GE(log.Changes[i] - log.Changes[i - 1], std::chrono::milliseconds(interval - 5)) << "refresh " << i;
}

TEST(DeviceMonitor, ACardOnALoopDeviceComesIntoTheListAndGoes) {
  App();
  if (auto why = LoopDevicesMissing(); !why.empty()) GTEST_SKIP() << why;
  if (!QuTest::CardToolsPresent()) GTEST_SKIP() << "mkfs.fat and mtools are needed";
  TXBlockDeviceMonitor monitor;
  if (!monitor.IsListening()) GTEST_SKIP() << "no udev or kernel event socket here";
  monitor.SetSettleInterval(50);
  TMonitorLog log(&monitor);
  TXDriveComboBox list;
  QObject::connect(&monitor, &TXBlockDeviceMonitor::DevicesChanged, &list, [&] { list.Refresh(); });
  list.Refresh();
  TSampleCard card;
  TLoopCard loop(card.Card.Path());
  if (loop.Device().empty()) GTEST_SKIP() << "no loop device could be attached";
  ASSERT_TRUE(WaitFor([&] { return log.Saw(loop.Name()); }, 10000)) << "no " << monitor.Source() << " event for " << loop.Device();
  ASSERT_TRUE(WaitFor([&] { return IndexOf(&list, loop.Device()) >= 0; }, 10000)) << "the list never showed " << loop.Device();
  EXPECT_TRUE(list.itemText(IndexOf(&list, loop.Device())).contains("QUTEST"));
  const std::string device = loop.Device(), name = loop.Name();
  const int seen = log.Count(name);
  loop.Detach();
  ASSERT_TRUE(WaitFor([&] { return log.Count(name) > seen; }, 10000)) << "no " << monitor.Source() << " event for the detached " << device;
  ASSERT_TRUE(WaitFor([&] { return IndexOf(&list, device) < 0; }, 10000)) << "the list still shows " << device;
}

TEST(DeviceMonitor, AnEventForgedFromUserSpaceIsIgnored) {
  App();
  TXBlockDeviceMonitor monitor;
  if (!monitor.IsListening()) GTEST_SKIP() << "no udev or kernel event socket here";
  TMonitorLog log(&monitor);
  const int s = ::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_KOBJECT_UEVENT);
  ASSERT_GE(s, 0);
  sockaddr_nl to{};
  to.nl_family = AF_NETLINK;
  to.nl_groups = std::string(monitor.Source()) == "udev" ? 2 : 1;  // the group the monitor reads
  const std::string forged = Uevent("add", "/devices/virtual/block/qu-forged");
  const ssize_t n = ::sendto(s, forged.data(), forged.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
  const int e = errno;
  ::close(s);
  if (n < 0) GTEST_SKIP() << "the kernel does not let this process send to the event group (" << std::strerror(e) << ")";
  // The forged message reaches the socket (sent as root here), and libudev drops it.
  QTest::qWait(500);
  EXPECT_FALSE(log.Saw("qu-forged"));
}

// Devices that come and go while the scan or the found files are up must not change the card they
// were read from: the restore reads the card the page last announced.
TEST_F(TWizardTest, ACardGoneWhileAnotherPageIsUpIsTakenOffTheListOnlyOnReturn) {
  TSampleCard card;
  const fs::path root = PrivateRoot() + "/events-sys";
  fs::remove_all(root);
  for (const char* name : {"sdy", "sdz"}) {
    const fs::path d = root / "devices" / name;
    fs::create_directories(d / "device");
    std::ofstream(d / "size") << fs::file_size(card.Card.Path()) / 512 << "\n";
    std::ofstream(d / "removable") << "1\n";
    std::ofstream(d / "dev") << "8:" << (name[2] == 'y' ? 224 : 240) << "\n";
    std::ofstream(d / "device" / "model") << "Reader " << name << "\n";
    fs::create_directories(root / "class");
    fs::create_directory_symlink(d, root / "class" / name);
    fs::create_directories(root / "dev");
    fs::copy_file(card.Card.Path(), root / "dev" / name);
  }
  std::ofstream(root / "mountinfo") << "";
  TXDRDiskFrm* disk = View()->DiskFrame;
  disk->DriveBox->Sources.SysBlock = (root / "class").string();
  disk->DriveBox->Sources.DevDir = (root / "dev").string();
  disk->DriveBox->Sources.MountInfo = (root / "mountinfo").string();
  disk->DriveBox->Refresh();
  const std::string sdy = (root / "dev" / "sdy").string(), sdz = (root / "dev" / "sdz").string();
  ASSERT_GE(IndexOf(disk->DriveBox, sdz), 0);
  disk->DriveBox->setCurrentIndex(IndexOf(disk->DriveBox, sdz));
  ClickNext();
  ASSERT_TRUE(WaitPage(wpImages)) << "page " << int(Page());
  ASSERT_EQ(Module->Engine->DataGear->GetDiskPath(), sdz);

  // The card is pulled: its device goes, and the kernel says so.
  fs::remove(root / "class" / "sdz");
  auto* monitor = disk->findChild<TXBlockDeviceMonitor*>();
  ASSERT_NE(monitor, nullptr);
  monitor->SetSettleInterval(10);
  TMonitorLog log(monitor);
  monitor->TakeEvent("remove", "/devices/pci0000:00/usb1/block/sdz");
  ASSERT_TRUE(WaitFor([&] { return !log.Changes.empty(); }, 5000));
  QApplication::processEvents();
  EXPECT_EQ(Module->Engine->DataGear->GetDiskPath(), sdz) << "the restore would read another card";

  // Back on the disk page the list is read again and the remaining card announced.
  View()->PageGear->GoToPage(wpDisk);
  ASSERT_EQ(Page(), wpDisk);
  EXPECT_LT(IndexOf(disk->DriveBox, sdz), 0);
  EXPECT_EQ(disk->DriveBox->SelectedPath(), sdy);
  EXPECT_EQ(Module->Engine->DataGear->GetDiskPath(), sdy);
}

// A pulled card: the kernel sets its size to 0, and reads through descriptors still open come back
// empty. A loop device shows the same when its file is emptied and its size read again (detaching
// it alone waits for the last descriptor to close).
TEST_F(TWizardTest, ACardWhoseDeviceGoesDuringTheScanShowsTheUsbMessageAndIsLetGo) {
  if (auto why = LoopDevicesMissing(); !why.empty()) GTEST_SKIP() << why;
  TSampleCard card;
  const std::string copy = card.Card.Dir() + "/inserted.img";
  fs::copy_file(card.Card.Path(), copy);
  TLoopCard loop(copy);
  if (loop.Device().empty()) GTEST_SKIP() << "no loop device could be attached";
  TXDriveComboBox* list = View()->DiskFrame->DriveBox;
  list->Refresh();
  ASSERT_GE(IndexOf(list, loop.Device()), 0);
  list->setCurrentIndex(IndexOf(list, loop.Device()));
  ASSERT_FALSE(View()->DiskFrame->CannotOpen);

  std::atomic<int> reads{0};
  XCore::XSetCardReader([&](int fd, void* buf, size_t n, int64_t off) -> ssize_t {
    ++reads;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    return ::pread(fd, buf, n, off);
  });
  TBoxAnswer ok(XLumen::XText(XLumen::txtOK));
  ClickNext();
  ASSERT_TRUE(WaitFor([&] { return reads >= 3; }));
  ASSERT_EQ(Page(), wpScanning);
  const std::string device = loop.Device();
  QuTest::RunTool({"losetup", "-d", device});
  fs::resize_file(copy, 0);
  ASSERT_EQ(QuTest::RunTool({"losetup", "-c", device}), 0);
  ASSERT_TRUE(WaitFor([&] { return ok.Seen(); }, 60000)) << "page " << int(Page());
  EXPECT_EQ(ok.Text(), TXDRDiskDisconnectedCommand::MessageText());
  // What it found before it went stays listed; with nothing found the card is chosen again.
  ASSERT_TRUE(WaitFor([&] { return Page() == (Files()->Count() > 0 ? wpImages : wpDisk); })) << "page " << int(Page());
  // Once the scan has let go of it the device goes, and the list follows (hidden, it is read
  // again when shown).
  EXPECT_TRUE(WaitFor([&] {
    if (Page() != wpDisk) list->Refresh();
    return IndexOf(list, device) < 0;
  }, 10000)) << device << " is still listed";
  XCore::XSetCardReader({});
}
