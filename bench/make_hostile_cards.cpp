// Writes the hostile card images of bench/hostile: FAT32 and exFAT images built byte by byte that
// once made a scan slow or large.
//
//   qu-bench-hostile-cards FOLDER
//
//   files-80000.img   80,000 deleted photos, each in clusters of its own, listed in the root
//   lost-bomb-8m.img  an 8 MiB card, half of it lost folders whose entries claim 4 GiB each
//   lost-bomb-256m.img the same on 256 MiB
//   dupes-32000.img   32,000 deleted entries that all point at the same photo
//   exfat-claims-16m.img  a 16 MiB exFAT card of 512-byte clusters, its second half in use, whose
//                     root lists 4,000 deleted files that each claim the clusters from a free one to
//                     past the end of the free half (half in one run, half fragmented)
//   exfat-claims-64m.img  the same with four times the clusters and four times the files
#include <QBuffer>
#include <QImage>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <tuple>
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

// An exFAT volume of 512-byte sectors and clusters, one FAT, the allocation bitmap from cluster 2
// on and the root after it; no up-case table (names then compare as they are).
class TExFat {
public:
  TExFat(uint32_t clusters, uint32_t rootEntries) : Clusters(clusters) {
    FatSectors = ((clusters + 2) * 4 + 511) / 512;
    Heap = 24 + FatSectors;
    BitmapClusters = ((clusters + 7) / 8 + 511) / 512;
    Root = 2 + BitmapClusters;
    RootClusters = ((rootEntries + 1) * 32 + 511) / 512;
    Image.assign(size_t(Heap + uint64_t(clusters)) * 512, 0);
    uint8_t* b = Image.data();
    b[0] = 0xEB, b[1] = 0x76, b[2] = 0x90;
    std::memcpy(b + 3, "EXFAT   ", 8);
    Put(72, Heap + uint64_t(clusters), 8);
    Put(80, 24, 4);
    Put(84, FatSectors, 4);
    Put(88, Heap, 4);
    Put(92, clusters, 4);
    Put(96, Root, 4);
    Put(100, 0x51B0B0, 4);
    Put(104, 0x100, 2);
    b[108] = 9, b[109] = 0, b[110] = 1, b[111] = 0x80;
    b[510] = 0x55, b[511] = 0xAA;
    for (int k = 1; k <= 8; ++k) b[k * 512 + 510] = 0x55, b[k * 512 + 511] = 0xAA;
    uint32_t sum = 0;  // the boot checksum over sectors 0-10, the volume flags and use percentage left out
    for (size_t i = 0; i < 11 * 512; ++i)
      if (i != 106 && i != 107 && i != 112) sum = ((sum & 1) ? 0x80000000u : 0) + (sum >> 1) + b[i];
    for (size_t i = 0; i < 512; i += 4) Put(11 * 512 + i, sum, 4);
    std::memcpy(b + 12 * 512, b, 12 * 512);  // the backup region
    SetFat(0, 0xFFFFFFF8);
    SetFat(1, 0xFFFFFFFF);
    Chain(2, BitmapClusters);
    Chain(Root, RootClusters);
    Use(2, BitmapClusters + RootClusters);
    const uint64_t root = ClusterOffset(Root);  // the bitmap entry first
    Image[root] = 0x81;
    Put(root + 20, 2, 4);
    Put(root + 24, (clusters + 7) / 8, 8);
    NextEntry = root + 32;
  }
  uint64_t ClusterOffset(uint32_t c) const { return (Heap + uint64_t(c) - 2) * 512; }
  void SetFat(uint32_t c, uint32_t v) { Put(24 * 512 + 4ull * c, v, 4); }
  void Chain(uint32_t from, uint32_t count) {
    for (uint32_t i = 0; i < count; ++i) SetFat(from + i, i + 1 < count ? from + i + 1 : 0xFFFFFFFF);
  }
  // Marks count clusters from c in use in the bitmap.
  void Use(uint32_t c, uint32_t count) {
    for (uint32_t i = c; i < c + count; ++i) Image[ClusterOffset(2) + (i - 2) / 8] |= uint8_t(1u << ((i - 2) % 8));
  }
  // Appends a deleted file's entry set (a name of up to 15 characters) to the root.
  void Deleted(const std::string& name, uint32_t first, uint64_t length, bool noFatChain) {
    uint8_t* e = &Image[NextEntry];
    e[0] = 0x85, e[1] = 2;
    Put(NextEntry + 4, 0x20, 2);
    for (int t = 8; t <= 16; t += 4) Put(NextEntry + uint64_t(t), 0x58EE5000, 4);
    e[32] = 0xC0, e[33] = uint8_t(1 | (noFatChain ? 2 : 0)), e[35] = uint8_t(name.size());
    Put(NextEntry + 40, length, 8);
    Put(NextEntry + 52, first, 4);
    Put(NextEntry + 56, length, 8);
    e[64] = 0xC1;
    for (size_t i = 0; i < name.size() && i < 15; ++i) e[66 + 2 * i] = uint8_t(name[i]);
    uint16_t sum = 0;  // over the set as in use; then every type loses its in-use bit
    for (size_t i = 0; i < 96; ++i)
      if (i != 2 && i != 3) sum = uint16_t(((sum & 1) ? 0x8000 : 0) + (sum >> 1) + e[i]);
    Put(NextEntry + 2, sum, 2);
    for (size_t k = 0; k < 96; k += 32) e[k] &= 0x7F;
    NextEntry += 96;
  }
  void Put(uint64_t o, uint64_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) Image[o + uint64_t(i)] = uint8_t(v >> (8 * i));
  }
  bool Save(const std::string& path) const {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(Image.data()), std::streamsize(Image.size()));
    return bool(out);
  }

  uint32_t Clusters, FatSectors, Heap, BitmapClusters, Root, RootClusters;
  uint64_t NextEntry = 0;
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
  // Deleted files whose claims a walk would turn down only at the used half: in one run ("no FAT
  // chain") over clusters in use, or fragmented and longer than the free clusters left.
  for (const auto& [clusters, files, name] : {std::tuple<uint32_t, uint32_t, const char*>{32768, 4000, "exfat-claims-16m.img"},
                                              {131072, 16000, "exfat-claims-64m.img"}}) {
    TExFat fs(clusters, files * 3 + 1);
    const uint32_t firstFree = fs.Root + fs.RootClusters, half = 2 + clusters / 2;
    fs.Use(half, clusters - (half - 2));
    for (uint32_t i = 0; i < files; ++i) {
      const uint32_t first = firstFree + i % (half - firstFree);
      char n[16];
      std::snprintf(n, sizeof n, "F%07u.JPG", i);
      fs.Deleted(n, first, uint64_t(clusters - (first - 2) - 1) * 512, i % 2 == 0);
    }
    if (!fs.Save(dir + "/" + name)) return 1;
  }
  return 0;
}
