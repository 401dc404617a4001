// The TIFF recogniser and the camera raw kinds built on it: the IFD walk with maker detection,
// and the embedded JPEG as picture.
#include "recovery/tiff_recogniser.h"

#include <QtEndian>

#include <algorithm>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "core/application.h"
#include "core/error_records.h"
#include "io/byte_search.h"
#include "recovery/jpeg_decoder.h"
#include "recovery/recogniser_reads.h"
#include "recovery/tiff_directories.h"

namespace XDR {

using XCore::TXSearch;

namespace {

// Shorthand for a kind's format class, used to set and compare Content.
template <class T>
TXDRScanFormatClass Class() {
  return T::StaticFormatClass();
}

// Values above 0xFFFF cannot be TIFF field types, so they count as unknown (size 0).
uint32_t TiffTypeSize(uint32_t type) { return type <= 0xFFFF ? uint32_t(XTiffTypeSize(uint16_t(type))) : 0; }

// Where a tag's values lie: count elements of elemSize bytes at pos (relative to S). Values that
// fit into the entry (size x count < 5) lie inside it.
struct TTiffArray {
  bool present = false;
  bool inlineValues = false;
  uint32_t count = 0;
  uint32_t elemSize = 4;  // 2: 16-bit elements; anything else is read as 32-bit
  int64_t pos = 0;
};

// JPEG data (a preview, or a JPEG-compressed strip or tile) checked for its SOI and EOI, at most
// this many per array, spread over it.
constexpr uint32_t kJpegPiecesChecked = 64;
// Caps JpegPieces across the whole walk, over all directories; kJpegPiecesChecked instead thins
// out each single array.
constexpr size_t kJpegPiecesInAll = 1024;

// Walks the directory chains of one TIFF structure that starts at S. It tracks the furthest byte
// that any directory, value or data block reaches, and collects the maker and model, the embedded
// JPEG offsets and the largest picture size. Run must come before JpegPiecesInPlace, which checks
// the pieces Run collected.
class TTiffWalk {
public:
  TTiffWalk(TXSearch& r, int64_t S, TXDRScanFormatClass& content, int64_t& jpegOffset)
      : R(r), S(S), Content(content), JpegOffset(jpegOffset) {}

  int64_t Run();
  // The largest picture any directory tells (ImageWidth x ImageLength).
  int32_t Width = 0, Height = 0;
  // Whether every checked JPEG piece begins with SOI and ends with EOI where its directory says.
  bool JpegPiecesInPlace();

private:
  struct TFail {};  // a failed read or cancellation ends the whole walk with -1

  TXSearch& R;
  const int64_t S;
  TXDRScanFormatClass& Content;  // the raw the maker and the tags tell
  // Bound to the recogniser's JpegOffset, so the caller sees what Run sets without a return value.
  int64_t& JpegOffset;

  bool BigEndian = false;
  std::string Make, Model;
  uint32_t ExifIfd = 0, GpsIfd = 0, InteropIfd = 0;
  uint32_t LastJpegInterchange = 0;
  bool HasSpecialSubIfd = false;
  uint32_t SpecialSubIfd = 0;
  bool StripOffsetsSeen = false;
  uint32_t LastInlineStripByteCount = 0;
  std::vector<std::pair<int64_t, int64_t>> JpegPieces;  // offset and length, from S
  int IfdsParsed = 0;
  // Elements read so far across the whole walk. Spend throws once this passes MaxTiffReads, which
  // bounds the work on corrupt counts.
  int64_t Reads = 0;

  void Guard() {
    if (Stopped(R)) throw TFail{};
  }
  void Spend(int64_t n) {
    Reads += n;
    if (Reads > TXDRRecogLimits::MaxTiffReads) throw TFail{};
  }
  // count bytes at S + offset, all inside the file; else the walk fails (code 39).
  void Read(void* buf, int64_t count, int64_t offset) {
    Guard();
    // When ReadStrict fails (data beyond the file, or unreadable), the read-past-end error is set
    // before throwing.
    if (offset < 0 || count < 0 || !ReadStrict(R, buf, count, S + offset)) {
      XCore::XSetError(XCore::errReadPastEnd);
      throw TFail{};
    }
  }
  uint32_t U16(const uint8_t* p) const { return BigEndian ? qFromBigEndian<quint16>(p) : qFromLittleEndian<quint16>(p); }
  uint32_t U32(const uint8_t* p) const { return BigEndian ? qFromBigEndian<quint32>(p) : qFromLittleEndian<quint32>(p); }
  uint32_t Elem(const uint8_t* p, uint32_t size) const {
    return size == 2 ? U16(p) : size == 1 ? p[0] : U32(p);
  }

