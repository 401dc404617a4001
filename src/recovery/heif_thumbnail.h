// Pictures of HEIF stills (HEIC, AVIF) through libheif.
#pragma once

#include <QImage>
#include <QSize>

#include "platform/stream.h"

namespace XDR {

// Draws the HEIF file in file (read through the stream, from offset 0) fitted into box: the
// smallest stored thumbnail that still covers the fitted size, else the primary image.
// image: 32-bit RGB of the fitted size; fullSize: the primary image's size. False (image null)
// when it cannot be decoded or is too large to decode safely.
bool XDecodeHeifFitted(XPlatform::TStream& file, QSize box, QImage& image, QSize& fullSize);

}  // namespace XDR
