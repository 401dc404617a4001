/*
 * Builds news entry lists with the sample helpers and saves them as tag text through a filer group
 * named toc, then loads them back and checks them field by field. It also feeds the loader broken
 * and oversized input. Further cases check how the update entry is removed by version and how
 * entries are split into sorted panel groups. The rest cover the size bound on decoded pictures
 * and how download action arguments become dialog flags and fields.
 */
#include "net/news_entries.h"

#include <gtest/gtest.h>

#include "news_samples.h"

using namespace XNet;

namespace {

// Gives the day number EncodeDateTime makes for midnight of a date, so that entry dates can be
// compared; 0 is used below for undated entries.
double Day(int y, int m, int d) { return XPlatform::EncodeDateTime(y, m, d); }

// Saves the collection through a filer that holds it as its single group toc; a failed save fails
// the current test, but the text is still returned.
std::string TocText(TXTocCollection& c) {
  TXTocItemTagFiler f;
  f.AddGroup("toc", nullptr, &c);
  std::string text;
  EXPECT_TRUE(f.SaveToBytes(text));
  return text;
}

// Loads into the collection through the same toc group name TocText saves under, so both sides
// agree; answers what LoadFromBytes answers.
bool LoadToc(TXTocCollection& c, const std::string& text) {
  TXTocItemTagFiler f;
  f.AddGroup("toc", nullptr, &c);
  return f.LoadFromBytes(text);
}

// Lists entry names in collection order, so one comparison checks both which entries loaded and in
// what order.
std::vector<std::string> Names(const TXTocCollection& c) {
  std::vector<std::string> out;
  for (int i = 0; i < c.Count(); ++i) out.push_back(c.Entry(i)->Name);
  return out;
}

// A full entry with a translated caption, RTF body, picture and two actions goes out as text next
// to a bare second entry, and both come back intact and in the same order.
TEST(NewsEntries, ListRoundTripsThroughTagTextWithPicturesAndActions) {
  TXTocCollection sent;
  TXTocItem* a = AddEntry(sent, "update", Day(2026, 12, 1), "news", "Version 5 is here", "{\\rtf1 New!}");
  a->Caption()->Set(0x1a, "Verzija 5");
  a->TocData = "<version>5.0.0.1</version>";
  a->ImageAction = "web";
  SetPicture(a, 100, 75, QColor(40, 90, 160));
  AddAction(a, "web", xhtWeb, "Read more", "https://www.quorvin.example/news");
  // The second action has hit 0, an empty argument, control type 1 and Log set; the checks below
  // expect Log and ControlType to survive the trip.
  AddAction(a, "hide", 0, "Do not show again", "", 1)->Log = true;
  // The bare entry has no picture, so after loading its Data must decode to a null image and must
  // not pick up the first entry's picture.
  AddEntry(sent, "tip", 0, "tips", "A tip");
  const std::string text = TocText(sent);

  TXTocCollection got;
  ASSERT_TRUE(LoadToc(got, text));
  ASSERT_EQ(Names(got), (std::vector<std::string>{"update", "tip"}));
  TXTocItem* b = got.Entry(0);
  EXPECT_EQ(b->TocDate, a->TocDate);
  EXPECT_EQ(b->GroupName, "news");
  EXPECT_EQ(b->Caption()->Text(0x1a), "Verzija 5");
  EXPECT_EQ(b->Caption()->Text(0x07), "Version 5 is here");  // another language falls back to English
  EXPECT_EQ(b->Rtf()->Text(9), "{\\rtf1 New!}");
  EXPECT_EQ(b->TocData, "<version>5.0.0.1</version>");
  ASSERT_EQ(b->Actions()->Count(), 2);
  EXPECT_EQ(b->Actions()->Action(0)->Hit, xhtWeb);
  EXPECT_EQ(b->Actions()->Action(0)->Argument()->Text(9), "https://www.quorvin.example/news");
  EXPECT_TRUE(b->Actions()->Action(1)->Log);
  EXPECT_EQ(b->Actions()->Action(1)->ControlType, 1);
  // The picture bytes must come back decodable at the 100 by 75 size they were made with.
  EXPECT_EQ(b->Data()->ToImage().size(), QSize(100, 75));
  EXPECT_TRUE(got.Entry(1)->Data()->ToImage().isNull());
}

// Four malformed toc_item elements are inserted ahead of the good entry: one with no bin element,
// one whose bin is no container, one with a container cut after 40 bytes, and one with a bin never
// closed. Loading still succeeds and keeps only the good entry.
TEST(NewsEntries, BrokenEntriesAreLeftOutAndTheCountIsBounded) {
  TXTocCollection sent;
  AddEntry(sent, "good", Day(2026, 1, 1), "news", "Good");
  std::string text = TocText(sent);
  const std::string bad[] = {
      "<toc_item name=\"nobin\">\r\nno bin element\r\n</toc_item>",
      "<toc_item name=\"junk\">\r\n<bin>not a container</bin>\r\n</toc_item>",
      "<toc_item name=\"cut\">\r\n<bin>" + EntryBytes(sent.Entry(0)).substr(0, 40) + "</bin>\r\n</toc_item>",
      "<toc_item name=\"open\">\r\n<bin>" + EntryBytes(sent.Entry(0)) + "\r\n</toc_item>",
  };
  // Inserting at the first toc_item puts every bad element before the good one, so the loader has
  // to skip them and go on rather than stop at the first failure.
  for (const std::string& b : bad) text.insert(text.find("<toc_item"), b + "\r\n");
  TXTocCollection got;
  ASSERT_TRUE(LoadToc(got, text));
  EXPECT_EQ(Names(got), std::vector<std::string>{"good"});

  TXTocCollection many;
  // Twenty entries more than kMaxEntries are saved; loading keeps exactly kMaxEntries of them.
  for (int i = 0; i < TXTocItemTagFiler::kMaxEntries + 20; ++i) AddEntry(many, "e" + std::to_string(i), 0, "g", "x");
  TXTocCollection bounded;
  ASSERT_TRUE(LoadToc(bounded, TocText(many)));
  EXPECT_EQ(bounded.Count(), TXTocItemTagFiler::kMaxEntries);

  TXTocCollection none;
  // Text holding no toc group at all makes loading fail.
  EXPECT_FALSE(LoadToc(none, "no toc here"));
}

TEST(NewsEntries, UpdateEntryVersionFilter) {
  struct Case {
    const char* tocData;
    const char* running;
    bool removed;
  } cases[] = {
      {"<version>5.0.0.100</version>", "5.0.0.100", true},  // equal
      {"<version>5.0.0.101</version>", "5.0.0.100", false},
      {"<version>5.1.0.50</version>", "5.0.0.100", true},  // the build number decides first
      {"<version>4.0.0.200</version>", "5.0.0.100", false},
      {"<version>6</version>", "5.9.9.0", false},  // missing parts count 0
      {"<version>x.y</version>", "0.0.0.0", true},  // so do parts that are no numbers
      {"no version element", "0.0.0.0", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tocData);
    TXTocCollection entries;
    AddEntry(entries, "update", 0, "news", "u")->TocData = c.tocData;
    AddEntry(entries, "other", 0, "news", "o")->TocData = "<version>1.0.0.0</version>";
    // Each case starts from fresh entries, so the count check tells whether exactly the update
    // entry went.
    EXPECT_EQ(FilterUpdateEntry(entries, XCore::TXAPVersion::Parse(c.running)), c.removed);
    EXPECT_EQ(entries.Count(), c.removed ? 1 : 2);
    EXPECT_NE(entries.Find("other"), nullptr);  // only "update" is examined
  }
}

// With groups on, entries are split into one panel group per GroupName, sorted, with hidden names
// left out. With groups off, a single group holds every entry.
TEST(NewsEntries, PanelGroupsOrderAndHiding) {
  TXTocCollection entries;
  AddEntry(entries, "old", Day(2025, 5, 1), "news", "Old");
  AddEntry(entries, "undated", 0, "news", "Undated");
  AddEntry(entries, "new", Day(2026, 5, 1), "news", "New");
  AddEntry(entries, "tip", Day(2026, 1, 1), "tips", "Tip");
  AddEntry(entries, "hidden", Day(2026, 6, 1), "tips", "Hidden");
  // Hidden holds entry names; the entry named hidden is expected only in the panels built with
  // groups off.
  entries.Hidden.insert("hidden");
  {
    // No defining entries: one group per GroupName, named after it.
    TXTocGroupCollection groups;
    auto panels = BuildPanelGroups(entries, groups, true);
    ASSERT_EQ(panels.size(), 2u);
    EXPECT_EQ(panels[0].Caption, "news");
    ASSERT_EQ(panels[0].Entries.size(), 3u);
    EXPECT_EQ(panels[0].Entries[0]->Name, "undated");  // undated first, then the latest first
    EXPECT_EQ(panels[0].Entries[1]->Name, "new");
    EXPECT_EQ(panels[0].Entries[2]->Name, "old");
    ASSERT_EQ(panels[1].Entries.size(), 1u);  // the hidden entry is left out
    EXPECT_EQ(panels[1].Entries[0]->Name, "tip");
  }
  {
    // Without groups: one panel group with every entry, hidden ones too.
    TXTocGroupCollection groups;
    auto panels = BuildPanelGroups(entries, groups, false);
    ASSERT_EQ(panels.size(), 1u);
    // All five entries land in the one group, the hidden one included.
    EXPECT_EQ(panels[0].Entries.size(), 5u);
  }
  {
    // Defining entries make the groups (newest first) and leave the list; entries of other
    // groups are left out, and a group without entries is dropped.
    TXTocCollection defined;
    AddEntry(defined, "news", Day(2026, 1, 1), "group", "Latest news");
    AddEntry(defined, "tips", Day(2026, 3, 1), "group", "Tips and tricks");
    AddEntry(defined, "empty", Day(2026, 2, 1), "group", "Nothing here");
    AddEntry(defined, "a", Day(2026, 1, 2), "news", "A");
    AddEntry(defined, "b", Day(2026, 1, 3), "tips", "B");
    AddEntry(defined, "c", Day(2026, 1, 4), "elsewhere", "C");
    TXTocGroupCollection groups;
    auto panels = BuildPanelGroups(defined, groups, true);
    // Entries whose GroupName is group define the groups and are taken out of the list, so six
    // entries become three.
    EXPECT_EQ(defined.Count(), 3);
    ASSERT_EQ(panels.size(), 2u);
    // Tips and tricks, dated later, comes before Latest news. Empty has no entries and is dropped,
    // and c belongs to no defined group, so it is left out.
    EXPECT_EQ(panels[0].Caption, "Tips and tricks");
    EXPECT_EQ(panels[1].Caption, "Latest news");
  }
  {
    TXTocCollection empty;
    TXTocGroupCollection groups;
    EXPECT_EQ(BuildPanelGroups(empty, groups, false).size(), 1u);  // always one without groups
    // With groups on, an empty list yields no panel group at all.
    EXPECT_TRUE(BuildPanelGroups(empty, groups, true).empty());
  }
}

// DecodeEntryPicture answers a null image when there is no picture data, when the picture is too
// wide (1025 pixels is refused while 120 decodes) and when the bytes do not decode.
TEST(NewsEntries, PicturesAreDecodedOnlyWithinTheirBounds) {
  TXTocCollection c;
  TXTocItem* e = AddEntry(c, "e", 0, "g", "x");
  EXPECT_TRUE(DecodeEntryPicture(*e).isNull());  // no picture
  SetPicture(e, 120, 90, Qt::red);
  EXPECT_EQ(DecodeEntryPicture(*e).size(), QSize(120, 90));
  SetPicture(e, 1025, 8, Qt::red);  // wider than shown pictures may be
  EXPECT_TRUE(DecodeEntryPicture(*e).isNull());
  // Clearing the stream first leaves only the fake bytes, so the decode sees no part of the red
  // picture.
  e->Data()->DataStream().Clear();
  // The eight-byte PNG signature is followed by plain text, so the picture must be refused in
  // decoding, not by a look at the header.
  const char fake[] = "\x89PNG\r\n\x1a\n garbage that is no picture";
  e->Data()->DataStream().WriteBuffer(fake, sizeof fake - 1);
  EXPECT_TRUE(DecodeEntryPicture(*e).isNull());
}

// DialogFlags starts from 9 + 4 when rename and open are unset. Rename given as 1 or yes raises
// the 9 to 25, and open given as true or 1 swaps the 4 for 32. Values 0 and no count as unset.
TEST(NewsEntries, DownloadActionArguments) {
  struct Case {
    const char* args;
    uint32_t flags;
  } cases[] = {
      {"<url>https://x.example/a.zip</url><file><tmp>a.zip</file>", 9 + 4},
      {"<url>u</url><rename>1</rename>", 25 + 4},
      {"<url>u</url><open>true</open>", 9 + 32},
      {"<url>u</url><rename>yes</rename><open>1</open>", 25 + 32},
      {"<url>u</url><rename>0</rename><open>no</open>", 9 + 4},
  };
  for (const Case& c : cases) EXPECT_EQ(ParseDownloadArgs(c.args).DialogFlags(), c.flags) << c.args;
  // Blanks around the url are trimmed, while the file value keeps its tag-like <tmp> prefix as
  // plain text.
  TXTocDownload d = ParseDownloadArgs("<url> https://x.example/a.zip </url><file><tmp>a.zip</file><param>k=v</param>");
  EXPECT_EQ(d.Url, "https://x.example/a.zip");
  EXPECT_EQ(d.File, "<tmp>a.zip");
  EXPECT_EQ(d.Param, "k=v");
}

}  // namespace
