// The MRW, AVI and QuickTime/MP4 recognisers: fixed headers and the sizes they declare.
#include "recovery/recognisers.h"

#include <QtEndian>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "core/application.h"
#include "core/error_records.h"
#include "io/byte_search.h"
#include "recovery/recogniser_reads.h"

namespace XDR {

using XCore::TXSearch;

int64_t TXDRScanFormatMRW::FindEnd(TXSearch& r, int64_t S) {
  try {
    static const uint8_t mrm[4] = {0x00, 'M', 'R', 'M'};
    if (!r.MatchAt(mrm, 4, S)) return -1;
    uint8_t b[4] = {0, 0, 0, 0};
    if (!ReadStrict(r, b, 4, S + 4)) return -1;
    const uint32_t L = qFromBigEndian<quint32>(b);
    uint8_t a[2] = {0, 0}, c[2] = {0, 0}, d = 0;
    uint32_t A = ReadStrict(r, a, 2, S + 24) ? qFromBigEndian<quint16>(a) : 0;
    uint32_t B = ReadStrict(r, c, 2, S + 26) ? qFromBigEndian<quint16>(c) : 0;
    if (A == 0 || B == 0) return -1;
    if (!ReadStrict(r, &d, 1, S + 32)) d = 0;
    Width = int32_t(A);
    Height = int32_t(B);
    const uint32_t P = A * B;
    const uint32_t H = P / 2;
    const int64_t R = d == 16 ? 4 * int64_t(H) : 3 * int64_t(H);
    if (int64_t(L) + R < 1) return -1;  // an end before the start
    return S + int64_t(L) + R - 1;
  } catch (...) {
    XCore::XCheckError();
    return -1;
  }
}

bool TXDRScanFormatMRW::Check(TXSearch& r, int64_t start) { return FindEnd(r, start) >= 0; }

int64_t TXDRScanFormatAVI::FindEnd(TXSearch& r, int64_t S) {
  try {
    static const uint8_t riff[4] = {'R', 'I', 'F', 'F'}, avi[4] = {'A', 'V', 'I', ' '};
    if (!r.MatchAt(riff, 4, S) || !r.MatchAt(avi, 4, S + 8)) return -1;
    uint8_t b[4];
    if (!ReadStrict(r, b, 4, S + 4)) return -1;
    const uint32_t Z = qFromLittleEndian<quint32>(b);
    if (Z == 0) return -1;
    return S + int64_t(Z) + 7;
  } catch (...) {
    XCore::XCheckError();
    return -1;
  }
}

bool TXDRScanFormatAVI::Check(TXSearch& r, int64_t start) { return FindEnd(r, start) >= 0; }

namespace {
// Reads the atom at S + P: its size (0 ends the walk) and, for an "ftyp" atom, whether its brands
// mention "mp4".
int64_t ReadAtom(TXSearch& r, int64_t S, int64_t P, bool& mp4) {
  uint8_t h[8] = {0};
  bool ok = ReadStrict(r, h, 8, S + P);
  uint64_t size = qFromBigEndian<quint32>(h);
  int64_t header = 8;
  if (ok && size == 1) {
    uint8_t b[8] = {0};
    ok = ReadStrict(r, b, 8, S + P + 8);
    size = qFromBigEndian<quint64>(b);
    header = 16;
  }
  if (!ok) return 0;  // the type is empty: the walk ends before this atom
  static const char* const known[] = {"ftyp", "skip", "mdat", "moov", "free", "uuid"};
  bool isKnown = false;
  for (const char* k : known)
    if (std::memcmp(h + 4, k, 4) == 0) isKnown = true;
  if (!isKnown) return 0;
  // An atom smaller than its own header, or one whose size cannot be an offset, ends the walk.
  if (size < uint64_t(header) || size > (uint64_t(1) << 62)) return 0;
  if (std::memcmp(h + 4, "ftyp", 4) == 0 && size > 8) {
    int64_t n = std::min<int64_t>(int64_t(size) - 8, 4096);
    std::string text(size_t(n), '\0');
    if (ReadLoose(r, text.data(), int32_t(n), S + P + 8) && text.find("mp4") != std::string::npos) mp4 = true;
  }
  return int64_t(size);
}
}  // namespace

int64_t TXDRScanFormatMOV::FindEnd(TXSearch& r, int64_t S) {
  try {
    Kind = fkMOV;
    static const uint8_t heads[4][8] = {
        {0, 0, 0, 0x18, 'f', 't', 'y', 'p'},
        {0, 0, 0, 0x20, 'f', 't', 'y', 'p'},
        {0, 0, 0, 0x1C, 'f', 't', 'y', 'p'},
        {0, 0, 1, 0x18, 's', 'k', 'i', 'p'},
    };
    bool match = false;
    for (auto& h : heads)
      if (r.MatchAt(h, 8, S)) match = true;
    if (!match) return -1;
    int64_t P = 0;
    for (int atoms = 0;; ++atoms) {
      if (Stopped(r)) return -1;
      if (atoms >= TXDRRecogLimits::MaxAtoms) return -1;
      bool mp4 = false;
      int64_t size = ReadAtom(r, S, P, mp4);
      if (mp4) Kind = fkMP4;
      if (size == 0) break;
      P += size;
    }
    return S + P - 1;
  } catch (...) {
    XCore::XCheckError();
    return -1;
  }
}

bool TXDRScanFormatMOV::Check(TXSearch& r, int64_t start) { return FindEnd(r, start) >= 0; }

}  // namespace XDR