  // An unknown type has size 0, so it counts as inline with 4-byte elements. Inline values lie at
  // entryPos + 8. For example, three SHORTs take 6 bytes, which is not below 5, so they are read
  // at Word.
  static TTiffArray ArrayOf(const TXTiffEntry& entry, int64_t entryPos) {
    TTiffArray a;
    a.present = true;
    const uint32_t size = TiffTypeSize(entry.Type);
    a.count = entry.Count;
    a.elemSize = size == 2 ? 2 : size == 1 ? 1 : 4;
    a.inlineValues = uint64_t(size) * a.count < 5;
    a.pos = a.inlineValues ? entryPos + 8 : int64_t(entry.Word);
    return a;
  }
  // Element k of an array (k < count).
  uint32_t ElemAt(const TTiffArray& a, uint32_t k) {
    // Charges one read to the budget; Read throws when the element lies outside the file.
    uint8_t b[4] = {0, 0, 0, 0};
    Spend(1);
    Read(b, a.elemSize == 2 ? 2 : a.elemSize == 1 ? 1 : 4, a.pos + int64_t(k) * ElemBytes(a));
    return Elem(b, ElemBytes(a));
  }
  static uint32_t ElemBytes(const TTiffArray& a) { return a.elemSize == 2 ? 2 : a.elemSize == 1 ? 1 : 4; }
  // Reads elements [first, first + n) of an array into out, in one go.
  void ReadElems(const TTiffArray& a, uint32_t first, uint32_t n, std::vector<uint32_t>& out) {
    // Charges n reads up front and fetches all n elements in a single strict read, so one missing
    // byte fails the whole walk.
    const uint32_t eb = ElemBytes(a);
    out.resize(n);
    if (n == 0) return;
    Spend(n);
    std::vector<uint8_t> raw(size_t(n) * eb);
    Read(raw.data(), int64_t(raw.size()), a.pos + int64_t(first) * eb);
    for (uint32_t i = 0; i < n; ++i) out[i] = Elem(raw.data() + size_t(i) * eb, eb);
  }
  // Reads at most 256 bytes and upper-cases them for the substring matching in Run; NULs stay in
  // the string. Only a value outside the entry pushes end, and it does so by its full count.
  std::string Text(const TXTiffEntry& entry, int64_t entryPos, int64_t& end) {
    const uint32_t count = entry.Count;
    const bool inl = count < 5;
    const int64_t pos = inl ? entryPos + 8 : int64_t(entry.Word);
    uint32_t n = std::min<uint32_t>(count, 256);
    std::string t(n, '\0');
    if (n) Read(t.data(), n, pos);
    for (char& c : t)
      if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
    if (!inl) end = std::max(end, pos + int64_t(count));
    return t;
  }
  // end = max(end, offset + count) over offset/count pairs; jpeg: the pieces are whole JPEG data.
  void Extents(const TTiffArray& offs, const TTiffArray& counts, int64_t& end, bool jpeg) {
    // A missing or empty offsets array adds nothing.
    if (!offs.present || offs.count == 0) return;
    const uint32_t nCounts = counts.present ? counts.count : 0;
    std::vector<uint32_t> o, c;
    // Offsets and counts are read in blocks of this many elements, so the buffers stay bounded for
    // huge arrays.
    const uint32_t chunk = 16384;
    // Sampling step for JPEG pieces. For example, 640 strips give every = 10, so strips 0, 10, 20
    // and so on are kept, as long as each is at least 4 bytes long.
    const uint32_t every = std::max<uint32_t>(1, offs.count / kJpegPiecesChecked);
    for (uint32_t first = 0; first < offs.count; first += chunk) {
      Guard();
      uint32_t n = std::min(chunk, offs.count - first);
      ReadElems(offs, first, n, o);
      uint32_t nc = first < nCounts ? std::min(n, nCounts - first) : 0;
      ReadElems(counts, first, nc, c);
      for (uint32_t i = 0; i < n; ++i) {
        // A zero offset is skipped. An offset without a matching count extends end by the offset
        // alone.
        if (o[i] != 0) end = std::max(end, int64_t(o[i]) + (i < nc ? int64_t(c[i]) : 0));
        if (jpeg && o[i] != 0 && i < nc && c[i] >= 4 && (first + i) % every == 0 && JpegPieces.size() < kJpegPiecesInAll)
          JpegPieces.emplace_back(o[i], c[i]);
      }
    }
  }

