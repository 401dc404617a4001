// The first key frame of a video, through FFmpeg. See video_frame.h.
#include "recovery/video_frame.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/display.h>
#include <libavutil/log.h>
#include <libswscale/swscale.h>
}

#include <QTransform>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <mutex>

#include "recovery/recognisers.h"

namespace XDR {

namespace {

using TClock = std::chrono::steady_clock;

// FFmpeg reads the file through these, never by a path.
struct TVideoInput {
  // Stream is read only through the two callbacks below. Size is fixed when the input is built,
  // and Pos is the position FFmpeg last asked for. BytesRead counts every byte handed over,
  // including bytes read again after a seek. Deadline is the wall-clock limit that Interrupted
  // checks.
  XPlatform::TStream& Stream;
  int64_t Size = 0;
  int64_t Pos = 0;
  int64_t BytesRead = 0;
  TClock::time_point Deadline;
};

// The AVIO read callback. It repositions the stream to Pos before each read, because SeekInput
// only moves Pos. Once Pos reaches Size, or MaxBytesRead bytes have been served in all, it reports
// end of file, so a file that makes FFmpeg seek back and forth stops costing reads. Exceptions
// from the stream become EIO so they do not propagate through FFmpeg's C code.
int ReadInput(void* opaque, uint8_t* buf, int size) {
  auto* in = static_cast<TVideoInput*>(opaque);
  if (in->Pos >= in->Size || in->BytesRead >= TXVideoFrameLimits::MaxBytesRead) return AVERROR_EOF;
  try {
    in->Stream.SetPosition(in->Pos);
    // The request is cut to the bytes left before Size. The min is never more than size, so it
    // fits int32_t.
    const int32_t got = in->Stream.Read(buf, int32_t(std::min<int64_t>(size, in->Size - in->Pos)));
    // A zero or negative count is reported as end of file, so demuxing stops as it would on a
    // short file.
    if (got <= 0) return AVERROR_EOF;
    in->Pos += got;
    in->BytesRead += got;
    return got;
  } catch (...) {
    return AVERROR(EIO);
  }
}

int64_t SeekInput(void* opaque, int64_t offset, int whence) {
  auto* in = static_cast<TVideoInput*>(opaque);
  whence &= ~AVSEEK_FORCE;
  if (whence == AVSEEK_SIZE) return in->Size;
  int64_t to = whence == SEEK_SET ? offset : whence == SEEK_CUR ? in->Pos + offset : whence == SEEK_END ? in->Size + offset : -1;
  if (to < 0 || to > in->Size) return AVERROR(EINVAL);
  in->Pos = to;
  return to;
}

// FFmpeg polls this during blocking calls; returning 1 after the deadline makes the open and
// packet reads give up.
int Interrupted(void* opaque) { return TClock::now() > static_cast<TVideoInput*>(opaque)->Deadline ? 1 : 0; }

// Deleters for unique_ptr, so each early return frees what was made so far. Each free call takes a
// pointer to a local copy of the pointer.
struct TFormatFree {
  void operator()(AVFormatContext* f) const { avformat_close_input(&f); }
};
// avio_context_free leaves the buffer, so io->buffer (which FFmpeg may have reallocated) is freed
// first.
struct TIoFree {
  void operator()(AVIOContext* io) const {
    if (io) av_freep(&io->buffer);
    avio_context_free(&io);
  }
};
struct TCodecFree {
  void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
};
struct TPacketFree {
  void operator()(AVPacket* p) const { av_packet_free(&p); }
};
struct TFrameFree {
  void operator()(AVFrame* f) const { av_frame_free(&f); }
};
struct TScaleFree {
  void operator()(SwsContext* s) const { sws_freeContext(s); }
};

// Sets FFmpeg's global log level once per process; call_once covers several threads decoding at
// the same time.
void Quiet() {
  static std::once_flag once;
  std::call_once(once, [] { av_log_set_level(AV_LOG_QUIET); });
}

// Receives one frame into frame; 1 when it did, 0 when it needs more, -1 on a failure.
int Receive(AVCodecContext* codec, AVFrame* frame) {
  // EAGAIN means the decoder wants more packets. Any other error, including AVERROR_EOF after a
  // flush, counts as a failure.
  const int rc = avcodec_receive_frame(codec, frame);
  if (rc == 0) return 1;
  return rc == AVERROR(EAGAIN) ? 0 : -1;
}

// The first frame the decoder gives (it keeps intra frames only).
bool FirstFrame(AVFormatContext* format, int streamIndex, AVCodecContext* codec, AVFrame* frame, TVideoInput& in) {
  std::unique_ptr<AVPacket, TPacketFree> packet(av_packet_alloc());
  if (!packet) return false;
  // Each pass reads one packet of any stream. The loop is bounded both by MaxPackets and by the
  // deadline.
  for (int n = 0; n < TXVideoFrameLimits::MaxPackets && TClock::now() < in.Deadline; ++n) {
    if (av_read_frame(format, packet.get()) < 0) break;
    const bool ours = packet->stream_index == streamIndex;
    const int sent = ours ? avcodec_send_packet(codec, packet.get()) : 0;
    av_packet_unref(packet.get());
    // Invalid data and EAGAIN do not end the search, so one damaged packet in a recovered file is
    // skipped. Any other send error gives up.
    if (sent < 0 && sent != AVERROR(EAGAIN) && sent != AVERROR_INVALIDDATA) return false;
    // The decoder drops non-intra frames (skip_frame), so the first frame received is a key frame.
    if (ours && Receive(codec, frame) == 1) return true;
  }
  // The file ended (or its held part did): what the decoder still holds.
  avcodec_send_packet(codec, nullptr);
  // Only one frame is taken after the flush; if the decoder held none, the video has no picture.
  return Receive(codec, frame) == 1;
}

// The frame as 32-bit RGB of size out.
QImage ScaleFrame(const AVFrame* frame, QSize out) {
  // SWS_AREA averages source pixels, which suits shrinking to a thumbnail. The source pixel format
  // is whatever the decoder produced.
  std::unique_ptr<SwsContext, TScaleFree> scale(sws_getContext(frame->width, frame->height, AVPixelFormat(frame->format),
                                                               out.width(), out.height(), AV_PIX_FMT_RGB32, SWS_AREA,
                                                               nullptr, nullptr, nullptr));
  if (!scale) return {};
  QImage image(out, QImage::Format_RGB32);
  if (image.isNull()) return {};
  // RGB32 is one packed plane. The stride is taken from QImage because its lines may be padded.
  uint8_t* planes[4] = {image.bits(), nullptr, nullptr, nullptr};
  int strides[4] = {int(image.bytesPerLine()), 0, 0, 0};
  // sws_scale returns the number of output rows written; anything short of the target height is
  // treated as a failure.
  if (sws_scale(scale.get(), frame->data, frame->linesize, 0, frame->height, planes, strides) != out.height()) return {};
  return image;
}

// The rotation the stream asks for, in degrees clockwise: 0, 90, 180 or 270.
int Rotation(const AVStream* stream) {
  // The display matrix is stream side data; when it is absent the video is shown unrotated.
  const uint8_t* matrix = av_stream_get_side_data(stream, AV_PKT_DATA_DISPLAYMATRIX, nullptr);
  if (!matrix) return 0;
  // av_display_rotation_get gives degrees counterclockwise, so the sign is flipped to get
  // clockwise.
  const double angle = -av_display_rotation_get(reinterpret_cast<const int32_t*>(matrix));
  if (std::isnan(angle)) return 0;
  // Rounds to the nearest quarter turn and folds negatives into 0..3. For example, -90 gives
  // lround(-1.0) = -1, then -1 % 4 = -1, plus 4 is 3, giving 270; 92 gives 90.
  return ((int(std::lround(angle / 90.0)) % 4) + 4) % 4 * 90;
}

}  // namespace

// Both outputs are reset first, so every false return leaves image null and frameSize 0x0.
bool XDecodeVideoFrameFitted(XPlatform::TStream& file, QSize box, QImage& image, QSize& frameSize) {
  image = QImage();
  frameSize = QSize(0, 0);
  Quiet();
  try {
    // A negative size is clamped to 0 and then rejected by the 16-byte minimum.
    TVideoInput in{file, std::max<int64_t>(0, file.GetSize()), 0, 0, {}};
    if (in.Size < 16) return false;
    in.Deadline = TClock::now() + std::chrono::milliseconds(TXVideoFrameLimits::MaxMilliseconds);

    constexpr int kBuffer = 64 * 1024;
    // FFmpeg may free or replace the AVIO buffer, so it must come from av_malloc.
    auto* buffer = static_cast<uint8_t*>(av_malloc(kBuffer));
    if (!buffer) return false;
    std::unique_ptr<AVIOContext, TIoFree> io(avio_alloc_context(buffer, kBuffer, 0, &in, &ReadInput, nullptr, &SeekInput));
    if (!io) {
      // The context was not made, so the buffer is still this function's to free.
      av_free(buffer);
      return false;
    }
    // raw goes into a unique_ptr only after it opens, because avformat_open_input frees the
    // context itself on failure.
    AVFormatContext* raw = avformat_alloc_context();
    if (!raw) return false;
    raw->pb = io.get();
    // With custom I/O, closing the input leaves pb alone; io's deleter frees it.
    raw->flags |= AVFMT_FLAG_CUSTOM_IO;
    raw->interrupt_callback = {&Interrupted, &in};
    // Probing is capped at 2 MiB and analysis at two seconds of stream time, which bounds the
    // reads spent guessing the format.
    raw->probesize = 2 << 20;
    raw->max_analyze_duration = 2 * AV_TIME_BASE;
    if (avformat_open_input(&raw, nullptr, nullptr, nullptr) < 0) return false;  // frees raw on failure
    // format is declared after io, so it is destroyed first and the input is closed while its I/O
    // context still exists.
    std::unique_ptr<AVFormatContext, TFormatFree> format(raw);

    // avformat_find_stream_info decodes ahead and reads more, so it runs only when the headers
    // alone name no video stream.
    int index = av_find_best_stream(format.get(), AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    if (index < 0 && avformat_find_stream_info(format.get(), nullptr) >= 0)
      index = av_find_best_stream(format.get(), AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    if (index < 0) return false;
    AVStream* stream = format->streams[index];
    const AVCodec* decoder = avcodec_find_decoder(stream->codecpar->codec_id);
    if (!decoder) return false;
    std::unique_ptr<AVCodecContext, TCodecFree> codec(avcodec_alloc_context3(decoder));
    if (!codec || avcodec_parameters_to_context(codec.get(), stream->codecpar) < 0) return false;
    // Frames larger than MaxPixels are refused by the decoder, and AVDISCARD_NONINTRA keeps intra
    // frames only.
    codec->thread_count = 1;
    codec->max_pixels = TXVideoFrameLimits::MaxPixels;
    codec->skip_frame = AVDISCARD_NONINTRA;
    if (avcodec_open2(codec.get(), decoder, nullptr) < 0) return false;

    std::unique_ptr<AVFrame, TFrameFree> frame(av_frame_alloc());
    if (!frame || !FirstFrame(format.get(), index, codec.get(), frame.get(), in)) return false;
    // The product is taken in 64 bits. For example, 8192 x 4352 equals MaxPixels and passes, while
    // 8193 x 4352 fails.
    if (frame->width <= 0 || frame->height <= 0 || int64_t(frame->width) * frame->height > TXVideoFrameLimits::MaxPixels)
      return false;

    // Shown as meant: non-square pixels stretched, a turned phone's video turned.
    QSize shown(frame->width, frame->height);
    // The frame's aspect ratio is preferred; the stream's is used when the frame's numerator is 0.
    const AVRational sar = frame->sample_aspect_ratio.num > 0 ? frame->sample_aspect_ratio : stream->sample_aspect_ratio;
    // Only the width is stretched, clamped to 1..16384. For example, 720 x 576 at 16:15 is shown
    // 768 wide.
    if (sar.num > 0 && sar.den > 0 && sar.num != sar.den)
      shown.setWidth(int(std::clamp<int64_t>(int64_t(frame->width) * sar.num / sar.den, 1, 16384)));
    const int rotation = Rotation(stream);
    // For 90 or 270 degrees the upright size is fitted, then the frame is scaled to the transposed
    // fit so that rotating restores it. For example, 1920 x 1080 turned 90 gives 1080 x 1920; a
    // fit of 90 x 160 scales to 160 x 90 and rotates to 90 x 160.
    const QSize upright = rotation % 180 ? shown.transposed() : shown;
    const QSize fit = FitPictureSize(upright, box);
    QImage picture = ScaleFrame(frame.get(), rotation % 180 ? fit.transposed() : fit);
    if (picture.isNull()) return false;
    // Rotating after scaling turns only the thumbnail's pixels.
    if (rotation) picture = picture.transformed(QTransform().rotate(rotation));
    XDrawFilmStrip(picture);
    image = picture;
    // frameSize is the coded size, not the shown or rotated one.
    frameSize = QSize(frame->width, frame->height);
    return true;
  } catch (...) {
    image = QImage();
    return false;
  }
}

// Pictures under 8 pixels in either direction are left unmarked.
void XDrawFilmStrip(QImage& image) {
  if (image.width() < 8 || image.height() < 8) return;
  if (image.format() != QImage::Format_RGB32) image = image.convertToFormat(QImage::Format_RGB32);
  // Drawn pixel by pixel: no painter, so it runs on any thread without a GUI application.
  const int band = std::max(5, image.width() / 10);
  const int hole = std::max(2, band / 2);
  const int left = (band - hole) / 2;
  for (int y = 0; y < image.height(); ++y) {
    auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
    const bool holeRow = (y % (hole * 2)) >= hole / 2 && (y % (hole * 2)) < hole / 2 + hole;
    for (int x = 0; x < band; ++x) line[x] = holeRow && x >= left && x < left + hole ? qRgb(235, 235, 225) : qRgb(20, 20, 20);
  }
}

}  // namespace XDR
