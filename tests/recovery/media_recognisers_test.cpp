// The recognisers of today's phones, cameras and recorders: samples made at test time by heif-enc
// and ffmpeg, hand-built CR3 and RAF files where no tool makes them; every extension of the table
// with its recogniser and group; deleted samples restored byte for byte from a card.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <cstring>
#include <iostream>
#include <map>
#include <set>

#include "../fixtures/cards/card_builder.h"
#include "../fixtures/media/media_fixtures.h"
#include "engine_fixture.h"
#include "recogniser_test_helpers.h"
#include "core/text_helpers.h"
#include "io/block_intervals.h"
#include "recovery/file_type_table.h"

using namespace XDR;
using QuMedia::Bytes;
using QuRecognisers::CheckOf;
using QuRecognisers::EndOf;
namespace fs = std::filesystem;

namespace {

// A box: size, type, body.
Bytes Box(const char* type, const Bytes& body) {
  Bytes b;
  QuMedia::Put32(b, uint32_t(8 + body.size()), true);
  QuMedia::PutText(b, std::string(type, 4));
  QuMedia::Append(b, body);
  return b;
}

// A CR3 as Canon lays it out: "ftyp" crx, "moov" with Canon's box and its CMT1 TIFF directory
// (ImageWidth 6000, ImageLength 4000), then "mdat".
Bytes HandBuiltCr3() {
  Bytes brands;
  QuMedia::PutText(brands, "crx ");
  QuMedia::Put32(brands, 1, true);
  QuMedia::PutText(brands, "crx isom");
  Bytes tiff = {'I', 'I', 42, 0, 8, 0, 0, 0};
  QuMedia::Put16(tiff, 2, false);
  for (auto [tag, value] : {std::pair{256, 6000}, std::pair{257, 4000}}) {
    QuMedia::Put16(tiff, uint32_t(tag), false);
    QuMedia::Put16(tiff, 4, false);  // LONG
    QuMedia::Put32(tiff, 1, false);
    QuMedia::Put32(tiff, uint32_t(value), false);
  }
  QuMedia::Put32(tiff, 0, false);
  Bytes canon = {0x85, 0xc0, 0xb6, 0x87, 0x82, 0x0f, 0x11, 0xe0, 0x81, 0x11, 0xf4, 0xce, 0x46, 0x2b, 0x6a, 0x48};
  QuMedia::Append(canon, Box("CNCV", Bytes(30, 'C')));
  QuMedia::Append(canon, Box("CMT1", tiff));
  Bytes file = Box("ftyp", brands);
  QuMedia::Append(file, Box("moov", Box("uuid", canon)));
  QuMedia::Append(file, Box("mdat", QuMedia::RandomBytes(3000, 5)));
  return file;
}

// A RAF: the magic and header, then the JPEG, the metadata (one full-size record: 3000 x 4000)
// and the sensor data, each where the header's offsets say.
Bytes HandBuiltRaf() {
  Bytes file;
  QuMedia::PutText(file, "FUJIFILMCCD-RAW 0201FF383501");
  file.resize(84, 0);
  const Bytes jpeg = QuMedia::PlainJpeg(160, 120, 9);
  Bytes meta;
  QuMedia::Put32(meta, 2, true);
  QuMedia::Put16(meta, 0x0110, true);
  QuMedia::Put16(meta, 2, true);
  QuMedia::Put16(meta, 7, true);
  QuMedia::Put16(meta, 0x0100, true);
  QuMedia::Put16(meta, 4, true);
  QuMedia::Put16(meta, 3000, true);
  QuMedia::Put16(meta, 4000, true);
  const uint32_t jpegAt = 160, metaAt = jpegAt + uint32_t(jpeg.size()), cfaAt = metaAt + uint32_t(meta.size());
  for (uint32_t v : {jpegAt, uint32_t(jpeg.size()), metaAt, uint32_t(meta.size()), cfaAt, 4000u}) QuMedia::Put32(file, v, true);
  file.resize(jpegAt, 0);
  QuMedia::Append(file, jpeg);
  QuMedia::Append(file, meta);
  QuMedia::Append(file, QuMedia::RandomBytes(4000, 6));
  return file;
}

// A narrow-band AMR recording: the magic, then 12.2 kbit/s speech frames (32 bytes each) and a
// no-data frame.
Bytes HandBuiltAmr() {
  Bytes file;
  QuMedia::PutText(file, "#!AMR\n");
  for (int i = 0; i < 50; ++i) {
    file.push_back(0x3C);
    QuMedia::Append(file, QuMedia::RandomBytes(31, uint64_t(100 + i)));
  }
  file.push_back(0x7C);
  return file;
}

struct TSample {
  const char* Name;  // on the card, 8.3
  std::vector<std::string> Make;  // the tool's command; "IN" the input picture, "OUT" the sample
  int Width, Height;             // what the recogniser reports (0: nothing)
};

// Samples the tools make; a missing tool or encoder skips its sample with a message.
const TSample kSamples[] = {
    {"IMG_0001.HEIC", {"heif-enc", "-q", "50", "-o", "OUT", "IN"}, 64, 48},
    {"IMG_0002.AVIF", {"heif-enc", "-A", "-o", "OUT", "IN"}, 64, 48},
    {"PIC00001.WEBP", {"ffmpeg", "-i", "IN", "-y", "OUT"}, 64, 48},
    {"REC00001.OGG", {"ffmpeg", "-f", "lavfi", "-i", "sine=d=0.5", "-c:a", "libvorbis", "-y", "OUT"}, 0, 0},
    {"REC00002.OPUS", {"ffmpeg", "-f", "lavfi", "-i", "sine=d=0.5", "-c:a", "libopus", "-y", "OUT"}, 0, 0},
    {"REC00003.OGA", {"ffmpeg", "-f", "lavfi", "-i", "sine=d=0.5", "-c:a", "flac", "-y", "OUT"}, 0, 0},
    {"VID00001.OGV", {"ffmpeg", "-f", "lavfi", "-i", "testsrc=s=64x48:d=0.5", "-c:v", "libtheora", "-y", "OUT"}, 0, 0},
    {"REC00004.WAV", {"ffmpeg", "-f", "lavfi", "-i", "sine=d=0.5", "-y", "OUT"}, 0, 0},
    {"REC00005.M4A", {"ffmpeg", "-f", "lavfi", "-i", "sine=d=0.5", "-c:a", "aac", "-y", "OUT"}, 0, 0},
    {"VID00002.3GP", {"ffmpeg", "-f", "lavfi", "-i", "testsrc=s=176x144:d=0.5", "-c:v", "mpeg4", "-y", "OUT"}, 0, 0},
    {"VID00003.MTS", {"ffmpeg", "-f", "lavfi", "-i", "testsrc=s=64x48:d=0.5", "-c:v", "mpeg2video", "-f", "mpegts",
                      "-mpegts_m2ts_mode", "1", "-y", "OUT"}, 0, 0},
    {"VID00004.INSV", {"ffmpeg", "-f", "lavfi", "-i", "testsrc=s=64x48:d=0.5", "-c:v", "mpeg4", "-f", "mp4", "-y", "OUT"}, 0, 0},
    {"REC00006.FLAC", {"ffmpeg", "-f", "lavfi", "-i", "sine=d=0.7", "-c:a", "flac", "-y", "OUT"}, 0, 0},
    {"REC00007.MP3", {"ffmpeg", "-f", "lavfi", "-i", "sine=d=0.7", "-c:a", "libmp3lame", "-y", "OUT"}, 0, 0},
    {"REC00008.MP3", {"ffmpeg", "-f", "lavfi", "-i", "sine=d=0.7", "-c:a", "libmp3lame", "-write_xing", "0",
                      "-id3v2_version", "0", "-write_id3v1", "1", "-metadata", "title=t", "-y", "OUT"}, 0, 0},
    {"VID00005.MPG", {"ffmpeg", "-f", "lavfi", "-i", "testsrc=s=64x48:d=0.5", "-c:v", "mpeg1video", "-f", "mpeg", "-y", "OUT"}, 64, 48},
    {"VID00006.VOB", {"ffmpeg", "-f", "lavfi", "-i", "testsrc=s=64x48:d=0.5", "-f", "lavfi", "-i", "sine=d=0.5", "-c:v",
                      "mpeg2video", "-c:a", "mp2", "-f", "vob", "-y", "OUT"}, 64, 48},
};

class MediaSamples : public ::testing::Test {
protected:
  fs::path Dir;
  std::map<std::string, Bytes> Made;  // card name -> bytes

