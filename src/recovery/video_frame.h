// Pictures of videos: the first key frame, decoded with FFmpeg's libraries over the found file's
// bytes, with a film-strip mark so a video is told from a photo at a glance.
#pragma once

#include <QImage>
#include <QSize>

#include "platform/stream.h"

namespace XDR {

// Limits of one video's picture: the wall time spent, the bytes and packets read looking for a
// key frame, and the frame's size.
struct TXVideoFrameLimits {
  static constexpr int MaxMilliseconds = 4000;
  static constexpr int64_t MaxBytesRead = int64_t(48) << 20;
  static constexpr int MaxPackets = 3000;
  static constexpr int64_t MaxPixels = int64_t(8192) * 4352;
};

// Draws the first key frame of the video in file (read through the stream, from offset 0) fitted
// into box, shown the way it is meant to be seen (pixel aspect, rotation), with the film-strip mark.
// image: 32-bit RGB; frameSize: the video's width and height. False (image null) when no frame
// decodes within the limits.
bool XDecodeVideoFrameFitted(XPlatform::TStream& file, QSize box, QImage& image, QSize& frameSize);

// Marks a picture as a video: a strip of film along its left edge.
void XDrawFilmStrip(QImage& image);

}  // namespace XDR
