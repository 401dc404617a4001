// Which decoder draws a found file's picture. See picture_decoders.h.
#include "recovery/picture_decoders.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "recovery/found_files.h"
#include "recovery/heif_thumbnail.h"
#include "recovery/iso_box_list.h"
#include "recovery/jpeg_decoder.h"
#include "recovery/picture_bytes.h"
#include "recovery/raw_preview.h"
#include "recovery/recognisers.h"
#include "recovery/video_frame.h"

namespace XDR {

namespace {

// An exact, case-sensitive comparison against each entry.
bool OneOf(const std::string& s, std::initializer_list<const char*> list) {
  return std::any_of(list.begin(), list.end(), [&](const char* x) { return s == x; });
}

bool IsHeifBrand(const std::string& b) {
  return OneOf(b, {"heic", "heix", "hevc", "hevx", "heim", "heis", "hevm", "hevs", "mif1", "msf1", "mif2", "avif", "avis"});
}

// The caller guarantees a non-empty list, since front() is read. "crx " anywhere in the list wins
// as a raw. Otherwise only the first brand decides HEIF, with msf1 and avis excluded even though
// IsHeifBrand accepts them. For example, {"isom", "mif1"} gives VideoFrame.
TXPictureDecoder OfBrands(const std::vector<std::string>& brands) {
  if (std::find(brands.begin(), brands.end(), "crx ") != brands.end()) return TXPictureDecoder::RawPreview;
  // A HEIF still names its brand first; a movie may list mif1 among many.
  if (IsHeifBrand(brands.front()) && brands.front() != "msf1" && brands.front() != "avis") return TXPictureDecoder::Heif;
  return TXPictureDecoder::VideoFrame;
}

}  // namespace

// The extension is first normalised through TableExtension, then matched against fixed lists. It
// answers None when no list names it.
TXPictureDecoder XPictureDecoderOfExtension(const std::string& extension) {
  const std::string e = TXDRFileTypes::TableExtension(extension);
  if (OneOf(e, {".jpg", ".thm", ".insp", ".mpo", ".jps"})) return TXPictureDecoder::Jpeg;
  if (OneOf(e, {".heic", ".heif", ".hif", ".avif"})) return TXPictureDecoder::Heif;
  if (OneOf(e, {".tif", ".dng", ".cr2", ".cr3", ".crw", ".nef", ".nrw", ".orf", ".pef", ".arw", ".srf", ".sr2", ".raw",
                ".rw2", ".rwl", ".raf", ".mrw", ".srw", ".x3f", ".3fr", ".erf", ".kdc", ".dcr", ".mos", ".mef", ".iiq",
                ".fff"}))
    return TXPictureDecoder::RawPreview;
  if (OneOf(e, {".avi", ".mov", ".qt", ".mp4", ".m4v", ".mpg", ".mpe", ".m1v", ".m2v", ".mts", ".m2t", ".ts", ".3gp",
                ".3g2", ".insv", ".lrv", ".mkv", ".webm", ".wmv", ".flv", ".ogv", ".vob", ".mod", ".tod"}))
    return TXPictureDecoder::VideoFrame;
  return TXPictureDecoder::None;
}

TXPictureDecoder XPictureDecoderOfContent(XPlatform::TStream& file) {
  TXFileBytes bytes(file);
  uint8_t h[200] = {};
  // Reads up to 200 bytes and rejects files under 16 bytes. In a shorter file the unread bytes of
  // h stay zero, so the tests at h[188] and h[196] fail there.
  if (bytes.Size() < 16 || !bytes.Read(0, h, size_t(std::min<int64_t>(bytes.Size(), sizeof h)))) return TXPictureDecoder::None;
  // A transport stream: a sync byte every 188 bytes, or every 192 after a 4-byte time code.
  const bool transport = (h[0] == 0x47 && h[188] == 0x47) || (h[4] == 0x47 && h[196] == 0x47);
  // The JPEG mark is tested before any other signature.
  if (h[0] == 0xFF && h[1] == 0xD8 && h[2] == 0xFF) return TXPictureDecoder::Jpeg;
  // TIFF byte-order marks and raw signatures all go to RawPreview, so a plain .tif is handled
  // there too.
  if ((h[0] == 'I' && h[1] == 'I') || (h[0] == 'M' && h[1] == 'M') || std::memcmp(h, "FUJIFILM", 8) == 0 ||
      std::memcmp(h, "\0MRM", 4) == 0 || std::memcmp(h + 6, "HEAPCCDR", 8) == 0 || std::memcmp(h, "FOVb", 4) == 0)
    return TXPictureDecoder::RawPreview;
  // Once ftyp is seen, only the brand list decides. An empty list answers None without trying the
  // container signatures below.
  if (std::memcmp(h + 4, "ftyp", 4) == 0) {
    const std::vector<std::string> brands = XIsoBrands(bytes);
    return brands.empty() ? TXPictureDecoder::None : OfBrands(brands);
  }
  // QuickTime without ftyp, RIFF AVI, transport streams (188- or 192-byte packets), program
  // streams, Matroska, ASF, FLV.
  if (std::memcmp(h + 4, "moov", 4) == 0 || std::memcmp(h + 4, "mdat", 4) == 0 || std::memcmp(h + 4, "wide", 4) == 0 ||
      (std::memcmp(h, "RIFF", 4) == 0 && std::memcmp(h + 8, "AVI ", 4) == 0) || transport ||
      std::memcmp(h, "\0\0\1\xBA", 4) == 0 || std::memcmp(h, "\x1A\x45\xDF\xA3", 4) == 0 ||
      std::memcmp(h, "\x30\x26\xB2\x75", 4) == 0 || std::memcmp(h, "FLV", 3) == 0)
    return TXPictureDecoder::VideoFrame;
  return TXPictureDecoder::None;
}

// Decides by extension and recogniser alone and reads no bytes. recogniser may be null.
bool XHasPicture(const TXDRScanFormat* recogniser, const std::string& extension) {
  return XPictureDecoderOfExtension(extension) != TXPictureDecoder::None || (recogniser && recogniser->CanPreview());
}

// True exactly for the extensions mapped to VideoFrame; XReadPictureBytes then holds such files by
// head and tail.
bool XPictureNeedsHeadAndTail(const std::string& extension) {
  return XPictureDecoderOfExtension(extension) == TXPictureDecoder::VideoFrame;
}

bool XDrawPicture(TXDRScanFormat* recogniser, const std::string& extension, XPlatform::TStream& file, QSize box,
                  TXDrawnPicture& out) {
  out = TXDrawnPicture{};
  // The extension is consulted only when the content names no decoder.
  TXPictureDecoder decoder = XPictureDecoderOfContent(file);
  if (decoder == TXPictureDecoder::None) decoder = XPictureDecoderOfExtension(extension);
  bool drawn = false;
  switch (decoder) {
    case TXPictureDecoder::Jpeg: {
      TXFileBytes bytes(file);
      std::vector<uint8_t> holder;
      // Uses the bytes without a copy when the stream is in memory. Otherwise the whole file is
      // copied into holder, and only when it is within MaxPictureFileBytes.
      const uint8_t* data = bytes.Direct(0, size_t(bytes.Size()));
      if (!data && bytes.Size() <= TXDRRecogLimits::MaxPictureFileBytes && bytes.Read(0, size_t(bytes.Size()), holder))
        data = holder.data();
      drawn = data && DecodeJpegFitted(data, size_t(bytes.Size()), box, out.Image, out.Size, &out.Damaged);
      break;
    }
    case TXPictureDecoder::RawPreview: {
      QSize preview;  // a preview's size is not the raw's
      // out.Size stays 0 x 0 on this path.
      drawn = XDecodeRawPreview(file, box, out.Image, preview, out.Damaged, &out.NoPicture);
      break;
    }
    case TXPictureDecoder::Heif: drawn = XDecodeHeifFitted(file, box, out.Image, out.Size); break;
    case TXPictureDecoder::VideoFrame: drawn = XDecodeVideoFrameFitted(file, box, out.Image, out.Size); break;
    case TXPictureDecoder::None:
      // The recogniser's own MakePicture runs only when neither content nor extension named a
      // decoder.
      if (recogniser && recogniser->CanPreview()) {
        drawn = recogniser->MakePicture(box, out.Size, file, out.Image);
        out.Damaged = recogniser->PictureDamaged;
      }
      break;
  }
  // On failure everything is reset except NoPicture, so callers can tell a file with nothing to
  // decode from one that failed.
  if (!drawn) out = TXDrawnPicture{.NoPicture = out.NoPicture};
  return drawn;
}

}  // namespace XDR
