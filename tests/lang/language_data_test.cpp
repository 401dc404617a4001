/*
 * Checks the language data built into the program: the English container of the main program and
 * the English and Croatian containers of the uninstaller. Each test reads a blob either with the
 * raw container reader TXQStream or with LoadLanguageProject. It then loads the words into a
 * table, TXLg for numbered ids or Keyed::TXLg for keyed ones, and compares layout, header fields,
 * texts and items with the fixed lists at the top. Those lists are the contract: each used id must
 * have a text, and each one-argument text must hold exactly one %s. The selection test fills the
 * global XLg() table and clears it again at its end.
 */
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
#include "text_ids.h"

using namespace XLumen;
using XCore::TXStringStream;
using XCore::XCreate;
using XCore::XFree;

namespace {

// Copies Size bytes from Data into a std::string, so each TXStringStream built on the result reads
// its own copy of the blob.
std::string Bytes(TXLangBlob b) { return std::string(reinterpret_cast<const char*>(b.Data), b.Size); }

// Every text identifier the program's windows and messages use.
const uint32_t kUsedTextIDs[] = {
    txtOpenFolder, txtVersion, txtCannotOpenAddress, txtUncheckAll, txtOpen, txtNext, txtUnknown, txtBack, txtStop,
    txtRun, txtOK, txtDone, txtContinue, txtScanningCard, txtCheckAll, txtStartScan, txtNewFolder, txtColumnSize,
    txtScanComplete, txtFilesRecovered, txtColumnCreated, txtHelp, txtNewFolderName, txtColumnType, txtExit, txtAbout,
    txtRecoveryNotFinished, txtSave, txtColumnFileName, txtNewsCaption, txtCancel, txtRecover, txtScanInterrupted,
    txtRefreshDrives, txtClose, txtRecoveringFiles, txtColumnDimensions, txtFoundFiles, txtChooseRestoreFolder,
    txtCheckForUpdates, txtFoundFilesIntro, txtCardSize, txtFilesAreIn, txtChooseDevice, txtPixels, txtDontAskAgain,
    txtThumbnails, txtSortUnsorted, txtSortByPictureSize, txtDetails, txtBytes, txtStandardSize, txtSelectDevice,
    txtSortByCreated, txtCardSizeHint, txtCustomSize, txtDontShowAgain, txtSortByFileSize, txtFindCardHelp,
    txtSortByName, txtSizeLabel, txtDimensionsLabel, txtSortByType, txtLimitedTo, txtQuickPreview, txtNotEnoughSpace,
    txtStopRecoveryQuestion, txtMailAddressFailed, txtWebAddressFailed, txtStopScanQuestion, txtFolderOnCard,
    txtNothingChecked, txtChooseOtherDrive, txtFolderNotCreated, txtExitQuestion, txtWindowNotShown,
    txtDeviceNotOpened, txtNoNews, txtRtfFilter,
    // downloads and news
    txtNetConnecting, txtNetCompleted, txtNetSpeed, txtNetAmount, txtNetTimeLeft, txtNetCloseWhenDone,
    txtNetDownloading, txtNetSuccess, txtNetFileNotWritten, txtNet1010, txtNet1011, txtNetFailed, txtNetRunQuestion,
    // the licence window's caption
    txtLicenceCaption,
    // the finish page's count and reasons, the low-space question, the stopped scan, the exit box,
    // what is no card, the found files' sort label, legend and damaged tip, the folder dialog title
    txtRecoveredOfInto, txtReasonDriveFull, txtReasonNotWritable, txtReasonCardGone, txtReasonStopped,
    txtReasonNotWritten, txtNotRecoveredBecause, txtOnlyInPart, txtShowDetails, txtHideDetails, txtRecoverTheRest,
    txtChooseAnotherFolder, txtRecoverAnyway, txtScanStoppedFoundSoFar, txtExitWithoutRecovering, txtNoFileSystem,
    txtEmptyFile, txtSortBy, txtFoundFilesLegend, txtDamagedPictureTip, txtRestoreFolderTitle,
    // names and descriptions for screen readers
    txtFoundFilesName, txtThumbnailViewDescription, txtDetailViewDescription, txtProgressName, txtWarningPictureName,
    txtInformationPictureName,
    // the date-taken column and sort
    txtColumnDateTaken, txtSortByDateTaken,
    // the open-image button, the finish page with nothing written, the two download refusals
    txtOpenCardImage, txtNoFilesWrittenTo, txtNetBadTarget, txtNetNotSecure,
    // the search of the whole card: its button, estimate, header, time left, outcome; carved files
    txtSearchWholeCard, txtLessThanAMinute, txtAboutOneMinute, txtAboutMinutes, txtSearchingWholeCard, txtTimeLeft,
    txtSearchFoundMore, txtSearchFoundOneMore, txtSearchFoundNoMore, txtSearchStopped, txtCarvedFileTip, txtCarvedCreated,
    txtNothingInFolders,
};

// Texts filled in with one string argument.
const uint32_t kOneArgument[] = {txtLimitedTo, txtNotEnoughSpace, txtWebAddressFailed, txtMailAddressFailed, txtFolderNotCreated,
                                 txtNetSpeed, txtNetTimeLeft, txtNetFileNotWritten, txtNetFailed, txtNetRunQuestion,
                                 txtScanStoppedFoundSoFar, txtOnlyInPart, txtDamagedPictureTip, txtNetBadTarget, txtNetNotSecure,
                                 txtSearchWholeCard, txtAboutMinutes, txtTimeLeft, txtSearchFoundMore, txtSearchStopped,
                                 txtCarvedFileTip};

// Every key of the uninstaller's windows and command frames.
const char* const kUninstallerKeys[] = {
    "ycgcoyqnyrcx", "ycjgrwspbwgp", "ycmrxtrdrmcs", "ycmhjvkkvoqf", "ytyuinhybfvu", "ycpgtaodmfdb", "yczpyliafsda",
    "ycavkvsauemk", "ycooicumubky", "ycdcwgypapgk", "ytjwkdlywyjq", "ytoojeyanbws", "ycefbinlmvev", "ycuczlxbovcc",
    "ymvmjbssgrfb", "ycwspgffdqkv", "ymuukdzrmtsz", "ymxinaiuuhxj", "ycltexdpklud", "ymzzywsmurwq", "yfeilokjrqvh",
    "ytunugjdwopc", "ycuwlbrdgkyh", "ychcftdgapfi", "ycmifoakmijh", "ycplrnlljwwi", "ycmdrfptoudk",
};

// Counts the occurrences of what in s, resuming the search one character after each hit, so
// overlapping matches count too: Count("%s%s", "%s") is 2 and Count("aaa", "aa") is 2.
int Count(const std::string& s, const std::string& what) {
  int n = 0;
  for (size_t p = s.find(what); p != std::string::npos; p = s.find(what, p + 1)) ++n;
  return n;
}

}  // namespace

