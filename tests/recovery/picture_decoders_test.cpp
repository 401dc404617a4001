// The pictures of found files beyond plain JPEG: HEIF stills through libheif, camera raws through
// their embedded previews, videos through their first key frame; the date a file says it was
// taken; and what becomes of a file none of them can draw (its type icon, within the limits).
#include "recovery/picture_decoders.h"

#include <gtest/gtest.h>

#include <QImage>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "../fixtures/cards/card_builder.h"
#include "../fixtures/media/media_fixtures.h"
#include "io/block_intervals.h"
#include "recovery/date_taken.h"
#include "recovery/picture_bytes.h"
#include "recovery/picture_pool.h"
#include "recovery/raw_preview.h"
#include "recovery/video_frame.h"

using namespace XDR;
using QuMedia::Bytes;

namespace {

std::unique_ptr<XPlatform::TMemoryStream> Stream(const Bytes& b) {
  auto m = std::make_unique<XPlatform::TMemoryStream>();
  if (!b.empty()) m->WriteBuffer(b.data(), int64_t(b.size()));
  m->SetPosition(0);
  return m;
}

TXDrawnPicture Draw(const Bytes& b, const std::string& ext, QSize box = ThumbnailSize) {
  auto s = Stream(b);
  TXDrawnPicture out;
  XDrawPicture(nullptr, ext, *s, box, out);
  return out;
}

// The mean colour of a picture, leaving out a band on the left (a video's film strip).
QColor Mean(const QImage& img, int skipLeft = 0) {
  int64_t r = 0, g = 0, b = 0, n = 0;
  for (int y = 0; y < img.height(); ++y)
    for (int x = skipLeft; x < img.width(); ++x) {
      const QRgb p = img.pixel(x, y);
      r += qRed(p), g += qGreen(p), b += qBlue(p), ++n;
    }
  return n ? QColor(int(r / n), int(g / n), int(b / n)) : QColor();
}

bool Near(QColor a, QColor b, int tolerance = 14) {
  return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance &&
         std::abs(a.blue() - b.blue()) <= tolerance;
}

QImage Flat(int w, int h, QColor c) {
  QImage img(w, h, QImage::Format_RGB32);
  img.fill(c);
  return img;
}

// Samples made by the Debian tools in a folder of their own.
class TToolSamples {
public:
  TToolSamples() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "qu_pictures_XXXXXX").string();
    std::vector<char> buf(tmpl.begin(), tmpl.end());
    buf.push_back('\0');
    if (mkdtemp(buf.data())) FDir = buf.data();
  }
  ~TToolSamples() {
    std::error_code ec;
    if (!FDir.empty()) std::filesystem::remove_all(FDir, ec);
  }
  static bool Have(const char* tool) { return QuTest::RunTool({tool, "-version"}) != 127 || QuTest::RunTool({tool, "--help"}) != 127; }
  std::string Path(const std::string& name) const { return FDir + "/" + name; }
  std::string Write(const std::string& name, const Bytes& b) {
    QuMedia::WriteFile(Path(name), b);
    return Path(name);
  }
  Bytes Run(const std::vector<std::string>& args, const std::string& out) {
    if (QuTest::RunTool(args) != 0) return {};
    return QuTest::ReadFileBytes(out);
  }
  // A HEIC of the JPEG (heif-enc keeps its Exif), with a stored thumbnail when thumb > 0.
  Bytes Heic(const Bytes& jpeg, int thumb = 0) {
    const std::string in = Write("in.jpg", jpeg), out = Path("out.heic");
    std::filesystem::remove(out);
    std::vector<std::string> args = {"heif-enc", "-q", "60", in, "-o", out};
    if (thumb) args.insert(args.begin() + 1, {"-t", std::to_string(thumb)});
    return Run(args, out);
  }
  // A video of one frame of the picture: MP4 (H.264) or an AVCHD-like transport stream of
  // 192-byte packets.
  Bytes Video(const QImage& picture, bool mts, const std::string& creationTime = {}) {
    const std::string in = Path("frame.png"), out = Path(mts ? "clip.mts" : "clip.mp4");
    picture.save(QString::fromStdString(in));
    std::filesystem::remove(out);
    std::vector<std::string> args = {"ffmpeg", "-nostdin", "-loglevel", "error", "-i", in, "-frames:v", "1",
                                     "-c:v", "libx264", "-pix_fmt", "yuv420p"};
    if (mts) args.insert(args.end(), {"-f", "mpegts", "-mpegts_m2ts_mode", "1"});
    if (!creationTime.empty()) args.insert(args.end(), {"-metadata", "creation_time=" + creationTime});
    args.push_back(out);
    return Run(args, out);
  }