  void SetUp() override {
    Dir = fs::temp_directory_path() / ("qu_media_" + std::to_string(::getpid()));
    fs::create_directories(Dir);
    const std::string picture = (Dir / "in.png").string();
    if (QuTest::RunTool({"ffmpeg", "-f", "lavfi", "-i", "testsrc=s=64x48", "-frames:v", "1", "-y", picture}) != 0)
      GTEST_SKIP() << "ffmpeg is needed to make the samples";
    for (const TSample& s : kSamples) {
      const std::string out = (Dir / s.Name).string();
      std::vector<std::string> args;
      for (const std::string& a : s.Make) args.push_back(a == "IN" ? picture : a == "OUT" ? out : a);
      if (QuTest::RunTool(args) == 0)
        Made[s.Name] = QuTest::ReadFileBytes(out);
      else
        std::cerr << "[ note ] " << s.Name << ": " << s.Make[0] << " could not make it\n";
    }
    Made["IMG_0003.CR3"] = HandBuiltCr3();
    Made["DSCF0001.RAF"] = HandBuiltRaf();
    Made["REC00009.AMR"] = HandBuiltAmr();
  }
  void TearDown() override { fs::remove_all(Dir); }
};

std::string ExtensionOf(const std::string& name) { return XCore::XLowerCase(name.substr(name.rfind('.'))); }

}  // namespace

