// The MPEG audio recogniser. Numbers are big-endian, except the APE tag's little-endian ones.
#include "recovery/mp3_recogniser.h"

#include <cstring>

#include "core/error_records.h"
#include "io/byte_search.h"
#include "io/little_endian.h"
#include "recovery/picture_bytes.h"
#include "recovery/recogniser_reads.h"

namespace XDR {

using XCore::TXSearch;

namespace {

constexpr int kFramesWithoutTag = 4;  // a file with no ID3v2 tag needs this many agreeing frames
constexpr int64_t kMaxFrames = 50'000'000;

struct TFrame {
  uint32_t Kind = 0;  // version, layer and sampling rate bits: equal in every frame of a file
  int Length = 0;
};

// The frame header at p: 11 sync bits, no reserved version, layer, bit rate or sampling rate, and
// no free-format bit rate (its length cannot be told from the header).
bool ParseFrame(const uint8_t* p, TFrame& frame) {
  if (p[0] != 0xFF || (p[1] & 0xE0) != 0xE0) return false;
  const int version = (p[1] >> 3) & 3;  // 0: MPEG-2.5, 2: MPEG-2, 3: MPEG-1
  const int layer = (p[1] >> 1) & 3;    // 1: III, 2: II, 3: I
  const int rateIndex = p[2] >> 4, sampleIndex = (p[2] >> 2) & 3, padding = (p[2] >> 1) & 1;
  if (version == 1 || layer == 0 || rateIndex == 0 || rateIndex == 15 || sampleIndex == 3 || (p[3] & 3) == 2) return false;
  static const int kbps[2][3][15] = {
      {{0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448},   // MPEG-1 layer I
       {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384},      // II
       {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320}},      // III
      {{0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256},      // MPEG-2/2.5 layer I
       {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160},            // II
       {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160}}};          // III
  static const int rates[4][3] = {{11025, 12000, 8000}, {0, 0, 0}, {22050, 24000, 16000}, {44100, 48000, 32000}};
  const int bitrate = kbps[version == 3 ? 0 : 1][3 - layer][rateIndex] * 1000;
  const int rate = rates[version][sampleIndex];
  if (layer == 3) frame.Length = (12 * bitrate / rate + padding) * 4;
  else if (layer == 1 && version != 3) frame.Length = 72 * bitrate / rate + padding;
  else frame.Length = 144 * bitrate / rate + padding;
  frame.Kind = uint32_t(p[1] & 0xFE) << 8 | (p[2] & 0x0C);
  return frame.Length >= 4;
}

// An ID3v2 tag at pos: its whole length (header, body and footer).
int64_t Id3v2Length(TXSearch& search, int64_t pos) {
  uint8_t h[10];
  if (!ReadStrict(search, h, 10, pos) || std::memcmp(h, "ID3", 3) != 0) return 0;
  if (h[3] < 2 || h[3] > 4 || h[4] == 0xFF) return -1;
  int64_t size = 0;
  for (int i = 6; i < 10; ++i) {
    if (h[i] & 0x80) return -1;
    size = size << 7 | h[i];
  }
  return 10 + size + ((h[5] & 0x10) ? 10 : 0);
}

// The tags after the last frame: an APEv2 tag (with or without its header), then "TAG" (ID3v1).
int64_t AfterTailTags(TXSearch& search, int64_t pos) {
  uint8_t ape[32];
  if (ReadStrict(search, ape, 32, pos) && std::memcmp(ape, "APETAGEX", 8) == 0) {
    // Read from its header: the size counts the items and the footer.
    const uint32_t size = XCore::LE32(ape + 12);
    if (size >= 32 && size < (16u << 20) && ReadStrict(search, ape, 32, pos + 32 + size - 32) &&
        std::memcmp(ape, "APETAGEX", 8) == 0)
      pos += 32 + size;
  }
  uint8_t tag[3];
  if (ReadStrict(search, tag, 3, pos) && std::memcmp(tag, "TAG", 3) == 0 && StreamSize(search) - pos >= 128) pos += 128;
  return pos;
}

}  // namespace

int64_t TXDRScanFormatMP3::FindEnd(TXSearch& search, int64_t start) {
  try {
    const int64_t tag = Id3v2Length(search, start);
    if (tag < 0) return -1;
    int64_t pos = start + tag;
    TFrame first, frame;
    uint8_t h[4];
    int64_t frames = 0;
    while (ReadStrict(search, h, 4, pos) && ParseFrame(h, frame) && (frames == 0 || frame.Kind == first.Kind)) {
      if (frames == 0) first = frame;
      if (pos + frame.Length > StreamSize(search)) break;  // cut short: the last whole frame ends it
      pos += frame.Length;
      if (++frames > kMaxFrames || Stopped(search)) return -1;
    }
    if (frames == 0 || (tag == 0 && frames < kFramesWithoutTag)) return -1;
    return AfterTailTags(search, pos) - 1;
  } catch (...) {
    XCore::XCheckError();
    return -1;
  }
}

bool TXDRScanFormatMP3::Check(TXSearch& search, int64_t start) { return FindEnd(search, start) >= 0; }

}  // namespace XDR
