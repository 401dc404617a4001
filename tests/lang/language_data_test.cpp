#include <gtest/gtest.h>

#include <QImage>

#include <cstdio>
#include <string>
#include <vector>

#include "core/error_records.h"
#include "formats/compression.h"
#include "formats/container.h"
#include "lang/keyed_table.h"
#include "lang/language_table.h"
#include "lang_data.h"

using namespace XLumen;
using XCore::TXStringStream;
using XCore::XCreate;
using XCore::XFree;

namespace {

std::string Bytes(TXLangBlob b) { return std::string(reinterpret_cast<const char*>(b.Data), b.Size); }

// Every text identifier the program's windows and messages use.
const uint32_t kUsedTextIDs[] = {
    0x81000F42, 0x8100117B, 0x810012DE, 0x81001365, 0x810016B8, 0x81002000, 0x810022B1, 0x8100257F, 0x81002A49,
    0x81003288, 0x81004792, 0x810048F4, 0x81005034, 0x8100503A, 0x81005BEC, 0x81005E3F, 0x810064BF, 0x810065AA,
    0x810067CC, 0x81006FF9, 0x8100715B, 0x81007E5A, 0x810083FE, 0x810088D6, 0x81008C1F, 0x81008CFE, 0x810094F2,
    0x8100A5F2, 0x8100B1FE, 0x8100BA12, 0x8100BEF5, 0x8100BF5C, 0x8100C3DA, 0x8100C6C9, 0x8100CAD2, 0x8100D382,
    0x8100D407, 0x8100ECBF, 0x8100EDA9, 0x8100F955, 0x820005BE, 0x8200131A, 0x8200158A, 0x82001FA7, 0x82004209,
    0x82004822, 0x820049ED, 0x82004E11, 0x82005120, 0x820069E1, 0x8200723D, 0x82007493, 0x820090F9, 0x820096C4,
    0x8200A165, 0x8200B0FE, 0x8200B1F5, 0x8200B5AB, 0x8200B67F, 0x8200BB9E, 0x8200CC90, 0x8200CDDA, 0x8200EA84,
    0x83001769, 0x84008817, 0x86003120, 0x86004670, 0x86005151, 0x86005749, 0x860069E4, 0x860092E4, 0x8600C238,
    0x8600CFB0, 0x8600DE2A, 0x8600E1DA, 0x8600E993, 0x8600EA2F, 0x8600F77D, 0x890005DC,
    // downloads and news
    0x8100C0E1, 0x8100C0E2, 0x8100C0E3, 0x8100C0E4, 0x8100C0E5, 0x8100C0E6, 0x8100C0E7, 0x8600C0F0, 0x8600C0F1,
    0x8600C0F2, 0x8600C0F3, 0x8600C0F4, 0x8600C0F5,
    // the licence window's caption
    0x8100C1A0,
    // the finish page's count and reasons, the low-space question, the stopped scan, the exit box,
    // what is no card, the found files' sort label, legend and damaged tip, the folder dialog title
    0x8200E210, 0x8200E211, 0x8200E212, 0x8200E213, 0x8200E214, 0x8200E215, 0x8200E216, 0x8200E217, 0x8100E218,
    0x8100E219, 0x8100E21A, 0x8100E21B, 0x8100E21D, 0x8100E21C, 0x8200E21E, 0x8600E220, 0x8600E221, 0x8200E222,
    0x8200E223, 0x8200E224, 0x8100E225,
    // names and descriptions for screen readers
    0x8200ACC1, 0x8200ACC2, 0x8200ACC3, 0x8200ACC4, 0x8200ACC5, 0x8200ACC6,
    // the date-taken column and sort
    0x8100D7A4, 0x8200D7A4,
    // the open-image button, the finish page with nothing written, the two download refusals
    0x8100E227, 0x8200E226, 0x8600C0F6, 0x8600C0F7,
    // the search of the whole card: its button, estimate, header, time left, outcome; carved files
    0x8100E228, 0x8200E229, 0x8200E22A, 0x8200E22B, 0x8200E22C, 0x8200E22D, 0x8200E22E, 0x8200E22F, 0x8200E230,
    0x8200E231, 0x8200E232, 0x8200E233,
};

// Texts filled in with one string argument.
const uint32_t kOneArgument[] = {0x83001769, 0x86003120, 0x86005749, 0x86005151, 0x8600DE2A,
                                 0x8100C0E3, 0x8100C0E5, 0x8600C0F1, 0x8600C0F4, 0x8600C0F5,
                                 0x8100E21C, 0x8200E217, 0x8200E224, 0x8600C0F6, 0x8600C0F7,
                                 0x8100E228, 0x8200E22B, 0x8200E22D, 0x8200E22E, 0x8200E231, 0x8200E232};

// Every key of the uninstaller's windows and command frames.
const char* const kUninstallerKeys[] = {
    "ycgcoyqnyrcx", "ycjgrwspbwgp", "ycmrxtrdrmcs", "ycmhjvkkvoqf", "ytyuinhybfvu", "ycpgtaodmfdb", "yczpyliafsda",
    "ycavkvsauemk", "ycooicumubky", "ycdcwgypapgk", "ytjwkdlywyjq", "ytoojeyanbws", "ycefbinlmvev", "ycuczlxbovcc",
    "ymvmjbssgrfb", "ycwspgffdqkv", "ymuukdzrmtsz", "ymxinaiuuhxj", "ycltexdpklud", "ymzzywsmurwq", "yfeilokjrqvh",
    "ytunugjdwopc", "ycuwlbrdgkyh", "ychcftdgapfi", "ycmifoakmijh", "ycplrnlljwwi", "ycmdrfptoudk",
};

int Count(const std::string& s, const std::string& what) {
  int n = 0;
  for (size_t p = s.find(what); p != std::string::npos; p = s.find(what, p + 1)) ++n;
  return n;
}

}  // namespace

