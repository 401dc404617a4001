// The log file's layout and the rules of the command line and the overwrite decision.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QImage>

#include "install_fixture.h"
#include "apps/uninstaller/command_line.h"
#include "apps/uninstaller/uninstall_languages.h"
#include "lang_data.h"
#include "apps/uninstaller/removing_items.h"
#include "apps/uninstaller/safe_files.h"
#include "formats/compression.h"
#include "formats/object_text.h"
#include "formats/container.h"
#include "formats/object_form_text.h"

using namespace XInstall;

namespace {

// Reads one numbered entry of a container item as text. A failed read is recorded as a test
// failure, but whatever text was read is still returned.
std::string EntryText(XCore::TXQStream& c, XCore::TXRHeaderObject* item, int entry) {
  XCore::TXStringStream s;
  EXPECT_TRUE(c.ReadEntry(item, entry, nullptr, s));
  return s.DataString();
}

class LogFile : public TempHome {};

// Builds a log with product fields, a colour, a PNG banner, a file item carrying 100000 bytes and
// a registry value item. It then checks the raw container layout and a full round trip through
// LoadInstallLog.
TEST_F(LogFile, BannerAndFileBytesTravelAsDataItemsAndComeBack) {
  TestInstaller in;
  XInstall::TXUIAppItem* app = in.Product("Belvanta Quorvin Undelete", Home + "/Programs/Q");
  app->Mutex = "Local\\Belvanta Quorvin Undelete";
  app->WndTitle = "Belvanta Quorvin Undelete\r\nQuorvin Helper";
  // The "<install>" macro is kept as written, so the loaded list must equal these strings exactly.
  app->CleanFolders = {"<install>", "<install>/Data"};
  app->LgID = 1050;
  in.Install->Design()->TopColor1 = 0x00336699;
  QImage banner(40, 8, QImage::Format_RGB32);
  banner.fill(Qt::darkBlue);
  ASSERT_TRUE(in.Install->Design()->TopImage()->AssignImage(banner, XCore::kGraphicPng));
  auto* file = XCore::XCreate<TXUIFileItem>(in.Undo->Items());
  file->FileName = "<install>/a.bin";
  file->Data()->SetData(std::string(100000, 'z'));
  file->Data()->TimeStamp = 45000.25;
  file->Data()->Size = 100000;
  XCore::XCreate<TXUIDelRegValItem>(in.Undo->Items())->ValueName = "lgID";
  const std::string log = in.SaveLog(Root + "/log.xui");

  // The log is opened with the container reader directly so its groups and entries can be
  // inspected, bypassing LoadInstallLog.
  XPlatform::TFileStream fs(log, XPlatform::fmOpenRead);
  XCore::TXQStream c;
  ASSERT_TRUE(c.OpenStream(XCore::xomRead, &fs));
  XCore::TXRGroupObject* g = c.SelectGroup("Data");
  ASSERT_NE(g, nullptr);
  // There are three items: the undo object at index 0, followed by the file item and the registry
  // item.
  ASSERT_EQ(g->Items.size(), 3u);
  const std::string top = EntryText(c, g->Items[0].get(), 0);
  EXPECT_EQ(top.rfind("object TXObjectComponent", 0), 0u) << top.substr(0, 80);
  EXPECT_EQ(top.find("CData"), std::string::npos);  // the banner is not in the text
  // Entry 0 holds the object text, entry 1 names TopImage, and entry 2 carries the banner bytes
  // under its own entry kind.
  ASSERT_GE(g->Items[0]->EntryCount(), 3);
  EXPECT_NE(EntryText(c, g->Items[0].get(), 1).find("TopImage"), std::string::npos);
  EXPECT_EQ(g->Items[0]->Entries[2].Kind, ekTopImage);
  // In the file item's text, TimeStamp comes before Size and the 100000 bytes are absent, so they
  // must travel in a separate entry.
  const std::string item = EntryText(c, g->Items[1].get(), 1);
  const size_t stamp = item.find("Data.TimeStamp"), size = item.find("Data.Size");
  ASSERT_NE(stamp, std::string::npos) << item;
  EXPECT_LT(stamp, size) << item;
  EXPECT_EQ(item.find("Data.Data"), std::string::npos);

  TXUndo* back = XCore::XCreate<TXUndo>();
  std::string why;
  ASSERT_TRUE(LoadInstallLog(*back, log, why)) << why;
  ASSERT_EQ(back->AppItems()->Count(), 1);
  EXPECT_EQ(back->App(0)->WndTitle, app->WndTitle);
  EXPECT_EQ(back->App(0)->CleanFolders, app->CleanFolders);
  EXPECT_EQ(back->App(0)->LgID, 1050u);
  EXPECT_EQ(back->Design()->TopColor1, 0x00336699);
  EXPECT_EQ(back->Design()->TopImage()->ToImage().size(), banner.size());
  // Both undo items come back in their saved order, and the file bytes are rejoined with their
  // item.
  ASSERT_EQ(back->Items()->Count(), 2);
  auto* f = dynamic_cast<TXUIFileItem*>(back->Item(0));
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->Data()->DataBytes(), std::string(100000, 'z'));
  EXPECT_EQ(f->Data()->TimeStamp, 45000.25);
  EXPECT_EQ(dynamic_cast<TXUIDelRegValItem*>(back->Item(1))->ValueName, "lgID");
  XCore::XFree(back);
}

