// Pictures of camera raws from the JPEG previews the cameras embed in them: TIFF-based raws (their
// directories, SubIFDs, Exif directory, Panasonic's JpgFromRaw), Fuji RAF (its header), Canon CR3
// (its THMB and PRVW boxes), and for other raws the JPEG headers found in the file's bytes.
#pragma once

#include <QImage>
#include <QSize>

#include <cstdint>
#include <vector>

#include "platform/stream.h"

namespace XDR {

class TXFileBytes;

struct TXJpegPreview {
  int64_t Offset = 0;
  int64_t Length = 0;  // to the file's end when the raw does not say
  QSize Size;          // from the preview's frame header
};

// The decodable JPEG previews of the raw in bytes (sequential or progressive frames; the lossless
// JPEG that holds raw data is left out), each once.
std::vector<TXJpegPreview> XFindRawPreviews(TXFileBytes& bytes, bool* listsNone = nullptr);

// The preview to draw into box first: the smallest that still covers the fitted size, else the
// largest; then the others, should it not decode.
std::vector<TXJpegPreview> XPreviewsInDrawingOrder(std::vector<TXJpegPreview> previews, QSize box);

// Draws the raw in file fitted into box from its previews. image: 32-bit RGB; previewSize: the
// size of the preview drawn; damaged: it did not decode whole. False (image null) when the raw has
// no preview that decodes; then *noPreview, when given, tells whether it is a TIFF whose directories
// all read and name none.
bool XDecodeRawPreview(XPlatform::TStream& file, QSize box, QImage& image, QSize& previewSize, bool& damaged,
                       bool* noPreview = nullptr);

}  // namespace XDR
