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

bool TypeIs(const uint8_t* type, const char* name) { return std::memcmp(type, name, 4) == 0; }

// Top-level atoms that camera and editor files carry; any other type ends the file.
bool IsTopLevelAtom(const uint8_t* type) {
  static const char* const known[] = {"ftyp", "skip", "mdat", "moov", "free", "uuid",
                                      "wide", "pnot", "PICT", "meta", "udta"};
  for (const char* k : known)
    if (TypeIs(type, k)) return true;
  return false;
}

// Brands of cameras, phones and encoders; any other brand must at least be printable.
bool IsKnownBrand(const uint8_t* b) {
  static const char* const known[] = {"qt  ", "isom", "iso2", "iso4", "iso5", "iso6", "mp41", "mp42", "avc1",
                                      "M4V ", "M4A ", "M4VH", "M4VP", "3gp4", "3gp5", "3gp6", "3g2a", "MSNV",
                                      "XAVC", "CAEP", "mqt ", "niko", "dash"};
  for (const char* k : known)
    if (TypeIs(b, k)) return true;
  return false;
}

bool IsPrintableBrand(const uint8_t* b) {
  return std::all_of(b, b + 4, [](uint8_t c) { return c >= 0x20 && c <= 0x7E; });
}

// An "ftyp" of 8 to 4,096 bytes in steps of 4 whose major brand is known, or whose brands are
// all printable.
bool PlausibleFileType(TXSearch& r, int64_t at, uint32_t size) {
  if (size < 8 || size > 4096 || size % 4 != 0) return false;
  if (size < 12) return true;
  std::vector<uint8_t> b(size - 8);
  if (!ReadStrict(r, b.data(), int64_t(b.size()), at + 8)) return false;
  if (IsKnownBrand(b.data())) return true;
  if (!IsPrintableBrand(b.data())) return false;
  for (size_t i = 8; i + 4 <= b.size(); i += 4)  // compatible brands, after the minor version
    if (!IsPrintableBrand(b.data() + i) && !std::all_of(&b[i], &b[i] + 4, [](uint8_t c) { return c == 0; }))
      return false;
  return true;
}

struct TAtom {
  int64_t Size = 0;  // 0: the walk ends before this atom
  uint8_t Type[4] = {0, 0, 0, 0};
};

// Reads the atom at S + P; for an "ftyp" atom, whether its brands mention "mp4".
TAtom ReadAtom(TXSearch& r, int64_t S, int64_t P, bool& mp4) {
  TAtom atom;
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
  if (!ok || !IsTopLevelAtom(h + 4)) return atom;  // an empty or unknown type ends the walk
  // An atom smaller than its own header, or one whose size cannot be an offset, ends the walk.
  if (size < uint64_t(header) || size > (uint64_t(1) << 62)) return atom;
  std::memcpy(atom.Type, h + 4, 4);
  if (TypeIs(h + 4, "ftyp") && size > 8) {
    int64_t n = std::min<int64_t>(int64_t(size) - 8, 4096);
    std::string text(size_t(n), '\0');
    if (ReadLoose(r, text.data(), int32_t(n), S + P + 8) && text.find("mp4") != std::string::npos) mp4 = true;
  }
  atom.Size = int64_t(size);
  return atom;
}

}  // namespace

int64_t TXDRScanFormatMOV::FindEnd(TXSearch& r, int64_t S) {
  try {
    Kind = fkMOV;
    uint8_t h[8] = {0};
    if (!ReadStrict(r, h, 8, S)) return -1;
    const uint32_t firstSize = qFromBigEndian<quint32>(h);
    static const uint8_t oldSkip[8] = {0, 0, 1, 0x18, 's', 'k', 'i', 'p'};
    // Files without "ftyp" (QuickTime before MP4) pass only when a movie and its data both follow.
    bool needMovieAndData = false;
    if (TypeIs(h + 4, "ftyp")) {
      if (!PlausibleFileType(r, S, firstSize)) return -1;
    } else if (std::memcmp(h, oldSkip, 8) != 0) {
      if (!TypeIs(h + 4, "moov") && !TypeIs(h + 4, "mdat") && !TypeIs(h + 4, "wide") && !TypeIs(h + 4, "free"))
        return -1;
      needMovieAndData = true;
    }
    bool movie = false, data = false;
    int64_t P = 0;
    for (int atoms = 0;; ++atoms) {
      if (Stopped(r)) return -1;
      if (atoms >= TXDRRecogLimits::MaxAtoms) return -1;
      bool mp4 = false;
      const TAtom atom = ReadAtom(r, S, P, mp4);
      if (mp4) Kind = fkMP4;
      if (atom.Size == 0) break;
      movie = movie || TypeIs(atom.Type, "moov");
      data = data || TypeIs(atom.Type, "mdat");
      P += atom.Size;
    }
    if (needMovieAndData && !(movie && data)) return -1;
    return P > 0 ? S + P - 1 : -1;
  } catch (...) {
    XCore::XCheckError();
    return -1;
  }
}

bool TXDRScanFormatMOV::Check(TXSearch& r, int64_t start) { return FindEnd(r, start) >= 0; }

}  // namespace XDR