private:
  std::string FDir;
};

class PictureDecoders : public ::testing::Test {
protected:
  void SetUp() override {
    // Movie times are universal time; the local times compared below are then the same.
    setenv("TZ", "UTC", 1);
    tzset();
  }
};

// A CR3 laid out as Canon writes it: ftyp "crx ", moov with the Canon box (CMT1/CMT2 metadata,
// THMB thumbnail), the preview box with PRVW, then mdat.
Bytes MakeCr3(const Bytes& thumb, const Bytes& preview, const std::string& dateTaken) {
  using namespace QuMedia;
  static const uint8_t canon[16] = {0x85, 0xc0, 0xb6, 0x87, 0x82, 0x0f, 0x11, 0xe0, 0x81, 0x11, 0xf4, 0xce, 0x46, 0x2b, 0x6a, 0x48};
  static const uint8_t prv[16] = {0xea, 0xf4, 0x2b, 0x5e, 0x1c, 0x98, 0x4b, 0x88, 0xb9, 0xfb, 0xb7, 0xdc, 0x40, 0x6e, 0x4d, 0x16};
  auto uuid = [](const uint8_t* id, const Bytes& body) {
    Bytes b(id, id + 16);
    Append(b, body);
    return Atom("uuid", b);
  };
  TiffBuilder cmt1, cmt2;
  cmt1.ifds[cmt1.AddIfd()].Ascii(271, "Canon").Ascii(272, "Canon EOS R6");
  cmt2.ifds[cmt2.AddIfd()].Ascii(36867, dateTaken);
  Bytes thmb;  // version/flags, width, height, size, two fields, then the JPEG
  Put32(thmb, 0, true), Put16(thmb, 160, true), Put16(thmb, 120, true), Put32(thmb, uint32_t(thumb.size()), true);
  Put32(thmb, 0x00010000, true), Append(thmb, thumb);
  Bytes prvw;
  Put32(prvw, 0, true), Put16(prvw, 1, true), Put16(prvw, 400, true), Put16(prvw, 300, true), Put16(prvw, 1, true);
  Put32(prvw, uint32_t(preview.size()), true), Append(prvw, preview);
  Bytes ftyp;
  PutText(ftyp, "crx "), Put32(ftyp, 1, true), PutText(ftyp, "crx "), PutText(ftyp, "isom");
  Bytes prvBody(8, 0);
  Append(prvBody, Atom("PRVW", prvw));
  return Concat({Atom("ftyp", ftyp),
                 Atom("moov", uuid(canon, Concat({Atom("CMT1", cmt1.Build()), Atom("CMT2", cmt2.Build()), Atom("THMB", thmb)}))),
                 uuid(prv, prvBody), Atom("mdat", RandomBytes(4096, 9))});
}

// A Fuji RAF: its header, then the JPEG it names at offset 84.
Bytes MakeRaf(const Bytes& jpeg) {
  using namespace QuMedia;
  Bytes b;
  PutText(b, "FUJIFILMCCD-RAW 0201FF383501");
  b.resize(84, 0);
  Put32(b, 160, true), Put32(b, uint32_t(jpeg.size()), true);
  b.resize(160, 0);
  Append(b, jpeg);
  Append(b, RandomBytes(8192, 5));
  return b;
}

// A Panasonic RW2: "IIU" header, the JPEG as the value of tag 46.
Bytes MakeRw2(const Bytes& jpeg) {
  QuMedia::TiffBuilder t;
  t.ifds[t.AddIfd()].Ascii(271, "Panasonic").Undefined(46, jpeg);
  Bytes b = t.Build();
  b[2] = 0x55;
  b[3] = 0;
  return b;
}

}  // namespace

