// The decoded end of a JPEG and the thumbnail drawn by the same decode: it must look as the
// thumbnail drawn from the file on its own does, and exist only for a file that decoded clean.
#include <gtest/gtest.h>

#include <cstdlib>

#include "../fixtures/media/media_fixtures.h"
#include "platform/stream.h"
#include "recovery/jpeg_decoder.h"
#include "recovery/jpeg_end.h"
#include "recovery/recognisers.h"

namespace {

// The mean difference of two pictures of one size, per colour channel (0 to 255).
double MeanDifference(const QImage& a, const QImage& b) {
  int64_t sum = 0;
  for (int y = 0; y < a.height(); ++y)
    for (int x = 0; x < a.width(); ++x) {
      const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
      sum += std::abs(qRed(p) - qRed(q)) + std::abs(qGreen(p) - qGreen(q)) + std::abs(qBlue(p) - qBlue(q));
    }
  return double(sum) / (3.0 * a.width() * a.height());
}

TEST(JpegEnd, TheValidatingDecodeDrawsTheThumbnail) {
  const QImage photo = QuMedia::PhotoLikeImage(1600, 1200, 9);
  const struct {
    const char* Name;
    QuMedia::Bytes File;
    bool Cut;
    bool Drawn;
  } cases[] = {
      {"colour photo", QuMedia::EncodeJpeg(photo), false, true},
      {"grey photo", QuMedia::EncodeJpeg(photo.convertToFormat(QImage::Format_Grayscale8)), false, true},
      {"progressive", QuMedia::EncodeJpeg(photo, 90, true), false, true},
      {"small: 1/8 scale is below the thumbnail", QuMedia::PlainJpeg(320, 240, 2), false, false},
      {"cut short", QuMedia::EncodeJpeg(photo), true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    QuMedia::Bytes file = c.File;
    if (c.Cut) file.resize(file.size() / 2);
    XPlatform::TBytesStream stream(file.data(), file.size());
    const int64_t size = int64_t(file.size());
    const XDR::TXJpegDecodeEnd plain = XDR::XDecodeJpegEnd(stream, 0, size);
    const XDR::TXJpegDecodeEnd drawn = XDR::XDecodeJpegEnd(stream, 0, size, {}, false, XDR::ThumbnailSize);
    EXPECT_EQ(drawn.End, plain.End);
    EXPECT_EQ(drawn.End, c.Cut ? -1 : size);
    EXPECT_TRUE(plain.Picture.isNull());
    ASSERT_EQ(!drawn.Picture.isNull(), c.Drawn);
    if (!c.Drawn) continue;
    QImage alone;
    QSize full;
    ASSERT_TRUE(XDR::DecodeJpegFitted(file.data(), file.size(), XDR::ThumbnailSize, alone, full));
    ASSERT_EQ(drawn.Picture.size(), alone.size());
    EXPECT_EQ(drawn.Picture.format(), QImage::Format_RGB32);
    EXPECT_LT(MeanDifference(drawn.Picture, alone), 4.0);
  }
}

}  // namespace