TEST(MediaTable, EveryExtensionHasItsRecogniserAndGroup) {
  struct Row { const char* ext; const char* cls; TXDRFileGroup group; };
  const auto I = TXDRFileGroup::Images, V = TXDRFileGroup::Video, A = TXDRFileGroup::Audio;
  const Row rows[] = {
      {".heic", "TXDRScanFormatHEIC", I}, {".heif", "TXDRScanFormatHEIC", I}, {".hif", "TXDRScanFormatHEIC", I},
      {".avif", "TXDRScanFormatAVIF", I}, {".cr3", "TXDRScanFormatCR3", I},   {".raf", "TXDRScanFormatRAF", I},
      {".crw", "TXDRScanFormatCRW", I},   {".x3f", "TXDRScanFormatX3F", I},   {".nrw", "TXDRScanFormatNRW", I},
      {".srw", "TXDRScanFormatSRW", I},   {".webp", "TXDRScanFormatWEBP", I}, {".insp", "TXDRScanFormatJPG", I},
      {".thm", "TXDRScanFormatJPG", I},   {".cr2", "TXDRScanFormatCR2", I},   {".mrw", "TXDRScanFormatMRW", I},
      {".insv", "TXDRScanFormatMP4", V},  {".lrv", "TXDRScanFormatMP4", V},   {".3gp", "TXDRScanFormat3GP", V},
      {".3g2", "TXDRScanFormat3GP", V},   {".m4v", "TXDRScanFormatMP4", V},   {".qt", "TXDRScanFormatMOV", V},
      {".mts", "TXDRScanFormatMTS", V},   {".m2ts", "TXDRScanFormatMTS", V},  {".ogv", "TXDRScanFormatOGG", V},
      {".ogg", "TXDRScanFormatOGG", A},   {".oga", "TXDRScanFormatOGG", A},   {".opus", "TXDRScanFormatOGG", A},
      {".m4a", "TXDRScanFormatMP4", A},   {".m4b", "TXDRScanFormatMP4", A},   {".wav", "TXDRScanFormatWAV", A},
      {".flac", "TXDRScanFormatFLAC", A}, {".mp3", "TXDRScanFormatMP3", A},   {".mp2", "TXDRScanFormatMP3", A},
      {".amr", "TXDRScanFormatAMR", A},   {".awb", "TXDRScanFormatAMR", A},   {".mpg", "TXDRScanFormatMPG", V},
      {".mpeg", "TXDRScanFormatMPG", V},  {".vob", "TXDRScanFormatMPG", V},   {".mod", "TXDRScanFormatMPG", V},
      {".wma", nullptr, A},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.ext);
    TXDRScanFormatClass cls = FormatClassOfExtension(r.ext);
    if (r.cls) {
      ASSERT_NE(cls, nullptr);
      EXPECT_STREQ(cls->ClassName(), r.cls);
      EXPECT_EQ(FormatClassOfKind(cls->FormatKind()), cls);
    } else {
      EXPECT_EQ(cls, nullptr);
    }
    TXDRFileGroup group{};
    ASSERT_TRUE(FileTypeGroupOf(TXDRFileTypes::TableExtension(r.ext), group));
    EXPECT_EQ(group, r.group);
  }
  // Each extension once; the kinds of HEIC, AVIF and CR3 are their own.
  const auto& ext = TXDRFileTypes::Extensions();
  EXPECT_EQ(std::set<std::string>(ext.begin(), ext.end()).size(), ext.size());
  std::set<int> kinds;
  for (const char* e : {".heic", ".avif", ".cr3", ".mp4", ".mov", ".jpg", ".3gp"}) kinds.insert(FormatClassOfExtension(e)->FormatKind());
  EXPECT_EQ(kinds.size(), 7u);
}

