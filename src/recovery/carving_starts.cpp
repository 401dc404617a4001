// Format starts for the deep pass. See carving_starts.h.
#include "recovery/carving_starts.h"

#include <cstring>

namespace XDR {

namespace {

bool At(const uint8_t* b, size_t n, size_t at, const char* text, size_t len) {
  return at + len <= n && std::memcmp(b + at, text, len) == 0;
}

// An ISO base media file begins with its ftyp box; the major brand tells the kind.
std::string OfBrand(const uint8_t* b, size_t n) {
  if (!At(b, n, 4, "ftyp", 4) || n < 12) return {};
  const uint32_t size = uint32_t(b[0]) << 24 | uint32_t(b[1]) << 16 | uint32_t(b[2]) << 8 | b[3];
  if (size < 12 || size > 4096) return {};
  const std::string brand(reinterpret_cast<const char*>(b + 8), 4);
  if (brand == "qt  ") return ".mov";
  if (brand == "heic" || brand == "heix" || brand == "mif1" || brand == "msf1") return ".heic";
  if (brand == "avif" || brand == "avis") return ".avif";
  if (brand == "crx ") return ".cr3";
  return ".mp4";
}

}  // namespace

std::string XCarvingStartAt(const uint8_t* b, size_t n) {
  if (n < 16) return {};
  if (b[0] == 0xFF && b[1] == 0xD8 && b[2] == 0xFF && b[3] >= 0xC0 && b[3] != 0xFF) return ".jpg";
  if (At(b, n, 0, "IIRO", 4) || At(b, n, 0, "IIRS", 4) || At(b, n, 0, "MMOR", 4)) return ".orf";
  if (At(b, n, 0, "II*\0", 4) || At(b, n, 0, "MM\0*", 4)) return ".tif";
  if (At(b, n, 0, "II\x1a\0\0\0HEAPCCDR", 14)) return ".crw";
  if (At(b, n, 0, "RIFF", 4) || At(b, n, 0, "RF64", 4)) {
    if (At(b, n, 8, "AVI ", 4)) return ".avi";
    if (At(b, n, 8, "WAVE", 4)) return ".wav";
    if (At(b, n, 8, "WEBP", 4)) return ".webp";
    return {};
  }
  if (At(b, n, 0, "OggS\0\x02", 6)) return ".ogg";  // the first page of a stream
  if (At(b, n, 0, "\0MRM", 4)) return ".mrw";
  if (At(b, n, 0, "FUJIFILMCCD-RAW", 15)) return ".raf";
  if (At(b, n, 0, "FOVb", 4)) return ".x3f";
  return OfBrand(b, n);
}

}  // namespace XDR
