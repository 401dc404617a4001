// JPEG decoding for pictures, with TurboJPEG.
#pragma once

#include <QImage>
#include <QSize>

#include <cstddef>
#include <cstdint>

namespace XDR {

// Decodes the JPEG in data[0, size) fitted into box: the smallest DCT
// scale that still covers the fitted size, then a smooth scale to it. image: 32-bit RGB of the
// fitted size; fullSize: the picture's own size. False (image null) when the data cannot be
// decoded or the picture is too large to decode safely. A damaged but decodable picture (a
// decoder warning, such as data cut short) is drawn as far as it decodes and answers true; damaged,
// when given, tells it apart.
bool DecodeJpegFitted(const uint8_t* data, size_t size, QSize box, QImage& image, QSize& fullSize,
                      bool* damaged = nullptr);

}  // namespace XDR
