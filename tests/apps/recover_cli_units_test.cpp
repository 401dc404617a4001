// The command line's pieces on their own: argument parsing, sizes and number lists, the table and
// JSON output, the progress display, the device listing over a made-up /sys tree.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "io/block_devices.h"
#include "apps/recover/options.h"
#include "apps/recover/progress_display.h"
#include "apps/recover/report.h"
#include "apps/recover/source.h"

#include <sys/stat.h>
#include <sys/sysmacros.h>

using namespace XRecover;
namespace fs = std::filesystem;

namespace {
// Wraps ParseOptions so a test can skip the error text: the message is copied out only when err is
// given, and the result is ParseOptions' own.
bool Parse(std::vector<std::string> args, TOptions& o, std::string* err = nullptr) {
  std::string e;
  bool ok = ParseOptions(args, o, e);
  if (err) *err = e;
  return ok;
}
}  // namespace

TEST(RecoverOptions, Commands) {
  TOptions o;
  // "--size 2G" is 2 × 2^30 = 2147483648 bytes, so size suffixes count in powers of 1024;
  // "--types" splits on commas and keeps each entry as written, whether it is a group name or an
  // extension.
  ASSERT_TRUE(Parse({"scan", "card.img", "--json", "--types", "images,.mov", "--size", "2G"}, o));
  EXPECT_EQ(o.Command, TCommand::Scan);
  EXPECT_EQ(o.Source, "card.img");
  EXPECT_TRUE(o.Json);
  EXPECT_EQ(o.Types, (std::vector<std::string>{"images", ".mov"}));
  EXPECT_EQ(o.Size, 2LL << 30);

  // The same TOptions is parsed again, so every field checked here must come from the new
  // arguments; "--to=out" is the joined form, and "3,1-2" comes back sorted as 1, 2, 3.
  ASSERT_TRUE(Parse({"restore", "/dev/sdb1", "--to=out", "--deleted", "--only", "3,1-2", "--no-prompt"}, o));
  EXPECT_EQ(o.Command, TCommand::Restore);
  EXPECT_EQ(o.Target, "out");
  EXPECT_TRUE(o.DeletedOnly);
  EXPECT_TRUE(o.NoPrompt);
  EXPECT_EQ(o.Only, (std::vector<int>{1, 2, 3}));

  ASSERT_TRUE(Parse({"image", "/dev/sdb", "card.img"}, o));
  EXPECT_EQ(o.Command, TCommand::Image);
  EXPECT_EQ(o.Source, "/dev/sdb");
  EXPECT_EQ(o.Target, "card.img");

  ASSERT_TRUE(Parse({"devices"}, o));
  EXPECT_EQ(o.Command, TCommand::Devices);
  // "--help" after a command turns the whole parse into Help, and the parse still succeeds.
  ASSERT_TRUE(Parse({"scan", "x", "--help"}, o));
  EXPECT_EQ(o.Command, TCommand::Help);
  // After "--", an argument that starts with a dash is taken as the SOURCE, not as an option.
  ASSERT_TRUE(Parse({"scan", "--", "-odd-name.img"}, o));
  EXPECT_EQ(o.Source, "-odd-name.img");
}