TEST(LanguageDataBuiltIn, EnglishContainerLayout) {
  std::string bytes = Bytes(UndeleteEnglish());
  TXStringStream s(bytes);
  XCore::XClearError();
  XCore::TXQStream q;
  ASSERT_TRUE(q.OpenStream(XCore::xomRead, &s));
  EXPECT_EQ(XCore::XErrorCode(), 0u);
  const uint32_t ident[5] = {100, 7000, 500, 0, 0};
  for (int i = 0; i < 5; ++i) EXPECT_EQ(q.Ident[i], ident[i]);
  EXPECT_EQ(q.Name, "Language");
  ASSERT_EQ(q.Groups().size(), 1u);
  EXPECT_EQ(q.Groups()[0]->Name, "Language");
  EXPECT_EQ(q.Groups()[0]->GroupID, 1u);
  auto& items = q.Groups()[0]->Items;
  ASSERT_EQ(items.size(), 5u);
  std::vector<int32_t> first;
  for (auto& e : items[0]->Entries) first.push_back(e.Kind);
  EXPECT_EQ(first, (std::vector<int32_t>{-3, -6, -2}));
  for (size_t i = 1; i < 5; ++i) {
    std::vector<int32_t> kinds;
    for (auto& e : items[i]->Entries) kinds.push_back(e.Kind);
    EXPECT_EQ(kinds, (std::vector<int32_t>{-1, -4, -6, -2})) << i;
    // The key entry is empty: an item is found by the name inside it.
    EXPECT_EQ(items[i]->Entries[0].Size, 0u) << i;
    EXPECT_EQ(items[i]->Entries[0].Crc, 0u) << i;
  }
}