TEST_F(MediaSamples, EachPassesEndsAtItsLastByteAndTellsItsSize) {
  for (const TSample& s : kSamples) {
    if (!Made.count(s.Name)) continue;
    SCOPED_TRACE(s.Name);
    const Bytes& b = Made[s.Name];
    auto f = FormatClassOfExtension(ExtensionOf(s.Name))->Create();
    EXPECT_EQ(EndOf(*f, b), int64_t(b.size()) - 1);
    EXPECT_EQ(f->Width, s.Width);
    EXPECT_EQ(f->Height, s.Height);
    EXPECT_EQ(f->Kind, f->FormatKind());
    // Behind other bytes, at its offset.
    Bytes shifted(100, 0x5A);
    QuMedia::Append(shifted, b);
    EXPECT_EQ(EndOf(*f, shifted, 100), int64_t(shifted.size()) - 1);
    // Its first bytes overwritten (a reused cluster): refused.
    Bytes broken = b;
    std::fill(broken.begin(), broken.begin() + 16, 0x33);
    EXPECT_FALSE(CheckOf(*f, broken));
  }
  // The AVIF brand tells the content even under a HEIC name.
  if (Made.count("IMG_0002.AVIF")) {
    auto heic = FormatClassOfExtension(".heic")->Create();
    EXPECT_TRUE(CheckOf(*heic, Made["IMG_0002.AVIF"]));
    EXPECT_STREQ(heic->ContentClass->ClassName(), "TXDRScanFormatAVIF");
  }
  // A 3GPP brand tells a phone's video under an MP4 name.
  if (Made.count("VID00002.3GP")) {
    auto mp4 = FormatClassOfExtension(".mp4")->Create();
    EXPECT_TRUE(CheckOf(*mp4, Made["VID00002.3GP"]));
    EXPECT_STREQ(mp4->ContentClass->ClassName(), "TXDRScanFormat3GP");
  }
}

// The formats without a length of the whole (frames and packets to the end): cut short, they never
// end where the cut does; with a card's next bytes after them, they end at their own last byte;
// data of another kind is refused.
TEST_F(MediaSamples, FramedAudioAndProgramStreamsEndAtTheirLastWholeUnit) {
  for (const char* name : {"REC00006.FLAC", "REC00007.MP3", "REC00008.MP3", "REC00009.AMR", "VID00005.MPG", "VID00006.VOB"}) {
    if (!Made.count(name)) continue;
    SCOPED_TRACE(name);
    const Bytes& b = Made[name];
    auto f = FormatClassOfExtension(ExtensionOf(name))->Create();
    const Bytes cut(b.begin(), b.begin() + ptrdiff_t(b.size() * 2 / 3 + 1));
    EXPECT_LT(EndOf(*f, cut), int64_t(cut.size()) - 1);
    Bytes followed = b;
    QuMedia::Append(followed, Bytes(4096, 0));
    QuMedia::Append(followed, QuMedia::RandomBytes(4096, 21));
    EXPECT_EQ(EndOf(*f, followed), int64_t(b.size()) - 1);
    for (const char* other : {"REC00004.WAV", "REC00001.OGG", "VID00003.MTS"}) {
      if (Made.count(other)) {
        EXPECT_FALSE(CheckOf(*f, Made[other])) << other;
      }
    }
    EXPECT_FALSE(CheckOf(*f, QuMedia::RandomBytes(20000, 22)));
  }
}