TEST(StoredStream, DecodesCDataWhateverItsSize) {
  // Compressed data written by the library's block comes back through the uninstaller's block.
  TXStoredStream* box = XCore::XCreate<TXStoredStream>();
  std::string bytes;
  // Byte i is i*7 mod 251, e.g. i = 40 gives 280 - 251 = 29, so the data is not one repeated byte.
  for (int i = 0; i < 200000; ++i) bytes += static_cast<char>(i * 7 % 251);
  box->Data()->SetData(bytes);
  box->Data()->Compressed = true;
  box->Data()->TimeStamp = 45000.5;
  box->Data()->Size = static_cast<int64_t>(bytes.size());
  const std::string text = XCore::WriteObjectFormText(box, "lgEnStream");
  ASSERT_NE(text.find("Data.TimeStamp"), std::string::npos) << text.substr(0, 200);
  // In the text form the fields must appear in the order TimeStamp, Size, CData.
  EXPECT_LT(text.find("Data.TimeStamp"), text.find("Data.Size"));
  EXPECT_LT(text.find("Data.Size"), text.find("Data.CData"));
  TXStoredStream* back = XCore::XCreate<TXStoredStream>();
  ASSERT_TRUE(XCore::ReadObjectFormText(back, text));
  EXPECT_EQ(back->Data()->DataBytes(), bytes);
  XCore::XFree(box);
  XCore::XFree(back);
}

// Each case's switch names differ only in letter case. Quotes around the path are dropped,
// "/lg:croatian" is not a number and leaves the default 9, and "$41A" is hexadecimal 41A, which is
// 1050.
TEST(UninstallCommandLine, Switches) {
  struct Case {
    std::vector<std::string> params;
    std::string log;
    int64_t lg;
    bool admin;
  } cases[] = {
      {{}, "", 9, false},
      {{"/FILE:/home/u/My Log.xui", "/lg:1050"}, "/home/u/My Log.xui", 1050, false},
      {{"/file:\"/tmp/a.xui\"", "/Lg:croatian", "/ADMIN"}, "/tmp/a.xui", 9, true},
      {{"/admin:x", "/lg:$41A"}, "", 1050, false},  // "/admin" must match the whole parameter
  };
  for (const Case& c : cases) {
    TXUninstallCommandLine cl = ParseUninstallCommandLine(c.params);
    EXPECT_EQ(cl.LogPath, c.log);
    EXPECT_EQ(cl.LgID, c.lg);
    EXPECT_EQ(cl.Admin, c.admin);
  }
  // "/start:3" is a known switch and is not reported; only "--oops" ends up in Unknown.
  EXPECT_EQ(ParseUninstallCommandLine({"/start:3", "--oops"}).Unknown, std::vector<std::string>{"--oops"});
}

