// JPEG decoding for pictures, with TurboJPEG.
#pragma once

#include <QImage>
#include <QSize>

#include <cstddef>
#include <cstdint>

#include "platform/stream.h"

namespace XDR {

// Decodes the JPEG in data[0, size) fitted into box: the smallest DCT
// scale that still covers the fitted size, then a smooth scale to it. image: 32-bit RGB of the
// fitted size; fullSize: the picture's own size. False (image null) when the data cannot be
// decoded or the picture is too large to decode safely. A damaged but decodable picture (a
// decoder warning, such as data cut short) is drawn as far as it decodes and answers true; damaged,
// when given, tells it apart.
bool DecodeJpegFitted(const uint8_t* data, size_t size, QSize box, QImage& image, QSize& fullSize,
                      bool* damaged = nullptr);

// The JPEG embedded in a raw at offset (> 0) of the whole file's stream, fitted into the box as
// above; false for no offset, an empty stream or a picture that does not decode. Never raises.
bool DecodeEmbeddedJpeg(XPlatform::TStream& stream, int64_t offset, QSize box, QImage& image, bool& damaged);

}  // namespace XDR