// Raws of every layout draw their embedded preview; a plain TIFF without one draws nothing.
TEST_F(PictureDecoders, RawsDrawTheirEmbeddedPreview) {
  using QuMedia::RawLayout;
  struct Case { const char* name; RawLayout layout; const char* ext; };
  const Case cases[] = {{"CR2", RawLayout::CR2, ".cr2"}, {"NEF", RawLayout::NEF, ".nef"}, {"PEF", RawLayout::PEF, ".pef"},
                        {"ARW", RawLayout::ARW, ".arw"}, {"SR2", RawLayout::SR2, ".sr2"}, {"DNG", RawLayout::DNG, ".dng"},
                        {"ORF", RawLayout::ORF, ".orf"}};
  for (const Case& c : cases) {
    const QuMedia::RawFile raw = QuMedia::MakeRaw({.layout = c.layout, .jpegWidth = 640, .jpegHeight = 480});
    const TXDrawnPicture p = Draw(raw.bytes, c.ext);
    ASSERT_FALSE(p.Image.isNull()) << c.name;
    EXPECT_EQ(p.Image.size(), QSize(72, 54)) << c.name;
    EXPECT_EQ(p.Size, QSize(0, 0)) << c.name << ": a preview's size is not the raw's";
    EXPECT_FALSE(p.Damaged) << c.name;
  }
  // A whole TIFF without a preview keeps its type icon unmarked; cut inside its directories, it is
  // marked failed.
  const Bytes tif = QuMedia::MakeRaw({.layout = RawLayout::TIF}).bytes;
  const TXDrawnPicture plain = Draw(tif, ".tif");
  EXPECT_TRUE(plain.Image.isNull());
  EXPECT_TRUE(plain.NoPicture);
  for (const size_t keep : {tif.size(), size_t(12), size_t(4000)}) {
    TXDRFileItem item;
    item.Extension = ".tif";
    auto s = Stream(Bytes(tif.begin(), tif.begin() + long(std::min(keep, tif.size()))));
    TXDRPicturePool::DrawThumbnail(item, nullptr, *s);
    EXPECT_EQ(item.Status.Has(drThnError), keep != tif.size()) << keep << " of " << tif.size() << " bytes";
    EXPECT_FALSE(item.Status.Has(drThnValidated)) << keep;
  }

  const Bytes red = QuMedia::EncodeJpeg(Flat(320, 240, QColor(200, 30, 30)), 90);
  for (const auto& [name, bytes] : {std::pair{"RAF", MakeRaf(red)}, std::pair{"RW2", MakeRw2(red)}}) {
    const TXDrawnPicture p = Draw(bytes, ".raw");
    ASSERT_FALSE(p.Image.isNull()) << name;
    EXPECT_TRUE(Near(Mean(p.Image), QColor(200, 30, 30))) << name;
  }
}

// A CR3's small THMB covers a thumbnail; the larger PRVW is taken for a box THMB cannot cover.
TEST_F(PictureDecoders, Cr3TakesThePreviewThatCoversTheBox) {
  const Bytes thumb = QuMedia::EncodeJpeg(Flat(160, 120, QColor(30, 180, 30)), 90);
  const Bytes preview = QuMedia::EncodeJpeg(Flat(400, 300, QColor(30, 30, 200)), 90);
  const Bytes cr3 = MakeCr3(thumb, preview, "2023:11:02 08:15:00");
  const TXDrawnPicture small = Draw(cr3, ".cr3");
  ASSERT_FALSE(small.Image.isNull());
  EXPECT_EQ(small.Image.size(), QSize(72, 54));
  EXPECT_TRUE(Near(Mean(small.Image), QColor(30, 180, 30))) << "drawn from THMB";
  const TXDrawnPicture large = Draw(cr3, ".cr3", PreviewSize);
  ASSERT_FALSE(large.Image.isNull());
  EXPECT_EQ(large.Image.size(), QSize(400, 300));
  EXPECT_TRUE(Near(Mean(large.Image), QColor(30, 30, 200))) << "drawn from PRVW";

  // The drawing order: covering ones smallest first, then the others largest first.
  const std::vector<TXJpegPreview> order =
      XPreviewsInDrawingOrder({{1, 1, QSize(160, 120)}, {2, 1, QSize(40, 30)}, {3, 1, QSize(1620, 1080)}, {4, 1, QSize(60, 45)}}, QSize(120, 120));
  std::vector<int64_t> offsets;
  for (const auto& p : order) offsets.push_back(p.Offset);
  EXPECT_EQ(offsets, (std::vector<int64_t>{1, 3, 4, 2}));
}

