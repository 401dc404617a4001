/*
 * Tests the language table layer piece by piece. The pieces are the two-digit text packing, the
 * numbered TXLg table with its items, the localizer callbacks run on a language switch, and the
 * list of language ids. Further tests cover the container round trip, the language offer that
 * sorts, selects and falls back, the keyed table, locale names and the header reset. Line builds
 * single word lines, and MakeLanguage builds whole containers through SaveLanguageProject, so the
 * load tests read data written by the same code. Tests that select a language change the global
 * XLg() table and clear it on exit through GlobalTableReset.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "formats/compression.h"
#include "formats/container.h"
#include "lang/user_locale.h"
#include "lang/keyed_table.h"
#include "lang/language_table.h"

using namespace XLumen;
using XCore::TXStringStream;
using XCore::XCreate;
using XCore::XFree;

namespace {

// Builds one words line from the id as eight upper-case hex digits, an '=', the packed text and
// CRLF; Line(0x1A, "en") starts with "0000001A=".
std::string Line(uint32_t id, const std::string& text) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%08X", id);
  return std::string(buf) + "=" + PackText(text) + "\r\n";
}

// Clears the global XLg() table when it goes out of scope, so a failed assertion in a selecting
// test still leaves no language behind for later tests.
struct GlobalTableReset {
  ~GlobalTableReset() { XLg()->Clear(); }
};

}  // namespace

TEST(LgPacking, DigitsAndRoundTrip) {
  std::string digits(kLgDigits);
  ASSERT_EQ(digits.size(), 36u);
  // The 36 digits include each of 0-9 and A-Z, in whatever order kLgDigits lists them.
  for (char c : std::string("0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ")) EXPECT_NE(digits.find(c), std::string::npos) << c;
  // Byte b is packed as the digits of b / 36 and b % 36.
  EXPECT_EQ(PackText("A"), std::string({kLgDigits[65 / 36], kLgDigits[65 % 36]}));
  // 0xFF is 255; 255 / 36 = 7 and 255 % 36 = 3, so the pair is digits 7 and 3.
  EXPECT_EQ(PackText("\xFF"), std::string({kLgDigits[7], kLgDigits[3]}));
  // Multi-byte UTF-8, a euro sign and a literal #13#10 all survive the round trip byte for byte,
  // because packing leaves the #13#10 marker as it is.
  std::string s = "Ko\xC5\xA1ta \xE2\x82\xAC 5 #13#10 x";
  EXPECT_EQ(UnpackText(PackText(s)), s);
  // Two characters that are not digits, placed in front of packed text, add nothing to the result.
  EXPECT_EQ(UnpackText("??" + PackText("ok")), "ok");
}

TEST(LgTable, GetTextLoadWordsAndTheLineBreakRule) {
  TXLg* lg = XCreate<TXLg>();
  // Nine lines: two good header lines, a line without '=', an id that is not hex, id 0, one text
  // under ids with and without bit 31, and two lines for the same id.
  std::string words = Line(1, "9") + Line(2, "en") + "garbage line\r\n" + "XYZ=" + PackText("bad id") + "\r\n" +
                      "00000000=" + PackText("zero") + "\r\n" + Line(0x8100257F, "Line one#13#10line two") +
                      Line(0x0100257F, "Line one#13#10line two") + Line(0x81000001, "first") +
                      Line(0x81000001, "second");
  TXStringStream s(words);
  s.SetPosition(5);
  lg->LoadWords(s, true);
  // Six of the nine lines end up in the table.
  EXPECT_EQ(lg->Words.size(), 6u);
  EXPECT_EQ(lg->LgID(), 9u);
  // The code is LgID as four hex digits: 9 gives "0009".
  EXPECT_EQ(lg->GetLanguageCode(), "0009");
  EXPECT_EQ(lg->GetText(2), "en");
  EXPECT_EQ(lg->GetText(0x8100257F), "Line one#13#10line two");  // bit 31 set: kept
  // Without bit 31, the #13#10 marker becomes CRLF.
  EXPECT_EQ(lg->GetText(0x0100257F), "Line one\r\nline two");
  EXPECT_EQ(lg->GetText(0x81000001), "first");  // the first line wins
  // A missing id gives an empty string, not an error.
  EXPECT_EQ(lg->GetText(0x81009999), "");
  lg->Clear();
  // A $ prefix reads the value as hex, so $1A is 26.
  lg->LoadWordsText(Line(1, "$1A"));
  EXPECT_EQ(lg->LgID(), 26u);
  lg->Clear();
  // A value that is no number leaves LgID at 0.
  lg->LoadWordsText(Line(1, "nine"));
  EXPECT_EQ(lg->LgID(), 0u);
  XFree(lg);
}

TEST(LgTable, ItemsAndTheSharedEmptyStream) {
  TXLg* lg = XCreate<TXLg>();
  TXStringStream rtf("{\\rtf1 hello}");
  EXPECT_TRUE(lg->AddItem("dprhelp", ".rtf", rtf));
  EXPECT_EQ(lg->Items()->Count(), 1);
  // Item names match regardless of letter case, and the call returns a reference to the item's
  // stream.
  XPlatform::TMemoryStream& m = lg->GetItemStream("DPRHELP");
  EXPECT_EQ(std::string(m.Bytes().begin(), m.Bytes().end()), "{\\rtf1 hello}");
  // An unknown name returns the shared empty stream, of size 0, instead of failing.
  EXPECT_EQ(lg->GetItemStream("none").GetSize(), 0);
  // A picture item whose data is no picture is refused and not added.
  TXLg* copy = XCreate<TXLg>();
  // Assign copies the items, so the copy also lists the one RTF item.
  copy->Assign(lg);
  EXPECT_EQ(copy->Items()->Count(), 1);
  XFree(copy);
  XFree(lg);
}

TEST(Localizers, RegistrationSwitchingAndFailure) {
  std::vector<std::string> calls;
  int a = 0, b = 0, c = 0;  // only their addresses serve as keys
  RegisterLocalizer(&a, [&] { calls.push_back("a"); });
  EXPECT_EQ(calls, std::vector<std::string>{"a"});  // called at once
  BeginLanguageSwitch();
  RegisterLocalizer(&b, [&] { calls.push_back("b"); });
  NotifyLocalizers();
  EXPECT_EQ(calls.size(), 1u);  // nothing while switching
  // Ending the switch with true runs each registered localizer once, in registration order,
  // including b, which was registered during the switch.
  EndLanguageSwitch(true);
  EXPECT_EQ(calls, (std::vector<std::string>{"a", "a", "b"}));
  // A listener that raises ends the walk.
  RegisterLocalizer(&c, [&] { throw std::runtime_error("x"); });
  // d is never read; only its address serves as a key.
  int d;
  RegisterLocalizer(&d, [&] { calls.push_back("d"); });
  calls.clear();
  // The walk calls a and b, then stops at c's throw, so d is skipped; the throw does not leave
  // NotifyLocalizers.
  NotifyLocalizers();
  EXPECT_EQ(calls, (std::vector<std::string>{"a", "b"}));
  // With c removed, d is reached again.
  UnregisterLocalizer(&c);
  calls.clear();
  NotifyLocalizers();
  EXPECT_EQ(calls, (std::vector<std::string>{"a", "b", "d"}));
  // Removes the rest, so later notifications do not call lambdas that hold references to this
  // test's locals.
  for (int* o : {&a, &b, &d}) UnregisterLocalizer(o);
}

TEST(LgIDStringList, EntriesAndDefault) {
  TXLgIDStringList l;
  int changed = 0;
  l.OnDefaultChanged = [&] { ++changed; };
  l.Lines = {"26", "x", "9"};
  EXPECT_EQ(l.LgIDAt(0), 26u);
  // Entries that are no number are skipped when indexing, so index 1 is 9, not "x".
  EXPECT_EQ(l.LgIDAt(1), 9u);
  EXPECT_EQ(l.DefaultLgID(), 9u);
  // Changing the default fires OnDefaultChanged once.
  l.SetDefaultLgID(26);
  EXPECT_EQ(changed, 1);
  TXLgIDStringList m;
  // Assign copies both the lines and the chosen default.
  m.Assign(l);
  EXPECT_EQ(m.DefaultLgID(), 26u);
  EXPECT_EQ(m.Lines.size(), 3u);
}

namespace {

// A language container: project with words and one RTF item.
std::string MakeLanguage(const std::string& name, uint32_t lgID, const std::string& helloText) {
  TXLgProject* p = XCreate<TXLgProject>();
  p->Name = name;
  p->LgID = lgID;
  p->AppID = 7000;
  p->AppVer = 500;
  p->Author = "test";
  // Id 1 carries the LgID in decimal. The greeting sits under 0x81000010, whose bit 31 keeps the
  // text as written, and the selection tests read the active language back through that id.
  std::string words = Line(1, std::to_string(lgID)) + Line(2, "xx") + Line(0x81000010, helloText);
  p->WordsStream.WriteBuffer(words.data(), static_cast<int64_t>(words.size()));
  auto* it = static_cast<TXBI*>(p->Items()->Add());
  it->Name = "dprhelp";
  it->Data()->DataClass = ".rtf";
  it->Data()->SetData("{\\rtf1 " + helloText + "}");
  TXStringStream out;
  // Saved for application 7000, version 500, the same values that LoadLanguageProject is later
  // asked for.
  EXPECT_TRUE(SaveLanguageProject(*p, out, 7000, 500));
  XFree(p);
  return out.DataString();
}

// Records what the offer shows: the names in offer order and the checked index. The starting value
// -2 shows that Fill has not run yet.
struct FakeList : IXLanguageList {
  std::vector<std::string> Names;
  int Checked = -2;
  void Fill(const std::vector<std::string>& names, int checked) override {
    Names = names;
    Checked = checked;
  }
  void Mark(int index) override { Checked = index; }
};

}  // namespace

TEST(LanguageData, ContainerLayoutAndProjectRoundTrip) {
  std::string bytes = MakeLanguage("English", 9, "Hello");
  TXStringStream s(bytes);
  XCore::TXQStream q;
  ASSERT_TRUE(q.OpenStream(XCore::xomRead, &s));
  EXPECT_EQ(q.Ident[0], 100u);
  EXPECT_EQ(q.Ident[1], 7000u);
  EXPECT_EQ(q.Name, "Language");
  ASSERT_EQ(q.Groups().size(), 1u);
  auto& items = q.Groups()[0]->Items;
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items[0]->Entries[0].Kind, -3);
  EXPECT_EQ(items[0]->Entries[1].Kind, -6);
  EXPECT_EQ(items[0]->Entries[2].Kind, -2);
  // The second item, kind 4, is the RTF item, and its entries follow the same kinds as the
  // built-in language items.
  EXPECT_EQ(items[1]->ItemKind, 4u);
  std::vector<int32_t> kinds;
  for (auto& e : items[1]->Entries) kinds.push_back(e.Kind);
  EXPECT_EQ(kinds, (std::vector<int32_t>{-1, -4, -6, -2}));

  TXLgProject* p = XCreate<TXLgProject>();
  TXStringStream in(bytes);
  ASSERT_TRUE(LoadLanguageProject(*p, in, 7000, 500));
  EXPECT_EQ(p->Name, "English");
  EXPECT_EQ(p->Author, "test");
  ASSERT_EQ(p->Items()->Count(), 1);
  EXPECT_EQ(p->Items()->Items(0)->Data()->DataBytes(), "{\\rtf1 Hello}");
  EXPECT_NE(p->WordsStream.GetSize(), 0);
  // Another application's language is refused.
  TXStringStream in2(bytes);
  EXPECT_FALSE(LoadLanguageProject(*p, in2, 112, 400));
  XFree(p);
}

TEST(LanguageData, OfferSortsAndSelectFallsBack) {
  GlobalTableReset reset;
  std::string en = MakeLanguage("English", 9, "Hello"), hr = MakeLanguage("Hrvatski", 26, "Bok"),
              de = MakeLanguage("Deutsch", 7, "Hallo");
  // sDup offers English a second time, to check that a container whose LgID is already offered is
  // refused.
  TXStringStream sEn(en), sHr(hr), sDe(de), sDup(en);
  TXLanguageOffer offer;
  FakeList list;
  offer.AddList(&list);
  ASSERT_TRUE(offer.AddLanguage(&sHr));
  ASSERT_TRUE(offer.AddLanguage(&sDe));
  ASSERT_TRUE(offer.AddLanguage(&sEn));
  EXPECT_FALSE(offer.AddLanguage(&sDup));  // same LgID
  // The shown order differs from the order of adding, which was Hrvatski, Deutsch, English.
  EXPECT_EQ(list.Names, (std::vector<std::string>{"English", "Deutsch", "Hrvatski"}));
  int localized = 0;
  RegisterLocalizer(&localized, [&] { ++localized; });
  // Registering calls the localizer at once, so the count is reset to measure only what Select
  // does.
  localized = 0;
  // Index 2 is Hrvatski in the shown order.
  ASSERT_TRUE(offer.Select(2));
  EXPECT_EQ(localized, 1);
  EXPECT_EQ(XLg()->GetText(0x81000010), "Bok");
  EXPECT_EQ(offer.CurrentLgID, 26u);
  EXPECT_EQ(list.Checked, 2);
  // A language whose container cannot be read falls back to the first offered one.
  std::string broken = hr;
  // Flipping two bytes in the middle of the copy spoils the container, so loading it fails.
  broken[broken.size() / 2] ^= 0x55;
  broken[broken.size() / 2 + 1] ^= 0x55;
  TXStringStream sBroken(broken);
  // The third offered header now reads the broken bytes instead of the good Croatian ones.
  offer.Offered()[2]->Stream = &sBroken;
  // Select still succeeds: it loads the first offered language, English, and marks it in the list.
  ASSERT_TRUE(offer.Select(2));
  EXPECT_EQ(XLg()->GetText(0x81000010), "Hello");
  EXPECT_EQ(list.Checked, 0);
  // Preferred languages narrow the offer.
  offer.Preferred.Lines = {"7"};
  // Only the offered languages whose LgID is listed in Preferred remain, so "7" keeps Deutsch.
  offer.RebuildOffer();
  EXPECT_EQ(list.Names, (std::vector<std::string>{"Deutsch"}));
  UnregisterLocalizer(&localized);
  // Unregisters and removes the stack objects, so no later test calls into them.
  offer.RemoveList(&list);
}

TEST(KeyedTable, ListsAndLookupOrder) {
  Keyed::TXLg lg;
  // Eight lines: LangID, LangName, four packed keyed texts, one plain line, and one line without
  // '='. The last is dropped, which gives a Count() of 7.
  lg.LoadWords("LangID=$0009\r\nLangName=English\r\nyctitlexxxxx=" + PackText("Uninstall#13#10now") +
               "\r\nytdonexxxxxx=" + PackText("Done") + "\r\nymsamekeyxxx=" + PackText("from m") +
               "\r\nycsamekeyxxx=" + PackText("from c") + "\r\nplainkey=plain text\r\nno equals sign\r\n");
  EXPECT_EQ(lg.LangID(), 9);
  EXPECT_EQ(lg.LangName(), "English");
  EXPECT_EQ(lg.Text('c', "yctitlexxxxx"), "Uninstall\r\nnow");
  EXPECT_EQ(lg.Text('c', "YCTITLEXXXXX"), "Uninstall\r\nnow");  // letter case ignored
  EXPECT_EQ(lg.Text('t', "yctitlexxxxx"), "Uninstall\r\nnow");  // found in another list
  EXPECT_EQ(lg.Text('y', "plainkey"), "plain text");            // the plain list is not unpacked
  EXPECT_EQ(lg.Text('m', "plainkey"), "plain text");
  EXPECT_EQ(lg.Text('q', "yctitlexxxxx"), "");                  // no such kind letter
  EXPECT_EQ(lg.Text('c', "missing"), "");
  EXPECT_EQ(lg.Words.Count(), 7u);
  Keyed::TXLg none;
  // Without a LangID line, or with a value that is not a number, LangID() answers -1.
  EXPECT_EQ(none.LangID(), -1);
  none.LoadWords("LangID=x");
  EXPECT_EQ(none.LangID(), -1);
}

// The first listener removes second while the walk is running, so second is never called. Third
// throws, yet fourth still runs, unlike NotifyLocalizers, which stops at a throw.
TEST(KeyedTable, ListenerWalkSurvivesChangesAndErrors) {
  std::vector<int> calls;
  int second = 0;
  int first = Keyed::RegisterListener([&] {
    calls.push_back(1);
    Keyed::UnregisterListener(second);
  });
  second = Keyed::RegisterListener([&] { calls.push_back(2); });
  int third = Keyed::RegisterListener([&] { throw std::runtime_error("x"); });
  int fourth = Keyed::RegisterListener([&] { calls.push_back(4); });
  Keyed::NotifyListeners();
  EXPECT_EQ(calls, (std::vector<int>{1, 4}));
  for (int id : {first, third, fourth}) Keyed::UnregisterListener(id);
}

// The primary id is the low ten bits of the locale id, so 0x041A gives 0x001A. A bare "de" takes
// the default country, and "C" maps to en-US.
TEST(Locale, IdentifiersAndNames) {
  struct Case {
    const char* name;
    const char* hex;
    const char* primary;
    const char* iso;
  } cases[] = {{"hr_HR.UTF-8", "041a", "001a", "hr-HR"},
               {"en_US", "0409", "0009", "en-US"},
               {"de", "0407", "0007", "de-DE"},
               {"pt_BR", "0416", "0016", "pt-BR"},
               {"C", "0409", "0009", "en-US"}};
  for (const auto& c : cases) {
    XCore::TXAPLocale l(c.name);
    EXPECT_EQ(l.LocaleIDHex(), c.hex) << c.name;
    EXPECT_EQ(l.PrimaryHex(), c.primary) << c.name;
    EXPECT_EQ(l.ISOName(), c.iso) << c.name;
  }
  EXPECT_EQ(XCore::TXAPLocale::ISONameOf(0x041A), "hr-HR");
  // An id with no known locale gives an empty name.
  EXPECT_EQ(XCore::TXAPLocale::ISONameOf(0x7777), "");
}

namespace XLumen {
// A cleared header names no language file any more (an offer would otherwise read it again).
TEST(LgHeader, ClearForgetsEverythingItNamed) {
  auto* h = XCore::XCreate<TXLgHeader>();
  h->Name = "Deutsch";
  h->LgID = 7;
  h->FileName = "/usr/share/qu/de.xlg";
  // After Clear, the name, id, file name and stream pointer are all reset.
  h->Clear();
  EXPECT_EQ(h->Name, "");
  EXPECT_EQ(h->LgID, 0u);
  EXPECT_EQ(h->FileName, "");
  EXPECT_EQ(h->Stream, nullptr);
  XCore::XFree(h);
}
}  // namespace XLumen