TEST(RecoverOptions, UsageErrorsSayWhatIsWrong) {
  // Each case pairs bad arguments with text that must appear in the error; the match is by
  // substring, so the message may carry more words around it.
  struct Case {
    std::vector<std::string> args;
    std::string says;
  } cases[] = {
      {{}, "no command"},
      {{"frobnicate"}, "unknown command 'frobnicate'"},
      {{"scan"}, "needs a SOURCE"},
      {{"scan", "a", "b"}, "takes one SOURCE"},
      {{"restore", "card.img"}, "needs --to FOLDER"},
      {{"restore", "card.img", "--to"}, "--to needs a value"},
      {{"scan", "card.img", "--to", "x"}, "--to is not an option of 'scan'"},
      {{"scan", "card.img", "--only", "1"}, "--only is not an option of 'scan'"},
      {{"restore", "c", "--to", "x", "--only", "0"}, "--only takes file numbers"},
      {{"restore", "c", "--to", "x", "--only", "2-1"}, "--only takes file numbers"},
      {{"scan", "c", "--size", "lots"}, "--size takes a size"},
      {{"scan", "c", "--size", "0"}, "--size takes a size"},
      {{"scan", "c", "--bogus"}, "unknown option --bogus"},
      {{"image", "/dev/sdb"}, "needs a DEVICE and a FILE"},
      {{"devices", "extra"}, "takes no arguments"},
      {{"image", "a", "b", "--hash", "md5"}, "--hash is not an option of 'image'"},
      {{"scan", "a", "--resume"}, "--resume is not an option of 'scan'"},
      {{"restore", "a", "--to", "b", "--no-trailer"}, "--no-trailer is not an option of 'restore'"},
      {{"image", "a", "b", "--retries", "-1"}, "--retries takes a number from 0 to 100"},
      {{"restore", "a", "--to", "b", "--hash", "sha1"}, "--hash takes sha256, md5 or none"},
      {{"image", "a", "b", "--no-thumbnails"}, "--no-thumbnails is not an option of 'image'"},
      {{"scan", "c", "--progress", "fancy"}, "--progress takes auto"},
  };
  for (const auto& c : cases) {
    TOptions o;
    std::string err;
    // A failed parse must both return false and fill the error text.
    EXPECT_FALSE(Parse(c.args, o, &err)) << c.says;
    EXPECT_NE(err.find(c.says), std::string::npos) << "got: " << err;
  }
}

TEST(RecoverOptions, SizesAndNumberLists) {
  int64_t s = 0;
  EXPECT_TRUE(ParseSize("512", s));
  EXPECT_EQ(s, 512);
  EXPECT_TRUE(ParseSize("64K", s));
  EXPECT_EQ(s, 65536);
  // "1.5M" is 1.5 × 1048576 = 1572864, so a fraction is allowed when a unit follows it.
  EXPECT_TRUE(ParseSize("1.5M", s));
  EXPECT_EQ(s, 1572864);
  EXPECT_TRUE(ParseSize("2GiB", s));
  EXPECT_EQ(s, 2LL << 30);
  // Suffixes take an optional "iB" or "b" in either case, and all of them count in powers of 1024:
  // "3gb" is 3 × 2^30.
  EXPECT_TRUE(ParseSize("3gb", s));
  EXPECT_EQ(s, 3LL << 30);
  // Rejected are an empty string, a unit with no number, two dots, a sign, an unknown unit, a
  // value too large to hold, and "0.1" with no unit.
  for (const char* bad : {"", "G", "1..2", "-5", "1X", "99999999T", "0.1"}) EXPECT_FALSE(ParseSize(bad, s)) << bad;

  std::vector<int> n;
  // Spaces after commas are allowed, ranges expand inclusively and duplicates collapse, so "5,
  // 1,3-4,3" gives 1, 3, 4, 5.
  EXPECT_TRUE(ParseNumberList("5, 1,3-4,3", n));
  EXPECT_EQ(n, (std::vector<int>{1, 3, 4, 5}));
  // A leading dash, an open range, zero, letters and fractions all fail, because numbers start at
  // 1.
  for (const char* bad : {"", ",", "a", "1-", "-3", "0", "1.5"}) EXPECT_FALSE(ParseNumberList(bad, n)) << bad;
}

TEST(RecoverOptions, HelpDocumentsEveryExitCode) {
  const std::string help = HelpText();
  // Each exit code must appear with the help's own indentation, and 143 also together with its
  // signal name.
  for (const char* line : {"  0 ", "  1 ", "  2 ", "  3 ", "  4 ", "130 ", "143 SIGTERM"}) EXPECT_NE(help.find(line), std::string::npos) << line;
  EXPECT_NE(help.find("--no-prompt"), std::string::npos);
}

