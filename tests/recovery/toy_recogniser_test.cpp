// A new file type is its recogniser and one row: the toy format below, added in this test alone,
// is looked for, checked and restored like the built-in ones.
#include <gtest/gtest.h>

#include <filesystem>

#include "../fixtures/cards/card_builder.h"
#include "../fixtures/media/media_fixtures.h"
#include "engine_fixture.h"
#include "recogniser_test_helpers.h"
#include "recovery/file_type_table.h"
#include "toy_recogniser.h"

using namespace XDR;
using QuRecognisers::TXDRScanFormatToy;
namespace fs = std::filesystem;

namespace {

// The row, for the length of one test.
struct TToyRow {
  // Adds the .toy row in the audio group on construction and removes it on destruction, so the
  // type exists only while a test's TToyRow is in scope.
  TToyRow() { XAddFileTypeRow({".toy", TXDRFileGroup::Audio, &TXDRScanFormatToy::StaticFormatClass}); }
  ~TToyRow() { XRemoveAddedFileTypeRows(".toy"); }
};

// The length goes into three little-endian bytes with the fourth fixed at 0, so lengths must stay
// below 16 MiB. Toy(100, …) is 8 + 100 + 4 = 112 bytes, ending at index 111.
QuTest::TBytes Toy(size_t length, uint64_t seed) {
  QuTest::TBytes b = {'T', 'O', 'Y', '!', uint8_t(length), uint8_t(length >> 8), uint8_t(length >> 16), 0};
  QuMedia::Append(b, QuMedia::RandomBytes(length, seed));
  QuMedia::PutText(b, "END!");
  return b;
}

}  // namespace

TEST(ToyFormat, OneRowMakesATypeOfItsGroupWithItsKind) {
  TToyRow row;
  TXDRScanFormatClass toy = TXDRScanFormatToy::StaticFormatClass();
  // The lookup by ".TOY" finds the class registered as ".toy", so the extension lookup ignores
  // case.
  EXPECT_EQ(FormatClassOfExtension(".TOY"), toy);
  EXPECT_EQ(FormatClassOfKind(toy->FormatKind()), toy);
  EXPECT_EQ(TXDRScanFormatToy().Kind, toy->FormatKind());
  EXPECT_EQ(toy->Extension(), ".toy");
  TXDRFileGroup group{};
  ASSERT_TRUE(FileTypeGroupOf(".toy", group));
  EXPECT_EQ(group, TXDRFileGroup::Audio);

  TXDRFileTypes* types = XCore::XCreate<TXDRFileTypes>();
  EXPECT_TRUE(XContainsText(types->GetEnabledExtensions(), ".toy"));
  types->Set(2, false);  // the audio group off
  EXPECT_FALSE(XContainsText(types->GetEnabledExtensions(), ".toy"));
  types->Free();

  TXDRScanFormatToy f;
  const QuTest::TBytes good = Toy(100, 1);
  EXPECT_EQ(QuRecognisers::EndOf(f, good), int64_t(good.size()) - 1);
  // Dropping the last byte breaks "END!", so the check fails.
  EXPECT_FALSE(QuRecognisers::CheckOf(f, QuTest::TBytes(good.begin(), good.end() - 1)));
}

// Both files are deleted. Only the one whose bytes pass the recogniser is found; the junk has no
// "TOY!" header. FAT overwrites a deleted entry's first name byte, so the name comes back with "!"
// in its place.
TEST(ToyFormat, DeletedToysComeBackByteForByteAndJunkUnderTheNameDoesNot) {
  if (!QuTest::CardToolsPresent()) GTEST_SKIP() << "mkfs.fat and mtools are needed";
  TToyRow row;
  QuTest::TCard card = QuTest::TCard::Format("toy", 16 * 1024, 16, 4);
  const QuTest::TBytes good = Toy(5000, 2);
  card.Put("GOOD.TOY", good);
  card.Put("JUNK.TOY", QuMedia::RandomBytes(5000, 3));
  card.Del("GOOD.TOY");
  card.Del("JUNK.TOY");
  QuEngineTest::TEngineHarness h;
  ASSERT_TRUE(h.Scan(card.Path()));
  EXPECT_EQ(h.Names(), std::vector<std::string>{"!OOD.TOY"});
  const fs::path out = fs::temp_directory_path() / ("qu_toy_" + std::to_string(::getpid()));
  fs::remove_all(out);
  ASSERT_TRUE(h.Restore(out.string() + "/"));
  EXPECT_EQ(QuTest::ReadFileBytes((out / "!OOD.TOY").string()), good);
  fs::remove_all(out);
}