// The decision answers whether the new file may be written over the old one, per the case table
// below.
TEST(OverwriteDecision, NewerByVersionThenBuildThenDate) {
  struct Case {
    const char *newer, *older;
    double newStamp, oldStamp;
    bool write;
  } cases[] = {
      {"1.5.0.0", "1.12.0.0", 0, 0, true},  // major.minor read as 1.5 against 1.12
      {"1.12.0.0", "1.5.0.0", 0, 0, false},
      {"2.0.0.4", "2.0.0.5", 0, 0, false},  // equal versions: the build decides
      {"2.0.0.5", "2.0.0.5", 0, 0, true},
      {"", "1.0.0.0", 100, 200, false},      // no version on one side: the dates decide
      {"", "", 200, 100, true},
      {"", "", 0, 100, true},                // nothing known: written
  };
  // Build 4 against 5 means not written, while equal builds are written. Dates 100 against 200
  // mean not written.
  for (const Case& c : cases)
    EXPECT_EQ(NewFileIsNotOlder(c.newer, c.newStamp, c.older, c.oldStamp), c.write) << c.newer << " " << c.older;
}

// Matching ignores letter case. "*.*" also matches a name with no dot, "?" stands for exactly one
// character, and "*.dat" must reach the end of the name. The last case is 200 'a's with no 'b',
// which must not match.
TEST(Wildcards, WindowsPatterns) {
  static const std::string many(200, 'a');
  struct Case {
    const char *pattern, *name;
    bool match;
  } cases[] = {
      {"*.*", "README", true},   {"*.dat", "A.DAT", true}, {"a?c", "abc", true},
      {"a?c", "ac", false},      {"*x*y*", "axzzy", true}, {"*.dat", "a.dat.bak", false},
      {"*a*a*a*a*a*b", many.c_str(), false},
  };
  for (const Case& c : cases) EXPECT_EQ(WildcardMatch(c.pattern, c.name), c.match) << c.pattern << " " << c.name;
}

}  // namespace

namespace {

TEST(UninstallLanguages, RegisteredOnceWithTheirOwnIdentity) {
  TXUninstallData* data = XCore::XCreate<TXUninstallData>();
  TXLgWizard lg;
  // The English stream registers as number 9 and the Croatian stream as 1050.
  EXPECT_TRUE(lg.Register(data->lgEnStream));
  EXPECT_TRUE(lg.Register(data->lgHrStream));
  EXPECT_FALSE(lg.Register(data->lgHrStream));  // number 1050 is registered already
  TXStoredStream* other = XCore::XCreate<TXStoredStream>(data);
  const XLumen::TXLangBlob main = XLumen::UndeleteEnglish();
  // This stream carries the main program's English language data, and registration refuses it.
  other->Data()->SetData(std::string(reinterpret_cast<const char*>(main.Data), main.Size));
  EXPECT_FALSE(lg.Register(other));  // the main program's identity
  EXPECT_EQ(lg.Count(), 2);
  EXPECT_EQ(lg.Current(), 9);  // the first registered
  EXPECT_EQ(lg.Select(1050), 1050);
  EXPECT_EQ(lg.Text('c', "ycmrxtrdrmcs"), "&Odustani");
  // Number 7 is not registered, so selection falls back to 9, the first registered language.
  EXPECT_EQ(lg.Select(7), 9);
  // Format fills both placeholders of the message from the argument list, in order.
  EXPECT_EQ(lg.Format('m', "ymvmjbssgrfb", {"Q", "Q"}), "Q is still running. Please close Q, then press OK.");
  XCore::XFree(data);
}

}  // namespace