TEST(RecoverReport, DatesNamesAndJson) {
  // A zero date means none and prints as an empty string.
  EXPECT_EQ(FormatDateTime(0), "");
  // Dates are day counts with the fraction as the time of day: 2.25 is 1900-01-01 06:00, which
  // puts day 0 on 1899-12-30, and 45413.5 lands on 2024-05-01 at noon.
  EXPECT_EQ(FormatDateTime(45413.5), "2024-05-01 12:00:00");
  EXPECT_EQ(FormatDateTime(2.25), "1900-01-01 06:00:00");
  // A DOS code page byte is shown as Latin-1; control characters as "?".
  EXPECT_EQ(PrintableName(std::string("CAF\xC9.JPG")), "CAF\xC3\x89.JPG");
  EXPECT_EQ(PrintableName("A\x01" "B"), "A?B");
  // JsonString adds the surrounding quotes and escapes both the quote and the backslash.
  EXPECT_EQ(JsonString("a\"b\\c"), "\"a\\\"b\\\\c\"");

  // Row 2 carries two runs and a folder, row 3 a long name with its 8.3 alias, and row 4 no short
  // name; a width, height or date of 0 stands for unknown.
  std::vector<TFoundRow> rows = {{1, "DSC00001.JPG", "DSC00001.JPG", "live", 276109, 1600, 1200, "jpg", 45413.5, false, {}, {}},
                                 {2, "!SC00003.JPG", "!SC00003.JPG", "deleted", 12, 0, 0, "jpg", 0, false, {{4096, 8}, {1024, 4}}, "/DCIM"},
                                 {3, "Beach at night.jpeg", "BEACHA~1.JPE", "deleted", 99, 0, 0, "jpeg", 0, false, {}, {}},
                                 {4, "Sunset at sea.jpg", "", "live", 7, 0, 0, "jpg", 0, false, {}, {}}};  // exFAT: no 8.3 name
  // Only row 2 has PiecesJoined set, so only its JSON object may show "pieces_joined": true.
  rows[1].PiecesJoined = true;  // its two runs: found around other data
  std::ostringstream table, json;
  WriteFoundTable(table, rows);
  const std::string t = table.str();
  // Columns are padded to their widest entry: "Beach at night.jpeg" has 19 characters, and two
  // spaces after it give the 21-character Name column seen in the header.
  EXPECT_NE(t.find("#  Name                 8.3 name      Found"), std::string::npos) << t;
  // Sizes are right-aligned and dimensions print as WxH; row 1 fills every column.
  EXPECT_NE(t.find("1  DSC00001.JPG         DSC00001.JPG  live     276109  1600x1200   jpg   2024-05-01 12:00:00"), std::string::npos) << t;
  EXPECT_NE(t.find("3  Beach at night.jpeg  BEACHA~1.JPE  deleted      99"), std::string::npos) << t;
  WriteFoundJson(json, "card.img", rows);
  const std::string j = json.str();
  // An empty 8.3 name leaves its column blank instead of shifting the later columns left.
  EXPECT_NE(t.find("4  Sunset at sea.jpg                  live          7"), std::string::npos) << t;
  EXPECT_NE(j.find("\"format\": \"quorvin-scan/1\""), std::string::npos);
  EXPECT_NE(j.find("\"count\": 4"), std::string::npos);
  // Zero width, height and dates become null, and "offset" is the start of the first run (4096),
  // even though the second run lies earlier at 1024.
  EXPECT_NE(j.find("{\"number\": 2, \"name\": \"!SC00003.JPG\", \"short_name\": \"!SC00003.JPG\", \"found\": \"deleted\", "
                   "\"size\": 12, \"width\": null, \"height\": null, \"type\": \"jpg\", \"created\": null, \"date_taken\": null, "
                   "\"folder\": \"/DCIM\", \"offset\": 4096, \"runs\": [[4096, 8], [1024, 4]], \"damaged\": null, \"start_rebuilt\": false, \"pieces_joined\": true}"),
            std::string::npos)
      << j;
  // The created time is written with a "T" and a zone offset; only the "+" that starts the offset
  // is matched.
  EXPECT_NE(j.find("\"width\": 1600, \"height\": 1200, \"type\": \"jpg\", \"created\": \"2024-05-01T12:00:00+"), std::string::npos) << j;
  EXPECT_NE(j.find("\"name\": \"Beach at night.jpeg\", \"short_name\": \"BEACHA~1.JPE\""), std::string::npos) << j;
  // A missing short name is written as null in JSON, not as an empty string.
  EXPECT_NE(j.find("\"name\": \"Sunset at sea.jpg\", \"short_name\": null, \"found\": \"live\""), std::string::npos) << j;
  // The date the file says it was taken: its own column and field.
  rows[0].DateTaken = 45410.25;
  // 45410.25 is 3.25 days before 45413.5, so 2024-04-28 06:00; giving one row a DateTaken adds a
  // Taken column to the whole table.
  std::ostringstream dated, datedJson;
  WriteFoundTable(dated, rows);
  WriteFoundJson(datedJson, "card.img", rows);
  EXPECT_NE(dated.str().find("Created              Taken"), std::string::npos) << dated.str();
  EXPECT_NE(dated.str().find("jpg   2024-05-01 12:00:00  2024-04-28 06:00:00"), std::string::npos) << dated.str();
  EXPECT_NE(datedJson.str().find("\"date_taken\": \"2024-04-28T06:00:00"), std::string::npos)
      << datedJson.str();
  std::ostringstream empty;
  // With no rows at all, the JSON still holds an empty files array.
  WriteFoundJson(empty, "x", {});
  EXPECT_NE(empty.str().find("\"files\": []"), std::string::npos);
}