TEST(LanguageDataBuiltIn, EveryUsedIdentifierHasAText) {
  TXStringStream s(Bytes(UndeleteEnglish()));
  TXLgProject* p = XCreate<TXLgProject>();
  ASSERT_TRUE(LoadLanguageProject(*p, s, 7000, 500));
  EXPECT_EQ(p->Name, "English");
  EXPECT_EQ(p->LgID, 9u);
  EXPECT_EQ(p->AppID, 7000u);
  EXPECT_EQ(p->AppVer, 500u);
  TXLg* lg = XCreate<TXLg>();
  lg->LoadWords(p->WordsStream, true);
  EXPECT_EQ(lg->LgID(), 9u);
  EXPECT_EQ(lg->GetText(2), "en");
  EXPECT_FALSE(lg->GetText(3).empty());
  for (uint32_t id : kUsedTextIDs) EXPECT_FALSE(lg->GetText(id).empty()) << std::hex << id;
  for (uint32_t id : kOneArgument) EXPECT_EQ(Count(lg->GetText(id), "%s"), 1) << std::hex << id;
  EXPECT_EQ(lg->Words.size(), 3 + sizeof kUsedTextIDs / sizeof kUsedTextIDs[0]);

  // The four items: three RTF documents and the finish picture.
  std::vector<std::string> names;
  for (int i = 0; i < p->Items()->Count(); ++i) names.push_back(p->Items()->Items(i)->Name);
  EXPECT_EQ(names, (std::vector<std::string>{"dprlicense", "dprhelp", "dprcardhelp", "Finish"}));
  for (int i = 0; i < 3; ++i) {
    TXBI* it = p->Items()->Items(i);
    EXPECT_EQ(it->Data()->DataClass, ".rtf");
    EXPECT_EQ(it->Data()->DataBytes().rfind("{\\rtf1", 0), 0u) << it->Name;
    EXPECT_EQ(it->Data()->Size, it->Data()->DataStream().GetSize());
  }
  TXBI* fin = p->Items()->Find("finish");
  ASSERT_NE(fin, nullptr);
  EXPECT_EQ(fin->Data()->DataClass, ".png");
  std::string png = fin->Data()->DataBytes();
  QImage img = QImage::fromData(reinterpret_cast<const uchar*>(png.data()), static_cast<int>(png.size()), "PNG");
  ASSERT_FALSE(img.isNull());
  EXPECT_GT(img.width(), 50);
  XFree(lg);
  XFree(p);
}

TEST(LanguageDataBuiltIn, SelectingTheBuiltInLanguageFillsTheGlobalTable) {
  TXStringStream s(Bytes(UndeleteEnglish()));
  TXLanguageOffer offer;
  ASSERT_TRUE(offer.AddLanguage(&s));
  ASSERT_TRUE(offer.SelectCurrent());
  EXPECT_EQ(XLg()->GetText(0x81002000), "&Next");
  EXPECT_EQ(XLg()->Items()->Count(), 4);
  EXPECT_GT(XLg()->GetItemStream("dprcardhelp").GetSize(), 100);
  XLg()->Clear();
}

TEST(LanguageDataBuiltIn, UninstallerContainers) {
  struct Case {
    TXLangBlob blob;
    const char* langID;
    int64_t number;
    const char* name;
    const char* cancel;
  } cases[] = {{UninstallerEnglish(), "$0009", 9, "English", "&Cancel"},
               {UninstallerCroatian(), "$041A", 0x041A, "Hrvatski", "&Odustani"}};
  for (const auto& c : cases) {
    std::string bytes = Bytes(c.blob);
    TXStringStream s(bytes);
    XCore::TXQStream q;
    ASSERT_TRUE(q.OpenStream(XCore::xomRead, &s));
    const uint32_t ident[5] = {100, 112, 400, 0, 0};
    for (int i = 0; i < 5; ++i) EXPECT_EQ(q.Ident[i], ident[i]);
    EXPECT_EQ(q.Name, "Language");
    TXStringStream s2(bytes);
    TXLgProject* p = XCreate<TXLgProject>();
    ASSERT_TRUE(LoadLanguageProject(*p, s2, 112, 400));
    EXPECT_EQ(p->Name, c.name);
    Keyed::TXLg lg;
    std::string words(p->WordsStream.Bytes().begin(), p->WordsStream.Bytes().end());
    lg.LoadWords(words);
    EXPECT_EQ(*lg.Words.FindRaw("LangID"), c.langID);
    EXPECT_EQ(lg.LangID(), c.number);
    EXPECT_EQ(lg.LangName(), c.name);
    EXPECT_EQ(lg.Text('c', "ycmrxtrdrmcs"), c.cancel);
    for (const char* key : kUninstallerKeys) EXPECT_FALSE(lg.Text(key[1], key).empty()) << c.name << " " << key;
    EXPECT_EQ(Count(lg.Text('t', "ytyuinhybfvu"), "%s"), 2) << c.name;
    EXPECT_EQ(Count(lg.Text('m', "ymvmjbssgrfb"), "%s"), 2) << c.name;
    XFree(p);
  }
}