  void ParseIfd(uint32_t O, int depth, uint32_t& next, int64_t& end);
};

// Reads the directory at offset O from S and raises end to the furthest byte its entries, values
// and data arrays reach; next receives the following directory's offset. Sub-IFDs it lists are
// walked recursively up to MaxSubIfdDepth, and their own next offsets are ignored.
void TTiffWalk::ParseIfd(uint32_t O, int depth, uint32_t& next, int64_t& end) {
  Guard();
  // This count covers the whole walk (main chain, sub-IFDs and Exif directories alike), so a cycle
  // of sub-IFD offsets also ends here.
  if (++IfdsParsed > TXDRRecogLimits::MaxIfds) throw TFail{};
  std::vector<TXTiffEntry> entries;
  // Read throws on failure, so this reader never answers false.
  const TXTiffRead read = [this](int64_t offset, void* buffer, int64_t count) {
    Read(buffer, count, offset);
    return true;
  };
  // 0xFFFF lets any entry count through; Spend bounds the work instead.
  XReadTiffIfd(read, !BigEndian, O, 0xFFFF, entries);
  const uint32_t N = uint32_t(entries.size());
  Spend(N);
  // The directory ends after its 2-byte count, 12 bytes per entry and the 4-byte next offset. For
  // example, 10 entries at O = 8 end at 8 + 2 + 120 + 4 = 134.
  end = std::max(end, int64_t(O) + 2 + 12 * int64_t(N) + 4);

  TTiffArray stripOffs, stripCounts, jpegOffs, jpegCounts, tileOffs, tileCounts;
  uint32_t compression = 0, width = 0, height = 0;
  std::vector<uint32_t> subIfds;
  for (uint32_t i = 0; i < N; ++i) {
    const TXTiffEntry& e = entries[i];
    const int64_t ePos = int64_t(O) + 2 + 12 * int64_t(i);
    const uint32_t tag = e.Tag, type = e.Type, count = e.Count, value = e.Word;
    const uint32_t size = TiffTypeSize(type);
    const bool fits = uint64_t(size) * count < 5;  // an unknown type's value is the entry's word
    switch (tag) {
      // Width, height and compression are taken only from values inside the entry; a value stored
      // elsewhere reads as 0.
      case 256: width = fits ? e.Value : 0; break;
      case 257: height = fits ? e.Value : 0; break;
      case 259: compression = fits ? e.Value : 0; break;
      case 271: Make = Text(e, ePos, end); break;
      case 272: Model = Text(e, ePos, end); break;
      case 273:
      case 513: {
        TTiffArray a = ArrayOf(e, ePos);
        if (tag == 273) {
          stripOffs = a;
          StripOffsetsSeen = true;
        } else {
          jpegOffs = a;
        }
        if (a.count > 0) {
          uint32_t firstValue = ElemAt(a, 0);
          // The first strip or JPEG offset met anywhere in the walk stays as JpegOffset, unless
          // Run overrides it by kind.
          if (JpegOffset == 0) JpegOffset = firstValue;
          if (tag == 513) LastJpegInterchange = firstValue;
        }
        if (!a.inlineValues) end = std::max(end, a.pos + int64_t(a.count) * ElemBytes(a));
        break;
      }
      case 279:
      case 514: {
        TTiffArray a = ArrayOf(e, ePos);
        if (tag == 279) {
          stripCounts = a;
          if (a.inlineValues && a.count > 0) {
            uint32_t v = ElemAt(a, 0);
            // Keeps the last non-zero inline strip byte count. When no StripOffsets tag was seen,
            // Run uses it to choose SRF and to extend the end.
            if (v != 0) LastInlineStripByteCount = v;
          }
        } else {
          jpegCounts = a;
        }
        if (!a.inlineValues) end = std::max(end, a.pos + int64_t(a.count) * ElemBytes(a));
        break;
      }
      case 324:
      case 325: {
        TTiffArray a = ArrayOf(e, ePos);
        (tag == 324 ? tileOffs : tileCounts) = a;
        if (!a.inlineValues) end = std::max(end, a.pos + int64_t(a.count) * ElemBytes(a));
        break;
      }
      case 330: {
        // Model must already have been read, from this directory or an earlier one. For this model
        // the tag's word is kept apart and not walked, and Run then sets the kind to ARW.
        if (Model.find("DSLR-A100") != std::string::npos) {
          HasSpecialSubIfd = true;
          SpecialSubIfd = value;
          break;
        }
        TTiffArray a = ArrayOf(e, ePos);
        // A single sub-IFD offset comes from the entry or from the word. Several are read at the
        // word as 32-bit offsets, at most MaxIfds of them, whatever type the entry states.
        if (count == 1) {
          subIfds.push_back(a.inlineValues ? ElemAt(a, 0) : value);
        } else if (count > 1) {
          TTiffArray b = a;
          b.inlineValues = false;
          b.elemSize = 4;
          b.pos = value;
          uint32_t n = std::min<uint32_t>(count, TXDRRecogLimits::MaxIfds);
          std::vector<uint32_t> v;
          ReadElems(b, 0, n, v);
          subIfds.insert(subIfds.end(), v.begin(), v.end());
          end = std::max(end, int64_t(value) + 4 * int64_t(count));
        }
        break;
      }
      // A SHORT pointer held inside the entry comes from Value; any other form uses the raw word.
      case 34665: ExifIfd = fits && size == 2 ? e.Value : value; break;
      case 34853: GpsIfd = fits && size == 2 ? e.Value : value; break;
      case 40965: InteropIfd = fits && size == 2 ? e.Value : value; break;
      // This tag marks a DNG whatever the maker, because Run's maker detection applies only while
      // Content is still plain TIFF.
      case 50706: Content = Class<TXDRScanFormatDNG>(); break;
      default:
        // Tags not listed above still push end when their value lies outside the entry; an ASCII
        // value gets one more byte.
        if (!fits) end = std::max(end, int64_t(value) + int64_t(size) * count + (type == 2 ? 1 : 0));
        break;
    }
    Guard();
  }
  uint8_t nx[4];
  // The next offset is read after all entries; failing to read it fails the whole walk.
  Read(nx, 4, int64_t(O) + 2 + 12 * int64_t(N));
  next = U32(nx);

  // Old-style (6) and new-style (7) JPEG compression: each strip or tile is JPEG data.
  const bool jpegData = compression == 6 || compression == 7;
  Extents(stripOffs, stripCounts, end, jpegData);
  Extents(jpegOffs, jpegCounts, end, true);
  Extents(tileOffs, tileCounts, end, jpegData);
  // Sides over 2^20 are ignored; among the rest, the largest area across all directories wins.
  if (width > 0 && height > 0 && width <= 1u << 20 && height <= 1u << 20 &&
      uint64_t(width) * height > uint64_t(Width) * uint64_t(Height)) {
    Width = int32_t(width);
    Height = int32_t(height);
  }

  if (depth < TXDRRecogLimits::MaxSubIfdDepth) {
    for (uint32_t sub : subIfds) {
      uint32_t ignored = 0;
      int64_t subEnd = 0;
      // Each sub-IFD starts its own end at 0 before it is merged back.
      ParseIfd(sub, depth + 1, ignored, subEnd);
      end = std::max(end, subEnd);
    }
  }
}

// Answers true when stopped, so a cancelled scan does not mark data as misplaced.
bool TTiffWalk::JpegPiecesInPlace() {
  for (const auto& [offset, length] : JpegPieces) {
    if (Stopped(R)) return true;
    uint8_t head[2], tail[32];
    // Only the last 32 bytes are checked, fewer for a shorter piece; a 20-byte piece, for example,
    // is read whole into tail.
    const int64_t tailBytes = std::min<int64_t>(length, sizeof tail);
    if (!ReadStrict(R, head, 2, S + offset) || !ReadStrict(R, tail, tailBytes, S + offset + length - tailBytes)) return false;
    // Writers may pad the stated length with zeros after the EOI.
    int64_t last = tailBytes;
    while (last > 2 && tail[last - 1] == 0) --last;
    // Trailing zeros are skipped, but at least 2 bytes stay, so FF D9 must come just before any
    // zero padding.
    if (head[0] != 0xFF || head[1] != 0xD8 || last < 2 || tail[last - 2] != 0xFF || tail[last - 1] != 0xD9) return false;
  }
  return true;
}

// Answers the absolute offset of the structure's last byte, or -1 on a bad byte order mark, a
// failed read, an exhausted budget or a stop.
int64_t TTiffWalk::Run() {
  Content = Class<TXDRScanFormatTIF>();
  JpegOffset = 0;
  int64_t E = 0;
  uint8_t bom[2];
  if (!ReadStrict(R, bom, 2, S)) return -1;
  if (bom[0] == 'I' && bom[1] == 'I') BigEndian = false;
  else if (bom[0] == 'M' && bom[1] == 'M') BigEndian = true;
  else return -1;
  try {
    uint8_t b4[4];
    Read(b4, 4, 4);
    uint32_t ifd = U32(b4);
    // Main chain; an offset met again ends it.
    std::set<uint32_t> seen;
    for (;;) {
      // An offset met again ends the chain, so a loop of next offsets cannot run forever.
      if (!seen.insert(ifd).second) break;
      uint32_t next = 0;
      int64_t end = 0;
      ParseIfd(ifd, 0, next, end);
      E = std::max(E, end);
      if (next == 0) break;
      ifd = next;
    }
    // Maker detection.
    if (Content == Class<TXDRScanFormatTIF>()) {
      // Text upper-cased Make, so these matches ignore the case used in the file.
      if (Make.find("NIKON") != std::string::npos) Content = Class<TXDRScanFormatNEF>();
      else if (Make.find("PENTAX") != std::string::npos) Content = Class<TXDRScanFormatPEF>();
      else if (Make.find("CANON") != std::string::npos) Content = Class<TXDRScanFormatCR2>();
      else if (Make.find("SONY") != std::string::npos) {
        if (Model.find("DSLR-A") != std::string::npos) Content = Class<TXDRScanFormatARWTIF>();
        else if (Model.find("DSC-R1") != std::string::npos) Content = Class<TXDRScanFormatSR2>();
        else if (!StripOffsetsSeen && LastInlineStripByteCount != 0) Content = Class<TXDRScanFormatSRF>();
      }
    }
    // EXIF, GPS and interoperability directories, in this order, one IFD each.
    for (uint32_t* which : {&ExifIfd, &GpsIfd, &InteropIfd}) {
      // The loop dereferences each pointer only when it reaches it, so an interoperability offset
      // found while parsing the Exif directory is still read. Each directory's next offset is
      // ignored, but the sub-IFDs it lists are walked.
      if (*which == 0) continue;
      uint32_t next = 0;
      int64_t end = 0;
      ParseIfd(*which, 0, next, end);
      E = std::max(E, end);
    }
    if (HasSpecialSubIfd) {
      Content = Class<TXDRScanFormatARW>();
      if (E < int64_t(SpecialSubIfd)) E = 20'534'752;
    }
    // With no StripOffsets seen, the last inline strip byte count is added to the end.
    if (!StripOffsetsSeen && LastInlineStripByteCount != 0) E += LastInlineStripByteCount;
    // TIFF and DNG get no embedded JPEG. NEF and PEF use the last JpegInterchangeFormat offset
    // instead of the first offset met.
    if (Content == Class<TXDRScanFormatTIF>() || Content == Class<TXDRScanFormatDNG>()) JpegOffset = 0;
    else if (Content == Class<TXDRScanFormatNEF>() || Content == Class<TXDRScanFormatPEF>()) JpegOffset = LastJpegInterchange;
    if (Stopped(R)) {
      JpegOffset = 0;
      return -1;
    }
    // E counts from S and lies one past the last byte: S = 1000 and E = 5000 give 5999. An E of 0
    // means nothing was reached.
    return E > 0 ? S + E - 1 : -1;
  } catch (TFail&) {
    JpegOffset = 0;
    return -1;
  }
}

}  // namespace

// Resets the picture fields and runs the walk. On success it copies the size and sets
// DataMisplaced when a sampled JPEG piece lacks its SOI or EOI. Any exception answers -1 with
// JpegOffset cleared.
int64_t TXDRScanFormatTIF::FindEnd(TXSearch& r, int64_t start) {
  try {
    DataMisplaced = false;
    Width = Height = 0;
    // The walk writes ContentClass and JpegOffset through its references, so the kind can differ
    // from the one the extension picked.
    TTiffWalk walk(r, start, ContentClass, JpegOffset);
    const int64_t end = walk.Run();
    if (end >= 0) {
      Width = walk.Width;
      Height = walk.Height;
      DataMisplaced = !walk.JpegPiecesInPlace();
    }
    return end;
  } catch (...) {
    JpegOffset = 0;
    XCore::XCheckError();
    return -1;
  }
}

// Check runs the full walk, so it also sets JpegOffset, ContentClass, the picture size and
// DataMisplaced.
bool TXDRScanFormatTIF::Check(TXSearch& r, int64_t start) { return FindEnd(r, start) >= 0; }

// Decodes from the JpegOffset set by the last FindEnd or Check on this object.
bool TXDRScanFormatTIF::MakePicture(QSize box, QSize&, TStream& stream, QImage& image) {
  // The picture size out stays (0, 0): the embedded JPEG is smaller than the raw.
  return DecodeEmbeddedJpeg(stream, JpegOffset, box, image, PictureDamaged);
}

}  // namespace XDR
