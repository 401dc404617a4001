// The native FLAC recogniser. Numbers are big-endian.
#include "recovery/flac_recogniser.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

#include "core/error_records.h"
#include "io/byte_search.h"
#include "recovery/picture_bytes.h"
#include "recovery/recogniser_reads.h"

namespace XDR {

using XCore::TXSearch;

namespace {

constexpr int kMaxMetadataBlocks = 1024;
// A verbatim frame of 65,535 samples, 8 channels of 32 bits, is the largest a frame can be.
constexpr int64_t kLargestFrame = int64_t(65535) * 8 * 4 + 64;
constexpr int kMaxHeader = 16;

uint8_t Crc8(const uint8_t* p, size_t n) {
  uint8_t crc = 0;
  for (size_t i = 0; i < n; ++i) {
    crc ^= p[i];
    for (int bit = 0; bit < 8; ++bit) crc = uint8_t((crc & 0x80) ? (crc << 1) ^ 0x07 : crc << 1);
  }
  return crc;
}

const std::array<uint16_t, 256>& Crc16Table() {
  static const std::array<uint16_t, 256> table = [] {
    std::array<uint16_t, 256> t{};
    for (uint32_t i = 0; i < 256; ++i) {
      uint16_t r = uint16_t(i << 8);
      for (int bit = 0; bit < 8; ++bit) r = uint16_t((r & 0x8000) ? (r << 1) ^ 0x8005 : r << 1);
      t[i] = r;
    }
    return t;
  }();
  return table;
}

// A frame header at p (n bytes readable): its length and the samples it holds, when the sync code,
// the reserved values and its CRC-8 are right.
bool ParseFrameHeader(const uint8_t* p, size_t n, int& length, uint32_t& samples) {
  if (n < 6 || p[0] != 0xFF || (p[1] & 0xFE) != 0xF8) return false;
  const int sizeCode = p[2] >> 4, rateCode = p[2] & 15, channels = p[3] >> 4;
  if (sizeCode == 0 || rateCode == 15 || channels > 10 || (p[3] & 1)) return false;
  size_t at = 4;
  // The frame or sample number, coded as UTF-8 is (up to 7 bytes).
  int extra = 0;
  if (p[at] >= 0x80) {
    if (p[at] == 0xFF || (p[at] & 0xC0) == 0x80) return false;
    for (uint8_t mask = 0x40; p[at] & mask; mask >>= 1) ++extra;
  }
  ++at;
  for (int i = 0; i < extra; ++i, ++at)
    if (at >= n || (p[at] & 0xC0) != 0x80) return false;
  if (sizeCode == 6 || sizeCode == 7) {
    if (at + (sizeCode == 7 ? 2 : 1) > n) return false;
    samples = (sizeCode == 6 ? p[at] : XBE16(p + at)) + 1u;
    at += sizeCode == 7 ? 2 : 1;
  } else {
    samples = sizeCode == 1 ? 192u : sizeCode <= 5 ? 576u << (sizeCode - 2) : 256u << (sizeCode - 8);
  }
  at += rateCode == 12 ? 1 : (rateCode == 13 || rateCode == 14) ? 2 : 0;
  if (at >= n || Crc8(p, at) != p[at]) return false;
  length = int(at + 1);
  return true;
}

// Bytes of the file read 64 KiB at a time, for the byte-wise walk through a frame.
class TWindow {
public:
  explicit TWindow(TXSearch& s) : Size(StreamSize(s)), S(s) {}
  const int64_t Size;
  // The byte at pos; false past the end.
  bool Byte(int64_t pos, uint8_t& b) {
    if (pos < At || pos >= At + int64_t(Bytes.size())) {
      if (pos >= Size) return false;
      At = pos;
      Bytes.resize(size_t(std::min<int64_t>(65536, Size - pos)));
      if (!ReadStrict(S, Bytes.data(), int64_t(Bytes.size()), pos)) {
        Bytes.clear();
        return false;
      }
    }
    b = Bytes[size_t(pos - At)];
    return true;
  }
  // Up to kMaxHeader bytes at pos.
  size_t Header(int64_t pos, uint8_t* out) {
    size_t n = 0;
    while (n < size_t(kMaxHeader) && Byte(pos + int64_t(n), out[n])) ++n;
    return n;
  }

private:
  TXSearch& S;
  int64_t At = 0;
  std::vector<uint8_t> Bytes;
};

// The bits of the window from a byte position on, most significant first, up to a byte limit.
class TBits {
public:
  TBits(TWindow& w, int64_t pos, int64_t limit) : W(w), Bit(pos * 8), Limit(limit * 8) {}
  bool Read(int n, uint32_t& v) {
    v = 0;
    for (int i = 0; i < n; ++i) {
      uint8_t byte;
      if (Bit >= Limit || !W.Byte(Bit >> 3, byte)) return false;
      v = (v << 1) | ((byte >> (7 - (Bit & 7))) & 1);
      ++Bit;
    }
    return true;
  }
  bool Skip(int64_t n) {
    Bit += n;
    return n >= 0 && Bit <= Limit;
  }
  // The zeros before the next one bit.
  bool Unary(uint32_t& zeros) {
    zeros = 0;
    for (uint32_t b = 0; Read(1, b);) {
      if (b) return true;
      ++zeros;
    }
    return false;
  }
  // The byte after the current one once the bits are padded to a whole byte.
  int64_t AlignedByte() const { return (Bit + 7) >> 3; }

private:
  TWindow& W;
  int64_t Bit, Limit;
};

// A subframe's residual: Rice-coded partitions of the block's samples less the warm-up ones.
bool SkipResidual(TBits& b, uint32_t blockSamples, uint32_t order) {
  uint32_t method = 0, partitionOrder = 0;
  if (!b.Read(2, method) || method > 1 || !b.Read(4, partitionOrder)) return false;
  const uint32_t parts = 1u << partitionOrder, perPart = blockSamples >> partitionOrder;
  if (blockSamples % parts != 0 || perPart < order) return false;
  const int paramBits = method ? 5 : 4;
  const uint32_t escape = method ? 31 : 15;
  for (uint32_t p = 0; p < parts; ++p) {
    const uint32_t n = perPart - (p == 0 ? order : 0);
    uint32_t param = 0;
    if (!b.Read(paramBits, param)) return false;
    if (param == escape) {
      uint32_t rawBits = 0;
      if (!b.Read(5, rawBits) || !b.Skip(int64_t(n) * rawBits)) return false;
      continue;
    }
    for (uint32_t i = 0; i < n; ++i) {
      uint32_t zeros = 0;
      if (!b.Unary(zeros) || !b.Skip(param)) return false;
    }
  }
  return true;
}

// Where the frame at pos ends (after its CRC-16), from its subframes: -1 when they do not parse
// before limit. header: the frame's header bytes; streamBits: the sample size STREAMINFO gives.
int64_t SubframesEnd(TWindow& w, int64_t pos, const uint8_t* header, int headerLength, uint32_t blockSamples,
                     uint32_t streamBits, int64_t limit) {
  static const uint32_t kSampleBits[] = {0, 8, 12, 0, 16, 20, 24, 32};
  const uint32_t assignment = header[3] >> 4, sizeCode = (header[3] >> 1) & 7;
  const uint32_t bits = sizeCode == 0 ? streamBits : kSampleBits[sizeCode];
  if (bits == 0) return -1;
  const uint32_t channels = assignment < 8 ? assignment + 1 : 2;
  TBits b(w, pos + headerLength, limit);
  for (uint32_t ch = 0; ch < channels; ++ch) {
    // The side channel of a stereo pair carries one bit more.
    const bool side = (assignment == 8 && ch == 1) || (assignment == 9 && ch == 0) || (assignment == 10 && ch == 1);
    int64_t sampleBits = bits + (side ? 1 : 0);
    uint32_t pad = 0, type = 0, wasted = 0;
    if (!b.Read(1, pad) || pad != 0 || !b.Read(6, type) || !b.Read(1, wasted)) return -1;
    if (wasted) {
      uint32_t zeros = 0;
      if (!b.Unary(zeros)) return -1;
      sampleBits -= int64_t(zeros) + 1;
      if (sampleBits <= 0) return -1;
    }
    if (type == 0) {
      if (!b.Skip(sampleBits)) return -1;
    } else if (type == 1) {
      if (!b.Skip(sampleBits * blockSamples)) return -1;
    } else if (type >= 8 && type <= 12) {
      const uint32_t order = type - 8;
      if (!b.Skip(sampleBits * order) || !SkipResidual(b, blockSamples, order)) return -1;
    } else if (type >= 32) {
      const uint32_t order = type - 31;
      uint32_t precision = 0;
      if (!b.Skip(sampleBits * order) || !b.Read(4, precision) || precision == 15 || !b.Skip(5) ||
          !b.Skip(int64_t(order) * (precision + 1)) || !SkipResidual(b, blockSamples, order))
        return -1;
    } else {
      return -1;
    }
  }
  const int64_t end = b.AlignedByte() + 2;
  return end <= limit ? end : -1;
}

}  // namespace

int64_t TXDRScanFormatFLAC::FindEnd(TXSearch& search, int64_t start) {
  try {
    uint8_t head[8 + 34];
    if (!ReadStrict(search, head, sizeof head, start) || std::memcmp(head, "fLaC", 4) != 0) return -1;
    // STREAMINFO: block type 0 of 34 bytes.
    if ((head[4] & 0x7F) != 0 || (uint32_t(head[5]) << 16 | XBE16(head + 6)) != 34) return -1;
    const uint8_t* info = head + 8;
    const uint32_t largestFrame = uint32_t(info[7]) << 16 | XBE16(info + 8);
    const uint32_t rate = (uint32_t(info[10]) << 12) | (uint32_t(info[11]) << 4) | (info[12] >> 4);
    const uint64_t total = (uint64_t(info[13] & 15) << 32) | XBE32(info + 14);
    const uint32_t streamBits = (uint32_t(info[12] & 1) << 4 | info[13] >> 4) + 1;
    if (rate == 0 || XBE16(info) < 16 || XBE16(info + 2) < XBE16(info)) return -1;
    int64_t pos = start + 4;
    for (int blocks = 0;; ++blocks) {
      uint8_t h[4];
      if (blocks > kMaxMetadataBlocks || Stopped(search) || !ReadStrict(search, h, 4, pos)) return -1;
      if ((h[0] & 0x7F) == 127) return -1;
      pos += 4 + (int64_t(h[1]) << 16 | XBE16(h + 2));
      if (h[0] & 0x80) break;
    }
    const int64_t bound = largestFrame ? std::min<int64_t>(largestFrame, kLargestFrame) : kLargestFrame;
    const auto& crcTable = Crc16Table();
    TWindow window(search);
    uint64_t samples = 0;
    int frames = 0;
    uint8_t header[kMaxHeader];
    int length = 0;
    uint32_t blockSamples = 0;
    if (!ParseFrameHeader(header, window.Header(pos, header), length, blockSamples)) return -1;
    for (;;) {
      if (Stopped(search) || ++frames > 50'000'000) return -1;
      samples += blockSamples;
      const bool last = total != 0 && samples >= total;
      // The CRC-16 over the frame, its own two last bytes included, comes out 0 where it ends.
      uint16_t crc = 0;
      int64_t end = -1, firstZero = -1;
      int nextLength = 0;
      uint32_t nextSamples = 0;
      for (int64_t at = pos; at < pos + bound; ++at) {
        uint8_t b;
        if (!window.Byte(at, b)) break;
        crc = uint16_t((crc << 8) ^ crcTable[(crc >> 8) ^ b]);
        if (crc != 0 || at - pos + 1 < length + 3) continue;
        if (firstZero < 0) firstZero = at + 1;
        if (last) {
          end = at + 1;
          break;
        }
        if (ParseFrameHeader(header, window.Header(at + 1, header), nextLength, nextSamples)) {
          end = at + 1;
          break;
        }
        if (at + 1 >= window.Size) break;
      }
      if (end < 0) {
        // The last frame of a stream whose length is unknown, or one cut off by the card's end. Its
        // subframes tell where it ends: a CRC match inside it may come by chance.
        if (total != 0 || firstZero < 0) return -1;
        uint8_t own[kMaxHeader];  // header holds the bytes tried as the next frame's
        window.Header(pos, own);
        const int64_t frameEnd = SubframesEnd(window, pos, own, length, blockSamples, streamBits, pos + bound);
        if (frameEnd < 0) return -1;
        uint16_t whole = 0;
        for (int64_t at = pos; at < frameEnd; ++at) {
          uint8_t b;
          if (!window.Byte(at, b)) return -1;
          whole = uint16_t((whole << 8) ^ crcTable[(whole >> 8) ^ b]);
        }
        return whole == 0 ? frameEnd - 1 : -1;
      }
      if (last) return end - 1;
      pos = end;
      length = nextLength;
      blockSamples = nextSamples;
    }
  } catch (...) {
    XCore::XCheckError();
    return -1;
  }
}

bool TXDRScanFormatFLAC::Check(TXSearch& search, int64_t start) { return FindEnd(search, start) >= 0; }

}  // namespace XDR