TEST_F(MediaSamples, HandBuiltCr3AndRafAndWhereTheyBreak) {
  auto cr3 = FormatClassOfExtension(".cr3")->Create();
  const Bytes& c = Made["IMG_0003.CR3"];
  EXPECT_EQ(EndOf(*cr3, c), int64_t(c.size()) - 1);
  EXPECT_EQ(cr3->Width, 6000);
  EXPECT_EQ(cr3->Height, 4000);
  Bytes notCanon = c;
  std::memcpy(notCanon.data() + 8, "isom", 4);
  EXPECT_FALSE(CheckOf(*cr3, notCanon));
  EXPECT_FALSE(CheckOf(*cr3, Bytes(c.begin(), c.end() - 3008)));  // no "mdat"

  auto raf = FormatClassOfExtension(".raf")->Create();
  const Bytes& r = Made["DSCF0001.RAF"];
  EXPECT_EQ(EndOf(*raf, r), int64_t(r.size()) - 1);
  EXPECT_EQ(raf->Width, 4000);
  EXPECT_EQ(raf->Height, 3000);
  // Its picture: the embedded JPEG fitted into the thumbnail box.
  XPlatform::TMemoryStream memory;
  memory.WriteBuffer(r.data(), int64_t(r.size()));
  XCore::TXBlocks blocks;
  blocks.Add(0, int64_t(r.size()));
  QImage thumb;
  QSize size;
  ASSERT_TRUE(raf->LoadThumbnail(size, thumb, blocks, memory));
  EXPECT_EQ(thumb.size(), QSize(72, 54));
  Bytes inHeader = r;
  QuMedia::Poke32(inHeader, 84, 20, true);  // the JPEG "inside" the header
  EXPECT_FALSE(CheckOf(*raf, inHeader));
}

TEST_F(MediaSamples, DeletedSamplesComeBackByteForByteAndJunkUnderTheirNamesDoesNot) {
  if (!QuTest::CardToolsPresent()) GTEST_SKIP() << "mkfs.fat and mtools are needed";
  QuTest::TCard card = QuTest::TCard::Format("media", 16 * 1024, 16, 4);
  card.LongNames = true;
  card.MkDir("DCIM");
  card.MkDir("OLD");
  // Deleted files of every type whose clusters the samples then took (in the other order, so no
  // junk entry starts where a sample of its own type does): refused by their recognisers.
  std::vector<std::string> junk;
  for (auto it = Made.rbegin(); it != Made.rend(); ++it)
    junk.push_back("OLD/JUNK" + std::to_string(junk.size()) + it->first.substr(it->first.rfind('.')));
  for (const std::string& name : junk) card.Put(name, QuMedia::RandomBytes(6000, 11));
  for (const std::string& name : junk) card.Del(name);
  for (const auto& [name, bytes] : Made) card.Put("DCIM/" + name, bytes);
  for (const auto& [name, bytes] : Made) card.Del("DCIM/" + name);
  QuEngineTest::TEngineHarness h;
  ASSERT_TRUE(h.Scan(card.Path()));
  const fs::path out = Dir / "restored";
  ASSERT_TRUE(h.Restore(out.string() + "/"));
  std::map<std::string, Bytes> back = QuTest::ReadFolderFiles(out.string());
  for (const auto& [name, bytes] : Made) {
    SCOPED_TRACE(name);
    // A deleted 8.3 name without a long one lost its first letter.
    const std::string restored = back.count(name) ? name : "!" + name.substr(1);
    ASSERT_TRUE(back.count(restored)) << "not restored; back: " << [&] {
      std::string all;
      for (const auto& entry : back) all += entry.first + " ";
      return all;
    }();
    EXPECT_TRUE(back[restored] == bytes) << "other bytes";
  }
  // A junk entry passes only where a sample of its own format now begins (the bytes there are a
  // real file of its type); every other one is refused.
  std::map<int64_t, TXDRScanFormatClass> sampleStarts;
  for (int i = 0; i < h.Files()->Count(); ++i)
    if (const TXDRFileItem* item = h.Files()->Item(i); item->FileName.find("UNK") == std::string::npos)
      sampleStarts[item->Blocks.begin()->Offset] = FormatClassOfExtension(item->Extension);
  size_t passed = 0;
  for (int i = 0; i < h.Files()->Count(); ++i) {
    const TXDRFileItem* item = h.Files()->Item(i);
    if (item->FileName.find("UNK") == std::string::npos) continue;
    ++passed;
    const auto at = sampleStarts.find(item->Blocks.begin()->Offset);
    EXPECT_TRUE(at != sampleStarts.end() && at->second == FormatClassOfExtension(item->Extension)) << item->FileName;
  }
  EXPECT_LT(passed, junk.size() / 2);
}