TEST(RecoverProgress, BarLinesAndEstimates) {
  double now = 100;
  std::ostringstream bar;
  // 80 is the column width the bar line is fitted to.
  TProgressDisplay d(bar, TProgressDisplay::TStyle::Bar, 80);
  // The clock is replaced with a value the test sets, so every rate and estimate below is exact.
  d.Clock = [&] { return now; };
  // The total is 100 << 20 = 104857600 bytes (100 MiB); Update then takes progress in thousandths
  // of the whole.
  d.Start("Scanning", 100 << 20);
  now = 110;
  d.Update(250);  // 25 MiB in 10 s, 30 s to go
  const std::string b = bar.str();
  // The bar style redraws in place, so its output starts with a carriage return.
  EXPECT_EQ(b.front(), '\r');
  // 250/1000 of 100 MiB is 25 MiB in 10 s, which is 2.5 MiB/s; the remaining 75 MiB at that rate
  // takes 30 s.
  EXPECT_NE(b.find(" 25.0%  2.5 MiB/s  0:30 left"), std::string::npos) << b;
  EXPECT_NE(b.find("[####"), std::string::npos);
  now = 110.05;
  d.Update(260);  // within 100 ms: not redrawn
  EXPECT_EQ(bar.str(), b);
  now = 140;
  d.Update(1000);
  d.Finish("Done.");
  EXPECT_NE(bar.str().find("100.0%"), std::string::npos);
  // Finish ends the bar's line and prints the message on a line of its own.
  EXPECT_EQ(bar.str().substr(bar.str().size() - 7), "\nDone.\n");

  std::ostringstream lines;
  TProgressDisplay l(lines, TProgressDisplay::TStyle::Lines);
  l.Clock = [&] { return now; };
  // With a total of 0 there is no byte rate, only the percentage and the time left.
  l.Start("Restoring", 0);
  // 201 updates in steps of 5 thousandths; the lines style prints only at each new 10 %, so 0 %
  // through 100 % gives 11 lines and never a carriage return.
  for (int p = 0; p <= 1000; p += 5) l.Update(p);
  const std::string s = lines.str();
  EXPECT_EQ(std::count(s.begin(), s.end(), '\n'), 11);  // 0 %, 10 %, ... 100 %
  EXPECT_EQ(s.find('\r'), std::string::npos);

  // 3725 s is 1 h, 2 min and 5 s; a negative duration stands for an unknown time and prints as
  // placeholders.
  EXPECT_EQ(TProgressDisplay::FormatDuration(3725), "1:02:05");
  EXPECT_EQ(TProgressDisplay::FormatDuration(-1), "--:--");
}