// Samples made by heif-enc and ffmpeg draw their own picture: the right colours and proportions;
// a video carries the film strip.
TEST_F(PictureDecoders, HeicMp4AndMtsMadeByTheToolsDrawTheirPicture) {
  TToolSamples tools;
  if (!TToolSamples::Have("heif-enc") || !TToolSamples::Have("ffmpeg")) GTEST_SKIP() << "heif-enc or ffmpeg not installed (scripts/setup)";
  const QColor orange(230, 140, 40);
  const QImage picture = Flat(320, 240, orange);
  struct Case { const char* ext; Bytes bytes; bool video; };
  const Case cases[] = {
      {".heic", tools.Heic(QuMedia::EncodeJpeg(picture, 92)), false},
      {".heic", tools.Heic(QuMedia::EncodeJpeg(picture, 92), 96), false},  // with a stored thumbnail
      {".mp4", tools.Video(picture, false), true},
      {".mts", tools.Video(picture, true), true},
  };
  for (const Case& c : cases) {
    ASSERT_FALSE(c.bytes.empty()) << c.ext << ": the tool made no sample";
    auto s = Stream(c.bytes);
    EXPECT_EQ(XPictureDecoderOfContent(*s), c.video ? TXPictureDecoder::VideoFrame : TXPictureDecoder::Heif) << c.ext;
    const TXDrawnPicture p = Draw(c.bytes, ".bin");  // by content, whatever the name says
    ASSERT_FALSE(p.Image.isNull()) << c.ext;
    EXPECT_EQ(p.Image.size(), QSize(72, 54)) << c.ext;
    EXPECT_EQ(p.Size, QSize(320, 240)) << c.ext;
    const int strip = c.video ? 8 : 0;
    EXPECT_TRUE(Near(Mean(p.Image, strip), orange)) << c.ext << " " << Mean(p.Image, strip).name().toStdString();
    EXPECT_EQ(qGray(p.Image.pixel(0, 1)) < 40, c.video) << c.ext << ": the film strip";
  }
}

// A long video is held by its head and tail only; its index at the end still finds the frame.
TEST_F(PictureDecoders, ALargeVideoIsDrawnFromItsHeadAndTail) {
  TToolSamples tools;
  if (!TToolSamples::Have("ffmpeg")) GTEST_SKIP() << "ffmpeg not installed";
  const Bytes clip = tools.Video(Flat(320, 240, QColor(40, 160, 200)), false);
  ASSERT_FALSE(clip.empty());
  // ffmpeg writes the index (moov) last: put a large free box before it, leaving mdat in place.
  int64_t moovAt = -1;
  for (int64_t at = 0; at + 8 <= int64_t(clip.size());) {
    const uint32_t size = XBE32(clip.data() + at);
    if (std::memcmp(clip.data() + at + 4, "moov", 4) == 0) moovAt = at;
    if (size < 8) break;
    at += size;
  }
  ASSERT_GT(moovAt, 0);
  const uint32_t gap = uint32_t(TXHeldWindowLimits::WholeUpTo + (8 << 20));
  Bytes big(clip.begin(), clip.begin() + moovAt);
  QuMedia::Put32(big, gap, true);
  QuMedia::PutText(big, "free");
  big.resize(big.size() + gap - 8, 0);
  big.insert(big.end(), clip.begin() + moovAt, clip.end());

  // The file on a "card" at an offset, as the scan reads it.
  XPlatform::TMemoryStream card;
  card.SetSize(65536);
  card.SetPosition(65536);
  card.WriteBuffer(big.data(), int64_t(big.size()));
  XCore::TXBlocks blocks;
  blocks.Add(65536, int64_t(big.size()));
  std::unique_ptr<XPlatform::TStream> held = XReadPictureBytes(blocks, card, XPictureNeedsHeadAndTail(".mp4"));
  ASSERT_TRUE(held);
  auto* windows = dynamic_cast<TXHeldWindowsStream*>(held.get());
  ASSERT_TRUE(windows) << "a large video is not held whole";
  EXPECT_EQ(windows->HeldBytes(), TXHeldWindowLimits::Head + TXHeldWindowLimits::Tail);
  EXPECT_EQ(held->GetSize(), int64_t(big.size()));
  TXDrawnPicture p;
  ASSERT_TRUE(XDrawPicture(nullptr, ".mp4", *held, ThumbnailSize, p));
  EXPECT_TRUE(Near(Mean(p.Image, 8), QColor(40, 160, 200)));
}

