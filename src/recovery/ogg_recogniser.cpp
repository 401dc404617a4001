// The Ogg recogniser. Page numbers are little-endian.
#include "recovery/ogg_recogniser.h"

#include <array>
#include <cstring>
#include <set>
#include <vector>

#include "core/error_records.h"
#include "io/byte_search.h"
#include "io/little_endian.h"
#include "recovery/recogniser_reads.h"

namespace XDR {

using XCore::TXSearch;

namespace {

constexpr int kHeaderSize = 27;      // "OggS" up to the segment count
constexpr uint8_t kBeginsStream = 2;  // header type flags
constexpr uint8_t kEndsStream = 4;

// Ogg's CRC-32: polynomial 0x04C11DB7, most significant bit first, no inversion.
uint32_t OggCrc(const uint8_t* data, size_t size) {
  // Built once: entry i is i in the top byte, run through eight steps of division by the
  // polynomial.
  static const std::array<uint32_t, 256> table = [] {
    std::array<uint32_t, 256> t{};
    for (uint32_t i = 0; i < 256; ++i) {
      uint32_t r = i << 24;
      for (int bit = 0; bit < 8; ++bit) r = (r & 0x80000000u) ? (r << 1) ^ 0x04C11DB7u : r << 1;
      t[i] = r;
    }
    return t;
  }();
  uint32_t crc = 0;
  // Byte-wise update from a zero start with no final inversion, so a page checks only with its CRC
  // field zeroed.
  for (size_t i = 0; i < size; ++i) crc = (crc << 8) ^ table[((crc >> 24) ^ data[i]) & 0xFF];
  return crc;
}

// The first packet of a stream names its codec.
bool KnownCodec(const uint8_t* packet, size_t size) {
  static const std::pair<const char*, size_t> known[] = {
      {"\x01vorbis", 7}, {"OpusHead", 8}, {"\x7f" "FLAC", 5}, {"\x80theora", 7}, {"Speex   ", 8}};
  for (auto [magic, length] : known)
    if (size >= length && std::memcmp(packet, magic, length) == 0) return true;
  return false;
}

struct TPage {
  uint8_t Flags = 0;
  uint32_t Serial = 0;
  int64_t Size = 0;
  std::vector<uint8_t> Bytes;
};

// The page at pos, whole and with a good CRC; false otherwise.
bool ReadPage(TXSearch& search, int64_t pos, TPage& page) {
  // Room for the 27-byte header and up to 255 lacing values.
  uint8_t header[kHeaderSize + 255];
  // Byte 4 is the stream structure version, which must be 0.
  if (!ReadStrict(search, header, kHeaderSize, pos) || std::memcmp(header, "OggS", 4) != 0 || header[4] != 0) return false;
  const int segments = header[26];
  if (!ReadStrict(search, header + kHeaderSize, segments, pos + kHeaderSize)) return false;
  int64_t body = 0;
  for (int i = 0; i < segments; ++i) body += header[kHeaderSize + i];
  // The page spans the header, the lacing table and the sum of its values: 1 segment of 30 bytes
  // gives 27 + 1 + 30 = 58.
  page.Size = kHeaderSize + segments + body;
  page.Bytes.resize(size_t(page.Size));
  if (!ReadStrict(search, page.Bytes.data(), page.Size, pos)) return false;
  const uint32_t stored = XCore::LE32(page.Bytes.data() + 22);
  // The stored CRC was computed over the page with this field zeroed.
  std::memset(page.Bytes.data() + 22, 0, 4);
  if (OggCrc(page.Bytes.data(), page.Bytes.size()) != stored) return false;
  page.Flags = header[5];
  page.Serial = XCore::LE32(header + 14);
  return true;
}

}  // namespace

int64_t TXDRScanFormatOGG::FindEnd(TXSearch& search, int64_t start) {
  try {
    TPage page;
    if (!ReadPage(search, start, page) || !(page.Flags & kBeginsStream)) return -1;
    // The first packet starts right after the lacing table of the start page.
    const size_t bodyAt = size_t(kHeaderSize + page.Bytes[26]);
    if (!KnownCodec(page.Bytes.data() + bodyAt, page.Bytes.size() - bodyAt)) return -1;
    std::set<uint32_t> open;
    int64_t pos = start;
    for (int pages = 0;; ++pages) {
      if (Stopped(search) || pages >= 16 * TXDRRecogLimits::MaxAtoms) return -1;
      // The first round reuses the page already read at start.
      if (pages > 0 && !ReadPage(search, pos, page)) break;  // cut short: the last good page ends it
      if (page.Flags & kBeginsStream) {
        // More than 256 streams open at once rejects the file.
        if (open.size() >= 256) return -1;
        open.insert(page.Serial);
      } else if (!open.count(page.Serial)) {
        break;  // a page of another file
      }
      pos += page.Size;
      if (page.Flags & kEndsStream) {
        open.erase(page.Serial);
        // The file ends after the page that closes the last open stream.
        if (open.empty()) break;
      }
    }
    // pos is just past the last page taken, so pos - 1 is the file's last byte.
    return pos - 1;
  } catch (...) {
    XCore::XCheckError();
    return -1;
  }
}

bool TXDRScanFormatOGG::Check(TXSearch& search, int64_t start) { return FindEnd(search, start) >= 0; }

}  // namespace XDR