// Pins the raw layout of the English blob: the header identifiers, one group named Language with
// id 1, and five items, where the first item is laid out differently from the four language items.
TEST(LanguageDataBuiltIn, EnglishContainerLayout) {
  std::string bytes = Bytes(UndeleteEnglish());
  TXStringStream s(bytes);
  // Clears the error state first, so the zero code checked after OpenStream belongs to this open
  // and not to an earlier failure.
  XCore::XClearError();
  XCore::TXQStream q;
  ASSERT_TRUE(q.OpenStream(XCore::xomRead, &s));
  EXPECT_EQ(XCore::XErrorCode(), 0u);
  // Ident[1] and Ident[2] are the application id and version that LoadLanguageProject is given in
  // the next test.
  const uint32_t ident[5] = {100, 7000, 500, 0, 0};
  for (int i = 0; i < 5; ++i) EXPECT_EQ(q.Ident[i], ident[i]);
  EXPECT_EQ(q.Name, "Language");
  ASSERT_EQ(q.Groups().size(), 1u);
  EXPECT_EQ(q.Groups()[0]->Name, "Language");
  EXPECT_EQ(q.Groups()[0]->GroupID, 1u);
  auto& items = q.Groups()[0]->Items;
  // One leading item plus one item per language item: three RTF documents and the finish picture.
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

// Loads the blob as a project, then its words into a TXLg, and checks the table against
// kUsedTextIDs and kOneArgument; a missing or misformatted text fails with its id printed in hex.
TEST(LanguageDataBuiltIn, EveryUsedIdentifierHasAText) {
  TXStringStream s(Bytes(UndeleteEnglish()));
  TXLgProject* p = XCreate<TXLgProject>();
  // LoadLanguageProject must be given the application id and version that the container carries.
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
  // Besides the used ids, the table holds three entries, ids 2 and 3 read above among them; any
  // extra or missing text changes this count.
  EXPECT_EQ(lg->Words.size(), 3 + sizeof kUsedTextIDs / sizeof kUsedTextIDs[0]);

  // The four items: three RTF documents and the finish picture.
  std::vector<std::string> names;
  for (int i = 0; i < p->Items()->Count(); ++i) names.push_back(p->Items()->Items(i)->Name);
  EXPECT_EQ(names, (std::vector<std::string>{"dprlicense", "dprhelp", "dprcardhelp", "Finish"}));
  for (int i = 0; i < 3; ++i) {
    TXBI* it = p->Items()->Items(i);
    EXPECT_EQ(it->Data()->DataClass, ".rtf");
    // rfind with start 0 can only match at position 0, so this checks that the data begins with
    // the RTF header.
    EXPECT_EQ(it->Data()->DataBytes().rfind("{\\rtf1", 0), 0u) << it->Name;
    // The stored size must agree with the size of the stream the item hands out.
    EXPECT_EQ(it->Data()->Size, it->Data()->DataStream().GetSize());
  }
  // The item is stored as "Finish" but is found as "finish", so lookup by name ignores letter
  // case.
  TXBI* fin = p->Items()->Find("finish");
  ASSERT_NE(fin, nullptr);
  EXPECT_EQ(fin->Data()->DataClass, ".png");
  std::string png = fin->Data()->DataBytes();
  // Qt decodes the bytes as PNG; a null image means they are not a readable PNG.
  QImage img = QImage::fromData(reinterpret_cast<const uchar*>(png.data()), static_cast<int>(png.size()), "PNG");
  ASSERT_FALSE(img.isNull());
  EXPECT_GT(img.width(), 50);
  XFree(lg);
  XFree(p);
}

// Follows the program's own path: offer the blob, select it, then read the global XLg() table.
TEST(LanguageDataBuiltIn, SelectingTheBuiltInLanguageFillsTheGlobalTable) {
  TXStringStream s(Bytes(UndeleteEnglish()));
  TXLanguageOffer offer;
  ASSERT_TRUE(offer.AddLanguage(&s));
  ASSERT_TRUE(offer.SelectCurrent());
  EXPECT_EQ(XLg()->GetText(txtNext), "&Next");
  EXPECT_EQ(XLg()->Items()->Count(), 4);
  EXPECT_GT(XLg()->GetItemStream("dprcardhelp").GetSize(), 100);
  // Empties the global table, so later tests start with no language loaded.
  XLg()->Clear();
}

// Both uninstaller blobs carry application 112 and version 400 and hold keyed words. Each blob is
// opened twice from separate streams: once raw and once as a project.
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
    // Keyed::TXLg loads from a string, so the bytes of the project's word stream are copied out
    // first.
    std::string words(p->WordsStream.Bytes().begin(), p->WordsStream.Bytes().end());
    lg.LoadWords(words);
    // The raw LangID value is a $-prefixed hex string, which LangID() turns into 9 and 0x041A.
    EXPECT_EQ(*lg.Words.FindRaw("LangID"), c.langID);
    EXPECT_EQ(lg.LangID(), c.number);
    EXPECT_EQ(lg.LangName(), c.name);
    EXPECT_EQ(lg.Text('c', "ycmrxtrdrmcs"), c.cancel);
    // The second letter of each key is the kind letter that Text is asked with, for example 'c'
    // for a key starting with yc.
    for (const char* key : kUninstallerKeys) EXPECT_FALSE(lg.Text(key[1], key).empty()) << c.name << " " << key;
    // In both languages, these two texts must each take two %s arguments.
    EXPECT_EQ(Count(lg.Text('t', "ytyuinhybfvu"), "%s"), 2) << c.name;
    EXPECT_EQ(Count(lg.Text('m', "ymvmjbssgrfb"), "%s"), 2) << c.name;
    XFree(p);
  }
}