// A whole card whose partitions the kernel does not list (a loop device set up without partition
// scanning) shows the partitions of its table, each named with the --partition to read it.
TEST(RecoverDevices, PartitionsOnlyTheTableKnowsOf) {
  // The process id in the name keeps parallel runs apart, and remove_all clears anything an
  // earlier run left behind.
  const fs::path root = fs::temp_directory_path() / ("qu_sys_table_" + std::to_string(::getpid()));
  fs::remove_all(root);
  const fs::path sys = root / "sys", dev = root / "dev";
  // loop3 gets a size but no partition subfolders, so only the card's own partition table can
  // reveal partition 1.
  fs::create_directories(sys / "devices" / "loop3");
  fs::create_directories(sys / "block");
  fs::create_directories(dev);
  // Sizes in /sys are in 512-byte sectors: 2048 sectors is 1 MiB.
  std::ofstream(sys / "devices" / "loop3" / "size") << "2048\n";
  fs::create_directory_symlink(sys / "devices" / "loop3", sys / "block" / "loop3");
  // 65 sectors are enough to hold the table in sector 0 and the partition's boot sector in sector
  // 64.
  std::string card(65 * 512, '\0');
  // Writes v as n little-endian bytes starting at offset at.
  auto le = [&](size_t at, uint32_t v, int n) {
    for (int i = 0; i < n; ++i) card[at + size_t(i)] = static_cast<char>((v >> (8 * i)) & 0xFF);
  };
  card[446 + 4] = 0x0E;  // one FAT16 (LBA) partition from sector 64, 1,000 sectors
  le(446 + 8, 64, 4);
  le(446 + 12, 1000, 4);
  // The 0x55 0xAA boot signature closes the partition table sector.
  card[510] = 0x55, card[511] = static_cast<char>(0xAA);
  // The boot sector sits at the partition's first sector, 64 × 512 = 32768 bytes into the card.
  const size_t boot = 64 * 512;
  le(boot + 11, 512, 2);
  card[boot + 13] = 1;
  le(boot + 14, 1, 2);
  card[boot + 16] = 2;
  le(boot + 17, 512, 2);
  le(boot + 19, 1000, 2);
  le(boot + 22, 4, 2);
  // The extended boot signature 0x29, followed by the 11-byte volume label and the 8-byte type
  // string, which come back trimmed as "HOLIDAY" and "FAT16".
  card[boot + 38] = 0x29;
  card.replace(boot + 43, 11, "HOLIDAY    ");
  card.replace(boot + 54, 8, "FAT16   ");
  card[boot + 510] = 0x55, card[boot + 511] = static_cast<char>(0xAA);
  std::ofstream(dev / "loop3", std::ios::binary) << card;

  // The sources are the block folder, the device folder and a mountinfo file that this test never
  // creates.
  auto list = ListDevices({(sys / "block").string(), dev.string(), (root / "mountinfo").string()});
  // The whole loop3 comes first, then the partition read from its table.
  ASSERT_EQ(list.size(), 2u);
  // The path carries the --partition argument that reads this partition from the whole device.
  EXPECT_EQ(list[1].Path, (dev / "loop3").string() + " --partition 1");
  EXPECT_EQ(list[1].Parent, "loop3");
  EXPECT_EQ(list[1].Partition, 1);
  // The size comes from the table entry, 1000 sectors × 512 = 512000 bytes, not from /sys.
  EXPECT_EQ(list[1].Size, 1000 * 512);
  EXPECT_EQ(list[1].FileSystem, "FAT16");
  EXPECT_EQ(list[1].Label, "HOLIDAY");
  fs::remove_all(root);
}

// Half the bar in a second (the directory walk), then 1 % in ten (the lost-folder search): the time
// left follows the recent pace, not the average since the start.
TEST(RecoverProgress, TimeLeftFollowsTheRecentPace) {
  double now = 0;
  std::ostringstream out;
  TProgressDisplay d(out, TProgressDisplay::TStyle::Lines);
  d.Clock = [&] { return now; };
  // By t = 1 the bar is half done, 500 thousandths per second; from t = 1 to t = 11 it moves only
  // 10, one per second.
  d.Start("Scanning", 0);
  now = 1;
  d.Update(500);
  now = 11;
  d.Update(510);
  // The remaining 490 thousandths at the recent rate of 1 per second take 490 s = 8:10; the
  // average since the start (510 in 11 s) would give about 11 s.
  EXPECT_EQ(d.Line(510, 11), "Scanning:  51.0%  8:10 left");
}