// Truncated and garbage files draw nothing: the pool marks them failed and keeps no picture, so
// the list shows their type icon. A hostile video is read no further than its limit.
TEST_F(PictureDecoders, FilesThatCannotBeDecodedKeepTheirTypeIcon) {
  TToolSamples tools;
  const bool haveTools = TToolSamples::Have("heif-enc") && TToolSamples::Have("ffmpeg");
  const QImage picture = QuMedia::PhotoLikeImage(320, 240, 4);
  Bytes heic = haveTools ? tools.Heic(QuMedia::EncodeJpeg(picture, 90)) : Bytes{};
  Bytes mp4 = haveTools ? tools.Video(picture, false) : Bytes{};
  Bytes cr2 = QuMedia::MakeRaw({.layout = QuMedia::RawLayout::CR2}).bytes;

  std::vector<std::pair<std::string, Bytes>> cases = {
      {".heic", QuMedia::RandomBytes(20000, 1)},
      {".mp4", QuMedia::RandomBytes(20000, 2)},
      {".cr2", QuMedia::RandomBytes(20000, 3)},
      {".cr3", MakeCr3({0xFF, 0xD8, 0xFF, 0xE0}, {}, "none")},  // boxes whole, pictures not
      {".raw", MakeRaf(QuMedia::RandomBytes(3000, 4))},
  };
  // A raw whose directories send the preview past the file's end.
  Bytes cut = cr2;
  cut.resize(600);
  cases.push_back({".cr2", cut});
  if (haveTools) {
    ASSERT_FALSE(heic.empty());
    ASSERT_FALSE(mp4.empty());
    cases.push_back({".heic", Bytes(heic.begin(), heic.begin() + long(heic.size() / 2))});
    Bytes header(heic.begin(), heic.begin() + 200);
    QuMedia::Append(header, QuMedia::RandomBytes(heic.size(), 5));
    cases.push_back({".heic", header});
    cases.push_back({".mp4", Bytes(mp4.begin(), mp4.begin() + long(mp4.size() / 3))});
  }
  for (const auto& [ext, bytes] : cases) {
    TXDRFileItem item;
    item.Extension = ext;
    auto s = Stream(bytes);
    TXDRPicturePool::DrawThumbnail(item, nullptr, *s);
    EXPECT_TRUE(item.Status.Has(drThnError)) << ext << " of " << bytes.size() << " bytes";
    EXPECT_TRUE(item.Thumbnail->ToImage().isNull()) << ext;
    EXPECT_FALSE(item.Status.Has(drValidated)) << ext;
  }

  // Transport-stream packets without a picture in them: read no further than the limit.
  class TCounting : public XPlatform::TMemoryStream {
  public:
    int64_t Total = 0;
    int32_t Read(void* b, int32_t n) override {
      const int32_t got = XPlatform::TMemoryStream::Read(b, n);
      Total += got;
      return got;
    }
  } packets;
  Bytes packet = QuMedia::RandomBytes(188, 6);
  packet[0] = 0x47;
  packet[1] = 0x01;  // a PID with no table: nothing in it is announced
  for (int i = 0; i < 300000; ++i) packets.WriteBuffer(packet.data(), 188);  // 56 MB
  packets.SetPosition(0);
  TXDrawnPicture none;
  EXPECT_FALSE(XDrawPicture(nullptr, ".mts", packets, ThumbnailSize, none));
  EXPECT_LE(packets.Total, TXVideoFrameLimits::MaxBytesRead + (1 << 20));
}

