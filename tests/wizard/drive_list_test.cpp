// The card list over a made-up /sys/class/block: what a Linux user knows as cards comes first, an
// empty reader is listed as such, the system's own disk comes last and is marked.
#include "wizard_fixture.h"

#include <fstream>

#include "wizard/drive_list.h"

using namespace QuWizTest;

namespace {

void Write(const fs::path& p, const std::string& text) {
  fs::create_directories(p.parent_path());
  std::ofstream(p) << text << "\n";
}

// A disk (and its partitions) as sysfs shows it; sizes in 512-byte sectors.
void AddDisk(const fs::path& sys, const std::string& name, long sectors, bool removable, const std::string& model,
             const std::string& dev, const std::vector<std::string>& partitions = {}) {
  const fs::path d = sys / "devices" / name;
  Write(d / "size", std::to_string(sectors));
  Write(d / "removable", removable ? "1" : "0");
  Write(d / "device" / "model", model);
  Write(d / "dev", dev);
  fs::create_directory_symlink(d, sys / "class" / name);
  int minor = 1;
  for (const std::string& p : partitions) {
    Write(d / p / "size", std::to_string(sectors / 2));
    Write(d / p / "partition", std::to_string(minor));
    Write(d / p / "dev", dev.substr(0, dev.find(':')) + ":" + std::to_string(minor++));
    fs::create_directory_symlink(d / p, sys / "class" / p);
  }
}

}  // namespace

TEST(DriveList, CardsFirstEmptyReadersShownSystemDiskLastAndMarked) {
  App();
  const fs::path root = PrivateRoot() + "/fake-sys";
  fs::remove_all(root);
  fs::create_directories(root / "class");
  AddDisk(root, "sda", 500118192, false, "Samsung SSD", "8:0", {"sda1", "sda2"});
  AddDisk(root, "mmcblk0", 62333952, false, "", "179:0", {"mmcblk0p1"});  // the SD slot reports 0
  AddDisk(root, "sdc", 0, true, "USB3 CardReader", "8:32");                // no card in it
  Write(root / "devices" / "mmcblk0" / "device" / "name", "SD64G");
  Write(root / "mountinfo", "25 1 8:2 / / rw,relatime shared:1 - ext4 /dev/sda2 rw");

  XDR::TXDriveComboBox list;
  list.Sources.SysBlock = (root / "class").string();
  list.Sources.DevDir = (root / "dev").string();  // nothing to open: label and file system stay unknown
  list.Sources.MountInfo = (root / "mountinfo").string();
  list.Refresh();
  QStringList lines;
  for (int i = 0; i < list.count(); ++i) lines << list.itemText(i);
  ASSERT_EQ(lines.size(), 6) << lines.join("\n").toStdString();
  // Removable first (the SD slot and its partition, the empty reader), then the system disk.
  EXPECT_TRUE(lines[0].contains("SD64G") && lines[0].contains("/mmcblk0)")) << lines[0].toStdString();
  EXPECT_TRUE(lines[1].contains("mmcblk0p1"));
  EXPECT_TRUE(lines[2].contains("no card") && lines[2].contains("USB3 CardReader"));
  for (int i = 3; i < 6; ++i) EXPECT_TRUE(lines[i].contains("[system disk]")) << lines[i].toStdString();
  for (int i = 0; i < 3; ++i) EXPECT_FALSE(lines[i].contains("[system disk]"));
  EXPECT_EQ(list.SelectedPath(), (root / "dev" / "mmcblk0").string());
  list.setCurrentIndex(2);
  EXPECT_TRUE(list.SelectedIsEmptyReader());

  // Closed and too narrow for its line, the box keeps the line's end ("[system disk]") and its start.
  list.setCurrentIndex(5);
  list.setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
  list.setMinimumContentsLength(10);
  list.resize(list.fontMetrics().horizontalAdvance(list.currentText()) / 2, list.sizeHint().height());
  const QString shown = list.ShownText();
  EXPECT_TRUE(shown.contains(QChar(0x2026))) << shown.toStdString();
  EXPECT_TRUE(shown.endsWith("[system disk]")) << shown.toStdString();
  EXPECT_TRUE(list.currentText().startsWith(shown.left(shown.indexOf(QChar(0x2026)))));
  list.resize(list.fontMetrics().horizontalAdvance(list.currentText()) + 200, list.height());
  EXPECT_EQ(list.ShownText(), list.currentText());
}
