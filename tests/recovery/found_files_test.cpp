/*
 * Tests for the found-file types: single items, the collection that holds them, the file-type
 * switches and the aspect and data objects. Items get their intervals from MakeBlocks, and their
 * size is checked as the sum of those intervals. Setting one status of a pair clears the other,
 * and Assign makes a full copy, including a separate thumbnail. The collection finds an item only
 * by an exact, equal interval list, and it totals only the checked items. The file-type switches
 * are published as boolean properties: the three groups first, then one switch per extension in
 * table order, all created on.
 */
#include "recovery/found_files.h"

#include <gtest/gtest.h>

#include "io/card_sources.h"

using namespace XDR;

namespace {
// Adds each (offset, size) pair in the order given, so tests can spell out an item's intervals
// directly.
TXBlocks MakeBlocks(std::initializer_list<std::pair<int64_t, int64_t>> list) {
  TXBlocks b;
  for (auto [o, s] : list) b.Add(o, s);
  return b;
}
}  // namespace

TEST(DRFileItem, StatusPairsExcludeEachOther) {
  TXDRFileItem item;
  EXPECT_TRUE(item.Status.Empty());
  EXPECT_TRUE(item.Checked);
  EXPECT_EQ(item.LargeIconIndex, -1);
  EXPECT_EQ(item.SmallIconIndex, -1);
  // Thumbnail valid and error are one pair, so the later call wins. Deleted and live entry form
  // another pair.
  item.SetThumbnailValid();
  item.SetThumbnailError();
  EXPECT_TRUE(item.Status.Has(drThnError));
  EXPECT_FALSE(item.Status.Has(drThnValidated));
  item.SetDeletedEntry();
  EXPECT_TRUE(item.IsDeletedEntry());
  item.SetLiveEntry();
  EXPECT_FALSE(item.IsDeletedEntry());
  EXPECT_TRUE(item.Status.Has(drEntry));
  // Only two bits remain set: the error bit from the first pair and the live-entry bit from the
  // second.
  EXPECT_EQ(item.Status.Bits(), (1u << drThnError) | (1u << drEntry));
}

TEST(DRFileItem, SizeIsTheTotalOfTheIntervalsAndAssignCopiesEverything) {
  TXDRFileItem empty;
  EXPECT_EQ(empty.GetSize(), 0);
  EXPECT_TRUE(empty.IsEmpty());

  TXDRFileItem a;
  a.Blocks = MakeBlocks({{1000, 512}, {5000, 100}});
  a.FileName = "DSC01234.JPG";
  a.Extension = ".JPG";
  a.Created = 45000.5;
  a.Modified = 45001;
  a.Accessed = 45002;
  a.Checked = false;
  a.LargeIconIndex = 3;
  a.SmallIconIndex = 4;
  a.Dimensions = {4000, 3000};
  a.SetDeletedEntry();
  a.SetThumbnailValid();
  QImage thumb(72, 54, QImage::Format_RGB32);
  thumb.fill(Qt::red);
  ASSERT_TRUE(a.Thumbnail->AssignImage(thumb, XCore::kGraphicBitmap));
  // Two intervals of 512 and 100 bytes give a size of 612. An item with no intervals has size 0
  // and counts as empty.
  EXPECT_EQ(a.GetSize(), 612);
  EXPECT_FALSE(a.IsEmpty());
  EXPECT_EQ(a.Dimensions.ToString(), "4000x3000");

  TXDRFileItem b;
  b.Assign(&a);
  EXPECT_EQ(b.Blocks, a.Blocks);
  EXPECT_EQ(b.Blocks.TotalSize, 612);
  EXPECT_EQ(b.FileName, a.FileName);
  EXPECT_EQ(b.Extension, a.Extension);
  EXPECT_EQ(b.Created, a.Created);
  EXPECT_EQ(b.Modified, a.Modified);
  EXPECT_EQ(b.Accessed, a.Accessed);
  EXPECT_EQ(b.Checked, false);
  EXPECT_EQ(b.LargeIconIndex, 3);
  EXPECT_EQ(b.SmallIconIndex, 4);
  EXPECT_EQ(b.Dimensions, a.Dimensions);
  EXPECT_EQ(b.Status, a.Status);
  EXPECT_EQ(b.Thumbnail->ToImage().size(), QSize(72, 54));
  EXPECT_NE(b.Thumbnail, a.Thumbnail);  // a copy, owned by b
  b.Clear();
  EXPECT_TRUE(b.IsEmpty());
}

TEST(DRFileCollection, IndexOfBlocksCheckedAndSize) {
  TXDRFileCollection files;
  TXDRFileItem* a = files.Add();
  a->Blocks = MakeBlocks({{1000, 512}, {5000, 100}});
  a->FileName = "A.JPG";
  TXDRFileItem* b = files.Add();
  b->Blocks = MakeBlocks({{1000, 512}});
  b->Checked = false;
  ASSERT_EQ(files.Count(), 2);
  EXPECT_EQ(files.Item(1), b);

  // Equal intervals find the item whatever its name; a prefix or another start does not.
  EXPECT_EQ(files.IndexOfBlocks(MakeBlocks({{1000, 512}, {5000, 100}})), 0);
  // Item 1's single interval is also the first interval of item 0. Only item 1 matches, so the
  // match needs the whole list to be equal, not a prefix.
  EXPECT_EQ(files.IndexOfBlocks(MakeBlocks({{1000, 512}})), 1);
  EXPECT_EQ(files.IndexOfBlocks(MakeBlocks({{1000, 512}, {5000, 99}})), -1);
  EXPECT_EQ(files.IndexOfBlocks(MakeBlocks({{2000, 512}})), -1);
  EXPECT_EQ(files.IndexOfBlocks(TXBlocks()), -1);

  EXPECT_TRUE(files.AnyChecked());
  // Only checked items count: item a adds 612 and unchecked item b adds nothing. Once a is
  // unchecked too, the total is 0.
  EXPECT_EQ(files.CheckedSize(), 612);
  a->Checked = false;
  EXPECT_FALSE(files.AnyChecked());
  EXPECT_EQ(files.CheckedSize(), 0);
  files.Clear();
  EXPECT_EQ(files.Count(), 0);
}

