// Fills a folder with camera-like files for the benchmark card: baseline JPEGs of 12 to 24
// megapixels (3-6 MB, with an EXIF APP1 segment) and a few MP4 videos made of real atoms.
// A handful of distinct pictures are encoded once; each file gets its own comment segment and
// EXIF date, so every file on the card is unique.
//
//   qu-bench-makecard FOLDER PHOTOS VIDEOS [SEED [DIVISOR]]
//
// DIVISOR shrinks the pictures' sides (10: 0.1-0.2 megapixels), for cards of many thousand files.
#include <algorithm>
#include <QBuffer>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QRandomGenerator>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

void put16be(std::string& s, unsigned v) { s += char(v >> 8); s += char(v & 0xFF); }
void put32be(std::string& s, uint32_t v) { for (int i = 3; i >= 0; --i) s += char((v >> (8 * i)) & 0xFF); }

// Big-endian TIFF header with IFD0 (Make, Model, DateTime) in an "Exif\0\0" APP1 segment.
std::string ExifSegment(const std::string& make, const std::string& model, const std::string& date) {
  std::string tiff = "MM";
  put16be(tiff, 42);
  put32be(tiff, 8);
  const int entries = 3;
  uint32_t dataOff = 8 + 2 + entries * 12 + 4;
  std::string data;
  std::string ifd;
  put16be(ifd, entries);
  auto ascii = [&](unsigned tag, const std::string& text) {
    std::string v = text + '\0';
    put16be(ifd, tag);
    put16be(ifd, 2);
    put32be(ifd, uint32_t(v.size()));
    put32be(ifd, dataOff + uint32_t(data.size()));
    data += v;
    if (data.size() & 1) data += '\0';
  };
  ascii(0x010F, make);
  ascii(0x0110, model);
  ascii(0x0132, date);
  put32be(ifd, 0);
  tiff += ifd + data;
  std::string seg = "\xFF\xE1";
  put16be(seg, unsigned(2 + 6 + tiff.size()));
  seg += std::string("Exif\0\0", 6) + tiff;
  return seg;
}

std::string CommentSegment(const std::string& text) {
  std::string seg = "\xFF\xFE";
  put16be(seg, unsigned(2 + text.size()));
  return seg + text;
}

// A picture with enough texture to come out at camera-like sizes at quality 90.
QByteArray EncodePicture(int w, int h, quint32 seed) {
  QImage img(w, h, QImage::Format_RGB32);
  QRandomGenerator rng(seed);
  {
    QPainter p(&img);
    QLinearGradient g(0, 0, w, h);
    g.setColorAt(0, QColor::fromHsv(int(rng.bounded(360)), 160, 220));
    g.setColorAt(1, QColor::fromHsv(int(rng.bounded(360)), 200, 90));
    p.fillRect(img.rect(), g);
    for (int i = 0; i < 400; ++i) {
      p.setBrush(QColor::fromHsv(int(rng.bounded(360)), int(rng.bounded(255)), int(rng.bounded(255))));
      p.setPen(Qt::NoPen);
      p.drawEllipse(QPoint(int(rng.bounded(w)), int(rng.bounded(h))), int(rng.bounded(w / 8 + 1)), int(rng.bounded(h / 8 + 1)));
    }
  }
  // Sensor-like grain keeps the entropy coder busy, as on real photos.
  for (int y = 0; y < h; ++y) {
    auto* line = reinterpret_cast<QRgb*>(img.scanLine(y));
    for (int x = 0; x < w; ++x) {
      int n = int(rng.bounded(18)) - 9;
      QRgb c = line[x];
      line[x] = qRgb(qBound(0, qRed(c) + n, 255), qBound(0, qGreen(c) + n, 255), qBound(0, qBlue(c) + n, 255));
    }
  }
  QByteArray out;
  QBuffer buf(&out);
  buf.open(QIODevice::WriteOnly);
  img.save(&buf, "JPEG", 90);
  return out;
}

std::string Mp4(size_t payload, uint32_t seed) {
  auto atom = [](const char* type, const std::string& body) {
    std::string a;
    put32be(a, uint32_t(8 + body.size()));
    return a + type + body;
  };
  std::string ftypBody = "isom";
  put32be(ftypBody, 512);
  ftypBody += "isomiso2avc1mp41";
  std::string mdatBody(payload, '\0');
  uint32_t x = seed * 2654435761u + 1;
  for (size_t i = 0; i < payload; ++i) {
    x ^= x << 13; x ^= x >> 17; x ^= x << 5;
    mdatBody[i] = char(x);
  }
  std::string mvhd(100, '\0');
  mvhd[15] = char(0xE8); mvhd[14] = 0x03;  // timescale 1000
  return atom("ftyp", ftypBody) + atom("mdat", mdatBody) + atom("moov", atom("mvhd", mvhd));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: %s FOLDER PHOTOS VIDEOS [SEED [DIVISOR]]\n", argv[0]);
    return 2;
  }
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  std::filesystem::path dir = argv[1];
  int photos = std::atoi(argv[2]);
  int videos = std::atoi(argv[3]);
  quint32 seed = argc > 4 ? quint32(std::strtoul(argv[4], nullptr, 10)) : 1;
  const int divisor = argc > 5 ? std::max(1, std::atoi(argv[5])) : 1;
  std::filesystem::create_directories(dir);

  struct Base { QByteArray jpeg; };
  std::vector<Base> bases;
  const int sizes[][2] = {{4000, 3000}, {4608, 3456}, {6000, 4000}, {4240, 2832}};
  for (int i = 0; i < 8; ++i) {
    const auto& s = sizes[i % 4];
    bases.push_back({EncodePicture(s[0] / divisor, s[1] / divisor, seed * 100 + quint32(i))});
    std::fprintf(stderr, "picture %d: %lld bytes\n", i, static_cast<long long>(bases.back().jpeg.size()));
  }
  for (int i = 0; i < photos; ++i) {
    const QByteArray& b = bases[size_t(i) % bases.size()].jpeg;
    char date[32];
    std::snprintf(date, sizeof date, "2026:%02d:%02d %02d:%02d:%02d", 1 + i % 12, 1 + i % 28, i % 24, i % 60, (i * 7) % 60);
    std::string file = "\xFF\xD8" + ExifSegment("Belvanta Test Camera", "BX-" + std::to_string(i % 5), date) +
                       CommentSegment("frame " + std::to_string(seed) + "-" + std::to_string(i));
    file.append(b.constData() + 2, size_t(b.size() - 2));  // the encoded picture after its own SOI
    char name[32];
    std::snprintf(name, sizeof name, photos > 9999 ? "IMG%05d.JPG" : "IMG_%04d.JPG", i + 1);
    std::ofstream(dir / name, std::ios::binary).write(file.data(), std::streamsize(file.size()));
  }
  for (int i = 0; i < videos; ++i) {
    std::string v = Mp4(size_t(20 + 5 * i) << 20, seed + uint32_t(i));
    char name[32];
    std::snprintf(name, sizeof name, "MVI_%04d.MP4", i + 1);
    std::ofstream(dir / name, std::ios::binary).write(v.data(), std::streamsize(v.size()));
  }
  return 0;
}