TEST(RecoverDevices, ListsFromSysTreeWithBootSectorAndMounts) {
  // A name apart from the other device test's, so the two trees never collide.
  const fs::path root = fs::temp_directory_path() / ("qu_sys_" + std::to_string(::getpid()));
  fs::remove_all(root);
  const fs::path sys = root / "sys", dev = root / "dev";
  fs::create_directories(sys / "devices" / "sdb" / "sdb1");
  fs::create_directories(sys / "devices" / "sdb" / "device");
  fs::create_directories(sys / "devices" / "loop0");
  fs::create_directories(sys / "block");
  fs::create_directories(dev);
  auto write = [](const fs::path& p, const std::string& s) { std::ofstream(p) << s; };
  // 3906250 sectors × 512 = 2000000000 bytes.
  write(sys / "devices" / "sdb" / "size", "3906250\n");
  write(sys / "devices" / "sdb" / "removable", "1\n");
  write(sys / "devices" / "sdb" / "dev", "8:16\n");
  // Trailing spaces in vendor and model are trimmed in the listing.
  write(sys / "devices" / "sdb" / "device" / "vendor", "Generic \n");
  write(sys / "devices" / "sdb" / "device" / "model", "SD Reader   \n");
  write(sys / "devices" / "sdb" / "sdb1" / "size", "3904000\n");
  write(sys / "devices" / "sdb" / "sdb1" / "partition", "1\n");
  write(sys / "devices" / "sdb" / "sdb1" / "dev", "8:17\n");
  // A loop device of size 0 is left out of the list.
  write(sys / "devices" / "loop0" / "size", "0\n");
  // /sys/block holds links into the device folders; sdb1's folder lies inside sdb's, which makes
  // sdb its parent.
  fs::create_directory_symlink(sys / "devices" / "sdb", sys / "block" / "sdb");
  fs::create_directory_symlink(sys / "devices" / "sdb" / "sdb1", sys / "block" / "sdb1");
  fs::create_directory_symlink(sys / "devices" / "loop0", sys / "block" / "loop0");
  // sdb1 holds a FAT32 boot sector with a label; sdb is no device node we may read.
  std::string bs(512, '\0');
  auto le = [&](size_t at, uint32_t v, int n) {
    for (int i = 0; i < n; ++i) bs[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
  };
  le(11, 512, 2);      // bytes per sector
  bs[13] = 8;          // sectors per cluster
  le(14, 32, 2);       // reserved sectors
  bs[16] = 2;          // FATs
  le(32, 3904000, 4);  // total sectors
  le(36, 3812, 4);     // sectors per FAT
  bs.replace(82, 8, "FAT32   ");
  bs[66] = 0x29;
  bs.replace(71, 11, "CAMERA     ");
  bs[510] = 0x55;
  bs[511] = static_cast<char>(0xAA);
  // Only sdb1 gets a device file, so sdb is listed as not readable.
  write(dev / "sdb1", bs);
  // The 8:17 in this line matches sdb1's dev file, and "\040" is the escaped space of the mount
  // point, as the kernel writes it.
  write(root / "mountinfo", "36 25 8:17 / /media/my\\040card rw,nosuid shared:1 - vfat /dev/sdb1 rw\n");

  TDeviceSources src{(sys / "block").string(), dev.string(), (root / "mountinfo").string()};
  auto list = ListDevices(src);
  ASSERT_EQ(list.size(), 2u);  // the empty loop device is left out
  EXPECT_EQ(list[0].Name, "sdb");
  EXPECT_FALSE(list[0].IsPartition);
  EXPECT_EQ(list[0].Size, 3906250LL * 512);
  EXPECT_TRUE(list[0].Removable);
  EXPECT_EQ(list[0].Vendor, "Generic");
  EXPECT_EQ(list[0].Model, "SD Reader");
  EXPECT_FALSE(list[0].Readable);
  EXPECT_EQ(list[1].Name, "sdb1");
  EXPECT_TRUE(list[1].IsPartition);
  EXPECT_EQ(list[1].Parent, "sdb");
  EXPECT_TRUE(list[1].Removable);  // from its disk
  EXPECT_TRUE(list[1].Readable);
  EXPECT_EQ(list[1].FileSystem, "FAT32");
  EXPECT_EQ(list[1].Label, "CAMERA");
  EXPECT_EQ(list[1].MountPoints, std::vector<std::string>{"/media/my card"});

  std::ostringstream t;
  WriteDeviceTable(t, list);
  // Partition rows are indented by two spaces under their disk.
  EXPECT_NE(t.str().find("  " + (dev / "sdb1").string()), std::string::npos) << t.str();
  EXPECT_NE(t.str().find("CAMERA  FAT32  yes        yes       /media/my card"), std::string::npos) << t.str();

  std::string mm, mp;
  // MountOfPath finds the mount that holds a path inside it and returns that mount's major:minor
  // and its mount point with the escape decoded.
  ASSERT_TRUE(MountOfPath("/media/my card/DCIM/x", mm, mp, (root / "mountinfo").string()));
  EXPECT_EQ(mm, "8:17");
  EXPECT_EQ(mp, "/media/my card");
  fs::remove_all(root);
}