// The date taken, from each place a file keeps it; none where it keeps none or a date that
// cannot be.
TEST_F(PictureDecoders, DateTakenFromExifAndMovieHeaders) {
  const double may17 = XPlatform::EncodeDateTime(2024, 5, 17, 14, 3, 22);
  const Bytes camera = QuMedia::CameraJpeg(320, 240);
  Bytes v1mvhd = QuMedia::MakeMovie({.mp4 = true});
  {
    // Its movie header as version 1 with a 64-bit creation time.
    for (size_t at = 0; at + 8 < v1mvhd.size(); ++at)
      if (std::memcmp(v1mvhd.data() + at, "mvhd", 4) == 0) {
        const uint64_t t = 3'000'000'000ull + 86400;  // 1999-01-24 05:20:00 + one day
        Bytes v1;
        QuMedia::Put32(v1, 0x01000000, true), QuMedia::Put64(v1, t, true), QuMedia::Put64(v1, t, true);
        // Replace version/flags and the two 32-bit times with their 64-bit forms.
        Bytes out(v1mvhd.begin(), v1mvhd.begin() + long(at) - 4);
        const uint32_t oldSize = XBE32(v1mvhd.data() + at - 4);
        QuMedia::Put32(out, oldSize + 8, true), QuMedia::PutText(out, "mvhd"), QuMedia::Append(out, v1);
        out.insert(out.end(), v1mvhd.begin() + long(at) + 4 + 12, v1mvhd.end());
        v1mvhd = out;
        break;
      }
  }
  struct Case { const char* name; Bytes bytes; std::optional<double> date; };
  std::vector<Case> cases = {
      {"camera JPEG", camera, may17},
      {"CR2", QuMedia::MakeRaw({.layout = QuMedia::RawLayout::CR2}).bytes, may17},
      {"NEF, big-endian", QuMedia::MakeRaw({.layout = QuMedia::RawLayout::NEF}).bytes, may17},
      {"RAF", MakeRaf(camera), may17},
      {"CR3", MakeCr3(QuMedia::PlainJpeg(160, 120), QuMedia::PlainJpeg(400, 300), "2023:11:02 08:15:00"),
       XPlatform::EncodeDateTime(2023, 11, 2, 8, 15, 0)},
      {"CR3 with a blank date", MakeCr3(QuMedia::PlainJpeg(160, 120), QuMedia::PlainJpeg(400, 300), "0000:00:00 00:00:00"), std::nullopt},
      {"JPEG without Exif", QuMedia::PlainJpeg(64, 48), std::nullopt},
      {"movie, no creation time", QuMedia::MakeMovie({.mp4 = true}), std::nullopt},
      {"movie header version 1", v1mvhd, XPlatform::EncodeDateTime(1999, 1, 25, 5, 20, 0)},
      {"garbage", QuMedia::RandomBytes(5000, 8), std::nullopt},
  };
  TToolSamples tools;
  if (TToolSamples::Have("heif-enc") && TToolSamples::Have("ffmpeg") && TToolSamples::Have("exiftool")) {
    cases.push_back({"HEIC (Exif item)", tools.Heic(camera), may17});
    cases.push_back({"MP4 made by ffmpeg", tools.Video(Flat(64, 48, Qt::gray), false, "2022-03-04T05:06:07Z"),
                     XPlatform::EncodeDateTime(2022, 3, 4, 5, 6, 7)});
    const std::string jpeg = tools.Write("plain.jpg", QuMedia::PlainJpeg(64, 48));
    ASSERT_EQ(QuTest::RunTool({"exiftool", "-q", "-overwrite_original", "-DateTimeOriginal=2021:12:31 23:59:58", jpeg}), 0);
    cases.push_back({"JPEG dated by exiftool", QuTest::ReadFileBytes(jpeg), XPlatform::EncodeDateTime(2021, 12, 31, 23, 59, 58)});
  }
  for (const Case& c : cases) {
    auto s = Stream(c.bytes);
    const std::optional<double> got = XReadDateTaken(*s);
    ASSERT_EQ(got.has_value(), c.date.has_value()) << c.name;
    if (got) {
      EXPECT_NEAR(*got, *c.date, 0.5 / 86400) << c.name;
    }
  }

  // Texts that are no date.
  for (const char* text : {"", "2024:02:30 10:00:00", "2023:02:29 10:00:00", "2024:13:01 10:00:00", "    :  :     :  :  ",
                           "2024-05-17", "2024:05:17 24:00:00", "7831:01:02 09:37:10"})
    EXPECT_FALSE(XParseExifDateTime(text).has_value()) << text;
  EXPECT_TRUE(XParseExifDateTime("2024:02:29 10:00:00").has_value());
}
