// The decoded end of a JPEG. See jpeg_end.h.
#include "recovery/jpeg_end.h"

// clang-format off
#include <cstdio>
#include <jpeglib.h>
// clang-format on
#include <algorithm>
#include <csetjmp>
#include <memory>
#include <vector>

#include "io/card_streams.h"
#include "recovery/recognisers.h"

namespace XDR {

namespace {

// A small first read: a header read (the gap search does many) costs little more than the
// header. Then large ones: libjpeg's fast Huffman decoder runs only while a few KiB of input are
// at hand, and falls back to a slower one near the end of every buffer.
constexpr int32_t kHeaderReadBytes = 16 * 1024, kReadBytes = 512 * 1024;

// The decoder's state with its source and error managers first, so libjpeg's callbacks find it
// from the pointers they get. Plain data only: the decode longjmps out of libjpeg on a fault.
struct TDecode {
  jpeg_source_mgr Source;
  jpeg_error_mgr Errors;
  jmp_buf Fault;
  XPlatform::TStream* Stream;
  const std::function<bool()>* Stopped;
  int64_t Start, Limit, Fed;
  bool Warned;
  int64_t CleanBytes;
  uint8_t* Buffer;
  int32_t BufferBytes;
};

TDecode& Of(j_common_ptr c) { return *reinterpret_cast<TDecode*>(c->client_data); }

int64_t Taken(TDecode& d) { return d.Fed - int64_t(d.Source.bytes_in_buffer); }

[[noreturn]] void OnError(j_common_ptr c) {
  TDecode& d = Of(c);
  if (!d.Warned) d.CleanBytes = Taken(d);
  std::longjmp(d.Fault, 1);
}

// Warnings are corrupt data (extraneous bytes, a bad Huffman code, data cut short): the first one
// ends the decode as a failure.
void OnMessage(j_common_ptr c, int level) {
  if (level >= 0) return;
  TDecode& d = Of(c);
  d.Warned = true;
  d.CleanBytes = Taken(d);
  std::longjmp(d.Fault, 1);
}

void OnOutput(j_common_ptr) {}

void InitSource(j_decompress_ptr) {}
void TermSource(j_decompress_ptr) {}

boolean FillInput(j_decompress_ptr c) {
  TDecode& d = Of(reinterpret_cast<j_common_ptr>(c));
  if (d.Stopped && *d.Stopped && (*d.Stopped)()) std::longjmp(d.Fault, 1);
  const int64_t left = d.Limit - d.Fed;
  int32_t got = 0;
  if (left > 0) {
    const int32_t want = int32_t(std::min<int64_t>(left, d.Fed == 0 ? kHeaderReadBytes : d.BufferBytes));
    got = XCore::ReadAt(*d.Stream, d.Buffer, want, d.Start + d.Fed) ? want : 0;
  }
  if (got <= 0) {
    // The data end before the picture does: that is no clean decode.
    d.CleanBytes = d.Fed;
    d.Warned = true;
    std::longjmp(d.Fault, 1);
  }
  d.Fed += got;
  d.Source.next_input_byte = d.Buffer;
  d.Source.bytes_in_buffer = size_t(got);
  return TRUE;
}

void SkipInput(j_decompress_ptr c, long count) {
  TDecode& d = Of(reinterpret_cast<j_common_ptr>(c));
  while (count > 0) {
    if (d.Source.bytes_in_buffer == 0) FillInput(c);
    const size_t k = std::min(size_t(count), d.Source.bytes_in_buffer);
    d.Source.next_input_byte += k;
    d.Source.bytes_in_buffer -= k;
    count -= long(k);
  }
}

// The decoder's coefficient memory for a picture that keeps every coefficient (progressive or
// multi-scan), from the frame header: refused above the recognisers' limit, as are huge frames.
bool Decodable(const jpeg_decompress_struct& c) {
  const int64_t pixels = int64_t(c.image_width) * c.image_height;
  if (c.image_width == 0 || c.image_height == 0 || pixels > TXDRRecogLimits::MaxPixels) return false;
  int64_t blocks = 0;
  for (int i = 0; i < c.num_components; ++i) {
    const jpeg_component_info& k = c.comp_info[i];
    const int64_t w = (int64_t(c.image_width) * k.h_samp_factor + 8 * c.max_h_samp_factor - 1) / (8 * c.max_h_samp_factor);
    const int64_t h = (int64_t(c.image_height) * k.v_samp_factor + 8 * c.max_v_samp_factor - 1) / (8 * c.max_v_samp_factor);
    blocks += (w + 1) * (h + 1);
  }
  return !(c.progressive_mode && blocks * 128 > TXDRRecogLimits::MaxCoefficientBytes);
}

// The decode itself; its locals are plain, as the fault jump skips destructors. box: draw
// r.Picture too (unfitted) where 1/8 scale covers the picture fitted into it.
void Decode(TDecode& d, jpeg_decompress_struct& c, TXJpegDecodeEnd& r, uint8_t* row, size_t rowBytes, bool headerOnly,
            QSize box) {
  if (setjmp(d.Fault)) return;
  c.client_data = &d;
  jpeg_create_decompress(&c);
  c.client_data = &d;
  c.src = &d.Source;
  if (jpeg_read_header(&c, TRUE) != JPEG_HEADER_OK || !Decodable(c)) return;
  r.HeaderRead = true;
  r.Width = int32_t(c.image_width);
  r.Height = int32_t(c.image_height);
  if (headerOnly) {
    r.CleanBytes = Taken(d);
    return;
  }
  c.scale_num = 1;
  c.scale_denom = 8;
  c.dct_method = JDCT_IFAST;
  c.do_fancy_upsampling = FALSE;
  const bool colour = c.jpeg_color_space == JCS_YCbCr || c.jpeg_color_space == JCS_GRAYSCALE;
  if (colour) c.out_color_space = JCS_GRAYSCALE;
  jpeg_calc_output_dimensions(&c);
  if (colour && box.isValid()) {
    const QSize fit = FitPictureSize(QSize(int(c.image_width), int(c.image_height)), box);
    if (int(c.output_width) >= fit.width() && int(c.output_height) >= fit.height()) {
      // Straight into the picture's rows: QImage's RGB32 is B, G, R, X in memory here.
      c.out_color_space = Q_BYTE_ORDER == Q_LITTLE_ENDIAN ? JCS_EXT_BGRX : JCS_EXT_XRGB;
      r.Picture = QImage(int(c.output_width), int(c.output_height), QImage::Format_RGB32);
    }
  }
  if (!jpeg_start_decompress(&c)) return;
  const bool drawing = !r.Picture.isNull();
  if (!drawing && size_t(c.output_width) * size_t(c.output_components) > rowBytes) return;
  while (c.output_scanline < c.output_height) {
    JSAMPROW rows[1] = {drawing ? r.Picture.scanLine(int(c.output_scanline)) : row};
    if (jpeg_read_scanlines(&c, rows, 1) != 1) return;
  }
  if (!jpeg_finish_decompress(&c)) return;
  r.End = Taken(d);
  r.CleanBytes = r.End;
}

}  // namespace

TXJpegDecodeEnd XDecodeJpegEnd(XPlatform::TStream& stream, int64_t start, int64_t maxBytes,
                               const std::function<bool()>& stopped, bool headerOnly, QSize pictureBox) {
  TXJpegDecodeEnd r;
  // A header read needs no more than its first read; the card fills the buffer, so it is not zeroed.
  const int32_t bufferBytes = headerOnly ? kHeaderReadBytes : kReadBytes;
  const auto buffer = std::make_unique_for_overwrite<uint8_t[]>(size_t(bufferBytes));
  // An output row at 1/8 scale of the widest frame allowed, four components.
  std::vector<uint8_t> row(size_t(65536 / 8 + 16) * 4);
  TDecode d{};
  d.Stream = &stream;
  d.Stopped = &stopped;
  d.Start = start;
  d.Limit = std::min(maxBytes, std::max<int64_t>(0, stream.GetSize() - start));
  d.Buffer = buffer.get();
  d.BufferBytes = bufferBytes;
  d.Source.init_source = InitSource;
  d.Source.fill_input_buffer = FillInput;
  d.Source.skip_input_data = SkipInput;
  d.Source.resync_to_restart = jpeg_resync_to_restart;
  d.Source.term_source = TermSource;
  jpeg_decompress_struct c{};
  c.err = jpeg_std_error(&d.Errors);
  d.Errors.error_exit = OnError;
  d.Errors.emit_message = OnMessage;
  d.Errors.output_message = OnOutput;
  Decode(d, c, r, row.data(), row.size(), headerOnly, pictureBox);
  if (r.End < 0 && !(headerOnly && r.HeaderRead)) r.CleanBytes = d.Warned || d.CleanBytes > 0 ? d.CleanBytes : Taken(d);
  if (r.End < 0) r.Picture = QImage();
  if (!r.Picture.isNull()) {
    const QSize fit = FitPictureSize(QSize(r.Width, r.Height), pictureBox);
    if (r.Picture.size() != fit) r.Picture = r.Picture.scaled(fit, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
  }
  jpeg_destroy_decompress(&c);
  return r;
}

}  // namespace XDR
