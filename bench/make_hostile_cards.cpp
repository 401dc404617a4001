// Writes the hostile card images of bench/hostile: FAT32 images built byte by byte that once made a
// scan slow or large.
//
//   qu-bench-hostile-cards FOLDER
//
//   files-80000.img   80,000 deleted photos, each in clusters of its own, listed in the root
//   lost-bomb-8m.img  an 8 MiB card, half of it lost folders whose entries claim 4 GiB each
//   lost-bomb-256m.img the same on 256 MiB
//   dupes-32000.img   32,000 deleted entries that all point at the same photo
#include <QBuffer>
#include <QImage>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <utility>
#include <string>
#include <vector>

namespace {

using TBytes = std::vector<uint8_t>;

// A FAT32 volume: 512-byte sectors, spc sectors per cluster, 32 reserved sectors, 2 FATs, the
// root the chain from cluster 2.
class TFat32 {
public:
  TFat32(uint32_t clusters, uint8_t spc) : Spc(spc), Clusters(clusters) {
    FatSectors = ((clusters + 2) * 4 + 511) / 512;
    Image.assign(size_t(DataSector() + uint64_t(clusters) * spc) * 512, 0);
    uint8_t* b = Image.data();
    b[0] = 0xEB, b[1] = 0x58, b[2] = 0x90;
    std::memcpy(b + 3, "QUBENCH ", 8);
    Put16(11, 512);
    b[13] = spc;
    Put16(14, 32);
    b[16] = 2;
    b[21] = 0xF8;
    Put32(32, uint32_t(Image.size() / 512));
    Put32(36, FatSectors);
    Put32(44, 2);
    b[66] = 0x29;
    std::memcpy(b + 71, "HOSTILE    FAT32   ", 19);
    b[510] = 0x55, b[511] = 0xAA;
    SetFat(0, 0x0FFFFFF8);
    SetFat(1, 0x0FFFFFFF);
  }
  uint64_t DataSector() const { return 32 + 2ull * FatSectors; }
  uint64_t ClusterOffset(uint32_t c) const { return (DataSector() + uint64_t(c - 2) * Spc) * 512; }
  uint32_t ClusterBytes() const { return Spc * 512u; }
  void SetFat(uint32_t c, uint32_t v) {
    for (int f = 0; f < 2; ++f) Put32((32 + uint64_t(f) * FatSectors) * 512 + 4ull * c, v);
  }
  void Chain(uint32_t from, uint32_t count) {
    for (uint32_t i = 0; i < count; ++i) SetFat(from + i, i + 1 < count ? from + i + 1 : 0x0FFFFFFF);
  }
  // A short entry at byte offset o.
  void Entry(uint64_t o, const char* name11, uint8_t attr, uint32_t cluster, uint32_t size) {
    std::memcpy(&Image[o], name11, 11);
    Image[o + 11] = attr;
    Put16(o + 14, 0x6000);
    Put16(o + 16, (44 << 9) | (3 << 5) | 9);
    Put16(o + 20, uint16_t(cluster >> 16));
    Put16(o + 24, (44 << 9) | (3 << 5) | 9);
    Put16(o + 26, uint16_t(cluster));
    Put32(o + 28, size);
  }
  void Put16(uint64_t o, uint16_t v) { Image[o] = uint8_t(v), Image[o + 1] = uint8_t(v >> 8); }
  void Put32(uint64_t o, uint32_t v) {
    for (int i = 0; i < 4; ++i) Image[o + i] = uint8_t(v >> (8 * i));
  }
  bool Save(const std::string& path) const {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(Image.data()), std::streamsize(Image.size()));
    return bool(out);
  }

  uint8_t Spc;
  uint32_t Clusters, FatSectors;
  TBytes Image;
};

TBytes Jpeg(int w, int h) {
  QImage img(w, h, QImage::Format_RGB32);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) img.setPixel(x, y, qRgb(x * 255 / w, y * 255 / h, (x ^ y) & 255));
  QByteArray bytes;
  QBuffer buf(&bytes);
  buf.open(QIODevice::WriteOnly);
  img.save(&buf, "JPG", 90);
  return TBytes(bytes.begin(), bytes.end());
}

// "!" + a number as the 8.3 name of a deleted photo.
std::string DeletedName(uint32_t n) {
  char name[12];
  std::snprintf(name, sizeof name, "\xE5%07uJPG", n % 10000000u);
  return std::string(name, 11);
}

// Root entries 16 per sector, in a chain of clusters from cluster 2; answers the root's length.
uint32_t RootClusters(const TFat32& fat, uint32_t entries) {
  return (entries * 32 + fat.ClusterBytes() - 1) / fat.ClusterBytes();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: qu-bench-hostile-cards FOLDER\n");
    return 2;
  }
  const std::string dir = argv[1];
  const TBytes photo = Jpeg(16, 16);

  {  // 80,000 deleted photos, each in clusters of its own.
    const uint32_t files = 80000;
    TFat32 fat(0, 2);
    const uint32_t perFile = (uint32_t(photo.size()) + fat.ClusterBytes() - 1) / fat.ClusterBytes();
    const uint32_t root = RootClusters(fat, files);
    fat = TFat32(root + files * perFile + 16, 2);
    fat.Chain(2, root);
    for (uint32_t i = 0; i < files; ++i) {
      const uint32_t first = 2 + root + i * perFile;
      fat.Entry(fat.ClusterOffset(2) + 32ull * i, DeletedName(i).c_str(), 0x20, first, uint32_t(photo.size()));
      std::memcpy(&fat.Image[fat.ClusterOffset(first)], photo.data(), photo.size());
    }
    if (!fat.Save(dir + "/files-80000.img")) return 1;
  }
  // 8 and 256 MiB of free clusters: the first half lost folders whose entries claim 4 GiB each,
  // from a free cluster of the second half (data that is no folder).
  for (const auto& [clusters, name] : {std::pair<uint32_t, const char*>{16000, "lost-bomb-8m.img"}, {512000, "lost-bomb-256m.img"}}) {
    TFat32 fat(clusters, 1);
    fat.SetFat(2, 0x0FFFFFFF);  // an empty root
    const uint32_t half = 2 + fat.Clusters / 2;
    for (uint32_t c = 3; c < half; ++c)
      for (uint32_t k = 0; k < 16; ++k)
        fat.Entry(fat.ClusterOffset(c) + 32 * k, DeletedName(c * 16 + k).c_str(), 0x20, half + (c * 16 + k) % (fat.Clusters / 2),
                  0xFFFFFFFF);
    for (uint32_t c = half; c < 2 + fat.Clusters; ++c) std::memset(&fat.Image[fat.ClusterOffset(c)], 0x01, fat.ClusterBytes());
    if (!fat.Save(dir + "/" + name)) return 1;
  }
  {  // 32,000 deleted entries over the same photo.
    const uint32_t entries = 32000;
    TFat32 fat(0, 2);
    const uint32_t root = RootClusters(fat, entries);
    const uint32_t perFile = (uint32_t(photo.size()) + fat.ClusterBytes() - 1) / fat.ClusterBytes();
    fat = TFat32(root + perFile + 16, 2);
    fat.Chain(2, root);
    const uint32_t first = 2 + root;
    for (uint32_t i = 0; i < entries; ++i)
      fat.Entry(fat.ClusterOffset(2) + 32ull * i, DeletedName(i).c_str(), 0x20, first, uint32_t(photo.size()));
    std::memcpy(&fat.Image[fat.ClusterOffset(first)], photo.data(), photo.size());
    if (!fat.Save(dir + "/dupes-32000.img")) return 1;
  }
  return 0;
}
