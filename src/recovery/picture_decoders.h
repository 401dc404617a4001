// Which decoder draws a found file's picture: the one place that maps a file to a decoder. By
// content first (JPEG and TIFF marks, the ftyp brands, container signatures), so a file is drawn
// whichever recogniser or extension it came with; by extension when the content says nothing.
#pragma once

#include <QImage>
#include <QSize>

#include <string>

#include "platform/stream.h"

namespace XDR {

class TXDRScanFormat;

enum class TXPictureDecoder { None, Jpeg, RawPreview, Heif, VideoFrame };

TXPictureDecoder XPictureDecoderOfExtension(const std::string& extension);
// By the file's first bytes; None when they name no format drawn here.
TXPictureDecoder XPictureDecoderOfContent(XPlatform::TStream& file);

// Whether a found file gets a picture: a decoder here draws its extension, or its recogniser draws.
bool XHasPicture(const TXDRScanFormat* recogniser, const std::string& extension);
// Whether only the head and tail of a large file are held for its picture (videos).
bool XPictureNeedsHeadAndTail(const std::string& extension);

struct TXDrawnPicture {
  QImage Image;          // 32-bit RGB fitted into the box; null when nothing was drawn
  QSize Size{0, 0};      // the picture's own size, when the file tells it (0 x 0 otherwise)
  bool Damaged = false;  // drawn from data that did not decode whole
  // Nothing drawn because the file carries no picture we decode (a TIFF or raw without a JPEG
  // preview): no fault of the file.
  bool NoPicture = false;
};

// Draws the file's picture fitted into box: the decoder its content (else its extension) names,
// else its recogniser's own. False when nothing decodes.
bool XDrawPicture(TXDRScanFormat* recogniser, const std::string& extension, XPlatform::TStream& file, QSize box,
                  TXDrawnPicture& out);

}  // namespace XDR