TEST(DRFileTypes, PublishedSwitchesInTableOrder) {
  TXDRFileTypes* t = XCore::XCreate<TXDRFileTypes>();
  const auto& props = t->ClassType()->Properties();
  // The groups, then one switch per extension of the table, images before video before audio.
  const auto& ext = TXDRFileTypes::Extensions();
  ASSERT_EQ(props.size(), size_t(TXDRFileTypes::kGroups) + ext.size());
  ASSERT_LE(int(props.size()), TXDRFileTypes::kMaxSwitches);
  EXPECT_EQ(props[0]->Name, "Images");
  EXPECT_EQ(props[1]->Name, "Video");
  EXPECT_EQ(props[2]->Name, "Audio");
  EXPECT_EQ(props[3]->Name, "_jpg");
  EXPECT_EQ(props[4]->Name, "_arw");
  for (size_t i = 0; i < ext.size(); ++i) {
    EXPECT_EQ(props[TXDRFileTypes::kGroups + i]->Name, "_" + ext[i].substr(1));
    if (i > 0) {
      // Group numbers never decrease along the table, so each group's extensions sit together.
      EXPECT_LE(TXDRFileTypes::GroupOf(int(i) - 1), TXDRFileTypes::GroupOf(int(i))) << ext[i];
    }
  }
  for (const XCore::TXPropInfo* pi : props) {
    EXPECT_EQ(pi->Kind, XCore::TXPropKind::Boolean);
    EXPECT_EQ(pi->GetText(t), "True") << pi->Name;  // created with every switch on
  }
  ASSERT_TRUE(XCore::SetPropText(t, "_jpg", "False"));
  // Turning off the switch named "_jpg" disables the upper-case ".JPG" as well.
  EXPECT_FALSE(t->Enabled(".JPG"));
  t->Free();
}

TEST(DRFileTypes, EnabledExtensions) {
  TXDRFileTypes* t = XCore::XCreate<TXDRFileTypes>();
  const size_t all = TXDRFileTypes::Extensions().size();
  EXPECT_EQ(t->GetEnabledExtensions().size(), all);
  EXPECT_TRUE(std::is_sorted(t->GetEnabledExtensions().begin(), t->GetEnabledExtensions().end()));

  t->SetEnabled(".jpg", false);
  std::vector<std::string> list = t->GetEnabledExtensions();
  EXPECT_EQ(list.size(), all - 1);
  EXPECT_FALSE(XContainsText(list, ".jpg"));
  EXPECT_TRUE(XContainsText(list, ".JPS"));

  t->SetAll();
  // Set takes a group index in property order: 0 is Images and 2 is Audio.
  t->Set(0, false);  // Images off: only the video and audio extensions
  t->Set(2, false);  // Audio off too
  list = t->GetEnabledExtensions();
  std::vector<std::string> video;
  for (size_t i = 0; i < all; ++i)
    if (TXDRFileTypes::GroupOf(int(i)) == 1) video.push_back(TXDRFileTypes::Extensions()[i]);
  std::sort(video.begin(), video.end());
  EXPECT_TRUE(XContainsText(video, ".avi"));
  EXPECT_FALSE(XContainsText(video, ".jpg"));
  // With Images and Audio off, the enabled list is exactly the video group's extensions, sorted,
  // starting with ".3g2".
  EXPECT_EQ(list, video);
  EXPECT_EQ(list.front(), ".3g2");

  TXDRFileTypes* copy = XCore::XCreate<TXDRFileTypes>();
  copy->Assign(t);
  EXPECT_FALSE(copy->Images());
  EXPECT_TRUE(copy->Video());
  copy->Clear();
  // Clear switches groups back on, as shown by Images returning to true.
  EXPECT_TRUE(copy->Images());
  copy->Free();
  t->Free();
}

TEST(DRAspects, FoundFileAspectOwnsAnEmptyItemAndWorkDataOwnsItsParts) {
  auto* found = XCore::XCreate<TXDRFoundFileAspect>();
  ASSERT_TRUE(found->Item);
  EXPECT_TRUE(found->Item->IsEmpty());
  EXPECT_TRUE(found->Item->Thumbnail->IsEmpty());
  EXPECT_TRUE(found->InheritsFrom(XCore::TXCustomAspect::StaticClass()));
  found->Free();
  auto* deep = XCore::XCreate<TXDRActionDeepScan>();
  EXPECT_TRUE(deep->Is<TXDRAction>());
  deep->Free();

  auto* data = XCore::XCreate<TXDRData>();
  ASSERT_TRUE(data->ImageIO() && data->DriveIO() && !data->Scanners().empty());
  data->CurrentIO = data->ImageIO();
  data->Clear();
  // Clear resets CurrentIO to null even though it pointed at the data's own image source.
  EXPECT_EQ(data->CurrentIO, nullptr);
  data->Free();
}
